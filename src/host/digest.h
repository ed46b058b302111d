// Content digests: SHA-256, and MD5 for the digests package databases
// record, from the host's cryptography library (OpenSSL's libcrypto on
// POSIX, the CNG API on Windows). No hashing code of our own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

constexpr std::size_t kDigestSize = 32;

// Makes a failed allocation of the library end the run as the program's own
// do (process.h), rather than fail the digest, which the run would take for
// a file it could not read. The process set-up calls it before any digest is
// taken; the Windows library has nothing to set.
void DigestsEndRunsShortOfMemory();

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

constexpr std::size_t kMd5Size = 16;

// One MD5 computation, as Sha256 does it: MD5 only to compare with the
// digests others recorded (a package database's), never to vouch for a
// file of our own.
class Md5 {
 public:
  Md5();
  ~Md5();
  Md5(const Md5&) = delete;
  Md5& operator=(const Md5&) = delete;

  // False when the library could not set up a computation (a library in
  // FIPS mode refuses MD5): then Add and Finish do nothing and Finish
  // returns false.
  bool Ready() const;
  void Add(const void* bytes, std::size_t count);
  // The digest of every byte added; false on a failure of the library.
  bool Finish(uint8_t digest[kMd5Size]);

 private:
  struct State;
  std::unique_ptr<State> state_;
};
