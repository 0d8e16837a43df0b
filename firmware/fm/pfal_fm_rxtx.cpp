#include "pfal_fm_rxtx.h"

#include "chip_io.h"
#include "fm_ctrl.h"
#include "fm_state_queue.h"
#include "pf_cfg.h"
#include "pf_platform.h"
#include "pfal_fm_core.h"
#include "pfal_fm_rds.h"
#include "pfal_fm_regs.h"
#include "pfal_fm_ssbi.h"
#include "pfal_fm_sys.h"
#include "pfal_fm_testsig.h"
#include "pfal_fm_tune.h"
#include "pm.h"

using namespace pfal_fm;

namespace {

constexpr uint8_t kCrystal48 = 3;

// Writes the bits of mask from value, the others read back unchanged.
void wr_bits(uint16_t reg, uint8_t mask, uint8_t value) {
  wr(reg, static_cast<uint8_t>((rd(reg) & ~mask) | (value & mask)));
}
bool tx_mode() { return FM_GetMode() == FM_MODE_TX; }
bool host_window() { return PFAL_FM_IsRegWindowMode(); }
const uint8_t* item(uint32_t id) { return PF_CFG_Item(id); }
uint16_t u16_at(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// A 16-bit word into a (high, low) register pair.
void wr_word(uint16_t high, uint16_t low, uint16_t v) {
  wr(high, static_cast<uint8_t>(v >> 8));
  wr(low, static_cast<uint8_t>(v));
}

void set_word(uint32_t a, uint32_t v) { out_dword(a, v); }
void rmw_word(uint32_t a, uint32_t clear, uint32_t set) { out_dword(a, (in_dword(a) & ~clear) | set); }

constexpr uint32_t kFront = PFAL_FM_RX_FRONT_BASE;
constexpr uint32_t kDemod = PFAL_FM_DEMOD_BASE;
constexpr uint32_t kCore = PFAL_FM_CORE_BASE;
constexpr uint32_t kEncoder = PFAL_FM_ENCODER_BASE;

}  // namespace

// --- Receiver load -------------------------------------------------------------------

void PFAL_FM_RX_LoadItem32(void) {
  const uint8_t* c = item(32);
  wr_word(0x335, 0x334, u16_at(c + 24));
  wr_word(0x337, 0x336, u16_at(c + 26));
}

void PFAL_FM_RX_LoadItem21(void) { wr(0x304, item(CFG_FM_RX_CONFIG)[14]); }

void PFAL_FM_RX_LoadItem38(void) {
  const uint8_t* c = item(38);
  wr(0x308, c[3]);
  static const uint8_t k30a[4] = {0x10, 0x20, 0x40, 0x80};
  static const uint8_t k30c[4] = {0x20, 0x60, 0x80, 0xA0};
  if (c[0] < 4) wr(0x30A, k30a[c[0]]);
  if (c[1] < 4) {
    wr(0x30C, k30c[c[1]]);
    wr(0x30B, 0x00);
  }
}

void PFAL_FM_RX_LoadItems40to42(void) {
  const uint8_t* i40 = item(40);
  const uint8_t* i41 = item(41);
  const uint8_t* i42 = item(42);
  wr(0x352, i40[3]);
  wr(0x353, i40[0]);
  wr(0x354, pm_get_status_flag() == kCrystal48 ? i40[2] : i40[1]);
  for (uint16_t i = 0; i < 4; ++i) wr(static_cast<uint16_t>(0x33E + i), i40[4 + i]);
  // Each word of item 41 (stored low byte first) goes most significant byte first
  // into the four registers counting down from the highest.
  for (uint16_t w = 0; w < 4; ++w)
    for (uint16_t b = 0; b < 4; ++b) wr(static_cast<uint16_t>(0x345 + 4 * w - b), i41[4 * w + 3 - b]);
  for (uint16_t i = 0; i < 4; ++i) wr(static_cast<uint16_t>(0x35D + i), i42[i]);
  for (uint16_t i = 0; i < 12; ++i) wr(static_cast<uint16_t>(0x361 + i), i42[4 + i]);
  for (uint16_t i = 0; i < 4; ++i) wr(static_cast<uint16_t>(0x36D + i), i40[8 + i]);
}

void PFAL_FM_RX_LoadItem49(void) {
  const uint8_t* c = item(49);
  for (uint16_t w = 0; w < 6; ++w)
    wr_word(static_cast<uint16_t>(0x328 + 2 * w), static_cast<uint16_t>(0x327 + 2 * w), u16_at(c + 2 * w));
  wr(0x333, c[12]);
}

void PFAL_FM_RX_LoadItem51(void) {
  const uint8_t* c = item(51);
  set_word(kDemod + 0x08, uint32_t{u16_at(c + 2)} << 10 | u16_at(c));
  set_word(kDemod + 0x0C, u16_at(c + 4));
  PFAL_FM_SYS_ClearPilot();
}

void PFAL_FM_RX_LoadItem52(void) {
  const uint8_t* c = item(52);
  set_word(kFront + 0x2C, c[3]);
  set_word(kFront + 0x30, c[2]);
  set_word(kFront + 0x34, c[4]);
  set_word(kFront + 0x28, u16_at(c));
  set_word(kDemod + 0x00, c[6] * 2u + 1);
}

void PFAL_FM_RX_LoadDemodControl(void) {
  uint32_t v = in_dword(kDemod + 0x1C) & 0x30;
  if (FM_CTRL_IsRxEmphasis0()) v |= 2;
  if (FM_CTRL_GetReg(9) & 0x08) v |= 1;
  set_word(kDemod + 0x1C, v);
  set_word(kDemod + 0x18, item(52)[5]);
  set_word(kDemod + 0x10, 0x80);
  set_word(kDemod + 0x14, 0x80);
}

void PFAL_FM_RX_UpdateHardMute(void) {
  uint8_t r9 = FM_CTRL_GetReg(9);
  uint32_t v = (in_dword(kDemod + 0x1C) & 3) | (r9 & 1u) << 4 | (r9 >> 1 & 1u) << 5;
  set_word(kDemod + 0x1C, v);
}

void PFAL_FM_RX_LoadConfig(void) {
  PFAL_FM_SYS_ClearPilot();
  PFAL_FM_CORE_SetEmphasis(FM_CTRL_IsRxEmphasis0() ? 0 : 1);
  PFAL_FM_RX_LoadItem32();
  PFAL_FM_RX_LoadItem21();
  PFAL_FM_RX_LoadItem38();
  PFAL_FM_RX_LoadItems40to42();
  PFAL_FM_RX_LoadItem49();
  PFAL_FM_RX_LoadItem51();
  PFAL_FM_RX_LoadItem52();
  PFAL_FM_RX_LoadDemodControl();
  PFAL_FM_RDS_LoadConfig();
  wr(0x338, 0x01);
  PFAL_FM_CORE_MuteAll();
}

// --- Tuner -------------------------------------------------------------------------

void PFAL_FM_RX_PrepareTuner(void) {
  uint32_t variant = PF_GetPlatformVariant();
  if (variant == 3 || variant == 8) {
    if (!host_window()) PFAL_FM_RegLog(0x1C0C, 4);
    PFAL_FM_RegLog(0x1C0C, 0);
  }
  (void)PFAL_FM_SSBI_SetBits(0x101, 0x01);
  if (tx_mode()) wr(0x103, 0x00);
  else wr(0x103, FM_CTRL_GetReg(9) & 0x40 ? 0x04 : 0x0C);
  const uint8_t* t = item(60);
  wr_bits(0x120, 0xE0, static_cast<uint8_t>((t[4] >> 4 & 7) << 5));
  wr_bits(0x12B, 0xE0, static_cast<uint8_t>((t[4] >> 1 & 7) << 5));
  wr_bits(0x12E, 0x10, static_cast<uint8_t>((t[4] & 1) << 4));
  uint8_t m130 = tx_mode() ? 0xF1 : 0x71;
  uint8_t v130 = static_cast<uint8_t>((t[6] >> 3 & 1) | (t[6] & 7) << 4 | (t[12] >> 3 & 1) << 7);
  wr_bits(0x130, m130, v130);
  wr(0x13E, t[5]);
  wr_bits(0x13F, 0x10, static_cast<uint8_t>((t[4] >> 7 & 1) << 4));
  wr_bits(0x131, 0x0F, static_cast<uint8_t>(t[6] >> 4));
  wr(0x134, t[7]);
  wr(0x135, t[8]);
  wr(0x136, t[9]);
  wr(0x13A, t[10]);
  wr(0x13B, t[11]);
  wr_bits(0x147, 0xE0, static_cast<uint8_t>((t[12] & 7) << 5));
  wr_bits(0x17A, 0xF0, t[12]);
}

void PFAL_FM_RX_StopTuner(void) {
  if (tx_mode()) {
    wr(0x103, 0x00);
  } else {
    wr(0x103, 0x0C);
    wr(0x303, 0x00);
  }
  (void)PFAL_FM_SSBI_ClearBits(0x101, 0x01);
}

// --- Receiver core and sample path -------------------------------------------------

void PFAL_FM_RX_StartCore(void) {
  set_word(kFront + 0x04, 1);
  set_word(kFront + 0x04, 0);
  rmw_word(kCore + 0x08, 0, 1u << 11);
  rmw_word(kCore + 0x08, 0, 1u << 12);
  wr(0x307, 0x01);
  wr(0x30E, 0x01);
  set_word(kFront + 0x00, 1);
  set_word(kFront + 0x38, 0);
  set_word(kFront + 0x3C, 0);
  set_word(PFAL_FM_ROTATION_BASE + 0x18, 0);
  set_word(PFAL_FM_RDS_DEMOD_BASE + 0x00, 0);
  set_word(kCore + 0x3C, 9);
  wr(0x283, 0x09);
  wr(0x284, 0x00);
  wr(0x285, 0x00);
  wr(0x37F, 0x00);
  wr(0x303, 0x01);
}

void PFAL_FM_RX_StopCore(void) {
  rmw_word(kCore + 0x08, 1u << 11, 0);
  rmw_word(kCore + 0x08, 1u << 12, 0);
  wr(0x30E, 0x00);
  wr(0x307, 0x00);
  set_word(kFront + 0x00, 0);
}

namespace {
// Core +0x2C: bit 0 as given, bits 1-2 kept, the others cleared.
void core_2c(bool bit0) { set_word(kCore + 0x2C, (in_dword(kCore + 0x2C) & 6) | (bit0 ? 1u : 0u)); }
}  // namespace

void PFAL_FM_RX_EnableOutput(uint8_t on) {
  if (on) {
    set_word(kCore + 0x38, 3);
    wr(0x282, 0x01);
    core_2c(true);
    wr(0x280, 0x03);
    set_word(kCore + 0x34, 1);
    core_2c(false);
    wr(0x280, 0x01);
  } else {
    wr(0x280, 0x02);
    set_word(kCore + 0x38, 0);
    wr(0x282, 0x00);
    set_word(kCore + 0x34, 0);
    core_2c(true);
  }
}

void PFAL_FM_TX_EnableOutput(uint8_t on) {
  if (on) {
    wr(0x280, 0x03);
    core_2c(true);
    wr(0x280, 0x01);
    set_word(kCore + 0x34, 1);
    core_2c(false);
  } else {
    wr(0x280, 0x02);
    core_2c(true);
    set_word(kCore + 0x34, 0);
  }
}

// --- Transmitter -------------------------------------------------------------------

void PFAL_FM_TX_LoadItem55(void) {
  const uint8_t* c = item(55);
  if (!host_window()) {
    wr(0x200, static_cast<uint8_t>((c[13] & 1) << 1));
    const uint8_t* b = c + (pm_get_status_flag() == kCrystal48 ? 8 : 4);
    set_word(kEncoder + 0x04, uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24);
  }
  set_word(kEncoder + 0x08, (u16_at(c) & 0x3FFFu) | (u16_at(c + 2) & 0x3FFFu) << 14);
  uint32_t e0 = in_dword(kEncoder) & 0x3E7;
  e0 |= (c[12] & 3u) << 3 | (c[12] >> 2 & 3u) << 10;
  set_word(kEncoder, e0);
  rmw_word(kEncoder + 0x0C, 2, (c[12] >> 4 & 1u) << 1);
}

void PFAL_FM_TX_LoadItem56(void) {
  static const uint16_t kPairs[7][2] = {{0x202, 0x201}, {0x204, 0x203}, {0x206, 0x205}, {0x208, 0x207},
                                        {0x20A, 0x209}, {0x20D, 0x20C}, {0x20F, 0x20E}};
  const uint8_t* c = item(56);
  for (uint32_t k = 0; k < 7; ++k) wr_word(kPairs[k][0], kPairs[k][1], u16_at(c + 2 * k));
}

void PFAL_FM_TX_LoadConfig(void) {
  PFAL_FM_CORE_SetEmphasis(FM_CTRL_IsTxEmphasis0() ? 0 : 1);
  PFAL_FM_TX_LoadItem55();
  PFAL_FM_TX_LoadItem56();
  if (!host_window()) {
    rmw_word(kEncoder, 2, FM_CTRL_GetReg(9) & 0x08 ? 0 : 2);
    PFAL_FM_CORE_SetEmphasis(FM_CTRL_IsTxEmphasis0() ? 0 : 1);
  }
}

void PFAL_FM_TX_StartCore(void) {
  rmw_word(kCore + 0x08, 3u << 11, 0);
  if (!host_window()) set_word(kEncoder, (in_dword(kEncoder) & 0xFFF) | 4);
  wr(0x20B, 0x01);
  wr(0x210, 0x01);
  rmw_word(kCore + 0x08, 0, 1u << 13);
  wr(0x200, 0x01);
  rmw_word(kEncoder, 0, 1);
  set_word(kCore + 0x3C, 9);
  wr(0x283, 0x09);
  wr(0x284, 0x00);
  wr(0x285, 0x00);
}

void PFAL_FM_TX_StopCore(void) {
  if (!host_window()) rmw_word(kEncoder, 4, 0);
  wr(0x20B, 0x00);
  wr(0x210, 0x00);
  rmw_word(kCore + 0x08, 1u << 13, 0);
  wr(0x200, 0x00);
  rmw_word(kEncoder, 1, 0);
}
