// Execution plans: the STAT lines, each a plan row collected for its statement; a run of rows
// becomes one of the statement's distinct plans, or is merged into the equal plans already
// known (equal = same rows by id, parent, object and operation). The plan hash lets two
// analysis objects recognise equal plans. A STAT line also settles the pending recursive
// calls of a SYS statement and moves the waits of its cursor to the statement.
#include <openssl/evp.h>

#include <charconv>
#include <iterator>

#include "analysis/resprof.h"

namespace quantrel {

void PlanLine::addStatistics(const PlanLine& from, int64_t form) {
  auto add = [&](Figure f) { set(f, wrapAdd64(get(f), from.get(f))); };
  add(Cnt);
  // Forms 8 and 5 are forms 7 and 4 with the "str" figure added; str keeps the first
  // run's value in every form, so they sum like the form they extend.
  if (form == 7 || form == 8) {
    add(Cr);
    add(Pr);
    add(Pw);
    add(Time);
    add(Cost);
    add(Size);
    set(Card, wrapAdd64(get(Card), from.get(Card)) / 2);
  } else if (form == 4 || form == 5) {
    add(Cr);
    add(Pr);
    add(Pw);
    add(Time);
  }
}

void PlanRecord::addRun(const std::vector<PlanLine>& run) {
  for (size_t i = 0; i < run.size(); ++i) {
    lines[i].addStatistics(run[i], run[i].statVersion);
    lines[i].statVersion = run[i].statVersion;
  }
  add32(count, 1);
}

void PlanRecord::add(const PlanRecord& o) {
  for (size_t i = 0; i < lines.size(); ++i) lines[i].addStatistics(o.lines[i], lines[i].statVersion);
  add32(count, o.count);
}

int64_t ResProf::comparePlans(const std::vector<PlanLine>& a, const std::vector<PlanLine>& b) {
  if (a.size() != b.size()) return static_cast<int64_t>(a.size()) - static_cast<int64_t>(b.size());
  for (size_t i = 0; i < a.size(); ++i)
    if (!(a[i] == b[i])) return 1;
  return 0;
}

uint32_t ResProf::planShape(const std::vector<PlanLine>& lines) {
  uint64_t h = intHash(lines.size() + 1);
  for (const PlanLine& l : lines) {
    h = intHash(h ^ static_cast<uint32_t>(l.id)) + static_cast<uint32_t>(l.pid);
    h = intHash(h ^ static_cast<uint64_t>(l.obj)) + l.op;
  }
  h = intHash(h);
  const auto folded = static_cast<uint32_t>(h ^ (h >> 32));
  return folded == 0 ? 1 : folded;
}

namespace {
constexpr size_t kSpareRuns = 16;
// From this many plans on, a statement's shapes are looked up side by side.
constexpr size_t kIndexedPlans = 8;
}  // namespace

void ResProf::convertInterim2Permanent(Sym key) {
  if (StatementPlans* sp = plans.find(key)) convertInterim2Permanent(key, *sp);
}

void ResProf::convertInterim2Permanent(Sym key, StatementPlans& sp) {
  std::vector<PlanLine>* run = &sp.run;
  if (run->empty()) return;
  // The run waits cold since its statement's last execution, and the plans it is compared
  // with lie elsewhere: both are asked for at once instead of one after the other.
  for (const PlanLine& l : *run) __builtin_prefetch(&l);
  __builtin_prefetch(reinterpret_cast<const char*>(run->data() + run->size()) - 1);
  if (sp.size() < kIndexedPlans)
    for (size_t i = 0; i < sp.size(); i += 2) __builtin_prefetch(sp.data() + i);

  // A statement of literal SQL can collect hundreds of plans: the shape hash spares the
  // row-by-row comparison with every plan that cannot be equal.
  const uint32_t shape = planShape(*run);
  std::vector<PlanRecord>& known = sp;
  bool merged = false;
  PlanShapes* index = nullptr;
  const uint32_t* shapes = nullptr;  // the plans' shapes side by side, for many plans
  if (known.size() >= kIndexedPlans) {
    index = &planShapeIndex[key];
    if (index->base != known.data() || index->shapes.size() != known.size()) {
      index->shapes.clear();
      index->shapes.reserve(known.size());
      for (PlanRecord& plan : known) {
        if (plan.shape == 0) plan.shape = planShape(plan.lines);
        index->shapes.push_back(plan.shape);
      }
    }
    shapes = index->shapes.data();
  }
  // Every equal plan receives the run, not only the first one.
  for (size_t i = 0, n = known.size(); i < n; ++i) {
    PlanRecord& plan = known[i];
    if (!shapes && plan.shape == 0) plan.shape = planShape(plan.lines);
    if ((shapes ? shapes[i] : plan.shape) != shape || comparePlans(plan.lines, *run) != 0) continue;
    merged = true;
    plan.addRun(*run);
  }
  if (!merged) {
    known.push_back(PlanRecord{1, std::vector<PlanLine>(run->begin(), run->end()), shape});
    if (index) index->shapes.push_back(shape);
  }
  if (index) index->base = known.data();
  // The run's buffer waits for a later run, of this cursor or another; a few are enough,
  // since a cursor's rows come together.
  run->clear();
  if (spareRuns.size() < kSpareRuns) {
    spareRuns.emplace_back();
    spareRuns.back().swap(*run);
  } else {
    std::vector<PlanLine>().swap(*run);
  }
}

std::string ResProf::getPlanHash(std::string_view key, const std::vector<PlanLine>& lines, const SymTable& ops) {
  std::string data(key);
  char num[24];
  auto appendNum = [&](int64_t v) {
    auto [end, ec] = std::to_chars(num, num + sizeof num, v);
    data.append(num, end);
  };
  for (const PlanLine& l : lines) {
    appendNum(l.id);
    appendNum(l.pid);
    appendNum(l.obj);
    data += ops.name(l.op);
  }

  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  std::string hex;
  if (EVP_Digest(data.data(), data.size(), digest, &len, EVP_md5(), nullptr) != 1) return hex;
  static const char kHex[] = "0123456789ABCDEF";
  hex.reserve(2 * len);
  for (unsigned int i = 0; i < len; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0x0F];
  }
  return hex;
}

bool ResProf::onStatLine(std::string_view line) {
  // A run's first row needs its statement's plans, far in memory: they are asked for before
  // the line is read, by the cursor of the line before, which is nearly always this one's.
  // Only for a row with id 1, the rest go on with plans already at hand.
  if (lastCursorToken != kNoSym) {
    const std::string_view rest = line.substr(6), last = name(lastCursorToken);
    if (rest.size() > last.size() && rest.substr(last.size()).starts_with(" id=1 ") && rest.starts_with(last))
      if (const Sym* k = cursorToHv.find(lastCursorToken)) plans.prefetch(*k);
  }
  STATLine s = parseSTAT(line.substr(6));
  if (s.cursor == kNA) return unreadableLine();
  Sym tok = cursorSym(s.cursor);
  Sym key = findHV(tok);
  // Values of the table stay where they are while others come and go.
  StatementPlans& sp = plans[key];
  // A row with id 1 starts a new plan: the rows collected so far form one.
  if (s.id == 1) convertInterim2Permanent(key, sp);
  // The run of the statement whose rows came last is paused: it waits, maybe to the end of
  // the trace, for the next row with id 1 of its statement, so it keeps an exact copy and
  // its grown buffer goes back to the spares.
  if (key != lastPlanKey) {
    if (StatementPlans* other = plans.find(lastPlanKey); other && other->run.capacity() > other->run.size()) {
      std::vector<PlanLine>* paused = &other->run;
      std::vector<PlanLine> exact(std::make_move_iterator(paused->begin()), std::make_move_iterator(paused->end()));
      paused->swap(exact);
      exact.clear();
      if (spareRuns.size() < kSpareRuns) spareRuns.push_back(std::move(exact));
    }
    lastPlanKey = key;
  }
  std::vector<PlanLine>& rows = sp.run;
  if (rows.capacity() == 0 && !spareRuns.empty()) {
    rows.swap(spareRuns.back());
    spareRuns.pop_back();
  }
  PlanLine& pl = rows.emplace_back();
  pl.id = s.id;
  pl.pid = s.pid;
  pl.pos = s.pos;
  pl.obj = s.obj;
  pl.op = planOps.intern(s.op);
  pl.set(PlanLine::Cnt, s.cnt);
  pl.set(PlanLine::Cr, s.cr);
  pl.set(PlanLine::Pr, s.pr);
  pl.set(PlanLine::Pw, s.pw);
  pl.set(PlanLine::Str, s.str);
  pl.set(PlanLine::Time, s.time);
  pl.set(PlanLine::Cost, s.cost);
  pl.set(PlanLine::Size, s.size);
  pl.set(PlanLine::Card, s.card);
  pl.statVersion = static_cast<int32_t>(s.statVersion);

  // A SYS recursive call charged to nothing would otherwise stay pending at its depth:
  // settle it against the statement whose plan is being written. Nearly every row is at the
  // depth of its statement: the depth is looked at first, the name only where it differs.
  const LastCall* lc = lastCallByCursor.find(key);
  const int64_t d = lc && lc->hasDep ? lc->dep : -2;
  const CallKind last = lc ? lc->kind : CallKind::None;
  if (static_cast<int64_t>(curDep) == d + 1 && !name(key).starts_with("Cursor #")) {
    if (last == CallKind::Parse || last == CallKind::Exec || last == CallKind::Fetch || last == CallKind::Lob) {
      auto it = depthStat.find(curDep);
      if (it != depthStat.end() && it->second.stmtKeys.size() == 1) {
        const PICRecord* pic = statements.find(it->second.stmtKeys[0]);
        if (pic && pic->uid == 0) {
          CallKind kind = last;
          if (rd.callGraphOn) calcCGData(0, key, static_cast<int32_t>(d), curDep, CallKind::Stat);
          updateSelfStat(key, curDep, kind);
          curDep = static_cast<int32_t>(d);
          lastCallType = CallKind::Stat;
          lastCallByCursor[key].kind = CallKind::Stat;
        }
      }
    }
  }
  moveCursorWaits(tok, key, true);
  return true;
}

}  // namespace quantrel
