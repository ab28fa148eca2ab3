// Blocks of report text rendered on helper threads and written in their order. The
// statement blocks of a report depend only on the finished analysis, never on one another,
// and on a trace of many statements they are most of the report's time.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace quantrel {

class OrderedBlocks;

// The text of the batch of blocks a helper thread is rendering: the report's output on that
// thread goes here instead of to the object's own buffer (see ResProf::pr).
class BlockText {
 public:
  // The text of the calling thread's batch; null on a thread that renders none.
  static BlockText* current();
  // Appends `text` (and a line end when asked). A batch that has grown to the flush bound
  // waits for its turn and is written out at once, so that no block of any size is held
  // whole in memory.
  void add(std::string_view text, bool lineEnd);

 private:
  friend class OrderedBlocks;
  BlockText(OrderedBlocks& run, size_t batch, std::string& text) : run_(run), batch_(batch), text_(text) {}
  OrderedBlocks& run_;
  size_t batch_;
  std::string& text_;
};

struct OrderedBlocksPlan {
  size_t workers = 3;  // helper threads; 0 renders every block on the calling thread
  size_t batch = 4;    // blocks per batch: a helper's unit of work
  // Batches a helper may run ahead of the one being written: what waits in memory.
  size_t window = 6;
  size_t flushBound = size_t{1} << 20;  // a batch's text written in turn from this size
};

// Renders the blocks 0..count-1 with render(i), whose output goes through BlockText, and
// hands each block's text to write() in block order, on the calling thread (or, for a batch
// that reached the flush bound, on its helper while the calling thread waits for that
// batch). After each block keepGoing() is called (the caller flushes its output there) and
// says whether to go on: nothing more is written after a false. An exception thrown while
// rendering a block comes out of this call after the text rendered before it is written, as
// it would from rendering the blocks one after another. Without a helper thread to be had
// the blocks are rendered on the calling thread, into the same batches.
void renderBlocksInOrder(size_t count, const OrderedBlocksPlan& plan, const std::function<void(size_t)>& render,
                         const std::function<void(std::string_view)>& write, const std::function<bool()>& keepGoing);

}  // namespace quantrel
