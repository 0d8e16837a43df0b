// The processor's power sequencer (SPM): control, delays, PMIC data and the command
// memory, plain latches except the read-only size field.
#include "chip.h"

namespace sim {

namespace {
constexpr uint32_t kSpmBase = 0xfb219000;
constexpr uint32_t kSpmSize = 0x1000;
constexpr uint32_t kSpmInfo = kSpmBase + 0x04;  // bits 24..29: command memory in words
constexpr uint32_t kSpmCommandWords = 32;
}  // namespace

void Chip::build_spm() {
  memory_.add_registers("spm", kSpmBase, kSpmSize);
  Register& info = memory_.reg(kSpmInfo);
  info.value = kSpmCommandWords << 24;
  info.writable = 0;
}

}  // namespace sim
