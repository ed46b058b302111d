/*
 * Gathers the text of every asked path in one string and writes it with a single call at the end.
 * WriteShowTo first maps the path of each found file to its index, which also picks its verdict,
 * as audit.verdicts runs parallel to audit.found. Each asked path then gets its found entry, the
 * listed entries that match the whole path, the design's entries that match the name alone, and
 * the verdict. The helpers give pieces of a line, where an optional detail brings its own leading
 * comma and adds nothing when absent.
 */
#include "outputs/show_report.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_map>

#include "basics/dates.h"
#include "basics/entry_type.h"
#include "basics/paths.h"
#include "basics/text.h"
#include "outputs/changes.h"

namespace {

constexpr char kNone[] = "none";

// Trailing blanks are dropped first, so a version of blanks alone counts as empty and gives
// "none".
std::string Version(const char* version) {
  std::string text(version);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text.empty() ? kNone : ShownName(text);
}

std::string Mode(uint32_t mode, uint32_t owner, uint32_t group) {
  // The longest text has 11 octal digits and two numbers of 10 digits: 54 characters and the
  // ending null, so 64 bytes hold it.
  char text[64];
  std::snprintf(text, sizeof text, ", mode %04o, owner %u, group %u", mode, owner, group);
  return text;
}

// ", file version V, product version V, product name N, company C, package
// P P_VERSION": what of these there is.
std::string ProvenanceText(const std::string& file_version, const std::string& product_version,
                           const std::string& product_name, const std::string& company,
                           const std::string& package, const std::string& package_version) {
  std::string text;
  if (!file_version.empty()) text += ", file version " + file_version;
  if (!product_version.empty()) text += ", product version " + product_version;
  if (!product_name.empty()) text += ", product name " + ShownName(product_name);
  if (!company.empty()) text += ", company " + ShownName(company);
  // The package version is shown only along with a package name.
  if (!package.empty())
    text += ", package " + ShownName(package) + " " + ShownName(package_version);
  return text;
}

std::string FoundProvenance(const ProvenanceDetails* p) {
  if (p == nullptr) return {};
  std::string text =
      p->has_resource_versions
          ? ProvenanceText(ResourceVersionText(p->file_version),
                           ResourceVersionText(p->product_version), p->product_name, p->company,
                           p->package, p->package_version)
          : ProvenanceText({}, {}, p->product_name, p->company, p->package, p->package_version);
  // The two digests are compared only when the file has one of its own; without it the text is
  // "not as shipped".
  if (p->has_shipped_md5) {
    const bool same = p->has_md5 && std::memcmp(p->md5, p->shipped_md5, sizeof p->md5) == 0;
    text += same ? ", md5 as shipped" : ", md5 not as shipped";
  }
  return text;
}

// "file, size N, mtime T, version V[, sha256 D][, mode M, owner O, group G]
// [, file version ...]", or another type with its target or numbers.
std::string FoundText(const Audit& audit, const FoundFile& f) {
  std::string text(TypeName(f.type));
  if (f.type == EntryType::kFile) {
    text += ", size " + std::to_string(f.size);
  }
  text += ", mtime " + IsoTime(f.mtime);
  if (f.type == EntryType::kFile) text += ", version " + Version(f.version);
  // Without special details the target or device is left out, and the rest of the line stands.
  if (const SpecialDetails* special = audit.SpecialOf(f)) {
    if (f.type == EntryType::kLink) text += ", target " + ShownName(special->target);
    if (f.type == EntryType::kChar || f.type == EntryType::kBlock) {
      text += ", device " + std::to_string(special->major) + "," + std::to_string(special->minor);
    }
  }
  if (const std::optional<FileDetails> d = audit.DetailsOf(f)) {
    if (d->has_digest) text += ", sha256 " + ShortDigest(d->digest);
    if (d->has_mode) text += Mode(d->mode, d->owner, d->group);
  }
  return text + FoundProvenance(audit.ProvenanceOf(f));
}

// `r.listed` must not be null. Size and version come from the entry itself, the other fields from
// its listed part.
std::string ListedText(const ReferenceEntry& r) {
  const ListedFile& l = *r.listed;
  std::string text(TypeName(l.type));
  if (l.type == EntryType::kFile) text += ", size " + std::to_string(r.size);
  text += ", mtime " + IsoTime(l.mtime);
  if (l.type == EntryType::kFile) text += ", version " + Version(r.version);
  if (l.type == EntryType::kLink) text += ", target " + ShownName(l.target);
  if (l.has_device) text += ", device " + std::to_string(l.major) + "," + std::to_string(l.minor);
  if (l.has_digest) text += ", sha256 " + ShortDigest(l.digest);
  if (l.has_mode) text += Mode(l.mode, l.owner, l.group);
  if (const ListedFile::Provenance* p = l.provenance.get()) {
    text += ProvenanceText(p->file_version, p->product_version, p->product_name, p->company,
                           p->package, p->package_version);
  }
  return text;
}

// Serves reference and expected entries alike, which share these field names.
template <typename Entry>
std::string DesignText(const Entry& e, const DateFormat& format) {
  return ShownName(e.name) + ", size " + std::to_string(e.size) + ", date " +
         FormatDate(format, e.day, e.month, e.year).c_str() + ", version " + Version(e.version);
}

void Line(std::string& out, const std::string& label, const std::string& text) {
  out += "  ";
  out += label;
  // Texts line up after 14 characters: "found" (5) gets 7 blanks after it. A label of 12
  // characters or more still gets one blank, so it never runs into its text.
  out.append(label.size() < 12 ? 12 - label.size() : 1, ' ');
  out += text;
  out += '\n';
}

// An index past the names gives "?" instead of reading outside the vector.
std::string ListName(const std::vector<std::string>& names, uint32_t list) {
  return list < names.size() ? ShownName(names[list]) + ".QLN" : std::string("?");
}

// The entries of `name` in a list sorted by name: [first, last).
template <typename Entry>
std::pair<std::size_t, std::size_t> NamedRun(const std::vector<const Entry*>& entries,
                                             const std::string& name) {
  // The binary search needs the list in the order of std::string's `<`. A name that is not there
  // gives first == last, an empty run.
  auto first = std::lower_bound(entries.begin(), entries.end(), name,
                                [](const Entry* e, const std::string& n) { return e->name < n; });
  auto last = first;
  while (last != entries.end() && (*last)->name == name) ++last;
  return {static_cast<std::size_t>(first - entries.begin()),
          static_cast<std::size_t>(last - entries.begin())};
}

// Kinds other than ok and unexpected fall to the default, where the changes are worked out anew
// from the file and its verdict.
std::string VerdictText(const Audit& audit, const FoundFile& f, const Verdict& verdict,
                        const DateFormat& format) {
  switch (verdict.kind) {
    case VerdictKind::kOk:
      return "ok";
    case VerdictKind::kUnexpected:
      return "unexpected: no entry speaks of it";
    default:
      return "deviates: " + ChangesText(ChangesOf(audit, f, verdict, &format));
  }
}

}  // namespace

void WriteShowTo(const Audit& audit, const std::vector<std::string>& paths,
                 const std::vector<std::string>& list_names, const DateFormat& format, FILE* out) {
  std::unordered_map<std::string, std::size_t> found;
  PathBuilder builder;
  for (std::size_t i = 0; i < audit.found.size(); ++i) {
    // emplace keeps what is there, so of two found files with the same path the earlier index
    // stays.
    found.emplace(builder.Of(audit.found[i]->dir, audit.found[i]->name), i);
  }
  std::string text;
  for (const std::string& path : paths) {
    text += ShownName(path) + "\n";
    auto at = found.find(path);
    const FoundFile* f = at != found.end() ? audit.found[at->second] : nullptr;
    Line(text, "found", f != nullptr ? FoundText(audit, *f) : std::string("nothing"));
    // "usr/bin/cat" has its last slash at 7, so the name starts at 8. Without a slash, rfind gives
    // npos and npos + 1 wraps to 0: the whole path is the name.
    std::size_t slash = path.rfind('/');
    const std::string name = f != nullptr ? f->name : path.substr(slash + 1);
    bool listed = false;
    // These entries are matched by full path in a scan of the whole list, repeated for each asked
    // path.
    for (const ReferenceEntry* r : audit.listed) {
      if (r->listed->path != path) continue;
      Line(text, ListName(list_names, r->list), ListedText(*r));
      listed = true;
    }
    // Matched by name alone, so an entry shows for every asked path that ends in this name,
    // whatever its directory.
    auto [first, last] = NamedRun(audit.references, name);
    for (std::size_t k = first; k < last; ++k) {
      const ReferenceEntry& r = *audit.references[k];
      Line(text, ListName(list_names, r.list),
           DesignText(r, format) + ", product " + ShownName(std::string(r.product)));
    }
    auto [efirst, elast] = NamedRun(audit.expected, name);
    // At most one expected entry is shown, the first of its run, however many share the name.
    for (std::size_t k = efirst; k < elast && k < efirst + 1; ++k) {
      Line(text, "[OURFILES]", DesignText(*audit.expected[k], format));
    }
    if (f != nullptr) {
      // `at` may be used here, since `f` is non-null only when the path was in the map.
      Line(text, "verdict", VerdictText(audit, *f, audit.verdicts[at->second], format));
    } else {
      Line(text, "verdict", listed ? "missing" : "nothing found, and no list entry speaks of it");
    }
  }
  std::fwrite(text.data(), 1, text.size(), out);
}
