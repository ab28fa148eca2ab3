// Wait events and wait details: the WAIT lines. Each wait's event, detail keys and object are
// worked out once and its histogram bucket counted (a SQL*Net-from wait's held back until
// the wait is classed); the wait then waits in its cursor's list until the cursor's next
// call names its statement (cursor_transfer.cpp), and is filed there once: the
// per-statement wait records, the read, datafile, latch, enqueue and parallel-execution
// tables and the object statistics. This runs for about every second line of a trace: one
// lookup of the event name, no allocation for a known event, and nothing read outside the
// line's fields.
#include <charconv>
#include <cstdio>

#include "analysis/resprof.h"
#include "analysis/text_scan.h"

namespace quantrel {

namespace {

constexpr std::string_view kSqlNetFrom = "SQL*Net message from ";
constexpr std::string_view kSqlNet = "SQL*Net ";

enum class Detail { None, Read, Latch, Enqueue, Px };

// Which detail table an event feeds, by its name (exact names first, then prefixes).
Detail detailKind(std::string_view nam) {
  if (nam.empty()) return Detail::None;
  switch (nam[0]) {
    case 'd':
      if (nam == "direct path read" || nam == "db file scattered read" || nam == "db file sequential read")
        return Detail::Read;
      return Detail::None;
    case 'l':
      if (nam == "latch free" || nam == "latch activity") return Detail::Latch;
      // Current releases name latch waits "latch: <latch name>"; the older "latch :"
      // spelling is kept as well. Their p2 is the latch number in both cases.
      if (beginsWith(nam, "latch :") || beginsWith(nam, "latch: ")) return Detail::Latch;
      return Detail::None;
    case 'e':
      if (nam == "enqueue" || beginsWith(nam, "enq: ")) return Detail::Enqueue;
      return Detail::None;
    case 'P':
      if (beginsWith(nam, "PX Deq")) return Detail::Px;
      return Detail::None;
    default: return Detail::None;
  }
}

inline int hexValue(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  if (u >= 'a' && u <= 'z') u = static_cast<unsigned char>(u - 'a' + 'A');
  return u > 64 ? u - 55 : u - 48;
}

enum class EnqueueDecode { Ok, TooShort, NotANumber };

// The enqueue key of a p1: the hexadecimal form holds two bytes of lock name, then the
// mode, whose digits are read as a decimal number ("54580006" gives "TX,6").
// A form of four digits or fewer has no room for both and gives TooShort; a p1 or a mode
// that is not a decimal number gives NotANumber.
EnqueueDecode decodeEnqueue(std::string_view p1, std::string& key) {
  int32_t v;
  if (!toInt32(p1, v)) return EnqueueDecode::NotANumber;
  char hex[16];
  int n = std::snprintf(hex, sizeof hex, "%x", static_cast<uint32_t>(v));
  if (n <= 4) return EnqueueDecode::TooShort;
  int32_t mode;
  if (!toInt32(std::string_view(hex + 4, static_cast<size_t>(n - 4)), mode)) return EnqueueDecode::NotANumber;
  key.clear();
  key += ResProf::hex2char(std::string_view(hex, 2));
  key += ResProf::hex2char(std::string_view(hex + 2, 2));
  key += ',';
  char m[16];
  auto r = std::to_chars(m, m + sizeof m, mode);
  key.append(m, r.ptr);
  return EnqueueDecode::Ok;
}

}  // namespace

int64_t ResProf::registerEvent(std::string_view nam) {
  auto it = eventIdByName.find(nam);
  if (it != eventIdByName.end()) return it->second;
  int64_t id = hash(nam, 0);
  eventIdByName.emplace(std::string(nam), id);
  eventNameById[id] = std::string(nam);
  // Whether a SQL*Net-from event's waits may be idle is decided once, when the name is
  // first met.
  if (beginsWith(nam, kSqlNetFrom)) sqlNetFromEvents[id] = std::string(nam);
  return id;
}

bool ResProf::noteWait(const WLine& w, PendingWait& p) {
  // The event name's id and kind are worked out once per name, kept by the name's place in
  // eventIdByName (which only grows); an event's id never changes once registered.
  uint32_t& recent = recentEventPlace[w.nam.size() & 7];
  auto known = eventIdByName.end();
  if (recent != 0 && eventIdByName.begin()[recent - 1].first == w.nam) {
    known = eventIdByName.begin() + (recent - 1);
  } else {
    known = eventIdByName.find(w.nam);
    if (known == eventIdByName.end()) {
      registerEvent(w.nam);
      known = eventIdByName.find(w.nam);
    }
    recent = static_cast<uint32_t>(known - eventIdByName.begin()) + 1;
  }
  const size_t es = static_cast<size_t>(known - eventIdByName.begin());
  if (es >= waitEventInfo.size() || !waitEventInfo[es].known) {
    WaitEventInfo info;
    info.id = known->second;
    info.detail = static_cast<uint8_t>(detailKind(w.nam));
    // Whether a name's waits may be idle was settled when the name was registered: a name
    // first registered as an idle twin never is.
    info.sqlNetFrom = beginsWith(w.nam, kSqlNetFrom) && sqlNetFromEvents.count(info.id) != 0;
    info.sqlNet = w.nam.starts_with(kSqlNet);
    info.known = true;
    if (es >= waitEventInfo.size()) waitEventInfo.resize(es + 1);
    waitEventInfo[es] = info;
  }
  const WaitEventInfo ev = waitEventInfo[es];
  const int64_t id = ev.id;
  p.id = id;
  p.ela = w.ela;
  p.sqlNetFrom = ev.sqlNetFrom;
  p.held = false;

  if (histogramMode != HistogramMode::None) {
    const int64_t bucket = calcHistIndex(w.ela);
    // A SQL*Net-from wait's bucket waits until the wait is classed (idle or not).
    if (ev.sqlNetFrom) {
      p.held = true;
      p.bucket = bucket;
    } else {
      ++eventHistogram[id][bucket];
    }
  }

  bool converted = true;
  Detail detail = static_cast<Detail>(ev.detail);
  switch (detail) {
    case Detail::Read:
      p.detail1 = w.p3;
      p.detail2 = w.p1;
      break;
    case Detail::Latch: p.detail1 = w.p2; break;
    case Detail::Enqueue: {
      std::string k;
      switch (decodeEnqueue(w.p1, k)) {
        case EnqueueDecode::Ok: p.detail1 = k; break;
        case EnqueueDecode::TooShort:
          // A well-formed number, just no name and mode in it.
          detail = Detail::None;
          break;
        case EnqueueDecode::NotANumber:
          detail = Detail::None;
          converted = false;
          break;
      }
      break;
    }
    case Detail::Px:
      if (auto k = pxKey(w.p1)) {
        p.detail1 = *k;
      } else {
        detail = Detail::None;
        converted = false;
      }
      break;
    case Detail::None: break;
  }
  p.detail = static_cast<uint8_t>(detail);

  // A detail key that did not convert costs only its detail statistic: the wait stays in
  // the object statistics like every other wait.
  p.obj = w.obj != 0 && w.obj != -1 && !ev.sqlNet ? w.obj : 0;
  return converted;
}

void ResProf::fileWait(const PendingWait& p, Sym key, Sym objKey) {
  // The statement's row is found once for its tables (values never move when other
  // entries come).
  uint32_t* cells = stmtRows.cellsOf(key);
  waitsByStmt.inRow(key, cells)[p.id].addWait(p.ela);
  switch (static_cast<Detail>(p.detail)) {
    case Detail::Read:
      readStat.inRow(key, cells)[p.detail1.view()].addWait(p.ela);
      datafileStat.inRow(key, cells)[p.detail2.view()].addWait(p.ela);
      break;
    case Detail::Latch: latchStat.inRow(key, cells)[p.detail1.view()].addWait(p.ela); break;
    case Detail::Enqueue: enqueueStat.inRow(key, cells)[p.detail1.view()].addWait(p.ela); break;
    case Detail::Px: pxStat.inRow(key, cells)[p.detail1.view()].addWait(p.ela); break;
    case Detail::None: break;
  }
  if (p.obj != 0) {
    ObjEventMap& objects = objKey == key ? objStat.inRow(key, cells) : objStat[objKey];
    objects[{p.obj, p.id}].addWait(p.ela);
  }
}

namespace {

// A wait filed under `key` to stay there until a move takes it: its held bucket is held
// there too.
void fileHeld(ResProf& rp, const PendingWait& p, Sym key) {
  if (p.held) rp.sqlNetBuckets[key][p.id].push_back(p.bucket);
  rp.fileWait(p, key, key);
}

}  // namespace

void ResProf::settlePendingWaits(std::vector<PendingWait>& log, Sym interim) {
  for (const PendingWait& p : log) fileHeld(*this, p, interim);
  log.clear();
}

bool ResProf::processWAIT(const WLine& w, Sym key) {
  PendingWait p;
  const bool converted = noteWait(w, p);
  fileHeld(*this, p, key);
  return converted;
}

char ResProf::hex2char(std::string_view s) {
  if (s.size() < 2) return 0;
  return static_cast<char>(static_cast<uint8_t>(16 * hexValue(s[0]) + hexValue(s[1])));
}

std::optional<std::string> ResProf::enqueueKey(std::string_view p1) {
  std::string key;
  if (decodeEnqueue(p1, key) != EnqueueDecode::Ok) return std::nullopt;
  return key;
}

std::optional<std::string> ResProf::pxKey(std::string_view p1) {
  int64_t v;
  if (!toInt64(p1, v)) return std::nullopt;
  if ((v & 0x10000000) == 0) return std::string("sleep");
  unsigned s = static_cast<unsigned>(static_cast<uint64_t>(v) & 0xFFFF);
  if (s == 65535) return std::string("QC");
  char buf[16];
  std::snprintf(buf, sizeof buf, "P%03u", s);
  return std::string(buf);
}

bool ResProf::onWaitLine(std::string_view line) {
  WLine w = parseWAIT(line.substr(6));
  if (w.cursor == kNA) return unreadableLine();
  // A wait belongs to the statement that the cursor's next call (or header, or plan line)
  // names: it waits in the cursor's list until then (cursor_transfer.cpp files it there).
  // A token's interim key never changes once made, so the pair is reused as it stands.
  // (The interim key becomes a statement of its own only at the end of the trace, for a
  // cursor whose statement never came.) The cursor's calls look for the waits to move by
  // openCursors, which only grows.
  const Sym tok = cursorSym(w.cursor);
  if (tok != lastWaitCursor) {
    lastWaitCursor = tok;
    lastWaitKey = interimKey(tok);
    lastWaitLog = &pendingWaits[tok];
    openCursors[tok] = 1;
  }
  const Sym key = lastWaitKey;
  bool converted;
  if (pendingWaitLimit == 0) {
    converted = processWAIT(w, key);
  } else {
    std::vector<PendingWait>& log = *lastWaitLog;
    if (log.empty()) {
      // The first wait of the cursor since its waits last moved: its statement's tables
      // are asked for now, to be at hand when the next call files the waits there.
      prefetchWaitTargets(tok);
    } else if (log.size() >= pendingWaitLimit) {
      settlePendingWaits(log, key);
    }
    converted = noteWait(w, log.emplace_back());
  }
  if (!converted) malformedLine(line);
  add64(waitElaTotal, w.ela);
  if (lastTim == kMin64) add64(pendingWaitEla, w.ela);
  lastCallType = CallKind::Wait;
  return true;
}

}  // namespace quantrel
