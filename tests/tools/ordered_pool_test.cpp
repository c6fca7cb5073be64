#include "tools/ordered_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

using office_text::OrderedPool;
using Pool = OrderedPool<int, std::string>;

namespace {

// Drains the pool, returning the results in the order they came.
std::vector<std::string> drain(Pool& pool) {
  std::vector<std::string> got;
  std::string r;
  while (true) {
    const auto status = pool.next(r, std::chrono::milliseconds(50));
    if (status == Pool::Status::finished) break;
    if (status == Pool::Status::ready) got.push_back(r);
  }
  return got;
}

}  // namespace

TEST(OrderedPool, ResultsComeInInputOrderWhateverTheFinishingOrder) {
  struct Case {
    unsigned threads;
    std::size_t window;
    int items;
  };
  const Case cases[] = {{1, 1, 50}, {1, 16, 50}, {4, 4, 200}, {8, 32, 300}, {8, 3, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE("threads " + std::to_string(c.threads) + ", window " + std::to_string(c.window));
    // Later items are often quicker, so they finish first and must wait.
    std::vector<int> delay_us(static_cast<std::size_t>(c.items));
    std::mt19937 random(42);
    for (int& d : delay_us) d = static_cast<int>(random() % 2000);
    Pool pool(c.threads, c.window, [&](const int& i) {
      std::this_thread::sleep_for(std::chrono::microseconds(delay_us[static_cast<std::size_t>(i)]));
      return "item " + std::to_string(i);
    });
    for (int i = 0; i < c.items; ++i) ASSERT_TRUE(pool.add(i));
    pool.close();
    const std::vector<std::string> got = drain(pool);
    ASSERT_EQ(got.size(), static_cast<std::size_t>(c.items));
    for (int i = 0; i < c.items; ++i) EXPECT_EQ(got[static_cast<std::size_t>(i)], "item " + std::to_string(i));
  }
}

TEST(OrderedPool, NeverRunsMoreThanTheWindowAheadOfTheReader) {
  const std::size_t window = 5;
  std::atomic<int> consumed{0};
  std::atomic<int> worst_lead{0};
  Pool pool(8, window, [&](const int& i) {
    const int lead = i - consumed.load();  // items started beyond the one the reader waits for
    int seen = worst_lead.load();
    while (lead > seen && !worst_lead.compare_exchange_weak(seen, lead)) {
    }
    return std::to_string(i);
  });
  for (int i = 0; i < 100; ++i) pool.add(i);
  pool.close();
  std::string r;
  while (true) {
    const auto status = pool.next(r, std::chrono::milliseconds(50));
    if (status == Pool::Status::finished) break;
    if (status != Pool::Status::ready) continue;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));  // a slow reader
    consumed = std::stoi(r) + 1;
  }
  EXPECT_EQ(consumed.load(), 100);
  // The reader's count trails the pool's by at most the one result in its hands.
  EXPECT_LE(worst_lead.load(), static_cast<int>(window)) << "results held beyond the window";
  EXPECT_GE(worst_lead.load(), 1) << "the workers never ran ahead at all";
}

TEST(OrderedPool, ItemsAddedWhileRunningAndAHeadThatIsSlow) {
  // The first item takes longest; nothing after it may come out before it.
  Pool pool(4, 16, [](const int& i) {
    if (i == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return std::to_string(i);
  });
  std::thread producer([&] {
    for (int i = 0; i < 40; ++i) {
      pool.add(i);
      if (i % 10 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pool.close();
  });
  std::string r;
  EXPECT_EQ(pool.next(r, std::chrono::milliseconds(10)), Pool::Status::waiting) << "the head is still running";
  const std::vector<std::string> got = drain(pool);
  producer.join();
  ASSERT_EQ(got.size(), 40u);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(got[static_cast<std::size_t>(i)], std::to_string(i));
}

TEST(OrderedPool, LightResultsRunAheadOfASlowHeadWithinTheirWeight) {
  // The head waits until released; the rest finish at once. With light
  // results the workers go on past the window, up to the reach's count;
  // with results heavier than the reach's bytes they stop at the window.
  struct Case {
    std::size_t weight;
    int expected_started;
  };
  const std::size_t window = 4;
  for (const Case& c : {Case{1, 30}, Case{1000, static_cast<int>(window)}}) {
    SCOPED_TRACE("weight " + std::to_string(c.weight));
    std::atomic<int> started{0};
    std::atomic<bool> released{false};
    Pool::Reach reach;
    reach.items = 30;
    reach.bytes = 100;
    reach.weight = [&c](const std::string&) { return c.weight; };
    Pool pool(
        3, window,
        [&](const int& i) {
          ++started;
          while (i == 0 && !released) std::this_thread::sleep_for(std::chrono::milliseconds(1));
          return std::to_string(i);
        },
        reach);
    for (int i = 0; i < 100; ++i) pool.add(i);
    pool.close();
    // Give the workers time to run as far ahead as they may.
    for (int waited = 0; waited < 2000 && started.load() < c.expected_started; ++waited) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(started.load(), c.expected_started);
    released = true;
    const std::vector<std::string> got = drain(pool);
    ASSERT_EQ(got.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(got[static_cast<std::size_t>(i)], std::to_string(i));
  }
}

TEST(OrderedPool, EmptyClosedPoolFinishes) {
  Pool pool(3, 4, [](const int& i) { return std::to_string(i); });
  pool.close();
  std::string r;
  EXPECT_EQ(pool.next(r, std::chrono::milliseconds(1000)), Pool::Status::finished);
}

TEST(OrderedPool, StopStartsNothingMore) {
  std::atomic<int> started{0};
  Pool pool(2, 4, [&](const int& i) {
    ++started;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return std::to_string(i);
  });
  for (int i = 0; i < 50; ++i) pool.add(i);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  pool.stop();
  EXPECT_FALSE(pool.add(99));
  const std::vector<std::string> got = drain(pool);  // what was running still comes out, in order
  EXPECT_LE(started.load(), 4);
  EXPECT_EQ(got.size(), static_cast<std::size_t>(started.load()));
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], std::to_string(i));
}

TEST(OrderedPool, SettledResultsKeepTheirPlaceWithoutAWorker) {
  // Every third entry is settled by the caller (a file a walk skips): it
  // comes out in its place, within the window, and no worker runs it.
  struct Case {
    unsigned threads;
    std::size_t window;
  };
  for (const Case c : {Case{1, 1}, Case{4, 3}, Case{8, 32}}) {
    SCOPED_TRACE("threads " + std::to_string(c.threads) + ", window " + std::to_string(c.window));
    std::atomic<int> worked{0};
    Pool pool(c.threads, c.window, [&](const int& i) {
      ++worked;
      std::this_thread::sleep_for(std::chrono::microseconds((i * 7919) % 500));
      return "worked " + std::to_string(i);
    });
    std::thread producer([&] {
      for (int i = 0; i < 300; ++i) {
        if (i % 3 == 0) {
          pool.add_done("settled " + std::to_string(i));
        } else {
          pool.add(i);
        }
      }
      pool.close();
    });
    const std::vector<std::string> got = drain(pool);
    producer.join();
    ASSERT_EQ(got.size(), 300u);
    for (int i = 0; i < 300; ++i) {
      EXPECT_EQ(got[static_cast<std::size_t>(i)], (i % 3 == 0 ? "settled " : "worked ") + std::to_string(i));
    }
    EXPECT_EQ(worked.load(), 200);
  }
}
