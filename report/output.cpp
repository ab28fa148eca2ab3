// The report's output buffer: pr and prl append, pflush hands the buffer to the output sink
// (ResProf.outFile). The report never writes to a file or socket itself; a failed write is
// remembered and drops the rest of the output. Once the buffer passes kOutFlushBound it goes
// to the sink, so that a report of a million statements or events never sits whole in memory.
#include "analysis/resprof.h"
#include "report/output_sink.h"

namespace quantrel {

void ResProf::pr(std::string_view text) {
  if (outFailed) return;
  outBuf.append(text);
  outBuf.push_back('\n');
  if (outBuf.size() >= kOutFlushBound && outFile != nullptr) pflush();
}

void ResProf::prl(std::string_view text) {
  if (outFailed) return;
  outBuf.append(text);
  if (outBuf.size() >= kOutFlushBound && outFile != nullptr) pflush();
}

void ResProf::pflush() {
  if (outBuf.empty()) return;
  if (outFailed) {
    outBuf.clear();
    return;
  }
  if (outFile == nullptr || !outFile->write(outBuf)) outFailed = true;
  outBuf.clear();
}

}  // namespace quantrel
