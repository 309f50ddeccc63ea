// The run checks' worker pool against stand-in checker programs: the verdict and the
// arguments it is given, the CPU allowance and the deadline, a crash, an answer that
// is no verdict, and the bounded queue.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

#include "Fixture.h"
#include "server/domain/Verifier.h"

using namespace server;

namespace {

// Gtest builds a new fixture for each test, so the folder is made before the body runs and removed
// after it. The error_code form of remove_all keeps a failed clean-up from throwing out of a
// destructor.
class VerifierTest : public ::testing::Test {
 protected:
  std::filesystem::path dir = test::FreshDir("verifier");
  ~VerifierTest() override {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::string Script(const std::string& name, const std::string& body) {
    const auto p = dir / name;
    // The temporary stream closes at the end of this statement, before the script can be started;
    // exec may refuse a file still open for writing.
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    ::chmod(p.c_str(), 0755);
    return p.string();
  }
  VerifyJob Job() {
    const auto demo = dir / "demo.json.gz";
    std::ofstream(demo) << "demo bytes";
    return VerifyJob{"demo.json.gz", demo, "Speedrun-Launch", 21.92};
  }
};

TEST_F(VerifierTest, EachCheckEndsInAVerdictWhateverTheCheckerDoes) {
  const auto args = dir / "args";
  const struct {
    const char* name;
    std::string body;
    // The cases tell the two limits apart: spins burns CPU with 20 seconds on the clock, while
    // sleeps uses next to none and can only be stopped early by its 0.5 second deadline.
    double cpu, wall;
    // A check that exhausts its CPU or crashes rejects the run. One that is late, exits badly or
    // answers with an unknown word says nothing about the run and gives none.
    const char* verify;
    const char* message;
  } cases[] = {
      {"answers", "echo \"$@\" > " + args.string() + "; cat > " + (dir / "stdin").string() +
                      "; echo '{\"verify\":\"verified\",\"message\":\"fine\",\"time\":21.92}'",
       2, 20, "verified", "fine"},
      {"spins", "while :; do :; done", 0, 20, "rejected", "CPU"},
      {"sleeps", "exec sleep 60", 2, 0.5, "none", "did not finish"},
      {"crashes", "kill -SEGV $$", 2, 20, "rejected", "could not be played"},
      {"babbles", "echo hello; exit 3", 2, 20, "none", "could not run"},
      {"lies", "echo '{\"verify\":\"certainly\",\"message\":\"\"}'", 2, 20, "none", "could not run"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Verifier::Options o;
    o.command = Script(c.name, c.body);
    o.cpuSeconds = c.cpu;
    o.wallSeconds = c.wall;
    const VerifyResult r = Verifier::Run(o, Job());
    EXPECT_EQ(r.verify, c.verify) << r.message;
    EXPECT_NE(r.message.find(c.message), std::string::npos) << r.message;
  }
  // The checker got the run's map and posted time, and the stored demo on stdin.
  std::ifstream a(args);
  std::string line;
  std::getline(a, line);
  EXPECT_NE(line.find("--map Speedrun-Launch --time 21.92"), std::string::npos) << line;
  std::ifstream in(dir / "stdin");
  std::getline(in, line);
  EXPECT_EQ(line, "demo bytes");
  // No demo file, no check.
  Verifier::Options o;
  o.command = Script("never", "exit 0");
  VerifyJob gone = Job();
  gone.demoPath = dir / "missing.json.gz";
  EXPECT_EQ(Verifier::Run(o, gone).verify, "none");
}

TEST_F(VerifierTest, ThePoolRunsChecksOffTheCallersThreadAndBoundsItsQueue) {
  Verifier::Options o;
  o.command = Script("slow", "exec sleep 60");
  o.threads = 1;
  o.maxQueued = 2;
  // Declared before the pool, so the callback's target outlives the worker threads; the same holds
  // for mu and got below.
  std::atomic<int> done{0};
  {
    Verifier v(o, [&](const VerifyJob&, const VerifyResult&) { ++done; });
    ASSERT_TRUE(v.Enabled());
    ASSERT_TRUE(v.Enqueue(Job()));
    while (v.Queued() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the worker took it
    // With the one worker held by the sleeping script, two jobs fill maxQueued and the next is
    // refused. Without the wait above, the first job might still be queued and count against the
    // limit.
    EXPECT_TRUE(v.Enqueue(Job()));
    EXPECT_TRUE(v.Enqueue(Job()));
    EXPECT_FALSE(v.Enqueue(Job())) << "a full queue takes no more";
    EXPECT_EQ(v.Queued(), 2u);
  }  // stopping ends the running check and drops the queued ones
  EXPECT_EQ(done, 0) << "no verdict is stored for a check the stop cut short";

  Verifier::Options answers;
  answers.command = Script("quick", "echo '{\"verify\":\"rejected\",\"message\":\"too fast\",\"time\":1}'");
  std::mutex mu;
  std::vector<std::string> got;
  {
    Verifier v(answers, [&](const VerifyJob& j, const VerifyResult& r) {
      std::lock_guard lock(mu);
      got.push_back(j.file + " " + r.verify + " " + r.message);
    });
    for (int k = 0; k < 3; ++k) ASSERT_TRUE(v.Enqueue(Job()));
    for (;;) {
      {
        // The lock ends with this inner block, so callbacks can add results while the loop sleeps.
        std::lock_guard lock(mu);
        if (got.size() == 3) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // The pool is gone by here, so got is read without the lock. The three jobs are alike, so the
  // order of results doesn't matter.
  for (const auto& g : got) EXPECT_EQ(g, "demo.json.gz rejected too fast");
  // Without a checker nothing is queued.
  Verifier off(Verifier::Options{}, {});
  EXPECT_FALSE(off.Enqueue(Job()));
}

}  // namespace
