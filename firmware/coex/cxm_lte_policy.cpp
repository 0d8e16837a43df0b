// LTE-driven WLAN control: the victim evaluation and WLAN channel avoidance, the
// LTE part of the WLAN policy resolution (time division, RX monitoring, SINR and
// static power back-off, connection protection, no-transmit mode, SAR), the WLAN
// power constraint, LTE high-priority receive and the RX-monitor messages.
#include <cstring>

#include "cxm_lte.h"
#include "cxm_state.h"

namespace {
// Decides on each policy resolution whether LTE and WLAN must share time, and drives the milder
// measures beside it. CxM_CP_LTE_ResolveWlanPolicy calls lte_tdm, which first refreshes
// CxM_Lte.victim and then lets the helpers compare those bits with the governing WLAN session's
// state. What is already in force is remembered as bits in CxM_State.wwanFeature, lteFlags and
// lteTdm, so the helpers act on changes rather than on levels. Receive-monitor reports arrive by
// message: one function throttles and posts them, and CxM_CP_LTE_RxMonitor applies them and raises
// lteUpdate when the policy inputs have changed.
constexpr const char* kLogSource = "cxm_lte_policy";

// WWAN coexistence feature bits.
constexpr uint16_t F_GRANTS = 0x2, F_PHR = 0x4, F_SINR = 0x10, F_RXMON = 0x20, F_SAR = 0x40, F_TIMED = 0x80,
                   F_STATIC = 0x100, F_NO_TX = 0x200, F_RXMON_KEEP = 0x800;
// LTE flags.
constexpr uint32_t L_READ_PENDING = 0x8, L_READ_ANSWERED = 0x4, L_HP_RX = 0x20, L_FROM_BTC4 = 0x40,
                   L_FORCED_RSSI = 0x100;
// Bits of the LTE TDM byte.
constexpr uint8_t TDM_BAD_STATE = 0x1, TDM_FORCED_RSSI = 0x2;
// The LTE coexistence configuration word C0.
constexpr uint32_t C0_NO_VICTIM_TDM = 0x1, C0_NO_BACKOFF = 0x2, C0_NO_CONN_PROTECT = 0x4, C0_TDM_WHEN_BUSY = 0x8;

constexpr uint32_t kMaxRanges = 4;
constexpr uint32_t W_BUSY = W_P2P_CLIENT | W_STA | W_GO | W_SOFTAP | W_IBSS | W_IBSS2;
// W_BUSY covers the access point and IBSS roles too, while W_CLIENT is the two roles that join a
// network. The RSSI-driven forcing of time division applies to W_CLIENT alone.
constexpr uint32_t W_CLIENT = W_STA | W_P2P_CLIENT;

// An out-of-range governing index reads as state 0. That value counts as neither busy nor
// scanning, and in lte_tdm it vetoes time division unless a mode bit or sticky TDM overrides the
// veto.
uint32_t governing_state() {
  const uint16_t g = CxM_WlanSession.governing;
  return g < CXM_SESSIONS ? CxM_WlanSession.state[g] : 0;
}
bool wlan_registered() { return cxm_registered(REG_WLAN); }
uint32_t mode_bits() { return CxM_State.lteFlags & CXM_LTE_MODE_MASK; }

// Channel-avoidance ranges from the unsafe lists (MHz).
CxM_AvoidList build_ranges(const CxM_LteVictimResult& v) {
  CxM_AvoidList list{};
  // A 5 GHz entry packs its start in bits 0-13 and its end in bits 16-29. It takes precedence:
  // once one is present, the 2.4 GHz list is not turned into ranges at all.
  if (v.unsafe5g) {
    list.count = 1;
    list.range[0] = {v.unsafe5g & 0x3fff, (v.unsafe5g >> 16) & 0x3fff};
    return list;
  }
  uint32_t u = v.unsafe2g;
  // With channels 1 to 11 all unsafe, the shift leaves exactly bits 0 to 8. The result is one
  // range from 2412 to 2452 MHz, whatever bits 11 to 13 held.
  if ((u & 0x7ff) == 0x7ff) u = (u >> 2) & 0x1ff;
  for (uint32_t n = 0; n < 14; n++) {
    if (!(u & (1u << n))) continue;
    // Channel 14 lies at 2484 MHz, never next to channel 13's 2472.
    const uint32_t mhz = n == 13 ? 2484 : 2412 + 5 * n;
    // Neighbouring channels are 5 MHz apart and extend the previous range. For example 0x0007
    // gives the single range 2412-2422, while 0x0005 gives 2412-2412 and 2422-2422.
    if (list.count && mhz == list.range[list.count - 1].end_mhz + 5) {
      list.range[list.count - 1].end_mhz = mhz;
      continue;
    }
    // Merging is tried first, so a channel that extends the fourth range still fits. Only a fifth
    // separate range, as with 0x0155, ends the loop, and the four already built are kept.
    if (list.count == kMaxRanges) {
      CXM_LOG(CXM_ERR, "Exceed the max num of ranges!!! Stop processing");
      break;
    }
    list.range[list.count++] = {mhz, mhz};
  }
  return list;
}

void send_ranges() {
  auto& st = CxM_State;
  if (wlan_registered() && st.hostReady == 1) {
    for (uint32_t i = 0; i < st.avoid.count; i++)
      CXM_LOG(CXM_KEY, "[CA] Range %d: %d -> %d", i, st.avoid.range[i].start_mhz, st.avoid.range[i].end_mhz);
    // A refused command leaves bufferedRange at 1, the same mark as when the WLAN host was not
    // ready, so the list in st.avoid still counts as undelivered.
    st.bufferedRange = CxM_WlanCallbacksRecord.coexWlanSendCommand(4, &st.avoid) == 0 ? 0 : 1;
    return;
  }
  for (uint32_t i = 0; i < st.avoid.count; i++)
    CXM_LOG(CXM_KEY, "[CA] Buffering Range %d: %d -> %d", i, st.avoid.range[i].start_mhz, st.avoid.range[i].end_mhz);
  st.bufferedRange = 1;
}

void unblock_and_clear_mode() {
  CxM_DP_lte_Wlan_UnBlock();
  CxM_State.lteFlags &= ~CXM_LTE_MODE_MASK;
}

// Steps of the resolution once WWAN and WLAN are in conflict and frame timing is in use.
bool victim_tdm(uint32_t G, bool busy, bool scan) {
  const auto& st = CxM_State;
  const uint32_t C0 = st.victims.config;
  // The adjacent bit is needed besides the conflict that lte_tdm has already checked, because a
  // table entry can report a conflict without it.
  if ((C0 & C0_NO_VICTIM_TDM) || !(CxM_Lte.victim.bits & CXM_VICTIM_ADJACENT)) return false;
  const bool high_duty = (st.lteFlags & CXM_LTE_HIGH_DUTY) != 0;
  const bool station = (G & W_STA) && !(G & W_P2P_CLIENT);
  // With grants already in use, this branch settles the answer itself and does not fall through to
  // the busy test below. It asks whether time division, once started, should stay.
  if ((st.wwanFeature & F_GRANTS) && high_duty && !scan && (station || (G & (W_SOFTAP | W_GO | W_IBSS | W_IBSS2)))) {
    // tdmWindow packs the lower MHz bound in bits 0-12, the upper in bits 13-25 and an RSSI limit
    // in bits 26-31. The bounds are scaled to kHz to match lteUlFreqKhz, and both ends are
    // inclusive.
    const uint32_t W = st.victims.tdmWindow, f = st.lteUlFreqKhz;
    const uint32_t lo = (W & 0x1fff) * 1000, hi = ((W >> 13) & 0x1fff) * 1000, rssi_limit = W >> 26;
    const bool tdm = (lo <= f && f <= hi) || st.rxMon.rssi < rssi_limit;
    CXM_LOG(CXM_KEY,
            "[LTE_COEX]TDM stayed active: CXM_MWS_COEX_STICKY_TDM_START %d full pwr = %d, P2P client = %d, Hi duty "
            "cycle = %d, scan = %d",
            tdm ? 1 : 0, 0, (G & W_P2P_CLIENT) ? 1 : 0, high_duty ? 1 : 0, scan ? 1 : 0);
    return tdm;
  }
  if ((C0 & C0_TDM_WHEN_BUSY) || ((st.lteTdm & TDM_BAD_STATE) && high_duty && !scan)) return busy;
  return false;
}

void rx_monitoring(bool busy, bool scan) {
  auto& st = CxM_State;
  if (!wlan_registered()) return;
  if (busy && !(st.wwanFeature & F_RXMON)) {
    // The feature bit is set only after the callback accepts, so a failed switch-on is tried again
    // at the next resolution that finds WLAN busy.
    if (CxM_CP_WlanSetRxMonitoring(1) == 0) {
      CXM_LOG(CXM_KEY, "Turn on Rx Monitor");
      st.wwanFeature |= F_RXMON;
    } else {
      CXM_LOG(CXM_ERR, "Turn on Rx Monitor mode failed");
    }
  } else if (!busy && (st.wwanFeature & (F_RXMON | F_RXMON_KEEP)) && !scan) {
    CXM_LOG(CXM_KEY, "Turn off rx monitoring. inBadChan = %d, wlanActive = %d, scan = %d",
            (CxM_Lte.victim.bits & CXM_VICTIM_UNSAFE) ? 1 : 0, busy ? 1 : 0, scan ? 1 : 0);
    if (CxM_CP_WlanSetRxMonitoring(0) == 0)
      st.wwanFeature &= static_cast<uint16_t>(~F_RXMON);
    else
      CXM_LOG(CXM_ERR, "Turn off Rx Monitor mode failed");
  }
}

void sinr_backoff(uint32_t G, bool busy, bool scan) {
  auto& st = CxM_State;
  const uint32_t C0 = st.victims.config;
  const bool T = (st.lteFlags & CXM_LTE_TDD) != 0;
  // This back-off needs TDD, whereas static_backoff refuses TDD, so the two do not start for the
  // same kind of carrier. A running back-off is not torn down here while a scan is in progress.
  if ((C0 & C0_NO_BACKOFF) || !T || !busy || !(CxM_Lte.victim.bits & CXM_VICTIM_ADJACENT)) {
    if ((st.wwanFeature & F_SINR) && !scan) {
      CXM_LOG(CXM_KEY, "[PB]*****CXM_LTE_SET_WLAN_PWR_BACKOFF_INACTIVE*****");
      st.wwanFeature &= static_cast<uint16_t>(~F_SINR);
      st.lteFlags &= ~CXM_LTE_MODE_MASK;
      CxM_CP_LTE_WLAN_Power_Backoff_DeInit();
    } else {
      CXM_LOG(CXM_DBG, "***POWERBACKOFF: Enabled but conditions to activate not met! ***");
    }
    return;
  }
  // Roles other than a client start the back-off once and skip the forced-TDM handling below,
  // which depends on the RSSI of a joined network.
  if (!(G & W_CLIENT)) {
    if (!(st.wwanFeature & F_SINR)) {
      st.wwanFeature |= F_SINR;
      CxM_CP_LTE_WLAN_Power_Backoff_Init();
      CXM_LOG(CXM_KEY, "[PB]*****CXM_LTE_SET_WLAN_POWERBACKOFF_ACTIVE*****");
    }
    return;
  }
  if ((st.wwanConnected & 0x2) && !(st.wwanFeature & F_SINR) && st.stickyTdm == 1) st.lteTdm &= ~TDM_FORCED_RSSI;
  const bool forced = (st.lteTdm & TDM_FORCED_RSSI) != 0;
  // CxM_CP_LTE_RxMonitor sets the request bit in lteTdm; L_FORCED_RSSI in lteFlags records that it
  // has been acted on. A request without that record stops the power back-off and makes the
  // record.
  if (!(st.lteFlags & L_FORCED_RSSI) && forced) {
    CXM_LOG(CXM_KEY, "[PB]*****No client mode TX power back off due to low RSSI*****");
    st.wwanFeature &= static_cast<uint16_t>(~F_SINR);
    CxM_CP_LTE_WLAN_Power_Backoff_DeInit();
    CXM_LOG(CXM_KEY, "FORCED_TDM_RSSI SET");
    st.lteFlags |= L_FORCED_RSSI;
    return;
  }
  // Running, with the forced-TDM flag in step with its RSSI bit: nothing to change.
  const bool consistent = ((st.lteFlags & L_FORCED_RSSI) != 0) == forced;
  if ((st.wwanFeature & F_SINR) && consistent) return;
  // The request has been withdrawn, so the record is dropped too and the back-off is started again
  // below. CxM_CP_LTE_RxMonitor reads this record to choose its threshold.
  if ((st.lteFlags & L_FORCED_RSSI) && !forced) {
    CXM_LOG(CXM_KEY, "FORCED_TDM_RSSI RESET");
    st.lteFlags &= ~L_FORCED_RSSI;
  }
  // WLAN is unblocked only when no mode bit is set; with one set, the block may belong to a
  // time-division mode that is still running.
  if (!mode_bits()) CxM_DP_lte_Wlan_UnBlock();
  CXM_LOG(CXM_KEY, "[PB] *****CXM_LTE_SET_WLAN_POWERBACKOFF_ACTIVE(Client)*****");
  CxM_CP_LTE_WLAN_Power_Backoff_Init();
  st.wwanFeature |= F_SINR;
}

void connection_protection(uint32_t G) {
  auto& st = CxM_State;
  if (st.victims.config & C0_NO_CONN_PROTECT) return;
  const bool c = (G & (W_CONNECTING | W_DHCP)) != 0;
  const auto& v = CxM_Lte.victim;
  // F_PHR makes this edge-triggered: the modem gets one request when a connection attempt or DHCP
  // begins and one when it ends or the victim loses its back-off bit, not one at every resolution.
  if (!(st.wwanFeature & F_PHR) && (v.bits & CXM_VICTIM_LTE_BACKOFF) && c) {
    st.wwanFeature |= F_PHR;
    CxM_MSG_LTE2CP_PhrBackoff(v.lteMaxPower);
    CXM_LOG(CXM_KEY, "[LTE Coex] connection/scanning protection on: LTE tx pwr = %d dBm", v.lteMaxPower);
  } else if ((st.wwanFeature & F_PHR) && (!c || !(v.bits & CXM_VICTIM_LTE_BACKOFF))) {
    st.wwanFeature &= static_cast<uint16_t>(~F_PHR);
    CxM_MSG_LTE2CP_PhrBackoff(23);
    CXM_LOG(CXM_KEY, "[LTE Coex] connection/scanning protection off");
  }
}

void tx_allowed_again() {
  CxM_State.wwanFeature &= static_cast<uint16_t>(~F_NO_TX);
  (void)CxM_CP_WlanTxAllowed(1);
}

void static_backoff(bool busy, bool scan) {
  auto& st = CxM_State;
  const auto& v = CxM_Lte.victim;
  const bool T = (st.lteFlags & CXM_LTE_TDD) != 0;
  CXM_LOG(CXM_KEY, "[LTE Coex] wlanActive = %d, scan = %d, WLAN MaxPower = %d, RSSI = %d", busy ? 1 : 0,
          scan ? 1 : 0, v.wlanMaxPower, st.rxMon.rssi);
  // Any one of these conditions lifts both measures. CxM_CP_WlanTxPowerConstraint clears F_STATIC
  // itself, which is why no bit is cleared here.
  if ((st.victims.config & C0_NO_BACKOFF) || T || !(v.bits & CXM_VICTIM_RX_PROTECT) || !busy || scan) {
    if (st.wwanFeature & F_STATIC) CxM_CP_WlanTxPowerConstraint(0);
    if (st.wwanFeature & F_NO_TX) tx_allowed_again();
    return;
  }
  // The sum decides between limiting WLAN power and not transmitting. With a limit of 14, an RSSI
  // value of 36 gives 50 and selects the power constraint, while 35 gives 49 and selects the
  // no-transmit state.
  const uint32_t s = uint32_t{st.rxMon.rssi} + v.wlanMaxPower;
  if (!(st.wwanFeature & F_STATIC) && s >= 50) {
    if (st.wwanFeature & F_NO_TX) tx_allowed_again();
    CxM_CP_WlanTxPowerConstraint(1);
  } else if (!(st.wwanFeature & F_NO_TX) && s < 50) {
    st.wwanFeature |= F_NO_TX;
    if (st.wwanFeature & F_STATIC) CxM_CP_WlanTxPowerConstraint(0);
  }
}

void sar(bool tdm, uint32_t G) {
  auto& st = CxM_State;
  const bool modem_tx = (st.lteFlags & CXM_LTE_UL_ON) != 0;
  // Once enabled, SAR back-off ends when the modem's uplink stops; a later change of tdm or of the
  // WLAN role does not end it. The bit changes before the callback, so a failure is logged without
  // being retried.
  if ((st.wwanFeature & F_SAR) && !modem_tx) {
    CXM_LOG(CXM_KEY, "[SAR] Disabling. Modem tx = %d", 0);
    st.wwanFeature &= static_cast<uint16_t>(~F_SAR);
    if (wlan_registered() && CxM_WlanCallbacksRecord.coexWlanSetResetSARBackoff(0) != 0)
      CXM_LOG(CXM_ERR, "CxM - ERROR - coexWlanSetResetSARBackoff(0) failed. Cannot Set/Reset SAR backoff !");
  } else if (!(st.wwanFeature & F_SAR) && wlan_registered() && !tdm && modem_tx && (G & W_SOFTAP)) {
    CXM_LOG(CXM_KEY, "[SAR] Enabling. enableTDM = %d, modem tx = %d", 0, 1);
    st.wwanFeature |= F_SAR;
    if (CxM_WlanCallbacksRecord.coexWlanSetResetSARBackoff(1) != 0)
      CXM_LOG(CXM_ERR, "CxM - ERROR - coexWlanSetResetSARBackoff(1) failed. Cannot Set/Reset SAR backoff !");
  }
}

// Steps 1 to 10 of the LTE part: whether LTE time division is required.
bool lte_tdm(uint8_t btc) {
  auto& st = CxM_State;
  const uint32_t G = governing_state();
  const bool busy = (G & W_BUSY) != 0, scan = (G & W_SCAN) != 0;
  // Clearing the forced-RSSI request before anything else keeps a value left from an earlier
  // client session from steering a session in another role.
  if (!(G & W_CLIENT)) st.lteTdm &= ~TDM_FORCED_RSSI;
  st.lteUpdate = 0;
  // Must come before the tests below and all the helpers, which read the victim bits and limits it
  // fills in.
  CxM_CP_LTE_EvaluateVictims();
  bool tdm = false;
  // Without a conflict, the measures started by earlier resolutions are withdrawn here, each
  // guarded by its own bit so that an idle link sends no repeated requests.
  if (!(CxM_Lte.victim.bits & CXM_VICTIM_CONFLICT)) {
    if (st.wwanFeature & F_PHR) {
      st.wwanFeature &= static_cast<uint16_t>(~F_PHR);
      CxM_MSG_LTE2CP_PhrBackoff(23);
      CXM_LOG(CXM_KEY, "[LTE Coex] CONN protection off");
    }
    if ((st.wwanFeature & F_RXMON) && wlan_registered()) {
      (void)CxM_CP_WlanSetRxMonitoring(0);
      st.wwanFeature &= static_cast<uint16_t>(~F_RXMON);
    }
    if (st.wwanFeature & F_SINR) {
      CXM_LOG(CXM_KEY, "[PB] POWER BACKOFF INACTIVE");
      st.wwanFeature &= static_cast<uint16_t>(~F_SINR);
      CxM_CP_LTE_WLAN_Power_Backoff_DeInit();
    }
    if (mode_bits()) unblock_and_clear_mode();
    st.wwanFeature &= static_cast<uint16_t>(~F_STATIC);
    if (st.wwanFeature & F_NO_TX) tx_allowed_again();
  } else if (!(st.lteFlags & (L_READ_PENDING | CXM_LTE_TIMING_IN_USE))) {
    st.lteFlags |= L_READ_PENDING;
    CxM_MSG_LTE2CP_Activate();
    CxM_LTE_ResetFrameTiming();
    st.lteFlags |= L_READ_ANSWERED;
  } else if (st.lteFlags & CXM_LTE_TIMING_IN_USE) {
    tdm = victim_tdm(G, busy, scan);
    rx_monitoring(busy, scan);
    sinr_backoff(G, busy, scan);
    connection_protection(G);
    static_backoff(busy, scan);
  }
  // The final decision.
  const bool T = (st.lteFlags & CXM_LTE_TDD) != 0;
  // The order of these tests is their priority, later ones winning. With btc 1 the veto gives
  // false, but a set mode bit without a scan makes it true again, and sticky TDM does the same for
  // a client role.
  if (!(st.victims.config & C0_NO_VICTIM_TDM) && mode_bits() && T && !scan) tdm = true;
  if (btc == 1 || G == 0 || !wlan_registered()) tdm = false;
  if (mode_bits() && !scan) tdm = true;
  if (st.stickyTdm == 1) {
    if (G & W_CLIENT)
      tdm = true;
    else
      CXM_LOG(CXM_KEY, "TDM not turned on by HP event. p2p_client= %d Full_Pwr == %d", 0, 0);
  }
  // Runs last because enabling SAR back-off depends on the final decision, not on what victim_tdm
  // returned.
  sar(tdm, G);
  return tdm;
}

}  // namespace

// --- Victim evaluation and channel avoidance ----------------------------------------------
void CxM_CP_LTE_EvaluateVictims(void) {
  auto& st = CxM_State;
  auto& v = CxM_Lte.victim;
  const CxM_VictimConfig& cfg = st.victims;
  const uint32_t f = st.lteUlFreqKhz;
  const uint16_t mask = st.noa.chanMask2g;
  // A changed WLAN channel mask matters only while LTE has a frequency. A victimValid of 1 forces
  // the evaluation even if nothing else moved.
  if (f == v.lastFreq && !(mask != v.lastWlanMask && f != 0) && st.victimValid != 1) return;
  CXM_LOG(CXM_KEY, "[LTE Coex] LTE freq: %d -> %d, WLAN ch map: 0x%x -> 0x%x", v.lastFreq, f, v.lastWlanMask, mask);
  uint32_t last = v.lastFreq;
  if (st.victimValid == 1) {
    st.victimValid = 0;
    // Makes the comparison before the range update fail for any nonzero frequency, so a forced
    // evaluation also sends the avoidance list again.
    last = 0;
  }
  const uint16_t last_mask = v.lastWlanMask;
  v = {};
  v.lastWlanMask = last_mask;
  const bool connected_alone = st.wwanConnected == 1, T = (st.lteFlags & CXM_LTE_TDD) != 0;
  for (int i = 0; i < CXM_VICTIM_ENTRIES && f; i++) {
    const uint32_t lo = (cfg.lteRange[i] & 0xffff) * 1000, hi = (cfg.lteRange[i] >> 16) * 1000;
    // The lower bound is exclusive and the upper inclusive, so entries that share an edge do not
    // both match. For 2500-2570 MHz, 2570000 kHz matches and 2500000 does not. An all-zero entry
    // matches nothing.
    if (!(lo < f && f <= hi)) continue;
    const uint32_t fl = cfg.flags[i], p = cfg.params[i], ch = cfg.wlanChan[i];
    // Flag bit 20 limits an entry to TDD and bit 21 to non-TDD; both also require wwanConnected to
    // be exactly 1.
    if ((fl & (1u << 20)) && !(T && connected_alone)) continue;
    if ((fl & (1u << 21)) && !(!T && connected_alone)) continue;
    if (!(fl & (1u << 22))) v.bits |= CXM_VICTIM_ADJACENT;
    const bool five = (ch & 0x80000000u) != 0;
    // Only a 2.4 GHz entry that overlaps the WLAN channels in use raises a conflict. A 5 GHz entry
    // contributes just its avoidance range. Bits accumulate over matching entries, but the limits
    // come from the last one that sets them.
    if (!five && (ch & mask)) {
      v.bits |= CXM_VICTIM_UNSAFE | CXM_VICTIM_CONFLICT;
      if ((p & (1u << 28)) && cfg.txActiveMode == 0x100) {
        v.bits |= CXM_VICTIM_TX_ACTIVE;
        v.min1 = p & 0x7f, v.max1 = (p >> 7) & 0x7f, v.min2 = (p >> 14) & 0x7f, v.max2 = (p >> 21) & 0x7f;
        v.thr1 = fl & 0x1f, v.thr2 = (fl >> 5) & 0x1f;
      }
      if (p & (1u << 29)) {
        v.bits |= CXM_VICTIM_LTE_BACKOFF;
        v.lteMaxPower = (fl >> 10) & 0x1f;
      }
      if (p & (1u << 30)) {
        v.bits |= CXM_VICTIM_RX_PROTECT;
        v.wlanMaxPower = (fl >> 15) & 0x1f;
      }
    }
    if (five)
      v.unsafe5g = ch & 0x3fff3fffu;
    else
      v.unsafe2g = static_cast<uint16_t>(v.unsafe2g | (ch & 0x3fff));
  }
  v.lastFreq = f;
  v.lastWlanMask = mask;
  if (v.bits & CXM_VICTIM_UNSAFE) {
    CXM_LOG(CXM_KEY, "Victim: inBadChan = %d, LTE freq = %d, WLAN chan = 0x%x", 1, f, mask);
    CXM_LOG(CXM_KEY, "Victim: unsafe2G = 0x%x, unsafe5G = %d - %d", v.unsafe2g, v.unsafe5g & 0x3fff,
            (v.unsafe5g >> 16) & 0x3fff);
    CXM_LOG(CXM_KEY, "Victim: Adjacent channel = %d", (v.bits & CXM_VICTIM_ADJACENT) ? 1 : 0);
    CXM_LOG(CXM_KEY, "Victim: TX_ACTIVE = %d: RB1 = %d - %d, thresh1 = %d", (v.bits & CXM_VICTIM_TX_ACTIVE) ? 1 : 0,
            v.min1, v.max1, v.thr1);
    CXM_LOG(CXM_KEY, "Victim:                RB2 = %d - %d, thresh2 = %d", v.min2, v.max2, v.thr2);
    CXM_LOG(CXM_KEY, "Victim: LTE backoff = %d: LTE Max pwr = %d", (v.bits & CXM_VICTIM_LTE_BACKOFF) ? 1 : 0,
            v.lteMaxPower);
    CXM_LOG(CXM_KEY, "Victim: LTE Rx protect = %d: WLAN Max pwr = %d", (v.bits & CXM_VICTIM_RX_PROTECT) ? 1 : 0,
            v.wlanMaxPower);
  } else {
    CXM_LOG(CXM_KEY, "[LTE Coex] No victim.");
  }
  // The unsafe lists do not depend on the WLAN mask, so a mask change alone sends nothing. When
  // LTE loses its frequency, f is 0 and last is not, so an empty list goes out and lifts the old
  // ranges.
  if (f == last) return;
  st.avoid = build_ranges(v);
  CXM_LOG(CXM_KEY, "[CA] Avoid count = %d, unsafeList2G = 0x%x, unsafeList5G = 0x%x", st.avoid.count, v.unsafe2g,
          v.unsafe5g);
  send_ranges();
}

// --- The LTE part of the WLAN policy -------------------------------------------------------
uint8_t CxM_CP_LTE_ResolveWlanPolicy(uint8_t btc, uint8_t mapped) {
  auto& st = CxM_State;
  const bool tdm = lte_tdm(btc);
  uint8_t result = mapped;
  if (tdm) {
    // Policy 9 replaces the mapped one for btc 0 and 2 to 7, and L_FROM_BTC4 records whether it
    // came from the 4-7 group. For other values the mapped policy stands even though time division
    // is on.
    if (btc == 0 || btc == 2 || btc == 3) {
      result = 9;
      st.lteFlags &= ~L_FROM_BTC4;
    } else if (btc >= 4 && btc <= 7) {
      result = 9;
      st.lteFlags |= L_FROM_BTC4;
    } else {
      st.lteFlags &= ~L_FROM_BTC4;
    }
    // Statistics restart only when grants are not yet in use, so repeated resolutions during time
    // division do not wipe them.
    if (!(st.wwanFeature & F_GRANTS)) CxM_LTE_ResetStats();
    st.wwanFeature |= F_TIMED;
  } else if (st.wwanFeature & (F_GRANTS | F_TIMED)) {
    CxM_TIMER_StopByCallback(CxM_LTE_GrantTimerCb);
    st.wwanFeature &= static_cast<uint16_t>(~(F_GRANTS | F_TIMED));
  }
  const auto& v = CxM_Lte.victim;
  const bool conflict = (v.bits & CXM_VICTIM_CONFLICT) != 0;
  if (st.wwanConnected == 1 && conflict)
    CXM_LOG(CXM_KEY, "[LTE_COEX] High duty cycle = %d, low rx rate = %d", (st.lteFlags & CXM_LTE_HIGH_DUTY) ? 1 : 0,
            (st.lteTdm & TDM_BAD_STATE) ? 1 : 0);
  CXM_LOG(CXM_KEY,
          "CxM_CP_WLAN_ResolvePolicy(): WWAN/WLAN In Conflict = %d, ModemTech = %d ulFreq = %d, WLAN Chan = 0x%x, "
          "UnSafeList2G = 0x%x",
          conflict ? 1 : 0, st.wwanConnected, st.lteUlFreqKhz, st.noa.chanMask2g, v.unsafe2g);
  CXM_LOG(CXM_KEY,
          "CxM_CP_WLAN_ResolvePolicy(): bssId: %u, wlanState = 0x%x, BTCPolicy = %d, WLANPolicy = %d, WWANState = 0x%x",
          CxM_WlanSession.governing, governing_state(), btc, result, st.lteFlags);
  CXM_LOG(CXM_KEY, "CxM_CP_WLAN_ResolvePolicy(): WWANCoexFeature = 0x%x, TDM = %d", st.wwanFeature, tdm ? 1 : 0);
  return result;
}

// --- WLAN power and LTE receive --------------------------------------------------------------
void CxM_CP_WlanTxPowerConstraint(uint32_t on) {
  auto& st = CxM_State;
  int32_t r;
  if (on) {
    // F_STATIC is kept here for both directions, whatever the callback returns; callers test it to
    // avoid repeating a request. The limit comes from the last victim evaluation, which must
    // therefore have run.
    st.wwanFeature |= F_STATIC;
    r = CxM_WlanCallbacksRecord.coexWlanSetResetWlanTxPowerGlobalConstraint(CxM_Lte.victim.wlanMaxPower, 1);
    CXM_LOG(CXM_KEY, "[LTE Coex] Static WLAN power back off is turned ON. WLANMaxPwr = %d", CxM_Lte.victim.wlanMaxPower);
  } else {
    st.wwanFeature &= static_cast<uint16_t>(~F_STATIC);
    r = CxM_WlanCallbacksRecord.coexWlanSetResetWlanTxPowerGlobalConstraint(0, 0);
    CXM_LOG(CXM_KEY, "[LTE Coex] Static WLAN power back off is turned OFF.");
  }
  if (r != 0) CXM_LOG(CXM_ERR, "coexWlanSetResetWlanTxPowerGlobalConstraint Failed 0x%X", static_cast<uint32_t>(r));
}

void CxM_DP_lteHighPriorityRx(uint32_t on) {
  auto& st = CxM_State;
  // L_HP_RX pairs each block with one unblock: a repeated on or off request changes nothing.
  if (on && !(st.lteFlags & L_HP_RX)) {
    st.lteFlags |= L_HP_RX;
    CxM_DP_lte_Wlan_Block();
    CXM_LOG(CXM_KEY, "[LTE Coex] LTE high priority rx");
  } else if (!on && (st.lteFlags & L_HP_RX)) {
    st.lteFlags &= ~L_HP_RX;
    CxM_DP_lte_Wlan_UnBlock();
    CXM_LOG(CXM_KEY, "[LTE Coex] LTE normal priority rx");
  }
}

// --- RX monitor ------------------------------------------------------------------------------
int CxM_MSG_WLAN2CP_RxMonitor(uint32_t rssi, uint32_t state, uint32_t a, uint32_t b, uint32_t extra) {
  auto& m = CxM_State.rxMon;
  cxm_lock(CxM_State.rxMonMutex);
  const int8_t pending = m.pending;
  bool post_it = true;
  // Throttling has two levels. Ten or more waiting messages drop the report outright; five to nine
  // drop it only if it says little new. A dropped report still returns 0, as a posted one does.
  if (pending >= 10) {
    ++m.dropped;
    CXM_LOG(CXM_ERR, "CxM - Rx Monitor - WARN - Messages Pending %d Dropped %d", pending, m.dropped);
    post_it = false;
  } else if (pending >= 5) {
    // The comparison is with the last report handled, not the last one posted. In an unchanged
    // state with a last RSSI of 40, a new 42 is dropped and 43 is posted.
    const int32_t d = static_cast<int32_t>(rssi) - static_cast<int32_t>(m.lastRssi);
    if (state == m.lastState && d > -3 && d < 3) {
      CXM_LOG(CXM_DBG, "CxM - Rx Monitor - Msg Can be Dropped Old State %d -> New State %d Last RSSI %d New RSSI %d",
              m.lastState, state, m.lastRssi, rssi);
      post_it = false;
    } else {
      m.dropped = 0;
    }
  }
  // Counted before the post: the manager's workloop may take the message before
  // this call returns.
  if (post_it) ++m.pending;
  cxm_unlock(CxM_State.rxMonMutex);
  if (!post_it) return 0;
  const uint32_t w[] = {0x3028, state << 16 | (rssi & 0xffff), b << 16 | (a & 0xffff), extra};
  if (cxm_post(w, 4, {"CxM - MESSAGE ERROR - WlanRxMonitor Malloc Failed.",
                      "CxM - MESSAGE ERROR - WlanRxMonitor Msg Notify Failed.",
                      "CxM - MESSAGE ERROR - Cannot Free WLAN2CP WlanRxMonitor Message"}) != 0) {
    // Takes back the count made before the post, since no message will arrive for
    // CxM_CP_LTE_RxMonitor to count down.
    cxm_lock(CxM_State.rxMonMutex);
    --m.pending;
    cxm_unlock(CxM_State.rxMonMutex);
    return -1;
  }
  return 0;
}

uint32_t CxM_CP_LTE_RxMonitor(const uint32_t* msg) {
  auto& st = CxM_State;
  auto& m = st.rxMon;
  const uint16_t rssi = static_cast<uint16_t>(msg[1] & 0xffff), state = static_cast<uint16_t>(msg[1] >> 16);
  cxm_lock(st.rxMonMutex);
  if (--m.pending < 0) {
    CXM_LOG(CXM_ERR, "Rx Monitor ERROR FATAL Messages Pending -ve %d", m.pending);
    m.pending = 0;
  }
  cxm_unlock(st.rxMonMutex);
  // lastRssi keeps the reported value for throttling, while m.rssi may be replaced below for
  // sessions that are not clients.
  m.lastRssi = m.rssi = rssi;
  m.lastState = state;
  uint32_t check = 0;
  // States other than 0 and 1 leave the bit as it was, and a repeated state requests no new
  // resolution.
  if (state == 1 && !(st.lteTdm & TDM_BAD_STATE)) {
    st.lteTdm |= TDM_BAD_STATE;
    check = 1;
  } else if (state == 0 && (st.lteTdm & TDM_BAD_STATE)) {
    st.lteTdm &= ~TDM_BAD_STATE;
    check = 1;
  }
  const uint32_t G = governing_state();
  const uint32_t power = CxM_Lte.sinr.newPower;
  if ((G & W_CLIENT) && !(st.lteFlags & CXM_LTE_MODE_FORCED_TDM) && power < 18) {
    const bool active = (st.lteFlags & L_FORCED_RSSI) != 0;
    // Two thresholds keep the request from flapping. With power 14, an RSSI of 35 (sum 49) turns
    // forcing on, and once it is active it takes 41 (sum 55) to turn it off.
    const bool need = rssi + power < (active ? 55u : 50u);
    CXM_LOG(CXM_KEY, "[FORCED_TDM] RSSI = %d, WLAN TX POWER = %d, NeedForcedTDM = %d, FORCED_TDM_RSSI_IS_ACTIVE = %d",
            rssi, power, need ? 1 : 0, active ? 1 : 0);
    if (active && !need) {
      CXM_LOG(CXM_KEY, "[FORCED_TDM]Turn Off FORCED_TDM_RSSI: RSSI = %d, WLAN TX POWER = %d", rssi, power);
      st.lteTdm &= ~TDM_FORCED_RSSI;
      check = 1;
    } else if (!active && need) {
      CXM_LOG(CXM_KEY, "[FORCED_TDM]Turn On FORCED_TDM_RSSI: RSSI = %d, WLAN TX POWER = %d", rssi, power);
      CxM_DP_lte_Wlan_UnBlock();
      st.lteTdm |= TDM_FORCED_RSSI;
      check = 1;
    }
  } else if (!(G & W_CLIENT)) {
    // At 55 the sum below reaches 55 whatever the power limit is, so a session that is not a
    // client leaves the no-transmit state instead of entering it.
    m.rssi = 55;
  }
  const auto& v = CxM_Lte.victim;
  if (v.bits & CXM_VICTIM_RX_PROTECT) {
    const uint32_t sum = uint32_t{m.rssi} + v.wlanMaxPower;
    // Sums from 50 to 54 change nothing here. On leaving, the flag is cleared and the power
    // constraint is applied before transmission is allowed again, so WLAN resumes with the limit
    // already requested.
    if ((st.wwanFeature & F_NO_TX) && sum >= 55) {
      CXM_LOG(CXM_KEY, "[LTE Coex] RSSI = %d + tx Pwr = %d is higher, exit WLAN no TX.", m.rssi, v.wlanMaxPower);
      st.wwanFeature &= static_cast<uint16_t>(~F_NO_TX);
      CxM_CP_WlanTxPowerConstraint(1);
      (void)CxM_CP_WlanTxAllowed(1);
    } else if (!(st.wwanFeature & F_NO_TX) && sum < 50) {
      CXM_LOG(CXM_KEY, "[LTE Coex] RSSI = %d + tx Pwr = %d is too low, enter WLAN no TX.", m.rssi, v.wlanMaxPower);
      st.wwanFeature |= F_NO_TX;
      CxM_CP_WlanTxPowerConstraint(0);
    }
  }
  // lte_tdm clears lteUpdate when it starts. The no-transmit changes above do not set check, so by
  // themselves they request no new resolution.
  if (check) st.lteUpdate = 1;
  return check;
}
