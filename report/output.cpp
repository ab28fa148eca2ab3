// The report's output buffer: pr and prl append, pflush hands the buffer to the output sink
// (ResProf.outFile). The report never writes to a file or socket itself; a failed write is
// remembered and drops the rest of the output. Once the buffer passes kOutFlushBound it goes
// to the sink, so that a report of a million statements or events never sits whole in memory.
// On a helper thread that renders statement blocks, pr and prl append to the block's batch
// instead (report/ordered_blocks.h), which reaches this buffer in order through writeThrough.
#include "analysis/resprof.h"
#include "report/ordered_blocks.h"
#include "report/output_sink.h"

namespace quantrel {

void ResProf::pr(std::string_view text) const {
  // On a helper thread that renders statement blocks, the text goes to its batch.
  if (BlockText* block = BlockText::current()) [[unlikely]] {
    block->add(text, true);
    return;
  }
  if (outFailed) return;
  outBuf.append(text);
  outBuf.push_back('\n');
  if (outBuf.size() >= kOutFlushBound && outFile != nullptr) flushOut();
}

void ResProf::prl(std::string_view text) const {
  if (BlockText* block = BlockText::current()) [[unlikely]] {
    block->add(text, false);
    return;
  }
  writeThrough(text);
}

void ResProf::writeThrough(std::string_view text) const {
  if (outFailed) return;
  outBuf.append(text);
  if (outBuf.size() >= kOutFlushBound && outFile != nullptr) flushOut();
}

void ResProf::pflush() const {
  if (BlockText::current()) return;  // a batch is written in order by its caller
  flushOut();
}

void ResProf::flushOut() const {
  if (outBuf.empty()) return;
  if (outFailed) {
    outBuf.clear();
    return;
  }
  if (outFile == nullptr || !outFile->write(outBuf)) outFailed = true;
  outBuf.clear();
}

}  // namespace quantrel
