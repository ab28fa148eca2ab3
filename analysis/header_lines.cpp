// Header and session lines: the release, node, instance, system and machine lines of the
// trace header, the trace-full notices, the session lines that switch the reader in and
// out of the selected session, and the XCTEND and ERROR lines of the session. Header and
// session lines are looked at for every line that no other kind took, also outside the
// selected session; they never read outside the line.
#include "analysis/resprof.h"
#include "analysis/text_scan.h"

namespace quantrel {

namespace {

// A line that begins with "Oracle": the release is the word after "Release". Returns
// whether the line was a release line (it is never counted).
bool releaseLine(ResProf& rp, std::string_view line) {
  size_t pos = line.find("Release");
  if (pos == std::string_view::npos) return false;
  if (pos + 8 > line.size()) {
    rp.malformedLine(line);
    return true;
  }
  std::string_view r = line.substr(pos + 8);
  size_t blank = r.find(' ');
  if (blank == std::string_view::npos) {
    rp.timeUnit = 0.01;
    return true;
  }
  std::string_view v = r.substr(0, blank);
  rp.dbRelease.assign(v);
  size_t dot = v.find('.');
  int32_t major = 0, minor = 0;
  if (dot == std::string_view::npos || !toInt32(v.substr(0, dot), major)) {
    rp.malformedLine(line);
    return true;
  }
  std::string_view second = v.substr(dot + 1);
  second = second.substr(0, second.find('.'));
  if (!toInt32(second, minor)) {
    rp.malformedLine(line);
    return true;
  }
  // Releases up to 8 write their times in centiseconds. The unit is only ever lowered: a
  // later release line does not undo it.
  if (major <= 8) rp.timeUnit = 0.01;
  return true;
}

void skipped(ResProf& rp, std::string_view line) {
  add32(rp.skippedLines, 1);
  if (rp.debug) rp.debugMessage("skipped line", line);
}

}  // namespace

void ResProf::onHeaderLine(std::string_view line) {
  if (beginsWith(line, "Oracle") && releaseLine(*this, line)) return;
  bool counted = true;
  if (beginsWith(line, "Node name:")) {
    nodeName.assign(trim(line.substr(10)));
  } else if (beginsWith(line, "Instance name:")) {
    instanceName.assign(trim(line.substr(14)));
  } else if (beginsWith(line, "System name:")) {
    systemName.assign(trim(line.substr(12)));
    if (systemName == "HP-UX" || systemName == "AIX") byteOrder = "big";
  } else if (beginsWith(line, "Machine:")) {
    std::string_view m = trim(line.substr(8));
    byteOrder = (m == "x86_64" || m == "i686" || m == "i586") ? "little" : "big";
  } else if (beginsWith(line, "*** DUMP FILE SIZE IS LIMITED TO ") || beginsWith(line, "*** Trace file full ***")) {
    traceFileFull = true;
  } else if (beginsWith(line, "*** SESSION ID:")) {
    // "*** SESSION ID:(123.4567) ...": the id without its parentheses.
    std::string_view f = nthWord(line.substr(15), 0);
    if (f.size() < 2) {
      malformedLine(line);
      counted = false;
    } else {
      processSID(f.substr(1, f.size() - 2));
    }
  } else if (beginsWith(line, "*** [ Unix process pid: ")) {
    size_t n = 0;
    std::string_view f = nthWord(line, 5, &n);
    if (n >= 7) {
      processSID(f);
    } else {
      skipped(*this, line);
      counted = false;
    }
  } else {
    skipped(*this, line);
    counted = false;
  }
  if (counted) add32(linesProcessed, 1);
}

void ResProf::processSID(std::string_view sid) {
  if (currentSessionId.empty()) {
    currentSessionId.assign(sid);
    inSelectedSession = true;
  } else if (sid == currentSessionId) {
    inSelectedSession = true;
  } else {
    inSelectedSession = false;
    otherSessionIds.emplace(sid);
    if (debug) debugMessage("other sid", sid);
  }
}

bool ResProf::onXctendLine(std::string_view line) {
  add32(xctendCount, 1);
  // "XCTEND rlbk=0, rd_only=1, ...": one character after each label, so a value of two
  // digits counts its first digit only. A failed conversion keeps what was added before it.
  std::string_view rest = line.substr(7);
  std::string_view f0 = nthWord(rest, 0);
  std::string_view f1 = nthWord(rest, 1);
  int32_t v = 0;
  if (f0.size() < 6 || !toInt32(f0.substr(5, 1), v)) {
    malformedLine(line);
    return true;
  }
  add32(rollbackCount, v);
  if (f1.size() < 9 || !toInt32(f1.substr(8, 1), v)) {
    malformedLine(line);
    return true;
  }
  add32(readOnlyCount, v);
  return true;
}

bool ResProf::onErrorLine(std::string_view line) {
  ERRORLine e = parseERROR(line.substr(7));
  if (e.cursor == kNA) return unreadableLine();
  stmtLastError[findHV(sym(e.cursor))] = e.err;
  return true;
}

}  // namespace quantrel
