// Records, the six program-wide lists and the program-wide values.
//
// Every piece of data the audit gathers lives in one of six singly linked
// lists. Each list has a head (First...) and a cursor (Curr...): the cursor is
// the tail while the list is built and the iteration cursor when it is read.
// All of it lives here, in one place, so ResetState() can start a clean run.
//
// The names are the audit's own:
//   Dir        a directory to survey            FirstDir / CurrDir
//   Ext        a name ending to survey for      FirstExt / CurrExt
//   Product    a product reference file to read FirstProd / CurrProd
//   VorhDatei  a file present or expected: the files found by the survey
//              (FirstFile / CurrFile) and those [OURFILES] expects
//              (FirstOur / CurrOur)
//   AktDatei   an entry of a product reference file   FirstAkt / CurrAkt
//   ServerTag  the first 8 characters of the server name
//   DateFormat the date format ("DD.MM.YY"); DateText the last date rendered
//   PageLength the configured page length less 2
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform.h"

// One directory to scan.
struct Dir {
  std::string path;  // as written in the configuration, or built by subtree expansion
  FolderId id;       // subtree expansion: the identity the folder was listed with
  Dir* next = nullptr;
};

// One file-name ending to scan for, such as ".EXE".
struct Ext {
  std::string pattern;
  Ext* next = nullptr;
};

// One product reference file to read (".QLN" already appended).
struct Product {
  std::string name;
  Product* next = nullptr;
};

// A file that is present on disk or expected by [OURFILES].
struct VorhDatei {
  std::string name;  // bare name, no directory, stored whole
  int64_t size = 0;  // bytes
  int16_t day = 0;
  int16_t month = 0;
  int16_t year = 0;      // years since 1900
  char version[5] = {};  // found files: exactly 4 characters; expected files: as written
  VorhDatei* next = nullptr;
};

// One entry of a product reference file.
struct AktDatei {
  std::string name;
  int64_t size = 0;
  int16_t day = 0;
  int16_t month = 0;
  int16_t year = 0;
  char version[5] = {};  // always blank-padded to 4 characters
  char product[9] = {};  // product tag, may be empty
  AktDatei* next = nullptr;
};

// The six lists.
extern Dir* FirstDir;
extern Dir* CurrDir;
extern Ext* FirstExt;
extern Ext* CurrExt;
extern Product* FirstProd;
extern Product* CurrProd;
extern VorhDatei* FirstFile;  // files found on disk
extern VorhDatei* CurrFile;
extern VorhDatei* FirstOur;  // files expected by [OURFILES]
extern VorhDatei* CurrOur;
extern AktDatei* FirstAkt;  // reference entries of all product files
extern AktDatei* CurrAkt;

// The program-wide values.
extern char ServerTag[9];   // first 8 characters of the command-line argument
extern char DateFormat[9];  // default "DD.MM.YY"
extern char DateText[21];   // result of the last FormatDate call
extern int16_t PageLength;  // configured page length minus 2, default 63

// Appending: allocate a record of the list's type, link it behind the cursor
// and make it the cursor. An allocation failure ends the run (OutOfMemory).
Dir* AppendDir();
Ext* AppendExt();
Product* AppendProduct();
VorhDatei* AppendFile();
VorhDatei* AppendOur();
AktDatei* AppendAkt();

// Stable sort by name (bytes compared as unsigned values, like strcmp).
// The list is relinked in place and `head` gets the new first record; the
// cursor is left alone. It takes 16 bytes a record while it sorts.
void SortVorh(VorhDatei*& head);
void SortAkt(AktDatei*& head);

// Releasing, record by record, without recursion. Head and cursor become null.
void ReleaseDirs();
void ReleaseExts();
void ReleaseProducts();
// Releases the product record at the cursor, the first of the list, and
// moves head and cursor on to the next: the products are released as they
// are read.
void ReleaseCurrProduct();
void ReleaseFiles();
void ReleaseOurs();
void ReleaseAkts();

// Releases every list and restores every program-wide value to its start value.
void ResetState();

// Test hook: when positive, the n-th record allocation from now on fails.
extern long FailRecordAllocationAt;
