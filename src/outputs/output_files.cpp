#include "outputs/output_files.h"

#include <cstdio>
#include <string_view>

#include "basics/dates.h"
#include "basics/paths.h"
#include "basics/text.h"
#include "host/process.h"

namespace {

// The files of the run's folder that only Quillan makes: the lock of the
// run that holds the folder, and the record of a set of outputs being put
// in place.
constexpr char kLockFile[] = ".quillan.lock";
constexpr char kCommitRecord[] = ".quillan-commit";

// What a name is for the comparison of the outputs.
struct Place {
  NameInfo info;
  bool windows = false;  // names compared without regard to ASCII case

  bool SameName(const Place& other) const {
    return SameFileName(PathSpelling{windows}, info.last, other.info.last);
  }
};

bool SameId(const FolderId& a, const FolderId& b) {
  return a.known && b.known && a.device == b.device && a.inode == b.inode;
}

// True if writing the output at `output` would replace what `other` leads
// to: `other` an input (read through its links) or an earlier output.
bool Replaces(const Place& output, const Place& other, bool other_is_input) {
  if (output.info.kind != NameInfo::Kind::kNone) {
    return SameId(output.info.id, other.info.id) ||
           (other_is_input && SameId(output.info.id, other.info.target));
  }
  return SameId(output.info.folder, other.info.folder) && output.SameName(other);
}

std::string ClashMessage(const RunFile& output, const RunFile& other) {
  std::string whose = output.option != nullptr
                          ? std::string("Option '") + output.option + "'"
                          : std::string(1, AsciiUpper(output.what[0])) + output.what.substr(1);
  return whose + " names " + other.what + ": " + ShownName(output.name) + "\n";
}

const char* NotAFile(NameInfo::Kind kind) {
  switch (kind) {
    case NameInfo::Kind::kNone:
    case NameInfo::Kind::kFile:
    case NameInfo::Kind::kLink:
      return nullptr;
    case NameInfo::Kind::kFolder:
      return "it is a folder";
    default:
      return "it is not a regular file";
  }
}

}  // namespace

std::string ReportName(const Settings& settings) { return settings.server_tag + ".RPT"; }

namespace {

// The files no output may replace: the run's inputs, and its lock and
// its record, which are the run's own: an output put in place over the
// lock would let another run in, and the run would remove it at its end as
// it removes the record.
std::vector<RunFile> Taken(const std::vector<RunFile>& inputs) {
  std::vector<RunFile> taken = inputs;
  taken.push_back({"the lock of the run's folder", kLockFile});
  taken.push_back({"the record of the run's commit", kCommitRecord});
  return taken;
}

// The places of `files`, as the host sees them now.
std::vector<Place> PlacesOf(Host& host, const std::vector<RunFile>& files, std::size_t count) {
  const bool windows = host.FileNameRules().windows_paths;
  std::vector<Place> places;
  for (std::size_t i = 0; i < count; ++i) places.push_back({host.Inspect(files[i].name), windows});
  return places;
}

// Whether output `i` would replace an input or an output before it.
OutputCheck ClashOf(const std::vector<RunFile>& outputs, const std::vector<Place>& output_places,
                    std::size_t i, const std::vector<RunFile>& inputs,
                    const std::vector<Place>& input_places) {
  OutputCheck check;
  const Place& place = output_places[i];
  for (std::size_t k = 0; k < inputs.size(); ++k) {
    if (!Replaces(place, input_places[k], true)) continue;
    check.problem = OutputCheck::Problem::kClash;
    check.message = ClashMessage(outputs[i], inputs[k]);
    return check;
  }
  for (std::size_t k = 0; k < i; ++k) {
    if (!Replaces(place, output_places[k], false)) continue;
    check.problem = OutputCheck::Problem::kClash;
    check.message = ClashMessage(outputs[i], outputs[k]);
    return check;
  }
  return check;
}

// Whether output `i` is no file to replace.
OutputCheck NoFileOf(const std::vector<RunFile>& outputs, const std::vector<Place>& output_places,
                     std::size_t i) {
  OutputCheck check;
  if (const char* why = NotAFile(output_places[i].info.kind)) {
    check.problem = OutputCheck::Problem::kNotAFile;
    check.message = "Could not write " + ShownName(outputs[i].name) + ": " + why + "\n";
  }
  return check;
}

}  // namespace

OutputCheck CheckOutputs(Host& host, const std::vector<RunFile>& outputs,
                         const std::vector<RunFile>& inputs) {
  const std::vector<RunFile> taken = Taken(inputs);
  std::vector<Place> input_places = PlacesOf(host, taken, taken.size());
  std::vector<Place> output_places = PlacesOf(host, outputs, outputs.size());
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    OutputCheck check = ClashOf(outputs, output_places, i, taken, input_places);
    if (check.problem != OutputCheck::Problem::kNone) return check;
  }
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    OutputCheck check = NoFileOf(outputs, output_places, i);
    if (check.problem != OutputCheck::Problem::kNone) return check;
  }
  return {};
}

OutputCheck CheckOutput(Host& host, const std::vector<RunFile>& outputs, std::size_t i,
                        const std::vector<RunFile>& inputs) {
  const std::vector<RunFile> taken = Taken(inputs);
  std::vector<Place> input_places = PlacesOf(host, taken, taken.size());
  std::vector<Place> output_places = PlacesOf(host, outputs, i + 1);
  OutputCheck check = ClashOf(outputs, output_places, i, taken, input_places);
  return check.problem != OutputCheck::Problem::kNone ? check : NoFileOf(outputs, output_places, i);
}

std::string WithRunTime(const std::string& name, const LocalTime& started) {
  char date[32];
  std::size_t date_length =
      FormatIsoDate(started.date.year, started.date.month, started.date.day, date);
  char time[16];
  std::snprintf(time, sizeof time, "%02d%02d%02d", started.hour, started.minute, started.second);
  constexpr std::string_view kDate = "{date}", kTime = "{time}";
  std::string named;
  for (std::size_t i = 0; i < name.size();) {
    std::string_view rest = std::string_view(name).substr(i);
    if (rest.substr(0, kDate.size()) == kDate) {
      named.append(date, date_length);
      i += kDate.size();
    } else if (rest.substr(0, kTime.size()) == kTime) {
      named += time;
      i += kTime.size();
    } else {
      named += name[i++];
    }
  }
  return named;
}

namespace {

// The lines of the record an interrupted commit left: one target a line.
std::vector<std::string> RecordedTargets(Host& host) {
  std::vector<std::string> targets;
  std::unique_ptr<BinaryFile> record = host.OpenBinary(kCommitRecord);
  if (record == nullptr) return targets;
  std::string text;
  char piece[4096];
  for (int64_t at = 0;;) {
    std::size_t got = record->ReadAt(at, piece, sizeof piece);
    if (got == 0) break;
    text.append(piece, got);
    at += static_cast<int64_t>(got);
  }
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    if (end > start) targets.push_back(text.substr(start, end - start));
  }
  return targets;
}

// The names of `names` apart by ", ".
std::string Listed(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) {
    if (!text.empty()) text += ", ";
    text += ShownName(name);
  }
  return text;
}

}  // namespace

bool OutputFiles::Begin(const std::vector<std::string>& targets, bool& held, std::string& why,
                        std::string& said) {
  lock_ = host_.LockRun(kLockFile, held, why);
  // Files are removed only under the lock: without it, what looks left
  // over may be another run's.
  if (lock_ == nullptr) return false;
  // A commit that a kill ended: the outputs whose temporary file is left
  // were not put in place; the others were.
  std::vector<std::string> recorded = RecordedTargets(host_);
  if (!recorded.empty()) {
    std::vector<std::string> placed, older;
    for (const std::string& target : recorded) {
      (LeftTemporaries(host_, target).empty() ? placed : older).push_back(target);
    }
    if (!placed.empty() && !older.empty()) {
      said += "An earlier run was ended while it put its outputs in place: " + Listed(placed) +
              (placed.size() == 1 ? " is" : " are") + " that run's, " + Listed(older) +
              (older.size() == 1 ? " is" : " are") + " older\n";
    }
    for (const std::string& target : recorded) {
      for (const std::string& left : LeftTemporaries(host_, target)) host_.RemoveFile(left);
    }
    host_.RemoveFile(kCommitRecord);
  }
  // The record's own temporary file, left by a kill while it was written.
  for (const std::string& left : LeftTemporaries(host_, kCommitRecord)) host_.RemoveFile(left);
  for (const std::string& target : targets) {
    for (const std::string& left : LeftTemporaries(host_, target)) host_.RemoveFile(left);
  }
  return true;
}

AtomicFile* OutputFiles::Create(const std::string& name, Kind kind, AtomicFile::Existing existing,
                                std::string& why, int mode, LineEnds line_ends) {
  auto file = std::make_unique<AtomicFile>(host_, name, existing, mode, line_ends);
  if (!file->Created()) {
    why =
        (kind == Kind::kReport ? "Could not open " : "Could not create ") + ShownName(name) + "\n";
    return nullptr;
  }
  files_.push_back(std::move(file));
  return files_.back().get();
}

void OutputFiles::AbandonAll() {
  for (const std::unique_ptr<AtomicFile>& file : files_) file->Abandon();
  files_.clear();
}

AtomicFile* OutputFiles::CommitAll() {
  std::vector<AtomicFile*> files;
  for (const std::unique_ptr<AtomicFile>& file : files_) files.push_back(file.get());
  for (AtomicFile* file : files) {
    if (!file->Finish()) return ::CommitAll(files);  // none is put in place
  }
  // The record, when more than one file is put in place: written out
  // first, then put in place before the first rename and removed after the
  // last, all with the interruptions held off, so that only a kill leaves
  // it (an interruption before removes its temporary file with the others).
  std::unique_ptr<AtomicFile> record;
  if (files.size() > 1) {
    record = std::make_unique<AtomicFile>(host_, kCommitRecord);
    if (record->Created()) {
      for (AtomicFile* file : files) {
        std::fputs(file->Target().c_str(), record->Stream());
        std::fputc('\n', record->Stream());
      }
    }
    if (!record->Finish()) record.reset();
  }
  HoldInterrupts hold;
  if (record != nullptr && !record->Commit()) record.reset();
  AtomicFile* failed = ::CommitAll(files);
  if (record != nullptr) host_.RemoveFile(kCommitRecord);
  return failed;
}
