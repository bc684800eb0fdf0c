// Global and heap memory of the stand-in, and the accounting that tells a
// test whether anything leaked or was freed twice.
#include <cstring>

#include "tests/platform/fixture.h"

namespace tarnwick::standin::testing {
namespace {

using PlatformMemory = PlatformTest;

TEST_F(PlatformMemory, FixedBlocksAreTheirPointersMoveableOnesAreNot) {
  HGLOBAL fixed = GlobalAlloc(GPTR, 16);
  HGLOBAL moveable = GlobalAlloc(GHND, 16);
  ASSERT_NE(fixed, nullptr);
  ASSERT_NE(moveable, nullptr);
  EXPECT_EQ(GlobalLock(fixed), fixed);
  void* data = GlobalLock(moveable);
  EXPECT_NE(data, nullptr);
  EXPECT_NE(data, moveable);
  EXPECT_EQ(GlobalSize(moveable), 16u);
  EXPECT_TRUE(GlobalUnlock(fixed) == FALSE);
  EXPECT_EQ(GlobalUnlock(moveable), FALSE);  // lock count back to 0
  EXPECT_EQ(GlobalFree(fixed), nullptr);
  EXPECT_EQ(GlobalFree(moveable), nullptr);
  EXPECT_EQ(LiveHandles(), HandleCounts{});
  EXPECT_EQ(InvalidHandleUses(), 0);
}

TEST_F(PlatformMemory, ZeroInitIsHonouredAndFreshMemoryIsNotZero) {
  struct Case {
    UINT flags;
    uint8_t expected;
  };
  // GPTR and GHND include the zero-fill flag; the bare flags must show the 0xCD pattern, so that
  // code which wrongly relies on zeroed memory is noticed.
  for (Case c : {Case{GMEM_FIXED, 0xCD}, Case{GPTR, 0}, Case{GMEM_MOVEABLE, 0xCD}, Case{GHND, 0}}) {
    HGLOBAL block = GlobalAlloc(c.flags, 64);
    auto* bytes = static_cast<uint8_t*>(GlobalLock(block));
    ASSERT_NE(bytes, nullptr) << c.flags;
    for (int i = 0; i < 64; ++i)
      ASSERT_EQ(bytes[i], c.expected) << "flags " << c.flags << " byte " << i;
    GlobalUnlock(block);
    GlobalFree(block);
  }
  HANDLE heap = GetProcessHeap();
  auto* zeroed = static_cast<uint8_t*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, 32));
  auto* fresh = static_cast<uint8_t*>(HeapAlloc(heap, 0, 32));
  EXPECT_EQ(zeroed[31], 0);
  EXPECT_EQ(fresh[31], 0xCD);
  EXPECT_TRUE(HeapFree(heap, 0, zeroed));
  EXPECT_TRUE(HeapFree(heap, 0, fresh));
}

TEST_F(PlatformMemory, LockCountsNest) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 8);
  GlobalLock(block);
  GlobalLock(block);
  // This counts locked blocks and not locks: two locks on one block give 1.
  EXPECT_EQ(LockedGlobals(), 1);
  EXPECT_NE(GlobalUnlock(block), FALSE);  // still locked once
  EXPECT_EQ(GlobalUnlock(block), FALSE);
  EXPECT_EQ(LockedGlobals(), 0);
  EXPECT_EQ(InvalidHandleUses(), 0);
  // FALSE is also what the last proper unlock returns, so only the invalid count tells the surplus
  // call apart.
  EXPECT_EQ(GlobalUnlock(block), FALSE);  // one unlock too many
  EXPECT_EQ(InvalidHandleUses(), 1);
  GlobalFree(block);
}

TEST_F(PlatformMemory, LeaksAndDoubleFreesAreCounted) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 8);
  void* object = HeapAlloc(GetProcessHeap(), 0, 24);
  EXPECT_EQ(LiveHandles().global, 1);
  EXPECT_EQ(LiveHandles().heap, 1);

  EXPECT_EQ(GlobalFree(block), nullptr);
  EXPECT_EQ(GlobalFree(block), block);  // failure returns the handle
  EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, object));
  EXPECT_FALSE(HeapFree(GetProcessHeap(), 0, object));
  EXPECT_EQ(GlobalLock(block), nullptr);
  EXPECT_EQ(GlobalSize(block), 0u);
  // The four are the second GlobalFree, the second HeapFree, and the lock and size query on the
  // freed handle.
  EXPECT_EQ(InvalidHandleUses(), 4);
  EXPECT_EQ(LiveHandles(), HandleCounts{});
  EXPECT_EQ(InvalidUseLog().size(), 4u);
}

TEST_F(PlatformMemory, NullHandlesFailWithoutCountingAsInvalid) {
  // Null is also GlobalFree's success value, so the result alone doesn't show whether a block was
  // freed.
  EXPECT_EQ(GlobalFree(nullptr), nullptr);
  EXPECT_EQ(GlobalLock(nullptr), nullptr);
  EXPECT_EQ(GlobalUnlock(nullptr), FALSE);
  EXPECT_EQ(GlobalSize(nullptr), 0u);
  EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, nullptr));
  EXPECT_EQ(HeapAlloc(nullptr, 0, 8), nullptr);
  EXPECT_EQ(InvalidHandleUses(), 0);
}

TEST_F(PlatformMemory, ForeignHeapIsRefused) {
  HANDLE other = reinterpret_cast<HANDLE>(uintptr_t{0x1234568});
  EXPECT_EQ(HeapAlloc(other, 0, 8), nullptr);
  void* mine = HeapAlloc(GetProcessHeap(), 0, 8);
  EXPECT_FALSE(HeapFree(other, 0, mine));
  EXPECT_EQ(InvalidHandleUses(), 2);
  // The refused HeapFree must leave the block alive, or this free with the right heap would fail.
  EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, mine));
}

TEST_F(PlatformMemory, ImpossibleSizesFail) {
  // This is the largest SIZE_T: adding even one byte for bookkeeping would wrap to 0, so an
  // unchecked sum could turn the request into a tiny block.
  EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, ~SIZE_T{0}), nullptr);
  EXPECT_EQ(HeapAlloc(GetProcessHeap(), 0, ~SIZE_T{0}), nullptr);
  EXPECT_EQ(LiveHandles(), HandleCounts{});
}

TEST_F(PlatformMemory, ConfigureForgetsHandlesButKeepsTheirMemory) {
  auto* object = static_cast<uint8_t*>(HeapAlloc(GetProcessHeap(), 0, 16));
  Configure(SmallConfig());
  EXPECT_EQ(LiveHandles(), HandleCounts{});
  std::memset(object, 1, 16);  // still writable: a stale pointer reads nothing freed
  // After Configure the old pointer is unknown, so freeing it is refused and counted although the
  // memory itself still exists.
  EXPECT_FALSE(HeapFree(GetProcessHeap(), 0, object));
  EXPECT_EQ(InvalidHandleUses(), 1);
  // The HeapAlloc above came before Configure, which sets the call counts back to zero.
  EXPECT_EQ(CallCount("HeapAlloc"), 0);
}

}  // namespace
}  // namespace tarnwick::standin::testing
