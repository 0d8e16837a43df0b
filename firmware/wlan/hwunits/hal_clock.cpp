// Clock roots and branches of the WLAN core per channel bandwidth, switched in
// a fixed glitch-free order, and the system-timer read.
#include "hal_clock.h"

#include "dal_device.h"
#include "dal_props.h"
#include "hw_wait.h"
#include "hwunits_named_only.h"
#include "timetick.h"
#include "wlan_util_io.h"

namespace {

// Equals none of 20, 40 or 80, so the first halClock_SetBandwidth never takes its early return.
constexpr uint32_t kBandwidthUnset = 0x7fffffff;
constexpr uint32_t kBootClockSelect = 0xfb21c004;
constexpr uint32_t kMacClockGate = 0xfb013418;
constexpr uint32_t kClockChangeReq = 0xfb012028;
// Zeroed while the clocks change and written back once the branches run again.
constexpr uint32_t kSaved[3] = {0xfb016400, 0xfb013000, 0xfb016000};
// A root takes its update within a few reference clocks; far past that it never will.
constexpr uint32_t kRootUpdateBoundUs = 1000;

uint32_t g_bandwidth = kBandwidthUnset;

// Raw field values that halClock_SetRoot packs into one word: {2, 5} becomes 0x205.
struct RootSetting {
  uint32_t source, divider;
};
// Per bandwidth (20, 40, 80), roots A to D.
constexpr RootSetting kRoots[3][4] = {{{1, 5}, {1, 11}, {1, 15}, {1, 7}},
                                      {{2, 5}, {1, 5}, {1, 7}, {1, 7}},
                                      {{2, 5}, {2, 5}, {1, 3}, {1, 7}}};

int bandwidth_row(uint32_t bw) { return bw == 80 ? 2 : bw == 40 ? 1 : 0; }

void wait_1us(void) { WLAN_Util_BusyWait(1); }

}  // namespace

uint32_t halClock_BandwidthFromCbState(uint32_t cbState) {
  if (cbState >= 1 && cbState <= 3) return 40;
  if (cbState >= 4 && cbState <= 10) return 80;
  return 20;
}

// Bits 0..1 follow whichever of a and b is nonzero: b = 1 gives 1, a = 1 gives 2, both zero clears
// them. With both nonzero only the divider changes.
void halClock_SetBranch(uint32_t reg, uint32_t divider, uint32_t a, uint32_t b) {
  WLAN_Util_RegUpdateBits(reg, (divider & 0xf) << 16, 0xf0000);
  if (a == 0)
    WLAN_Util_RegUpdateBits(reg, b & 1, 0x3);
  else if (b == 0)
    WLAN_Util_RegUpdateBits(reg, (a & 1) << 1, 0x3);
}

void halClock_SetRoot(uint32_t selectReg, uint32_t cfgReg, uint32_t source, uint32_t divider, uint32_t enable) {
  WLAN_Util_RegWrite(cfgReg, (source & 7) << 8 | (divider & 31));
  if (enable)
    WLAN_Util_RegSetBits(selectReg, 0x2);
  else
    WLAN_Util_RegClearBits(selectReg, 0x2);
  // Bit 0 requests the update, so source, divider and enable must be written before it. The
  // hardware clears the bit when it has taken them, which the wait below polls for.
  WLAN_Util_RegSetBits(selectReg, 0x1);
  HW_WAIT_OR_FATAL("hal_clock", "halClock_SetRoot: root 0x%x not updated in %d us", selectReg,
                   (WLAN_Util_RegRead(selectReg) & 1) == 0, HW_WAIT_POLL_US, kRootUpdateBoundUs);
}

void halClock_SetBranches(uint32_t on, uint32_t bandwidth) {
  constexpr int kCount = 13;
  if (!on) {
    // Stops one short: the last branch is left as it is here, while the loop that switches on
    // includes it.
    for (int i = 0; i < kCount - 1; ++i) halClock_SetBranch(HAL_CLOCK_BRANCHES[i], 0, 0, 0);
    return;
  }
  halClock_SetBranch(HAL_CLOCK_BRANCHES[0], 0, 0, 1);
  halClock_SetBranch(HAL_CLOCK_BRANCHES[1], 0, 0, 1);
  uint32_t divider = bandwidth == 40 || bandwidth == 80 ? 3 : 1;
  // The divider goes in with both low bits clear and settles for 1 us before the branch is
  // enabled.
  halClock_SetBranch(HAL_CLOCK_BRANCHES[2], divider, 0, 0);
  wait_1us();
  halClock_SetBranch(HAL_CLOCK_BRANCHES[2], divider, 0, 1);
  for (int i = 3; i < kCount; ++i) halClock_SetBranch(HAL_CLOCK_BRANCHES[i], 0, 0, 1);
}

void halClock_SetBandwidth(tHalMacContext* pMac, uint32_t cbState) {
  uint32_t bw = halClock_BandwidthFromCbState(cbState);
  // Different states can share a bandwidth: going from 4 to 10 stays at 80 and touches no
  // register.
  if (bw == g_bandwidth) return;
  WLAN_Util_RegWrite(kMacClockGate, 0);
  WLAN_Util_RegWrite(kClockChangeReq, 1);
  wait_1us();
  halPhy_ClockChangeEnter(pMac);
  uint32_t saved[3];
  for (int i = 0; i < 3; ++i) {
    saved[i] = WLAN_Util_RegRead(kSaved[i]);
    WLAN_Util_RegWrite(kSaved[i], 0);
  }
  wait_1us();
  halClock_SetBranches(0, bw);
  wait_1us();
  wait_1us();
  // Integer division gives 0, 1 or 2 for 20, 40 or 80. The value goes into two adjacent 2-bit
  // fields, so 80 puts 0xa in bits 16..19.
  uint32_t select = bw / 40;
  uint32_t v = WLAN_Util_RegRead(kBootClockSelect);
  v = (v & ~0xf0000u) | select << 16 | select << 18;
  WLAN_Util_RegWrite(kBootClockSelect, v);
  wait_1us();
  const RootSetting* roots = kRoots[bandwidth_row(bw)];
  for (int i = 0; i < 4; ++i)
    halClock_SetRoot(HAL_CLOCK_ROOTS[i] - 4, HAL_CLOCK_ROOTS[i], roots[i].source, roots[i].divider, 1);
  wait_1us();
  halClock_SetBranches(1, bw);
  wait_1us();
  for (int i = 0; i < 3; ++i) WLAN_Util_RegWrite(kSaved[i], saved[i]);
  wait_1us();
  halPhy_ClockChangeExit(pMac);
  WLAN_Util_RegWrite(kMacClockGate, 1);
  // Recorded last, so it names a bandwidth only after the whole sequence has run.
  g_bandwidth = bw;
}

uint32_t halClock_CurrentBandwidth(void) { return g_bandwidth; }

void halClock_ForgetBandwidth(void) { g_bandwidth = kBandwidthUnset; }

uint64_t halSysTimerGetTicks(void) {
  // Kept across calls; a failed attach leaves it null, so the next call tries again and this one
  // returns 0.
  static DalDeviceHandle* timer = nullptr;
  if (!timer && DAL_StringDeviceAttach("SystemTimer", &timer) != DAL_SUCCESS) timer = nullptr;
  uint64_t ticks = 0;
  if (!timer || DalTimetick_GetTimetick64(timer, &ticks) != DAL_SUCCESS) return 0;
  return ticks;
}

// 192 ticks are 10 us. Multiplying first keeps precision: 100 ticks give 1000 / 192 = 5. The
// 32-bit result wraps after about 71 minutes.
uint32_t halSysTimerTicksToUs(uint64_t ticks) { return static_cast<uint32_t>(ticks * 10 / 192); }
