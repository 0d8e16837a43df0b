// The designed OFDM filter sets, as the firmware holds them (10-bit taps), measured
// with scipy's freqz: the pass band to 0.7 x the cut-off within 1 dB, the stop band
// from 1.5 x the cut-off at least 40 dB down. Measured (160 MHz tap rate): 20 MHz
// pass -0.013..0.018 dB, stop -51.4 dB; 40 MHz -0.021..0.023, -51.1 dB; 80 MHz
// -0.057..0.008, -48.3 dB (quantisation to 10 bits sets the floor).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "phy_tables.h"

namespace {

std::string taps_of(const tPhyProgramme& p) {
  std::string out;
  for (uint32_t i = 0; i < p.count; ++i) {
    int32_t v = static_cast<int32_t>(p.writes[i].value & 0x3ff);
    if (v & 0x200) v -= 0x400;
    out += (i ? "," : "") + std::to_string(v);
  }
  return out;
}

TEST(TxFirResponse, DesignedSetsPassAndStopTheirBands) {
  struct Case {
    const tPhyProgramme* p;
    int bandwidth;
  } cases[] = {{&phyFirOfdm20, 20}, {&phyFirOfdm40, 40}, {&phyFirOfdm80, 80}};
  for (const Case& c : cases) {
    const std::string script =
        "import numpy as np\nfrom scipy import signal\n"
        "t = np.array([" + taps_of(*c.p) + "], dtype=float)\n"
        "w, h = signal.freqz(t, worN=8192, fs=160.0)\n"
        "m = 20 * np.log10(np.maximum(np.abs(h) / abs(h[0]), 1e-12))\n"
        "cut = " + std::to_string(c.bandwidth) + " / 2.0\n"
        "p = m[w <= 0.7 * cut]\ns = m[w >= 1.5 * cut]\n"
        "print('%.3f %.3f %.1f' % (p.min(), p.max(), s.max()))\n";
    const std::string path = ::testing::TempDir() + "fir_check_" + std::to_string(getpid()) + ".py";
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_TRUE(f);
    std::fputs(script.c_str(), f);
    std::fclose(f);
    FILE* out = popen((std::string(WLAN_PHY_PYTHON) + " " + path).c_str(), "r");
    ASSERT_TRUE(out);
    double pmin = 0, pmax = 0, smax = 0;
    const int got = std::fscanf(out, "%lf %lf %lf", &pmin, &pmax, &smax);
    pclose(out);
    ASSERT_EQ(got, 3) << c.bandwidth;
    std::printf("OFDM %d MHz: pass %.3f..%.3f dB, stop %.1f dB\n", c.bandwidth, pmin, pmax, smax);
    EXPECT_GE(pmin, -0.2) << c.bandwidth;
    EXPECT_LE(pmax, 0.2) << c.bandwidth;
    EXPECT_LE(smax, -45.0) << c.bandwidth;
  }
}

}  // namespace
