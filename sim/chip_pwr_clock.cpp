/*
 * Gives the clock registers their live behaviour and works out the frequencies they stand for.
 * build() attaches the hooks; after that register accesses drive the model, and only a generator's
 * update bit needs a scheduled event. A read of the counter status goes through count_for(), which
 * finds the generator behind the selected debug clock and asks domain_hz() for its rate. No rate
 * is cached: it follows from the register values at the moment of the read.
 */
#include "chip_pwr_clock.h"

#include "chip_clock.h"
#include "chip_memory.h"

namespace sim {

namespace {

constexpr uint64_t kXoHz = 19200000;
constexpr uint64_t kRefHz = 24000000;
constexpr uint64_t kSleepOscHz = 32768;

// The sleep-clock generator runs from the sleep oscillator (select 6) out of reset:
// the sleep clock has to keep running while the crystal is off.
constexpr uint32_t kClkSleepRcgConfig = 0xfb21b184;
constexpr uint32_t kSelectSleepOsc = 6;

// The subsystem's measurable clocks (debug mux value) and their generator.
struct DebugClock {
  uint32_t id;
  uint32_t command;
};
constexpr DebugClock kDebugClocks[] = {
    {0x01C, 0xfb21b0a0}, {0x016, 0xfb21b0a0}, {0x029, 0xfb21b0a0}, {0x017, 0xfb21b0c0}, {0x01D, 0xfb21b0c0},
    {0x01E, 0xfb21b0c0}, {0x01F, 0xfb21b0c0}, {0x020, 0xfb21b0c0}, {0x021, 0xfb21b0e0}, {0x022, 0xfb21b0e0},
    {0x023, 0xfb21b0e0}, {0x024, 0xfb21b100}, {0x013, 0xfb21b1a0}, {0x01B, 0xfb21b1a0}, {0x012, 0xfb21b180},
    {0x01A, 0xfb21b180}, {0x026, 0xfb21b120}, {0x011, 0xfb21b120}, {0x02A, 0xfb21b120}, {0x014, 0xfb21b120},
    {0x015, 0xfb21b120}, {0x025, 0xfb21b120}, {0x018, 0xfb21b140}, {0x019, 0xfb21b160},
};
constexpr uint32_t kSubsystemDebugSelect = 0x198;

}  // namespace

void ClockController::build() {
  memory_.hw_set(kClkSleepRcgConfig, kSelectSleepOsc << 8);
  for (uint32_t cmd : kClkRcgCommands) {
    Register& r = memory_.reg(cmd);
    // The flag is looked at only here, so it has to be set before build() runs.
    if (r.self_clearing) continue;  // the WLAN roots take their update at once (sim/chip_wlan.cpp)
    r.on_write = [this, cmd](uint32_t, uint32_t written) {
      if (!(written & 1) || hold_update_) return;
      clock_.schedule_in(kClkRcgUpdateTicks, [this, cmd] {
        // The hold is tested again because it may have been set since the write; the value is read
        // afresh so that bits written meanwhile survive.
        if (!hold_update_) memory_.hw_set(cmd, memory_.hw_value(cmd) & ~1u);
      });
    };
  }
  for (uint32_t b = kClkBranchFirst; b <= kClkBranchLast; b += 4) {
    if (b == 0xfb21b020 || b == 0xfb21b050 || b == 0xfb21b054) continue;  // block resets, power domain
    Register& r = memory_.reg(b);
    r.writable = 0x7fffffffu;
    r.compute = [this, b] {
      uint32_t v = memory_.hw_value(b) & 0x7fffffffu;
      return (v & 1) ? v : v | 0x80000000u;
    };
  }
  Register& status = memory_.reg(kClkPllStatus);
  status.writable = 0;
  status.compute = [this] {
    uint32_t mode = memory_.hw_value(kClkPllMode);
    if (!(mode & 0x4)) return 0u;
    // The read count is never reset, so after a first lock a restarted PLL locks at once unless
    // lock_polls_ is raised.
    if (status_reads_ < lock_polls_) {
      ++status_reads_;
      return 0u;
    }
    ++status_reads_;
    uint32_t v = 1u << 16;
    if (mode & (1u << 20)) v |= 1u << 17;  // the vote state machine reports the vote
    return v;
  };
  Register& count = memory_.reg(kGccCountStatus);
  count.writable = 0;
  count.compute = [this] {
    uint32_t ctl = memory_.hw_value(kGccCountCtl);
    if (!(ctl & (1u << 20))) return 0u;
    return (1u << 25) | (count_for(memory_.hw_value(kGccDebugCtl) & 0x1ff) & 0x1ffffffu);
  };
  memory_.reg(kGccCountCtl).on_write = [this](uint32_t old, uint32_t written) {
    if ((written & (1u << 20)) && !(old & (1u << 20))) ++measurements_;
  };
}

uint64_t ClockController::domain_hz(uint32_t command_register) const {
  uint32_t cfg = memory_.hw_value(command_register + 4);
  uint32_t select = cfg >> 8 & 7;
  uint64_t pll = 0;
  // An output needs all three low mode bits, the lock status only bit 2: mode 6 can report lock
  // and still give 0 Hz.
  if ((memory_.hw_value(kClkPllMode) & 7) == 7) {
    uint64_t ref = (memory_.hw_value(kClkReference) & 0x6) ? kRefHz : kXoHz;
    pll = ref * (memory_.hw_value(kClkPllMode + 4) & 0x3ff);
  }
  uint64_t hz = select == 0 ? kXoHz : select == 1 ? pll / 2 : select == 2 ? pll : select == kSelectSleepOsc ? kSleepOscHz : 0;
  uint32_t field = cfg & 0x1f;
  // The field counts in half steps: 2 divides by 1.5, turning 960 MHz into 640 MHz. Field 0 leaves
  // the rate alone.
  if (field) hz = hz * 2 / (field + 1);
  if (cfg & (1u << 13)) {
    uint32_t m = memory_.hw_value(command_register + 8) & 0xffff;
    // The register holds NOT(N - M): M = 1 with 0xfffc gives 3 + 1 = 4, a quarter of the rate.
    uint32_t n = (~memory_.hw_value(command_register + 12) + m) & 0xffff;
    if (n) hz = hz * m / n;
  }
  return hz;
}

// The counter runs a fixed window: the firmware turns a count c into
// 4000 × ((9600 × c + 47171) / 65543) Hz; this is the smallest count giving hz.
uint32_t ClockController::count_for(uint32_t debug_select) const {
  if (debug_select != kSubsystemDebugSelect) return 0;
  uint32_t id = memory_.hw_value(kClkDebugMux) & 0xfff;
  for (const DebugClock& d : kDebugClocks) {
    if (d.id != id) continue;
    const int64_t hz = static_cast<int64_t>(domain_hz(d.command)) + measure_offset_hz_;
    uint64_t q = hz > 0 ? static_cast<uint64_t>(hz) / 4000 : 0;
    uint64_t num = q * 65543;
    // Rounding up makes the firmware's truncating division land on q again: 240 MHz has q = 60000
    // and count 409639, while 409638 would convert to 59999.
    return num > 47171 ? static_cast<uint32_t>((num - 47171 + 9599) / 9600) : 0;
  }
  return 0;
}

}  // namespace sim
