/*
 * Turns a channel into the register settings of the FM block. Tune fixes the injection side first,
 * because the side shifts the LO code and mirrors the rotation. The LO code then gives the
 * synthesizer word, while the raw channel selects the front-end codes. Once the synthesizer is
 * programmed, CalVco replaces the starting oscillator code with a measured one. PFAL_FM_CORE_Vars
 * carries the side from one tune to the next, and configuration items supply host overrides and
 * scale factors.
 */
#include "pfal_fm_tune.h"

#include <cstring>

#include "chip_io.h"
#include "fm_ctrl.h"
#include "fm_log.h"
#include "fm_state_queue.h"
#include "pf_cfg.h"
#include "pf_platform.h"
#include "pfal_fm_audio.h"
#include "pfal_fm_core.h"
#include "pfal_fm_regs.h"
#include "pfal_fm_ssbi.h"
#include "pfal_fm_sys.h"
#include "pfal_fm_testsig.h"
#include "pm.h"

// clang-format off
uint8_t PFAL_FM_FreqTable[2 * PFAL_FM_FREQ_TABLE_LEN] = {
    // Receive front-end codes.
    96, 95, 94, 94, 93, 92, 92, 91, 90, 90, 89, 88, 88, 87, 87, 86, 85, 85, 84, 83, 83, 82, 82, 81, 80, 80, 79,
    78, 78, 77, 77, 76, 76, 75, 74, 74, 73, 73, 72, 71, 71, 70, 70, 69, 69, 68, 68, 67, 66, 66, 65, 65, 64, 64,
    63, 63, 62, 62, 61, 61, 60, 60, 59, 59, 58, 58, 57, 57, 56, 56, 55, 55, 54, 54, 53, 53, 52, 52, 51, 51, 50,
    50, 49, 49, 48, 48, 48, 47, 47, 46, 46, 45, 45, 44, 44, 43, 43, 43, 42, 42, 41, 41, 40, 40, 40, 39, 39, 38,
    38, 37, 37, 37, 36, 36, 35, 35, 35, 34, 34, 33, 33, 33, 32, 32, 31, 31, 31, 30, 30, 29, 29, 29, 28, 28, 28,
    27, 27, 26, 26, 26, 25, 25, 25, 24, 24, 24, 23, 23, 22, 22, 22, 21, 21, 21, 20, 20, 20, 19, 19, 19, 18,
    // Transmit front-end codes.
    150, 150, 149, 149, 149, 149, 148, 148, 148, 147, 147, 147, 146, 146, 146, 146, 145, 145, 145, 144, 144,
    144, 144, 143, 143, 143, 142, 142, 142, 142, 141, 141, 141, 140, 140, 140, 140, 139, 139, 139, 138, 138,
    138, 137, 137, 137, 137, 136, 136, 136, 135, 135, 135, 135, 134, 134, 134, 134, 133, 133, 133, 132, 132,
    132, 132, 131, 131, 131, 130, 130, 130, 130, 129, 129, 129, 128, 128, 128, 128, 127, 127, 127, 126, 126,
    126, 126, 125, 125, 125, 124, 124, 124, 124, 123, 123, 123, 123, 122, 122, 122, 121, 121, 121, 121, 120,
    120, 120, 119, 119, 119, 119, 118, 118, 118, 118, 117, 117, 117, 116, 116, 116, 116, 115, 115, 115, 115,
    114, 114, 114, 113, 113, 113, 113, 112, 112, 112, 112, 111, 111, 111, 110, 110, 110, 110, 109, 109, 109,
    109, 108, 108, 108, 107, 107, 107, 107, 106, 106, 106, 106, 105, 105,
};
// clang-format on

using namespace pfal_fm;

namespace {

// A raw channel counts 50 kHz steps from 76 MHz. The rotation runs from 0 to 200 and is given for
// sides other than 2.
struct Rotation {
  uint16_t channel;
  uint8_t rotation;
};
constexpr Rotation kExact[] = {
    {19, 150},  {64, 100},  {103, 150}, {128, 100}, {135, 150}, {147, 150}, {184, 100}, {243, 150},
    {248, 167}, {249, 117}, {250, 67},  {251, 17},  {265, 50},  {325, 50},  {352, 100}, {448, 100},
    {455, 150}, {457, 50},  {512, 100}, {531, 150}, {567, 150}, {608, 100}, {622, 200}, {632, 100},
};
constexpr Rotation kNeighbourhood[] = {
    {16, 100},  {80, 20},   {83, 150},  {93, 90},   {112, 100}, {128, 20},  {170, 80},  {208, 100},
    {242, 80},  {247, 70},  {251, 110}, {256, 100}, {304, 100}, {324, 60},  {336, 100}, {400, 100},
    {405, 50},  {472, 100}, {477, 90},  {480, 180}, {496, 100}, {512, 20},  {554, 80},  {560, 20},
    {563, 150}, {592, 100}, {608, 100}, {622, 40},  {631, 70},  {640, 100},
};
// Frequencies whose spurs decide the injection side in automatic mode.
constexpr struct {
  uint32_t khz;
  uint8_t side;
} kSpurSides[] = {{76700, 2}, {76900, 1}, {95900, 2}, {96100, 1}};

// The registers descend within each group of three, so values[0] goes to 0x311 and values[2] to
// 0x30F.
constexpr uint16_t kOffsetRegs[24] = {0x311, 0x310, 0x30F, 0x314, 0x313, 0x312, 0x317, 0x316,
                                      0x315, 0x31A, 0x319, 0x318, 0x31D, 0x31C, 0x31B, 0x320,
                                      0x31F, 0x31E, 0x323, 0x322, 0x321, 0x326, 0x325, 0x324};
constexpr uint8_t kCrystal48 = 3;
constexpr uint8_t kSearching = 3;
constexpr uint32_t kItem50Entries = 30;
// The flag byte follows the 30 four-byte entries; nonzero keeps the built-in tables out of the
// choice.
constexpr uint32_t kItem50HostOnly = 120;

bool tx_mode() { return FM_GetMode() == FM_MODE_TX; }
uint16_t u16_at(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// The table entry of a raw channel; channels past the band's top share the last one.
uint32_t table_index(int32_t raw) {
  if (raw < 0) return 0;
  uint32_t i = static_cast<uint32_t>(raw) >> 2;
  // Raw 643 gives the last entry, 160; raw 644 would give 161 and is clamped.
  return i < PFAL_FM_FREQ_TABLE_LEN ? i : PFAL_FM_FREQ_TABLE_LEN - 1;
}

// The range kind (control bits 1-2) of the first valid range holding raw, else 0.
uint8_t range_kind(uint16_t raw) {
  for (uint32_t k = 0; k < 5; ++k) {
    // Five ranges of three registers each, from 48 to 62. The control byte also holds the top two
    // bits of both inclusive 10-bit bounds. The first matching range decides, even if its kind is
    // 0.
    uint32_t r = 48 + 3 * k;
    uint8_t ctl = FM_CTRL_GetReg(r);
    if (!(ctl & 1)) continue;
    uint32_t low = (ctl >> 4 & 3u) << 8 | FM_CTRL_GetReg(r + 1);
    uint32_t high = (ctl >> 6 & 3u) << 8 | FM_CTRL_GetReg(r + 2);
    if (low <= raw && raw <= high) return static_cast<uint8_t>(ctl >> 1 & 3);
  }
  return 0;
}

// A rotation entry's value for raw by the neighbourhood rule (or the exact rule),
// mirrored on side 2; -1 when it does not apply.
int32_t rotation_hit(uint16_t raw, uint16_t channel, int32_t rot, bool exact) {
  int32_t d = static_cast<int32_t>(raw) - channel;
  int32_t r;
  if (exact) {
    if (d != 0) return -1;
    r = rot;
  } else {
    if (d < -2 || d > 2) return -1;
    // Each channel above the entry takes 50 off, each one below adds 50. Entry {247, 70} gives 20
    // at raw 248, or 180 on side 2, but nothing at 249, where the result is -30.
    r = rot - 50 * d;
  }
  if (PFAL_FM_CORE_Vars.side == 2) r = 200 - r;
  return r < 0 || r > 200 ? -1 : r;
}

template <size_t N>
int32_t table_rotation(uint16_t raw, const Rotation (&table)[N], bool exact) {
  for (const Rotation& e : table) {
    // An entry whose result falls outside 0..200 does not end the search. Off side 2, raw 82 gets
    // 20 - 100 = -80 from channel 80, then 150 + 50 = 200 from channel 83.
    int32_t r = rotation_hit(raw, e.channel, e.rotation, exact);
    if (r >= 0) return r;
  }
  return -1;
}

}  // namespace

// The larger factors at lower frequencies keep LO times factor in a narrow span: 36 x 76 MHz and
// 32 x 85.5 MHz are both 2736 MHz, and 28 x 97.71 MHz is 2735.88 MHz.
uint8_t PFAL_FM_LoBand(int32_t lo) { return lo < 950 ? 2 : lo < 2171 ? 1 : 0; }
uint32_t PFAL_FM_BandFactor(uint8_t band) { return band == 2 ? 36 : band == 1 ? 32 : 28; }

uint8_t PFAL_FM_CORE_GetSide(void) { return PFAL_FM_CORE_Vars.side; }
// Only stores the side; the offset registers and the LO follow at the next receive tune, where a
// matching range or spur frequency can replace it.
void PFAL_FM_CORE_SetSide(uint8_t side) { PFAL_FM_CORE_Vars.side = side; }

void PFAL_FM_CORE_Tune(uint16_t channel) {
  wr(0x307, 0x01);
  FM_CTRL_ClearRegBits(5, 0xE0);
  PFAL_FM_SYS_Reset();
  PFAL_FM_SYS_ClearPilot();
  uint32_t variant = PF_GetPlatformVariant();
  if (variant == 3 || variant == 8) PFAL_FM_RegLog(0x1C09, FM_GetMode() == FM_MODE_RX ? 1 : 2);
  uint16_t raw = FM_CTRL_ChanToRawChan(channel);
  // Must precede SetRotation, which reads the side that this call may change.
  int16_t lo = PFAL_FM_CORE_SelectSide(raw);
  PFAL_FM_CORE_SetRotation(raw);
  uint8_t antenna = FM_CTRL_IsRange0Flag() ? 0x40 : FM_CTRL_IsRange1Flag() ? 0x80 : 0x00;
  wr(0x146, static_cast<uint8_t>((rd(0x146) & 0x3F) | antenna));
  PFAL_FM_SynthWord w{};
  if (pm_get_status_flag() == kCrystal48) PFAL_FM_CORE_CalcSynth48(&w, lo);
  else PFAL_FM_CORE_CalcSynth(&w, lo);
  const uint8_t* i60 = PF_CFG_Item(60);
  // A starting code from item 60 in the layout CalVco uses, six bits above a set bit 0; CalVco
  // overwrites it below.
  wr(0x176, static_cast<uint8_t>((i60[tx_mode() ? 2 : 1] & 0x3F) << 2 | 1));
  wr(0x155, w.band);
  wr(0x151, static_cast<uint8_t>(w.fraction));
  wr(0x152, static_cast<uint8_t>(w.fraction >> 8));
  wr(0x153, static_cast<uint8_t>(w.fraction >> 16));
  wr(0x154, static_cast<uint8_t>((w.low & 7) | w.high << 3));
  PFAL_FM_CORE_SetFrontEnd(static_cast<int16_t>(raw));
  if (tx_mode()) {
    PFAL_FM_CORE_SetTxFrontEnd(static_cast<int16_t>(raw));
    wr(0x17E, 0x00);
    (void)PFAL_FM_SSBI_SetBits(0x103, 0xD0);
  } else {
    wr(0x17E, 0x60);
    (void)PFAL_FM_SSBI_ClearBits(0x103, 0x40);
    (void)PFAL_FM_SSBI_SetBits(0x103, 0xE2);
  }
  // Measures the oscillator, so the band, fraction and divider registers must already hold the new
  // word.
  PFAL_FM_CORE_CalVco(lo);
  if (!PFAL_FM_IsRegWindowMode()) {
    wr(0x16C, 0x25);
    wr(0x16C, 0x21);
  }
  if (FM_RX_STATE_GetState() == kSearching) wr(0x307, 0x09);
}

int16_t PFAL_FM_CORE_SelectSide(uint16_t raw) {
  // In 10 kHz steps: raw 400 is 96 MHz and gives 2000. Transmit uses this unshifted; receive on
  // side 2 outside the special ranges gives 2010.
  int16_t lo = static_cast<int16_t>(5 * raw);
  if (tx_mode()) return lo;
  PFAL_FM_CORE_VarsRec& v = PFAL_FM_CORE_Vars;
  uint8_t* i22 = PF_CFG_Item(CFG_FM_RX_TIMING);
  uint8_t kind = range_kind(raw);
  // Zero means that nothing has been saved yet, so the first receive tune captures the configured
  // byte before a range can clear it.
  if (v.saved_intf_ctrl == 0) v.saved_intf_ctrl = i22[9];
  uint8_t flag = 0;
  if (kind == 0) {
    if (FM_CtrlVars.ucRxHlsi == 0) {
      uint32_t khz = FM_CTRL_RawChanToFreq(raw);
      for (const auto& s : kSpurSides)
        if (s.khz == khz) v.side = s.side;
    }
    // Every side value other than 2 puts the LO 100 kHz below the channel.
    lo = static_cast<int16_t>(lo + (v.side == 2 ? 10 : -10));
    (void)PFAL_FM_SSBI_ClearBits(0x120, 0x02);
    i22[9] = v.saved_intf_ctrl;
  } else {
    static const int16_t kShift[4] = {0, 10, -28, 28};
    lo = static_cast<int16_t>(lo + kShift[kind]);
    put_bits(0x120, 0x02, kind != 1);
    // The side follows the sign of the shift: only kind 2 places the LO below the channel.
    v.side = kind == 2 ? 1 : 2;
    // A second tune into such a range finds the byte already cleared: the copy
    // keeps the value saved by the first, so a kind-0 tune restores it.
    if (i22[9] != 0) v.saved_intf_ctrl = i22[9];
    i22[9] = 0;
    flag = 1;
  }
  wr(0x372, flag);
  PFAL_FM_CORE_LoadSideOffsets();
  return lo;
}

void PFAL_FM_CORE_LoadSideOffsets(void) {
  uint8_t side = PFAL_FM_CORE_Vars.side;
  // Any other side value leaves the registers as they are.
  if (side != 1 && side != 2) return;
  bool dcc = PF_CFG_Item(CFG_FM_RX_CONFIG)[14] & 0x04;
  uint8_t values[24];
  if (side == 1) {
    (void)PFAL_FM_SSBI_SetBits(0x103, 0x04);
    wr(0x35B, 0x00);
    put_bits(0x304, 0x04, dcc);
    // Items 33 to 35 act as 48 consecutive bytes: side 1 takes the first 24 and side 2 the last
    // 24, so item 34 is split between them.
    std::memcpy(values, PF_CFG_Item(33), 16);
    std::memcpy(values + 16, PF_CFG_Item(34), 8);
  } else {
    (void)PFAL_FM_SSBI_ClearBits(0x103, 0x04);
    wr(0x35B, 0x01);
    put_bits(0x304, 0x04, !dcc);
    std::memcpy(values, PF_CFG_Item(34) + 8, 8);
    std::memcpy(values + 8, PF_CFG_Item(35), 16);
  }
  for (uint32_t i = 0; i < 24; ++i) wr(kOffsetRegs[i], values[i]);
}

// Computes the divider ratio n against a 24 MHz reference and splits it into 8 x high + low +
// fraction / 2^23. For lo = 2000, 96000 x 32 / 24000 = 128, so high is 16 and the rest 0.
void PFAL_FM_CORE_CalcSynth48(PFAL_FM_SynthWord* out, int16_t lo) {
  double f = 10.0 * lo + 76000.0;
  out->band = PFAL_FM_LoBand(lo);
  double n = f * PFAL_FM_BandFactor(out->band) / 24000.0;
  uint8_t r15a = static_cast<uint8_t>(rd(0x15A) & ~0x08);
  double frac = n - static_cast<double>(static_cast<int64_t>(n));
  // In transmit a ratio close to a whole number is moved down by a half, so its fraction lands
  // between 0.25 and 0.75: 128 becomes 127.5. Bit 3 of 0x15A stays clear only in that case.
  if (tx_mode() && (frac < 0.25 || frac > 0.75)) n -= 0.5;
  else r15a |= 0x08;
  wr(0x15A, r15a);
  uint32_t high = PFAL_FM_SatToUint(n / 8);
  uint32_t low = PFAL_FM_SatToUint(n - 8.0 * high);
  out->high = static_cast<uint8_t>(high);
  out->low = static_cast<uint8_t>(low);
  out->fraction = PFAL_FM_SatToUint((n - 8.0 * high - low) * 8388608.0) & 0x7FFFFF;
}

// The integer counterpart for a 19.2 MHz reference: s is the ratio with 24 fraction bits. For lo =
// 2000 it is 17.5 + 142.5 = 160, which gives high 20 and low 0.
void PFAL_FM_CORE_CalcSynth(PFAL_FM_SynthWord* out, int16_t lo) {
  out->band = PFAL_FM_LoBand(lo);
  // In 64 bits: an LO code past the band's top (a calibration's or a custom band's
  // channel) would overflow the 32-bit products; the words keep their low 32 bits.
  int64_t l = lo;
  uint32_t s;
  if (out->band == 2) s = static_cast<uint32_t>((3 * l * (1 << 19)) / 5) + 0x8E800000u;
  else if (out->band == 1) s = 4u * static_cast<uint32_t>(((l - 950) * (1 << 20)) / 15) + 0x8E800000u;
  else s = 2u * static_cast<uint32_t>((7 * (l - 2171) * (1 << 18)) / 15) + 0x8E7E6666u;
  // Makes the final halving to 23 fraction bits round up instead of dropping an odd last bit.
  s += 1;
  uint8_t r15a = static_cast<uint8_t>(rd(0x15A) & ~0x08);
  uint32_t frac = s & 0xFFFFFF;
  if (tx_mode() && (frac < 0x3FFFFF || frac > 0xC00001)) s -= 0x800000;
  else r15a |= 0x08;
  wr(0x15A, r15a);
  uint32_t high = s >> 27;
  uint32_t low = (s >> 24) - 8 * high;
  out->high = static_cast<uint8_t>(high);
  out->low = static_cast<uint8_t>(low);
  out->fraction = (s - ((8 * high + low) << 24)) >> 1;
}

void PFAL_FM_CORE_SetRotation(uint16_t raw) {
  if (tx_mode()) return;
  const uint8_t* i50 = PF_CFG_Item(50);
  int32_t r = -1;
  for (uint32_t e = 0; e < kItem50Entries && r < 0; ++e) {
    const uint8_t* entry = i50 + 4 * e;
    // Host entries come before the built-in tables, and the first enabled one that yields a value
    // in range wins. Bytes 0 and 1 hold the channel, byte 2 the enable bit, byte 3 the rotation.
    if (entry[2] & 1) r = rotation_hit(raw, u16_at(entry) & 0x3FF, entry[3], false);
  }
  if (i50[kItem50HostOnly] == 0) {
    // Exact matches go first, since a channel such as 251 is in both tables with different values.
    if (r < 0) r = table_rotation(raw, kExact, true);
    if (r < 0) r = table_rotation(raw, kNeighbourhood, false);
  }
  uint32_t a = PFAL_FM_ROTATION_BASE + 0x14;
  uint32_t w = in_dword(a) & ~(0xFFu << 7 | 1u << 4 | 1u << 15);
  if (r >= 0) w |= static_cast<uint32_t>(r) << 7 | 1u << 4;
  else r = 0;
  out_dword(a, w);
  // Rotation 100 gives offset 0, 0 gives 10725 and 200 gives -10725, which fits 16 bits. With no
  // rotation the enable bit stays clear and the offset is that of 0.
  int16_t offset = static_cast<int16_t>((100 - r) * 429 / 4);
  out_dword(PFAL_FM_ROTATION_BASE + 0x20, static_cast<uint16_t>(offset));
  FM_MSG("pfal_fm_core", "usFreq: 0x%X, ucRotation: 0x%X, sDmodDcOffset: 0x%X", raw, r, static_cast<uint16_t>(offset));
}

void PFAL_FM_CORE_SetFrontEnd(int16_t raw) {
  uint8_t keep = rd(0x13D) & 0x80;
  const uint8_t* i32 = PF_CFG_Item(32);
  const uint8_t* i37 = PF_CFG_Item(37);
  uint16_t n0 = u16_at(i37), n3 = u16_at(i37 + 6);
  // A zero divisor in item 37 counts as a ratio of 1, so the table code is then not scaled by it.
  float a = n0 ? static_cast<float>(u16_at(i32)) / n0 - 1 : 0.0f;
  float b = n3 ? static_cast<float>(u16_at(i32 + 2)) / n3 - 1 : 0.0f;
  // A zero first word in item 32 makes this ratio 0; the register then keeps its code instead of
  // dividing by zero.
  if (a + 1 != 0) {
    float code = PFAL_FM_FreqTable[table_index(raw)] * (b + 1) / (a + 1);
    wr(0x13D, static_cast<uint8_t>((PFAL_FM_SatToInt(code + 0.5f) & 0x7F) | keep));
  }
  // With bit 4 of 0x13F set, 0x13E is left untouched.
  if (!(rd(0x13F) & 0x10)) {
    int32_t code = PFAL_FM_SatToInt((b + 1) * PF_CFG_Item(60)[3] + 0.5f);
    wr(0x13E, static_cast<uint8_t>((code & 0x1F) | (rd(0x13E) & 0xE0)));
  }
}

void PFAL_FM_CORE_SetTxFrontEnd(int16_t raw) {
  const uint8_t* i60 = PF_CFG_Item(60);
  // Bit 0 of byte 13 selects the transmit half of the table; otherwise byte 14 is a fixed code for
  // every channel. Raw 400 reads index 161 + 100 = 261.
  wr(0x13C, i60[13] & 1 ? PFAL_FM_FreqTable[PFAL_FM_FREQ_TABLE_LEN + table_index(raw)] : i60[14]);
}

uint8_t PFAL_FM_CORE_WaitVcoDone(void) {
  // The poll count bounds the wait, so a done bit that never rises cannot hang the workloop; 0
  // reports the timeout.
  for (uint32_t n = 0; n < 255; ++n)
    if (rd(0x16B) & 0x10) return 1;
  return 0;
}

void PFAL_FM_CORE_CalVco(int16_t lo) {
  float f = lo * 0.01f + 76.0f;
  (void)PFAL_FM_CORE_WaitVcoDone();
  // The 16-bit cast takes the difference modulo 65536, so it stays right when the first count has
  // wrapped past the second.
  uint16_t c = static_cast<uint16_t>((rd(0x168) << 8 | rd(0x167)) - (rd(0x16A) << 8 | rd(0x169)));
  uint32_t m = PFAL_FM_BandFactor(PFAL_FM_LoBand(lo));
  float ref = pm_get_status_flag() == kCrystal48 ? 24.0f : 19.2f;
  int32_t code = 0;
  // A zero count would divide by zero; the code then stays 0.
  if (c != 0) {
    float a = (FM_GetMode() == FM_MODE_RX ? 240.0f : 960.0f) / ref;
    double b = (4096.0 / ref) * 17.6 / 16;
    float p = static_cast<float>((a * b) / c * static_cast<float>(m * f));
    float q = p / 3126.72f;
    // Code 0 stands at q = 3.125 and each further 3.125 adds one: q = 100 gives 31. Results are
    // clamped to the six bits of the field, so 63 is written as 253.
    float t = (q - 3.125f) / 3.125f;
    code = PFAL_FM_SatToInt(t + 0.5f);
    if (code < 0) code = 0;
    if (code > 63) code = 63;
  }
  wr(0x176, static_cast<uint8_t>(code * 4 + 1));
}

void PFAL_FM_CORE_PeriodicVcoCheck(void) {
  // The sequence runs only if bit 3 or 4 of 0x16C is set; the audio logging below runs on every
  // call.
  if (rd(0x16C) & 0x18) {
    (void)PFAL_FM_SSBI_SetBits(0x16B, 0x20);
    // Bit 7 is pulsed while bit 5 of 0x16B is held set, and that bit is released only after the
    // wait.
    wr(0x158, 0x80);
    wr(0x158, 0x00);
    (void)PFAL_FM_CORE_WaitVcoDone();
    (void)PFAL_FM_SSBI_ClearBits(0x16B, 0x20);
    wr(0x16C, 0x24);
    wr(0x16C, 0x21);
  }
  PFAL_FM_AUDIO_CtrlLogging();
}

void PFAL_FM_ApplyFilterCodes(void) {
  const uint8_t* c = PF_CFG_Item(32);
  if (FM_GetMode() == FM_MODE_RX) {
    wr(0x173, static_cast<uint8_t>(c[16] << 3 | (c[18] & 7)));
    // The two fields fill bits 1 to 6, so adding 0x81 just sets bits 7 and 0, without a carry.
    // Receive takes the even bytes of item 32, transmit the odd ones.
    wr(0x174, static_cast<uint8_t>(((c[22] & 0xF) << 1 | (c[20] & 3) << 5) + 0x81));
  } else {
    wr(0x173, static_cast<uint8_t>(c[17] << 3 | (c[19] & 7)));
    wr(0x174, static_cast<uint8_t>((c[23] & 0xF) << 1 | (c[21] & 3) << 5));
  }
}

namespace {
// The table bytes of item 62's segment, or null for a segment past the last.
uint8_t* segment(uint32_t* length) {
  // Bit 7 selects the transmit half and the low bits the segment. Segment 10 holds the remaining
  // 11 bytes: 0x8A starts at 161 + 150 = 311 and ends at the table's last byte, 321.
  uint8_t sel = PF_CFG_Item(62)[0];
  uint32_t s = sel & 0x7F;
  if (s > 10) return nullptr;
  *length = s == 10 ? PFAL_FM_FREQ_TABLE_LEN - 150 : 15;
  return PFAL_FM_FreqTable + (sel & 0x80 ? PFAL_FM_FREQ_TABLE_LEN : 0) + 15 * s;
}
}  // namespace

void PFAL_FM_TableToItem(void) {
  uint32_t n = 0;
  // Byte 0 keeps the selector, so the data starts at byte 1. An invalid segment copies nothing.
  if (uint8_t* t = segment(&n)) std::memcpy(PF_CFG_Item(62) + 1, t, n);
}

void PFAL_FM_ItemToTable(void) {
  uint32_t n = 0;
  // Changes only the table in memory; the front-end registers pick up the new codes at the next
  // tune.
  if (uint8_t* t = segment(&n)) std::memcpy(t, PF_CFG_Item(62) + 1, n);
}
