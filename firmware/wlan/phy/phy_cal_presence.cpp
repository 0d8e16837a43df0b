// Which calibration results of bands 0..3 are still at an erased pattern: TX LO
// (bit 2), TX IQ (bit 3) and RX DC offset (bit 0). Bit 1 is the caller's.
#include <cstring>
#include <initializer_list>

#include "hal_phy.h"
#include "phy_cal.h"

namespace {

// Scans the cache in three independent passes and reports one bit per kind of result. The caller's
// index list, ended by 0xff, chooses the TX LO and TX IQ entries; the RX DC offset pass ignores
// it. One erased value in any checked band is enough to set the bit.
constexpr uint32_t kCheckedBands = 4;

bool byte_erased(uint8_t v) { return v == 0 || v == 255; }
int16_t s16(const uint8_t* p) {
  int16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

}  // namespace

void phyCal_CheckCalDataPresent(tHalMacContext*, uint32_t, const uint8_t* list, uint8_t* missing) {
  *missing = 0;
  // Wrapped in a lambda so that the return leaves both loops at the first hit and the next pass
  // still runs.
  [&] {
    for (uint32_t b = 0; b < kCheckedBands; ++b)
      for (const uint8_t* p = list; *p != 0xff; ++p) {
        if (*p >= phy_cal::kTxLoEntries) continue;
        const uint8_t* lo = calTable[b] + phy_cal::kTxLo + 2 * *p;
        if (byte_erased(lo[0]) || byte_erased(lo[1])) {
          *missing |= 4;
          return;
        }
      }
  }();
  [&] {
    for (uint32_t b = 0; b < kCheckedBands; ++b)
      for (const uint8_t* p = list; *p != 0xff; ++p) {
        // The IQ table has 24 entries against 32 for LO, so an index such as 30 is checked above
        // but skipped here.
        if (*p >= phy_cal::kTxIqEntries) continue;
        const uint8_t* iq = calTable[b] + phy_cal::kTxIq + phy_cal::kTxIqBytes * *p;
        // Offsets 10 and 20 are the middle ones of the five a taps and five b taps.
        for (uint32_t off : {10u, 20u}) {
          const int16_t v = s16(iq + off);
          if (v == 255 || v == -256) {
            *missing |= 8;
            return;
          }
        }
      }
  }();
  for (uint32_t b = 0; b < kCheckedBands; ++b)
    if (byte_erased(calTable[b][phy_cal::kRxDcoI]) || byte_erased(calTable[b][phy_cal::kRxDcoQ])) {
      *missing |= 1;
      return;
    }
}
