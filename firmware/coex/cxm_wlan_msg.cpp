// `CxM_CP_ProcWlanMessage`: WLAN2CP messages become the session state words,
// channels, beacon records and flags of the WLAN session record; and the direct
// beacon notice from WLAN's thread.
#include "cxm_interval.h"
#include "cxm_named_only.h"
#include "cxm_state.h"

namespace {
constexpr const char* kLogSource = "cxm_wlan_msg";

// Accepted ids run from 0x3000 to 0x3038 with holes: 0x3029 passes, 0x302a to 0x302f are refused
// and 0x3030 passes again. A new message inside a hole must be opened here before its case can
// run.
bool refused_id(uint32_t id) {
  return id < 0x3000 || id > 0x3038 || id == 0x3003 || (id >= 0x3007 && id <= 0x3009) ||
         (id >= 0x301a && id <= 0x301f) || (id >= 0x302a && id <= 0x302f);
}

// Falls back to session 0 when the stored index is out of range, so the result can index the state
// array directly.
uint8_t governing() { return CxM_WlanSession.governing < CXM_SESSIONS ? static_cast<uint8_t>(CxM_WlanSession.governing) : 0; }

// Copies the channel last reported by message 0x3005, so that message has to arrive before the
// session event that calls this.
void take_channel(uint32_t s) { CxM_WlanSession.sessionChannel[s] = CxM_WlanSession.channel; }

// Recomputes the threshold from the configured duration, which undoes the DHCP value that 0x3017
// and 0x3020 install.
void threshold_reset() {
  CxM_IntervalInfo.scoBlankingThreshold = CxM_INTERVAL_ScoBlankingThreshold(CxM_State.durations[8]);
}

// Advances t0 by whole periods to the first value at or after now (u32 TSF words).
uint32_t first_at_or_after(uint32_t t0, uint32_t now, uint32_t period) {
  // The signed difference keeps the comparison right across the 32-bit wrap: t0 0xfffffff0 and now
  // 0x10 give 32, so t0 has passed. A zero period returns t0 unchanged and keeps the division
  // below from running.
  if (!period || static_cast<int32_t>(now - t0) <= 0) return t0;
  uint32_t behind = now - t0;
  // Rounds up to whole periods: t0 900000, now 1000000 and period 102400 are 100000 behind, which
  // is one step, giving 1002400. An exact multiple lands on now itself.
  uint32_t steps = behind / period + (behind % period ? 1 : 0);
  return t0 + steps * period;
}

// Moves the reported beacon and DTIM times forward to the next ones due and stores each both as a
// TSF value and as a coexistence clock time. Words 1 to 5 are beacon TSF, period in us, DTIM TSF,
// DTIM count and session.
void fill_beacon_info(const uint32_t* m) {
  uint32_t b = m[1], P = m[2], d = m[3], D = m[4], s = m[5];
  if (s >= CXM_SESSIONS) return;
  // The clock and the TSF are read next to each other because they are treated as one instant: a
  // distance in TSF microseconds is converted to ticks and added to this clock value.
  uint32_t now = CxM_CLOCK_Get();
  uint32_t low, high;
  CxM_CP_WlanReadTsf(&low, &high);
  uint32_t t = low;
  CxM_BeaconRecord r = CxM_WlanSession.beacon[s];
  r.periodUs = P;
  r.periodTicks = cxm_us_to_ticks(P);
  r.dtimCount = D;
  CXM_LOG(CXM_DBG, "Processing DTIM Info");
  b = first_at_or_after(b, t, P);
  // DTIM beacons are P * D apart, for example 307200 us for a period of 102400 and a count of 3.
  // If either is 0 the reported time is kept as it is.
  d = first_at_or_after(d, t, P * D);
  r.beaconTsf = b;
  r.nextBeacon = now + cxm_us_to_ticks(b - t);
  r.dtimTsf = d;
  r.nextDtim = now + cxm_us_to_ticks(d - t);
  // A zero period is logged and given a count of 1, since the other branch divides by it.
  if (P == 0) {
    r.untilDtim = 1;
    CXM_LOG(CXM_ERR, "CxM_CP_fillBeaconInfo - Beacon period reported is 0");
  } else {
    // Whole periods left before the DTIM: 207200 us at a period of 102400 gives 2, and less than
    // one period gives 0.
    r.untilDtim = static_cast<uint8_t>((d - t) / P);
  }
  // The record was filled as a local copy and is stored in one step, so a reader holding the mutex
  // does not see old and new timings mixed.
  cxm_lock(CxM_State.sharedMutex);
  CxM_WlanSession.beacon[s] = r;
  cxm_unlock(CxM_State.sharedMutex);
  CXM_LOG(CXM_KEY, "CxM BEACON NOTICE RECEIVED - tsf - %u, period - %u us, dtim tsf - %u, beacons until dtim - %u", b,
          P, d, static_cast<uint32_t>(r.untilDtim));
}

// Flag 0x20 marks a peer whose set-up is under way and 0x800 one that is connected; completion
// swaps the first for the second, and termination clears both. Session and peer indexes out of
// range are ignored.
void proc_tdls(uint32_t id, uint32_t s, uint32_t p) {
  if (s >= CXM_SESSIONS || p >= CXM_TDLS_PEERS) return;
  CxM_TdlsTable& t = CxM_WlanSession.tdls[s];
  if (id == 0x3029) {
    CXM_LOG(CXM_KEY, "CxM - TDLS connection Ongoing");
    t.peer[p].flags |= 0x20;
  } else if (id == 0x3030) {
    CXM_LOG(CXM_KEY, "CxM - TDLS connection Done");
    t.linkUp = 1;
    t.peer[p].connected = 1;
    t.peer[p].flags = static_cast<uint16_t>((t.peer[p].flags & ~0x20) | 0x800);
  } else {
    CXM_LOG(CXM_KEY, "CxM - TDLS connection Terminate");
    t.peer[p].connected = 0;
    t.peer[p].flags &= static_cast<uint16_t>(~0x820);
    // No count of connected peers is kept, so the whole table is scanned; the link goes down only
    // when the last connected peer has left.
    bool any = false;
    for (const auto& e : t.peer) any = any || e.connected;
    if (!any) t.linkUp = 0;
  }
}

// The status is compared as a whole value, not as a bit mask, so 3 is logged as invalid. Status 2
// sets reason bits 0x6, status 8 clears only 0x4, and status 4 or 0x20 clears both: 0x6 becomes
// 0x2 after 8 and 0 after 4.
void proc_noa_status(uint32_t status) {
  CxM_NoaRecord& n = CxM_State.noa;
  CXM_LOG(CXM_KEY, "Setting Noa Active Status to %d", status);
  switch (status) {
    case 0: n.active = 0; break;
    case 1: n.active |= 1; n.restartPending = 0; break;
    case 2: n.disableReason |= 0x6; break;
    case 4:
    case 0x20:
      // While NoA is enabled, these two statuses leave the pending connection and the disable
      // reasons untouched.
      if (!n.enabled) {
        if (n.goConnPending == 1) n.goConnPending = 0;
        n.disableReason &= static_cast<uint8_t>(~0x6);
        CXM_LOG(CXM_KEY, "[CxM] CxM_CP_ProcWlanMessage NoaStatus (SeamlessEnbl) disbReason:(%d)", n.disableReason);
      }
      break;
    case 8: n.goConnPending |= 1; n.disableReason &= static_cast<uint8_t>(~0x4); break;
    case 0x10: n.restartPending = 1; break;
    default: CXM_LOG(CXM_ERR, "Invalid noaStatus Update Value:%d", status); break;
  }
}

void proc_host_ready(uint32_t status) {
  CXM_LOG(CXM_KEY, "Setting Host Ready Status -- pMsg[1] = %d", status);
  CXM_LOG(CXM_KEY, "[LTE Coex] sending buffered range with count = %d", CxM_State.avoid.count);
  // With no WLAN registered there is nobody to send to, so the list is marked as buffered and goes
  // out at the next registration.
  if (!cxm_registered(REG_WLAN))
    CxM_State.bufferedRange = 1;
  else if (CxM_WlanCallbacksRecord.coexWlanSendCommand(4, &CxM_State.avoid) != 0)
    CXM_LOG(CXM_ERR, "Coex -- Error in coexWlanSendCommand for Freq Avoid after HOST_READY");
  // Set for any status value and even when the send was refused.
  CxM_State.hostReady = 1;
}

void proc_short_prefer(uint32_t usage, uint32_t s) {
  if (!(CxM_State.btState & BT_SCO)) return;
  CXM_LOG(CXM_KEY, "CxM - WLAN short prefer usage:%u, bssIdx:%u", usage, s);
  if (s >= CXM_SESSIONS) return;
  uint8_t& flag = CxM_WlanSession.shortPrefer[s];
  // Acts only on a real change, so a repeated usage sends no second protection request; usage
  // values other than 0 and 1 do nothing.
  if ((usage == 1 && flag == 0) || (usage == 0 && flag == 1)) {
    flag ^= 1;
    CxM_WlanCallbacksRecord.coexWlanSendProtection(CxM_CP_WlanNeedsProtection());
    CxM_State.noa.changed = 1;
  }
}

// Channels below 15 count as one band and the rest as the other: 6 to 36 differs, 36 to 40 does
// not.
bool bands_differ(uint32_t a, uint32_t b) { return (a < 15) != (b < 15); }

// Messages that carry a session index in word 1.
bool takes_session(uint32_t id) {
  // An id listed here has its session index checked by the caller before `session_message` uses
  // it. A new session message needs an entry here as well as a case there.
  switch (id) {
    case 0x3002: case 0x3022: case 0x300e: case 0x3004: case 0x300a: case 0x300b: case 0x3010: case 0x300f:
    case 0x300d: case 0x3011: case 0x3012: case 0x3013: case 0x3014: case 0x3016: case 0x3026: case 0x3017:
    case 0x3023: case 0x3018: case 0x3020: case 0x3021: case 0x3025: case 0x3032: case 0x3033:
      return true;
    default: return false;
  }
}

// Expects s to be below CXM_SESSIONS. w refers to the stored word, so each change is visible at
// once to the functions called from a case.
uint32_t session_message(uint32_t id, uint32_t s) {
  uint32_t& w = CxM_WlanSession.state[s];
  bool fast = CxM_State.profile.btcFastWlanConnPreffered != 0;
  switch (id) {
    case 0x3002:
      w = (w | W_CONNECTING) & ~W_DHCP_DONE;
      // Clearing the flag lets `CxM_DP_wlanBeaconNotice` accept one beacon for the coming DHCP
      // exchange; it turns notices away while the flag is 1.
      CxM_WlanSession.beacon[s].dhcpFlag = CxM_WlanSession.beacon[s].dhcpCompanion = 0;
      take_channel(s);
      break;
    case 0x3022:
      w |= W_POST_CONN;
      take_channel(s);
      CxM_WlanSession.btStomp = 0;
      CXM_LOG(CXM_KEY, "CxM - INFRA_STA: CXM_MSG_WLAN2CP_INFRA_POST_CONNECTION_PROTECT");
      break;
    case 0x300e:
      w = (w & ~W_CONNECTING) | W_STA;
      // A P2P client ends its set-up here, while any other session ends its post-connection
      // protection.
      w &= (w & W_P2P_CLIENT) ? ~W_P2P_SETUP : ~W_POST_CONN;
      w |= W_DHCP;
      // Limits DHCP to 60 s, or 30 s under MCC. If no completion arrives, the timer posts 0x3016,
      // which ends DHCP as done.
      CxM_CP_StartDhcpTimer(CxM_CP_IsMcc() ? 30000000 : 60000000);
      break;
    case 0x3004:
      w &= ~(W_CONNECTING | W_STA | W_DHCP | W_DHCP_DONE);
      CxM_CP_StopDhcpTimer();
      w &= ~(W_POST_CONN | W_P2P_CLIENT);
      // Without W_GO the set-up bit survives the disconnect: a client in set-up is left with
      // W_P2P_SETUP alone.
      if (w & W_GO) w &= ~W_P2P_SETUP;
      break;
    case 0x300a: w |= W_SOFTAP; take_channel(s); break;
    case 0x300b:
      w &= ~(W_SOFTAP | W_DHCP);
      threshold_reset();
      CxM_CP_StopDhcpTimer();
      break;
    case 0x3010:
      CxM_WlanSession.beacon[s].dhcpFlag = CxM_WlanSession.beacon[s].dhcpCompanion = 0;
      w |= W_EV8A;
      take_channel(s);
      break;
    case 0x300f: w = (w & ~W_EV8A) | W_EV8B; break;
    case 0x300d: w &= ~(W_EV8A | W_EV8B); break;
    case 0x3011:
      w |= W_GO;
      take_channel(s);
      // Checked after the GO bit and channel are stored, so that this session can count towards
      // the concurrency. A GO on its own starts with no disable reason.
      if (!CxM_CP_IsMcc() && !CxM_CP_IsScc()) CxM_State.noa.disableReason = 0;
      break;
    case 0x3012: w &= ~(W_GO | W_P2P_SETUP); CxM_State.noa.disableReason = 1; break;
    case 0x3013: w |= W_P2P_CLIENT; take_channel(s); break;
    case 0x3014: w &= ~(W_P2P_CLIENT | W_P2P_SETUP); break;
    case 0x3016:
    case 0x3026:
      w &= ~(W_P2P_SETUP | W_DHCP);
      threshold_reset();
      CxM_CP_StopDhcpTimer();
      // Besides recording the result, this bit on the governing session is what lets 0x3025 start
      // DHCP again.
      w |= W_DHCP_DONE;
      CxM_CP_ResetBtStomp();
      break;
    case 0x3017:
      w |= W_DHCP;
      CxM_IntervalInfo.scoBlankingThreshold = CxM_IntervalInfo.scoBlankingThresholdDHCP;
      CxM_CP_StartDhcpTimer(10000000);
      break;
    case 0x3023: w |= W_P2P_SETUP; break;
    case 0x3018:
      // Set-up is entered only by a session that is already a GO or a client; for others the
      // message changes nothing.
      if (w & (W_GO | W_P2P_CLIENT)) {
        w |= W_P2P_SETUP;
        take_channel(s);
      }
      break;
    case 0x3020:
      w &= ~W_P2P_SETUP;
      // Cancels the wait that 0x3021 may have started, as the client is now connected and its 5 s
      // DHCP window begins.
      CxM_CP_StopP2pGoConnTimer();
      w |= W_DHCP;
      CxM_IntervalInfo.scoBlankingThreshold = CxM_IntervalInfo.scoBlankingThresholdDHCP;
      CxM_CP_StartDhcpTimer(5000000);
      break;
    case 0x3021:
      CXM_LOG(CXM_KEY, "CxM - P2p GO Client Disconnect Received");
      // With a GO connection pending, the set-up bit is kept and a 20 s timer started; otherwise
      // set-up ends at once.
      if (CxM_State.noa.goConnPending == 1) {
        CxM_CP_StartP2pGoConnTimer(20000000);
      } else {
        CXM_LOG(CXM_KEY, "CxM - P2p GO Client Connection Terminated!");
        w &= ~W_P2P_SETUP;
      }
      break;
    case 0x3025:
      // The condition looks at the governing session, but DHCP starts on session s, which may be a
      // different one.
      if (CxM_WlanSession.state[governing()] & W_DHCP_DONE) {
        CxM_WlanSession.beacon[s].dhcpFlag = CxM_WlanSession.beacon[s].dhcpCompanion = 0;
        w |= W_DHCP;
        CxM_CP_StartDhcpTimer(60000000);
      }
      break;
    case 0x3032:
      // The IBSS record is cleared on joining as well as on leaving, so a new IBSS does not start
      // with old beacon data.
      CxM_CP_CleanupIbssBeaconInfo(s);
      w |= W_IBSS;
      take_channel(s);
      break;
    case 0x3033:
      w &= ~(W_IBSS | W_IBSS2);
      CxM_CP_CleanupIbssBeaconInfo(s);
      break;
    default: break;
  }
  (void)fast;
  return 1;
}
}  // namespace

void CxM_CP_CleanupIbssBeaconInfo(uint32_t s) {
  if (s >= CXM_SESSIONS) return;
  cxm_lock(CxM_State.sharedMutex);
  CxM_WlanSession.ibss[s].word = 0;
  CxM_WlanSession.ibss[s].byte = 0;
  cxm_unlock(CxM_State.sharedMutex);
  CXM_LOG(CXM_DBG, "CxM CleanupIbssBeaconInfo bssIdx %d", s);
}

// Returns 1 to ask for a policy check and 0 to ask for none. The steps after the dispatch run for
// every message, including refused ids and session indexes out of range.
uint32_t CxM_CP_ProcWlanMessage(const uint32_t* m) {
  uint32_t id = m[0];
  uint32_t result = 1;
  CxM_WlanSessionType& ws = CxM_WlanSession;
  bool fast = CxM_State.profile.btcFastWlanConnPreffered != 0;
  CXM_LOG(CXM_DBG, "btcFastWlanConnPreffered %d", CxM_State.profile.btcFastWlanConnPreffered);
  if (refused_id(id)) {
    CXM_LOG(CXM_ERR, "CxM - MESSAGE ERROR - Unknown WLAN Message Rx'd");
  } else if (takes_session(id)) {
    if (m[1] < CXM_SESSIONS) result = session_message(id, m[1]);
  } else {
    switch (id) {
      case 0x3000:
        CxM_CP_StopPostScanTimer();
        // A scan is not tied to a session, so every state word gets the bit. The post-scan period
        // of an earlier scan ends here too.
        for (uint32_t& w : ws.state) w = (w | W_SCAN) & ~W_POST_SCAN;
        // Bluetooth yields to the scan only if fast connection is preferred, SCO runs without
        // `twoEv3`, and the governing session is neither SoftAP nor GO.
        if (fast && (CxM_State.btState & BT_SCO) && !(ws.state[governing()] & (W_SOFTAP | W_GO)) &&
            !CxM_State.scoWindow.twoEv3) {
          CxM_BtCallbacks.ForcePTALowPriority(1);
          CxM_CP_SetupBtStomp(6000000);
        }
        break;
      case 0x3001:
        if (fast) CxM_CP_ResetBtStomp();
        CxM_WlanAux.event31 = 0;
        for (uint32_t& w : ws.state) w = (w & ~W_SCAN) | W_POST_SCAN;
        CxM_CP_StartPostScanTimer(10000000);
        // Released without repeating the conditions of the scan start, because SCO or the
        // governing session may have changed meanwhile.
        if (fast) CxM_BtCallbacks.ForcePTALowPriority(0);
        break;
      case 0x3024:
        CxM_CP_StopPostScanTimer();
        for (uint32_t& w : ws.state) w &= ~W_POST_SCAN;
        break;
      case 0x3005: {
        uint32_t ch = m[1] & 0xffff;
        // Must be computed before the stored channel is overwritten on the next step.
        bool changed = bands_differ(ws.channel, ch);
        ws.channel = static_cast<uint16_t>(ch);
        // Only the first connecting session takes the new channel; the others keep theirs.
        for (uint32_t s = 0; s < CXM_SESSIONS; ++s)
          if (ws.state[s] & W_CONNECTING) {
            ws.sessionChannel[s] = static_cast<uint16_t>(ch);
            break;
          }
        // Channel 11 gives bit 10, 0x400. Channel 0 is excluded because the shift would be by -1,
        // and channels from 15 up leave the mask as it was.
        if (ch >= 1 && ch < 15) CxM_State.noa.chanMask2g = static_cast<uint16_t>(1u << (ch - 1));
        if (changed) CxM_CP_Set3Wire(ch < 15 ? 0 : 1);
        break;
      }
      case 0x3006: fill_beacon_info(m); result = 0; break;
      case 0x3019: break;
      case 0x3029: case 0x3030: case 0x3031: proc_tdls(id, m[1], m[2]); break;
      case 0x3035:
        if (!fast && (CxM_State.btState & BT_SCO) && !(ws.state[governing()] & W_SOFTAP)) CxM_CP_SetupBtStomp(200000);
        break;
      case 0x3037: case 0x3038: CxM_WlanAux.event31 = 1; result = 0; break;
      case 0x300c: CxM_CP_ProcModeAck(m[1], m[2]); result = 0; break;
      case 0x3015: proc_noa_status(m[1]); break;
      case 0x3034: proc_host_ready(m[1]); break;
      case 0x3027:
        CXM_LOG(CXM_KEY, "WLAN activity state:%d, handle:%d", m[1], m[2]);
        // Only two transitions count: state 2 turns activity from 0 to 1 and state 1 turns it
        // back. Other states and handles from 2 up are ignored.
        if (m[2] < 2) {
          if (m[1] == 2 && CxM_WlanAux.activity == 0) CxM_WlanAux.activity = 1;
          else if (m[1] == 1 && CxM_WlanAux.activity == 1) CxM_WlanAux.activity = 0;
        }
        result = 0;
        break;
      case 0x3028: result = CxM_CP_LTE_RxMonitor(m); break;
      case 0x3036: proc_short_prefer(m[1], m[2]); break;
      default: break;
    }
  }
  // Bit 0x8 is added after the dispatch, so it also lands on top of a reason that 0x3012 has just
  // written.
  if (CxM_CP_IsMcc() || CxM_CP_IsScc()) CxM_State.noa.disableReason |= 0x8;
  // Runs last so that the governing session is chosen from the updated state words; under MCC the
  // present choice stays.
  if (!CxM_CP_IsMcc()) {
    ws.mccContext = 0;
    ws.governing = CxM_CP_SelectGoverningSession();
  }
  CXM_LOG(CXM_DBG, "CxM_CP_ProcWlanMessage: type 0x%x state (0x%x 0x%x) context (0x%x)", id, ws.state[0], ws.state[1],
          static_cast<uint32_t>(ws.mccContext));
  return result;
}

int CxM_DP_wlanBeaconNotice(uint32_t b, uint32_t P, uint32_t d, uint32_t D, uint32_t s, uint32_t flag) {
  if (s >= CXM_SESSIONS) return 0;
  CxM_WlanSessionType& ws = CxM_WlanSession;
  // Beacons of a SoftAP or GO are posted as a message and end up in `fill_beacon_info`; the rest
  // of this function serves other sessions during DHCP.
  if (ws.state[s] & (W_SOFTAP | W_GO)) return CxM_MSG_WLAN2CP_BeaconInfo(b, P, d, D, s, flag);
  CxM_BeaconRecord& r = ws.beacon[s];
  // One beacon per DHCP exchange is taken, only while the governing session is in DHCP and this
  // session's channel is below 15.
  if (r.dhcpFlag == 1 || !(ws.state[governing()] & W_DHCP) || !CxM_IntervalInfo.dhcpWord ||
      ws.sessionChannel[s] >= 15)
    return 0;
  uint8_t btc = CxM_State.policy.curBtc;
  if (btc != 5 && btc != 6 && btc != 7 && btc != 17) return 0;
  // Setting 5 builds a new chain below, so the timer that would end the running interval is
  // stopped first.
  if (btc == 5 && CxM_IntervalInfo.d.endHandler) CxM_TIMER_StopByCallback(CxM_IntervalInfo.d.endHandler);
  cxm_lock(CxM_State.sharedMutex);
  r.dhcpFlag = 1;
  r.dhcpCompanion = 0;
  r.beaconTsf = b;
  r.periodUs = P;
  r.periodTicks = cxm_us_to_ticks(P);
  r.dtimCount = D;
  cxm_unlock(CxM_State.sharedMutex);
  CXM_LOG(CXM_KEY, "CxM BEACON NOTICE: tsf (%u) period (%u us) dtim tsf (%u) beacons until dtim (%u)", b, P, d, D);
  CXM_LOG(CXM_KEY, "CxM BEACON NOTICE: bssIdx (%u) beaconInfoForDHCPFlag (%u)", s, flag);
  if (btc == 5) {
    CxM_IntervalInfo.dhcpByte = 0;
    // A Bluetooth part of the dynamic long chain for the DHCP protection windows.
    CxM_IntervalDescriptor req = {};
    CxM_INTERVAL_InitDescriptor(&req);
    req.type = 4;
    req.owner = CXM_OWNER_BT;
    // Both the Bluetooth length and the nominal WLAN length are requested 5000 short of their
    // configured values.
    req.duration = req.max = CxM_INTERVAL_Configured(CXM_CFG_DHCP_BT) - 5000;
    req.nominal = CxM_INTERVAL_Configured(CXM_CFG_DHCP_WLAN) - 5000;
    req.grant = 1;
    CxM_INTERVAL_setup(&req, 0);
  } else if (P) {
    uint32_t low, high;
    CxM_CP_WlanReadTsf(&low, &high);
    // A difference above 0x80000000 means the beacon has passed: 900000 - 1000000 wraps to
    // 0xfffe7960, so one period of 102400 is added and 1002400 is kept. The enclosing test for a
    // nonzero P matters, since adding 0 would not advance the time.
    cxm_lock(CxM_State.sharedMutex);
    while (r.beaconTsf - low > 0x80000000u) r.beaconTsf += P;
    cxm_unlock(CxM_State.sharedMutex);
  }
  return 0;
}
