#include "outputs/output_files.h"

#include "basics/paths.h"
#include "basics/text.h"

std::string ReportName(const Settings& settings) { return settings.server_tag + ".RPT"; }

std::string OutputClash(Host& host, const char* option, const std::string& name,
                        const std::vector<TakenName>& taken) {
  PathSpelling spelling{host.FileNameRules().windows_paths};
  const std::string current = host.CurrentFolder();
  std::string absolute = AbsoluteName(spelling, current, name);
  for (const TakenName& other : taken) {
    if (SameFileName(spelling, absolute, AbsoluteName(spelling, current, other.name))) {
      return std::string("Option '") + option + "' names " + other.what + ": " + ShownName(name) +
             "\n";
    }
  }
  return "";
}

AtomicFile* OutputFiles::Create(const std::string& name, Kind kind, AtomicFile::Existing existing,
                                std::string& why) {
  if (kind == Kind::kResult && OpenFolderAt(host_, name) != nullptr) {
    why = "Could not write " + ShownName(name) + ": it is a folder\n";
    return nullptr;
  }
  auto file = std::make_unique<AtomicFile>(host_, name, existing);
  if (!file->Created()) {
    why =
        (kind == Kind::kReport ? "Could not open " : "Could not create ") + ShownName(name) + "\n";
    return nullptr;
  }
  files_.push_back(std::move(file));
  return files_.back().get();
}

AtomicFile* OutputFiles::CommitAll() {
  std::vector<AtomicFile*> files;
  for (const std::unique_ptr<AtomicFile>& file : files_) files.push_back(file.get());
  return ::CommitAll(files);
}
