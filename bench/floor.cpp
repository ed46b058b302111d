// The least work any survey of a tree must do, as the reference for the
// benchmark's ratio:
//
//   floor ROOT ENDING...
//
// Single-threaded, it reads every folder below ROOT once (hidden folders and
// symbolic links to folders left out), and for every name ending in one of
// the ENDINGs (ASCII case ignored) it stats the file, opens it, reads its
// last 32 KB (the whole file when it is smaller) and closes it. Files that
// carry no version marker ('F' or 'N' as the last character of the base name,
// as gen_tree names them) are read whole, as a survey must. No parsing, no
// report: it prints the number of files and bytes read.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kTail = 32768;

struct Totals {
  long files = 0;
  long long bytes = 0;
};

char Lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EndsWith(const char* name, std::size_t length, const std::string& ending) {
  if (length < ending.size()) return false;
  const char* tail = name + length - ending.size();
  for (std::size_t i = 0; i < ending.size(); ++i) {
    if (Lower(tail[i]) != Lower(ending[i])) return false;
  }
  return true;
}

bool Matches(const char* name, const std::vector<std::string>& endings) {
  std::size_t length = std::strlen(name);
  for (const std::string& ending : endings) {
    if (EndsWith(name, length, ending)) return true;
  }
  return false;
}

// gen_tree marks files without a marker with 'F' or 'N' before the dot.
bool ReadWhole(const char* name) {
  const char* dot = std::strrchr(name, '.');
  if (dot == nullptr || dot == name) return false;
  char kind = Lower(dot[-1]);
  return kind == 'f' || kind == 'n';
}

long long ReadFile(int fd, int64_t size, bool whole, char* buffer) {
  int64_t offset = (whole || size <= static_cast<int64_t>(kTail)) ? 0 : size - kTail;
  long long total = 0;
  for (;;) {
    ssize_t got = pread(fd, buffer, kTail, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    total += got;
    offset += got;
    if (offset >= size) break;
  }
  return total;
}

void SurveyFile(int dir_fd, const char* name, char* buffer, Totals& totals) {
  struct stat st;
  if (fstatat(dir_fd, name, &st, 0) != 0 || !S_ISREG(st.st_mode)) return;
  int fd = openat(dir_fd, name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  totals.bytes += ReadFile(fd, st.st_size, ReadWhole(name), buffer);
  ++totals.files;
  close(fd);
}

bool IsFolder(int dir_fd, const struct dirent* d) {
  if (d->d_type != DT_UNKNOWN) return d->d_type == DT_DIR;
  struct stat st;
  return fstatat(dir_fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

// Surveys one folder and pushes its subfolders onto `pending`.
void SurveyFolder(const std::string& path, const std::vector<std::string>& endings,
                  std::vector<std::string>& pending, char* buffer, Totals& totals) {
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return;
  int dir_fd = dirfd(dir);
  while (struct dirent* d = readdir(dir)) {
    if (d->d_name[0] == '.' && (d->d_type == DT_DIR || d->d_type == DT_UNKNOWN)) {
      if (IsFolder(dir_fd, d)) continue;
    }
    if (d->d_type == DT_DIR || (d->d_type == DT_UNKNOWN && IsFolder(dir_fd, d))) {
      pending.push_back(path + "/" + d->d_name);
    } else if (Matches(d->d_name, endings)) {
      SurveyFile(dir_fd, d->d_name, buffer, totals);
    }
  }
  closedir(dir);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "Usage: floor ROOT ENDING...\n");
    return 1;
  }
  std::vector<std::string> endings(argv + 2, argv + argc);
  std::vector<std::string> pending{argv[1]};
  static char buffer[kTail];
  Totals totals;
  while (!pending.empty()) {
    std::string path = std::move(pending.back());
    pending.pop_back();
    SurveyFolder(path, endings, pending, buffer, totals);
  }
  std::printf("floor: %ld files, %lld bytes read\n", totals.files, totals.bytes);
  return 0;
}
