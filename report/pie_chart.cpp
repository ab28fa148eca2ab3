// The pie chart of the session flat profile (--google-charts, HTML only): one image element
// whose address asks an outside chart-image service for the picture. The program draws and
// fetches nothing; it never lets a row name into the address or the page unencoded.
#include <cmath>
#include <iterator>
#include <string>

#include "analysis/resprof.h"
#include "report/format.h"
#include "report/html.h"

namespace quantrel {
namespace {

// Slices of their own: the first rows whose share is not too small.
constexpr int kSlicesBeforeSmallFold = 5;  // from here on, shares below 2 % fold
constexpr int kMaxSlices = 10;             // from here on, every row folds

// The CPU rows and the unaccounted row keep one colour in every chart, taken from no
// palette place; empty for every other row.
std::string_view fixedColour(std::string_view row) {
  if (row == ResProf::kParseCpu) return "ff0000";
  if (row == ResProf::kExecCpu) return "ff3333";
  if (row == ResProf::kFetchCpu) return "ff6666";
  if (row == ResProf::kUnaccounted) return "808080";
  return {};
}

}  // namespace

std::string ResProf::getNextClr(int32_t index) {
  static constexpr std::string_view kPalette[] = {"ff00ff", "0000ff", "00ffff", "00ff00", "ffff00", "cc00ff", "0033ff",
                                                  "00ffcc", "33ff00", "ffcc00", "9900ff", "0066ff", "00ff99", "66ff00",
                                                  "ff9900", "6600ff", "0099ff", "00ff66", "99ff00", "ff6600", "3300ff",
                                                  "00ccff", "00ff33", "ccff00", "ff3300"};
  constexpr int32_t size = static_cast<int32_t>(std::size(kPalette));
  if (index < 0 || index >= size) return "000000";
  return std::string(kPalette[index]);
}

void ResProf::printFlatProfilePieChart(const std::vector<EventByEla>& rows,
                                       const std::map<std::string, FlatProfile>& profile, int64_t total) {
  std::string values = "t:";
  std::string labels;
  std::string colours;
  int32_t folded = 0;
  double foldedSum = 0;
  std::string_view lastFolded;
  int32_t shown = 0;
  int32_t palette = 0;

  for (const EventByEla& entry : rows) {
    auto it = profile.find(entry.event);
    const int64_t ela = it == profile.end() ? entry.ela : it->second.ela;
    const double x = static_cast<double>(ela) * 100.0 / static_cast<double>(total);
    if ((shown >= kSlicesBeforeSmallFold && std::fabs(x) < 2) || shown >= kMaxSlices || std::fabs(x) < 0.1) {
      ++folded;
      foldedSum += x;
      lastFolded = entry.event;
      continue;
    }
    // A negative share (unaccounted time below zero) is drawn by its size.
    std::string value = strprintf("%.1f", x);
    if (!value.empty() && value[0] == '-') value.erase(0, 1);
    values += value;
    values += ',';
    html::appendQueryEncoded(labels, entry.event);
    labels += '|';
    std::string_view fixed = fixedColour(entry.event);
    if (!fixed.empty()) {
      colours += fixed;
    } else {
      colours += getNextClr(palette);
      ++palette;
    }
    colours += ',';
    ++shown;
  }

  if (folded >= 1) {
    if (folded == 1) html::appendQueryEncoded(labels, lastFolded);
    else html::appendQueryEncoded(labels, std::to_string(folded) + " other events");
    // A folded slice too small to see (or below zero) is still drawn as a sliver.
    values += strprintf("%.1f", foldedSum < 0.06 ? 0.1 : foldedSum);
    colours += getNextClr(palette);
  }
  if (!labels.empty() && labels.back() == '|') labels.pop_back();
  if (!values.empty() && values.back() == ',') values.pop_back();
  if (!colours.empty() && colours.back() == ',') colours.pop_back();

  std::string address(kChartService);
  address += "?cht=p3&chs=800x200&chd=" + values + "&chl=" + labels + "&chco=" + colours;
  pr("<img src='" + html::escapeAttr(address) + "'></img>");
}

}  // namespace quantrel
