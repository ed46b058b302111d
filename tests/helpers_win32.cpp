// The Windows parts of the test fixtures: temporary folders, modification
// times, the current folder, and running the built program. Paths are UTF-8
// inside, as in the program.
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "basics/utf16.h"
#include "helpers.h"

namespace fs = std::filesystem;

namespace {

// wchar_t holds one UTF-16 unit on Windows, so the units are copied one by one. WTF-8 can also
// carry unpaired surrogates, which file names there may contain.
std::wstring Wide(const std::string& path) {
  std::u16string wide = Utf16FromWtf8(path);
  return std::wstring(wide.begin(), wide.end());
}

std::string Narrow(const std::wstring& text) {
  return Wtf8FromUtf16(std::u16string(text.begin(), text.end()));
}

// A path built straight from the bytes would be read in the system's code page, not as UTF-8.
fs::path PathOf(const std::string& path) { return fs::path(Wide(path)); }

}  // namespace

fs::path HostPath(const std::string& path) { return PathOf(path); }

namespace {

// Noon UTC of the given day, as a file time.
FILETIME FileTimeOf(int year, int month, int day, int hour, int minute, int second) {
  SYSTEMTIME utc = {};
  // Unlike struct tm, SYSTEMTIME takes the year and month as written: 1994 and 9 for September
  // 1994. The day of the week is ignored in the conversion.
  utc.wYear = static_cast<WORD>(year);
  utc.wMonth = static_cast<WORD>(month);
  utc.wDay = static_cast<WORD>(day);
  utc.wHour = static_cast<WORD>(hour);
  utc.wMinute = static_cast<WORD>(minute);
  utc.wSecond = static_cast<WORD>(second);
  FILETIME time = {};
  SystemTimeToFileTime(&utc, &time);
  return time;
}

// One argument of a command line, quoted the way CommandLineToArgvW reads it.
std::wstring Quoted(const std::wstring& argument) {
  // An empty argument needs its quotes, or it would vanish from the command line.
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    return argument;
  }
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are literal except before a quote, where they must be doubled and one more added
    // to escape the quote. One backslash and a quote become three backslashes and a quote; the
    // single one in a\b c stays single.
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  // These stand before the closing quote, which a single backslash would escape: an argument
  // ending in one backslash ends in two here.
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

HANDLE ScratchFile(std::wstring& name) {
  wchar_t folder[MAX_PATH], file[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  // With 0 as its number the call picks a free name and creates the file, which reserves it;
  // CreateFileW below opens that file again. The caller closes the handle and deletes the file.
  GetTempFileNameW(folder, L"qln", 0, file);
  name = file;
  // TRUE makes the handle inheritable; otherwise the child could not write to it.
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  return CreateFileW(file, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);
}

std::string ReadBack(const std::wstring& name) {
  std::ifstream in(fs::path(name), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

TempDir::TempDir() {
  static unsigned counter = 0;
  fs::path base = fs::temp_directory_path();
  for (;;) {
    fs::path candidate =
        base / (L"quillan." + std::to_wstring(GetCurrentProcessId()) + L"." +
                std::to_wstring(GetTickCount64()) + L"." + std::to_wstring(counter++));
    std::error_code error;
    // False also when the folder exists already; the next round then tries a new number. The
    // counter keeps apart two folders made within one tick of the clock.
    if (fs::create_directory(candidate, error)) {
      // Kept with forward slashes, the form the tests join their relative paths to.
      path_ = Narrow(candidate.generic_wstring());
      return;
    }
  }
}

TempDir::~TempDir() {
  std::error_code error;
  // The form with an error code does not throw on a failed removal, which in a destructor would
  // end the process.
  fs::remove_all(PathOf(path_), error);
}

void TempDir::Write(const std::string& relative, const std::string& bytes, int year, int month,
                    int day) {
  fs::path full = PathOf(*this / relative);
  std::error_code error;
  fs::create_directories(full.parent_path(), error);
  {
    // The inner block closes the stream before the date is set, so that no later write changes it.
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  SetModificationTime(*this / relative, year, month, day);
}

void TempDir::MkDir(const std::string& relative) {
  std::error_code error;
  fs::create_directories(PathOf(*this / relative), error);
}

void SetModificationTime(const std::string& path, int year, int month, int day, int hour,
                         int minute, int second) {
  // The backup flag is what lets CreateFileW open a folder, so folders can be dated as well.
  // Asking only for attribute access and sharing everything lets it work on files that others hold
  // open. A link is followed to its target.
  HANDLE file = CreateFileW(Wide(path).c_str(), FILE_WRITE_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  FILETIME time = FileTimeOf(year, month, day, hour, minute, second);
  // The creation time is left alone; last access and last write get the same moment.
  SetFileTime(file, nullptr, &time, &time);
  CloseHandle(file);
}

bool FileExists(const std::string& path) {
  return GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::vector<std::string> ListFolder(const std::string& path) {
  std::vector<std::string> names;
  std::error_code error;
  // A folder that cannot be opened gives an empty list through the error code. The iterator leaves
  // out "." and ".." by itself.
  for (const fs::directory_entry& entry : fs::directory_iterator(PathOf(path), error)) {
    names.push_back(Narrow(entry.path().filename().wstring()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A symbolic link, where the host makes them without privileges (Windows 10
// in developer mode). Wine reports success but makes none, hence the check.
bool MakeLink(const std::string& target, const std::string& path) {
  fs::path link = PathOf(path);
  std::error_code error;
  DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
  // Windows links are made either for a file or for a folder, so the target is looked up first. A
  // relative target counts from the folder of the link, not the current one; an absolute one
  // replaces that folder in the join.
  if (fs::is_directory(link.parent_path() / PathOf(target), error)) {
    flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
  }
  // The target is stored in the link as given, so it is written with backslashes.
  std::wstring to = PathOf(target).make_preferred().wstring();
  if (!CreateSymbolicLinkW(link.wstring().c_str(), to.c_str(), flags)) return false;
  DWORD attributes = GetFileAttributesW(link.wstring().c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool MakeHidden(const std::string& path) {
  std::wstring name = Wide(path);
  DWORD attributes = GetFileAttributesW(name.c_str());
  // The hidden bit is added to the attributes the file has, so others such as read-only remain.
  // The file must exist, or the result is false.
  return attributes != INVALID_FILE_ATTRIBUTES &&
         SetFileAttributesW(name.c_str(), attributes | FILE_ATTRIBUTE_HIDDEN);
}

bool MakeFifo(const std::string&) { return false; }

struct tm LocalNow() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  struct tm local = {};
  local.tm_year = now.wYear - 1900;
  local.tm_mon = now.wMonth - 1;
  local.tm_mday = now.wDay;
  local.tm_hour = now.wHour;
  local.tm_min = now.wMinute;
  local.tm_sec = now.wSecond;
  // The day of the year, for comparing dates.
  static const int kBefore[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  bool leap = (now.wYear % 4 == 0 && now.wYear % 100 != 0) || now.wYear % 400 == 0;
  // 1 March is day 59 + 1 - 1 = 59, counted from 0, and 60 in a leap year. The extra day counts
  // only from March on: 29 February is 31 + 29 - 1 = 59.
  local.tm_yday = kBefore[now.wMonth - 1] + now.wDay - 1 + (leap && now.wMonth > 2 ? 1 : 0);
  return local;
}

CurrentDir::CurrentDir(const std::string& path) {
  std::error_code error;
  previous_ = Narrow(fs::current_path(error).wstring());
  // This call sets the error code anew, so only a failure to enter the folder aborts. If the old
  // folder could not be told, previous_ is empty and the destructor does nothing.
  fs::current_path(PathOf(path), error);
  if (error) std::abort();
}

CurrentDir::~CurrentDir() {
  std::error_code error;
  // Windows does not delete a folder that is some process's current one, so an object inside a
  // TempDir must be destroyed before it; declaring it later does that.
  if (!previous_.empty()) fs::current_path(PathOf(previous_), error);
}

RunResult RunQuillanBinary(const std::string& folder, const std::vector<std::string>& args,
                           int timeout_seconds) {
  return RunQuillanBinaryWith(folder, args, RunOptions{}, timeout_seconds);
}

bool UnprivilegedRunPossible(const std::string&, std::string& why) {
  why = "no unprivileged run on this host";
  return false;
}

namespace {

// Why a start failed, as the system says it.
std::string Reason(DWORD error) {
  wchar_t* text = nullptr;
  // The system allocates the text and stores its address in the pointer, hence the cast; LocalFree
  // gives it back. Inserts are ignored because there are no arguments to fill places such as %1.
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string reason = length > 0 ? Narrow(std::wstring(text, length)) : std::string();
  LocalFree(text);
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
  return "error " + std::to_string(error) + (reason.empty() ? "" : " (" + reason + ")");
}

// A start that fails for want of something the system may have again a
// moment later (memory, handles, a file another process holds): worth
// another try. Under Wine on a loaded machine these do happen.
bool Transient(DWORD error) {
  switch (error) {
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_NO_SYSTEM_RESOURCES:
    case ERROR_COMMITMENT_LIMIT:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_ACCESS_DENIED:
    case ERROR_TOO_MANY_OPEN_FILES:
      return true;
    // Other errors, a missing program for one, would come back on each try and are reported at
    // once.
    default:
      return false;
  }
}

}  // namespace

// Runs the program with its standard output and error in scratch files; the
// options of POSIX hosts (limits, closed streams) are not had here. A start
// that fails is tried again while the cause is transient; one that cannot
// be made is a failure of the test with its reason, never a status.
RunResult RunQuillanBinaryWith(const std::string& folder, const std::vector<std::string>& args,
                               const RunOptions&, int timeout_seconds) {
  RunResult result;
  std::wstring program = Wide(QUILLAN_BINARY);
  // CreateProcessW takes one writable string instead of a list of arguments, with the program's
  // name first, as argv[0].
  std::wstring command = Quoted(program);
  for (const std::string& arg : args) command += L" " + Quoted(Wide(arg));
  std::wstring folder_wide = fs::absolute(PathOf(folder)).wstring();
  constexpr int kTries = 8;
  for (int attempt = 1;; ++attempt) {
    std::wstring out_name, err_name;
    // Each try has fresh files and handles, which are closed and deleted at its end whether or not
    // the program started.
    HANDLE out = ScratchFile(out_name);
    HANDLE err = ScratchFile(err_name);
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                            OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process = {};
    DWORD error = ERROR_SUCCESS;
    bool handles =
        out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE && in != INVALID_HANDLE_VALUE;
    if (!handles) {
      error = GetLastError();
    } else if (CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                              folder_wide.c_str(), &startup, &process)) {
      // The wait is in milliseconds. On a timeout the program is ended with status 124;
      // TerminateProcess returns before the process is gone, hence the second wait, without which
      // its files could still be in use.
      if (WaitForSingleObject(process.hProcess, static_cast<DWORD>(timeout_seconds) * 1000) ==
          WAIT_TIMEOUT) {
        TerminateProcess(process.hProcess, 124);
        WaitForSingleObject(process.hProcess, INFINITE);
      }
      DWORD code = 0;
      GetExitCodeProcess(process.hProcess, &code);
      result.status = static_cast<int>(code);
      CloseHandle(process.hThread);
      CloseHandle(process.hProcess);
    } else {
      error = GetLastError();
    }
    // Closed before reading and deleting: the scratch files are not shared for deletion, so
    // DeleteFileW would fail while a handle is open.
    for (HANDLE handle : {in, out, err}) {
      if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
    if (error == ERROR_SUCCESS) {
      result.out = ReadBack(out_name);
      result.err = ReadBack(err_name);
    }
    DeleteFileW(out_name.c_str());
    DeleteFileW(err_name.c_str());
    if (error == ERROR_SUCCESS) return result;
    if (!Transient(error) || attempt == kTries) {
      // Marks the running test as failed without leaving the function; the caller still gets a
      // result, with status -1.
      ADD_FAILURE() << "Could not start " << QUILLAN_BINARY << " (try " << attempt << " of "
                    << kTries << "): " << Reason(error);
      result.status = -1;
      return result;
    }
    // The pauses grow from 250 to 1750 ms; the seven between eight tries add up to 7 seconds.
    Sleep(static_cast<DWORD>(250 * attempt));
  }
}
