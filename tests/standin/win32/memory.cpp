// Global and heap memory of the Linux platforms.
//
// Fixed global blocks are their own pointers; moveable ones have handles that
// differ from their pointers and a lock count, as on Windows. Blocks asked
// for without zeroing are filled with 0xCD, so that code which relies on
// fresh memory being zero shows it.
#include <cstdlib>
#include <cstring>

#include "tests/standin/win32/model.h"

namespace tarnwick::platform {
namespace {

// Larger requests fail, as they would for want of address space.
constexpr size_t kMaxBlock = size_t{1} << 40;
constexpr uint8_t kFreshFill = 0xCD;

// Only compared, never dereferenced: HeapAlloc and HeapFree take this one value for a heap.
const HANDLE kProcessHeap = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x00050008));

// Null means that the request was above the limit or malloc failed. A request for zero bytes gets
// one byte, so that it still has an address of its own to serve as a key in the tables.
Memory NewMemory(size_t bytes, bool zero) {
  if (bytes > kMaxBlock) return nullptr;
  Memory memory(static_cast<uint8_t*>(std::malloc(bytes == 0 ? 1 : bytes)));
  if (memory) std::memset(memory.get(), zero ? 0 : kFreshFill, bytes == 0 ? 1 : bytes);
  return memory;
}

}  // namespace

// Does the allocation without trace, call count or injected failure, which GlobalAlloc adds around
// it.
HGLOBAL AllocGlobal(UINT flags, size_t bytes) {
  Memory data = NewMemory(bytes, (flags & GMEM_ZEROINIT) != 0);
  if (!data) return nullptr;
  Model& m = TheModel();
  bool moveable = (flags & GMEM_MOVEABLE) != 0;
  // The address has to be read before `data` is moved into the table on the next line. For a fixed
  // block it is both the key and the handle.
  uintptr_t handle = moveable ? m.NewHandle() : reinterpret_cast<uintptr_t>(data.get());
  // The size kept is the one asked for, so GlobalSize reports 0 for an empty block although one
  // byte was allocated.
  m.globals[handle] = GlobalBlock{moveable, bytes, std::move(data), 0};
  return reinterpret_cast<HGLOBAL>(handle);
}

void FreeGlobal(HGLOBAL handle) { TheModel().globals.erase(reinterpret_cast<uintptr_t>(handle)); }

// Counts nothing when the handle is unknown. CallersGlobal adds that for handles that come from
// the program.
GlobalBlock* FindGlobal(HGLOBAL handle) {
  auto& globals = TheModel().globals;
  auto it = globals.find(reinterpret_cast<uintptr_t>(handle));
  return it == globals.end() ? nullptr : &it->second;
}

namespace {

// A global block the caller handed over, or null (an unknown one is counted).
GlobalBlock* CallersGlobal(const char* function, HGLOBAL handle) {
  if (handle == nullptr) return nullptr;
  GlobalBlock* block = FindGlobal(handle);
  if (block == nullptr) TheModel().Invalid(function, "unknown or freed global block", handle);
  return block;
}

}  // namespace
}  // namespace tarnwick::platform

using namespace tarnwick::platform;

extern "C" HGLOBAL WINAPI GlobalAlloc(UINT uFlags, SIZE_T dwBytes) {
  Call call("GlobalAlloc");
  call.Hex("uFlags", uFlags).Num("dwBytes", static_cast<int64_t>(dwBytes));
  HGLOBAL result = call.Failing() ? nullptr : AllocGlobal(uFlags, dwBytes);
  call.Handle("result", result);
  return result;
}

extern "C" HGLOBAL WINAPI GlobalFree(HGLOBAL hMem) {
  Call call("GlobalFree");
  call.Handle("hMem", hMem);
  HGLOBAL result = nullptr;
  if (hMem != nullptr) {
    // GlobalFree reports success with null and failure by giving the handle back. The lock count
    // is not looked at, so a locked block is freed as well.
    if (CallersGlobal("GlobalFree", hMem) != nullptr) {
      FreeGlobal(hMem);
    } else {
      result = hMem;
    }
  }
  call.Handle("result", result);
  return result;
}

extern "C" LPVOID WINAPI GlobalLock(HGLOBAL hMem) {
  Call call("GlobalLock");
  call.Handle("hMem", hMem);
  LPVOID result = nullptr;
  if (GlobalBlock* block = CallersGlobal("GlobalLock", hMem)) {
    // Fixed blocks carry no lock count, and for them the returned pointer equals the handle.
    if (block->moveable) ++block->locks;
    result = block->data.get();
  }
  call.Handle("result", result);
  return result;
}

extern "C" BOOL WINAPI GlobalUnlock(HGLOBAL hMem) {
  Call call("GlobalUnlock");
  call.Handle("hMem", hMem);
  BOOL result = FALSE;
  if (GlobalBlock* block = CallersGlobal("GlobalUnlock", hMem)) {
    // The result is TRUE only while locks remain. After two GlobalLock calls the first unlock
    // returns TRUE, the second FALSE, and a third is counted as invalid. For a fixed block the
    // call does nothing and returns FALSE.
    if (block->moveable && block->locks == 0) {
      TheModel().Invalid("GlobalUnlock", "block not locked", hMem);
    } else if (block->moveable) {
      --block->locks;
      result = block->locks > 0 ? TRUE : FALSE;
    }
  }
  call.Num("result", result);
  return result;
}

extern "C" SIZE_T WINAPI GlobalSize(HGLOBAL hMem) {
  Call call("GlobalSize");
  call.Handle("hMem", hMem);
  GlobalBlock* block = CallersGlobal("GlobalSize", hMem);
  // An empty block and an unknown handle both give 0, but only the unknown handle is counted as
  // invalid.
  SIZE_T result = block == nullptr ? 0 : block->size;
  call.Num("result", static_cast<int64_t>(result));
  return result;
}

extern "C" HANDLE WINAPI GetProcessHeap(void) {
  Call call("GetProcessHeap");
  call.Handle("result", kProcessHeap);
  return kProcessHeap;
}

extern "C" LPVOID WINAPI HeapAlloc(HANDLE hHeap, DWORD dwFlags, SIZE_T dwBytes) {
  Call call("HeapAlloc");
  call.Handle("hHeap", hHeap).Hex("dwFlags", dwFlags).Num("dwBytes", static_cast<int64_t>(dwBytes));
  LPVOID result = nullptr;
  if (hHeap != kProcessHeap) {
    // A null heap fails quietly, while any other wrong handle is counted.
    if (hHeap != nullptr) TheModel().Invalid("HeapAlloc", "unknown heap", hHeap);
  } else if (!call.Failing()) {
    Memory memory = NewMemory(dwBytes, (dwFlags & HEAP_ZERO_MEMORY) != 0);
    // Taken before the move below, because the address is the key that HeapFree searches for. If
    // the allocation failed it is null and nothing is entered in the table.
    result = memory.get();
    if (memory) TheModel().heap[reinterpret_cast<uintptr_t>(result)] = std::move(memory);
  }
  call.Handle("result", result);
  return result;
}

extern "C" BOOL WINAPI HeapFree(HANDLE hHeap, DWORD dwFlags, LPVOID lpMem) {
  Call call("HeapFree");
  call.Handle("hHeap", hHeap).Hex("dwFlags", dwFlags).Handle("lpMem", lpMem);
  Model& m = TheModel();
  BOOL result = FALSE;
  if (hHeap != kProcessHeap) {
    m.Invalid("HeapFree", "unknown heap", hHeap);
  } else if (lpMem == nullptr) {
    // Freeing null is a successful no-op and leaves the table alone.
    result = TRUE;
  } else if (m.heap.erase(reinterpret_cast<uintptr_t>(lpMem)) == 1) {
    result = TRUE;
  } else {
    // Erasing the entry frees the block, so a second free of the same pointer finds nothing and is
    // counted here.
    m.Invalid("HeapFree", "unknown or freed heap block", lpMem);
  }
  call.Num("result", result);
  return result;
}
