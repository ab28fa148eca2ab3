// gen_events.cpp: the distinct-events mode of gen_trace. Two statements run on and on, and
// every WAIT line names an event of its own, so that the program's memory grows with event
// names alone. The names fall into the classes that the analysis treats apart: latches,
// enqueues and parallel-execution waits (each with its detail statistics), SQL*Net waits
// from the client (held back and classed idle or not) and plain events.
#include "gen_common.h"
#include "gen_modes.h"

namespace gen {

namespace {

class EventsGen {
 public:
  EventsGen(uint64_t seed, std::FILE* f) : rng_(seed), out_(f) {}

  void run(uint64_t events) {
    int64_t tim0 = 5793511830707 + static_cast<int64_t>(rng_.below(1000000000));
    now_ = tim0;
    writePreamble(out_, kWall0 + 3600LL * 1000000);
    static const char* const texts[2] = {"BEGIN app_queue.drain(:1); END;",
                                         "SELECT PAYLOAD FROM APP_QUEUE WHERE QUEUE_ID = :1"};
    static const int octs[2] = {47, 3};
    static const int64_t hvs[2] = {1846203715, 3512077094};
    static const char* const sqlids[2] = {"7kq2w0b1h8f3c", "0d9vx4a6m2s1p"};
    for (int s = 0; s < 2; ++s) {
      now_ += rng_.spread(50, 500);
      out_.s("PARSING IN CURSOR #").n(s + 3).s(" len=").n(static_cast<int64_t>(std::strlen(texts[s])));
      out_.s(" dep=0 uid=112 oct=").n(octs[s]).s(" lid=112 tim=").n(now_).s(" hv=").n(hvs[s]);
      out_.s(" ad='9b1c0e7f").n(s).s("' sqlid='").s(sqlids[s]).c('\'');
      out_.nl();
      out_.s(texts[s]);
      out_.nl();
      out_.s("END OF STMT");
      out_.nl();
      call("PARSE", s + 3, 1, 0);
    }
    // Runs of waits of one statement, each run closed by a call of it.
    for (uint64_t i = 0; i < events;) {
      int cursor = 3 + static_cast<int>(rng_.below(2));
      uint64_t run = 1 + rng_.below(64);
      for (uint64_t k = 0; k < run && i < events; ++k, ++i) wait(cursor, i);
      call(cursor == 3 ? "EXEC" : "FETCH", cursor, 0, cursor == 3 ? 1 : rng_.between(0, 10));
    }
    out_.flush();
  }

 private:
  void call(const char* kind, int cursor, int mis, int64_t rows) {
    int64_t c = rng_.spread(5, 500);
    now_ += c;
    out_.s(kind).s(" #").n(cursor).s(":c=").n(c).s(",e=").n(c + rng_.between(0, 20)).s(",p=0,cr=");
    out_.n(rng_.between(0, 9)).s(",cu=0,mis=").n(mis).s(",r=").n(rows).s(",dep=0,og=1,plh=");
    out_.n(cursor == 3 ? 0 : 2718433054).s(",tim=").n(now_);
    out_.nl();
  }

  // One WAIT line of event number i, the class chosen by i.
  void wait(int cursor, uint64_t i) {
    int64_t ela = rng_.spread(1, 20000);
    now_ += ela;
    out_.s("WAIT #").n(cursor).s(": nam='");
    switch (i % 5) {
      case 0:
        out_.s("latch: l").z(static_cast<int64_t>(i), 7).s("' ela= ").n(ela);
        out_.s(" address=").n(1610612736 + static_cast<int64_t>(rng_.below(4096)) * 64);
        out_.s(" number=").n(static_cast<int64_t>(i % 977)).s(" tries=0");
        break;
      case 1:
        // An enqueue's name|mode packs two name bytes and the mode, here "ZZ" in mode 6.
        out_.s("enq: ZZ - e").z(static_cast<int64_t>(i), 7).s("' ela= ").n(ela);
        out_.s(" name|mode=1515847686 id1=").n(rng_.between(1, 99999)).s(" id2=0");
        break;
      case 2:
        // Parallel-execution sender ids: bit 28 set, the slave number in the low bits.
        out_.s("PX Deq: q").z(static_cast<int64_t>(i), 7).s("' ela= ").n(ela);
        out_.s(" sleeptime/senderid=").n(268500992 + rng_.between(1, 8)).s(" passes=1 p3=0");
        break;
      case 3:
        out_.s("SQL*Net message from c").z(static_cast<int64_t>(i), 7).s("' ela= ").n(ela);
        out_.s(" driver id=1413697536 #bytes=1 p3=0");
        break;
      default: out_.s("e").z(static_cast<int64_t>(i), 7).s(" wait' ela= ").n(ela).s(" p1=0 p2=0 p3=0"); break;
    }
    out_.s(" obj#=-1 tim=").n(now_);
    out_.nl();
  }

  Rng rng_;
  Out out_;
  int64_t now_ = 0;
};

}  // namespace

void writeEventsTrace(uint64_t seed, uint64_t events, std::FILE* f) {
  EventsGen g(seed, f);
  g.run(events);
}

}  // namespace gen
