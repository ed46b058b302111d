// SHA-256 and MD5 through OpenSSL's EVP interface (it uses the processor's
// SHA instructions where there are any).
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstdlib>

#include "host/digest.h"
#include "host/process.h"

struct Sha256::State {
  EVP_MD_CTX* context = nullptr;
  bool ok = false;
};

namespace {

// The algorithm, fetched once for the run: a fetch for every file would
// look it up again, under the library's lock.
const EVP_MD* Algorithm() {
  static const EVP_MD* const algorithm = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return algorithm;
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

Sha256::Sha256() : state_(std::make_unique<State>()) {
  state_->context = EVP_MD_CTX_new();
  state_->ok = state_->context != nullptr && Algorithm() != nullptr &&
               EVP_DigestInit_ex(state_->context, Algorithm(), nullptr) == 1;
}

Sha256::~Sha256() { EVP_MD_CTX_free(state_->context); }

bool Sha256::Ready() const { return state_->ok; }

void Sha256::Add(const void* bytes, std::size_t count) {
  if (state_->ok && EVP_DigestUpdate(state_->context, bytes, count) != 1) state_->ok = false;
}

bool Sha256::Finish(uint8_t digest[kDigestSize]) {
  unsigned int length = 0;
  if (!state_->ok || EVP_DigestFinal_ex(state_->context, digest, &length) != 1) return false;
  state_->ok = false;
  return length == kDigestSize;
}

// ---- MD5 ----

struct Md5::State {
  EVP_MD_CTX* context = nullptr;
  bool ok = false;
};

namespace {

// Fetched once for the run, as SHA-256 is; null where the library's
// providers offer no MD5.
const EVP_MD* Md5Algorithm() {
  static const EVP_MD* const algorithm = EVP_MD_fetch(nullptr, "MD5", nullptr);
  return algorithm;
}

}  // namespace

Md5::Md5() : state_(std::make_unique<State>()) {
  state_->context = EVP_MD_CTX_new();
  state_->ok = state_->context != nullptr && Md5Algorithm() != nullptr &&
               EVP_DigestInit_ex(state_->context, Md5Algorithm(), nullptr) == 1;
}

Md5::~Md5() { EVP_MD_CTX_free(state_->context); }

bool Md5::Ready() const { return state_->ok; }

void Md5::Add(const void* bytes, std::size_t count) {
  if (state_->ok && EVP_DigestUpdate(state_->context, bytes, count) != 1) state_->ok = false;
}

bool Md5::Finish(uint8_t digest[kMd5Size]) {
  unsigned int length = 0;
  if (!state_->ok || EVP_DigestFinal_ex(state_->context, digest, &length) != 1) return false;
  state_->ok = false;
  return length == kMd5Size;
}
