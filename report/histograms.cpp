// The section "Events Histograms": for every flat-profile row that has one, how the single
// durations of that event spread over power-of-two buckets, one line per bucket from one
// below the smallest to one above the largest. Reads the model and the flat profile only;
// bucket arithmetic never leaves the 64-bit range.
#include <cstdio>
#include <string>
#include <vector>

#include "analysis/resprof.h"
#include "report/format.h"
#include "report/html.h"

namespace quantrel {
namespace {

constexpr int64_t kHalfMax = kMax64 / 2;  // the largest value whose double still fits

// One bucket further out at each end, unless doubling would leave the 64-bit range.
int64_t widenLow(int64_t lo) {
  if (lo < 0) return lo >= kMin64 / 2 ? lo * 2 : lo;
  return lo / 2;
}
int64_t widenHigh(int64_t hi) {
  if (hi > 0) return hi <= kHalfMax ? hi * 2 : hi;
  return hi / 2;
}

// The bucket after b on the walk from the most negative to the largest; false when the
// walk cannot go on inside the 64-bit range.
bool nextBucket(int64_t& b) {
  if (b < -1) {
    b /= 2;
  } else if (b == -1) {
    b = 0;
  } else if (b == 0) {
    b = 1;
  } else {
    if (b > kHalfMax) return false;
    b *= 2;
  }
  return true;
}

// count * scale / total in integers, without overflow for any 64-bit count; kept within
// 0 and scale, so a bar is never longer than its column.
int64_t share(int64_t count, int64_t scale, int64_t total) {
  if (total <= 0 || count <= 0) return 0;
  const int64_t s = static_cast<int64_t>(static_cast<__int128>(count) * scale / total);
  return s > scale ? scale : s;
}

}  // namespace

void ResProf::printHistograms() {
  if (flatProfile.empty()) calculateFlatProfile();
  const std::vector<EventByEla> rows = eventsByEla(flatProfile);
  const bool htmlForm = isHtml();
  printSectionTitle("Events Histograms", "histograms");

  // Bucket bounds are printed in seconds with the precision of the trace's clock.
  const int32_t decimals = timeUnit < 0.001 ? 6 : 2;
  for (const EventByEla& row : rows) {
    auto id = eventIdByName.find(row.event);
    if (id == eventIdByName.end()) {
      if (debug) std::fprintf(stderr, "unknown event name for waitName2Id: %s\n\n", row.event.c_str());
      continue;
    }
    auto hist = eventHistogram.find(id->second);
    if (hist == eventHistogram.end()) {
      if (debug) std::fprintf(stderr, "unknown waitId for histogram: %lld\n\n", static_cast<long long>(id->second));
      continue;
    }
    const BucketMap& buckets = hist->second;

    printElementTitle(row.event, true);
    if (htmlForm) {
      pr("<table class=tp width=60%>");
      pr("<tr><th width=10%> value <th width=40%> - Distribution - <th width=10%> count </tr>");
    } else {
      pr("        value  ------------- Distribution ------------- count");
    }

    int64_t lo = kMax64, hi = kMin64, total = 0;
    for (const auto& [bucket, count] : buckets) {
      if (bucket < lo) lo = bucket;
      if (bucket > hi) hi = bucket;
      add64(total, count);
    }
    lo = widenLow(lo);
    hi = widenHigh(hi);

    for (int64_t b = lo; b <= hi;) {
      const std::string label = commify(static_cast<double>(b) * timeUnit, decimals);
      auto filled = buckets.find(b);
      if (filled != buckets.end()) {
        const int64_t count = filled->second;
        if (htmlForm) {
          pr("<tr><td>" + label + "s<td> <span class=histbar style='width:" + std::to_string(share(count, 100, total)) +
             "%'> &nbsp; </span> <td> " + commify(static_cast<double>(count), 0) + " </tr>");
        } else {
          const std::string bar(static_cast<size_t>(share(count, 40, total)), '@');
          pr(strprintf("%12ss |%-40s %s", label.c_str(), bar.c_str(), commify(static_cast<double>(count), 0).c_str()));
        }
      } else if (htmlForm) {
        pr("<tr><td>" + label + "s<td> <span class=histbarempty style='width:0%'> &nbsp; </span> <td> 0 </tr>");
      } else {
        pr(strprintf("%12ss |%-40s %d", label.c_str(), "", 0));
      }
      if (!nextBucket(b)) break;
    }

    pr(htmlForm ? "</table>" : "");
  }
}

}  // namespace quantrel
