// SHA-256 and MD5 through the Windows CNG API (BCrypt), part of the system.
#include <windows.h>
// after windows.h
#include <bcrypt.h>

#include "host/digest.h"

struct Sha256::State {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  bool ok = false;
};

namespace {
bool Succeeded(NTSTATUS status) { return status >= 0; }
}  // namespace

void DigestsEndRunsShortOfMemory() {}

Sha256::Sha256() : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.ok = Succeeded(BCryptOpenAlgorithmProvider(&s.algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0));
  if (!s.ok) {
    s.algorithm = nullptr;
    return;
  }
  s.ok = Succeeded(BCryptCreateHash(s.algorithm, &s.hash, nullptr, 0, nullptr, 0, 0));
  if (!s.ok) s.hash = nullptr;
}

Sha256::~Sha256() {
  if (state_->hash != nullptr) BCryptDestroyHash(state_->hash);
  if (state_->algorithm != nullptr) BCryptCloseAlgorithmProvider(state_->algorithm, 0);
}

bool Sha256::Ready() const { return state_->ok; }

void Sha256::Add(const void* bytes, std::size_t count) {
  const unsigned char* at = static_cast<const unsigned char*>(bytes);
  while (state_->ok && count > 0) {
    ULONG piece = count > (1u << 30) ? (1u << 30) : static_cast<ULONG>(count);
    state_->ok = Succeeded(BCryptHashData(state_->hash, const_cast<PUCHAR>(at), piece, 0));
    at += piece;
    count -= piece;
  }
}

bool Sha256::Finish(uint8_t digest[kDigestSize]) {
  if (!state_->ok) return false;
  state_->ok = false;
  return Succeeded(BCryptFinishHash(state_->hash, digest, kDigestSize, 0));
}

// ---- MD5 ----

struct Md5::State {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  bool ok = false;
};

Md5::Md5() : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.ok = Succeeded(BCryptOpenAlgorithmProvider(&s.algorithm, BCRYPT_MD5_ALGORITHM, nullptr, 0));
  if (!s.ok) {
    s.algorithm = nullptr;
    return;
  }
  s.ok = Succeeded(BCryptCreateHash(s.algorithm, &s.hash, nullptr, 0, nullptr, 0, 0));
  if (!s.ok) s.hash = nullptr;
}

Md5::~Md5() {
  if (state_->hash != nullptr) BCryptDestroyHash(state_->hash);
  if (state_->algorithm != nullptr) BCryptCloseAlgorithmProvider(state_->algorithm, 0);
}

bool Md5::Ready() const { return state_->ok; }

void Md5::Add(const void* bytes, std::size_t count) {
  const unsigned char* at = static_cast<const unsigned char*>(bytes);
  while (state_->ok && count > 0) {
    ULONG piece = count > (1u << 30) ? (1u << 30) : static_cast<ULONG>(count);
    state_->ok = Succeeded(BCryptHashData(state_->hash, const_cast<PUCHAR>(at), piece, 0));
    at += piece;
    count -= piece;
  }
}

bool Md5::Finish(uint8_t digest[kMd5Size]) {
  if (!state_->ok) return false;
  state_->ok = false;
  return Succeeded(BCryptFinishHash(state_->hash, digest, kMd5Size, 0));
}
