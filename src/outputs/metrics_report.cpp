/*
 * Turns the figures of one run into gauges in the Prometheus text format. TakeAuditCounts first
 * copies an audit's counts into RunFigures and marks them as judged; WriteMetricsTo then writes
 * family after family, each with its header ahead of its samples, and leaves out the audit's
 * families when nothing was judged. Server and list names are made UTF-8 and escaped once, before
 * they reach the line builder, which takes label values as they are. No state outlives a call, and
 * a failed write shows only in the stream.
 */
#include "outputs/metrics_report.h"

#include <charconv>
#include <cmath>

#include "basics/text.h"

namespace {

// U+FFFD REPLACEMENT CHARACTER in UTF-8.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The header of a family: its help text (ours, with no backslash or line
// feed to escape) and its type.
void WriteFamilyHeader(std::string_view name, std::string_view help, FILE* out) {
  std::string text = "# HELP ";
  text += name;
  text += ' ';
  text += help;
  text += "\n# TYPE ";
  text += name;
  text += " gauge\n";
  std::fputs(text.c_str(), out);
}

template <typename Number>
std::string DecimalText(Number value) {
  // 32 bytes hold the longest result: 20 characters for a 64-bit integer, 24 for a double in its
  // shortest form. to_chars sets no closing zero, so the length comes from result.ptr.
  char digits[32];
  auto result = std::to_chars(digits, digits + sizeof digits, value);
  return std::string(digits, result.ptr);
}

// One sample line: the family's name, its labels, its value.
class SampleLine {
 public:
  explicit SampleLine(std::string_view family) : text_(family) {}

  // A label whose value is already in the form MetricsLabelValue gives.
  SampleLine& Label(std::string_view name, std::string_view escaped_value) {
    // The first label opens the brace and later ones take a comma, which gives
    // quillan_entries{server="a",verdict="ok"} 12 once Write has added the value.
    text_ += labelled_ ? ',' : '{';
    labelled_ = true;
    text_ += name;
    text_ += "=\"";
    text_ += escaped_value;
    text_ += '"';
    return *this;
  }

  // Finishes the line within text_ itself, so a SampleLine is good for one Write.
  void Write(std::string_view value, FILE* out) {
    if (labelled_) text_ += '}';
    text_ += ' ';
    text_ += value;
    text_ += '\n';
    std::fwrite(text_.data(), 1, text_.size(), out);
  }

 private:
  std::string text_;
  bool labelled_ = false;
};

// A family with one sample, labelled by the server alone.
void WriteServerGauge(std::string_view name, std::string_view help, std::string_view server,
                      std::string_view value, FILE* out) {
  WriteFamilyHeader(name, help, out);
  SampleLine(name).Label("server", server).Write(value, out);
}

// A list's figures under its label value.
struct LabelledList {
  std::string label;
  long ok = 0;
  long deviates = 0;
  long missing = 0;
};

// The lists by label value, in the order they first come: two names that
// read the same once made UTF-8 (or a list named twice) would otherwise be
// two samples of one series, which a reader refuses whole.
std::vector<LabelledList> ListsByLabel(const std::vector<ListFigures>& lists) {
  std::vector<LabelledList> labelled;
  for (const ListFigures& list : lists) {
    std::string label = MetricsLabelValue(list.list);
    LabelledList* same = nullptr;
    for (LabelledList& known : labelled) {
      // Compares the escaped labels, not the names: the one-byte names 0xFE and 0xFF both read as
      // U+FFFD, so 3 ok under one and 2 under the other add up to 5.
      if (known.label == label) same = &known;
    }
    if (same == nullptr) {
      labelled.push_back({label, 0, 0, 0});
      // Points into the vector and holds only until the next push_back, so it is looked up anew
      // for each list.
      same = &labelled.back();
    }
    same->ok += list.ok;
    same->deviates += list.deviates;
    same->missing += list.missing;
  }
  return labelled;
}

void WriteEntries(const RunFigures& figures, std::string_view server, FILE* out) {
  constexpr std::string_view kName = "quillan_entries";
  WriteFamilyHeader(kName,
                    "Entries of the last audit by verdict: files that are ok, files that deviate "
                    "from what is expected, files nobody expects, expected files not found.",
                    out);
  const struct {
    std::string_view verdict;
    long count;
  } verdicts[] = {{"ok", figures.ok},
                  {"deviates", figures.deviates},
                  {"unexpected", figures.unexpected},
                  {"missing", figures.missing}};
  // A verdict with a count of zero gets its sample too, so all four series are there after every
  // judged run.
  for (const auto& verdict : verdicts) {
    SampleLine(kName)
        .Label("server", server)
        .Label("verdict", verdict.verdict)
        .Write(DecimalText(verdict.count), out);
  }
}

void WriteListEntries(const RunFigures& figures, std::string_view server, FILE* out) {
  constexpr std::string_view kName = "quillan_list_entries";
  // The labels come back escaped already; a second pass through MetricsLabelValue would double
  // their backslashes.
  std::vector<LabelledList> lists = ListsByLabel(figures.lists);
  if (lists.empty()) return;  // a family with no sample says nothing
  WriteFamilyHeader(kName,
                    "Entries of each reference list in the last audit by verdict: files that "
                    "agree with an entry, files that deviate from one, entries no file has.",
                    out);
  for (const LabelledList& list : lists) {
    const struct {
      std::string_view verdict;
      long count;
    } verdicts[] = {{"ok", list.ok}, {"deviates", list.deviates}, {"missing", list.missing}};
    for (const auto& verdict : verdicts) {
      SampleLine(kName)
          .Label("server", server)
          .Label("list", list.label)
          .Label("verdict", verdict.verdict)
          .Write(DecimalText(verdict.count), out);
    }
  }
}

}  // namespace

void TakeAuditCounts(const AuditCounts& counts, const std::vector<std::string>& list_names,
                     RunFigures& figures) {
  figures.judged = true;
  figures.ok = counts.ok;
  figures.deviates = counts.deviates;
  figures.unexpected = counts.unexpected;
  figures.missing = counts.missing;
  figures.files_surveyed = counts.files;
  // Drops the lists of an earlier call, so that taking counts again replaces them instead of
  // adding to them.
  figures.lists.clear();
  for (uint32_t i = 0; i < list_names.size(); ++i) {
    // A name with no counts at its index still gets an entry, with the defaults of ListCounts:
    // given three names and two counts, the third name has those.
    ListCounts list = i < counts.lists.size() ? counts.lists[i] : ListCounts{};
    figures.lists.push_back({list_names[i], list.ok, list.deviates, list.missing});
  }
  figures.lists.push_back({"[OURFILES]", counts.ourfiles_ok, counts.ourfiles_deviates, 0});
}

std::string MetricsLabelValue(std::string_view bytes) {
  std::string value;
  value.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t length = Utf8SequenceLength(bytes.substr(i));
    if (length == 0) {
      value += kReplacement;
      ++i;
      continue;
    }
    // The first byte decides. In UTF-8 a backslash, a quote or a line feed is always a sequence of
    // its own, so longer sequences reach the last branch and are copied whole; a"b becomes a\"b.
    char c = bytes[i];
    if (c == '\\') {
      value += "\\\\";
    } else if (c == '"') {
      value += "\\\"";
    } else if (c == '\n') {
      value += "\\n";
    } else {
      value.append(bytes.data() + i, length);
    }
    i += length;
  }
  return value;
}

// to_chars would write nan and inf, which is not how the format spells them, so these are settled
// first; 0.5 goes on to DecimalText and comes out as 0.5.
std::string MetricsNumber(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  return DecimalText(value);
}

void WriteMetricsTo(const RunFigures& figures, FILE* out) {
  std::string server = MetricsLabelValue(figures.server);
  if (figures.judged) {
    WriteEntries(figures, server, out);
    WriteListEntries(figures, server, out);
    WriteServerGauge("quillan_files_surveyed",
                     "Files the last audit surveyed (in a full survey, entries of every type).",
                     server, DecimalText(figures.files_surveyed), out);
    WriteServerGauge("quillan_bytes_read", "Bytes the last audit read from surveyed files.", server,
                     DecimalText(figures.bytes_read), out);
    WriteServerGauge("quillan_bytes_digested", "Bytes the last audit digested.", server,
                     DecimalText(figures.bytes_digested), out);
  }
  // The one figure held as a double goes through MetricsNumber; the integers around it cannot be
  // NaN or infinite and go straight to DecimalText.
  WriteServerGauge("quillan_run_duration_seconds", "Wall time of the last audit in seconds.",
                   server, MetricsNumber(figures.duration_seconds), out);
  WriteServerGauge("quillan_last_run_end_timestamp_seconds",
                   "When the last audit ended, in seconds since 1970 (UTC).", server,
                   DecimalText(figures.end_timestamp), out);
  WriteServerGauge("quillan_last_run_exit_status",
                   "Exit status of the last audit: 0 done, 6 a file is not ok (--strict); "
                   "see the manual page.",
                   server, DecimalText(figures.exit_status), out);
}
