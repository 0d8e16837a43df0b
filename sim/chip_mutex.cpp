// The hardware mutexes shared by every processor ("CORE_TOP_CSR" region): a
// mutex register takes the first non-zero owner tag written while it reads 0,
// ignores other tags while held, and is freed by writing 0.
#include "chip.h"

namespace sim {

void Chip::build_hw_mutexes() {
  memory_.add_registers("core_top_csr", kCoreTopCsrBase, kCoreTopCsrSize);
  for (uint32_t id = 0; id < kHwMutexCount; id++) {
    uint32_t addr = kHwMutexBase + kHwMutexStride * id;
    Register& r = memory_.reg(addr);
    r.writable = 0xff;
    r.on_write = [this, addr](uint32_t old_value, uint32_t written) {
      if (old_value != 0 && (written & 0xff) != 0) memory_.reg(addr).value = old_value;
    };
  }
}

}  // namespace sim
