// A substitute host for the tests and the fuzz targets: folder listings and
// files from a script where the script gives them, the real host for
// everything else (unless told otherwise), faults on cue, and a record of
// the calls. It uses no test framework, so the fuzz targets share it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/atomic_file.h"
#include "host/host.h"

// An entry of a scripted folder.
struct ScriptedEntry {
  std::string name;
  EntryKind kind = EntryKind::kFile;
  unsigned attrib = 0;
  FolderId id;  // a directory's identity
};

class ScriptedHost : public Host {
 public:
  // ---- The script ----

  // OpenFolder of one of these paths (PlacePath of the place) lists these
  // entries, in this order.
  std::map<std::string, std::vector<ScriptedEntry>> listings;
  // Paths whose opening fails, and why (before `listings` is looked at).
  std::map<std::string, OpenFailure> unreachable;
  // Paths not in `listings`: when set, the entries of the folder.
  std::function<std::vector<ScriptedEntry>(const std::string& path)> listing_of;
  // Opening one of these paths (a folder's path and an entry's name, or a
  // path given to OpenBinary) serves these bytes.
  std::map<std::string, std::string> files;
  // Reads of these files at or beyond this offset fail as a device's error
  // does (ReadFailed says so).
  std::map<std::string, int64_t> read_failures;
  // LinkTarget of one of these paths gives this target.
  std::map<std::string, std::string> links;
  // Paths not in `files`: when set, the file it opens (null: none).
  std::function<std::unique_ptr<BinaryFile>(const std::string& path)> file_of;
  // Whether scripted folders give their listings for a later opening to
  // take (Folder::Listing()); such an opening takes one only while the
  // script still gives the same entries for its path.
  bool keep_listings = false;
  // Whether what the script does not answer goes to the real host; without
  // it a folder cannot be opened, nor a file, no file can be written and
  // nothing exists.
  bool real_host = true;

  // ---- Faults on cue ----

  // Called with the path just before each folder is opened: to change a
  // folder between subtree expansion's opening and the survey's.
  std::function<void(const std::string& path)> before_folder;
  // Called with the path just before each file is opened (to remove, shrink
  // or swap it between its listing and its reading).
  std::function<void(const std::string& path)> before_open;
  // When set, called before each folder and file is opened: a value other
  // than kNone makes that open fail for want of that resource, as an open
  // beyond the descriptor limit does (a folder's opening says so in its
  // `failure`, a file's notes it for its thread).
  std::function<OpenFailure(const std::string& path)> lacking;
  // The steps of writing a file (an AtomicFile over CreateTemporary).
  enum class FileStep { kCreate, kWrite, kClose, kRename };
  // The step at which the file of a target fails: it cannot be created (a
  // folder that cannot be written), its writes fail (an error of the
  // device), its close fails (a full disk found out late), or its rename
  // does (a name taken by a folder).
  std::map<std::string, FileStep> file_faults;
  // When set, every file written holds this many bytes and fails beyond
  // them as a full disk does: it cannot be finished, an earlier file stays.
  long report_capacity = -1;
  // When set, FileNameRules() gives them.
  std::optional<NameRules> name_rules;
  // When set, Today() returns it.
  CalendarDate today{};
  // When set, Now() returns it (and Today() its date, unless `today` is set).
  std::optional<LocalTime> now;
  // When set, SteadySeconds() returns what it gives.
  std::function<double()> steady_clock;
  // The environment: EnvironmentVariable() gives these variables and no
  // others (the real environment is never read, so that a variable set
  // where the tests run changes nothing).
  std::map<std::string, std::string> environment;

  // ---- The record ----

  std::vector<std::string> folders;  // every folder opened, in order
  // Every opening offered a kept listing: the folder's path and the path of
  // the folder the listing was read from.
  std::vector<std::pair<std::string, std::string>> offered;
  std::vector<std::string> reused;       // every opening that took the listing offered
  std::vector<OpenFailure> failures;     // of the scripted openings that failed, in order
  int forgotten = 0;                     // calls of ForgetFolders()
  std::vector<std::string> opened;       // every file opened, in order
  int open_folders = 0;                  // folders open now
  int most_open_folders = 0;             // the most open at once
  long reads = 0;                        // reads of opened files
  int64_t bytes_read = 0;                // bytes those reads gave
  std::vector<std::string> temporaries;  // the target of every temporary file created
  void ForgetCalls();

  // ---- Host ----

  std::unique_ptr<Folder> OpenFolder(const FolderPlace& place,
                                     std::shared_ptr<const FolderListing> kept,
                                     OpenFailure* failure) override;
  void ForgetFolders() override;
  std::unique_ptr<BinaryFile> OpenBinary(const std::string& path,
                                         OpenFailure* failure = nullptr) override;
  std::unique_ptr<TemporaryFile> CreateTemporary(const std::string& target, int mode = -1,
                                                 LineEnds line_ends = LineEnds::kHost) override;
  bool RemoveFile(const std::string& path) override;
  std::unique_ptr<RunLock> LockRun(const std::string& path, bool& held, std::string& why) override;
  NameRules FileNameRules() override;
  CalendarDate Today() override;
  LocalTime Now() override;
  double SteadySeconds() override;
  CalendarDate LocalDate(int64_t seconds) override { return RealHost().LocalDate(seconds); }
  bool Exists(const std::string& path) override;
  NameInfo Inspect(const std::string& path) override;
  bool LinkTarget(const std::string& path, std::string& target) override;
  std::optional<std::string> EnvironmentVariable(const char* name) override;

  // The file at `path` as the script or the real host gives it, counted and
  // recorded; used by the folders too. A scripted lack of resources is told
  // in `failure` (unless null).
  std::unique_ptr<BinaryFile> OpenScripted(
      const std::string& path, OpenFailure* failure,
      const std::function<std::unique_ptr<BinaryFile>()>& real);
};

// A scratch stream for binary reading and writing, removed when it is
// closed; in the host's folder for temporary files (std::tmpfile of some
// Windows runtimes writes to the root of the current drive).
FILE* ScratchStream();
