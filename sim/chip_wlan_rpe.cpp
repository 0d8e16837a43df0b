// The receive protocol engine's registers with behaviour. The error word shares
// its address with the interrupt group's clear register: a read gives the last
// error, a write clears group bits as for every group.
#include "chip_wlan_rpe.h"

#include "chip.h"
#include "chip_wlan.h"

namespace sim {

namespace {
constexpr uint64_t kCommandTicks = 38;  // 2 us
}

void RpeModel::build() {
  AddressSpace& m = chip_.memory();
  m.reg(kRpeErrorInfo).compute = [this] { return error_word_; };
  m.reg(kRpeQueueCmd).on_write = [this](uint32_t, uint32_t written) {
    ++commands_;
    chip_.memory().hw_set(kRpeQueueCmd, written | 2);
    chip_.clock().schedule_in(kCommandTicks, [this] {
      if (held_) return;
      chip_.memory().hw_set(kRpeQueueCmd, chip_.memory().hw_value(kRpeQueueCmd) & ~2u);
    });
  };
}

void RpeModel::bar_outside_agreement(uint32_t sta, uint32_t tid, uint32_t reason) {
  error_word_ = (sta & 0x1f) << 16 | (tid & 0xf) << 21 | (reason & 0xf) << 28;
  chip_.wlan().raise_source(kRpeBarSource);
}

void RpeModel::hold_queue_command(bool held) {
  held_ = held;
  if (!held) chip_.memory().hw_set(kRpeQueueCmd, chip_.memory().hw_value(kRpeQueueCmd) & ~2u);
}

}  // namespace sim
