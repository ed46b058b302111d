// SHA-256 and MD5 through the Windows CNG API (BCrypt), part of the system.
#include <windows.h>
// after windows.h
#include <bcrypt.h>

#include "host/digest.h"

// Computes one SHA-256 or MD5 digest per object. The constructor opens the algorithm and a hash on
// it, Add feeds bytes, and Finish writes the result once. They share `ok`: a failed call or the
// first Finish clears it, after which Add does nothing and Finish returns false.
struct Digest::State {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  ULONG size = 0;
  bool ok = false;
};

namespace {
bool Succeeded(NTSTATUS status) { return status >= 0; }
}  // namespace

void DigestsEndRunsShortOfMemory() {}

Digest::Digest(DigestKind kind) : state_(std::make_unique<State>()) {
  State& s = *state_;
  const bool sha256 = kind == DigestKind::kSha256;
  s.size = static_cast<ULONG>(sha256 ? kDigestSize : kMd5Size);
  s.ok = Succeeded(BCryptOpenAlgorithmProvider(
      &s.algorithm, sha256 ? BCRYPT_SHA256_ALGORITHM : BCRYPT_MD5_ALGORITHM, nullptr, 0));
  if (!s.ok) {
    s.algorithm = nullptr;
    return;
  }
  s.ok = Succeeded(BCryptCreateHash(s.algorithm, &s.hash, nullptr, 0, nullptr, 0, 0));
  if (!s.ok) s.hash = nullptr;
}

Digest::~Digest() {
  // The hash goes before the provider it was created from; a null handle marks a step that never
  // succeeded.
  if (state_->hash != nullptr) BCryptDestroyHash(state_->hash);
  if (state_->algorithm != nullptr) BCryptCloseAlgorithmProvider(state_->algorithm, 0);
}

bool Digest::Ready() const { return state_->ok; }

void Digest::Add(const void* bytes, std::size_t count) {
  const unsigned char* at = static_cast<const unsigned char*>(bytes);
  while (state_->ok && count > 0) {
    // The length parameter is a 32-bit ULONG, so 2.5 GiB goes in as 1, 1 and 0.5 GiB.
    ULONG piece = count > (1u << 30) ? (1u << 30) : static_cast<ULONG>(count);
    state_->ok = Succeeded(BCryptHashData(state_->hash, const_cast<PUCHAR>(at), piece, 0));
    at += piece;
    count -= piece;
  }
}

bool Digest::Finish(uint8_t* digest) {
  if (!state_->ok) return false;
  state_->ok = false;
  return Succeeded(BCryptFinishHash(state_->hash, digest, state_->size, 0));
}
