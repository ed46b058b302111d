// SHA-256 through OpenSSL's EVP interface (it uses the processor's SHA
// instructions where there are any).
#include <openssl/evp.h>

#include "digest.h"

struct Sha256::State {
  EVP_MD_CTX* context = nullptr;
  // True from a successful init until the first failure or Finish(); Add() and Finish() touch the
  // context only while it holds.
  bool ok = false;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  state_->context = EVP_MD_CTX_new();
  state_->ok =
      state_->context != nullptr && EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) == 1;
}

// EVP_MD_CTX_free accepts null, so a failed EVP_MD_CTX_new needs no test here.
Sha256::~Sha256() { EVP_MD_CTX_free(state_->context); }

bool Sha256::Ready() const { return state_->ok; }

void Sha256::Add(const void* bytes, std::size_t count) {
  if (state_->ok && EVP_DigestUpdate(state_->context, bytes, count) != 1) state_->ok = false;
}

bool Sha256::Finish(uint8_t digest[kDigestSize]) {
  unsigned int length = 0;
  if (!state_->ok || EVP_DigestFinal_ex(state_->context, digest, &length) != 1) return false;
  // The context is finalized: a later Add() does nothing and a second Finish() returns false.
  state_->ok = false;
  return length == kDigestSize;
}
