// Times the version resource reader (pe_version.h): the look at the first
// bytes that every surveyed file gets, and the whole read of each image
// named, from memory and through the host (from the page cache: each file is
// read once before the timed rounds).
//
// Usage: pe_version_bench IMAGE... [-r ROUNDS]
//   e.g. pe_version_bench build/tests/pe-images/*.exe build/tests/pe-images/*.dll
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "basics/text.h"
#include "host/host.h"
#include "survey/pe_version.h"
#include "text_files.h"

namespace {

using Clock = std::chrono::steady_clock;

double NanosecondsEach(Clock::time_point start, long rounds) {
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / rounds;
}

// Reads the whole file at `path` through the host; empty when it cannot.
std::string WholeFile(BinaryFile& file) {
  std::string bytes(static_cast<std::size_t>(file.Info().size), '\0');
  bytes.resize(file.ReadAt(0, bytes.data(), bytes.size()));
  return bytes;
}

// A file that counts the reads made of it and the bytes they ask for.
class CountingFile : public BinaryFile {
 public:
  explicit CountingFile(BinaryFile& file) : file_(file) {}
  std::size_t ReadAt(int64_t offset, void* buffer, std::size_t count) override {
    ++reads;
    requested += count;
    return file_.ReadAt(offset, buffer, count);
  }
  FileInfo Info() override { return file_.Info(); }
  long reads = 0;
  std::size_t requested = 0;

 private:
  BinaryFile& file_;
};

}  // namespace

int main(int argc, char** argv) {
  long rounds = 200000;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-r") == 0 && i + 1 < argc) {
      rounds = std::atol(argv[++i]);
    } else {
      paths.push_back(argv[i]);
    }
  }
  if (paths.empty() || rounds <= 0) {
    std::fprintf(stderr, "usage: pe_version_bench IMAGE... [-r ROUNDS]\n");
    return 2;
  }

  std::string text(64, 'x');
  long looks = 0;
  Clock::time_point start = Clock::now();
  for (long r = 0; r < rounds; ++r) looks += LooksLikePe(text) ? 1 : 0;
  std::printf("LooksLikePe, 64 bytes of text: %.1f ns (%ld true)\n", NanosecondsEach(start, rounds),
              looks);

  for (const std::string& path : paths) {
    std::unique_ptr<BinaryFile> file = RealHost().OpenBinary(path);
    if (file == nullptr) {
      std::fprintf(stderr, "pe_version_bench: cannot open %s\n", path.c_str());
      return 1;
    }
    std::string bytes = WholeFile(*file);
    int64_t size = static_cast<int64_t>(bytes.size());
    PeVersion version;
    CountingFile counted(*file);
    PeRead result = ReadPeVersion(counted, size, version);

    MemoryFile memory(bytes);
    start = Clock::now();
    for (long r = 0; r < rounds; ++r) ReadPeVersion(memory, size, version);
    double in_memory = NanosecondsEach(start, rounds);
    long file_rounds = rounds / 10 > 0 ? rounds / 10 : 1;
    start = Clock::now();
    for (long r = 0; r < file_rounds; ++r) ReadPeVersion(*file, size, version);
    double through_host = NanosecondsEach(start, file_rounds);
    std::printf("%s: result %d, %ld reads, %zu bytes; %.2f us from memory, %.2f us from the file\n",
                path.c_str(), static_cast<int>(result), counted.reads, counted.requested,
                in_memory / 1000, through_host / 1000);
  }
  return 0;
}
