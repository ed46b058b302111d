// The run's workers: a default pool grows for folders on a server, a fixed
// one (--jobs) never does.
#include "parallel/workers.h"

#include <gtest/gtest.h>

#include <string>

#include "helpers.h"
#include "records/lists.h"

namespace {

// A host on which the folders below "remote" lie on a server.
class ShareHost : public ScriptedHost {
 public:
  bool IsRemote(const std::string& path) override { return path.rfind("remote", 0) == 0; }
};

TEST(WorkersTest, DefaultPoolGrowsForFoldersOnAServer) {
  struct Case {
    const char* path;
    bool may_grow;  // no --jobs
    int threads;    // after FitWorkersTo
  };
  const Case cases[] = {
      {"local\\", true, 2},
      {"remote\\share\\", true, kRemoteJobs},
      {"remote\\share\\", false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + (c.may_grow ? ", default jobs" : ", --jobs 2"));
    ResetState();
    ShareHost host;
    SetHost(&host);
    Workers workers(2);
    SetWorkers(&workers, c.may_grow);
    FitWorkersTo(c.path);
    FitWorkersTo(c.path);  // once grown, it stays so
    EXPECT_EQ(workers.threads(), c.threads);
    SetHost(nullptr);
    ResetState();
  }
}

}  // namespace
