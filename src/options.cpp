// The command line.
#include "options.h"

#include <cstring>
#include <string>
#include <vector>

#include "basics/text.h"

namespace {

const char kUsageLine[] = "Syntax: QUILLAN ServerName\n";

// The parser takes nothing from this text, so a new option or a changed limit has to be entered
// here as well as in the code below.
const char kHelp[] =
    "Syntax: QUILLAN [--strict] [--jobs N] [--json FILE] [--html FILE]\n"
    "                [--metrics FILE] [-q] [-C DIR] [--exclude PATTERN]... ServerName\n"
    "        QUILLAN --snapshot NAME [--force] [--digest | --classic] [--jobs N]\n"
    "                [-q] [-C DIR] [--exclude PATTERN]...\n"
    "        QUILLAN --accept BASE [--jobs N] [-q] [-C DIR] ServerName [PATTERN...]\n"
    "        QUILLAN --show [--strict] [--json FILE] [-C DIR] ServerName PATH...\n"
    "Audits the program files of a server as QUILLAN.INI in the current folder\n"
    "describes them and writes the report ServerName.RPT (first 8 characters).\n"
    "Options (before the server name; -- ends them):\n"
    "  --help, -h, /?   this text\n"
    "  --version        the banner line only\n"
    "  --strict         end with status 6 when any file found is not ok\n"
    "  --snapshot NAME  write the files found as the reference list NAME.QLN; no report\n"
    "                   (a list with paths that holds every file)\n"
    "  --force          with --snapshot: replace an existing NAME.QLN\n"
    "  --digest         with --snapshot: record the SHA-256 of every file (reads them in full)\n"
    "  --accept BASE    audit, then rewrite the path list BASE.QLN (version 3) with what\n"
    "                   was found: entries that differ take the new values, entries not\n"
    "                   found go, files nobody expects below its lines are added; with\n"
    "                   PATTERNs only the paths they match; no report\n"
    "  --show           what the survey finds at each PATH and every entry that speaks\n"
    "                   of it, with the verdict; no report\n"
    "  --classic        with --snapshot: write the classic list, which leaves out long\n"
    "                   names, names with blanks, sizes of 8 digits and years past 2079\n"
    "  --jobs N         survey with N threads (default: the processors, at most 8;\n"
    "                   64 when a configured directory is on a network share)\n"
    "  --json FILE      also write the results as JSON Lines: the run, every file in\n"
    "                   report order, every missing entry, the summary with the exit\n"
    "                   status (schema: quillan-results.schema.json in the documentation)\n"
    "  --html FILE      also write the results as one self-contained page: summary and\n"
    "                   deviations, and with scripts a table of every file to filter\n"
    "                   and sort (beyond 200,000 entries, of those that are not ok);\n"
    "                   FILE - for either writes it to standard output, and what\n"
    "                   the run would write there goes to standard error\n"
    "  --metrics FILE   also write the run's figures for Prometheus (the text format\n"
    "                   the node exporter's textfile collector reads): the entries by\n"
    "                   verdict and by list, the files and bytes read, the duration,\n"
    "                   the end and the exit status; a run that fails before judging\n"
    "                   writes the last three\n"
    "  -C DIR, --directory DIR\n"
    "                   run in DIR (its QUILLAN.INI, lists and outputs; a relative FILE\n"
    "                   too), entered before anything else wherever the option stands\n"
    "  --packages       also name the package that installed each file and its version,\n"
    "                   and check the file against the MD5 the package shipped (the\n"
    "                   Debian-family package database, read as text)\n"
    "  --package-root ROOT\n"
    "                   with --packages: the database of ROOT/var/lib/dpkg (default /),\n"
    "                   for a copy of another server's disk mounted at ROOT\n"
    "  --exclude PATTERN\n"
    "                   leave out the entries whose paths match PATTERN, as [EXCLUDE]\n"
    "                   lines do ('*' and '?' within a name, '**' across folders)\n"
    "  -q, --quiet      no banner and no progress dots; standard output holds only\n"
    "                   the change list (a line for every entry that is not ok)\n"
    "In a FILE, {date} stands for the day the run started (YYYY-MM-DD) and {time}\n"
    "for its time (hhmmss), local time. An output FILE may not name the report,\n"
    "another FILE, QUILLAN.INI or a listed reference list, through links neither,\n"
    "nor be anything but a regular file. The outputs are written through temporary\n"
    "files and put in place together: a run that fails leaves the earlier ones as\n"
    "they were.\n"
    "Exit statuses:\n"
    "  0  done (also when there was nothing to report)\n"
    "  1  no server name, a name that is refused, or an unusable option\n"
    "  2  QUILLAN.INI cannot be opened, or DIR of -C cannot be entered\n"
    "  3  the report (or NAME.QLN, or a FILE of --json, --html or --metrics) cannot\n"
    "     be created or written, or an output names a folder, a device or a FIFO\n"
    "  4  out of memory\n"
    "  7  QUILLAN.INI or a reference list could not be read to its end\n"
    "  8  another run holds the folder\n"
    "  The first of these that applies is the status; then:\n"
    "  5  the report was written, but standard output could not be\n"
    "  6  --strict: a file found is not ok\n";

// The whole argument has to match: there are no abbreviations, and a value cannot be joined on, so
// "--json=out" ends up as an unknown option.
bool Is(const char* argument, const char* option) { return std::strcmp(argument, option) == 0; }

// Continuation bytes have the top bits 10, which is the range 0x80 to 0xBF.
bool IsUtf8Continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

constexpr int kMostJobs = 256;

// A number of jobs, 1 to kMostJobs, in decimal digits only.
bool ReadJobs(const char* text, int& jobs) {
  int value = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
    value = value * 10 + (*p - '0');
    // Testing after every digit keeps value at 256 or less before the next multiplication, so a
    // long row of digits cannot overflow it. "256" passes and "257" stops here.
    if (value > kMostJobs) return false;
  }
  // Empty text and "0" are refused here, while leading zeros are harmless: "007" gives 7. jobs is
  // written only on success.
  if (text[0] == '\0' || value < 1) return false;
  jobs = value;
  return true;
}

// The options of the results and of scheduled runs: true if `argv[i]` is
// one of them (`i` then moves past its value); `options.error` is set when
// its value is missing.
bool ReadRunOption(int argc, char** argv, int& i, Options& options) {
  // True means that the option was recognised, not that it was usable, so the caller has to look
  // at options.error as well. If false came back for a missing value, the option would be reported
  // as unknown.
  const char* argument = argv[i];
  if (Is(argument, "-q") || Is(argument, "--quiet")) {
    options.quiet = true;
    return true;
  }
  if (Is(argument, "--exclude")) {
    // An empty pattern is named with the configuration's problems.
    if (i + 1 == argc) {
      options.error = "Option '--exclude' needs a pattern\n";
      return true;
    }
    // Patterns add up over repeated options, in the order given.
    options.exclusions.push_back(argv[++i]);
    return true;
  }
  if (Is(argument, "--packages")) {
    options.packages = true;
    return true;
  }
  // The options that take a value differ only in where it goes and what the message calls it, so
  // the branches below choose these two and share the check and the copy. A repeated FILE option
  // overwrites the earlier value.
  std::string* value = nullptr;
  const char* what = "a file name";
  std::string directory;
  if (Is(argument, "--package-root")) {
    value = &options.package_root;
    what = "a folder";
    // Naming a package root switches the package lookup on by itself, so --packages need not be
    // given too.
    options.packages = true;
  } else if (Is(argument, "--json")) {
    value = &options.json_file;
  } else if (Is(argument, "--html")) {
    value = &options.html_file;
  } else if (Is(argument, "--metrics")) {
    value = &options.metrics_file;
  } else if (Is(argument, "-C") || Is(argument, "--directory")) {
    value = &directory;
    what = "a folder";
  } else {
    return false;
  }
  // An empty value is refused like a missing one, because an empty file name is how the later
  // checks recognise that an output was not asked for. The value may begin with a dash, which lets
  // "-" stand for standard output.
  if (i + 1 == argc || argv[i + 1][0] == '\0') {
    options.error = "Option '" + ShownName(std::string_view(argument)) + "' needs " + what + "\n";
    return true;
  }
  *value = argv[++i];
  // Folders are collected rather than overwritten, so every -C is kept, in command-line order. The
  // local string only serves as a landing place for the shared copy above.
  if (value == &directory) options.directories.push_back(directory);
  return true;
}

// Why the kinds of run and the results asked for do not go together, or "".
std::string WhyNotTogether(const Options& options) {
  // Metrics are left out of this flag, so the tests below name metrics_file themselves where it
  // matters.
  const bool results = !options.json_file.empty() || !options.html_file.empty();
  if (options.accept && (options.snapshot || options.show)) {
    return "Option '--accept' goes with neither --snapshot nor --show\n";
  }
  if (options.accept && (results || !options.metrics_file.empty())) {
    return "Option '--accept' writes the list alone: no --json, --html or --metrics\n";
  }
  if (options.show && options.snapshot) return "Option '--show' does not go with --snapshot\n";
  // Packages with a snapshot are fine as long as the list is not the classic one.
  if (options.packages && options.snapshot && options.classic) {
    return "Option '--packages' goes with a path list, not with --classic\n";
  }
  if (options.show && (!options.html_file.empty() || !options.metrics_file.empty())) {
    return "Option '--show' goes with --json alone of the results\n";
  }
  // Each output may go to standard output alone; two of them would mix in one stream.
  if (options.json_file == "-" && options.html_file == "-") {
    return "Options '--json -' and '--html -' do not go together: one standard output\n";
  }
  return {};
}

}  // namespace

Options ParseOptions(int argc, char** argv) {
  Options options;
  int i = 1;
  for (; i < argc; ++i) {
    const char* argument = argv[i];
    // Stepping past "--" makes the next argument the server name even when it begins with a dash.
    if (Is(argument, "--")) {
      ++i;
      break;
    }
    // This stands before the dash test because "/?" does not begin with one. Help returns at once,
    // skipping the combination checks, but a bad option to its left has already ended the parse
    // with its error.
    if (Is(argument, "--help") || Is(argument, "-h") || Is(argument, "/?")) {
      options.help = true;
      return options;
    }
    // i stays on this argument, which is taken as the server name after the loop. An empty
    // argument stops here as well.
    if (argument[0] != '-') break;
    if (ReadRunOption(argc, argv, i, options)) {
      if (!options.error.empty()) return options;
    } else if (Is(argument, "--version")) {
      options.version = true;
    } else if (Is(argument, "--strict")) {
      options.strict = true;
    } else if (Is(argument, "--force")) {
      options.force = true;
    } else if (Is(argument, "--classic")) {
      options.classic = true;
    } else if (Is(argument, "--digest")) {
      options.digest = true;
    } else if (Is(argument, "--jobs")) {
      // The test for the end comes first, so that ReadJobs is not handed the null pointer that
      // ends argv.
      if (i + 1 == argc || !ReadJobs(argv[i + 1], options.jobs)) {
        options.error =
            "Option '--jobs' needs a number from 1 to " + std::to_string(kMostJobs) + "\n";
        return options;
      }
      ++i;
    } else if (Is(argument, "--accept")) {
      if (i + 1 == argc || argv[i + 1][0] == '\0') {
        options.error = "Option '--accept' needs the name of a list\n";
        return options;
      }
      options.accept = true;
      options.accept_name = argv[++i];
    } else if (Is(argument, "--show")) {
      options.show = true;
    } else if (Is(argument, "--snapshot")) {
      if (i + 1 == argc || argv[i + 1][0] == '\0') {
        options.error = "Option '--snapshot' needs a name\n";
        return options;
      }
      // The flag is kept apart from the name, and the checks after the loop ask the flag.
      options.snapshot = true;
      options.snapshot_name = argv[++i];
    } else {
      options.error = "Unknown option '" + ShownName(std::string_view(argument)) + "'\n";
      return options;
    }
  }
  // Combinations are checked only after the loop, because options may come in any order: --force
  // may stand before the --snapshot it needs.
  if (options.force && !options.snapshot) {
    options.error = "Option '--force' needs --snapshot\n";
    return options;
  }
  // The kinds of snapshot.
  if (options.digest && !options.snapshot) {
    options.error = "Option '--digest' needs --snapshot\n";
    return options;
  }
  if (options.classic && !options.snapshot) {
    options.error = "Option '--classic' needs --snapshot\n";
    return options;
  }
  // Both options have passed the tests for --snapshot by now, so this message is about the pair
  // alone.
  if (options.classic && options.digest) {
    options.error = "Options '--classic' and '--digest' do not go together\n";
    return options;
  }
  if (options.snapshot && (!options.json_file.empty() || !options.html_file.empty())) {
    options.error = "Options '--json' and '--html' go with an audit, not with --snapshot\n";
    return options;
  }
  if (options.snapshot && !options.metrics_file.empty()) {
    options.error = "Option '--metrics' goes with an audit, not with --snapshot\n";
    return options;
  }
  // An empty string means that nothing clashes. This runs after the snapshot checks, so --snapshot
  // with --accept and --json gets the message about --json.
  if (std::string why = WhyNotTogether(options); !why.empty()) {
    options.error = why;
    return options;
  }
  // When the arguments run out or this one is empty, options.server is left as it was and no error
  // is set here.
  if (i < argc && argv[i][0] != '\0') options.server = argv[i];
  if (options.accept || options.show) {
    // Everything after the server name is taken as it stands: in "--accept BASE SERVER -q" the
    // "-q" is a pattern, not an option. Other kinds of run do not collect these arguments.
    for (int k = i + 1; k < argc; ++k) options.rest.push_back(argv[k]);
  }
  // Without a server name this stays silent, so the missing name is not covered up by a message
  // about paths.
  if (options.show && options.server != nullptr && options.rest.empty()) {
    options.error = "Option '--show' needs a path after the server name\n";
  }
  return options;
}

void WriteUsageLine(FILE* out) { std::fputs(kUsageLine, out); }

void WriteHelp(FILE* out) { std::fputs(kHelp, out); }

// Gives the number of bytes, at most 8, that the tag takes from the name without splitting a UTF-8
// character. With seven ASCII letters and a two-byte character, byte 8 is a continuation and byte
// 7 its lead, so the result is 7.
std::size_t TagLength(const char* name) {
  std::size_t length = std::strlen(name);
  if (length <= 8) return length;
  const std::size_t cut = 8;
  // Back over the continuation bytes of the character that does not fit, to
  // its lead byte; bytes that form no UTF-8 sequence are cut where they are.
  std::size_t lead = cut;
  while (lead > cut - 3 && IsUtf8Continuation(static_cast<unsigned char>(name[lead]))) --lead;
  // A character is split only if the walk moved back and stopped on a lead byte, 0xC0 or above. If
  // byte 8 itself starts a character, lead still equals cut and all 8 bytes stay. Three steps back
  // are enough, as a UTF-8 character has at most four bytes.
  if (lead < cut && static_cast<unsigned char>(name[lead]) >= 0xC0) return lead;
  return cut;
}

// Looks at the first length bytes only, so a caller can test just the part of a name it uses. A
// length of 0 gives true, so an empty name has to be caught elsewhere.
bool IsPlainName(const char* name, std::size_t length, std::string_view refused) {
  for (std::size_t i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (refused.find(static_cast<char>(c)) != std::string_view::npos || IsControlByte(c))
      return false;
  }
  return true;
}

// The text starts in mid-sentence, for the caller to put the subject in front. For the refused
// characters "/:" it reads "must not contain / : or control characters", the last blank of the
// loop separating the list from the rest.
std::string RefusedNameMessage(std::string_view refused) {
  std::string message = "must not contain ";
  for (char c : refused) {
    message += c;
    message += ' ';
  }
  return message + "or control characters\n";
}
