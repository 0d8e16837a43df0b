// Bluetooth registration, the Bluetooth callback record and `CxM_CP_ProcBtMessage`:
// BT2CP messages become `btState` bits, the ACL table, the SCO record and the
// sniff records.
#include "cxm_interval.h"
#include "cxm_named_only.h"
#include "cxm_state.h"

// Turns Bluetooth messages into shared coexistence state and passes the results to the WLAN
// callbacks. CxM_CP_ProcBtMessage picks a handler by the first message word; the handlers change
// the btState bits, the ACL table with its sniff records, the SCO record and the link counts,
// which must stay in step with one another. CxM_CP_BtCallbacksDefault has to fill the callback
// record first, because handlers call its slots without a null check; CxM_CP_btRegister then
// replaces the stubs it has functions for. Handlers that add or drop links finish with
// CxM_CP_NotifyBtConnState, which works from the tables as they then stand.
CxM_BtCallbacksType CxM_BtCallbacks;
// Kept here so that the same two values can be sent to Bluetooth again after an HCI reset.
uint8_t CxM_LteAfh[2];

namespace {
constexpr const char* kLogSource = "cxm_bt";

void ForcePTALowPriority_stub(uint32_t on) { CXM_LOG(CXM_DBG, "CxM_CP2BT_ForcePTALowPriority_stub(%u)", on); }
void AFH_ChanMap_stub(uint32_t s) { CXM_LOG(CXM_DBG, "CxM_MSG_CP2BT_AFH_ChanMap_stub(%u)", s); }
void LTE_AFHChanMap_stub(uint32_t a, uint32_t b) { CXM_LOG(CXM_DBG, "CxM_MSG_CP2BT_LTE_AFHChanMap_stub(%u, %u)", a, b); }
void ConfigCoex_helper_stub(uint32_t on) { CXM_LOG(CXM_DBG, "CxM_MSG_CP2BT_ConfigCoex_helper_stub(%u)", on); }
void RoleSwitch2M_stub(uint32_t h) { CXM_LOG(CXM_DBG, "CxM_MSG_CP2BT_RoleSwitch2M_stub(%u)", h); }
void SetLocalLps_stub(uint32_t h, uint32_t v) { CXM_LOG(CXM_DBG, "CxM_MSG_CP2BT_SetLocalLps_stub(%u, %u)", h, v); }
void LTE_ConnectedState_stub(uint32_t s) { CXM_LOG(CXM_DBG, "CxM_MSG_CP2BT_LTE_ConnectedState_stub(%u)", s); }
uint32_t CalClockOffset_stub(uint32_t a, uint32_t b, uint32_t c) {
  CXM_LOG(CXM_DBG, "CxM_CLOCK_CalClockOffset_stub(%u, %u, %u)", a, b, c);
  return 0;
}
void LTE_SetFrameSyncCapture_stub(uint32_t on) { CXM_LOG(CXM_DBG, "CxM_CP2BT_LTE_SetFrameSyncCapture_stub(%u)", on); }
uint32_t SimGetRand_stub(void) { return CXM_LOG(CXM_DBG, "CxM_CP2BT_SimGetRand_stub()"), 0; }
uint32_t getBtClkN_stub(uint32_t* clock) {
  CXM_LOG(CXM_DBG, "CxM_CLOCK_getBtClkN_stub()");
  if (clock) *clock = 0;
  return 0;
}
// The 0 return makes bt_clock_for fall back to getBtClkN.
uint32_t getBtPiconetClkN_stub(uint32_t* clock, uint32_t handle) {
  CXM_LOG(CXM_DBG, "CxM_CLOCK_getBtPiconetClkN_stub(%u)", handle);
  if (clock) *clock = 0;
  return 0;
}

// A null function leaves the slot's present one, normally the stub, so the slot stays callable.
template <typename F>
void take(F*& slot, F* given) {
  if (given) slot = given;
}

// The lock covers the whole read-modify-write, so that changes to other bits of the word are not
// lost.
void set_bits(uint32_t bits) {
  cxm_lock(CxM_State.sharedMutex);
  CxM_State.btState |= bits;
  cxm_unlock(CxM_State.sharedMutex);
}
void clear_bits(uint32_t bits) {
  cxm_lock(CxM_State.sharedMutex);
  CxM_State.btState &= ~bits;
  cxm_unlock(CxM_State.sharedMutex);
}

bool wlan_registered() { return cxm_registered(REG_WLAN); }

void log_a2dp(const CxM_AclEntry& e) {
  CXM_LOG(CXM_DBG, "CxM - A2DP ACTIVE = %d, Handle = %d, ACL ACTIVE = %d", (e.profile & ACL_PROFILE_A2DP) ? 1 : 0,
          e.handle, e.aclActive);
}

// Asks for a role switch while the link's role is nonzero, WLAN is registered and the link has
// budget left. The budget limits how often the request is repeated.
void role_switch(CxM_AclEntry& e) {
  if (e.role && wlan_registered() && e.budget) {
    CxM_BtCallbacks.RoleSwitch2M(e.handle);
    --e.budget;
  }
}

// Sniff intervals below this limit count as HDC. Any link with the A2DP profile bit raises it from
// 15 to 20 ms, so the same interval may be judged differently later.
uint32_t hdc_limit_us() { return CxM_CP_AclA2dpCritical() ? 20000 : 15000; }

void leave_hdc_count() {
  auto& p = CxM_State.profile;
  if (p.hdcCount) --p.hdcCount;
}

// Prefers the clock of the link's own piconet; a zero return from that callback selects the
// general Bluetooth clock.
uint32_t bt_clock_for(uint32_t handle) {
  uint32_t clk = 0;
  if (!CxM_BtCallbacks.getBtPiconetClkN(&clk, handle)) CxM_BtCallbacks.getBtClkN(&clk);
  return clk;
}

// Handles both a new link and news about a known one. Handle 0 marks a free table entry, so it is
// neither looked up as a link nor added.
void proc_acl(const uint32_t* m) {
  uint32_t handle = m[1] & 0xff, role = m[2] & 0xff;
  uint8_t i = CxM_CP_FindAclEntry(handle);
  if (handle && i != 0xff) {
    CxM_AclEntry& e = CxM_State.acl[i];
    if (e.role != role) {
      e.role = static_cast<uint8_t>(role);
      CXM_LOG(CXM_KEY, "CxM - Role Switch Occurred, handle=0x%x,newRole=0x%x", handle, role);
    }
    if (e.role && wlan_registered() && e.budget) {
      CxM_BtCallbacks.RoleSwitch2M(handle);
      // Once the budget is used up, later messages for the link call SetLocalLps with 0 instead of
      // asking again.
      --e.budget;
    } else if (e.budget == 0) {
      CxM_BtCallbacks.SetLocalLps(handle, 0);
    }
  } else if (handle) {
    // Looking up handle 0 finds the first free entry.
    i = CxM_CP_FindAclEntry(0);
    if (i == 0xff) {
      CXM_LOG(CXM_ERR, "CxM ERROR - No free slot in ACL conn databse.");
    } else {
      CxM_AclEntry& e = CxM_State.acl[i];
      CXM_LOG(CXM_KEY, "CxM - BT ACL Connection Added, Handle=%u, Role=%u, bdAddr=%x %x %x", handle, role, m[4], m[5],
              m[6]);
      // Wipes what the previous link left behind; a disconnect does not reset fields such as
      // workaround and txPower.
      e = {};
      e.handle = static_cast<uint8_t>(handle);
      e.role = static_cast<uint8_t>(role);
      e.workaround = (m[4] == 0 && m[5] == 0x0e && m[6] == 0x9f) ? 1 : 0;
      CXM_LOG(CXM_DBG, "CxM - CxM_CP_checkBtWorkaround, bdAddr=%x %x %x, workaround=0x%x", m[4], m[5], m[6],
              e.workaround);
      // Three role switch requests. With a nonzero role and WLAN registered, role_switch below
      // spends one at once, two further messages for the link spend the rest, and the one after
      // that reaches SetLocalLps.
      e.budget = 3;
      ++CxM_State.profile.aclActiveCount;
      set_bits(BT_ACL);
      e.aclActive = 1;
      log_a2dp(e);
      role_switch(e);
      CXM_LOG(CXM_KEY, "CxM - BT ACL Connection Added, Handle = 0x%x, Role= 0x%x", handle, role);
    }
  }
  CxM_CP_NotifyBtConnState();
}

// State 1 enters sniff, state 2 leaves it, and other values schedule the next sniff window. The
// words change meaning: on entry m[2] is the interval, when scheduling it is the Bluetooth clock
// of the next window; m[3] is a length in half slots in both cases.
void proc_sniff(const uint32_t* m) {
  uint32_t handle = m[1], a = m[2], b = m[3], state = m[4], c = m[5];
  uint8_t i = handle ? CxM_CP_FindAclEntry(handle) : 0xff;
  if (i == 0xff) return;
  CxM_AclEntry& e = CxM_State.acl[i];
  auto& p = CxM_State.profile;
  const uint32_t T = hdc_limit_us();
  if (state == 1) {
    if (e.sniff) return;  // already in sniff: a second record would be lost
    void* mem = nullptr;
    // The record is allocated before any bit or count changes, so a failed allocation leaves the
    // link active and the counts right.
    if (DALSYS_Malloc(sizeof(CxM_SniffRecord), &mem) != DAL_SUCCESS || !mem) {
      CXM_LOG(CXM_ERR, "CxM ERROR - Sniff Conn Malloc FAILED");
      return;
    }
    auto* r = static_cast<CxM_SniffRecord*>(mem);
    *r = {};
    r->interval = cxm_half_slots_to_ticks(a);
    r->attempt = cxm_half_slots_to_ticks(b);
    e.sniff = r;
    // A half slot is 312.5 us: an interval of 40 is 12500 us and counts as HDC, while 48 is 15000
    // us and does so only under the 20 ms limit.
    if (a * 312.5 < T) {
      set_bits(BT_HDC);
      r->hdc = 1;
      ++p.hdcCount;
      CXM_LOG(CXM_KEY, "CxM - BT Connection 0x%x Entered HDC Sniff, Interval = %u us", handle,
              static_cast<uint32_t>(uint64_t{a} * 625 / 2));
    } else {
      CXM_LOG(CXM_KEY, "CxM - BT Connection Entered Sniff, Handle = %x", handle);
    }
    set_bits(BT_SNIFF);
    // A link is counted either as active or as in sniff, not both. BT_ACL therefore falls when the
    // last active link enters sniff, although the link still exists.
    e.aclActive = 0;
    log_a2dp(e);
    ++p.sniffCount;
    if (p.aclActiveCount && --p.aclActiveCount == 0) clear_bits(BT_ACL);
  } else if (state == 2) {
    // Leaving without a record is ignored, which keeps the counts balanced when the message is
    // repeated.
    if (!e.sniff) return;
    CXM_LOG(CXM_KEY, "CxM - BT Connection Exited Sniff, Handle = %x", handle);
    if (p.sniffCount && --p.sniffCount == 0) clear_bits(BT_SNIFF);
    // The record must be read before it is freed below, or its share of the HDC count would be
    // lost.
    if (e.sniff->hdc) {
      leave_hdc_count();
      if (p.hdcCount == 0) {
        clear_bits(BT_HDC);
        CXM_LOG(CXM_KEY, "CxM - exited HDC Sniff");
      }
    }
    ++p.aclActiveCount;
    e.aclActive = 1;
    set_bits(BT_ACL);
    log_a2dp(e);
    (void)DALSYS_Free(e.sniff);
    e.sniff = nullptr;
    // Leaving sniff gives the link a fresh budget, and role_switch may use the first request
    // immediately.
    e.budget = 3;
    role_switch(e);
  } else {
    CxM_SniffRecord* r = e.sniff;
    if (!r) return;
    // Both clocks are read close together, because the gap measured on the Bluetooth clock is
    // added to this tick value.
    uint32_t now = CxM_CLOCK_Get();
    cxm_lock(CxM_State.sharedMutex);
    uint32_t clk = bt_clock_for(handle);
    cxm_unlock(CxM_State.sharedMutex);
    // Bit 28 keeps the subtraction from going negative when the 28-bit clock is about to wrap, and
    // the mask removes it again: a = 8 with clk = 0x0ffffff8 gives 16 half slots, or 5 ms.
    uint32_t gap = ((a | 0x10000000u) - clk) & 0x0fffffffu;
    r->nextSniff = now + cxm_half_slots_to_ticks(gap);
    r->armed = 1;
    r->duration = cxm_half_slots_to_ticks(b);
    double G = gap * 312.5, I = r->interval / 19.2, D = b * 312.5;
    // Grades the time left between windows: 0 from 15 ms up, 1 from 5 ms, 2 below that. An
    // interval of 12500 us with a window of 8 half slots (2500 us) leaves 10000 us, so guidance 1.
    r->guidance = (I - D >= 15000) ? 0 : (I - D >= 5000 ? 1 : 2);
    bool big_gap = G > I + I / 2;
    // A link leaves HDC when its interval exceeds the limit, or when the gap exceeds both the
    // limit and one and a half intervals. With a 12500 us interval and a 15000 us limit, a gap of
    // 20000 us ends HDC; a gap of 16000 us meets neither this test nor the next and changes
    // nothing.
    if ((G > T && big_gap) || I > T) {
      if ((CxM_State.btState & BT_HDC) && r->hdc) {
        leave_hdc_count();
        if (p.hdcCount == 0) {
          clear_bits(BT_HDC);
          CXM_LOG(CXM_KEY, "CxM -All BT Connections exited HDC Sniff");
        }
        CXM_LOG(CXM_KEY, "CxM -BT Connection 0x%x exited HDC Sniff, Interval = %u us", handle,
                static_cast<uint32_t>(I));
        // Cleared together with the count, so a later exit or disconnect does not take this link
        // off a second time.
        r->hdc = 0;
      }
    } else if (G < T && I < T && !(CxM_State.btState & BT_HDC)) {
      set_bits(BT_HDC);
      r->hdc = 1;
      ++p.hdcCount;
      CXM_LOG(CXM_KEY, "CxM - BT Connection 0x%x Entered HDC Sniff, Interval = %u us", handle,
              static_cast<uint32_t>(static_cast<uint64_t>(G)));
    }
    CXM_LOG(CXM_DBG, "CxM - Sniff scheduled, connIndex:%d, duration = %u HS, Interval:%u HS, TimeFromNow:%u us.", i, b,
            2 * c, static_cast<uint32_t>(static_cast<uint64_t>(G)));
    CXM_LOG(CXM_DBG, "CxM - CurrT:%u, NxtSniffT:%u, sniffBlkGuidance:%u", now, r->nextSniff,
            static_cast<uint32_t>(r->guidance));
  }
}

void send_protection() {
  if (wlan_registered()) CxM_WlanCallbacksRecord.coexWlanSendProtection(CxM_CP_WlanNeedsProtection());
}

// tsco and window are in slots of 625 us. The microsecond fields have 16 bits, which holds
// intervals up to 104 slots (65000 us), and the tick values are derived from those fields.
void proc_sco(const uint32_t* m) {
  uint32_t handle = m[1], tsco = m[3], window = m[4];
  auto& st = CxM_State;
  ++st.profile.scoCount;
  set_bits(BT_SCO);
  // A window of 4 in an interval of 6 is treated as 2: interval 3750 us, window 1250 us, and 4
  // slots or 2500 us between windows. It also makes the link pass the test that sets twoTwo below.
  if (window == 4 && tsco == 6) window = 2;
  // Unsigned subtraction would wrap for a window longer than the interval, so the gap is held at
  // 0.
  uint32_t between = tsco > window ? tsco - window : 0;
  st.sco.handle = static_cast<uint8_t>(handle);
  st.sco.intervalUs = static_cast<uint16_t>(625 * tsco);
  st.sco.betweenUs = static_cast<uint16_t>(625 * between);
  st.sco.betweenHs = static_cast<uint16_t>(2 * between);
  st.sco.windowUs = static_cast<uint16_t>(625 * window);
  st.profile.scoIntervalTicks = cxm_us_to_ticks(st.sco.intervalUs);
  st.profile.scoBetweenTicks = cxm_us_to_ticks(st.sco.betweenUs);
  st.profile.scoWindowTicks = cxm_us_to_ticks(st.sco.windowUs);
  if (tsco == 12) {
    st.scoWindow.twoEv3 = 1;
    CXM_LOG(CXM_KEY, "CxM SCO - 2EV3 BT Headset type");
  } else {
    st.scoWindow.twoEv3 = 0;
    CXM_LOG(CXM_KEY, "CxM SCO - Non-2EV3 BT Headset type");
  }
  send_protection();
  st.scoWindow.start = 0;
  st.scoWindow.suppress[0] = st.scoWindow.suppress[1] = 0;
  if (tsco == 6 && window == 2) {
    // A new link of this shape clears the fallback mark that the disconnect of such a link sets.
    st.scoFallback = 0;
    st.sco.twoTwo = 1;
  }
  CXM_LOG(CXM_DBG, "CxM SCO - intervalLengthCxmTicks - %d", st.profile.scoIntervalTicks);
  CXM_LOG(CXM_DBG, "CxM SCO - timeBetweenWindowsCxmTicks - %d", st.profile.scoBetweenTicks);
  CXM_LOG(CXM_DBG, "CxM SCO - windowLengthCxmTicks - %d", st.profile.scoWindowTicks);
  CXM_LOG(CXM_DBG, "CxM SCO - intervalLengthUs - %d", st.sco.intervalUs);
  CXM_LOG(CXM_DBG, "CxM SCO - timeBetweenWindowsUs - %d", st.sco.betweenUs);
  CXM_LOG(CXM_DBG, "CxM SCO - windowLengthUs - %d", st.sco.windowUs);
  CXM_LOG(CXM_KEY, "CxM - BT xSCO Conn Start - handle = %d, tSco = %d slots, Window = %d slots", handle, tsco, window);
  CxM_WlanCallbacksRecord.coexWlanDisableBmps(1);
}

// Tries the handle first against the SCO record and then against the ACL table; the two parts are
// independent, and an unknown handle changes neither.
void proc_disconnect(const uint32_t* m) {
  uint32_t handle = m[1];
  auto& st = CxM_State;
  auto& p = st.profile;
  if ((st.btState & BT_SCO) && st.sco.handle == handle) {
    // Saved first because the next line wipes the record, and the fallback mark depends on it.
    uint8_t two_two = st.sco.twoTwo;
    st.sco = {};
    st.scoWindow.start = 0;
    if (two_two) st.scoFallback = 1;
    st.scoWindow.twoEv3 = 0;
    if (p.scoCount) --p.scoCount;
    send_protection();
    clear_bits(BT_SCO);
    CXM_LOG(CXM_KEY, "CxM - BT xSCO Conn Disconnected, Handle = 0x%x", handle);
    CxM_WlanCallbacksRecord.coexWlanDisableBmps(0);
  }
  uint8_t i = handle ? CxM_CP_FindAclEntry(handle) : 0xff;
  if ((st.btState & (BT_ACL | BT_SNIFF)) && i != 0xff) {
    CxM_AclEntry& e = st.acl[i];
    // The link is taken off just one count, sniff or active, matching the one proc_sniff left it
    // in.
    if (e.sniff) {
      CXM_LOG(CXM_KEY, "CxM - BT Conn Disconnected in Sniff, Handle = %x", handle);
      if (p.sniffCount && --p.sniffCount == 0) clear_bits(BT_SNIFF);
      if (e.sniff->hdc) {
        leave_hdc_count();
        if (p.hdcCount == 0) clear_bits(BT_HDC);
      }
      (void)DALSYS_Free(e.sniff);
      e.sniff = nullptr;
    } else if (p.aclActiveCount && --p.aclActiveCount == 0) {
      clear_bits(BT_ACL);
      CxM_WlanCallbacksRecord.coexWlanDisableBmps(0);
    }
    CXM_LOG(CXM_KEY, "CxM - BT Conn Disconnected, Handle = %x", handle);
    log_a2dp(e);
    // Handle 0 frees the entry. This has to come before the notification at the end, which looks
    // for nonzero handles.
    e.handle = e.role = e.budget = e.profile = 0;
    e.aclActive = 0;
  }
  if (st.btState & BT_RECOVERY) CxM_MSG_BT2CP_RecoveryMode(0);
  CxM_CP_NotifyBtConnState();
}

// Drops all Bluetooth state, then sets the three-wire value, the WLAN power-save callback and the
// LTE channel map again. WLAN hears about the lost connections last, when both link tables are
// empty.
void proc_hci_reset(void) {
  CXM_LOG(CXM_KEY, "CxM - Rx'd BT HCI Reset Notification");
  cxm_lock(CxM_State.sharedMutex);
  CxM_CP_ResetBtState();
  cxm_unlock(CxM_State.sharedMutex);
  if (wlan_registered()) {
    CxM_CP_Set3Wire(((CxM_WlanAux.power & AUX_POWERED_OFF) || CxM_WlanSession.channel > 15) ? 1 : 0);
    CxM_WlanCallbacksRecord.coexWlanDisableBmps(0);
  } else {
    CxM_CP_Set3Wire(1);
  }
  CxM_BtCallbacks.LTE_AFHChanMap(CxM_LteAfh[0], CxM_LteAfh[1]);
  CxM_CP_NotifyBtConnState();
}

// The start returns 1. The end returns 0 and starts the CPS timer, as the ends of paging and
// recovery do.
uint32_t proc_inquiry(uint32_t on) {
  if (on) {
    set_bits(BT_INQUIRY);
    CXM_LOG(CXM_KEY, "CxM - BT Inquiry Started");
    return 1;
  }
  clear_bits(BT_INQUIRY);
  CxM_CP_StartCpsTimer(5000);
  CXM_LOG(CXM_KEY, "CxM - BT Inquiry Ended");
  return 0;
}

uint32_t proc_page(uint32_t on) {
  if (on == 1) {
    set_bits(BT_PAGE);
    CXM_LOG(CXM_KEY, "CxM - BT Page Started");
    return 1;
  }
  // Low priority sets its own bit on top of BT_PAGE, so code testing BT_PAGE sees both kinds;
  // ending a page clears the two together.
  if (on == 2) {
    set_bits(BT_PAGE | BT_PAGE_LOW);
    CXM_LOG(CXM_KEY, "CxM - BT Page Started- low priority");
    return 1;
  }
  clear_bits(BT_PAGE | BT_PAGE_LOW);
  CxM_CP_StartCpsTimer(5000);
  CXM_LOG(CXM_KEY, "CxM - BT Page Ended");
  return 0;
}

// Replaces the link's whole profile byte. The change takes effect in the A2DP and HID queries and,
// through them, in the HDC limit. A value of 0x90 logs both RFCOMM_HEAVY (bit 4) and EDR_ENABLED
// (bit 7) as 1.
void proc_profile(uint32_t handle, uint32_t profile) {
  uint8_t i = handle ? CxM_CP_FindAclEntry(handle) : 0xff;
  if (i == 0xff) return;
  CxM_State.acl[i].profile = static_cast<uint8_t>(profile);
  CXM_LOG(CXM_KEY, "CxM -CxM_CP_ProcessBtProfile,handle=%d, RFCOMM_HEAVY = %d, EDR_ENABLED = %d Profile = 0x%x", handle,
          (profile >> 4) & 1, (profile >> 7) & 1, profile & 0xff);
}

void proc_tx_power(const uint32_t* m) {
  uint8_t i = m[1] ? CxM_CP_FindAclEntry(m[1]) : 0xff;
  if (i != 0xff) {
    // Just the current power is kept; the maximum and minimum go to the log.
    CxM_State.acl[i].txPower = static_cast<uint8_t>(m[4]);
    CXM_LOG(CXM_DBG, "CxM - TxPwr updating, handle=0x%x, maxPwr(0x%0x), minPwr(0x%x), txPwr(0x%0x)", m[1], m[2], m[3],
            m[4]);
  } else {
    CXM_LOG(CXM_ERR, "CxM - TxPwr Rpting Error(unknown hdl), handle=0x%x, maxPwr(0x%0x), minPwr(0x%x), txPwr(0x%0x)",
            m[1], m[2], m[3], m[4]);
  }
}

uint32_t proc_recovery(uint32_t on) {
  auto& iv = CxM_IntervalInfo;
  if (on) {
    // A repeated start must stop here, or it would save the budget that the first start has
    // already set to zero.
    if (CxM_State.btState & BT_RECOVERY) return 1;
    CXM_LOG(CXM_KEY, "CxM - BT Recovery Mode Started");
    set_bits(BT_RECOVERY);
    iv.a2dpBudgetSaved = iv.a2dpBudget;
    iv.a2dpBudget = 0;
    CxM_CP_StopBtRecoveryTimer();
    CxM_CP_StartBtRecoveryTimer(20000000);
    return 1;
  }
  if (!(CxM_State.btState & BT_RECOVERY)) return 1;
  CXM_LOG(CXM_KEY, "CxM - BT Recovery Mode Ended");
  clear_bits(BT_RECOVERY);
  iv.a2dpBudgetSaved = 0;
  CxM_CP_StartCpsTimer(5000);
  CxM_CP_StopBtRecoveryTimer();
  return 0;
}
}  // namespace

// The values follow the member order of the record, so the two must change together.
// IsBTLinkCritical is the one slot without a stub.
void CxM_CP_BtCallbacksDefault(void) {
  CxM_BtCallbacks = {ForcePTALowPriority_stub, AFH_ChanMap_stub, LTE_AFHChanMap_stub, ConfigCoex_helper_stub,
                     RoleSwitch2M_stub, SetLocalLps_stub, LTE_ConnectedState_stub, nullptr, CalClockOffset_stub,
                     LTE_SetFrameSyncCapture_stub, SimGetRand_stub, getBtClkN_stub, getBtPiconetClkN_stub};
}

int CxM_CP_btRegister(const CxM_BtRegistration* r) {
  if (!r) return -1;
  CxM_BtCallbacksType& c = CxM_BtCallbacks;
  take(c.AFH_ChanMap, r->AFH_ChanMap);
  take(c.LTE_AFHChanMap, r->LTE_AFHChanMap);
  take(c.getBtClkN, r->getBtClkN);
  take(c.ConfigCoex_helper, r->ConfigCoex_helper);
  take(c.RoleSwitch2M, r->RoleSwitch2M);
  take(c.SetLocalLps, r->SetLocalLps);
  take(c.getBtPiconetClkN, r->getBtPiconetClkN);
  take(c.LTE_ConnectedState, r->LTE_ConnectedState);
  take(c.ForcePTALowPriority, r->ForcePTALowPriority);
  // Assigned directly, unlike the others: a null here replaces the earlier function, so users of
  // this slot must check it.
  c.IsBTLinkCritical = r->IsBTLinkCritical;
  take(c.CalClockOffset, r->CalClockOffset);
  take(c.LTE_SetFrameSyncCapture, r->LTE_SetFrameSyncCapture);
  take(c.SimGetRand, r->SimGetRand);
  cxm_lock(CxM_State.sharedMutex);
  // Set after the slots are filled, so that the flag does not announce Bluetooth while the stubs
  // are still in place.
  CxM_State.profile.regFlags |= REG_BT;
  cxm_unlock(CxM_State.sharedMutex);
  CxM_WlanAux.beaconGuard = 0;
  CXM_LOG(CXM_ERR, "CxM BT Registered");
  if (!c.IsBTLinkCritical) CXM_LOG(CXM_ERR, "CxM_MSG_CP2BT_IsBTLinkCritical is NULL");
  CxM_CP_PostCheckPolicy();
  return 0;
}

// Returns the first matching index, or 0xff. Handle 0 matches a free entry, so callers looking for
// a link must rule out 0 themselves.
uint8_t CxM_CP_FindAclEntry(uint32_t handle) {
  for (uint8_t i = 0; i < CXM_ACL_ENTRIES; ++i)
    if (CxM_State.acl[i].handle == handle) return i;
  return 0xff;
}

// Also counts links in sniff, since aclActive is not tested; CxM_CP_FindActiveA2dpLink does
// require it.
uint32_t CxM_CP_AclA2dpCritical(void) {
  for (const CxM_AclEntry& e : CxM_State.acl)
    if (e.handle && (e.profile & ACL_PROFILE_A2DP)) return 1;
  return 0;
}
// True when some active link has neither the A2DP nor the RFCOMM-heavy bit, even if other links
// have them.
uint32_t CxM_CP_AclActiveNoA2dp(void) {
  for (const CxM_AclEntry& e : CxM_State.acl)
    if (e.handle && e.aclActive && !(e.profile & (ACL_PROFILE_A2DP | ACL_PROFILE_RFCOMM_HEAVY))) return 1;
  return 0;
}
// A link with both bits counts as A2DP and is passed over here.
uint32_t CxM_CP_AclActiveHid(void) {
  for (const CxM_AclEntry& e : CxM_State.acl)
    if (e.handle && e.aclActive && (e.profile & ACL_PROFILE_RFCOMM_HEAVY) && !(e.profile & ACL_PROFILE_A2DP))
      return 1;
  return 0;
}
uint8_t CxM_CP_FindActiveA2dpLink(void) {
  for (uint8_t i = 0; i < CXM_ACL_ENTRIES; ++i) {
    const CxM_AclEntry& e = CxM_State.acl[i];
    if (e.handle && (e.profile & ACL_PROFILE_A2DP) && e.aclActive) return i;
  }
  return 0xff;
}

// WLAN is told 1 when neither table holds a link and 0 otherwise, and only when that answer
// differs from the last one sent. Adding a second link is therefore silent.
void CxM_CP_NotifyBtConnState(void) {
  uint8_t none = 1;
  for (const CxM_AclEntry& e : CxM_State.acl)
    if (e.handle) none = 0;
  if (CxM_CP_countBleConnections()) none = 0;
  if (none == CxM_State.lastNoConn) return;
  CxM_State.lastNoConn = none;
  CxM_WlanCallbacksRecord.coexWlanNotifyBTConnState(none);
}

// Repeats the role request, or the SetLocalLps call once the budget is spent, for links outside
// sniff with a nonzero role. Unlike role_switch it does not test WLAN registration.
void CxM_CP_ResumeLinkRoles(void) {
  if (!(CxM_State.btState & BT_ACL)) return;
  for (CxM_AclEntry& e : CxM_State.acl) {
    if (!e.handle || e.sniff || !e.role) continue;
    if (e.budget == 0) {
      CxM_BtCallbacks.SetLocalLps(e.handle, 0);
    } else {
      CxM_BtCallbacks.RoleSwitch2M(e.handle);
      --e.budget;
    }
  }
}

// Reaches links in sniff as well as active ones.
void CxM_CP_ResetLinkLps(void) {
  if (!(CxM_State.btState & (BT_ACL | BT_SNIFF))) return;
  for (const CxM_AclEntry& e : CxM_State.acl)
    if (e.handle) CxM_BtCallbacks.SetLocalLps(e.handle, 0);
}

// Clears the profile fields one by one, because the same structure holds the registration flags,
// which must survive a reset. WLAN is not notified here; proc_hci_reset does that afterwards.
void CxM_CP_ResetBtState(void) {
  auto& st = CxM_State;
  st.btState = 0;
  // The links' sniff records go back to the heap before the table is cleared.
  for (CxM_AclEntry& e : st.acl) {
    if (e.sniff) (void)DALSYS_Free(e.sniff);
    e = {};
  }
  st.sco = {};
  st.scoWindow = {};
  st.profile.aclActiveCount = st.profile.sniffCount = st.profile.hdcCount = st.profile.scoCount = 0;
  st.profile.scoIntervalTicks = st.profile.scoBetweenTicks = st.profile.scoWindowTicks = 0;
  CxM_CP_ClearBleTable();
  CxM_CP_ResetBtStomp();
}

// Returns 1 for every message, unknown ones included, except that inquiry, page and recovery pass
// on their handler's 0 when they end.
uint32_t CxM_CP_ProcBtMessage(const uint32_t* m) {
  switch (m[0]) {
    case 1:
      set_bits(BT_CONN_EST);
      CXM_LOG(CXM_KEY, "CxM - BT Connection Est Start");
      return 1;
    case 2:
      clear_bits(BT_CONN_EST);
      CXM_LOG(CXM_KEY, "CxM - BT Connection Est End");
      return 1;
    case 3: proc_acl(m); return 1;
    case 4: proc_sniff(m); return 1;
    case 5: proc_sco(m); return 1;
    case 6: proc_disconnect(m); return 1;
    case 8: proc_hci_reset(); return 1;
    case 11: return proc_inquiry(m[1]);
    case 12: return proc_page(m[1]);
    case 14: proc_profile(m[1], m[2]); return 1;
    case 16: proc_tx_power(m); return 1;
    case 15:
      // A2DP streaming starts or stops on a link.
      CxM_State.a2dp.streaming = m[2] ? 1 : 0;
      CXM_LOG(CXM_KEY, "CxM - A2DP Start, handle = %d, streaming = %d", m[1], m[2]);
      return 1;
    case 17: return proc_recovery(m[1]);
    case 18:
      CXM_LOG(CXM_KEY, "CxM - BT Link Critical %d", m[1]);
      CxM_WlanCallbacksRecord.coexWlanDisableBmps(m[1] ? 0 : 1);
      return 1;
    default: return 1;
  }
}
