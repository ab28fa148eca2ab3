// Helper threads take batches of blocks in order and render each into a text of its own;
// the calling thread writes the texts in order and frees each. A helper keeps at most
// `window` batches ahead of the one being written, so what waits in memory stays small.
#include "report/ordered_blocks.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace quantrel {

namespace {
thread_local BlockText* tlBlock = nullptr;
}

class OrderedBlocks {
 public:
  OrderedBlocks(size_t count, const OrderedBlocksPlan& plan, const std::function<void(size_t)>& render,
                const std::function<void(std::string_view)>& write, const std::function<bool()>& keepGoing)
      : count_(count),
        plan_(atLeastOne(plan)),
        render_(render),
        write_(write),
        keepGoing_(keepGoing),
        batches_((count + plan_.batch - 1) / plan_.batch) {}

  void run() {
    std::vector<std::thread> helpers;
    // The helpers are stopped and joined however this ends.
    struct Join {
      OrderedBlocks& run;
      std::vector<std::thread>& helpers;
      ~Join() {
        run.stopHelpers();
        for (std::thread& t : helpers) t.join();
      }
    } join{*this, helpers};
    helpers.reserve(plan_.workers);
    for (size_t i = 0; i < plan_.workers; ++i) {
      try {
        helpers.emplace_back([this] { help(); });
      } catch (const std::system_error&) {
        break;  // as many helpers as could be had; without any, the calling thread renders
      }
    }

    for (size_t b = 0; b < batches_.size(); ++b) {
      Batch& batch = batches_[b];
      if (helpers.empty()) renderBatch(b);
      {
        std::unique_lock<std::mutex> l(m_);
        done_.wait(l, [&] { return batch.done; });
        // The output stopped while the batch wrote its start in turn.
        if (stop_) return;
      }
      const bool goOn = writeBlocks(batch);
      std::string().swap(batch.text);
      std::vector<size_t>().swap(batch.ends);
      if (batch.error) std::rethrow_exception(batch.error);
      if (!goOn) return;
      {
        std::lock_guard<std::mutex> l(m_);
        written_ = b + 1;
      }
      turn_.notify_all();
    }
  }

  // Called by BlockText: waits until every batch before `b` is written, then writes what
  // `b` holds so far (the calling thread waits for `b` meanwhile).
  void writeInTurn(size_t b) {
    Batch& batch = batches_[b];
    bool stopped;
    {
      std::unique_lock<std::mutex> l(m_);
      turn_.wait(l, [&] { return stop_ || written_ == b; });
      stopped = stop_;
    }
    if (!stopped) writeBlocks(batch);
    batch.text.clear();
    batch.ends.clear();
  }

  size_t flushBound() const { return plan_.flushBound; }

 private:
  static OrderedBlocksPlan atLeastOne(OrderedBlocksPlan plan) {
    plan.batch = std::max<size_t>(plan.batch, 1);
    plan.window = std::max<size_t>(plan.window, 1);
    return plan;
  }

  struct Batch {
    std::string text;          // what is not written yet
    std::vector<size_t> ends;  // where in `text` each finished block ends
    std::exception_ptr error;
    bool done = false;  // guarded by m_
  };

  void renderBatch(size_t b) {
    Batch& batch = batches_[b];
    BlockText block(*this, b, batch.text);
    BlockText* const outer = tlBlock;
    tlBlock = &block;
    try {
      const size_t end = std::min(count_, (b + 1) * plan_.batch);
      for (size_t i = b * plan_.batch; i < end; ++i) {
        render_(i);
        batch.ends.push_back(batch.text.size());
      }
    } catch (...) {
      batch.error = std::current_exception();
    }
    tlBlock = outer;
    {
      std::lock_guard<std::mutex> l(m_);
      batch.done = true;
    }
    done_.notify_all();
  }

  // Writes the finished blocks of `batch` one by one, each followed by keepGoing, then the
  // start of an unfinished one. False once keepGoing has said to stop.
  bool writeBlocks(Batch& batch) {
    size_t from = 0;
    for (const size_t end : batch.ends) {
      write_(std::string_view(batch.text).substr(from, end - from));
      from = end;
      if (!keepGoing_()) {
        std::lock_guard<std::mutex> l(m_);
        stop_ = true;
        return false;
      }
    }
    if (from < batch.text.size()) write_(std::string_view(batch.text).substr(from));
    return true;
  }

  void help() {
    for (;;) {
      size_t b;
      {
        std::unique_lock<std::mutex> l(m_);
        turn_.wait(l, [&] { return stop_ || next_ >= batches_.size() || next_ < written_ + plan_.window; });
        if (stop_ || next_ >= batches_.size()) return;
        b = next_++;
      }
      renderBatch(b);
    }
  }

  void stopHelpers() {
    {
      std::lock_guard<std::mutex> l(m_);
      stop_ = true;
    }
    turn_.notify_all();
  }

  const size_t count_;
  OrderedBlocksPlan plan_;
  const std::function<void(size_t)>& render_;
  const std::function<void(std::string_view)>& write_;
  const std::function<bool()>& keepGoing_;
  std::vector<Batch> batches_;
  std::mutex m_;
  std::condition_variable done_;  // a batch is rendered
  std::condition_variable turn_;  // a batch is written, or the run stops
  size_t next_ = 0;               // the next batch for a helper to take
  size_t written_ = 0;            // batches written so far
  bool stop_ = false;
};

BlockText* BlockText::current() { return tlBlock; }

void BlockText::add(std::string_view text, bool lineEnd) {
  text_.append(text);
  if (lineEnd) text_.push_back('\n');
  if (text_.size() >= run_.flushBound()) run_.writeInTurn(batch_);
}

void renderBlocksInOrder(size_t count, const OrderedBlocksPlan& plan, const std::function<void(size_t)>& render,
                         const std::function<void(std::string_view)>& write, const std::function<bool()>& keepGoing) {
  OrderedBlocks run(count, plan, render, write, keepGoing);
  run.run();
}

}  // namespace quantrel
