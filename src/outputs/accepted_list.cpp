// The list is walked line by line beside the found entries, both in path
// order: each entry line is kept, rewritten or dropped, and the entries to
// add go in before the first line whose path comes after theirs.
#include "outputs/accepted_list.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <unordered_map>

#include "basics/dates.h"
#include "basics/entry_type.h"
#include "basics/paths.h"
#include "basics/text.h"
#include "outputs/changes.h"
#include "outputs/snapshot.h"
#include "records/path_list_entry.h"

namespace {

constexpr int kVersion = 3;

std::string ModeText(uint32_t mode) {
  char text[16];
  std::snprintf(text, sizeof text, "%04o", mode);
  return text;
}

std::string DigestText(const PathListEntry& e) {
  return e.has_digest ? ShortDigest(e.digest) : "none";
}

std::string VersionText(const std::string& version) {
  return version.empty() ? "none" : ShownName(version);
}

// "field old -> new" for every field in which `now` differs from `was`, in
// the order of every output's field table.
std::string Differences(const PathListEntry& was, const PathListEntry& now) {
  std::vector<FieldChange> changes;
  auto differ = [&changes](const char* field, const std::string& a, const std::string& b) {
    if (a != b) changes.push_back({field, a, b});
  };
  if (was.type != now.type) {
    differ("type", std::string(TypeName(was.type)), std::string(TypeName(now.type)));
    return ChangesText(changes);
  }
  if (was.type == EntryType::kFile) {
    differ("size", std::to_string(was.size), std::to_string(now.size));
    differ("mtime", IsoTime(was.mtime), IsoTime(now.mtime));
    differ("version", VersionText(was.version), VersionText(now.version));
    differ("sha256", DigestText(was), DigestText(now));
  }
  if (was.has_mode || now.has_mode) {
    differ("mode", ModeText(was.mode), ModeText(now.mode));
    differ("owner", std::to_string(was.owner), std::to_string(now.owner));
    differ("group", std::to_string(was.group), std::to_string(now.group));
  }
  differ("target", ShownName(was.target), ShownName(now.target));
  if (was.has_device || now.has_device) {
    differ("device", std::to_string(was.major) + "," + std::to_string(was.minor),
           std::to_string(now.major) + "," + std::to_string(now.minor));
  }
  return ChangesText(changes);
}

// The found entries of the audit by path, and what each was judged.
struct FoundByPath {
  std::unordered_map<std::string, std::size_t> index;  // into audit.found
};

FoundByPath IndexFound(const Audit& audit) {
  FoundByPath found;
  PathBuilder paths;
  for (std::size_t i = 0; i < audit.found.size(); ++i) {
    const FoundFile& f = *audit.found[i];
    found.index.emplace(paths.Of(f.dir, f.name), i);
  }
  return found;
}

// One line of the list, and its entry when it is one.
struct ListLine {
  std::string_view text;  // without its line end
  bool entry = false;
  PathListEntry parsed;
  std::string path;
};

std::vector<ListLine> LinesOf(std::string_view list, bool windows) {
  std::vector<ListLine> lines;
  std::size_t start = 0;
  while (start < list.size()) {
    std::size_t end = list.find('\n', start);
    if (end == std::string_view::npos) end = list.size();
    ListLine line;
    line.text = list.substr(start, end - start);
    start = end + 1;
    std::string_view body = line.text;
    if (!body.empty() && body.back() == '\r') body.remove_suffix(1);
    // On a host whose text files end lines in CR LF, the stream writes the CR.
    if (windows) line.text = body;
    std::string why;
    if (!lines.empty() && !body.empty() && body[0] != '#' &&
        ParseEntryLine(body, line.parsed, why, kVersion)) {
      line.entry = true;
      line.path = MatchPath(line.parsed.line, line.parsed.below, ListSeparators::kSlashOnly);
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

bool Touches(const AcceptRules& rules, const std::string& line, const std::string& below) {
  if (rules.patterns.empty()) return true;
  std::string whole;
  for (const PathPattern& pattern : rules.patterns) {
    if (!pattern.absolute()) {
      if (pattern.Matches(below)) return true;
      continue;
    }
    if (whole.empty() && rules.absolute_line != nullptr) {
      whole = JoinPath(rules.absolute_line(line, rules.context), below);
    }
    if (!whole.empty() && pattern.Matches(whole)) return true;
  }
  return false;
}

// What was found at an entry's path, as the entry would hold it: the
// entry's own line, below and tag, and of the fields that go beyond the
// design's only those it holds.
PathListEntry FoundAs(const Audit& audit, const FoundFile& f, const PathListEntry& was) {
  PathListEntry now;
  PathParts parts = f.dir != nullptr ? PartsOf(*f.dir, "") : PathParts{};
  FillEntry(now, audit, f, parts, was.product);
  now.line = was.line;
  now.below = was.below;
  now.has_digest = now.has_digest && was.has_digest;
  if (!was.has_mode) now.has_mode = false;
  // Packages as the entry holds them, unless this run asked the database.
  if (!audit.packages_read || was.package.empty()) now.package = was.package;
  if (!audit.packages_read || was.package_version.empty()) {
    now.package_version = was.package_version;
  }
  return now;
}

struct Added {
  std::string path;
  std::string line;  // with its line end
};

// The found entries nobody expects below the lines the list has entries
// for, as entry lines with `tag`, in path order.
std::vector<Added> AddedEntries(const Audit& audit, const std::set<std::string>& lines,
                                const std::string& tag, bool digests, const AcceptRules& rules,
                                std::string& changes, long& accepted) {
  std::vector<Added> added;
  PathBuilder paths;
  for (std::size_t i = 0; i < audit.found.size(); ++i) {
    const FoundFile& f = *audit.found[i];
    if (audit.verdicts[i].kind != VerdictKind::kUnexpected || f.dir == nullptr) continue;
    PathParts parts = PartsOf(*f.dir, "");
    if (lines.count(parts.line) == 0) continue;
    if (!Touches(rules, parts.line, parts.below + f.name)) continue;
    PathListEntry entry;
    FillEntry(entry, audit, f, parts, tag);
    entry.has_digest = entry.has_digest && digests;
    added.push_back({paths.Of(f.dir, f.name), EntryLine(entry, kVersion)});
    changes += "unexpected " + ShownName(added.back().path) + "\n";
    ++accepted;
  }
  return added;
}

}  // namespace

AcceptedList AcceptInto(const Audit& audit, std::string_view list, const AcceptRules& rules) {
  AcceptedList result;
  std::vector<ListLine> lines = LinesOf(list, rules.windows);
  const FoundByPath found = IndexFound(audit);
  // The lines the list has entries for, its tag, and whether it holds digests.
  std::set<std::string> folders;
  std::string tag;
  bool digests = false;
  for (const ListLine& line : lines) {
    if (!line.entry) continue;
    folders.insert(NormalisedFolder(line.parsed.line));
    if (tag.empty()) tag = line.parsed.product;
    digests = digests || line.parsed.has_digest;
  }
  std::string changes;
  std::vector<Added> added =
      AddedEntries(audit, folders, tag, digests, rules, result.changes, result.accepted);
  std::size_t next_added = 0;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const ListLine& line = lines[k];
    if (line.entry) {
      while (next_added < added.size() && added[next_added].path < line.path) {
        result.text += added[next_added++].line;
      }
    }
    std::string kept(line.text);
    const bool last = k + 1 == lines.size() && list.substr(list.size() - 1) != "\n";
    if (line.entry && Touches(rules, NormalisedFolder(line.parsed.line), line.parsed.below)) {
      auto at = found.index.find(line.path);
      if (at == found.index.end()) {
        changes += "missing " + ShownName(line.path) + "\n";
        ++result.accepted;
        continue;  // dropped
      }
      // Rewritten only for a field the judge weighs (a folder's time is
      // recorded but not judged).
      PathListEntry now = FoundAs(audit, *audit.found[at->second], line.parsed);
      std::string differences = Differences(line.parsed, now);
      if (!differences.empty()) {
        changes += "deviates " + ShownName(line.path) + " " + differences + "\n";
        ++result.accepted;
        result.text += EntryLine(now, kVersion);
        continue;
      }
    }
    result.text += kept;
    if (!last) result.text += '\n';
  }
  while (next_added < added.size()) result.text += added[next_added++].line;
  result.changes = changes + result.changes;
  return result;
}
