// Files that change under a call while it runs. Another thread of the test
// keeps changing the folder while GetMeta is called on one name a few
// hundred times: the answer is always the text of the file that was opened
// under that name, or a refusal, and never waits for a bound. Also 7-Zip's
// own memory, bounded by the host library, against archives of very many
// members.

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/hostile/hostile_support.h"

namespace {

using hostile::ScratchDir;

constexpr int race_calls = 300;

// Keeps calling `change` on its own thread until the object goes.
class Changer {
 public:
  template <typename Change>
  explicit Changer(Change change)
      : thread_([this, change] {
          while (!stop_) {
            change();
            ++rounds_;
          }
        }) {}
  ~Changer() {
    stop_ = true;
    thread_.join();
  }
  long rounds() const { return rounds_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<long> rounds_{0};
  std::thread thread_;
};

struct Tally {
  std::map<std::string, int> answers;  // text, or "(failed)"
  double slowest_ms = 0;
};

Tally call_repeatedly(const std::string& path) {
  const GetMetaFunction get_meta = hostile::get_meta();
  Tally tally;
  for (int i = 0; i < race_calls; ++i) {
    Json::Value result;
    const auto t0 = std::chrono::steady_clock::now();
    const int ok = get_meta(result, path, Json::Value());
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    tally.slowest_ms = std::max(tally.slowest_ms, ms);
    ++tally.answers[ok == 1 ? result["QEVOMDTextContent"].asString() : "(failed)"];
  }
  return tally;
}

std::string body(const std::string& words) { return "<w:p><w:r><w:t>" + words + "</w:t></w:r></w:p>"; }

// Handed the name, 7-Zip would expand '?' itself and read b.docx too, which
// appears and goes beside the document all the while.
TEST(Races, AFileAppearingBesideAWildcardNameNeverLendsItsText) {
  ScratchDir dir;
  hostile::make_zip(dir / "?.docx", hostile::docx_members(body("Own text")));
  hostile::make_zip(dir / "other", hostile::docx_members(body("Other text")));
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  Tally tally;
  long rounds = 0;
  {
    Changer changer([&] {
      link((dir / "other").c_str(), (dir / "b.docx").c_str());
      unlink((dir / "b.docx").c_str());
    });
    tally = call_repeatedly(dir / "?.docx");
    rounds = changer.rounds();
  }
  EXPECT_EQ(tally.answers, (std::map<std::string, int>{{"Own text", race_calls}}));
  EXPECT_GT(rounds, 0);
  std::printf("%d calls while b.docx came and went %ld times: every answer the document's own, slowest %.0f ms\n",
              race_calls, rounds, tally.slowest_ms);
}

// A FIFO renamed over the document, and the document renamed back, again
// and again: a call opens one or the other, reads the document or refuses
// the FIFO, and never waits for a writer. So too in a host that is not
// dumpable (whose /proc entries 7-Zip may not open), where 7-Zip reads the
// descriptor the host library lets through, and whichever way the host
// library runs 7-Zip.
TEST(Races, AFifoRenamedOverTheDocumentNeverHangsTheCall) {
  ScratchDir dir;
  hostile::make_zip(dir / "real", hostile::docx_members(body("Own text")));
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  ASSERT_EQ(link((dir / "real").c_str(), (dir / "doc.docx").c_str()), 0);
  hostile::EnvSetting timeout("QEVO_POPEN_TIMEOUT", "3");
  for (const bool dumpable : {true, false}) {
    for (const bool sigchld_ignored : {false, true}) {
      SCOPED_TRACE(std::string(dumpable ? "dumpable" : "not dumpable") +
                   (sigchld_ignored ? ", through the waiter" : ", directly"));
      ASSERT_EQ(prctl(PR_SET_DUMPABLE, dumpable ? 1 : 0, 0, 0, 0), 0);
      struct sigaction sigchld {
      }, old{};
      sigchld.sa_handler = sigchld_ignored ? SIG_IGN : SIG_DFL;
      sigaction(SIGCHLD, &sigchld, &old);
      Tally tally;
      long rounds = 0;
      {
        Changer changer([&] {
          mkfifo((dir / "fifo").c_str(), 0644);
          rename((dir / "fifo").c_str(), (dir / "doc.docx").c_str());
          link((dir / "real").c_str(), (dir / "copy").c_str());
          rename((dir / "copy").c_str(), (dir / "doc.docx").c_str());
        });
        tally = call_repeatedly(dir / "doc.docx");
        rounds = changer.rounds();
      }
      sigaction(SIGCHLD, &old, nullptr);
      prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
      int answered = 0;
      for (const auto& [answer, count] : tally.answers) {
        EXPECT_TRUE(answer == "Own text" || answer == "(failed)") << answer;
        answered += count;
      }
      EXPECT_EQ(answered, race_calls);
      EXPECT_GT(tally.answers["Own text"], 0);
      EXPECT_LT(tally.slowest_ms, 2000) << "a call waited on the FIFO";
      EXPECT_GT(rounds, 0);
      std::printf(
          "%s, %s: %d calls while a FIFO was renamed over the document %ld times: %d read, %d refused, "
          "slowest %.0f ms\n",
          dumpable ? "dumpable" : "not dumpable", sigchld_ignored ? "waiter" : "direct", race_calls, rounds,
          tally.answers["Own text"], tally.answers["(failed)"], tally.slowest_ms);
    }
  }
}

// 7-Zip's memory grows with the number of members it lists before it
// extracts any, whatever their size: a bound on its address space (here
// 24 MiB, which ordinary documents stay well within) stops it.
TEST(ManyMembers, SevenZipIsStoppedByItsMemoryBound) {
  const std::string zip = hostile::cached_fixture(
      "members-300k.docx", [](const std::string& path) { hostile::make_many_member_zip(path, 300000); });
  const std::string seven = hostile::cached_fixture(
      "files-300k-7z.docx", [](const std::string& path) { hostile::make_many_file_7z(path, 300000); });
  ScratchDir dir;
  hostile::make_zip(dir / "plain.docx", hostile::docx_members(body("Plain text")));
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  hostile::EnvSetting bound("QEVO_POPEN_MAX_MEMORY", std::to_string(24 << 20).c_str());

  const hostile::Observation plain = hostile::observe_get_meta(dir / "plain.docx", nullptr, "60", dir.path());
  EXPECT_EQ(plain.result, 1) << plain.log;
  for (const std::string& archive : {zip, seven}) {
    SCOPED_TRACE(archive);
    {
      hostile::EnvSetting default_bound("QEVO_POPEN_MAX_MEMORY", nullptr);
      const hostile::Observation unbounded = hostile::observe_get_meta(archive, nullptr, "60", dir.path());
      EXPECT_EQ(unbounded.result, 1) << "within 1 GiB 7-Zip lists them all:\n" << unbounded.log;
    }
    const hostile::Observation o = hostile::observe_get_meta(archive, nullptr, "60", dir.path());
    EXPECT_EQ(o.result, 0) << o.log;
    EXPECT_EQ(o.value, hostile::initial_result());
    EXPECT_NE(o.log.find("Can't allocate required memory"), std::string::npos) << o.log;
    EXPECT_NE(o.log.find("office_doc_xml:85 GetPopenResult failed, path=" + archive), std::string::npos) << o.log;
    EXPECT_FALSE(o.child_left);
    EXPECT_EQ(o.fds_after, o.fds_before);
    const bool out_of_memory = o.log.find("Can't allocate required memory") != std::string::npos;
    std::printf("%s within 24 MiB: result %d, %s\n", archive.substr(archive.rfind('/') + 1).c_str(), o.result,
                out_of_memory ? "7-Zip: Can't allocate required memory" : "no memory failure logged");
  }
}

}  // namespace
