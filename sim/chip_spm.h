// The sleep hardware of the subsystem core: the power sequencer (SPM) that turns
// the core's wait for interrupt into clock gating or a power collapse, the
// wake-up timer (KTIMER frame 2, line 148), and the cache-maintenance ready bit.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "chip_clock.h"

namespace sim {

class Chip;

class Spm {
 public:
  static constexpr uint32_t kBase = 0xfb219000;
  static constexpr uint32_t kSize = 0x1000;
  static constexpr uint32_t kInfo = kBase + 0x04;     // bits 24..29: command memory in words
  static constexpr uint32_t kStatus = kBase + 0x1c;   // read only, see below
  static constexpr uint32_t kControl = kBase + 0x30;  // bit 0 enable, 4..10 start, 16 selected
  static constexpr uint32_t kCommands = kBase + 0x80;
  static constexpr uint32_t kCommandWords = 32;
  // Status bits: the core is powered down; its collapse waits for the
  // resource-power processor (handshake command 7).
  static constexpr uint32_t kStatusPoweredDown = 0x1;
  static constexpr uint32_t kStatusRpmHandshake = 0x2;
  // Sequence commands the model acts on.
  static constexpr uint8_t kCmdPowerDown = 0xa0;
  static constexpr uint8_t kCmdHandshakeLocal = 0x03;
  static constexpr uint8_t kCmdHandshakeRpm = 0x07;
  static constexpr uint8_t kCmdEnd = 0x0f;

  static constexpr uint32_t kWakeTimerFrame = 0xfb214000;  // count +0/+4, compare +0x20/+0x24, control +0x2c
  static constexpr uint32_t kWakeTimerLine = 148;
  // The supply and clocks come back in this many ticks before the core restarts.
  static constexpr uint64_t kPowerUpTicks = 192;
  static constexpr uint32_t kCacheStatus = 0xfb100418;  // bit 31: cache maintenance done

  explicit Spm(Chip& chip);
  void build();

  // The core's wait for interrupt as the sequencer sees it. Without a selected
  // power-collapse sequence (enable bit 0, bit 16, a sequence holding the
  // power-down command) it is the core's plain wait. With one, an interrupt
  // already pending at the controller keeps the core up and the wait returns at
  // once; otherwise the core powers down: its context is lost, virtual time runs
  // on until the controller raises an interrupt (masked or not), and the core
  // restarts at its reset entry, which finds the warm-boot state the firmware
  // left. The call returns only when the firmware resumes this context.
  void wait_for_interrupt();

  bool powered_down() const;
  // Called at every wake from a power-down, before the core restarts.
  void add_wake_listener(std::function<void()> fn) { wake_listeners_.push_back(std::move(fn)); }
  uint32_t power_downs() const { return power_downs_; }
  uint32_t refused() const { return refused_; }  // collapses a pending interrupt kept from starting
  uint64_t last_wake() const { return last_wake_; }
  // Every power-down: when the core went down and came back up, and whether the
  // resource-power processor held its wake-up (handshake command 7).
  struct Down {
    uint64_t down, up;
    bool rpm;
  };
  const std::vector<Down>& downs() const { return downs_; }
  // The counter values at which the wake-up timer's line went up.
  const std::vector<uint64_t>& wake_timer_firings() const { return wake_timer_firings_; }

 private:
  bool collapse_selected(bool* rpm_handshake) const;
  void update_wake_timer();

  Chip& chip_;
  uint32_t power_downs_ = 0;
  uint32_t refused_ = 0;
  uint64_t last_wake_ = 0;
  std::vector<uint64_t> wake_timer_firings_;
  std::vector<Down> downs_;
  Clock::EventId wake_event_ = 0;
  std::vector<std::function<void()>> wake_listeners_;
};

}  // namespace sim
