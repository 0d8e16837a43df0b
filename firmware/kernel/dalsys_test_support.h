// Test support for the system layer: the system heap over the chip's heap
// memory, the layer started, and the newest system-layer log line.
#pragma once

#include <string>

#include "chip.h"
#include "chip_io.h"
#include "dalsys.h"
#include "pending_stubs.h"
#include "sys_heap.h"

namespace dalsys_test {

constexpr uint32_t kHeapAddr = 0xd7c1000;
constexpr uint32_t kHeapBytes = 0xc0000;

// Runs on the core, before the first allocation.
inline void start_system_layer() {
  uint8_t* heap = static_cast<uint8_t*>(chip_to_host(kHeapAddr, kHeapBytes));
  sys_heap_init(heap, heap + kHeapBytes);
  DALSYS_InitMod(nullptr);
}

inline std::string last_log() {
  const pending_dalsys_log_entry* e = pending_dalsys_log_recent(0);
  return e ? e->text : "";
}

}  // namespace dalsys_test
