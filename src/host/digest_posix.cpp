// SHA-256 and MD5 through OpenSSL's EVP interface (it uses the processor's
// SHA instructions where there are any).
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstdlib>

#include "host/digest.h"
#include "host/process.h"

struct Digest::State {
  EVP_MD_CTX* context = nullptr;
  unsigned int size = 0;
  bool ok = false;
};

namespace {

// The algorithm, fetched once for the run: a fetch for every file would
// look it up again, under the library's lock. Null where the library's
// providers offer none (MD5 in FIPS mode).
const EVP_MD* Algorithm(DigestKind kind) {
  static const EVP_MD* const sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  static const EVP_MD* const md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
  return kind == DigestKind::kSha256 ? sha256 : md5;
}

// The library's room, from the program's own allocation: a failure asks
// the workers for room and then ends the run (a digest that failed for want
// of memory would be taken for a file that could not be read).
void* CryptoAllocate(std::size_t bytes, const char*, int) {
  void* room = AllocateOrAskForRoom(bytes == 0 ? 1 : bytes);
  if (room == nullptr) EndOutOfMemory("the digest library's working memory");
  return room;
}

void* CryptoReallocate(void* room, std::size_t bytes, const char*, int) {
  if (bytes == 0) {
    std::free(room);
    return nullptr;
  }
  for (;;) {
    void* moved = std::realloc(room, bytes);
    if (moved != nullptr) return moved;
    if (!RoomGivenBack()) EndOutOfMemory("the digest library's working memory");
  }
}

void CryptoFree(void* room, const char*, int) { std::free(room); }

}  // namespace

void DigestsEndRunsShortOfMemory() {
  // Refused once the library has allocated anything; it then keeps its own.
  CRYPTO_set_mem_functions(CryptoAllocate, CryptoReallocate, CryptoFree);
}

Digest::Digest(DigestKind kind) : state_(std::make_unique<State>()) {
  const EVP_MD* algorithm = Algorithm(kind);
  state_->size = static_cast<unsigned int>(kind == DigestKind::kSha256 ? kDigestSize : kMd5Size);
  state_->context = EVP_MD_CTX_new();
  state_->ok = state_->context != nullptr && algorithm != nullptr &&
               EVP_DigestInit_ex(state_->context, algorithm, nullptr) == 1;
}

Digest::~Digest() { EVP_MD_CTX_free(state_->context); }

bool Digest::Ready() const { return state_->ok; }

void Digest::Add(const void* bytes, std::size_t count) {
  if (state_->ok && EVP_DigestUpdate(state_->context, bytes, count) != 1) state_->ok = false;
}

bool Digest::Finish(uint8_t* digest) {
  unsigned int length = 0;
  if (!state_->ok || EVP_DigestFinal_ex(state_->context, digest, &length) != 1) return false;
  state_->ok = false;
  return length == state_->size;
}
