// Making the heap's growth present ahead of use must never change what the heap holds nor
// fail when the heap grows, shrinks or stays as it is.
#include "analysis/heap_prefault.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace quantrel {
namespace {

// Blocks of many sizes, each filled with its own byte, survive steps taken while the heap
// grows past them (the pages are asked for, never written) and after they are freed.
TEST(HeapPrefault, KeepsWhatTheHeapHoldsWhileItGrowsAndShrinks) {
  HeapPrefault prefault;
  prefault.step();  // the first look only marks the heap's end
  std::vector<std::unique_ptr<char[]>> blocks;
  std::vector<size_t> sizes;
  for (size_t i = 0; i < 400; ++i) {
    const size_t n = 64 + (i * 7919) % (96 << 10);  // up to 96 KiB: below the mmap bound
    blocks.emplace_back(new char[n]);
    std::memset(blocks.back().get(), static_cast<int>(i % 251) + 1, n);
    sizes.push_back(n);
    prefault.step();
  }
  for (size_t i = 0; i < blocks.size(); ++i) {
    const char want = static_cast<char>(i % 251 + 1);
    const char* b = blocks[i].get();
    ASSERT_EQ(b[0], want) << "block " << i;
    ASSERT_EQ(b[sizes[i] / 2], want) << "block " << i;
    ASSERT_EQ(b[sizes[i] - 1], want) << "block " << i;
  }
  // The heap may give its top back: the next steps follow it down and up again.
  blocks.clear();
  prefault.step();
  std::unique_ptr<char[]> again(new char[1 << 16]);
  std::memset(again.get(), 0x5A, 1 << 16);
  prefault.step();
  prefault.step();
  EXPECT_EQ(again[0], 0x5A);
  EXPECT_EQ(again[(1 << 16) - 1], 0x5A);
}

}  // namespace
}  // namespace quantrel
