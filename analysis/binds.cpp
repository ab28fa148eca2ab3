// Bind capture: the bind blocks of a trace ("BINDS #" with " Bind#" entries, old-style
// " bind " lines, "RPC BINDS:" blocks, values that continue as memory dumps), the bind lists
// they make, their ids and per-statement counts, and the placeholder names of a statement.
// Handlers never read outside the line they are given; a field that does not convert makes
// the line a malformed line and the parse goes on. Equal bind lists are stored once.
#include <limits>

#include "analysis/resprof.h"
#include "analysis/text_scan.h"

namespace quantrel {

namespace {

// The data type of an "  oacdty=" or " bind " line: the second '='-separated field without
// its last four characters ("01 mxl" gives 1). False when the line has no such field or it
// does not convert.
bool dtyOfSecondField(std::string_view line, int32_t& dty) {
  Pieces<2> p = splitPieces<2>(line, '=');
  std::string_view second, digits;
  if (!p.get(1, second) || !cut(second, 0, 4, digits)) return false;
  return toInt32(digits, dty);
}

// The bind number of a " bind " or RPC bind line: from the 7th character up to the first
// ':' (or the end of the line), or the previous index + 1 when that is not a number.
int32_t bindIndexAfterColumn6(std::string_view line, int32_t previous) {
  std::string_view rest = line.size() > 6 ? line.substr(6) : std::string_view();
  size_t colon = rest.find(':');
  int32_t idx;
  if (toInt32(rest.substr(0, colon), idx)) return idx;
  int32_t next = previous;
  add32(next, 1);
  return next;
}

// Two hexadecimal digits compared as text with "63": the byte is above 0x63 (a century or
// year byte of an Oracle date).
inline bool above63(std::string_view s, size_t at) { return s.substr(at, 2) > std::string_view("63"); }

}  // namespace

// ---- the pending element -------------------------------------------------------------

// The pending element itself stays: a bind whose own lines set no data type or value
// repeats those of the bind before it.
void ResProf::addPendingBind() {
  if (rd.pendingBindIndex < 0) return;
  if (spareBinds.empty()) {
    currentBinds.push_back(rd.pendingBind);
    return;
  }
  BindElem e = std::move(spareBinds.back());
  spareBinds.pop_back();
  e.dty = rd.pendingBind.dty;
  e.value.assign(rd.pendingBind.value);  // into the kept buffer
  currentBinds.push_back(std::move(e));
}

// ---- "BINDS #" blocks and their entries ----------------------------------------------

bool ResProf::onBindsHeader(std::string_view line) {
  addPendingBind();
  saveCurrentBinds(rd.bindKey);
  // The cursor number sits between "BINDS #" and the final ':'.
  std::string_view cursor = line.size() >= 8 ? line.substr(7, line.size() - 8) : std::string_view();
  rd.lastCursor = cursorSym(cursor);
  rd.lastKey = findHV(rd.lastCursor);
  rd.pendingBindIndex = -1;
  rd.bindKey = rd.lastKey;
  return true;
}

bool ResProf::onBindHeader(std::string_view line) {
  rd.bindIdKnown = false;
  addPendingBind();
  int32_t idx;
  if (toInt32(line.substr(std::min<size_t>(6, line.size())), idx)) {
    rd.pendingBindIndex = idx;
  } else {
    add32(rd.pendingBindIndex, 1);
  }
  return true;
}

bool ResProf::onOldBind(std::string_view line) {
  rd.bindIdKnown = false;
  addPendingBind();
  rd.pendingBindIndex = bindIndexAfterColumn6(line, rd.pendingBindIndex);
  static constexpr std::string_view kNoDef = " (No oacdef for this bind)";
  if (line.size() >= 27 && line.ends_with(kNoDef)) {
    rd.pendingBind = BindElem{};
    return true;
  }
  int32_t dty;
  if (!dtyOfSecondField(line, dty)) {
    // The bind keeps its place in the list, with a type that names no type: not the
    // type of the bind before it.
    rd.pendingBind.dty = kUnreadableDty;
    malformedLine(line);
    return false;
  }
  rd.pendingBind.dty = dty;
  return true;
}

bool ResProf::onNoOacdef(std::string_view) {
  rd.bindIdKnown = false;
  rd.pendingBind = BindElem{};
  return true;
}

bool ResProf::onOacdty(std::string_view line) {
  rd.bindIdKnown = false;
  int32_t dty;
  if (!dtyOfSecondField(line, dty)) {
    // Not the type of the bind before it (the pending element keeps that until now).
    rd.pendingBind.dty = kUnreadableDty;
    malformedLine(line);
    return false;
  }
  rd.pendingBind.dty = dty;
  return true;
}

// Runs also when bind capture is off (but not when it is disabled outright).
bool ResProf::onAvl(std::string_view line) {
  // Inside a statement text too: what its header held back is done first (see handleLine).
  if (rd.holding) settleHeldHeader();
  static constexpr std::string_view kAvl = " avl=";
  size_t at = line.find(kAvl);
  if (at == std::string_view::npos) return false;
  rd.bindIdKnown = false;
  std::string_view rest = line.substr(at + kAvl.size());
  rest = rest.substr(0, rest.find(' '));
  int64_t n;
  if (!toInt64(rest, n)) {
    malformedLine(line);
    return false;
  }
  if (n == 0) rd.pendingBind.value = "NULL";
  // VARCHAR2 and VARCHAR values are shown in quotes.
  rd.expectedValueLength = (rd.pendingBind.dty == 1 || rd.pendingBind.dty == 9) ? wrapAdd64(n, 2) : n;
  return true;
}

bool ResProf::onBindValue(std::string_view line, size_t prefixLen) {
  rd.bindIdKnown = false;
  std::string_view value = line.substr(std::min(prefixLen, line.size()));
  // The trace could not show the value; a memory dump of it follows.
  if (value.find("Unhandled datatype (") != std::string_view::npos &&
      value.find(") found in k") != std::string_view::npos)
    value = {};
  rd.pendingBind.value.assign(value);
  rd.inBindValue = true;
  return true;
}

// A line inside a bind value that does not end it.
bool ResProf::onInsideValue(std::string_view line) {
  rd.bindIdKnown = false;
  static constexpr std::string_view kDump = "Dump of memory from ";
  static constexpr std::string_view kInvalid = "  An invalid number has been seen";
  if (beginsWith(line, kDump)) {
    rd.inMemoryDump = true;
    return true;
  }
  if (beginsWith(line, kInvalid)) {
    rd.invalidNumberSeen = true;
    return false;
  }
  // A value that continues over several plain lines keeps only its first line.
  if (rd.invalidNumberSeen || !rd.inMemoryDump) return true;

  // A dump line: address, hexadecimal words, then the character view in brackets.
  size_t open = line.find('[');
  if (open == std::string_view::npos || line.find(']') == std::string_view::npos) return true;
  size_t blank = line.find(' ');
  if (blank == std::string_view::npos || blank > open) {
    malformedLine(line);
    return false;
  }
  std::string hex;
  hex.reserve(open - blank);
  for (char c : line.substr(blank, open - blank))
    if (c != ' ') hex.push_back(c);

  std::string& value = rd.pendingBind.value;
  if (byteOrder == "little") {
    hex = flipWords(hex);
  } else if (byteOrder.empty()) {
    const int32_t dty = rd.pendingBind.dty;
    if (dty == 180 || dty == 181 || dty == 231) {
      // Guess the byte order from the first word of a timestamp: its century and year bytes
      // are both above 0x63; a little-endian dump shows them in the second half of the word.
      std::string_view sample;
      if (value.size() >= 8) sample = value;
      else if (hex.size() >= 8) sample = hex;
      if (!sample.empty()) {
        if (above63(sample, 0) && above63(sample, 2)) {
          byteOrder = "big";
        } else if (above63(sample, 4) && above63(sample, 6)) {
          byteOrder = "little";
          hex = flipWords(hex);
        }
      }
    }
  }

  // At most twice the announced length in hexadecimal digits.
  int64_t limit = rd.expectedValueLength <= 0 ? 0
                  : rd.expectedValueLength > std::numeric_limits<int64_t>::max() / 2
                      ? std::numeric_limits<int64_t>::max()
                      : rd.expectedValueLength * 2;
  int64_t room = limit - static_cast<int64_t>(value.size());
  if (room > 0) value.append(hex, 0, static_cast<size_t>(std::min<int64_t>(room, hex.size())));
  return true;
}

// ---- "RPC BINDS:" blocks -------------------------------------------------------------

bool ResProf::onRpcBindsHeader(std::string_view line) {
  rd.bindIdKnown = false;
  addPendingBind();
  saveCurrentBinds(rd.bindKey);
  rd.pendingBindIndex = -1;
  rd.inRpcBinds = true;  // the block's lines are consumed either way
  if (rd.rpcKey == symNA) {
    // No "RPC CALL:" came before: the binds belong to no statement and are not kept.
    rd.bindKey = symNA;
    malformedLine(line);
    return false;
  }
  rd.lastKey = rd.rpcKey;
  rd.bindKey = rd.rpcKey;
  return true;
}

// One line inside an "RPC BINDS:" block that does not end it; the reader has already
// added the element of the line before.
bool ResProf::onRpcBindLine(std::string_view line) {
  rd.bindIdKnown = false;
  static constexpr std::string_view kVal = " val=";
  size_t at = line.find(kVal);
  if (at == std::string_view::npos) return false;  // other lines of the block are ignored
  if (rd.rpcKey == symNA) return false;            // a block without its RPC call
  if (at < 6) {
    malformedLine(line);
    return false;
  }
  // "<n>: dty=<t> ... val=<value>": the first two blank-separated fields are the bind
  // number with its ':' and the data type.
  Pieces<2> t = splitPieces<2>(line.substr(6, at - 6), ' ');
  std::string_view first, second, number, digits;
  int32_t dty;
  if (!t.get(0, first) || !t.get(1, second) || !cut(first, 0, 1, number) || !cut(second, 4, 0, digits) ||
      !toInt32(digits, dty)) {
    malformedLine(line);
    return false;
  }
  rd.pendingBind.dty = dty;
  rd.pendingBind.value.assign(line.substr(at + kVal.size()));
  rd.pendingBindIndex = bindIndexAfterColumn6(line, rd.pendingBindIndex);
  std::string name = ":";
  name += number;
  // The names of an RPC statement accumulate over its executions.
  bindNames[rd.rpcKey].push_back(std::move(name));
  return true;
}

// ---- bind lists ----------------------------------------------------------------------

void ResProf::saveCurrentBinds(Sym key) {
  const bool known = rd.bindIdKnown && rd.bindIdCount == currentBinds.size();
  rd.bindIdKnown = false;
  if (currentBinds.empty()) return;
  const int64_t id = known ? rd.bindId : getBindSetId(currentBinds);
  // The statement's index slot is requested before the list store is searched, so that
  // the two lookups wait for memory together.
  if (const BindSetTable* t = stmtBindSets.find(key)) t->prefetch(id);
  // --maxbinds=n: a statement analyses its first n distinct lists; a later new list is
  // neither kept nor counted, while the lists already analysed go on being counted.
  if (const size_t limit = bindSetLimit(); limit != SIZE_MAX) {
    const auto* sets = stmtBindSets.find(key);
    if (sets && sets->size() >= limit && !sets->contains(id)) {
      bindSetCE.erase(key);
      recycleCurrentBinds();
      return;
    }
  }
  if (id != 0) {
    // Stored once per distinct list: an equal list already there is not copied again.
    bindSets.put(id, currentBinds);
  }
  CE4BindSet ce;
  if (const CE4BindSet* p = bindSetCE.find(key)) ce = *p;
  stmtBindSets[key][id].add(BindSetData{1, ce.c, ce.e});
  bindSetCE.erase(key);
  recycleCurrentBinds();
}

// The bind block has ended (this is the line after its last value): what saving its list
// will read, the list store's slot and the statement's table, is requested now, many lines
// before the next block saves it. The list's id is kept for the save: every handler that
// changes the list or its pending element forgets it.
void ResProf::prefetchBindSave() {
  if (currentBinds.empty() && rd.pendingBindIndex < 0) return;
  int64_t id = getBindSetId(currentBinds);
  rd.bindIdCount = currentBinds.size();
  if (rd.pendingBindIndex >= 0) {
    id = bindSetIdStep(id, currentBinds.size(), rd.pendingBind);
    ++rd.bindIdCount;
  }
  rd.bindId = id;
  rd.bindIdKnown = true;
  bindSets.prefetch(id);
  if (const BindSetTable* t = stmtBindSets.find(rd.bindKey)) t->prefetch();
  // While the lists are few, they stay in the cache and the steps below would only cost.
  rd.bindSaveAhead = bindSets.size() > 4096 ? 2 : 0;
}

// The later steps of the above, one per call line (the line that ends the block is most
// often a call line itself): each reads what the step before asked for and asks for what
// it leads to, the place of the stored list's address, then the stored list, where the
// save would otherwise wait for each in turn. Reads only.
void ResProf::prefetchBindSaveTargets() {
  const uint8_t step = rd.bindSaveAhead--;
  if (!rd.bindIdKnown) {
    rd.bindSaveAhead = 0;
    return;
  }
  if (step == 2) {
    rd.bindListPosition = bindSets.likelyPosition(rd.bindId);
    if (const char* const* place = bindSets.placeOf(rd.bindListPosition)) __builtin_prefetch(place);
  } else if (const char* list = bindSets.listAt(rd.bindListPosition)) {
    // Its first two lines: the id, the count and the first elements.
    const uintptr_t at = reinterpret_cast<uintptr_t>(list);
    __builtin_prefetch(list);
    __builtin_prefetch(reinterpret_cast<const void*>(at + 64));
  }
}

// The elements go to the spare list with their buffers; a bound keeps it from holding more
// than the longest lists need.
void ResProf::recycleCurrentBinds() {
  rd.bindIdKnown = false;
  if (spareBinds.size() < 4096)
    for (BindElem& e : currentBinds) spareBinds.push_back(std::move(e));
  currentBinds.clear();
}

int64_t ResProf::getBindSetId(const std::vector<BindElem>& list) {
  int64_t id = 0;
  for (size_t i = 0; i < list.size(); ++i) id = bindSetIdStep(id, i, list[i]);
  return id;
}

// The id of a list from the id of its first `position` elements and the next element.
int64_t ResProf::bindSetIdStep(int64_t id, size_t position, const BindElem& e) {
  id = hash("i", 1, wrapAdd64(id, static_cast<int64_t>(position)));
  id = hash("dty", 3, wrapAdd64(id, e.dty));
  return hash(e.value.data(), e.value.size(), id);
}

std::vector<std::string> ResProf::getBindNames(std::string_view text) {
  auto nameChar = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '$' || c == '_' ||
           c == '-';
  };
  std::vector<std::string> names;
  std::string name;
  bool inName = false;
  for (char c : text) {
    if (!inName) {
      if (c == ':') {
        name = ":";
        inName = true;
      }
    } else if (nameChar(c)) {
      name.push_back(c);
    } else {
      // The character that ends a name does not start the next one (":a:b" gives ":a").
      if (name.size() >= 2) names.push_back(name);
      inName = false;
    }
  }
  if (inName && name.size() >= 2) names.push_back(name);
  return names;
}

// Each 32-bit word written as eight hexadecimal digits has its four bytes reversed. A tail
// shorter than a word is kept as it is.
std::string ResProf::flipWords(std::string_view hex) {
  std::string out(hex);
  for (size_t g = 0; g + 8 <= out.size(); g += 8) {
    std::swap(out[g], out[g + 6]);
    std::swap(out[g + 1], out[g + 7]);
    std::swap(out[g + 2], out[g + 4]);
    std::swap(out[g + 3], out[g + 5]);
  }
  return out;
}

}  // namespace quantrel
