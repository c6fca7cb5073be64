#ifndef OFFICE_DOC_XML_TOOLS_ORDERED_POOL_H
#define OFFICE_DOC_XML_TOOLS_ORDERED_POOL_H

// Runs work items on a fixed set of threads and hands the results back in
// the order the items were added. A window bounds how far the threads may run
// ahead of the consumer, so a slow reader (or one huge document at the head)
// holds at most `window` results in memory instead of everything after it.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace office_text {

template <class In, class Out>
class OrderedPool {
 public:
  /// `work` runs on the pool's threads, several at once, and must not throw.
  using Work = std::function<Out(const In&)>;

  enum class Status { ready, waiting, finished };

  /// How far beyond the window the threads may run while the results are
  /// small: up to `items` ahead of the consumer, as long as the results
  /// waiting for it weigh at most `bytes` together (`weight` of each). A
  /// document at the head that takes long then holds up no more than the
  /// memory of the results behind it, not a fixed count of them.
  struct Reach {
    std::size_t items = 0;
    std::size_t bytes = 0;
    std::function<std::size_t(const Out&)> weight;
  };

  OrderedPool(unsigned threads, std::size_t window, Work work)
      : OrderedPool(threads, window, std::move(work), Reach()) {}

  OrderedPool(unsigned threads, std::size_t window, Work work, Reach reach)
      : window_(window == 0 ? 1 : window), work_(std::move(work)), reach_(std::move(reach)) {
    if (!reach_.weight) reach_.items = 0;
    if (threads == 0) threads = 1;
    threads_.reserve(threads);
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { run_worker(); });
  }

  ~OrderedPool() {
    stop();
    for (std::thread& t : threads_) t.join();
  }

  OrderedPool(const OrderedPool&) = delete;
  OrderedPool& operator=(const OrderedPool&) = delete;

  /// Queues an item; returns false (and drops it) once the pool is stopped.
  bool add(In item) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopped_) return false;
      pending_.push_back(Queued{std::move(item), std::nullopt});
    }
    work_cv_.notify_one();
    return true;
  }

  /// Queues a result that needs no work (an entry the caller settled
  /// itself): it takes its place in the order and in the window without
  /// waking any thread but the consumer. Returns false once stopped.
  bool add_done(Out result) {
    bool head_ready = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopped_) return false;
      pending_.push_back(Queued{std::nullopt, std::move(result)});
      promote_settled();
      head_ready = head_is_ready();
    }
    if (head_ready) ready_cv_.notify_one();
    return true;
  }

  /// No more items will be added.
  void close() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closed_ = true;
    }
    work_cv_.notify_all();
    ready_cv_.notify_all();
  }

  /// Items not yet started never start; running ones finish.
  void stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopped_ = true;
      pending_.clear();
    }
    work_cv_.notify_all();
    ready_cv_.notify_all();
  }

  /// Moves the next result in order into `out` (ready), or reports that it
  /// is not done within `wait` (waiting), or that every item has been handed
  /// out and the pool is closed (finished). Only one thread consumes.
  Status next(Out& out, std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> lock(mutex_);
    ready_cv_.wait_for(lock, wait, [this] { return head_is_ready() || is_finished(); });
    if (head_is_ready()) {
      waiting_weight_ -= weigh(*slots_.front());
      out = std::move(*slots_.front());
      slots_.pop_front();
      ++next_out_;
      // The window has moved on by one: one more item may start, unless a
      // settled result takes the place.
      promote_settled();
      const bool one_can_start = can_start();
      lock.unlock();
      if (one_can_start) work_cv_.notify_one();
      return Status::ready;
    }
    return is_finished() ? Status::finished : Status::waiting;
  }

 private:
  // Exactly one of the two is set: an item to work on, or a settled result.
  struct Queued {
    std::optional<In> item;
    std::optional<Out> done;
  };

  bool head_is_ready() const { return !slots_.empty() && slots_.front().has_value(); }
  bool is_finished() const { return (closed_ || stopped_) && pending_.empty() && next_start_ == next_out_; }
  bool has_room() const {
    const std::size_t lead = next_start_ - next_out_;
    return lead < window_ || (lead < reach_.items && waiting_weight_ <= reach_.bytes);
  }
  std::size_t weigh(const Out& result) const { return reach_.weight ? reach_.weight(result) : 0; }
  bool can_start() const { return !pending_.empty() && pending_.front().item.has_value() && has_room(); }

  // Under the lock: settled results at the front of the queue take their
  // slots, as far as the window lets them.
  void promote_settled() {
    while (!pending_.empty() && pending_.front().done.has_value() && has_room()) {
      waiting_weight_ += weigh(*pending_.front().done);
      slots_.emplace_back(std::move(pending_.front().done));
      pending_.pop_front();
      ++next_start_;
    }
  }

  void run_worker() {
    while (true) {
      std::unique_lock<std::mutex> lock(mutex_);
      work_cv_.wait(lock, [this] { return stopped_ || can_start() || (closed_ && pending_.empty()); });
      if (!can_start()) return;  // stopped, or closed with nothing left
      In item = std::move(*pending_.front().item);
      pending_.pop_front();
      const std::size_t index = next_start_++;
      slots_.emplace_back();  // slot index - next_out_ belongs to this item
      promote_settled();      // results settled behind it follow it in order
      lock.unlock();

      Out result = work_(item);
      const std::size_t weight = weigh(result);

      lock.lock();
      waiting_weight_ += weight;
      slots_[index - next_out_] = std::move(result);
      const bool is_head = index == next_out_;
      lock.unlock();
      if (is_head) ready_cv_.notify_one();  // the consumer is the only one waiting there
    }
  }

  const std::size_t window_;
  const Work work_;
  Reach reach_;
  std::size_t waiting_weight_ = 0;  // of the results in slots_
  std::mutex mutex_;
  std::condition_variable work_cv_;   // an item can start, or the pool ends
  std::condition_variable ready_cv_;  // the head result is done, or the pool ends
  std::deque<Queued> pending_;
  std::deque<std::optional<Out>> slots_;  // results from next_out_ on; empty while running
  std::size_t next_start_ = 0;
  std::size_t next_out_ = 0;
  bool closed_ = false;
  bool stopped_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace office_text

#endif
