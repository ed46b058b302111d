// Content digests: SHA-256, from the host's cryptography library (OpenSSL's
// libcrypto on POSIX, the CNG API on Windows). No hashing code of our own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

constexpr std::size_t kDigestSize = 32;

// One SHA-256 computation: bytes in, in any number of pieces, then the digest.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  // False when the library could not set up a computation: then Add and
  // Finish do nothing and Finish returns false.
  bool Ready() const;
  void Add(const void* bytes, std::size_t count);
  // The digest of every byte added; false on a failure of the library.
  bool Finish(uint8_t digest[kDigestSize]);

 private:
  struct State;
  std::unique_ptr<State> state_;
};
