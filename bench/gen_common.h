// gen_common.h: the pieces that every mode of gen_trace shares: the deterministic random
// numbers, the buffered output with its number formats, the wait events with their
// parameter names, and the 19c trace preamble and wall-clock stamps. Nothing here may use
// floating point or the standard library's random engines: the same seed must give the
// same bytes on every platform.
#pragma once

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace gen {

// ---- deterministic randomness -------------------------------------------------------

// splitmix64: tiny, fast, and the same sequence on every platform and library.
class Rng {
 public:
  explicit Rng(uint64_t seed) : s_(seed ^ 0x6A09E667F3BCC909ull) {}
  uint64_t next() {
    uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint64_t below(uint64_t n) { return n <= 1 ? 0 : next() % n; }
  int64_t between(int64_t lo, int64_t hi) {  // inclusive
    return lo + static_cast<int64_t>(below(static_cast<uint64_t>(hi - lo) + 1));
  }
  // True with probability num/den.
  bool chance(uint64_t num, uint64_t den) { return below(den) < num; }
  // A value in [lo, hi] whose power-of-two band is chosen uniformly: small values are as
  // frequent as large ones per band, which is how wait times and row counts spread.
  int64_t spread(int64_t lo, int64_t hi) {
    int blo = bitLen(lo), bhi = bitLen(hi);
    int b = static_cast<int>(between(blo, bhi));
    int64_t a = b == 0 ? 0 : std::max<int64_t>(lo, int64_t{1} << (b - 1));
    int64_t z = std::min<int64_t>(hi, b >= 63 ? hi : (int64_t{1} << b) - 1);
    return between(a, z);
  }
  template <class T>
  const T& pick(const std::vector<T>& v) {
    return v[below(v.size())];
  }

 private:
  static int bitLen(int64_t v) {
    int n = 0;
    while (v > 0) {
      ++n;
      v >>= 1;
    }
    return n;
  }
  uint64_t s_;
};

// ---- output -------------------------------------------------------------------------

class Out {
 public:
  explicit Out(std::FILE* f) : f_(f) { buf_.reserve(kChunk + (1 << 16)); }
  Out& s(std::string_view t) {
    buf_.append(t);
    return *this;
  }
  Out& c(char ch) {
    buf_.push_back(ch);
    return *this;
  }
  Out& n(int64_t v) {
    char tmp[24];
    auto r = std::to_chars(tmp, tmp + sizeof tmp, v);
    buf_.append(tmp, r.ptr);
    return *this;
  }
  // Zero-padded to `width` digits.
  Out& z(int64_t v, int width) {
    char tmp[24];
    auto r = std::to_chars(tmp, tmp + sizeof tmp, v);
    for (int i = static_cast<int>(r.ptr - tmp); i < width; ++i) buf_.push_back('0');
    buf_.append(tmp, r.ptr);
    return *this;
  }
  Out& hex(uint64_t v, int width, bool upper) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char tmp[16];
    int len = 0;
    do {
      tmp[len++] = digits[v & 15];
      v >>= 4;
    } while (v != 0 && len < 16);
    for (int i = len; i < width; ++i) buf_.push_back('0');
    while (len > 0) buf_.push_back(tmp[--len]);
    return *this;
  }
  void nl() {
    buf_.push_back('\n');
    if (buf_.size() >= kChunk) flush();
  }
  void flush() {
    if (!buf_.empty() && std::fwrite(buf_.data(), 1, buf_.size(), f_) != buf_.size()) {
      std::perror("gen_trace: write");
      std::exit(1);
    }
    written_ += buf_.size();
    buf_.clear();
  }
  uint64_t size() const { return written_ + buf_.size(); }

 private:
  static constexpr size_t kChunk = size_t{1} << 20;
  std::FILE* f_;
  std::string buf_;
  uint64_t written_ = 0;
};

// ---- wait events --------------------------------------------------------------------

enum Ev {
  evSeqRead,
  evScatRead,
  evDirectRead,
  evDirectReadTemp,
  evDirectWriteTemp,
  evParallelRead,
  evReadByOther,
  evBufferBusy,
  evToClient,
  evFromClient,
  evMoreDataTo,
  evBreakReset,
  evLogFileSync,
  evLogSwitch,
  evLatchCBC,
  evLatchSP,
  evLatchFree,
  evEnqTX,
  evEnqTM,
  evEnqSQ,
  evLibCacheLock,
  evLibCachePin,
  evCursorPinS,
  evMutexX,
  evPxExecReply,
  evPxParseReply,
  evPxJoinAck,
  evPxSignalAck,
  evPxCreditSend,
  evGcCr2Way,
  evGcCur2Way,
  evGcCrGrant,
  evPgaMemOp,
  evDiskFileOps,
  evCount
};

struct EvDef {
  const char* name;
  const char* p1;
  const char* p2;
  const char* p3;
};

// Parameter names as the server writes them; none holds an '=' (the line is split at it).
inline constexpr EvDef kEv[evCount] = {
    {"db file sequential read", "file#", "block#", "blocks"},
    {"db file scattered read", "file#", "block#", "blocks"},
    {"direct path read", "file number", "first dba", "block cnt"},
    {"direct path read temp", "file number", "first dba", "block cnt"},
    {"direct path write temp", "file number", "first dba", "block cnt"},
    {"db file parallel read", "files", "blocks", "requests"},
    {"read by other session", "file#", "block#", "class#"},
    {"buffer busy waits", "file#", "block#", "class#"},
    {"SQL*Net message to client", "driver id", "#bytes", "p3"},
    {"SQL*Net message from client", "driver id", "#bytes", "p3"},
    {"SQL*Net more data to client", "driver id", "#bytes", "p3"},
    {"SQL*Net break/reset to client", "driver id", "break?", "p3"},
    {"log file sync", "buffer#", "sync scn", "p3"},
    {"log file switch completion", "p1", "p2", "p3"},
    {"latch: cache buffers chains", "address", "number", "tries"},
    {"latch: shared pool", "address", "number", "why"},
    {"latch free", "address", "number", "why"},
    {"enq: TX - row lock contention", "name|mode", "usn<<16 | slot", "sequence"},
    {"enq: TM - contention", "name|mode", "object #", "table/partition"},
    {"enq: SQ - contention", "name|mode", "object #", "0"},
    {"library cache lock", "handle address", "lock address", "100*mode+namespace"},
    {"library cache pin", "handle address", "pin address", "100*mode+namespace"},
    {"cursor: pin S wait on X", "idn", "value", "where"},
    {"library cache: mutex X", "idn", "value", "where"},
    {"PX Deq: Execute Reply", "sleeptime/senderid", "passes", "p3"},
    {"PX Deq: Parse Reply", "sleeptime/senderid", "passes", "p3"},
    {"PX Deq: Join ACK", "sleeptime/senderid", "passes", "p3"},
    {"PX Deq: Signal ACK EXT", "sleeptime/senderid", "passes", "p3"},
    {"PX Deq Credit: send blkd", "sleeptime/senderid", "passes", "qref"},
    {"gc cr block 2-way", "p1", "p2", "p3"},
    {"gc current block 2-way", "p1", "p2", "p3"},
    {"gc cr grant 2-way", "p1", "p2", "p3"},
    {"PGA memory operation", "p1", "p2", "p3"},
    {"Disk file operations I/O", "FileOperation", "fileno", "filetype"},
};

inline constexpr int64_t kDriverId = 1413697536;  // "TCP" as the client driver id
// Enqueue name and mode packed as the server does: two name bytes, then the mode.
inline constexpr int64_t kEnqTX6 = (int64_t{'T'} << 24) | (int64_t{'X'} << 16) | 6;  // 1415053318
inline constexpr int64_t kEnqTX4 = (int64_t{'T'} << 24) | (int64_t{'X'} << 16) | 4;
inline constexpr int64_t kEnqTM3 = (int64_t{'T'} << 24) | (int64_t{'M'} << 16) | 3;  // 1414332419
inline constexpr int64_t kEnqSQ6 = (int64_t{'S'} << 24) | (int64_t{'Q'} << 16) | 6;
// Parallel-execution sender ids: bit 28 set, low 16 bits the slave number or 0xFFFF.
inline constexpr int64_t kPxSlave = 0x10010000;
inline constexpr int64_t kPxQC = 0x1001FFFF;

// ---- time stamps and the preamble ---------------------------------------------------

// Days since 1970-01-01 to year, month, day (proleptic Gregorian).
inline void civil(int64_t days, int64_t& y, int& m, int& d) {
  days += 719468;
  int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  int64_t doe = days - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = yoe + era * 400;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  if (m <= 2) ++y;
}

// A wall-clock stamp as "*** " lines write it, from local microseconds since 1970 (the
// trace's zone is +01:00).
inline void writeStamp(Out& out, int64_t localUs) {
  int64_t secs = localUs / 1000000, frac = localUs % 1000000;
  int64_t y;
  int m, d;
  civil(secs / 86400, y, m, d);
  int64_t sod = secs % 86400;
  out.n(y).c('-').z(m, 2).c('-').z(d, 2).c('T').z(sod / 3600, 2).c(':').z(sod / 60 % 60, 2).c(':');
  out.z(sod % 60, 2).c('.').z(frac, 6).s("+01:00");
}

// The 19c file header and the session lines, up to and including the empty line after them.
inline void writePreamble(Out& out, int64_t localUs) {
  const char* lines[] = {
      "Trace file /u01/app/oracle/diag/rdbms/bench/BENCH1/trace/BENCH1_ora_24816.trc",
      "Oracle Database 19c Enterprise Edition Release 19.0.0.0.0 - Production",
      "Version 19.21.0.0.0",
      "Build label:    RDBMS_19.21.0.0.0DBRU_LINUX.X64_230923",
      "ORACLE_HOME:    /u01/app/oracle/product/19.0.0/dbhome_1",
      "System name:\tLinux",
      "Node name:\tdbhost01.example.com",
      "Release:\t5.4.17-2136.324.5.3.el8uek.x86_64",
      "Version:\t#2 SMP Mon Sep 11 17:07:41 PDT 2023",
      "Machine:\tx86_64",
      "Instance name: BENCH1",
      "Redo thread mounted by this instance: 1",
      "Oracle process number: 57",
      "Unix process pid: 24816, image: oracle@dbhost01.example.com",
      "",
      "",
  };
  for (const char* l : lines) {
    out.s(l);
    out.nl();
  }
  out.s("*** ");
  writeStamp(out, localUs);
  out.s(" (BENCHPDB(3))");
  out.nl();
  static const char* sess[][2] = {{"SESSION ID", "1234.56789"},
                                  {"CLIENT ID", ""},
                                  {"SERVICE NAME", "bench.example.com"},
                                  {"MODULE NAME", "JDBC Thin Client"},
                                  {"ACTION NAME", ""},
                                  {"CLIENT DRIVER", "jdbcthin : 19.3.0.0.0"},
                                  {"CONTAINER ID", "3"}};
  for (const auto& kv : sess) {
    out.s("*** ").s(kv[0]).s(":(").s(kv[1]).s(") ");
    writeStamp(out, localUs);
    out.nl();
  }
  out.nl();
}

// The wall clock of the first trace line: 2024-03-05T09:15:02.123456Z.
inline constexpr int64_t kWall0 = 1709630102123456LL;

}  // namespace gen
