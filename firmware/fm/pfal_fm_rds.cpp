/*
 * Runs the RDS unit for receive and transmit. SelectMode picks coherent or non-coherent decoding
 * and calls Start, which clears the shared record V and arms the hardware; Isr then follows
 * signal, sync and block events, and take_block checks the blocks and passes assembled groups to
 * FM_RX_RDS_PutGroup. Failures lead to Reattempt, which stops the intake and sets a timer whose
 * expiry calls Start again. Blocks are taken only while V.state is PFAL_FM_RDS_SYNC, so a check
 * that restarts the intake also ends the block handling in progress. The transmit functions use
 * the encoder registers and leave V alone.
 */
#include "pfal_fm_rds.h"

#include <cstring>

#include "chip_io.h"
#include "fm_ctrl.h"
#include "fm_log.h"
#include "fm_rx_rds.h"
#include "fm_rx_state.h"
#include "pf_cfg.h"
#include "pf_platform.h"
#include "pf_tmr.h"
#include "pfal_fm_core.h"
#include "pfal_fm_ssbi.h"
#include "pfal_fm_sys.h"
#include "pfal_fm_tune.h"
#include "pm.h"

PFAL_FM_RDS_Vars PFAL_FM_RDS;
// Kept outside V because Start zeroes V, while this count must survive restarts; otherwise
// Reattempt would never reach its long wait. Gaining sync sets it back to 0.
uint8_t PFAL_FM_RDS_ReattemptCount;

namespace {

constexpr const char* kFile = "pfal_fm_rds.c";
constexpr uint32_t kCrystal48 = 3;
constexpr uint32_t kTxItem = 55;
constexpr uint32_t kRdsItem = 48;
constexpr uint32_t kModeItem = 57;
constexpr uint32_t kRds = PFAL_FM_RDS_BASE;
constexpr uint32_t kDemod = PFAL_FM_DEMOD_BASE;
constexpr uint32_t kCoreEnables = PFAL_FM_CORE_BASE + 0x08;
constexpr uint8_t kTimerSync = 8;
constexpr uint8_t kTimerReattempt = 9;
constexpr uint32_t kLongReattemptTicks = 12000;  // one minute
constexpr uint16_t kRisqmLimit = 1023;
constexpr uint8_t kMaxExponent = 16;

PFAL_FM_RDS_Vars& V = PFAL_FM_RDS;
const uint8_t* cfg48() { return PF_CFG_Item(kRdsItem); }
const uint8_t* cfg57() { return PF_CFG_Item(kModeItem); }
uint32_t rd(uint32_t a) { return in_dword(a); }
void wr(uint32_t a, uint32_t v) { out_dword(a, v); }
void rmw(uint32_t a, uint32_t clear, uint32_t set) { wr(a, (rd(a) & ~clear) | set); }
uint8_t rx_state() { return FM_RX_STATE_GetState(); }
bool tuned() { return rx_state() == FM_RX_TUNED; }
bool perfect(uint8_t q) { return (q & 0x78) == 0x78; }
bool good(uint8_t q) { return perfect(q) || (q & 0x40); }

void log_debug(uint32_t value) {
  if (PF_GetSwitch1()) FM_MSG(kFile, "%d", value);
}

// --- Tests on the taken blocks ---------------------------------------------------------

void risqm(uint8_t q) {
  if (!(cfg48()[12] & 1) || V.risqm_size == 0) return;  // window 0: the test is off
  ++V.risqm_counter;
  // A sample is the distance between perfect blocks: two imperfect blocks and then a perfect one
  // give 3. A run with no perfect block is closed at 1023.
  if (!perfect(q) && V.risqm_counter < kRisqmLimit) return;
  // A sliding window: the newest sample replaces the oldest.
  V.risqm_samples[V.risqm_index] = V.risqm_counter;
  V.risqm_index = static_cast<uint8_t>((V.risqm_index + 1) % V.risqm_size);
  V.risqm_counter = 0;
  if (V.risqm_stored < V.risqm_size) ++V.risqm_stored;
  if (V.risqm_stored == V.risqm_size) {
    // Start limits the window to 31 samples of at most 1023, so the sum cannot exceed 31713 and
    // fits 16 bits.
    uint16_t sum = 0;
    for (uint8_t i = 0; i < V.risqm_size; ++i) sum = static_cast<uint16_t>(sum + V.risqm_samples[i]);
    V.risqm_average = static_cast<uint16_t>(sum / V.risqm_size);
  }
  // Until the window has filled, the average is still the 0 left by Start, so a nonzero threshold
  // cannot fail early.
  if (V.risqm_average >= V.risqm_threshold) {
    FM_MSG(kFile, "RDS: RISQM Fail");
    PFAL_FM_RDS_Reattempt();
  }
}

// Returns false when the block made the intake re-attempt.
bool bre(uint8_t* stored) {
  uint8_t q = *stored;
  if (!(cfg48()[11] & 1)) return true;
  // Start sets the size only in the tuned state; a size of 0 would make the modulo below divide by
  // zero.
  if (V.bre_size == 0) V.bre_size = 4;
  V.bre_window[V.bre_index] = perfect(q) ? 0 : 1;
  V.bre_index = static_cast<uint8_t>((V.bre_index + 1) % V.bre_size);
  uint8_t count = 0;
  for (uint8_t i = 0; i < V.bre_size; ++i) count = static_cast<uint8_t>(count + V.bre_window[i]);
  bool reject;
  // Mode 0 accepts only perfect blocks and mode 1 any block with bit 6. The other modes turn
  // strict once the window holds bre_threshold imperfect blocks, the current one included: with
  // threshold 2, quality 0x40 passes if it is the only imperfect block in the window and is
  // rejected if there is another.
  switch (V.bre_mode) {
    case 0: reject = !perfect(q); break;
    case 1: reject = !good(q); break;
    default: reject = count >= V.bre_threshold ? !perfect(q) : !good(q); break;
  }
  if (reject) {
    *stored = static_cast<uint8_t>(q & ~0x40);
    if (PF_GetSwitch1()) ++V.bre_rejected;
  }
  uint8_t limit = cfg57()[4];
  if (!limit) return true;
  if (!reject && (*stored & 0x40)) V.bre_fail = 0;
  else if (reject) ++V.bre_fail;
  // The limit counts in eights, and an accepted block clears the tally: limit 2 gives up on the
  // 17th rejection in a row. A limit of 0 turns this off.
  if (V.bre_fail > limit * 8u) {
    FM_MSG(kFile, "RDS: BRE Fail");
    V.bre_fail = 0;
    PF_TMR_Stop(kTimerReattempt);
    PFAL_FM_RDS_Reattempt();
    return false;
  }
  return true;
}

void metric() {
  if (!(cfg48()[14] & 1)) return;
  // The first call after a start only arms the measurement and notes which sum will be the
  // divisor; readings are summed from the second call on.
  if (!V.metric_started) {
    wr(kDemod + 0x3C, (cfg48()[8] & 0x3F) >> 3);
    V.first_flag = rd(kRds + 0x0C) >> 1 & 1;
    V.metric_started = 1;
    return;
  }
  uint32_t m = rd(kRds + 0x10);
  V.value1 = static_cast<uint16_t>(m & 0x3FFF);
  V.value2 = static_cast<uint16_t>(m >> 14 & 0x3FFF);
  V.sum1 += V.value1;
  V.sum2 += V.value2;
  log_debug(V.value1);
  log_debug(V.value2);
  log_debug(V.ratio);
  ++V.metric_count;
  // The cap of 16 bounds a run to 65536 readings of 14 bits, so each sum stays below 2^30.
  uint8_t n = V.exponent > kMaxExponent ? kMaxExponent : V.exponent;
  if (V.metric_count < (1u << n)) return;
  // The ratio is in sixteenths: sums of 800 and 1200 with first_flag set give 1200 * 16 / 800 =
  // 24, meaning 1.5. The shift is done in 64 bits because it can pass 32. With a zero divisor the
  // previous ratio stays.
  if (V.first_flag && V.sum1) V.ratio = static_cast<uint16_t>((static_cast<uint64_t>(V.sum2) << 4) / V.sum1);
  else if (!V.first_flag && V.sum2) V.ratio = static_cast<uint16_t>((static_cast<uint64_t>(V.sum1) << 4) / V.sum2);
  const uint8_t bytes[2] = {static_cast<uint8_t>(V.ratio >> 8), static_cast<uint8_t>(V.ratio)};
  FM_CTRL_WriteRegs(28, 2, bytes);
  V.metric_count = 0;
  V.sum1 = V.sum2 = 0;
}

void coherence_check() {
  // Bit 0 set means non-coherent mode, so there is nothing left to fall back to. In coherent mode
  // the tests below run on every eighth call.
  if (rd(kRds + 0x08) & 1) return;
  V.sync_phase = static_cast<uint8_t>((V.sync_phase + 1) % 8);
  if (V.sync_phase != 0 || (rd(kRds + 0x08) & 1)) return;
  uint32_t w = rd(kRds + 0x18);
  // Compares with the two bytes Isr saved when sync was gained.
  bool word_changed = (w & 0xFF) != V.sync_word[0] || (w >> 8 & 0xFF) != V.sync_word[1];
  bool low_ratio = V.ratio < V.metric_threshold;
  uint8_t sel = cfg57()[2];
  bool sw = (sel == 0 && word_changed) || (sel == 1 && low_ratio) || (sel == 2 && (word_changed || low_ratio));
  if (!sw) return;
  // Start does not write this mode register, so the choice outlasts the restart. Start also moves
  // V.state out of sync, which keeps Isr from taking blocks under the old alignment.
  wr(kRds + 0x08, 1);
  PFAL_FM_RDS_Start();
}

void take_block(uint32_t slot, uint8_t q) {
  uint32_t word = rd(kRds + (slot < 2 ? 0x28 : 0x2C));
  uint16_t value = static_cast<uint16_t>(slot % 2 == 0 ? word >> 16 : word);
  uint8_t type = V.types[slot];
  uint8_t entry = type == 1 ? 0 : type == 2 ? 1 : type <= 4 ? 2 : 3;  // C and C' share one
  ++V.taken;
  // Bits 3 to 6 form a quality of 0 to 15. With a minimum of 12, quality byte 0x58 gives 11 and
  // loses bit 6, which makes bre, when enabled, reject the block in every mode.
  if ((q >> 3) < cfg57()[3]) {
    q = static_cast<uint8_t>(q & ~0x40);
    ++V.rejected;
  } else if (!(q & 0x40)) {
    ++V.rejected;
  }
  // An entry holds the low byte, the high byte and the quality, placed by block type and not by
  // slot.
  uint8_t* g = V.group[entry];
  g[0] = static_cast<uint8_t>(value);
  g[1] = static_cast<uint8_t>(value >> 8);
  g[2] = q;
  if (tuned()) {
    risqm(q);
    // risqm may already have called Reattempt, so the state is tested before bre runs; in either
    // failure the group is not queued.
    if (V.state != PFAL_FM_RDS_SYNC || !bre(&g[2])) return;
  }
  if (PF_GetSwitch1()) {
    log_debug(V.taken);
    log_debug(V.rejected);
    log_debug(V.bre_rejected);
    if (V.taken >= 0xFFFF) V.taken = V.rejected = V.bre_rejected = 0;
  }
  // The group closes at the slot holding type 5. Clearing it afterwards leaves quality 0 in the
  // entry of any block that is missed next time.
  if (slot == V.last_slot) {
    FM_RX_RDS_PutGroup(&V.group[0][0]);
    std::memset(V.group, 0, sizeof V.group);
  }
}

// The slot types from the block position of slot 0 at sync; false for a position
// the unit cannot have.
bool align(uint32_t p) {
  static const uint8_t kOrders[4][4] = {{1, 2, 3, 5}, {2, 3, 5, 1}, {3, 5, 1, 2}, {5, 1, 2, 3}};
  static const uint8_t kLast[4] = {3, 2, 1, 0};
  // Position 3 means the slots hold types 3, 5, 1, 2, so a group ends at slot 1 and slots 2 and 3
  // begin the next one. Position 4 shares that row; 0, 6 and 7 are refused.
  uint32_t row = p == 1 ? 0 : p == 2 ? 1 : p == 3 || p == 4 ? 2 : p == 5 ? 3 : 4;
  if (row == 4) return false;
  std::memcpy(V.types, kOrders[row], 4);
  V.last_slot = kLast[row];
  return true;
}

void reattempt_in_tuned() {
  if (!tuned()) return;
  PF_TMR_Stop(kTimerReattempt);
  FM_MSG(kFile, "RDS: bReattempt");
  PFAL_FM_RDS_Reattempt();
}

void set_mode(uint32_t mode, uint32_t pll, const char* line) {
  wr(kRds + 0x08, mode);
  wr(PFAL_FM_ROTATION_BASE + 0x10, pll);
  FM_MSG(kFile, "%s", line);
}

}  // namespace

// --- Receive intake ---------------------------------------------------------------------

void PFAL_FM_CORE_RdsSelectMode(void) {
  if (FM_GetMode() == FM_MODE_RX) PFAL_FM_RDS_SelectMode();
}

void PFAL_FM_RDS_SelectMode(void) {
  // The order of the tests sets the priority: searching and AF tuning override the host's choice,
  // and the pilot decides only when the host forces nothing.
  uint8_t state = rx_state(), sel = cfg57()[2];
  if (state == FM_RX_SEARCHING) set_mode(1, 0, "Assume non-coherent mode while searching...");
  else if (state == FM_RX_AF_TUNING) set_mode(1, 1, "Assume non-coherent mode with freerun PLL while af searching...");
  else if (sel == 3) set_mode(1, 0, "Host enabled non-coherent mode with free running pll disabled...");
  else if (sel == 4) set_mode(1, 1, "Host Enabled non-coherent mode with free running pll enabled...");
  else if (!PFAL_FM_SYS_IsPilotPresent())
    set_mode(1, 1, "Pilot not detected - non-coherent mode with free running pll enabled...");
  else set_mode(0, 0, "Pilot detected - coherent mode with free running pll disabled...");
  if (PF_GetSwitch1()) {
    for (uint32_t i = 0; i < PF_CFG_ItemLength(kRdsItem); ++i) FM_MSG(kFile, "%d", cfg48()[i]);
    for (uint32_t i = 0; i < PF_CFG_ItemLength(51); ++i) FM_MSG(kFile, "%d", PF_CFG_Item(51)[i]);
  }
  PFAL_FM_RDS_Start();
}

void PFAL_FM_RDS_Stop(void) {
  rmw(kDemod + 0x24, 1, 0);
  // The mask clears bits 0 to 8 and bit 10, the same bit numbers that Isr tests in its status, and
  // keeps bits 9 and 11 to 19.
  wr(kCoreEnables, rd(kCoreEnables) & 0xFFA00);
  FM_CTRL_ClearRegBits(5, 0x80);
  FM_RX_RDS_FlushQueue();
}

void PFAL_FM_RDS_Start(void) {
  PFAL_FM_RDS_Stop();
  std::memset(&V, 0, sizeof V);
  V.state = PFAL_FM_RDS_STARTED;
  V.last_slot = 3;
  const uint8_t types[4] = {1, 2, 3, 5};
  std::memcpy(V.types, types, 4);
  V.variant = static_cast<uint8_t>(PF_GetPlatformVariant());
  uint8_t state = rx_state();
  if (state == FM_RX_TUNED) {
    const uint8_t* c = cfg48();
    FM_CTRL_ClearRegBits(5, 0x80);
    V.bre_fail = 0;
    // The highest value keeps the low-ratio test quiet until a first ratio is computed, since the
    // threshold is at most 1023.
    V.ratio = 0xFFFF;
    V.bre_size = c[11] & 0x08 ? 8 : 4;
    V.bre_threshold = c[11] >> 4;
    V.bre_mode = (c[11] & 7) >> 1;
    V.risqm_size = (c[12] & 0x3F) >> 1;
    V.risqm_threshold = static_cast<uint16_t>((c[12] >> 6) << 8 | c[13]);
    V.exponent = (c[14] & 0x3F) >> 1;
    V.metric_threshold = static_cast<uint16_t>((c[14] >> 6) << 8 | c[15]);
    wr(kCoreEnables, rd(kCoreEnables) | 0x1F0);
  } else if (state == FM_RX_SEARCHING || state == FM_RX_AF_TUNING) {
    wr(kCoreEnables, rd(kCoreEnables) | 0x1F0);
  } else {
    wr(kCoreEnables, rd(kCoreEnables) & 0xFFA00);
  }
  // Bit 2 is raised and dropped before the block bits are enabled; then bit 1 and last bit 0, the
  // one Stop clears, are set, leaving the register at 3.
  wr(kDemod + 0x24, (rd(kDemod + 0x24) & 7) | 4);
  wr(kDemod + 0x24, rd(kDemod + 0x24) & 3);
  wr(kCoreEnables, rd(kCoreEnables) | 0x0F);
  wr(kDemod + 0x24, (rd(kDemod + 0x24) & 7) | 2);
  wr(kDemod + 0x24, (rd(kDemod + 0x24) & 7) | 1);
}

void PFAL_FM_RDS_ResetEngine(void) {
  PFAL_FM_SSBI_Write(0x307, 0x02);
  PFAL_FM_SSBI_Write(0x307, 0x00);
  wr(kDemod + 0x24, (rd(kDemod + 0x24) & 7) | 4);
  wr(kDemod + 0x24, rd(kDemod + 0x24) & 6);
  PFAL_FM_SSBI_Write(0x305, 0x01);
  PFAL_FM_SSBI_Write(0x305, 0x00);
}

void PFAL_FM_RDS_Reattempt(void) {
  PFAL_FM_RDS_Stop();
  V.state = PFAL_FM_RDS_REATTEMPT;
  // Eight short waits are followed by one long wait, after which the cycle begins again. At 12000
  // ticks a minute, 20 ticks are 100 ms, so a configured 5 waits half a second.
  if (PFAL_FM_RDS_ReattemptCount++ < 8) {
    PF_TMR_Start(kTimerReattempt, cfg48()[10] * 20u);
  } else {
    PFAL_FM_RDS_ReattemptCount = 0;
    FM_MSG(kFile, "RDS: Long Reattempt");
    PF_TMR_Start(kTimerReattempt, kLongReattemptTicks);
  }
}

void PFAL_FM_RDS_Isr(uint32_t status) {
  uint8_t state = rx_state();
  // Handled before the sync events, so it works with the state left by earlier interrupts.
  if ((status & 1u << 10) && V.state == PFAL_FM_RDS_SYNC && state == FM_RX_TUNED) {
    metric();
    coherence_check();
  }
  bool reattempt = false;
  if (status & 1u << 4) {
    FM_MSG(kFile, "RDS: SigDet");
    if (state == FM_RX_AF_TUNING) PF_TMR_Start(kTimerReattempt, 40);
    else if (state == FM_RX_TUNED && !PF_TMR_IsActive(kTimerSync)) PF_TMR_Start(kTimerSync, cfg48()[9] * 20u);
  } else if (status & 1u << 5) {
    FM_MSG(kFile, "RDS: SigNotDet");
    if (state == FM_RX_TUNED) {
      PF_TMR_Stop(kTimerSync);
      PF_TMR_Stop(kTimerReattempt);
      reattempt = true;
    }
  }
  if (status & 1u << 6) {
    PFAL_FM_RDS_ReattemptCount = 0;
    V.state = PFAL_FM_RDS_SYNC;
    uint32_t w = rd(kRds + 0x18);
    V.sync_word[0] = static_cast<uint8_t>(w);
    V.sync_word[1] = static_cast<uint8_t>(w >> 8);
    uint32_t q = rd(kRds + 0x30);
    // The position is the low three bits of slot 0's quality byte. Alignment must come before
    // take_block, which relies on V.types and V.last_slot.
    if (!align(q >> 24 & 7)) {
      PFAL_FM_RDS_Start();
      return;
    }
    FM_MSG(kFile, "RDS: Sync");
    if (state == FM_RX_AF_TUNING && PF_TMR_IsActive(kTimerReattempt)) PF_TMR_Stop(kTimerReattempt);
    if (state == FM_RX_TUNED) {
      PF_TMR_Stop(kTimerSync);
      PF_TMR_Stop(kTimerReattempt);
      wr(kCoreEnables, rd(kCoreEnables) | 0x400);
      FM_CTRL_UpdateIndicator(2, 1);
    }
    take_block(0, static_cast<uint8_t>(q >> 24 & 0x7F));
    // Without this the loop below would take slot 0 a second time.
    status &= ~1u;  // slot 0 is taken
  } else if (status & 1u << 7) {
    PF_TMR_Stop(kTimerSync);
    PF_TMR_Stop(kTimerReattempt);
    FM_MSG(kFile, "RDS: Not Sync");
    V.state = PFAL_FM_RDS_NO_SYNC;
    reattempt = true;
  } else if (status & 1u << 8) {
    FM_CTRL_UpdateIndicator(2, 0);
    FM_MSG(kFile, "RDS: Sync Lost");
    V.state = PFAL_FM_RDS_NO_SYNC;
    reattempt = true;
  }
  if (reattempt) {
    reattempt_in_tuned();
    return;
  }
  if (V.state != PFAL_FM_RDS_SYNC) return;
  uint32_t q = rd(kRds + 0x30);
  for (uint32_t slot = 0; slot < 4; ++slot) {
    // The state is tested again for each slot because take_block can end in Reattempt.
    if (!(status & 1u << slot) || V.state != PFAL_FM_RDS_SYNC) continue;
    take_block(slot, static_cast<uint8_t>(q >> (24 - 8 * slot) & 0x7F));
  }
}

void PFAL_FM_RDS_TimerExpiry(uint8_t timer) {
  // A sync timeout goes through the counted wait in Reattempt, while the end of that wait restarts
  // the intake directly.
  if (timer == kTimerSync) {
    FM_MSG(kFile, "RDS: Sync Timeout");
    PFAL_FM_RDS_Reattempt();
  } else if (timer == kTimerReattempt) {
    FM_MSG(kFile, "RDS: Reattempt Timeout");
    PFAL_FM_RDS_Start();
  }
}

void PFAL_FM_RDS_LoadConfig(void) {
  const uint8_t* c = cfg48();
  const uint8_t* m = cfg57();
  wr(kDemod + 0x34, (c[6] & 0x3F) >> 4);
  wr(kDemod + 0x2C, c[5] & 3);
  wr(kDemod + 0x30, (c[5] & 0xF) >> 2);
  // Joins two nibbles across bytes: c[5] = 0xA0 and c[6] = 0x03 give 0x3A.
  rmw(kDemod + 0x38, 0xFF, static_cast<uint32_t>(c[5] >> 4) | (c[6] & 0xFu) << 4);
  wr(kRds + 0x20, c[7] & 0xF);
  wr(kRds + 0x24, c[7] >> 4);
  uint32_t word1 = static_cast<uint32_t>(c[2] | c[3] << 8);
  // Bits 0 to 3 come from the low nibble of c[4]; above them sits an 18-bit value with the top two
  // bits of c[4] over word1. Bytes 0x34, 0x12, 0x45 in c[2] to c[4] give 0x112345.
  rmw(kDemod + 0x28, 0x3FFFFF, (c[4] & 0xFu) | ((static_cast<uint32_t>(c[4] >> 6) << 16 | word1) & 0x3FFFF) << 4);
  wr(kRds + 0x04, static_cast<uint32_t>(c[0] | c[1] << 8) & 0x3FFF);
  // metric later replaces this with the next three bits of the same byte.
  wr(kDemod + 0x3C, c[8] & 7);
  rmw(kRds + 0x1C, 1, FM_CTRL_GetRxRdsStd() ? 1 : 0);
  rmw(kRds + 0x1C, 0, 4);
  rmw(kRds + 0x14, 0x3FF, (m[1] & 0x1Fu) << 5 | (m[0] & 0x1Fu));
}

void PFAL_FM_RDS_TX_LoadGroup(const uint16_t blocks[4]) {
  // The earlier block of each pair goes in the upper half of the word.
  out_dword(PFAL_FM_ENCODER_BASE + 0x10, static_cast<uint32_t>(blocks[0]) << 16 | blocks[1]);
  out_dword(PFAL_FM_ENCODER_BASE + 0x14, static_cast<uint32_t>(blocks[2]) << 16 | blocks[3]);
}

// The encoder's level comes from the transmit item, per crystal.
void PFAL_FM_RDS_TX_Start(void) {
  const uint8_t* item = PF_CFG_Item(kTxItem);
  uint32_t level = item[pm_get_status_flag() == kCrystal48 ? 11 : 7];
  uint32_t w = in_dword(PFAL_FM_ENCODER_BASE + 0x04);
  // The level fills the top byte and is written before bit 0 of the control word starts the
  // encoder.
  out_dword(PFAL_FM_ENCODER_BASE + 0x04, (w & 0x00FFFFFFu) | level << 24);
  out_dword(PFAL_FM_ENCODER_BASE + 0x0C, in_dword(PFAL_FM_ENCODER_BASE + 0x0C) | 1);
}

void PFAL_FM_RDS_TX_Stop(void) {
  // Clears the start bit and keeps nothing but bit 1.
  out_dword(PFAL_FM_ENCODER_BASE + 0x0C, in_dword(PFAL_FM_ENCODER_BASE + 0x0C) & 2);
}
