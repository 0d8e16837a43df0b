// The TDD pattern table, the TDD frame-timing record, the frame-sync capture
// that ties an LTE frame to the coexistence clock and to the Bluetooth clock, and
// the frame-sync simulation the Bluetooth link manager drives.
#include <cstdlib>

#include "cxm_interval.h"
#include "cxm_state.h"

namespace {
// Finds the middle of the gap between an uplink and the next downlink, and tracks how far the
// coexistence count runs ahead of LTE downlink time. A capture is judged against the previous one
// in CxM_TddFrameTiming, so captures must come in time order: a jump is first treated as a clock
// wrap, and yields no new reference if correcting for that fails. The simulation makes up frame
// times and feeds them through the same path, overwriting that shared record.
constexpr const char* kLogSource = "cxm_tdd";
constexpr uint32_t kMask22 = 0x3fffff;
constexpr uint32_t kTimeline = 0x400000;  // the 22-bit timeline wraps every 2^22 ticks
constexpr uint32_t kSubframe = 19200;
constexpr uint8_t D = 1, S = 2, U = 0;
}  // namespace

// Rows: switch-point periodicity, last uplink before the first downlink after
// it, that downlink, then subframes 0..9 (1 downlink, 2 special, 0 uplink).
const uint8_t CxM_TddPatternTable[7][13] = {
    {0, 4, 5, D, S, U, U, U, D, S, U, U, U}, {0, 3, 4, D, S, U, U, D, D, S, U, U, D},
    {0, 2, 3, D, S, U, D, D, D, S, U, D, D}, {1, 4, 5, D, S, U, U, U, D, D, D, D, D},
    {1, 3, 4, D, S, U, U, D, D, D, D, D, D}, {1, 2, 3, D, S, U, D, D, D, D, D, D, D},
    {0, 4, 5, D, S, U, U, U, D, S, U, U, D}};

CxM_TddFrameTimingType CxM_TddFrameTiming;

void CxM_LTE_FrameSyncCapture(uint32_t UL, uint32_t, uint64_t DL) {
  auto& st = CxM_State;
  auto& r = CxM_TddFrameTiming;
  uint8_t cfg = st.tddIndex < 7 ? st.tddIndex : 0;
  const uint8_t* R = CxM_TddPatternTable[cfg];
  // The +1 reaches the end of the uplink subframe. In row 1 both offsets are 4 * 19200 = 76800
  // ticks. The 64-bit sums may pass 2^22 and are masked only when stored.
  uint64_t E = UL + uint64_t{R[1] + 1u} * kSubframe;
  uint64_t Sd = DL + uint64_t{R[2]} * kSubframe;
  // Here row 6 uses its second switch point: 172800 is 9 subframes, the end of uplink 8 and the
  // start of downlink 9.
  if (cfg == 6 && (st.btState & BT_SCO) && st.sco.intervalUs == 3750) {
    E = UL + 172800u;
    Sd = DL + 172800u;
  }
  CXM_LOG(CXM_DBG, ",UL_Time,%u, DL_Time,%u, UL_EndTime,%u, DL_StartTime,%u", UL, static_cast<uint32_t>(DL),
          static_cast<uint32_t>(E), static_cast<uint32_t>(Sd));
  // Leaves before the record changes, so the next capture still compares with the last accepted
  // one.
  if (Sd < E) {
    CXM_LOG(CXM_ERR, "Clock Alignment Error, DL_StartTime < UL_EndTime");
    return;
  }
  uint64_t M = E + (Sd - E) / 2;
  CXM_LOG(CXM_DBG, ",Tdd,%d, UL_SubF,%d, DL_SubF,%d, MP_Time,%u", cfg, R[1], R[2], static_cast<uint32_t>(M));
  if (CxM_BtCallbacks.LTE_SetFrameSyncCapture) CxM_BtCallbacks.LTE_SetFrameSyncCapture(1);

  uint64_t c = CxM_CLOCK_Get() & kMask22;
  CXM_LOG(CXM_DBG, "Captured CxM Cnt,%u", static_cast<uint32_t>(c));
  if (c < r.capturedCount) {
    r.cxmRollFlag = 1;
    ++r.cxmRolls;
    CXM_LOG(CXM_DBG, "RollOver, Captured CxM Cnt ,%u, Log CxM Cnt, %u", static_cast<uint32_t>(c),
            static_cast<uint32_t>(r.capturedCount));
  }
  if (DL < r.dlTime) {
    r.dlRollFlag = 1;
    ++r.dlRolls;
    CXM_LOG(CXM_DBG, "RollOver, DL_Time, %u, Log DL Time, %u", static_cast<uint32_t>(DL),
            static_cast<uint32_t>(r.dlTime));
  }
  // Change in count minus DL time since the last capture; near 0 when both clocks advanced
  // equally.
  auto delta = [&] {
    return (static_cast<int64_t>(c) - static_cast<int64_t>(r.capturedCount)) -
           (static_cast<int64_t>(DL) - static_cast<int64_t>(r.dlTime));
  };
  int64_t d = delta();
  int64_t e = r.refToCxm ? r.refToCxm + d : static_cast<int64_t>(c) - static_cast<int64_t>(DL);
  int64_t x = e * 16 / 19;
  bool store = true;
  // When both clocks wrap together their jumps cancel, so half a subframe of drift needs no
  // correction. A zero reference means there is nothing to compare with yet.
  if (std::llabs(d) < 9600 || r.refToCxm == 0) {
    r.cxmRollFlag = r.dlRollFlag = 0;
  } else {
    // If only the count wraps, say 4050000 to 47696 while DL gains 192000, d is -4194304; adding
    // 2^22 brings it to 0.
    if (r.cxmRollFlag)
      while (c < r.capturedCount) c += kTimeline;
    if (r.dlRollFlag)
      while (DL < r.dlTime) DL += kTimeline;
    CXM_LOG(CXM_DBG,
            "RollOver Mismatch detected, Corrected CapturedCxMCount 0x%x, DL_Time, 0x%x, LastCxMCount, 0x%x, Last "
            "DL_Time, 0x%x, DeltaRef, %d ",
            static_cast<uint32_t>(c), static_cast<uint32_t>(DL), static_cast<uint32_t>(r.capturedCount),
            static_cast<uint32_t>(r.dlTime), static_cast<int32_t>(d));
    d = delta();
    e = r.refToCxm + d;
    x = e * 16 / 19;
    // Two subframes or more of remaining drift keeps the old reference and skips the Bluetooth
    // offset update.
    if (std::llabs(d) >= 38400) {
      CXM_LOG(CXM_ERR,
              "RollOver Can't be corrected, Corrected CapturedCxMCount %u, DL_Time, %u, LastCxMCount, %u, Last "
              "DL_Time, %u, DeltaRef, %d ",
              static_cast<uint32_t>(c), static_cast<uint32_t>(DL), static_cast<uint32_t>(r.capturedCount),
              static_cast<uint32_t>(r.dlTime), static_cast<int32_t>(d));
      store = false;
    }
  }
  int64_t mid_minus_dl = static_cast<int64_t>(M) - static_cast<int64_t>(DL);
  if (store) {
    CXM_LOG(CXM_DBG, "LTE:RefToCxMBt, %d, DeltaRefToCxM, %d, LastRefToCxM, %d, CapturedCxMCount, %ul,  DL Time %ul",
            static_cast<int32_t>(e), static_cast<int32_t>(d), r.refToCxm, static_cast<uint32_t>(c),
            static_cast<uint32_t>(DL));
    r.refToCxm = static_cast<int32_t>(e);
    if (CxM_BtCallbacks.CalClockOffset)
      (void)CxM_BtCallbacks.CalClockOffset(cfg, static_cast<uint32_t>(mid_minus_dl), static_cast<uint32_t>(x));
  }
  uint64_t since = c - r.capturedCount;
  CXM_LOG(CXM_DBG, "CxM_delta, %u,(in uS),%u,CxMCount, %u, CxMOffsetCnt, %d, CxM_OffsetInUs,%d",
          static_cast<uint32_t>(since), static_cast<uint32_t>(static_cast<uint64_t>(since / 19.2)),
          static_cast<uint32_t>(c), static_cast<int32_t>(mid_minus_dl),
          static_cast<int32_t>(static_cast<int64_t>(std::llabs(mid_minus_dl) / 19.2)));
  // The mask keeps the difference right across a wrap; 76810 ticks gives subframe 4.
  r.subframeOffset = static_cast<uint8_t>(((c - DL) & kMask22) / kSubframe);
  r.configCaptured = cfg;
  r.ulEnd = static_cast<uint32_t>(E) & kMask22;
  r.dlStart = static_cast<uint32_t>(Sd) & kMask22;
  r.midPoint = static_cast<uint32_t>(M) & kMask22;
  r.dlTime = DL;
  // May exceed 22 bits after a correction.
  r.capturedCount = c;
  r.midMinusDl = static_cast<int32_t>(mid_minus_dl);
}

void CxM_LTE_SimFrameSync(uint32_t reset) {
  auto& st = CxM_State;
  CXM_LOG(CXM_DBG, "CxM Sim Catching Frame - %d", reset);
  st.tddIndex = 1;
  st.lteUlFreqKhz = 2380000;
  const uint8_t* R = CxM_TddPatternTable[1];
  // Zero doubles as "not started". Clearing the record makes the next capture take a fresh
  // reference.
  if (st.simUlTime == 0 || reset) {
    CXM_LOG(CXM_DBG, "CxM Sim Reset CxM count - %d", reset);
    CxM_TddFrameTiming = {};
    uint32_t now = CxM_CLOCK_Get();
    st.simUlTime = (now - R[2] * kSubframe - 400) & kMask22;
    st.simDlTime = (now - R[2] * kSubframe - 10) & kMask22;
  } else {
    // Advances one 10-subframe frame whatever the real clock did, so calls should come about 10 ms
    // apart; at 12 ms d reaches 38400 and the reference is not updated.
    st.simUlTime = (st.simUlTime + 192000) & kMask22;
    st.simDlTime = (st.simDlTime + 192000) & kMask22;
  }
  CxM_LTE_FrameSyncCapture(st.simUlTime, 0, st.simDlTime);
}
