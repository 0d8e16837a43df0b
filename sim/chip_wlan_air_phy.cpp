// The WLAN PHY's rates and times: see sim/chip_wlan_air_phy.h.
#include "chip_wlan_air_phy.h"

namespace sim {

namespace {
constexpr uint16_t kDsssRate[8] = {10, 20, 55, 110, 10, 20, 55, 110};
constexpr uint16_t kOfdmRate[8] = {60, 90, 120, 180, 240, 360, 480, 540};
constexpr uint16_t kOfdmBits[8] = {24, 36, 48, 72, 96, 144, 192, 216};
constexpr uint16_t kHt20Bits[8] = {26, 52, 78, 104, 156, 208, 234, 260};
constexpr uint16_t kHt40Bits[8] = {54, 108, 162, 216, 324, 432, 486, 540};
// The non-HT reference rate of MCS 0-7 (the OFDM rate of the same modulation and coding).
constexpr uint16_t kHtLegacy[8] = {60, 120, 180, 240, 360, 480, 540, 540};
// Needs b nonzero and a + b - 1 within 32 bits.
uint32_t ceil_div(uint32_t a, uint32_t b) { return (a + b - 1) / b; }
}  // namespace

WlanPhyRate wlan_phy_rate(uint16_t tpe, uint32_t mhz) {
  WlanPhyRate r;
  // Both fallbacks come before the row is stored, so callers that use r.tpe, such as the response
  // rate, see the row really sent.
  if (tpe < 8 && mhz > 4000) tpe = kWlanOfdm6;
  if (tpe >= 64) tpe = kWlanOfdm6;
  r.tpe = tpe;
  if (tpe < 8) {
    r.kind = WlanPhyRate::kDsss;
    r.short_preamble = tpe >= 5;
    r.rate100k = kDsssRate[tpe];
    return r;
  }
  if (tpe < 16) {
    r.kind = WlanPhyRate::kOfdm;
    r.rate100k = kOfdmRate[tpe - 8];
    r.ndbps = kOfdmBits[tpe - 8];
    r.legacy100k = r.rate100k;
    return r;
  }
  r.kind = WlanPhyRate::kHt;
  // HT rows come in blocks of eight starting at a multiple of 8, so the low three bits are the
  // MCS.
  r.mcs = static_cast<uint8_t>(tpe & 7);
  r.ht40 = tpe >= 40;
  r.sgi = (tpe >= 24 && tpe < 32) || (tpe >= 48 && tpe < 56);
  // The additions below round to the nearest 100 kb/s: 260 bits with the short GI give 26018 / 36
  // = 722, or 72.2 Mb/s.
  r.ndbps = r.ht40 ? kHt40Bits[r.mcs] : kHt20Bits[r.mcs];
  // 4 us per symbol, 3.6 us with the short GI: rate = bits per symbol / symbol time.
  r.rate100k = static_cast<uint16_t>(r.sgi ? (r.ndbps * 100 + 18) / 36 : (r.ndbps * 10 + 2) / 4);
  r.legacy100k = kHtLegacy[r.mcs];
  return r;
}

uint32_t wlan_airtime_us(uint16_t tpe, size_t bytes, uint32_t mhz) {
  const WlanPhyRate r = wlan_phy_rate(tpe, mhz);
  const uint32_t bits = static_cast<uint32_t>(8 * bytes);
  const uint32_t extension = mhz > 4000 ? 0 : 6;
  switch (r.kind) {
    case WlanPhyRate::kDsss:
      // A rate in 100 kb/s units is ten times the bits per microsecond, hence bits * 10: 14 bytes
      // at 5.5 Mb/s take ceil(1120 / 55) = 21 us after the preamble.
      return (r.short_preamble ? 96 : 192) + ceil_div(bits * 10, r.rate100k);
    case WlanPhyRate::kOfdm:
      return 20 + 4 * ceil_div(16 + bits + 6, r.ndbps) + extension;
    case WlanPhyRate::kHt: {
      const uint32_t symbols = ceil_div(16 + bits + 6, r.ndbps);
      // Works in tenths of a microsecond: 23 symbols last 82.8 us, which rounds up to 21 steps of
      // 4 us, 84 us.
      const uint32_t data = r.sgi ? 4 * ceil_div(symbols * 36, 40) : 4 * symbols;
      return 36 + data + extension;
    }
  }
  return 0;
}

uint16_t wlan_standard_response_rate(uint16_t tpe, uint32_t mhz) {
  const WlanPhyRate r = wlan_phy_rate(tpe, mhz);
  if (r.kind == WlanPhyRate::kDsss) return r.tpe;  // every DSSS rate is basic
  const uint16_t ref = r.legacy100k;
  // Rows 12, 10 and 8 are 24, 12 and 6 Mb/s. A 9 Mb/s frame (90) is below 120 and gets 6 Mb/s.
  return ref >= 240 ? 12 : ref >= 120 ? 10 : kWlanOfdm6;
}

}  // namespace sim
