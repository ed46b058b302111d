// The version resource reader against the Windows version API
// (GetFileVersionInfoW, VerQueryValueW) on the images the cross tools built.
#include <windows.h>
// windows.h first: the version API's header needs its types.
#include <gtest/gtest.h>
#include <winver.h>

#include <string>
#include <vector>

#include "basics/utf16.h"
#include "host/host.h"
#include "pe_images.h"
#include "survey/pe_version.h"

namespace {

// A path as the wide API takes it.
std::wstring WidePath(const std::string& path) {
  std::u16string wide = Utf16FromWtf8(path);
  for (char16_t& c : wide) {
    if (c == u'/') c = u'\\';
  }
  return std::wstring(wide.begin(), wide.end());
}

// The value at `key` of a version resource the API read, as a string: up to
// its NUL or its stated length. False when the API finds no such value.
bool QueryString(const std::vector<char>& info, const std::wstring& key, std::string& value) {
  void* pointer = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(info.data(), key.c_str(), &pointer, &length) || pointer == nullptr) {
    return false;
  }
  std::u16string text;
  const wchar_t* characters = static_cast<const wchar_t*>(pointer);
  for (UINT i = 0; i < length && characters[i] != 0; ++i) text.push_back(characters[i]);
  value = Wtf8FromUtf16(text);
  return true;
}

// What the API says of the file at `path`, in the reader's terms. The strings
// come from the table of the first translation, else from the table
// `first_table` (the API has no way to name the first table).
PeVersion QueryApi(const std::string& path, const std::wstring& first_table, bool& found) {
  PeVersion version;
  std::wstring wide = WidePath(path);
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeW(wide.c_str(), &handle);
  found = size != 0;
  if (!found) return version;
  std::vector<char> info(size);
  if (!GetFileVersionInfoW(wide.c_str(), 0, size, info.data())) {
    found = false;
    return version;
  }
  void* pointer = nullptr;
  UINT length = 0;
  if (VerQueryValueW(info.data(), L"\\", &pointer, &length) && length >= sizeof(VS_FIXEDFILEINFO)) {
    const VS_FIXEDFILEINFO* fixed = static_cast<const VS_FIXEDFILEINFO*>(pointer);
    version.has_fixed = fixed->dwSignature == 0xFEEF04BD;
    const DWORD parts[4] = {fixed->dwFileVersionMS, fixed->dwFileVersionLS,
                            fixed->dwProductVersionMS, fixed->dwProductVersionLS};
    for (int i = 0; i < 2; ++i) {
      version.file_version[2 * i] = HIWORD(parts[i]);
      version.file_version[2 * i + 1] = LOWORD(parts[i]);
      version.product_version[2 * i] = HIWORD(parts[2 + i]);
      version.product_version[2 * i + 1] = LOWORD(parts[2 + i]);
    }
  }
  std::wstring table = first_table;
  if (VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", &pointer, &length) &&
      length >= 4) {
    const WORD* pair = static_cast<const WORD*>(pointer);
    wchar_t key[9];
    swprintf(key, 9, L"%04x%04x", pair[0], pair[1]);
    table = key;
  }
  std::wstring strings = L"\\StringFileInfo\\" + table + L"\\";
  version.has_product_name = QueryString(info, strings + L"ProductName", version.product_name);
  version.has_company = QueryString(info, strings + L"CompanyName", version.company);
  return version;
}

TEST_F(PeImagesTest, ReaderAgreesWithTheVersionApi) {
  struct Case {
    const char* name;
    const wchar_t* first_table;
  } cases[] = {
      {"program64.exe", L"040904b0"},
      {"library32.dll", L"041104b0"},
      {"no_fixed64.dll", L"000004b0"},
      {"plain64.exe", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = Image(c.name);
    std::unique_ptr<BinaryFile> file = RealHost().OpenBinary(path);
    ASSERT_NE(file, nullptr);
    PeVersion ours;
    PeRead result = ReadPeVersion(*file, file->Info().size, ours);
    bool found = false;
    PeVersion api = QueryApi(path, c.first_table, found);
    EXPECT_EQ(result == PeRead::kVersion, found);
    EXPECT_EQ(ours.has_fixed, api.has_fixed);
    if (ours.has_fixed && api.has_fixed) {
      EXPECT_EQ(VersionText(ours.file_version), VersionText(api.file_version));
      EXPECT_EQ(VersionText(ours.product_version), VersionText(api.product_version));
    }
    EXPECT_EQ(ours.has_product_name, api.has_product_name);
    EXPECT_EQ(ours.product_name, api.product_name);
    EXPECT_EQ(ours.has_company, api.has_company);
    EXPECT_EQ(ours.company, api.company);
  }
}

}  // namespace
