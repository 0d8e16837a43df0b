// Test support for the system layer: the system heap over the chip's heap
// memory, the layer started, and the newest system-layer log line.
#pragma once

#include <string>

#include "chip.h"
#include "chip_io.h"
#include "dalsys.h"
#include "dalsys_log.h"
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

// The text of the newest stored log record (age 0) or an older one.
inline std::string log_text(uint32_t age) {
  char text[200];
  dalsys_log_text(dalsys_log_recent(age), text, sizeof text);
  return text;
}
inline std::string last_log() { return log_text(0); }

// True when one of the newest n records has the text.
inline bool logged_recently(const std::string& text, uint32_t n = 4) {
  for (uint32_t age = 0; age < n; ++age)
    if (log_text(age) == text) return true;
  return false;
}

}  // namespace dalsys_test
