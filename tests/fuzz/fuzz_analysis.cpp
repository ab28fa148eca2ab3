// Fuzz target: the whole analysis (every line kind, the block states and the end of the
// trace) over arbitrary bytes. The first byte picks option variants.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "analysis/resprof.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t opt = size > 0 ? data[0] : 0;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (size > 0) text.remove_prefix(1);
  quantrel::ResProf rp;
  rp.aggregate = (opt & 1) != 0;
  rp.recognizeIdleEvents = (opt & 2) != 0;
  rp.maxBinds = (opt & 4) ? 0 : ((opt & 8) ? -1 : 2147483647);
  if (opt & 16) rp.histogramMode = quantrel::HistogramMode::None;
  rp.sectionsToDisplay = {"all", "callgraph", "objstat", "histograms"};
  if (opt & 32) rp.sectionsToDisplay.clear();
  if (opt & 64) rp.sessionIdFilter = "1.1";
  // A list of pending waits that is filed every other wait, and headers that do their work
  // at once: the roads the defaults take least.
  if (opt & 128) {
    rp.pendingWaitLimit = 2;
    rp.holdHeaderWork = false;
  }
  rp.parseString(text);
  return 0;
}
