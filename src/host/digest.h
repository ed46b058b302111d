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

constexpr std::size_t kMd5Size = 16;

// What a digest is computed with: SHA-256, or MD5 only to compare with the
// digests others recorded (a package database's), never to vouch for a
// file of our own.
enum class DigestKind { kSha256, kMd5 };

// One digest computation: bytes in, in any number of pieces, then the
// digest (kDigestSize bytes for SHA-256, kMd5Size for MD5).
class Digest {
 public:
  explicit Digest(DigestKind kind);
  ~Digest();
  Digest(const Digest&) = delete;
  Digest& operator=(const Digest&) = delete;

  // False when the library could not set up a computation (a library in
  // FIPS mode refuses MD5): then Add and Finish do nothing and Finish
  // returns false.
  bool Ready() const;
  void Add(const void* bytes, std::size_t count);
  // The digest of every byte added into `digest`; false on a failure of
  // the library.
  bool Finish(uint8_t* digest);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

class Sha256 : public Digest {
 public:
  Sha256() : Digest(DigestKind::kSha256) {}
};

class Md5 : public Digest {
 public:
  Md5() : Digest(DigestKind::kMd5) {}
};
