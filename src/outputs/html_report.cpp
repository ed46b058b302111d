// The audit page: the constant pieces of src/html (html_page.h, generated
// at build time) around the body this file writes and the data block.
#include "outputs/html_report.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "basics/dates.h"
#include "basics/entry_type.h"
#include "basics/paths.h"
#include "basics/text.h"
#include "html_page.h"
#include "outputs/changes.h"
#include "outputs/json_results.h"
#include "parallel/ordered_chunks.h"

namespace {

const char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

void Put(FILE* out, const std::string& text) { std::fwrite(text.data(), 1, text.size(), out); }

void Text(std::string& out, std::string_view bytes) { AppendHtmlText(out, bytes); }

void Number(std::string& out, long long value) { out += std::to_string(value); }

// A record's date as ISO 8601, "?" where no calendar has it.
std::string DateText(int day, int month, int year) {
  std::string date = RecordDate(day, month, year);
  return date.empty() ? "?" : date;
}

void CountRow(std::string& out, const char* key, long value) {
  out += "<tr><th class=\"verdict-";
  out += key;
  out += "\">";
  out += key;
  out += "</th><td class=\"number\" data-count=\"";
  out += key;
  out += "\">";
  Number(out, value);
  out += "</td></tr>\n";
}

void ProductRow(std::string& out, std::string_view product, long ok, long deviates, long missing) {
  out += "<tr><th class=\"name\">";
  Text(out, product);
  out += "</th><td class=\"number\">";
  Number(out, ok);
  out += "</td><td class=\"number\">";
  Number(out, deviates);
  out += "</td><td class=\"number\">";
  Number(out, missing);
  out += "</td></tr>\n";
}

void Summary(std::string& out, const AuditCounts& counts) {
  out += "<section id=\"summary\">\n<h2>Summary</h2>\n<table class=\"counts\" id=\"counts\">\n";
  CountRow(out, "files", counts.files);
  CountRow(out, "ok", counts.ok);
  CountRow(out, "deviates", counts.deviates);
  CountRow(out, "unexpected", counts.unexpected);
  CountRow(out, "missing", counts.missing);
  out +=
      "</table>\n<table class=\"counts\" id=\"products\">\n<thead><tr><th>Judged against</th>"
      "<th class=\"number\">ok</th><th class=\"number\">deviates</th>"
      "<th class=\"number\">missing</th></tr></thead>\n<tbody>\n";
  if (counts.ourfiles_ok + counts.ourfiles_deviates > 0) {
    ProductRow(out, "[OURFILES]", counts.ourfiles_ok, counts.ourfiles_deviates, 0);
  }
  for (const ProductCounts& p : counts.products) {
    ProductRow(out, p.product, p.ok, p.deviates, p.missing);
  }
  out += "</tbody>\n</table>\n</section>\n";
}

void Cell(std::string& out, std::string_view text, const char* cls = nullptr) {
  out += cls != nullptr ? std::string("<td class=\"") + cls + "\">" : std::string("<td>");
  Text(out, text);
  out += "</td>";
}

template <typename Entry>
void EntryText(std::string& out, const Entry& e, std::string_view source) {
  Text(out, source);
  out += ' ';
  const ListedFile* listed = nullptr;
  if constexpr (std::is_same_v<Entry, ReferenceEntry>) listed = e.listed.get();
  if (listed != nullptr && listed->type != EntryType::kFile) {
    out += "&lt;";
    out += TypeName(listed->type);
    out += "&gt;";
  } else {
    Number(out, e.size);
  }
  out += ' ';
  out += DateText(e.day, e.month, e.year);
  std::string_view version(e.version);
  while (!version.empty() && version.back() == ' ') version.remove_suffix(1);
  if (version.empty()) return;
  out += ' ';
  Text(out, version);
}

void ExpectedCell(std::string& out, const Audit& audit, const Verdict& verdict) {
  out += "<td class=\"name\">";
  if (verdict.list == EntryList::kExpected) {
    EntryText(out, *audit.expected[verdict.entry], "[OURFILES]");
  } else {
    bool listed = verdict.list == EntryList::kListed;
    EntryRange run = listed ? ListedRun(audit, verdict) : ReferenceRun(audit, verdict);
    const std::vector<const ReferenceEntry*>& entries = listed ? audit.listed : audit.references;
    for (uint32_t i = run.first; i < run.last; ++i) {
      if (i > run.first) out += "; ";
      EntryText(out, *entries[i], entries[i]->product);
    }
  }
  out += "</td>";
}

// A version without the padding of the design's columns.
std::string_view VersionOf(const char* version) {
  std::string_view text(version);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// A path in a cell that breaks only at its separators: a break may follow
// every '/', and nowhere else.
void PathCell(std::string& out, std::string_view path) {
  out += "<td class=\"path\">";
  std::size_t start = 0;
  for (std::size_t slash; (slash = path.find('/', start)) != std::string_view::npos;
       start = slash + 1) {
    out += "<span>";
    Text(out, path.substr(start, slash + 1 - start));
    out += "</span><wbr>";
  }
  out += "<span>";
  Text(out, path.substr(start));
  out += "</span></td>";
}

// The size column of an entry: a file's bytes, another entry's type.
void SizeCell(std::string& out, EntryType type, int64_t size) {
  out += "<td class=\"number\">";
  if (type == EntryType::kFile) {
    Number(out, size);
  } else {
    out += "&lt;";
    out += TypeName(type);
    out += "&gt;";
  }
  out += "</td>";
}

// ---- The picture: the entries that are not ok, per folder ----
//
// Each entry that is not ok counts for the folder it lies in, taken to at
// most two levels below its [DIRECTORIES] line; the folders with the most
// stand as bars, largest first, each a link to the first row of its folder
// in the table below (which has the anchor).

constexpr std::size_t kMostBars = 20;

// The folder an entry counts for: its line, and at most the first two
// folders of the path below it (`below`, its last part the entry's name).
std::string ChartFolder(std::string_view line, std::string_view below) {
  std::string folder(line);
  std::size_t at = 0;
  for (int level = 0; level < 2; ++level) {
    std::size_t slash = below.find('/', at);
    if (slash == std::string_view::npos) break;
    at = slash + 1;
  }
  std::string_view part = below.substr(0, at > 0 ? at - 1 : 0);
  if (!part.empty()) folder = JoinPath(folder, part);
  return folder;
}

struct ChartBar {
  std::string folder;
  long entries = 0;
  std::size_t first_row = 0;  // in the table's order
};

// The rows of the table are cut into chunks of found files, worked on by
// the workers and written out in order; every chunk is first counted: its
// rows, and the folders they count for in the order they first come.
constexpr std::size_t kRowChunkFiles = 512;

// The directory whose folder a directory's entries count for: itself, or
// its ancestor two levels below its [DIRECTORIES] line (null: no directory).
const FolderPlace* ChartPlace(const FolderPlace* dir) {
  if (dir == nullptr) return nullptr;
  int depth = 0;
  for (const FolderPlace* up = dir->parent; up != nullptr; up = up->parent) ++depth;
  for (; depth > 2; --depth) dir = dir->parent;
  return dir;
}

// The folder of ChartFolder for the entries of a chart place.
std::string ChartFolderOf(const FolderPlace* place) {
  if (place == nullptr) return ChartFolder("", "");
  PathParts parts = PartsOf(*place, "-");
  return ChartFolder(parts.line, parts.below);
}

// The rows of a chunk counted by the chart place of their directories, in
// the order the places first come.
struct PlaceCount {
  const FolderPlace* place = nullptr;
  long entries = 0;
  std::size_t first_row = 0;  // within the chunk
};

struct RowCount {
  std::size_t rows = 0;
  std::vector<PlaceCount> places;
  void Clear() {
    rows = 0;
    places.clear();
  }
};

// Counts the rows of found files [first, end): every file that is not ok.
void CountRows(const Audit& audit, std::size_t first, std::size_t end, RowCount& count) {
  std::unordered_map<const FolderPlace*, std::size_t> known;
  ForEachFoundIn(audit, first, end, [&](const FoundFile& f, const Verdict& verdict) {
    if (verdict.kind == VerdictKind::kOk) return;
    const FolderPlace* place = ChartPlace(f.dir);
    auto [at, added] = known.emplace(place, count.places.size());
    if (added) count.places.push_back({place, 0, count.rows});
    ++count.places[at->second].entries;
    ++count.rows;
  });
}

// The bars of every folder, largest first (the first met first among
// equals), and where each chunk's rows start (and, last, where the missing
// entries' rows start): counted on the workers.
std::vector<ChartBar> ChartBars(const Audit& audit, Workers* workers,
                                std::vector<std::size_t>& chunk_rows) {
  std::vector<ChartBar> bars;
  std::unordered_map<std::string, std::size_t> known;
  std::unordered_map<const FolderPlace*, std::size_t> of_place;
  std::size_t rows = 0;
  auto add = [&](std::string folder, long entries, std::size_t first_row) {
    auto [at, added] = known.emplace(std::move(folder), bars.size());
    if (added) bars.push_back({at->first, 0, first_row});
    bars[at->second].entries += entries;
    return at->second;
  };
  ForChunksOf<RowCount>(
      workers, audit.found.size(), kRowChunkFiles,
      [&audit](RowCount& count, std::size_t first, std::size_t end) {
        CountRows(audit, first, end, count);
      },
      [&](RowCount& count, std::size_t, std::size_t) {
        chunk_rows.push_back(rows);
        for (const PlaceCount& place : count.places) {
          auto at = of_place.find(place.place);
          if (at == of_place.end()) {
            std::size_t bar = add(ChartFolderOf(place.place), 0, rows + place.first_row);
            at = of_place.emplace(place.place, bar).first;
          }
          bars[at->second].entries += place.entries;
        }
        rows += count.rows;
      });
  chunk_rows.push_back(rows);
  for (uint32_t i : audit.missing) {
    const ListedFile& l = *audit.listed[i]->listed;
    add(ChartFolder(l.line, l.below), 1, rows++);
  }
  std::stable_sort(bars.begin(), bars.end(),
                   [](const ChartBar& a, const ChartBar& b) { return a.entries > b.entries; });
  if (bars.size() > kMostBars) bars.resize(kMostBars);
  return bars;
}

void Chart(std::string& out, const std::vector<ChartBar>& bars) {
  if (bars.empty()) return;
  constexpr int kWidth = 720, kLabel = 320, kBar = 18, kGap = 4;
  const long most = bars.front().entries;
  const int height = static_cast<int>(bars.size()) * (kBar + kGap);
  out += "<figure id=\"chart\">\n<figcaption>Entries that are not ok, per folder</figcaption>\n";
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(kWidth) +
         "\" height=\"" + std::to_string(height) +
         "\" role=\"img\" aria-label=\"Entries that are "
         "not ok, per folder\">\n";
  for (std::size_t k = 0; k < bars.size(); ++k) {
    const ChartBar& bar = bars[k];
    const int y = static_cast<int>(k) * (kBar + kGap);
    const long width = std::max<long>(1, bar.entries * (kWidth - kLabel - 60) / most);
    out += "<a class=\"bar\" href=\"#row-" + std::to_string(bar.first_row) + "\">";
    out += "<title>";
    Text(out, bar.folder);
    out += ": " + std::to_string(bar.entries) + "</title>";
    out += "<text x=\"" + std::to_string(kLabel - 6) + "\" y=\"" + std::to_string(y + 13) +
           "\" text-anchor=\"end\">";
    Text(out, bar.folder);
    out += "</text><rect x=\"" + std::to_string(kLabel) + "\" y=\"" + std::to_string(y) +
           "\" width=\"" + std::to_string(width) + "\" height=\"" + std::to_string(kBar) +
           "\"></rect><text x=\"" + std::to_string(kLabel + width + 6) + "\" y=\"" +
           std::to_string(y + 13) + "\">" + std::to_string(bar.entries) + "</text></a>\n";
  }
  out += "</svg>\n</figure>\n";
}

// ---- The table of every entry that is not ok ----

// The rows a bar leads to, in order.
using Anchors = std::vector<std::size_t>;

bool IsAnchored(const Anchors& anchored, std::size_t row) {
  return std::binary_search(anchored.begin(), anchored.end(), row);
}

// The start of a row: its anchor when a bar leads to it, its verdict.
void RowStart(std::string& out, std::size_t row, const Anchors& anchored, const char* verdict) {
  out += "<tr";
  if (IsAnchored(anchored, row)) out += " id=\"row-" + std::to_string(row) + "\"";
  out += "><td class=\"verdict-";
  out += verdict;
  out += "\">";
  out += verdict;
  out += "</td>";
}

void FoundRow(std::string& out, const Audit& audit, const FoundFile& f, const Verdict& verdict,
              PathBuilder& paths, std::size_t row, const Anchors& anchored) {
  const bool unexpected = verdict.kind == VerdictKind::kUnexpected;
  RowStart(out, row, anchored, unexpected ? "unexpected" : "deviates");
  std::string path = paths.Of(f.dir, f.name);
  if (const SpecialDetails* special = audit.SpecialOf(f); special && f.type == EntryType::kLink) {
    path += " -> " + special->target;
  }
  PathCell(out, path);
  SizeCell(out, f.type, f.size);
  Cell(out, DateText(f.day(), f.month(), f.year()), "date");
  Cell(out, VersionOf(f.version), "name");
  out += "<td class=\"changes\">";
  if (!unexpected) Text(out, ChangesText(ChangesOf(audit, f, verdict, nullptr)));
  out += "</td>";
  if (unexpected) {
    out += "<td class=\"name\"></td>";
  } else {
    ExpectedCell(out, audit, verdict);
  }
  out += "</tr>\n";
}

void MissingRow(std::string& out, const ReferenceEntry& r, std::size_t row,
                const Anchors& anchored) {
  RowStart(out, row, anchored, "missing");
  const ListedFile& l = *r.listed;
  std::string path = l.path;
  if (l.type == EntryType::kLink) path += " -> " + l.target;
  PathCell(out, path);
  SizeCell(out, l.type, r.size);
  Cell(out, DateText(r.day, r.month, r.year), "date");
  Cell(out, VersionOf(r.version), "name");
  out += "<td class=\"changes\"></td><td class=\"name\">";
  EntryText(out, r, r.product);
  out += "</td></tr>\n";
}

// The picture and every entry that is not ok (deviations, added files,
// missing entries) with what changed, as plain HTML, written out as they
// grow.
struct RowText {
  std::string text;
  void Clear() { text.clear(); }
};

void Deviations(FILE* file, std::string& out, const Audit& audit, const AuditCounts& counts,
                Workers* workers) {
  out += "<section id=\"deviations\">\n<h2>Entries that are not ok</h2>\n";
  if (counts.NotOk() == 0) {
    out += "<p>None.</p>\n</section>\n";
    return;
  }
  std::vector<std::size_t> chunk_rows;  // where each chunk's rows start
  std::vector<ChartBar> bars = ChartBars(audit, workers, chunk_rows);
  Anchors anchored;
  for (const ChartBar& bar : bars) anchored.push_back(bar.first_row);
  std::sort(anchored.begin(), anchored.end());
  Chart(out, bars);
  out +=
      "<table>\n<thead><tr><th>Verdict</th><th>Path</th><th class=\"number\">Size</th>"
      "<th>Date</th><th>Version</th><th>What changed</th><th>Expected</th></tr></thead>\n"
      "<tbody>\n";
  Put(file, out);
  out.clear();
  ForChunksOf<RowText>(
      workers, audit.found.size(), kRowChunkFiles,
      [&](RowText& chunk, std::size_t first, std::size_t end) {
        PathBuilder paths;
        std::size_t row = chunk_rows[first / kRowChunkFiles];
        ForEachFoundIn(audit, first, end, [&](const FoundFile& f, const Verdict& verdict) {
          if (verdict.kind == VerdictKind::kOk) return;
          FoundRow(chunk.text, audit, f, verdict, paths, row++, anchored);
        });
      },
      [file](RowText& chunk, std::size_t, std::size_t) { Put(file, chunk.text); });
  std::size_t row = chunk_rows.back();
  for (uint32_t i : audit.missing) MissingRow(out, *audit.listed[i], row++, anchored);
  out += "</tbody>\n</table>\n</section>\n";
}

// The line atop a cut page: how many entries it lists of how many.
void CutLine(std::string& out, const AuditCounts& counts, int64_t most_entries) {
  long listed = counts.NotOk();
  out += "<p class=\"cut\" id=\"cut\">";
  if (listed == 0) {
    out += "This page lists no entries, as every one is ok";
  } else {
    out += "This page lists only the ";
    out += GroupedNumber(listed);
    out += listed == 1 ? " entry that is not ok" : " entries that are not ok";
  }
  long entries = counts.files + counts.missing;
  out += ": the audit has ";
  out += GroupedNumber(entries);
  out += entries == 1 ? " entry, more than " : " entries, more than ";
  out += GroupedNumber(most_entries);
  out += ".</p>\n";
}

void Body(FILE* file, const Audit& audit, const RunHeader& header, int status, bool cut,
          int64_t most_entries, Workers* workers) {
  const AuditCounts& counts = audit.counts;
  std::string out;
  out += "<header>\n<h1>Quillan audit of <span class=\"name\" id=\"server\">";
  Text(out, header.server);
  out += "</span></h1>\n<p class=\"run\">Started ";
  Text(out, header.started);
  out += " &middot; Quillan ";
  Text(out, header.version);
  out += " &middot; ";
  Number(out, counts.files);
  out += counts.files == 1 ? " file" : " files";
  out += " &middot; exit status <span id=\"status\">";
  Number(out, status);
  out += "</span></p>\n";
  if (cut) CutLine(out, counts, most_entries);
  out += "</header>\n<main>\n";
  Summary(out, counts);
  Deviations(file, out, audit, counts, workers);
  out += "<section id=\"files\" class=\"hidden\">\n<h2>";
  out += cut ? "Entries that are not ok" : "All files";
  out +=
      "</h2>\n"
      "<div class=\"controls\">\n"
      "<label>Filter <input type=\"search\" id=\"files-filter\" "
      "placeholder=\"path, name or version\" autocomplete=\"off\"></label>\n"
      "<label>Verdict <select id=\"files-verdict\">"
      "<option value=\"\">all</option><option value=\"notok\">not ok</option>"
      "<option value=\"deviates\">deviates</option><option value=\"missing\">missing</option>"
      "<option value=\"unexpected\">unexpected</option><option value=\"ok\">ok</option>"
      "</select></label>\n</div>\n"
      "<div class=\"pager\"><button type=\"button\" id=\"files-previous\">Previous</button>"
      "<span id=\"files-range\"></span>"
      "<button type=\"button\" id=\"files-next\">Next</button></div>\n"
      "<table id=\"files-table\">\n<thead><tr id=\"files-head\"></tr></thead>\n"
      "<tbody id=\"files-body\"></tbody>\n</table>\n"
      "<div class=\"pager\"><button type=\"button\" id=\"files-previous-below\">Previous"
      "</button><span id=\"files-range-below\"></span>"
      "<button type=\"button\" id=\"files-next-below\">Next</button></div>\n"
      "</section>\n</main>\n"
      "<noscript><p>The table of every file needs scripts; the summary and the entries that "
      "are not ok are above.</p></noscript>";
  Put(file, out);
}

}  // namespace

void AppendHtmlText(std::string& out, std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x80) {
      std::size_t length = Utf8SequenceLength(bytes.substr(i));
      if (length == 0) {
        out += kReplacement;
        ++i;
      } else {
        out.append(bytes.data() + i, length);
        i += length;
      }
      continue;
    }
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += kReplacement;
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
}

std::string GroupedNumber(int64_t value) {
  const std::string digits = std::to_string(value);
  std::size_t first = digits[0] == '-' ? 1 : 0;
  std::string grouped = digits.substr(0, first);
  for (std::size_t i = first; i < digits.size(); ++i) {
    if (i > first && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

void WriteHtmlTo(const Audit& audit, const RunHeader& header, int status, int64_t most_entries,
                 FILE* out, Workers* workers) {
  const AuditCounts& counts = audit.counts;
  bool cut = counts.files + counts.missing > most_entries;
  std::fputs(kPageHead, out);
  Body(out, audit, header, status, cut, most_entries, workers);
  std::fputs(kPageMiddle, out);
  WriteJsonTo(audit, header, status, out, workers, cut ? FileLines::kNotOk : FileLines::kAll);
  std::fputs(kPageTail, out);
}
