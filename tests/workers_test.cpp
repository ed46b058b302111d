// The run's workers: a default pool grows for folders on a server, a fixed
// one (--jobs) never does.
#include "parallel/workers.h"

#include <gtest/gtest.h>

#include <string>

#include "helpers.h"
#include "survey/survey.h"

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
    int threads;    // after a survey
  };
  const Case cases[] = {
      {"local\\", true, 2},
      {"remote\\share\\", true, kRemoteJobs},
      {"remote\\share\\", false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + (c.may_grow ? ", default jobs" : ", --jobs 2"));
    ShareHost host;
    host.real_host = false;
    Context run(host);
    run.workers = std::make_unique<Workers>(2);
    run.store.AppendDir()->name = c.path;
    SurveyPlan plan;
    plan.may_grow = c.may_grow;
    for (int twice = 0; twice < 2; ++twice) {  // once grown, it stays so
      SurveyAll(run.host, run.listings, run.workers.get(), run.store, run.console, plan);
      EXPECT_EQ(run.workers->threads(), c.threads);
    }
  }
}

}  // namespace
