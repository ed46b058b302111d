// The version resource of PE images, on the bytes of a file.
//
// Beyond what the sanitizers catch: every read lies inside the file, at most
// 1 MiB is asked for in all, and the parts of the answer agree with it (only
// an image has a version, the strings are well-formed WTF-8).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "basics/text.h"
#include "survey/pe_version.h"
#include "text_files.h"

namespace {

constexpr std::size_t kBudget = std::size_t{1} << 20;

// The input as a file whose reads are checked.
class CheckedFile : public BinaryFile {
 public:
  explicit CheckedFile(std::string_view bytes) : bytes_(bytes) {}
  std::size_t ReadAt(int64_t offset, void* buffer, std::size_t count) override {
    if (offset < 0 || static_cast<uint64_t>(offset) > bytes_.size() ||
        count > bytes_.size() - static_cast<std::size_t>(offset)) {
      std::abort();
    }
    requested_ += count;
    if (requested_ > kBudget) std::abort();
    std::memcpy(buffer, bytes_.data() + offset, count);
    return count;
  }
  FileInfo Info() override { return {static_cast<int64_t>(bytes_.size())}; }

 private:
  std::string_view bytes_;
  std::size_t requested_ = 0;
};

void CheckWtf8(const std::string& text) {
  for (std::size_t at = 0; at < text.size();) {
    std::size_t length = Utf8SequenceLength(std::string_view(text).substr(at), true);
    if (length == 0) std::abort();
    at += length;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  CheckedFile file(bytes);
  PeVersion version;
  PeRead result = ReadPeVersion(file, static_cast<int64_t>(size), version);
  if (result != PeRead::kNotPe && !LooksLikePe(bytes.substr(0, 64))) std::abort();
  if (result != PeRead::kVersion &&
      (version.has_fixed || version.has_product_name || version.has_company)) {
    std::abort();
  }
  if ((!version.has_product_name && !version.product_name.empty()) ||
      (!version.has_company && !version.company.empty())) {
    std::abort();
  }
  CheckWtf8(version.product_name);
  CheckWtf8(version.company);
  return 0;
}
