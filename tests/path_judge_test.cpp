// The judge with path lists: entries matched by path in every field they
// hold, missing entries, and the precedence of [OURFILES].
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "helpers.h"
#include "inputs/path_list_reader.h"
#include "judge/judge.h"
#include "records/path_list_entry.h"
#include "records/sorting.h"
#include "rows.h"
#include "text_files.h"

namespace {

// The store of the test under way, for the helpers below and the tables'
// lambdas.
RecordStore* the_store = nullptr;

// The table's change functions are plain function pointers and can capture nothing, so the fixture
// lends its store through the_store for the length of one test. The pointer is set once in SetUp
// and outlasts each Reset() within a test. The helpers List, Tool and ChangeDetails dereference
// it, so they can be called only between SetUp and TearDown.
class JudgeTest : public StateTest {
 protected:
  void SetUp() override { the_store = &store; }
  void TearDown() override { the_store = nullptr; }
};

constexpr int64_t kTime = 1704164645;  // 2024-01-02T03:04:05Z
// Folder and file join into the path srv/TOOL.EXE, the one Tool() gives its file when its Dir is
// named srv. The blank at the end is needed because the case's own fields are appended directly.
const char kEntryStart[] = "dir=srv file=TOOL.EXE ";

// A path list of `lines` after the marker, read.
void List(const std::string& lines) {
  std::string said;
  // The marker has to stand on a line of its own before the entries, so callers pass entry lines
  // only, each with its line end.
  ReadPathListText(std::string(kPathListMarker) + "\n" + lines, "LIST.QLN", *the_store, said);
}

// A found file TOOL.EXE in `dir` with the entry's usual fields.
FoundFile* Tool(const Dir& dir) {
  // The version is padded with a blank to four characters; an entry's version=1.2 still agrees
  // with it.
  FoundFile* f = Found(*the_store, "TOOL.EXE", 100, 2, 1, 124, "1.2 ");
  // The file keeps a pointer to the caller's Dir, which must therefore outlive the call of Judge.
  f->dir = &dir;
  f->mtime = kTime;
  return f;
}

// Changes the details of `f` (empty ones when it has none) as `change` does.
template <typename Change>
void ChangeDetails(FoundFile* f, Change change) {
  RecordStore& store = *the_store;
  store.SortDetails();
  // value_or gives a copy, so a change reaches the store only through SetDetails. The details are
  // sorted before the lookup and once more after the change, so that Judge meets them in order.
  FileDetails details = store.DetailsOf(*f).value_or(FileDetails());
  change(details);
  store.SetDetails(*f, details);
  store.SortDetails();
}

// Each case is one entry and one found file of the same path, with a single field or a few made to
// disagree. Absent facts are not all treated alike: a digest the entry holds but the file lacks
// counts as differing content, while mode, owner and group are passed over when the file's details
// have no mode.
TEST_F(JudgeTest, AnEntryAgreesInEveryFieldItHolds) {
  // 64 hex digits make 32 bytes of 0xaa, the value the agreeing case below writes with memset.
  const std::string digest(64, 'a');
  const struct {
    const char* what;
    std::string fields;
    void (*change)(FoundFile*);
    // Compared as a whole set, so a case also fails when a field beyond the intended ones is
    // reported.
    FieldSet differs;  // 0: ok
  } cases[] = {
      {"all agree", "size=100 mtime=2024-01-02T03:04:05Z version=1.2 product=P", nullptr, 0},
      {"size", "size=101 mtime=2024-01-02T03:04:05Z version=1.2 product=P", nullptr, kDiffersSize},
      {"time to the second", "size=100 mtime=2024-01-02T03:04:06Z version=1.2 product=P", nullptr,
       kDiffersTime},
      {"version", "size=100 mtime=2024-01-02T03:04:05Z version=1.3 product=P", nullptr,
       kDiffersVersion},
      {"no version found", "size=100 mtime=2024-01-02T03:04:05Z version=1.2 product=P",
       [](FoundFile* f) { std::memcpy(f->version, "    ", 5); }, kDiffersVersion},
      {"a digest never taken",
       "size=100 mtime=2024-01-02T03:04:05Z version=1.2 product=P sha256=" + digest, nullptr,
       kDiffersContent},
      {"the digest", "size=100 mtime=2024-01-02T03:04:05Z version=1.2 product=P sha256=" + digest,
       [](FoundFile* f) {
         ChangeDetails(f, [](FileDetails& d) {
           d.has_digest = true;
           std::memset(d.digest, 0xaa, 32);
         });
       },
       0},
      {"another digest",
       "size=100 mtime=2024-01-02T03:04:05Z version=1.2 product=P sha256=" + digest,
       [](FoundFile* f) {
         ChangeDetails(f, [](FileDetails& d) {
           d.has_digest = true;
           std::memset(d.digest, 0xab, 32);
         });
       },
       kDiffersContent},
      {"a file not read in full",
       "size=100 mtime=2024-01-02T03:04:05Z version=1.2 product=P sha256=" + digest,
       [](FoundFile* f) { ChangeDetails(f, [](FileDetails& d) { d.digest_failed = true; }); },
       kDiffersContent},
      {"mode",
       "size=100 mtime=2024-01-02T03:04:05Z version=1.2 product=P mode=0755 owner=0 group=0",
       [](FoundFile* f) {
         ChangeDetails(f, [](FileDetails& d) {
           d.has_mode = true;
           // The entry says 0755: the permission bits agree and only the set-user-ID bit is extra,
           // which is enough to differ. Owner and group keep their defaults, which agree with the
           // entry's 0.
           d.mode = 04755;
         });
       },
       kDiffersMode},
      {"owner",
       "size=100 mtime=2024-01-02T03:04:05Z version=1.2 product=P mode=0755 owner=0 group=0",
       [](FoundFile* f) {
         ChangeDetails(f, [](FileDetails& d) {
           d.has_mode = true;
           d.mode = 0755;
           d.owner = 1000;
         });
       },
       kDiffersOwner},
      {"group and mode",
       "size=100 mtime=2024-01-02T03:04:05Z version=1.2 product=P mode=0755 owner=0 group=0",
       [](FoundFile* f) {
         ChangeDetails(f, [](FileDetails& d) {
           d.has_mode = true;
           // 0775 against 0755 and group 50 against 0 give two bits in one verdict; the owner,
           // left alone, adds none.
           d.mode = 0775;
           d.group = 50;
         });
       },
       kDiffersMode | kDiffersGroup},
      {"a host without modes",
       "size=100 mtime=2024-01-02T03:04:05Z version=1.2 product=P mode=0755 owner=0 group=0",
       [](FoundFile* f) { ChangeDetails(f, [](FileDetails&) {}); }, 0},
      {"everything", "size=1 mtime=2000-01-01T00:00:00Z version=9.9 product=P sha256=" + digest,
       nullptr, kDiffersSize | kDiffersTime | kDiffersVersion | kDiffersContent},
  };
  Dir dir;
  dir.name = "srv";
  for (const auto& c : cases) {
    // Without this the entries of earlier cases would stay in the store, and one that agrees would
    // make a deviating case ok.
    Reset();
    List(kEntryStart + c.fields + "\n");
    FoundFile* f = Tool(dir);
    // Details belong to a found file, so the change comes after Tool() and before the judging.
    if (c.change != nullptr) c.change(f);
    Audit audit = Judge(store, nullptr);
    ASSERT_EQ(audit.verdicts.size(), 1u);
    const Verdict& v = audit.verdicts[0];
    EXPECT_EQ(v.kind, c.differs == 0 ? VerdictKind::kOk : VerdictKind::kListed) << c.what;
    EXPECT_EQ(v.differs, c.differs) << c.what;
    EXPECT_EQ(audit.counts.NotOk(), c.differs == 0 ? 0 : 1) << c.what;
    // A file that deviates still occupies the path of its entry, so the entry is not reported a
    // second time as missing.
    EXPECT_TRUE(audit.missing.empty()) << c.what;
  }
}

TEST_F(JudgeTest, AnyEntryOfThePathOrOfTheNameWillDo) {
  Dir dir;
  // The backslash at the end does not keep the folder from matching dir=srv.
  dir.name = "srv\\";
  List(
      "dir=srv file=TOOL.EXE size=1 mtime=2024-01-02T03:04:05Z version=1.2 product=A\n"
      "dir=srv file=TOOL.EXE size=100 mtime=2024-01-02T03:04:05Z version=1.2 product=B\n");
  Tool(dir);
  Audit audit = Judge(store, nullptr);
  EXPECT_EQ(audit.verdicts[0].kind, VerdictKind::kOk);

  Reset();
  // The only entry of the path now deviates, with size 1 against 100. The reference added next
  // matches by name alone and agrees, and that suffices for ok.
  List("dir=srv file=TOOL.EXE size=1 mtime=2024-01-02T03:04:05Z version=1.2 product=A\n");
  Reference(store, "TOOL.EXE", 100, 2, 1, 124, "1.2 ", "DESIGN");
  Tool(dir);
  audit = Judge(store, nullptr);
  EXPECT_EQ(audit.verdicts[0].kind, VerdictKind::kOk);
  EXPECT_EQ(audit.references.size(), 1u);
  EXPECT_EQ(audit.listed.size(), 1u);
}

TEST_F(JudgeTest, OurFilesKeepPrecedenceAndTheFileIsNotMissing) {
  Dir dir;
  dir.name = "srv";
  // Alone, this entry would make the file a deviation in size. The expected entry agrees and
  // decides the verdict, yet the path entry still counts as met by the file.
  List("dir=srv file=TOOL.EXE size=1 mtime=2024-01-02T03:04:05Z version=1.2 product=A\n");
  Expected(store, "TOOL.EXE", 100, 2, 1, 124, "1.2 ");
  Tool(dir);
  Audit audit = Judge(store, nullptr);
  EXPECT_EQ(audit.verdicts[0].kind, VerdictKind::kOk);
  EXPECT_TRUE(audit.missing.empty());
  EXPECT_EQ(audit.counts.NotOk(), 0);
}

TEST_F(JudgeTest, EntriesOfPathsNoFileHasAreMissing) {
  Dir dir, other;
  dir.name = "srv";
  other.name = "srv/other";
  List(
      "dir=srv file=TOOL.EXE size=100 mtime=2024-01-02T03:04:05Z version=1.2 product=A\n"
      "dir=srv file=gone/TOOL.EXE size=100 mtime=2024-01-02T03:04:05Z version=1.2 product=A\n"
      "dir=srv file=ALSO.EXE size=7 mtime=2024-01-02T03:04:05Z version= product=A\n");
  Tool(dir);
  Tool(other);  // same name, no entry of its path, none of its name
  // The verdicts follow the order of the found files: the tool in srv comes first, the one in
  // srv/other second.
  SortFound(store, nullptr);
  Audit audit = Judge(store, nullptr);
  ASSERT_EQ(audit.missing.size(), 2u);
  // The missing list holds indexes into audit.listed. They come in the order of the paths,
  // ALSO.EXE before gone/TOOL.EXE, though the text names them the other way round.
  EXPECT_EQ(audit.listed[audit.missing[0]]->listed->path, "srv/ALSO.EXE");
  EXPECT_EQ(audit.listed[audit.missing[1]]->listed->path, "srv/gone/TOOL.EXE");
  EXPECT_EQ(audit.verdicts[0].kind, VerdictKind::kOk);
  // A path entry does not match by name: srv/other/TOOL.EXE gains nothing from the entries of
  // srv/TOOL.EXE and srv/gone/TOOL.EXE.
  EXPECT_EQ(audit.verdicts[1].kind, VerdictKind::kUnexpected);
  EXPECT_EQ(audit.verdicts[0].same_name, 2u);
  EXPECT_EQ(audit.counts.NotOk(), 3);  // the file nobody expects, and two missing entries
}

// The counts by list: each file once, for the list of the entry its
// verdict names (the one it agrees with, else the first of its name), and
// each entry no file has for its own list; a list no file meets counts
// nothing.
TEST_F(JudgeTest, CountsByTheListOfTheEntryJudgedAgainst) {
  Dir dir;
  dir.name = "srv";
  for (const char* list : {"BASE", "PATHS", "EXTRA", "UNUSED"}) store.AppendProduct(list);
  const Product* base = store.products.first;
  const Product* paths = base->next;
  const Product* extra = paths->next;
  // Entries added from here on belong to this list until the next ReadingList, so the order of
  // these calls decides which list each entry counts for.
  store.ReadingList(*base);
  Reference(store, "TOOL.EXE", 1, 2, 1, 124, "1.2 ", "A");  // deviates; a path entry agrees
  Reference(store, "OLD.EXE", 5, 2, 1, 124, "1.0 ", "A");   // the first of its name
  store.ReadingList(*paths);
  List(
      "dir=srv file=TOOL.EXE size=100 mtime=2024-01-02T03:04:05Z version=1.2 product=A\n"
      "dir=srv file=GONE.EXE size=7 mtime=2024-01-02T03:04:05Z version= product=A\n");
  store.ReadingList(*extra);
  Reference(store, "OLD.EXE", 7, 2, 1, 124, "1.0 ", "A");
  Reference(store, "NEW.EXE", 9, 2, 1, 124, "2.0 ", "A");
  Tool(dir);
  // Size 6 agrees with neither BASE's 5 nor EXTRA's 7, so the deviation goes to BASE, whose entry
  // is the first of the name.
  Found(store, "OLD.EXE", 6, 2, 1, 124, "1.0 ")->dir = &dir;
  Found(store, "NEW.EXE", 9, 2, 1, 124, "2.0 ")->dir = &dir;
  Found(store, "ELSE.EXE", 9, 2, 1, 124, "2.0 ")->dir = &dir;  // nobody's: no list's
  SortFound(store, nullptr);
  SortReferences(store, nullptr);
  Audit audit = Judge(store, nullptr);
  EXPECT_EQ(store.list_names, (std::vector<std::string>{"BASE", "PATHS", "EXTRA", "UNUSED"}));
  // BASE has the deviating OLD.EXE; PATHS has TOOL.EXE as ok and GONE.EXE as missing; EXTRA has
  // NEW.EXE as ok. BASE's own deviating entry for TOOL.EXE counts nothing, because the file agrees
  // with the one in PATHS.
  const struct { long ok, deviates, missing; } want[] = {{0, 1, 0}, {1, 0, 1}, {1, 0, 0}};
  // The counts can be shorter than list_names, so code that walks the names must check the length
  // before it indexes the counts.
  ASSERT_EQ(audit.counts.lists.size(), 3u);  // none for UNUSED, the last
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(store.list_names[i]);
    EXPECT_EQ(audit.counts.lists[i].ok, want[i].ok);
    EXPECT_EQ(audit.counts.lists[i].deviates, want[i].deviates);
    EXPECT_EQ(audit.counts.lists[i].missing, want[i].missing);
  }
  EXPECT_EQ(audit.counts.unexpected, 1);
}

TEST(DifferingTextTest, NamesInOrder) {
  // The names are joined by commas without blanks, and an empty set gives an empty text.
  EXPECT_EQ(DifferingText(kDiffersSize | kDiffersTime | kDiffersContent | kDiffersMode),
            "size,mtime,sha256,mode");
  EXPECT_EQ(DifferingText(kDiffersVersion), "version");
  EXPECT_EQ(DifferingText(0), "");
}

// The verdict names its list and, when ok, the entry it agrees with; a
// deviation names the first entry of its path, and ListedRun gives them all.
TEST_F(JudgeTest, AVerdictNamesItsListAndTheEntryItAgreesWith) {
  Dir dir;
  dir.name = "srv";
  const std::string others =
      "dir=srv file=ALSO.EXE size=7 mtime=2024-01-02T03:04:05Z version= product=A\n";
  const std::string first =
      "dir=srv file=TOOL.EXE size=1 mtime=2024-01-02T03:04:05Z version=1.2 product=A\n";
  const std::string second =
      "dir=srv file=TOOL.EXE size=100 mtime=2024-01-02T03:04:05Z version=1.2 product=B\n";
  List(others + first + second);
  Tool(dir);
  Audit audit = Judge(store, nullptr);
  Verdict v = audit.verdicts[0];
  EXPECT_EQ(v.kind, VerdictKind::kOk);
  EXPECT_EQ(v.list, EntryList::kListed);
  EXPECT_STREQ(audit.listed[v.entry]->product, "B");
  EntryRange run = ListedRun(audit, v);
  // The range is half-open. It covers entry - 1, product A with the wrong size, and entry itself,
  // product B, which agrees; ALSO.EXE stays outside it.
  EXPECT_EQ(run.last - run.first, 2u);
  EXPECT_EQ(run.last, v.entry + 1);
  EXPECT_EQ(ReferenceRun(audit, v).last, 0u);  // not a run of design-format entries

  Reset();
  List(others + first);
  Tool(dir);
  audit = Judge(store, nullptr);
  // An entry number is an index into the audit it came from, so the verdict is taken anew from the
  // second audit.
  v = audit.verdicts[0];
  EXPECT_EQ(v.kind, VerdictKind::kListed);
  EXPECT_EQ(v.list, EntryList::kListed);
  EXPECT_STREQ(audit.listed[v.entry]->product, "A");
  EXPECT_EQ(ListedRun(audit, v).last - ListedRun(audit, v).first, 1u);

  Reset();
  Expected(store, "TOOL.EXE", 100, 2, 1, 124, "1.2 ");
  // This reference agrees as well, but the verdict names the expected entry. Such a verdict has
  // neither kind of run, so both functions give a range that ends at 0.
  Reference(store, "TOOL.EXE", 100, 2, 1, 124, "1.2 ", "DESIGN");
  Tool(dir);
  audit = Judge(store, nullptr);
  EXPECT_EQ(audit.verdicts[0].list, EntryList::kExpected);
  EXPECT_EQ(ListedRun(audit, audit.verdicts[0]).last, 0u);
  EXPECT_EQ(ReferenceRun(audit, audit.verdicts[0]).last, 0u);
}

}  // namespace
