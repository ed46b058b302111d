/*
 * Renders the found entries chunk by chunk, each chunk into a text of its own, and writes the
 * texts in order, so the output does not depend on how the work was shared out. The missing
 * entries have no found file to walk; their lines are gathered in one string and written after the
 * chunks.
 */
#include "outputs/change_list.h"

#include <string>

#include "basics/text.h"
#include "outputs/changes.h"
#include "parallel/ordered_chunks.h"

namespace {

// The line of one found entry that is not ok.
void ChangeLine(std::string& text, const Audit& audit, const FoundFile& f, const Verdict& verdict,
                const DateFormat& format, std::string& scratch) {
  if (verdict.kind == VerdictKind::kOk) return;
  text += verdict.kind == VerdictKind::kUnexpected ? "unexpected " : "deviates ";
  text += ShownName(MatchPathOf(f), scratch);
  std::vector<FieldChange> changes = ChangesOf(audit, f, verdict, format);
  // An unexpected entry has no changes, so its line ends right after the path, without a trailing
  // blank.
  if (!changes.empty()) {
    text += ' ';
    text += ChangesText(changes);
  }
  text += '\n';
}

struct ChangeText {
  std::string text;
  void Clear() { text.clear(); }
};

}  // namespace

void WriteChangeListTo(const Audit& audit, const Settings& settings, FILE* out, Workers* workers) {
  const DateFormat& format = settings.date_format;
  ForChunksOf<ChangeText>(
      workers, audit.found.size(), kChunkItems,
      [&audit, &format](ChangeText& chunk, std::size_t first, std::size_t end) {
        // One buffer per chunk, reused from entry to entry, so chunks rendered at the same time
        // never share it.
        std::string scratch;
        ForEachFoundIn(audit, first, end, [&](const FoundFile& f, const Verdict& verdict) {
          ChangeLine(chunk.text, audit, f, verdict, format, scratch);
        });
      },
      [out](ChangeText& chunk, std::size_t, std::size_t) {
        std::fwrite(chunk.text.data(), 1, chunk.text.size(), out);
      });
  std::string text, scratch;
  for (uint32_t i : audit.missing) {
    text += "missing ";
    text += ShownName(audit.listed[i]->listed->path, scratch);
    text += '\n';
  }
  std::fwrite(text.data(), 1, text.size(), out);
}
