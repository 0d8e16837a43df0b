// RF DC-offset calibration: a bisection of the RF transceiver's I and Q DC codes on
// the measurement block's DC result, interleaved with the baseband DCO search.
#include "hal_context.h"
#include "hal_phy.h"
#include "phy_cal.h"
#include "wlan_log.h"

namespace {

constexpr const char* kLogSource = "phyRfDco";
constexpr uint32_t kPasses = 5, kBisectSteps = 8;
constexpr int32_t kCloseEnough = 4;

struct tEnd {
  uint8_t code;
  int16_t dc;
};
struct tBranch {
  tEnd low, high;
  uint8_t signChange, done;
};

int32_t abs32(int32_t v) { return v < 0 ? -v : v; }
bool close(int32_t dc) { return abs32(dc) <= kCloseEnough; }

void measure_codes(uint32_t i, uint32_t q, int32_t* di, int32_t* dq) {
  phyRfDcoSetCodes(i, q);
  phyRfDcoMeasure(di, dq);
}

// One step of branch `b` (0: I, 1: Q) with the other branch at its low and its high code.
void step(tBranch (&br)[2], uint32_t b) {
  tBranch& me = br[b];
  const tBranch& other = br[1 - b];
  // Rounds up: ends 0 and 255 give 128, and neighbours 127 and 128 give 128 again.
  const uint8_t mid = static_cast<uint8_t>((me.low.code + me.high.code + 1) / 2);
  int32_t d[2][2];
  const uint8_t others[2] = {other.low.code, other.high.code};
  for (uint32_t k = 0; k < 2; ++k)
    b == 0 ? measure_codes(mid, others[k], &d[k][0], &d[k][1]) : measure_codes(others[k], mid, &d[k][0], &d[k][1]);
  // Averaging over the other branch's two ends evens out its influence on this reading.
  const int16_t dc = static_cast<int16_t>((d[0][b] + d[1][b]) / 2);
  // An end already within 4 finishes the branch and the new midpoint is dropped, though its codes
  // stay programmed until the next write.
  if (close(me.low.dc) || close(me.high.dc)) {
    me.done = 1;
    return;
  }
  const tEnd m = {mid, dc};
  // With a sign change the midpoint replaces the end of its own sign, keeping the zero bracketed;
  // a DC of 0 counts as positive. Otherwise it replaces the end with the larger DC, the high one
  // on a tie.
  if (me.signChange)
    ((dc < 0) == (me.low.dc < 0) ? me.low : me.high) = m;
  else
    (abs32(me.low.dc) > abs32(me.high.dc) ? me.low : me.high) = m;
  if (close(dc)) me.done = 1;
}

}  // namespace

// Code 0 becomes -32, 128 becomes 0 and 255 becomes 31; four neighbouring codes share one
// transceiver code.
void phyRfDcoSetCodes(uint32_t i, uint32_t q) {
  // The bisection runs on 8-bit offset-binary codes; the transceiver takes their top
  // six bits as its signed DC code.
  rfSetDcoCodes(static_cast<int8_t>((static_cast<int32_t>(i & 0xff) - 128) >> 2),
                static_cast<int8_t>((static_cast<int32_t>(q & 0xff) - 128) >> 2));
}

void phyRfDcoMeasure(int32_t* i, int32_t* q) {
  phyRegWrite(0xfb008008, 0);
  *i = phyCal_SignExtend(phyRegRead(0xfb008028) & 0x7ff, 11);
  phyRegWrite(0xfb008008, 4);
  *q = phyCal_SignExtend(phyRegRead(0xfb008028) & 0x7ff, 11);
}

void phyRfDcoBisect(uint8_t out[2]) {
  tBranch br[2];
  int32_t d0[2], d1[2];
  measure_codes(0, 0, &d0[0], &d0[1]);
  measure_codes(255, 255, &d1[0], &d1[1]);
  for (uint32_t b = 0; b < 2; ++b) {
    br[b].low = {0, static_cast<int16_t>(d0[b])};
    br[b].high = {255, static_cast<int16_t>(d1[b])};
    // Decided once from the outer ends; an end of exactly 0 counts as a change.
    br[b].signChange = (d0[b] < 0) != (d1[b] < 0) || d0[b] == 0 || d1[b] == 0;
    br[b].done = 0;
  }
  // Eight halvings shrink the span of 255 to at most 1: 128, 64, 32, 16, 8, 4, 2, 1.
  for (uint32_t pass = 0; pass < kBisectSteps; ++pass)
    for (uint32_t b = 0; b < 2; ++b)
      if (!br[b].done) step(br, b);
  for (uint32_t b = 0; b < 2; ++b)
    out[b] = abs32(br[b].low.dc) < abs32(br[b].high.dc) ? br[b].low.code : br[b].high.code;
  // The last trial need not be the chosen pair, so it is programmed again.
  phyRfDcoSetCodes(out[0], out[1]);
  WLAN_LOG(WLAN_MODULE_HAL, 4, "rf dco: codes (%d, %d)", out[0], out[1]);
}

void phyRfDcoCal(uint32_t skipBaseband) {
  uint32_t savedI, savedQ;
  phyRxDcoGetCode(0, &savedI, &savedQ);
  agcRmw(RWLAN_AGC_CONFIG_XR_REG, 1u << 4, 1u << 8 | 1u << 2 | 1u);
  phyRegWrite(0xfb008034, 0);
  phyRegRmw(0xfb00803c, 0, 1);
  phyRegField(0xfb000abc, 15, 13, 4);
  phyRegRmw(0xfb000ab8, 0, 1u << 11);
  agcRmw(RWLAN_AGC_BANDWIDTH_CONFIG_REG, 0, 0xf);  // the measurement's bandwidth fields
  phyRegWrite(0xfb008000, 1);
  phyRegWrite(0xfb00800c, 0x3ff);
  phyCal_HoldTxCtrl();
  phyRegRmw(0xfb016404, 0, 0x20);
  phyRegRmw(0xfb016408, 0, 0x8);
  phyCal_ReleaseTxCtrl();
  phyRxDcoSetCode(0, 127, savedQ);
  rfDcoCalEnter();
  for (uint32_t pass = 0; pass < kPasses; ++pass) {
    int32_t di, dq;
    if (skipBaseband == 0) {
      uint32_t i, q;
      phyRxDcoSearch(&i, &q);
      phyRfDcoMeasure(&di, &dq);
    }
    uint8_t codes[2];
    phyRfDcoBisect(codes);
    phyRfDcoMeasure(&di, &dq);
    WLAN_LOG(WLAN_MODULE_HAL, 4, "rf dco pass %d: dc (%d, %d)", pass, di, dq);
  }
  rfDcoCalLeave();
  agcRmw(RWLAN_AGC_CONFIG_XR_REG, 1u << 8 | 1u << 4 | 1u << 2 | 1u, 0);
  phyRegWrite(0xfb00800c, 0x1f);
  phyRegWrite(0xfb008000, 0);
  agcRmw(RWLAN_AGC_BANDWIDTH_CONFIG_REG, 0xf, 0);
  phyCal_HoldTxCtrl();
  phyRegRmw(0xfb016404, 0x20, 0);
  phyRegRmw(0xfb016408, 0x8, 0);
  phyCal_ReleaseTxCtrl();
  phyRxDcoSetCode(0, savedI, savedQ);
}
