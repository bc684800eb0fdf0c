// The memory that the print backend hands out for the scaler's row buffers
// and step tables (backend::ScalerMemory in print_backend.h); the scaler
// takes all of its memory through it.
#pragma once

#include <cstddef>

namespace tarnwick {

// Blocks must be zero-filled and stay put until freed.
struct BlockAllocator {
  void* (*alloc)(size_t bytes, void* context);  // zero-filled, or null
  void (*free)(void* block, void* context);
  void* context;
};

}  // namespace tarnwick
