// Per-board PHY settings of the calibration module: the AGC tuning for the current
// band, bandwidth, chip variant and RF configuration, and the platform table that
// the chip family and the subsystem platform's type select.
//
// AGC tuning values. The band is the calibration band (0: 2.4 GHz), the bandwidth
// the AGC's bandwidth configuration (bit 3 clear: 80 MHz, else bit 2 clear: 40 MHz,
// else 20 MHz), the external LNA that of the current band, the variant that of the
// AGC map (A: chip version 0x20000000, B the others):
//   saturation delay      10, 12, 14 at 20, 40, 80 MHz
//   no-signal threshold   0x28 at 2.4 GHz, 0x2c at 5 GHz; +2 with an external LNA
//   saturation step       bits 5..0 0x25 with an external PA, else 0x2e; bit 7 the 2.4 GHz mark
//   clip window           bits 5..0 8, 16, 32 at 20, 40, 80 MHz; bits 11..6 half of it
//   gain mode             bit 0 set; bit 1 set with an external LNA
//   target back-off       0x20 with RF configuration byte 7 clear, else 0x23
//   initial gain          the SKU set-up's value (phySetAgcSkuField), kept
//   maximum gain          0x5a at 2.4 GHz, 0x5c at 5 GHz; -6 with an external LNA
//   coarse step           bits 5..0 0x19 at 2.4 GHz, 0x14 at 5 GHz
//   clip high             the clip low + 0xd0
//   clip low              0x190 on variant A, 0x1e0 on B; +0x10 at 40 MHz, +0x20 at 80 MHz
//   max-correlation 40    0x38 at 20 MHz, 0x50 at 40 and 80 MHz
//   HT fine measure       8 at 20 MHz, 16 at 40 and 80 MHz
//   VHT fine measure      8, 16, 32 at 20, 40, 80 MHz
//   DC timer 1            0x40, 0x30, 0x20 at 20, 40, 80 MHz (calibration block 0xfb00801c)
#include "dal_chipinfo.h"
#include "dal_device.h"
#include "hal_phy.h"
#include "phy_cal.h"
#include "slvs_platform.h"
#include "wlan_log.h"

namespace {

constexpr const char* kLogSource = "phyBoardTune";
constexpr uint32_t kAgcVariantA = 0x20000000;
constexpr uint32_t kDcTimer1 = 0xfb00801c;
constexpr uint32_t kPlatformRegs = 0xfb014000;

bool ext_lna() { return (phyCal_GetBand() == 0 ? phyRfConfig.extLNA2G : phyRfConfig.extLNA5G) != 0; }

uint32_t agc_bandwidth() {
  const uint32_t cfg = agcRead(RWLAN_AGC_BANDWIDTH_CONFIG_REG);
  if (!(cfg & 8u)) return 80;
  return cfg & 4u ? 20 : 40;
}

void log_reg(const char* format, uint32_t slot) {
  WLAN_LOG(WLAN_MODULE_HAL, 4, format, agcAddr(slot), agcRead(slot));
}

DalDeviceHandle* g_chipInfo;
DalDeviceHandle* g_platform;

// Rows by chip family (0x26, 0x28, 0x31) of the three platform types' tables: the
// six words of 0xfb014000..0xfb014014. Word 1 keeps bit 2 of 0xfb014004, which the
// baseband set-up sets just before.
constexpr uint32_t kPlatformTables[3][3][6] = {
    {{0x210, 0x404, 0x1010, 0x20, 0, 3}, {0x211, 0x404, 0x1111, 0x20, 0, 2}, {0x212, 0x404, 0x1212, 0x20, 0, 1}},
    {{0x210, 0x504, 0x1010, 0x40, 0, 3}, {0x211, 0x504, 0x1111, 0x40, 0, 2}, {0x212, 0x504, 0x1212, 0x40, 0, 1}},
    {{0x210, 0x604, 0x1010, 0x80, 0, 3}, {0x211, 0x604, 0x1111, 0x80, 0, 2}, {0x212, 0x604, 0x1212, 0x80, 0, 1}},
};

}  // namespace

void phyAgcTune(void) {
  const bool a = halPhy_GetChipVersion() == kAgcVariantA;
  const bool band24 = phyCal_GetBand() == 0;
  const bool lna = ext_lna();
  const uint32_t bw = agc_bandwidth();
  const uint32_t step = bw == 20 ? 0 : bw == 40 ? 1 : 2;

  agcField(RWLAN_AGC_SAT_DELAY_REG, 5, 0, 10 + 2 * step);
  log_reg("RWLAN_AGC_SAT_DELAY_REG= %x, %d", RWLAN_AGC_SAT_DELAY_REG);
  agcField(RWLAN_AGC_TH_NO_SIGNAL_REG, 7, 0, (band24 ? 0x28u : 0x2cu) + (lna ? 2u : 0u));
  log_reg("RWLAN_AGC_TH_NO_SIGNAL_REG= %x, %d", RWLAN_AGC_TH_NO_SIGNAL_REG);
  agcField(RWLAN_AGC_SAT_STEP_REG, 5, 0, phyGetExtPaForBand(phyCal_GetBand()) ? 0x25 : 0x2e);
  log_reg("RWLAN_AGC_SAT_STEP_REG= %x, %d", RWLAN_AGC_SAT_STEP_REG);
  const uint32_t window = 8u << step;
  agcField(RWLAN_AGC_CLIP_WINDOW_REG, 11, 0, (window / 2) << 6 | window);
  log_reg("RWLAN_AGC_CLIP_WINDOW_REG= %x, %d", RWLAN_AGC_CLIP_WINDOW_REG);
  agcField(RWLAN_AGC_GAIN_MODE_REG, 1, 0, (lna ? 2u : 0u) | 1u);
  log_reg("RWLAN_AGC_GAIN_MODE_REG= %x, %d", RWLAN_AGC_GAIN_MODE_REG);
  agcField(RWLAN_AGC_TARGET_BO_ACTIVE_REG, 5, 0, phyRfConfig.extLNA2G ? 0x23 : 0x20);
  log_reg("RWLAN_AGC_TARGET_BO_ACTIVE_REG= %x, %d", RWLAN_AGC_TARGET_BO_ACTIVE_REG);
  agcField(RWLAN_AGC_INIT_GAIN_REG, 6, 0, agcRead(RWLAN_AGC_INIT_GAIN_REG) & 0x7f);
  log_reg("RWLAN_AGC_INIT_GAIN_REG= %x, %d", RWLAN_AGC_INIT_GAIN_REG);
  agcField(RWLAN_AGC_MAX_GAIN_REG, 6, 0, (band24 ? 0x5au : 0x5cu) - (lna ? 6u : 0u));
  log_reg("RWLAN_AGC_MAX_GAIN_REG= %x, %d", RWLAN_AGC_MAX_GAIN_REG);
  agcField(RWLAN_AGC_COARSE_STEP_REG, 5, 0, band24 ? 0x19 : 0x14);
  log_reg("RWLAN_AGC_COARSE_STEP_REG= %x, %d", RWLAN_AGC_COARSE_STEP_REG);
  const uint32_t clipLow = (a ? 0x190u : 0x1e0u) + 0x10u * step;
  agcField(RWLAN_AGC_TH_CLIP_HIGH_REG, 11, 0, clipLow + 0xd0);
  log_reg("RWLAN_AGC_TH_CLIP_HIGH_REG= %x, %d", RWLAN_AGC_TH_CLIP_HIGH_REG);
  agcField(RWLAN_AGC_TH_CLIP_LOW_REG, 11, 0, clipLow);
  log_reg("RWLAN_AGC_TH_CLIP_LOW_REG= %x, %d", RWLAN_AGC_TH_CLIP_LOW_REG);
  agcField(RWLAN_AGC_TH_MAXCORA40_REG, 7, 0, step == 0 ? 0x38 : 0x50);
  log_reg("RWLAN_AGC_TH_MAXCORA40_REG= %x, %d", RWLAN_AGC_TH_MAXCORA40_REG);
  agcField(RWLAN_AGC_D_HT_STS_FINE_MEAS_REG, 5, 0, step == 0 ? 8 : 16);
  log_reg("RWLAN_AGC_D_HT_STS_FINE_MEAS_REG = %x, %d", RWLAN_AGC_D_HT_STS_FINE_MEAS_REG);
  agcField(RWLAN_AGC_D_VHT_STS_FINE_MEAS_REG, 5, 0, 8u << step);
  log_reg("RWLAN_AGC_D_VHT_STS_FINE_MEAS_REG = %x, %d", RWLAN_AGC_D_VHT_STS_FINE_MEAS_REG);
  phyRegWrite(kDcTimer1, 0x40 - 0x10 * step);
  WLAN_LOG(WLAN_MODULE_HAL, 4, "RWLAN_CAL_DCTIMER1_REG= %x, %d", kDcTimer1, phyRegRead(kDcTimer1));
}

const uint32_t* phyCal_PlatformRow(uint32_t family, uint32_t platformType) {
  const uint32_t row = family == 0x26 ? 0 : family == 0x28 ? 1 : family == 0x31 ? 2 : 3;
  if (row > 2 || platformType > 2) return nullptr;
  return kPlatformTables[platformType][row];
}

void phyCal_ApplyPlatformTable(void) {
  if (phyRfConfig.skipPlatformTable) return;
  if (!g_chipInfo && DAL_DeviceAttachEx(nullptr, DALDEVICEID_CHIPINFO_DEVICE, 0x10000, &g_chipInfo) != DAL_SUCCESS)
    g_chipInfo = nullptr;
  uint32_t family = 0, id = 0;
  DalChipInfo_GetChipFamily(g_chipInfo, &family);
  DalChipInfo_GetChipId(g_chipInfo, &id);
  WLAN_LOG(WLAN_MODULE_HAL, 4, "chipFamily = %d, chipID = %d", family, id);
  if (family != 0x26 && family != 0x28 && family != 0x31) return;
  uint32_t data[SLVS_WLAN_PLATFORM_WORDS] = {};
  if (!g_platform && DAL_StringDeviceAttachEx(nullptr, SLVS_PLATFORM_DEVICE, 0x10000, &g_platform) != DAL_SUCCESS)
    g_platform = nullptr;
  if (!g_platform || SLVSPlatform_GetWLANPlatformData(g_platform, data, sizeof data) != DAL_SUCCESS) {
    WLAN_LOG(WLAN_MODULE_HAL, 2, "SLVSPlatform_GetWLANPlatformData failed");
    return;
  }
  const uint32_t* row = phyCal_PlatformRow(family, data[SLVS_WLAN_PLATFORM_WORDS - 1]);
  if (!row) return;
  for (uint32_t i = 0; i < 6; ++i) phyRegWrite(kPlatformRegs + 4 * i, row[i]);
}
