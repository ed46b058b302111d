// The command line: options before the server name (`--` ends them), and
// the rules for the names it gives (the server name, a snapshot's name).
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// The FILE of --json or --html that stands for standard output.
constexpr char kStandardOutput[] = "-";

struct Options {
  bool help = false;          // --help, -h, /?
  bool version = false;       // --version
  bool strict = false;        // --strict: a file that is not ok ends the run with status 6
  bool force = false;         // --force: a snapshot replaces an existing reference list
  bool snapshot = false;      // --snapshot NAME given
  std::string snapshot_name;  // its NAME
  bool accept = false;        // --accept BASE given: what changed is accepted into BASE.QLN
  std::string accept_name;    // its BASE
  bool show = false;          // --show: what is known of the paths after the server name
  // The arguments after the server name: the patterns of --accept, the
  // paths of --show (ignored otherwise, as the design ignores them).
  std::vector<std::string> rest;
  // Reference lists with paths: what a snapshot writes.
  bool classic = false;          // --classic: a snapshot in the design's format
  bool digest = false;           // --digest: a snapshot with the SHA-256 of every file
  int jobs = 0;                  // --jobs N; 0: the default
  const char* server = nullptr;  // the server name; null when there is none (or it is empty)
  // The results for machines and people, and the habits of a scheduled run.
  std::string json_file;                 // --json FILE: the results as JSON Lines
  std::string html_file;                 // --html FILE: the results as one page
  std::string metrics_file;              // --metrics FILE: the run's figures for Prometheus
  std::vector<std::string> directories;  // -C DIR, --directory DIR: entered in turn, first of all
  std::vector<std::string> exclusions;   // --exclude PATTERN, in turn
  // --packages: what installed each file, from the package database of
  // --package-root ROOT (default "/").
  bool packages = false;
  std::string package_root = "/";
  bool quiet = false;  // -q, --quiet: no banner, echo or progress dots
  // Set when the command line cannot be used: the message for standard
  // error (the usage line follows it).
  std::string error;
};

// Reads the options and the server name from `argv`. Arguments after the
// server name are ignored.
Options ParseOptions(int argc, char** argv);

// The usage line the design's call shows, "Syntax: QUILLAN ServerName\n".
void WriteUsageLine(FILE* out);

// The whole usage text of --help: the calls, every option, the statuses.
void WriteHelp(FILE* out);

// How many bytes of `name` its first 8 characters take: at most 8, and a
// UTF-8 character that does not fit whole is left out.
std::size_t TagLength(const char* name);

// True if the first `length` bytes of `name` hold none of the characters of
// `refused` (what the host refuses, NameRules) and no control character: a
// name that can become a file name in the current folder and stand in a
// report or a reference list.
bool IsPlainName(const char* name, std::size_t length, std::string_view refused);

// The message for a name IsPlainName refuses: "must not contain", the
// characters of `refused` each followed by a blank, "or control
// characters" and a line end.
std::string RefusedNameMessage(std::string_view refused);
