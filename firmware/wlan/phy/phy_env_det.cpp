// Envelope-detector settings: the largest detector gain of the ladder that does not
// clip the calibration capture, then the capture threshold from the peak level.
#include "hal_phy.h"
#include "phy_cal.h"

namespace {

// find_env_det_settings drives the sequence: setup, a walk down the ladder until no capture clips,
// then a capture readout whose peak sets the threshold register. Setup has to precede the search,
// because it loads its own value into the setting register, which the first rung then overwrites.
constexpr tPhyEnvDetSetting kLadder[] = {{6, 28, 24}, {6, 28, 16}, {6, 28, 0}, {6, 24, 0},
                                         {6, 16, 0},  {6, 0, 0},   {4, 0, 0},  {0, 0, 0}};

void write_setting(const tPhyEnvDetSetting& s) {
  // The fields land in bits 15..13, 12..8 and 7..3, so {6, 28, 24} is written as 0xdcc0.
  phyRegRmw(0xfb000e24, 0xfff8u, (s.a & 7) << 13 | (s.b & 0x1f) << 8 | (s.c & 0x1f) << 3);
}

bool clips() {
  const int32_t limit = static_cast<int32_t>(phyEnvDetConfig.clipLimit);
  bool clipped = false;
  for (uint32_t k = 0; k < phyEnvDetConfig.testCaptures; ++k) {
    int32_t stats[3];
    phyCal_CaptureStats(stats);
    // A limit of 2047 flags -2048 and 2047, the two ends of a signed 12-bit sample.
    clipped |= stats[1] <= -(limit + 1) || stats[2] >= limit;
  }
  return clipped;
}

}  // namespace

// The capture is 12 bits wide; three test captures per setting.
tPhyEnvDetConfig phyEnvDetConfig = {0x100, 3, 2047, 0};

void phyEnvDetSetup(uint32_t variant) {
  phyRegRmw(0xfb001400, 1u << 14, 0);
  phyRegWrite(0xfb00142c, phyEnvDetConfig.threshold);
  phyRegField(0xfb001430, 7, 5, 5);
  if (variant == 0)
    phyRegRmw(0xfb000e28, 0x3f, 1u << 3 | 1u);
  else if (variant == 1 || variant == 2)
    phyRegRmw(0xfb000e28, 0x3f, 0);
  phyRegRmw(0xfb000e24, 0xfcf8u, 7u << 13 | 7u << 10 | 3u << 6);
  phyRegRmw(0xfb000e2c, 0xff00u, 8u << 12 | 8u << 8);
}

void phyEnvDetSearch(tPhyEnvDetSetting* out, uint32_t, uint32_t, uint32_t) {
  for (const tPhyEnvDetSetting& s : kLadder) {
    write_setting(s);
    if (!clips()) {
      *out = s;
      return;
    }
  }
  *out = {0, 0, 0};
  // Reached only when each rung clipped; the result equals the last rung.
  write_setting(*out);
}

void find_env_det_settings(tPhyEnvDetSetting* out, uint32_t mode, uint32_t variant, uint32_t tries) {
  phyEnvDetSetup(variant);
  phyEnvDetSearch(out, mode, 0, tries);
  int32_t buf[PHY_CAL_FFT_POINTS];
  phyCal_ReadCapture(buf);
  int32_t peak = 0;
  for (int32_t v : buf) peak = (v < 0 ? -v : v) > peak ? (v < 0 ? -v : v) : peak;
  // A zero peak would divide by zero below; 200 gives 511000 / 400 = 1277.
  if (peak == 0) {
    ++phyEnvDetConfig.zeroPeaks;
    phyRegTrace("find_env_det_settings", __LINE__);
    peak = 200;
  }
  phyRegWrite(0xfb00142c, static_cast<uint32_t>(511000 / (peak * 20 / 10)));
}
