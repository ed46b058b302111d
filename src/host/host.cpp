// What every host shares: opening a folder by its path, and the clock, the
// folders and the environment of the standard library.
#include "host/host.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>

#include "basics/dates.h"

// Gives every host its shared helpers and the default services it inherits unless it overrides
// them. OpenFolderAt wraps a path as a parentless place and asks for no failure reason, so its
// callers learn only that the result is null. LeftTemporaries uses it to scan a target's folder.
// The Host members report failure through return values, and paths pass to and from
// std::filesystem as UTF-8.
std::unique_ptr<Folder> OpenFolderAt(Host& host, const std::string& path, const FolderId& id) {
  return host.OpenFolder(FolderPlace{nullptr, path, id}, nullptr, nullptr);
}

std::vector<std::string> LeftTemporaries(Host& host, const std::string& target) {
  std::vector<std::string> left;
  std::size_t slash = target.find_last_of("/\\");
  // The separator stays in the folder, so /a.txt gives / and not an empty path.
  std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
  std::string prefix = std::string(".") +
                       (slash == std::string::npos ? target : target.substr(slash + 1)) +
                       kTemporaryMark;
  std::unique_ptr<Folder> listing = OpenFolderAt(host, folder);
  if (listing == nullptr) return left;
  for (std::size_t i = 0; i < listing->Count(); ++i) {
    FolderEntry entry = listing->Entry(i);
    // For out/a.txt the prefix .a.txt.quillan- has 15 characters, so only names of exactly 21 can
    // match.
    if (entry.name.size() != prefix.size() + 6 || entry.name.substr(0, prefix.size()) != prefix) {
      continue;
    }
    // Asked only after the name matched, since an unknown kind may cost a look at the file system.
    if (listing->KindOf(i) != EntryKind::kFile) continue;
    std::string path = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    left.push_back(path + std::string(entry.name));
  }
  return left;
}

const char* ResourceName(OpenFailure failure) {
  return failure == OpenFailure::kNoHandles ? "open files" : "system resources";
}

// The services below are the same on every host: the C library's clock and
// environment and the standard library's folders.
namespace {

// Applies no time zone to the fields, so that Now can subtract two such counts to get an offset.
int64_t SecondsOf(const std::tm& t) {
  return DaysFromCivil(t.tm_year + int64_t{1900}, t.tm_mon + 1, t.tm_mday) * 86400 +
         t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec;
}

std::string Utf8Of(const std::filesystem::path& path) {
  std::u8string text = path.generic_u8string();
  return std::string(text.begin(), text.end());
}

// Going through u8string makes the bytes read as UTF-8 and not in the system's native narrow
// encoding.
std::filesystem::path PathOfUtf8(const std::string& path) {
  return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

}  // namespace

LocalTime Host::Now() {
  std::time_t now = std::time(nullptr);
  std::tm local{}, utc{};
#ifdef _WIN32
  localtime_s(&local, &now);
  gmtime_s(&utc, &now);
#else
  localtime_r(&now, &local);
  gmtime_r(&now, &utc);
#endif
  LocalTime time;
  time.date = {local.tm_mday, local.tm_mon + 1, local.tm_year + 1900};
  time.hour = local.tm_hour;
  time.minute = local.tm_min;
  time.second = local.tm_sec;
  // Both breakdowns are of one instant, and whole dates are counted, so crossing midnight is
  // harmless: 01:30 on the 2nd against 23:30 UTC on the 1st gives 7200 seconds, or 120 minutes.
  time.offset_minutes = static_cast<int>((SecondsOf(local) - SecondsOf(utc)) / 60);
  return time;
}

double Host::SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool Host::EnterFolder(const std::string& path, std::string& why) {
  std::error_code error;
  std::filesystem::current_path(PathOfUtf8(path), error);
  if (!error) return true;
  why = error.message();
  return false;
}

std::string Host::CurrentFolder() {
  std::error_code error;
  std::filesystem::path path = std::filesystem::current_path(error);
  return error ? std::string() : Utf8Of(path);
}

std::optional<std::string> Host::EnvironmentVariable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}
