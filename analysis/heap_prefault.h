// Makes the pages that the heap has just grown by present before the analysis touches them.
// In a virtual machine a first touch of a page can cost a trap of tens of microseconds,
// while one request for a run of pages costs a microsecond or two per page. Only what the
// allocator has already taken from the system is asked for (never more memory), and
// nothing is written: a page's contents and the allocator's bookkeeping stay as they are.
#pragma once

#include <cstdint>

namespace quantrel {

class HeapPrefault {
 public:
  // Makes present what the heap has grown by since the last call. Cheap when it has not.
  void step();

 private:
  uintptr_t done_ = 0;  // the heap's end as the last call left it (0: not looked at yet)
  bool off_ = false;    // the system cannot do it: no further tries
};

}  // namespace quantrel
