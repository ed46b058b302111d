#include "inputs/lists_reading.h"

#include "basics/text.h"
#include "host/process.h"
#include "inputs/path_list_reader.h"
#include "inputs/product_list.h"
#include "records/sorting.h"

namespace {

// Lists opened at the start beyond this many would hold descriptors the
// survey may need.
constexpr std::size_t kMostOpenedFirst = 8;

}  // namespace

ListsReading::ListsReading(Host& host, RecordStore& store, Workers* workers)
    : host_(host), store_(store), workers_(workers), tasks_(workers) {}

ListsReading::~ListsReading() = default;

void ListsReading::Start() {
  OpenFirst();
  reading_ = tasks_.Queue([this](long&) {
    if (ReadLists() == OpenFailure::kNone) Finish();
    return OpenFailure::kNone;
  });
}

// Every list's first line is read here, so that the survey knows what the
// path lists hold before it starts; the first few lists stay open.
void ListsReading::OpenFirst() {
  bool all = true;
  bool path_list = false;
  for (const Product* product = store_.products.first; product != nullptr;
       product = product->next) {
    std::unique_ptr<BinaryFile> file = host_.OpenBinary(product->name);
    int version = file != nullptr ? PathListFileVersion(*file) : 0;
    if (version != 0) kinds_.path_lists.push_back({product->name, version});
    if (!all || file == nullptr || opened_.size() >= kMostOpenedFirst) {
      all = false;  // read by name, and told about, in its turn
      continue;
    }
    path_list = path_list || version != 0;
    opened_.push_back(std::move(file));
  }
  files_first_ = all && !path_list;
}

bool ListsReading::Ready() const {
  return reading_ == nullptr || !tasks_.has_workers() || OrderedTasks::IsDone(reading_);
}

bool ListsReading::Wait() {
  if (reading_ != nullptr) {
    tasks_.Take(reading_);
    reading_.reset();
  }
  return finished_;
}

OpenFailure ListsReading::ReadLists() {
  while (store_.products.first != nullptr) {
    const std::string& name = store_.products.first->name;
    std::unique_ptr<BinaryFile> file;
    if (!opened_.empty()) {
      file = std::move(opened_.front());
      opened_.pop_front();
    } else {
      OpenFailure failure = OpenFailure::kNone;
      file = host_.OpenBinary(name, &failure);
      if (file == nullptr) {
        if (LacksResources(failure)) return failure;
        NoteNotOpened(name, failure);
        store_.ReleaseFirstProduct();
        continue;
      }
    }
    path_lists_ = path_lists_ || IsPathListFile(*file);
    store_.ReadingList(*store_.products.first);
    std::string error = ReadOpenProductFile(*file, name, store_, said_);
    if (!error.empty()) {
      // The run ends; the lists after this one are not read.
      read_error_ = "Could not read " + ShownName(name) + ": " + error + "\n";
      opened_.clear();
      while (store_.products.first != nullptr) store_.ReleaseFirstProduct();
      PlaceNotOpened();
      return OpenFailure::kNone;
    }
    store_.ReleaseFirstProduct();
  }
  return OpenFailure::kNone;
}

void ListsReading::NoteNotOpened(const std::string& name, OpenFailure failure) {
  std::string named = NotOpened(name, failure);
  std::string missing = ShownName(name) + " not found\n";
  if (named == missing) {
    said_ += missing;
  } else {
    not_opened_.push_back({said_.size(), std::move(missing), std::move(named)});
  }
}

// In a run of the design's lists alone every list that cannot be opened is
// one not found, as the design says; beside a path list it is named for
// what it is.
void ListsReading::PlaceNotOpened() {
  for (auto it = not_opened_.rbegin(); it != not_opened_.rend(); ++it) {
    said_.insert(it->at, path_lists_ ? it->named : it->missing);
  }
  not_opened_.clear();
}

std::string ListsReading::NotOpened(const std::string& name, OpenFailure failure) {
  const char* what = nullptr;
  switch (host_.Inspect(name).kind) {
    case NameInfo::Kind::kNone:
      return ShownName(name) + " not found\n";
    case NameInfo::Kind::kFolder:
      what = "it is a folder";
      break;
    case NameInfo::Kind::kFifo:
      what = "it is a FIFO";
      break;
    case NameInfo::Kind::kSocket:
      what = "it is a socket";
      break;
    case NameInfo::Kind::kDevice:
      what = "it is a device";
      break;
    case NameInfo::Kind::kLink:
      what =
          failure == OpenFailure::kDenied ? "permission denied" : "it is a link to no regular file";
      break;
    default:
      what = failure == OpenFailure::kDenied ? "permission denied" : "it cannot be opened";
  }
  return "Could not read " + ShownName(name) + ": " + what + "\n";
}

void ListsReading::ReadRest() {
  if (finished_) return;
  OpenFailure lacked = ReadLists();
  if (lacked != OpenFailure::kNone) EndOutOfResources(ResourceName(lacked));
  Finish();
}

// A path-list entry's date, which only the outputs show, is the local date
// of its time, as a found file's is.
void ListsReading::DateListed() {
  for (ReferenceEntry* e = store_.references.first; e != nullptr; e = e->next) {
    if (e->listed == nullptr) continue;
    CalendarDate date = host_.LocalDate(e->listed->mtime);
    int64_t year = int64_t{date.year} - 1900;
    e->day = static_cast<int16_t>(date.day);
    e->month = static_cast<int16_t>(date.month);
    e->year = static_cast<int16_t>(year < INT16_MIN   ? INT16_MIN
                                   : year > INT16_MAX ? INT16_MAX
                                                      : year);
  }
}

void ListsReading::Finish() {
  PlaceNotOpened();
  if (!kinds_.path_lists.empty()) DateListed();
  // Asked while the entries still lie in the order they were read; lists
  // without paths ask nothing (and the survey may be under way).
  if (!files_first_) {
    digest_paths_ = PathsWithDigests(store_.references.first);
    needs_details_ = ::NeedsDetails(store_.references.first);
  }
  SortReferences(store_, workers_);
  finished_ = true;
}
