// The host's own threads, as hosts with many workers run them: a worker
// cancelled inside a call, and workers with small stacks.

#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/hostile/hostile_support.h"
#include "tests/support/corpus.h"
#include "tests/support/sanitizers.h"
#include "tests/support/small_stack.h"

namespace {

using test_support::sanitized;

// Waits for a forked child that ran a test's checks and exited with 0 when
// they held: a signal means the process died.
void expect_child_passed(pid_t pid) {
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_FALSE(WIFSIGNALED(status)) << "the process died of signal " << WTERMSIG(status) << " ("
                                    << strsignal(WTERMSIG(status)) << ")";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "see the child's failures above";
}

struct CancelledCall {
  std::string path;
  std::atomic<bool> entered{false}, returned{false};
  int result = -1;
  std::size_t text_bytes = 0;
};

void* call_then_wait(void* arg) {
  auto* call = static_cast<CancelledCall*>(arg);
  call->entered = true;
  Json::Value value;
  call->result = hostile::get_meta()(value, call->path, Json::Value());
  if (call->result == 1) call->text_bytes = value["QEVOMDTextContent"].asString().size();
  call->returned = true;
  for (;;) pause();  // a cancellation point: the pending cancellation ends the thread here
}

// A host stopping a long extraction cancels its worker inside GetMeta: the
// process lives on, the call runs to its end with the whole text, and the
// thread ends at its first cancellation point after the call. Run in a child,
// since a host that does not survive it dies of SIGABRT.
TEST(HostThreads, ACancelledCallEndsAfterItsAnswer) {
  constexpr unsigned long long letters = 64ULL << 20;
  const std::string document = hostile::cached_fixture("text-64m.docx", [](const std::string& path) {
    hostile::make_streamed_member(path, "word/document.xml", "<w:document><w:body><w:p><w:r><w:t>", 'a', letters,
                                  "</w:t></w:r></w:p></w:body></w:document>");
  });
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  ASSERT_NE(hostile::get_meta(), nullptr);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    CancelledCall call;
    call.path = document;
    pthread_t worker;
    if (pthread_create(&worker, nullptr, call_then_wait, &call) != 0) _exit(3);
    while (!call.entered) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const bool inside = !call.returned;
    pthread_cancel(worker);
    void* end = nullptr;
    pthread_join(worker, &end);
    EXPECT_TRUE(inside) << "the call ended before the cancellation: the document is too small to test it";
    EXPECT_EQ(end, PTHREAD_CANCELED);
    EXPECT_TRUE(call.returned);
    EXPECT_EQ(call.result, 1);
    EXPECT_EQ(call.text_bytes, letters);
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  expect_child_passed(pid);
}

// A host that forks workers after it has made calls (a pre-forking server):
// the children get large texts too, though the thread that builds their
// values stayed in the parent.
TEST(HostThreads, AForkedChildGetsLargeTexts) {
  hostile::ScratchDir dir;
  std::string words;
  while (words.size() < 512 * 1024) words += "forked ";
  hostile::make_zip(dir / "large.docx", hostile::docx_members("<w:p><w:r><w:t>" + words + "</w:t></w:r></w:p>"));
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  const GetMetaFunction get_meta = hostile::get_meta();
  ASSERT_NE(get_meta, nullptr);
  Json::Value parent;
  for (int i = 0; i < 10; ++i) ASSERT_EQ(get_meta(parent, dir / "large.docx", Json::Value()), 1);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    alarm(30);  // a call that waits for the parent's thread never ends
    for (int i = 0; i < 3; ++i) {
      Json::Value child;
      EXPECT_EQ(get_meta(child, dir / "large.docx", Json::Value()), 1);
      EXPECT_EQ(child, parent);
    }
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  expect_child_passed(pid);
}

// Hosts that run many workers give them small stacks. The whole call (the
// plug-in, the host library's pump and what it starts 7-Zip with) must fit
// in 64 KiB over the corpus's largest documents; plugin_test's
// SmallStack.ThePlugInSideFits measures the plug-in's share alone, against a
// host library that keeps nothing on the stack.
TEST(HostThreads, TheWholeCallFitsASixtyFourKibStack) {
  if (sanitized) GTEST_SKIP() << "a sanitizer's frames are several times larger";
  const std::vector<std::string> documents = test_support::largest_corpus_documents(CORPUS_DIR, 2);
  if (documents.empty()) GTEST_SKIP() << "no corpus at " << CORPUS_DIR;
  const GetMetaFunction get_meta = hostile::get_meta();
  ASSERT_NE(get_meta, nullptr);
  std::vector<Json::Value> answers(documents.size());
  for (std::size_t i = 0; i < documents.size(); ++i) {
    ASSERT_EQ(get_meta(answers[i], documents[i], Json::Value()), 1) << documents[i];
  }
  const auto every_document = [&](std::string& message) {
    for (std::size_t i = 0; i < documents.size(); ++i) {
      Json::Value value;
      if (get_meta(value, documents[i], Json::Value()) != 1 || value != answers[i]) {
        message = "another answer for " + documents[i];
        return false;
      }
    }
    return true;
  };
  const test_support::StackRun small = test_support::run_on_stack(64 << 10, every_document);
  const test_support::StackRun roomy = test_support::run_on_stack(4 << 20, every_document);
  ASSERT_TRUE(roomy.done) << roomy.message;
  std::printf("the whole call over %zu documents: %zu KiB of stack beside the thread's own %zu KiB\n", documents.size(),
              (roomy.used - roomy.thread) >> 10, roomy.thread >> 10);
  EXPECT_EQ(small.signal, 0) << "a 64 KiB stack overflowed (" << strsignal(small.signal) << "): the whole call needs "
                             << ((roomy.used - roomy.thread) >> 10)
                             << " KiB; plugin_test's SmallStack.ThePlugInSideFits shows the plug-in's share";
  EXPECT_TRUE(small.done) << small.message;
}

}  // namespace
