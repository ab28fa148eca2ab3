// The bind sets of one statement block: how many sets were met and how many were distinct,
// then the distinct sets with the most elapsed time, each bind's name, type and value.
// Only reads the model; bind names and values are trace text: their control bytes show as
// '?' in both forms, and they are escaped in HTML.
#include <algorithm>

#include "analysis/resprof.h"
#include "report/format.h"
#include "report/html.h"

namespace quantrel {

namespace {

// One distinct bind set of the statement, ordered by elapsed time, the larger first.
struct BindSetDataAndId {
  int64_t count = 0;
  int64_t c = 0;
  int64_t e = 0;
  int64_t id = 0;
};

// RAW values longer than this are cut to their first 57 characters and "...".
constexpr size_t kRawShown = 60;

// The value as the report shows it: the four time types decoded, long RAW values cut.
std::string shownValue(std::string_view typeName, std::string_view value) {
  if (typeName == "TIMESTAMP WITH TIME ZONE") return ResProf::decodeTimestampTZ(value);
  if (typeName == "INTERVAL DAY TO SECOND") return ResProf::decodeDSInterval(value);
  if (typeName == "INTERVAL YEAR TO MONTH") return ResProf::decodeYMInterval(value);
  if (typeName == "TIMESTAMP")
    return ResProf::ishexstring(value) ? ResProf::decodeTimestamp(value) : std::string(value);
  if (typeName == "RAW" && value.size() > kRawShown) return std::string(value.substr(0, kRawShown - 3)) + "...";
  return std::string(value);
}

// Trace text as a row shows it, in either form: a control byte (a carriage return, a form
// feed, an escape sequence, a NUL) would break the row, the terminal or the page, so each
// one shows as '?'.
std::string plainText(std::string_view text) {
  std::string out(text);
  for (char& ch : out) {
    const unsigned char u = static_cast<unsigned char>(ch);
    if (u < 0x20 || u == 0x7f) ch = '?';
  }
  return out;
}

}  // namespace

void ResProf::printStatementBinds(Sym key) const {
  const auto* sets = stmtBindSets.find(key);
  const std::vector<std::string>* names = bindNames.find(key);
  if (!sets || !names || names->empty()) return;

  std::vector<BindSetDataAndId> records;
  records.reserve(sets->size());
  int32_t total = 0;
  for (const auto& [id, d] : *sets) {
    records.push_back({d.count, d.c, d.e, id});
    add32(total, static_cast<int32_t>(static_cast<uint32_t>(d.count)));
  }
  // Most elapsed time first; equal times by id, only so that two runs print the same.
  std::sort(records.begin(), records.end(),
            [](const BindSetDataAndId& a, const BindSetDataAndId& b) { return a.e != b.e ? a.e > b.e : a.id < b.id; });
  const std::string unique = std::to_string(records.size());
  const bool htmlForm = isHtml();
  const bool allAnalysed = maxBinds == 2147483647;

  printElementTitle("Statement Binds Statistics");
  if (htmlForm) {
    if (allAnalysed)
      pr("<b>total binds sets: " + std::to_string(total) + "&nbsp;&nbsp;&nbsp;&nbsp;unique binds sets: " + unique +
         "</b><br>");
    else pr("<b>analyzed first " + unique + " unique binds sets" + "</b><br>");
  } else {
    if (allAnalysed) pr("total binds sets: " + std::to_string(total) + "    unique binds sets: " + unique);
    else pr("analyzed first " + unique + " unique binds sets");
  }

  // A negative display count shows every set.
  const size_t shown = displayBinds < 0 ? records.size() : std::min(records.size(), static_cast<size_t>(displayBinds));
  for (size_t r = 0; r < shown; ++r) {
    const BindSetDataAndId& rec = records[r];
    printElementTitle("Sample Bind Set", true);
    const std::string met = rec.count == 1 ? "met 1 time; " : "met " + std::to_string(rec.count) + " times; ";
    const std::string spent = "elapsed time spent: " + commify(static_cast<double>(rec.e) * timeUnit, 4);
    if (htmlForm) {
      prl("<b>" + met);
      pr(spent + "s </b><br>");
      pr("<table class=tp width=60%>\n<tr><th width=20%>Name<th width=20%>Data Type<th width=60%>Value");
    } else {
      prl(met);
      pr(spent + "s");
      pr(strprintf("%-20s  %-24s  %-20s", "Name", "Data Type", "Value"));
      pr(strprintf("%-20s  %-24s  %-20s", std::string(20, '-').c_str(), std::string(24, '-').c_str(),
                   std::string(20, '-').c_str()));
    }

    if (auto list = bindSets.find(rec.id)) {
      size_t j = 0;
      for (const BindElemView elem : *list) {
        const size_t at = j++;
        // A bind the trace gave no type for is left out, and keeps its name from the next.
        if (elem.dty == -1 || at >= names->size()) continue;
        const std::string typeName = dty2str(elem.dty);
        const std::string value = shownValue(typeName, elem.value);
        const std::string_view fullName = (*names)[at];
        const std::string_view bindName = fullName.empty() ? fullName : fullName.substr(1);  // without the ':'
        if (htmlForm) {
          pr("<tr><td style='text-align:left'>" + html::escape(plainText(bindName)));
          pr("<td style='text-align:left'>" + html::escape(typeName));
          pr("<td style='text-align:left'>" + html::escape(plainText(value)));
        } else {
          prl(strprintf("%-20s  ", plainText(bindName).c_str()));
          prl(strprintf("%-24s  ", typeName.c_str()));
          pr(plainText(value));
        }
      }
    }
    if (htmlForm) pr("</table>");
  }
}

}  // namespace quantrel
