// Writes FOLDER/quillan_sample.prom, the figures of a judged run of a server
// and of lists with hostile names (quotes, backslashes, line feeds, other
// controls, bytes that are not UTF-8), and FOLDER/expected.txt, the series a
// reader that is not ours must find in it, written out by hand:
//   metrics_sample FOLDER && metrics_check.sh FOLDER/quillan_sample.prom @FOLDER/expected.txt
#include <cstdio>
#include <string>

#include "outputs/metrics_report.h"

namespace {

RunFigures HostileRun() {
  RunFigures figures;
  figures.server = "FS\"01\\\n} 1\n\t\r\xFF\xC3";
  figures.judged = true;
  figures.ok = 40;
  figures.deviates = 2;
  figures.unexpected = 1;
  figures.missing = 3;
  figures.lists = {{"BASE", 30, 1, 2},
                   {"B\"A\\SE\n2", 4, 0, 1},
                   {"\xE9t\xE9 \xE2\x82\xAC", 6, 1, 0},
                   {"[OURFILES]", 10, 1, 1}};
  figures.files_surveyed = 43;
  figures.bytes_read = 5000000000;
  figures.bytes_digested = 123456789;
  figures.duration_seconds = 1234.567891;
  figures.end_timestamp = 1798761600;
  figures.exit_status = 6;
  return figures;
}

// The series of HostileRun() as the format writes them: the family, the
// labels after the server's, the value.
std::string ExpectedLines() {
  const std::string server = "server=\"FS\\\"01\\\\\\n} 1\\n\t\r\xEF\xBF\xBD\xEF\xBF\xBD\"";
  const std::string hostile_list = ",list=\"B\\\"A\\\\SE\\n2\"";
  const std::string latin_list = ",list=\"\xEF\xBF\xBDt\xEF\xBF\xBD \xE2\x82\xAC\"";
  const struct {
    std::string family;
    std::string labels;
    std::string value;
  } series[] = {
      {"quillan_entries", ",verdict=\"ok\"", "40"},
      {"quillan_entries", ",verdict=\"deviates\"", "2"},
      {"quillan_entries", ",verdict=\"unexpected\"", "1"},
      {"quillan_entries", ",verdict=\"missing\"", "3"},
      {"quillan_list_entries", ",list=\"BASE\",verdict=\"ok\"", "30"},
      {"quillan_list_entries", ",list=\"BASE\",verdict=\"missing\"", "2"},
      {"quillan_list_entries", hostile_list + ",verdict=\"ok\"", "4"},
      {"quillan_list_entries", hostile_list + ",verdict=\"deviates\"", "0"},
      {"quillan_list_entries", hostile_list + ",verdict=\"missing\"", "1"},
      {"quillan_list_entries", latin_list + ",verdict=\"ok\"", "6"},
      {"quillan_list_entries", ",list=\"[OURFILES]\",verdict=\"deviates\"", "1"},
      {"quillan_files_surveyed", "", "43"},
      {"quillan_bytes_read", "", "5000000000"},
      {"quillan_bytes_digested", "", "123456789"},
      {"quillan_run_duration_seconds", "", "1234.567891"},
      {"quillan_last_run_end_timestamp_seconds", "", "1798761600"},
      {"quillan_last_run_exit_status", "", "6"},
  };
  std::string lines;
  for (const auto& one : series) {
    lines += one.family + "{" + server + one.labels + "} " + one.value + "\n";
  }
  return lines;
}

FILE* Create(const std::string& path) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) std::perror(path.c_str());
  return out;
}

bool Close(FILE* out, const std::string& path) {
  if (std::fclose(out) == 0) return true;
  std::perror(path.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: metrics_sample FOLDER\n", stderr);
    return 2;
  }
  const std::string metrics = std::string(argv[1]) + "/quillan_sample.prom";
  const std::string expected = std::string(argv[1]) + "/expected.txt";
  FILE* out = Create(metrics);
  if (out == nullptr) return 1;
  WriteMetricsTo(HostileRun(), out);
  if (!Close(out, metrics)) return 1;
  out = Create(expected);
  if (out == nullptr) return 1;
  std::fputs(ExpectedLines().c_str(), out);
  return Close(out, expected) ? 0 : 1;
}
