// Small operations of the RF transceiver driver: the DC-offset code registers,
// the 11ac capability fuse, the register save area around the predistortion
// calibration and that calibration's ramp, capture and gain-table helpers.
#include <cstring>

#include "hal_phy.h"
#include "phy_callees.h"
#include "wlan_log.h"
#include "wlan_pal.h"

namespace {

constexpr const char* kLogSource = "rfHelpers";
constexpr uint32_t kDcoI = 0xfb000ab0, kDcoQ = 0xfb000ab4;
constexpr uint32_t kFuse11ac = 0xfb0001b0, kFuseSense = 0xfb000198;

constexpr uint32_t kSaveFirst[] = {0xfb000804, 0xfb000834, 0xfb00084c, 0xfb000c3c, 0xfb0006ac,
                                   0xfb000900, 0xfb000904, 0xfb000908, 0xfb000910, 0xfb000968,
                                   0xfb00096c, 0xfb000ab8, 0xfb000d28, 0xfb001484, 0xfb000400};
constexpr uint32_t kSaveSecond[] = {0xfb000f00, 0xfb000a64, 0xfb000c3c, 0xfb000004, 0xfb000400, 0xfb000800,
                                    0xfb000804, 0xfb000818, 0xfb00084c, 0xfb000854, 0xfb000834, 0xfb000ac4,
                                    0xfb000acc, 0xfb001400, 0xfb00140c, 0xfb001418};
// Of the second group the restore leaves out 0xfb000c3c, 0xfb000800 and 0xfb000804.
constexpr bool kRestoreSecond[] = {true, true, false, true, true, false, false, true,
                                   true, true, true, true, true, true, true, true};
static_assert(sizeof kRestoreSecond == sizeof kSaveSecond / sizeof kSaveSecond[0], "one flag per register");

struct SaveArea {
  uint32_t bbMode;
  uint32_t first[sizeof kSaveFirst / sizeof kSaveFirst[0]];
  uint32_t second[sizeof kSaveSecond / sizeof kSaveSecond[0]];
} g_save;

// Sign-magnitude code of a DC offset, clamped to the register's -31..31.
uint32_t dco_code(int8_t v) {
  int32_t x = v < -31 ? -31 : v > 31 ? 31 : v;
  return x < 0 ? (static_cast<uint32_t>(-x) | 0x20u) : static_cast<uint32_t>(x);
}

}  // namespace

uint32_t rfSetDcoCodes(int8_t i, int8_t q) {
  phyRegField(kDcoI, 12, 7, dco_code(i));
  phyRegField(kDcoQ, 12, 7, dco_code(q));
  return 0;
}

void rfGetDcoCodes(int32_t out[2]) {
  out[0] = static_cast<int32_t>(phyRegRead(kDcoI)) >> 7;
  out[1] = static_cast<int32_t>(phyRegRead(kDcoQ)) >> 7;
}

void rfDcoCalEnter(void) {}
void rfDcoCalLeave(void) {}
uint32_t rfGetTxGainTrim(uint32_t) { return 0; }
void rfModeHook(uint32_t) {}

uint32_t rfIs11acSupported(void) {
  phyRegRmw(kFuseSense, 0, 1u << 1);
  palSleepUsNoYield(20);
  phyRegRmw(kFuseSense, 1u << 1, 0);
  palSleepUsNoYield(100);
  const uint32_t fuse = phyRegRead(kFuse11ac);
  const uint32_t version = rfGetChipVersion();
  WLAN_LOG(WLAN_MODULE_HAL, 2, "version=%d, Tfuse Register(11AC ID) RFIC_WLAN_EF_CONFIG_BYTE_3_REG value = 0x%lX**",
           version, static_cast<unsigned long>(fuse));
  const uint32_t yes = version != 13 && (fuse & 3u) == 0;
  WLAN_LOG(WLAN_MODULE_HAL, 2, "Is 11AC feature supported in hardware:<%s> \n", yes ? "YES" : "NO");
  return yes;
}

void rfSaveRegsForDpd(void) {
  g_save.bbMode = agcRead(RWLAN_AGC_BANDWIDTH_CONFIG_REG);
  for (size_t k = 0; k < sizeof kSaveFirst / sizeof kSaveFirst[0]; ++k) g_save.first[k] = phyRegRead(kSaveFirst[k]);
  for (size_t k = 0; k < sizeof kSaveSecond / sizeof kSaveSecond[0]; ++k)
    g_save.second[k] = phyRegRead(kSaveSecond[k]);
}

void rfRestoreRegsForDpd(void) {
  agcWrite(RWLAN_AGC_BANDWIDTH_CONFIG_REG, g_save.bbMode);
  for (size_t k = 0; k < sizeof kSaveFirst / sizeof kSaveFirst[0]; ++k) phyRegWrite(kSaveFirst[k], g_save.first[k]);
  for (size_t k = 0; k < sizeof kSaveSecond / sizeof kSaveSecond[0]; ++k)
    if (kRestoreSecond[k]) phyRegWrite(kSaveSecond[k], g_save.second[k]);
}

void phyDpdRampTable(uint32_t n, uint32_t* out) {
  if (n < 2) return;
  for (uint32_t i = 0; i < n / 2; ++i) out[i] = out[n - 1 - i] = (i * 720) / (n - 1);
}

void phyDpdCapture(uint32_t n, uint16_t* out) {
  if (n > 1024) n = 1024;
  phyAdcCapture(0, n, 1, out);
}

void phyDpdLoadGainTable(uint32_t freqMHz) {
  const uint16_t(*table)[3] = freqMHz >= 4000 ? phyDpdGain5 : phyDpdGain24;
  for (uint32_t i = 0; i < 16; ++i) {
    const uint32_t base = 0xfb015400 + 16 * (15 - i);
    phyRegWrite(base, table[i][2]);
    phyRegWrite(base + 4, table[i][1]);
    phyRegWrite(base + 8, table[i][0]);
    phyRegWrite(base + 12, 0);
  }
  for (uint32_t row = 16; row < 48; ++row)
    for (uint32_t w = 0; w < 4; ++w) phyRegWrite(0xfb015400 + 16 * row + 4 * w, 0);
}
