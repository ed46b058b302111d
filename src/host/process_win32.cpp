// Process set-up on Windows hosts: standard streams, the console's code
// page, Ctrl-C and Ctrl-Break, the program's arguments, and the temporary
// files an interruption removes.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h:
#include <shellapi.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "basics/utf16.h"
#include "basics/winpath.h"
#include "host/process.h"

namespace {

// The names of the armed files, for the slots of process.cpp. The handler
// runs on a thread of its own and takes `guard` (which HoldInterrupts holds
// too) before it looks, so no name is written while it reads them.
std::mutex guard;
std::wstring armed_names[kArmedFiles];

// Ctrl-C, Ctrl-Break, a closed console, a logoff or a shutdown: the
// temporary files go, and the process ends at once with the status of an
// interrupted program, as the host's own handler would end it, but without
// the end-of-process work that could wait for a stream the main thread
// holds.
BOOL WINAPI OnControl(DWORD) {
  std::lock_guard<std::mutex> lock(guard);
  RemoveArmedFiles();
  TerminateProcess(GetCurrentProcess(), CONTROL_C_EXIT);
  return TRUE;
}

// A standard stream with no handle behind it is opened on the null device.
void OpenIfClosed(FILE* stream, const char* mode) {
  int fd = _fileno(stream);
  if (fd >= 0 && _get_osfhandle(fd) != -1) return;
  FILE* reopened = std::freopen("NUL", mode, stream);
  (void)reopened;
}

std::wstring AbsoluteOf(const char* path) {
  DWORD length = GetCurrentDirectoryW(0, nullptr);
  std::wstring current(length, L'\0');
  current.resize(GetCurrentDirectoryW(length, current.data()));
  std::u16string long_path =
      LongPath(Utf16FromWtf8(path), std::u16string(current.begin(), current.end()),
               [](char16_t drive) { return std::u16string(1, drive) + u":\\"; });
  return std::wstring(long_path.begin(), long_path.end());
}

}  // namespace

void SetUpProcess() {
  SetUpMemoryEnds();
  OpenIfClosed(stdin, "r");
  OpenIfClosed(stdout, "w");
  OpenIfClosed(stderr, "w");
  DWORD mode;
  if (GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode)) SetConsoleOutputCP(CP_UTF8);
  static std::once_flag once;
  std::call_once(once, [] { SetConsoleCtrlHandler(OnControl, TRUE); });
}

HoldInterrupts::HoldInterrupts() { guard.lock(); }

HoldInterrupts::~HoldInterrupts() { guard.unlock(); }

// Called with `guard` held (inside HoldInterrupts).
bool HoldArmedName(int slot, const char* path) {
  armed_names[slot] = AbsoluteOf(path);
  return true;
}

void RemoveArmedName(int slot) { DeleteFileW(armed_names[slot].c_str()); }

// The arguments as the host has them, in UTF-16, not the narrow ones of the
// code page (which lose what it cannot show).
std::vector<std::string> ProgramArguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  if (wide == nullptr) {
    for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i]);
    return arguments;
  }
  for (int i = 0; i < count; ++i) {
    std::wstring_view argument(wide[i]);
    arguments.push_back(Wtf8FromUtf16(std::u16string(argument.begin(), argument.end())));
  }
  LocalFree(wide);
  return arguments;
}
