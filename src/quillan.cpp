// The run driver: banner, argument, the order of the phases, exit statuses.
#include "quillan.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "config.h"
#include "lists.h"
#include "process.h"
#include "reference.h"
#include "report.h"
#include "survey.h"

// The program's own markers. A survey of the program's folder finds the
// first one and reports version 3.00; `used` keeps both in the binary.
[[gnu::used]] static const char kVersionMarker[] = "VeRsIoN=3.00";
[[gnu::used]] static const char kBuildMarker[] =
    "BuIlT=" __DATE__ " CoPyRiGhT=The Quillan developers";

namespace {

const char kRights[] = "(c) The Quillan developers";

void Usage() { std::fprintf(stderr, "Syntax: QUILLAN ServerName\n"); }

bool IsControl(unsigned char c) { return c < 32 || c == 127; }

bool IsUtf8Continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Where the first 8 bytes of `argument` end without splitting a UTF-8
// sequence: a character that does not fit whole is left out.
std::size_t TagLength(const char* argument) {
  std::size_t length = std::strlen(argument);
  if (length <= 8) return length;
  std::size_t cut = 8;
  // Back over the continuation bytes of the character that does not fit, to
  // its lead byte; bytes that are no UTF-8 sequence are cut where they are.
  std::size_t lead = cut;
  while (lead > cut - 3 && IsUtf8Continuation(static_cast<unsigned char>(argument[lead]))) --lead;
  if (lead < cut && static_cast<unsigned char>(argument[lead]) >= 0xC0) return lead;
  return cut;
}

// The server name becomes a file name in the current folder and stands in
// every page footer: it must not reach another folder nor carry control
// characters.
bool SetServerTag(const char* argument) {
  std::size_t length = TagLength(argument);
  for (std::size_t i = 0; i < length; ++i) {
    char c = argument[i];
    if (c == '/' || c == '\\' || c == ':' || IsControl(static_cast<unsigned char>(c))) return false;
  }
  std::memcpy(ServerTag, argument, length);
  ServerTag[length] = '\0';
  return true;
}

// True if everything written to standard output so far reached it.
bool StandardOutputWritten() {
  bool flushed = std::fflush(stdout) == 0;
  return flushed && !std::ferror(stdout);
}

void LoadProducts() {
  CurrProd = FirstProd;
  while (CurrProd != nullptr) {
    if (!ReadProductFile(CurrProd->name)) {
      std::fprintf(stderr, "%s not found\n", CurrProd->name.c_str());
    }
    Product* next = CurrProd->next;
    delete CurrProd;
    CurrProd = next;
  }
  FirstProd = nullptr;
}

void Survey() {
  for (CurrDir = FirstDir; CurrDir != nullptr; CurrDir = CurrDir->next) {
    for (CurrExt = FirstExt; CurrExt != nullptr; CurrExt = CurrExt->next) {
      ScanDir(CurrDir->path, CurrExt->pattern, CurrDir->id);
      std::fputc('.', stderr);
    }
  }
}

void ReleaseAll() {
  ReleaseFiles();
  ReleaseOurs();
  ReleaseDirs();
  ReleaseExts();
  ReleaseAkts();
}

int Run(int argc, char** argv) {
  std::printf("Quillan 3.00 %s %s\n", kRights, BuildDate());
  std::fflush(stdout);
  if (argc < 2 || argv[1][0] == '\0') {
    Usage();
    return kExitSyntax;
  }
  if (!SetServerTag(argv[1])) {
    std::fprintf(stderr, "Server name must not contain / \\ : or control characters\n");
    Usage();
    return kExitSyntax;
  }
  if (!ReadIni()) {
    std::fprintf(stderr, "INI-File not found\n");
    Usage();
    return kExitNoIni;
  }
  LoadProducts();
  SortAkt(FirstAkt);
  Survey();
  SortVorh(FirstFile);
  std::printf("\n");
  ReportResult result = WriteReport();
  ReleaseAll();
  if (result == ReportResult::kCannotOpen || result == ReportResult::kCannotWrite) {
    return kExitNoReport;
  }
  if (!StandardOutputWritten()) {
    std::fprintf(stderr, "Could not write standard output\n");
    return kExitNoConsole;
  }
  return kExitDone;
}

}  // namespace

const char* BuildDate() { return __DATE__; }

int RunQuillan(int argc, char** argv) {
  SetUpProcess();
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
    OutOfMemory("working memory");
  }
}
