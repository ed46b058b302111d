// The audit page: the constant pieces of src/html (html_page.h, generated
// at build time) around the body this file writes and the data block.
#include "outputs/html_report.h"

#include <cstring>

#include "basics/dates.h"
#include "basics/paths.h"
#include "basics/text.h"
#include "html_page.h"
#include "outputs/json_results.h"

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
  Number(out, e.size);
  out += ' ';
  out += DateText(e.day, e.month, e.year);
  out += ' ';
  Text(out, e.version);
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

void DeviationRow(std::string& out, const Audit& audit, const FoundFile& f, const Verdict& verdict,
                  PathBuilder& paths) {
  out += "<tr><td class=\"verdict-deviates\">deviates</td>";
  Cell(out, paths.Of(f.dir, f.name), "name");
  out += "<td class=\"number\">";
  Number(out, f.size);
  out += "</td>";
  Cell(out, DateText(f.day(), f.month(), f.year()));
  Cell(out, f.version, "name");
  ExpectedCell(out, audit, verdict);
  out += "<td>";
  Text(out, DifferingText(verdict.differs));
  out += "</td></tr>\n";
}

void MissingRow(std::string& out, const ReferenceEntry& r) {
  out += "<tr><td class=\"verdict-missing\">missing</td>";
  Cell(out, r.listed != nullptr ? std::string_view(r.listed->path) : std::string_view(r.name),
       "name");
  out += "<td class=\"number\">";
  Number(out, r.size);
  out += "</td>";
  Cell(out, DateText(r.day, r.month, r.year));
  Cell(out, r.version, "name");
  out += "<td class=\"name\">";
  EntryText(out, r, r.product);
  out += "</td><td></td></tr>\n";
}

// The deviations and the missing entries, as plain HTML, written out as
// they grow.
void Deviations(FILE* file, std::string& out, const Audit& audit, const AuditCounts& counts) {
  out += "<section id=\"deviations\">\n<h2>Deviations and missing files</h2>\n";
  if (counts.deviates + counts.missing == 0) {
    out += "<p>None.</p>\n</section>\n";
    return;
  }
  out +=
      "<table>\n<thead><tr><th>Verdict</th><th>Path</th><th class=\"number\">Size</th>"
      "<th>Date</th><th>Version</th><th>Expected</th><th>Differs in</th></tr></thead>\n<tbody>\n";
  PathBuilder paths;
  ForEachFound(audit, [&](const FoundFile& f, const Verdict& verdict) {
    if (verdict.kind == VerdictKind::kOk || verdict.kind == VerdictKind::kUnexpected) return;
    DeviationRow(out, audit, f, verdict, paths);
    if (out.size() > 64 * 1024) {
      Put(file, out);
      out.clear();
    }
  });
  for (uint32_t i : audit.missing) MissingRow(out, *audit.listed[i]);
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
          int64_t most_entries) {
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
  Deviations(file, out, audit, counts);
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
      "<tbody id=\"files-body\"></tbody>\n</table>\n</section>\n</main>\n"
      "<noscript><p>The table of every file needs scripts; the summary and the deviations "
      "are above.</p></noscript>";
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
  Body(out, audit, header, status, cut, most_entries);
  std::fputs(kPageMiddle, out);
  WriteJsonTo(audit, header, status, out, workers, cut ? FileLines::kNotOk : FileLines::kAll);
  std::fputs(kPageTail, out);
}
