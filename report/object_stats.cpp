// Object statistics: the waits that named a database object, per object and event, for
// the session and for each statement, objects named after the words of the plan rows that
// use them. Fills only the report's derived tables (object names, per-object totals);
// object and event names come from the trace and are escaped in HTML.
#include <algorithm>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/resprof.h"
#include "report/format.h"
#include "report/html.h"

namespace quantrel {

namespace {

// ---- the words of an operation text, read as UTF-8 ------------------------------------

// The next code point of `s` at `i` (advancing `i`), or false when the bytes there are no
// well-formed UTF-8 (overlong forms, surrogates and values past U+10FFFF included).
bool nextCodePoint(std::string_view s, size_t& i, char32_t& cp) {
  const auto byte = [&s](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = byte(i);
  size_t len;    // bytes of the sequence
  char32_t min;  // the smallest code point that needs this many bytes
  if (b0 < 0x80) {
    cp = b0;
    ++i;
    return true;
  }
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    cp = b0 & 0x1F;
    min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    cp = b0 & 0x0F;
    min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    cp = b0 & 0x07;
    min = 0x10000;
  } else {
    return false;
  }
  if (s.size() - i < len) return false;
  for (size_t k = 1; k < len; ++k) {
    const unsigned char b = byte(i + k);
    if ((b & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  i += len;
  return true;
}

// The characters of Unicode's White_Space property.
bool isUnicodeSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Splits at runs of white space; false when the text is not valid UTF-8.
bool splitWords(std::string_view s, std::vector<std::string_view>& out) {
  out.clear();
  size_t i = 0, wordStart = 0;
  bool inWord = false;
  while (i < s.size()) {
    const size_t at = i;
    char32_t cp;
    if (!nextCodePoint(s, i, cp)) return false;
    if (isUnicodeSpace(cp)) {
      if (inWord) out.push_back(s.substr(wordStart, at - wordStart));
      inWord = false;
    } else if (!inWord) {
      inWord = true;
      wordStart = at;
    }
  }
  if (inWord) out.push_back(s.substr(wordStart));
  return true;
}

// Whether the word, upper-cased, is "FIXED". Besides the ASCII letters only two characters
// upper-case into its letters: the dotless i (to I) and the ligature fi (to FI).
bool upperIsFixed(std::string_view word) {
  std::string upper;
  size_t i = 0;
  while (i < word.size()) {
    char32_t cp;
    if (!nextCodePoint(word, i, cp)) return false;
    if (cp >= 'a' && cp <= 'z') upper += static_cast<char>(cp - 'a' + 'A');
    else if (cp < 0x80) upper += static_cast<char>(cp);
    else if (cp == 0x131) upper += 'I';
    else if (cp == 0xFB01) upper += "FI";
    else return false;  // upper-cases to no ASCII letter
    if (upper.size() > 5) return false;
  }
  return upper == "FIXED";
}

// ---- the tables ------------------------------------------------------------------------

// The figures of an event's row after its name cell.
const ColumnFormat kHtmlFigures("<td>%s%%<td>%ss<td>%s<td>%ss<td>%ss<td>%ss</tr>");
const ColumnFormat kTextFigures("  %7s%%  %11ss  %9s  %9ss %9ss %9ss");

// One event of an object: its name, its record and the time it sorts by.
struct ByEla {
  std::string_view name;
  const WRecord* rec = nullptr;
  int64_t ela = 0;
};

// One object of a table: its number, its events and their summed time.
struct ObjectEvents {
  int64_t obj = 0;
  const EventMap* events = nullptr;
  int64_t ela = 0;
};

// The title, head and rows of one table; `objects` is sorted here.
void printObjectTable(const ResProf& rp, std::vector<ObjectEvents>& objects, bool session) {
  const bool htmlForm = rp.isHtml();
  const double t = rp.timeUnit;

  if (htmlForm) {
    rp.pr(session ? "<div class=sectionTitle>Session Objects Statistics</div>"
                  : "<div class=sectionTitle>Statement Objects Statistics</div>");
    rp.pr(
        "<table width=75% class=tp>\n<tr> <th rowspan=2 width=25%>Object/Event<th rowspan=2 width=10%> % Time "
        "<th rowspan=2 width=10%> Seconds <th rowspan=2 width=10%> Calls <th colspan=3 width=30%> - Time per Call "
        "-</tr><tr> <th width=10%> Avg <th width=10%> Min <th width=10%> Max </tr>");
  } else {
    rp.pr(session ? "\n\nSession Objects Statistics\n" + std::string(50, '=')
                  : "\nStatement Objects Statistics\n" + std::string(28, '-'));
    rp.pr(std::string(81, ' ') + "--------- Time Per Call --------");
    rp.pr(
        "Object/Event                                    % Time       Seconds      Calls         Avg        Min        Max");
    rp.pr(
        "--------------------------------------------  --------  ------------  ---------  ---------- ---------- ----------");
  }

  // Each object's time; the grand total covers every object and event of the table.
  int64_t grandTotal = 0;
  for (ObjectEvents& o : objects) {
    o.ela = 0;
    for (const auto& [id, rec] : *o.events) add64(o.ela, rec.ela);
    add64(grandTotal, o.ela);
  }
  // The larger time first; equal times by object number, so the table is the same on
  // every run.
  std::sort(objects.begin(), objects.end(), [](const ObjectEvents& a, const ObjectEvents& b) {
    if (a.ela != b.ela) return a.ela > b.ela;
    return a.obj < b.obj;
  });

  std::vector<ByEla> events;
  // Every row is built in this one buffer and handed to pr.
  std::string line;
  line.reserve(256);
  for (const ObjectEvents& o : objects) {
    if (htmlForm) {
      line = "<tr><td class=leftaligned colspan=7>";
      html::appendEscaped(line, rp.getObjName(o.obj));
      line += "</tr>";
      rp.pr(line);
    } else {
      rp.pr(padRight(rp.getObjName(o.obj), 44));
    }

    events.clear();
    for (const auto& [id, rec] : *o.events) {
      auto name = rp.eventNameById.find(id);
      if (name == rp.eventNameById.end()) throw std::runtime_error("object statistics: an event id without a name");
      events.push_back({name->second, &rec, rec.ela});
    }
    // The larger time first; equal times by name.
    std::sort(events.begin(), events.end(), [](const ByEla& a, const ByEla& b) {
      if (a.ela != b.ela) return a.ela > b.ela;
      return a.name < b.name;
    });
    for (const ByEla& e : events) {
      const WRecord& w = *e.rec;
      const std::string percent = ResProf::approxPercents(w.ela, grandTotal);
      const std::string seconds = ResProf::commify(static_cast<double>(w.ela) * t, 4);
      const std::string calls = ResProf::commify(static_cast<double>(w.count), 0);
      const std::string avg = ResProf::commify(static_cast<double>(w.ela) * t / static_cast<double>(w.count), 4);
      const std::string minSec = ResProf::commify(static_cast<double>(w.minEla) * t, 4);
      const std::string maxSec = ResProf::commify(static_cast<double>(w.maxEla) * t, 4);
      if (htmlForm) {
        line = "<tr><td class=leftaligned>&nbsp;&nbsp;&nbsp;&nbsp;";
        html::appendEscaped(line, e.name);
        kHtmlFigures.appendTo(line, {percent, seconds, calls, avg, minSec, maxSec});
      } else {
        line = "    ";
        line += e.name;
        if (e.name.size() < 40) line.append(40 - e.name.size(), ' ');
        kTextFigures.appendTo(line, {percent, seconds, calls, avg, minSec, maxSec});
      }
      rp.pr(line);
    }
  }

  rp.pr(htmlForm ? "</table>" : "");
}

}  // namespace

void ResProf::getObjNamesFromStatLines() {
  std::vector<std::string_view> words;
  plans.forEach([&](Sym, const std::vector<PlanRecord>& list) {
    for (const PlanRecord& plan : list) {
      for (const PlanLine& line : plan.lines) {
        if (!splitWords(planOps.name(line.op), words) || words.size() < 2) continue;
        std::string name(words.front());
        if (upperIsFixed(words[1])) {
          name += ' ';
          name += words[1];
        }
        name += ' ';
        name += words.back();
        objNames[line.obj] = std::move(name);
      }
    }
  });
}

std::string ResProf::getObjName(int64_t id) const {
  auto it = objNames.find(id);
  if (it == objNames.end()) return "Obj#(" + std::to_string(id) + ")";
  return it->second + " [" + std::to_string(id) + "]";
}

void ResProf::populateObjStatPerObj() {
  // Built anew on each call, so that a second report from the same model shows the same
  // totals instead of doubled ones.
  objStatPerObj.clear();
  objStat.forEach([this](Sym, const ObjEventMap& objects) {
    for (const auto& [k, rec] : objects) objStatPerObj[k.obj][k.event].add(rec);
  });
}

void ResProf::printObjStat() {
  if (objStat.empty()) return;
  populateObjStatPerObj();
  std::vector<ObjectEvents> rows;
  rows.reserve(objStatPerObj.size());
  for (const auto& [obj, events] : objStatPerObj) rows.push_back({obj, &events, 0});
  printObjectTable(*this, rows, true);
}

void ResProf::printObjStat(Sym key) const {
  if (objStat.empty()) return;
  const ObjEventMap* objects = objStat.find(key);
  if (objects == nullptr || objects->empty()) return;
  // The statement's events grouped by object, each object's in the order they were met.
  FlatMap<int64_t, EventMap> byObject;
  for (const auto& [k, rec] : *objects) byObject[k.obj][k.event] = rec;
  std::vector<ObjectEvents> rows;
  rows.reserve(byObject.size());
  for (const auto& [obj, events] : byObject) rows.push_back({obj, &events, 0});
  printObjectTable(*this, rows, false);
}

}  // namespace quantrel
