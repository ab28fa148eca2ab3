// The heap's growth made present ahead of use (see heap_prefault.h).
#include "analysis/heap_prefault.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace quantrel {

void HeapPrefault::step() {
  if (off_) return;
  void* const end = ::sbrk(0);
  if (end == reinterpret_cast<void*>(-1)) {
    off_ = true;
    return;
  }
  const uintptr_t top = reinterpret_cast<uintptr_t>(end);
  // The first look only marks where the heap ends: what lies below was touched already.
  // A heap that shrank (the allocator gave its top back) is followed down.
  if (done_ == 0 || top <= done_) {
    done_ = top;
    return;
  }
  // Only the heap's last kPad bytes, the room the allocator adds to each request it makes
  // of the system and hands out next: the rest of the growth is the block it grew for,
  // whose unused tail (a vector's spare capacity) must not become resident.
  constexpr uintptr_t kPad = uintptr_t{128} << 10;
  const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  const uintptr_t from = std::max(done_, top > kPad ? top - kPad : 0) & ~(page - 1);
  done_ = top;
  if (::madvise(reinterpret_cast<void*>(from), static_cast<size_t>(top - from), MADV_POPULATE_WRITE) != 0) {
    // A kernel without the request: the pages come on first touch, as without this. Any
    // other failure (the heap shrank meanwhile, a signal) only skips this step.
    if (errno == EINVAL || errno == ENOSYS || errno == EPERM) off_ = true;
  }
}

}  // namespace quantrel
