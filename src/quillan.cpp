// The run driver: banner, argument, the order of the phases, exit statuses.
#include "quillan.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "config.h"
#include "lists.h"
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

// The server name becomes a file name in the current folder; it must not
// reach another folder.
bool SetServerTag(const char* argument) {
  std::size_t length = std::strlen(argument);
  if (length > 8) length = 8;
  if (std::strcspn(argument, "/\\:") < length) return false;
  std::memcpy(ServerTag, argument, length);
  ServerTag[length] = '\0';
  return true;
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
      ScanDir(CurrDir->path, CurrExt->pattern);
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
  if (argc < 2) {
    Usage();
    return kExitSyntax;
  }
  if (!SetServerTag(argv[1])) {
    std::fprintf(stderr, "Server name must not contain / \\ or :\n");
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
  return kExitDone;
}

}  // namespace

const char* BuildDate() { return __DATE__; }

int RunQuillan(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
    OutOfMemory("working memory");
  }
}
