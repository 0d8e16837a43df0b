// The link manager's coexistence state: the context and its two sessions, the
// WLAN events reported to the coexistence manager, the operating modes 0-8 (mode
// change, mode entry, PM-frame completion, abandoning a mode), suspend and resume
// around a power-down, and the host indications of coexistence.
#include <cstring>
#include <initializer_list>

#include "dalsys.h"
#include "err.h"
#include "hal_ind_msgs.h"
#include "hal_ra_adapt.h"
#include "hal_slm_if.h"
#include "hal_table.h"
#include "pwrsave_bmps_tsf.h"
#include "pwrsave_links.h"
#include "pwrsave_lock.h"
#include "slm_coex_links.h"
#include "slm_coex_util.h"
#include "slm_fw_rx_wq.h"
#include "slm_link.h"
#include "slm_mcc.h"
#include "slm_callees.h"
#include "slm_pm_frm.h"
#include "slm_rx.h"
#include "slm_sw_templates.h"
#include "slm_tx.h"

namespace {
constexpr const char* kLogSource = "slm_coex_state";
using namespace slm_coex;

// opMode <-> the manager's mode, entry and completion jobs.
constexpr uint8_t kCxmMode[9] = {5, 6, 1, 2, 3, 4, 0, 9, 13};
// Job types double as row numbers in the job table filled by slmCoexAddJobRows. They must
// therefore differ from the completion types below and from rows 29, 50 and 70, or one handler
// would overwrite another.
constexpr uint8_t kEntryJob[9] = {0, 2, 4, 6, 8, 10, 21, 24, 46};
// opMode 8 has no entry here because its entry never waits for a frame: slmCoexModeEntry runs the
// completion directly.
constexpr uint8_t kCompleteJob[8] = {1, 3, 5, 7, 9, 11, 22, 25};
// What a finished mode entry programs: btqm is the vote given to slmCoexBtqmVote, and a, b and c
// go to slmCoexSetCtrlBits as bits 3, 4 and 15. A nonzero rxPath adds the coexistence reason
// through rx_reason; it does not call slmCoexSetRxPath.
struct CompleteSettings {
  uint8_t btqm, a, b, c, rxPath;
};
// Needs a row for every mode up to 8, since slmCoexModeComplete accepts that range. Row 5, {1, 1,
// 0, 0, 0}, votes 1, sets control bit 3, clears bits 4 and 15, and leaves the firmware out of the
// data path on behalf of coexistence.
constexpr CompleteSettings kComplete[9] = {{0, 1, 1, 0, 1}, {0, 1, 1, 0, 1}, {0, 1, 1, 0, 0},
                                           {1, 0, 0, 0, 0}, {1, 1, 1, 0, 0}, {1, 1, 0, 0, 0},
                                           {1, 0, 0, 0, 0}, {0, 1, 1, 0, 1}, {1, 1, 1, 0, 0}};

uint8_t g_linkMonitor = 0;  // the link-monitor indication last sent (off at start)
tHalCoexSave g_coexSave;
// Static storage behind the two sync handles, so slmCoexInit can create them again after
// slmCoexDeinit has destroyed them.
DALSYSSyncObj g_timerSyncObj, g_rxPathSyncObj;

bool mode_in(uint8_t m, std::initializer_list<uint8_t> set) {
  for (uint8_t v : set)
    if (v == m) return true;
  return false;
}

// A null data pointer is replaced by four zero words, so the message builder gets a readable array
// in either case.
void send_coex_ind(uint32_t type, const uint32_t* data) {
  const uint32_t zero[4] = {};
  halMsg_SendCoexInd(halGetMacContext(), type, data ? data : zero, &g_coexSave);
}

// Rebuilds the channel and role bits of opContext from the session states, at the end of
// slmCoexMsgWlanEvent. The TDLS bit is not named in either mask, because
// slmCoexMsgWlanEventExtended maintains it separately.
void recompute_context() {
  slmCoexContextRec& c = slmCoexContext;
  for (uint8_t s = 0; s < SLM_COEX_SESSIONS; ++s) c.session[s].opContext &= ~(COEX_CTX_SCC_2G | COEX_CTX_SCC_5G);
  if (slmCoexIsScc()) {
    // With both sessions on one channel, the band of session 0 speaks for both.
    const uint32_t bit = on_2g(0) ? COEX_CTX_SCC_2G : COEX_CTX_SCC_5G;
    for (uint8_t s = 0; s < SLM_COEX_SESSIONS; ++s) c.session[s].opContext |= bit;
  }
  for (uint8_t s = 0; s < SLM_COEX_SESSIONS; ++s) {
    slmCoexSessionInfo& x = c.session[s];
    x.opContext &= ~(COEX_CTX_STA | COEX_CTX_SOFTAP | COEX_CTX_GO | COEX_CTX_CLIENT | COEX_CTX_IBSS);
    if (x.wlanState & (COEX_WLAN_CONNECTED | COEX_WLAN_CONNECTING | COEX_WLAN_ASSOC_DONE)) x.opContext |= COEX_CTX_STA;
    if (x.softApState) x.opContext |= COEX_CTX_SOFTAP;
    // p2pState is compared as a whole value here, while events 10 to 13 set and clear its bits 2
    // and 4 separately.
    if (x.p2pState == 2) x.opContext |= COEX_CTX_GO;
    if (x.p2pState == 4) x.opContext |= COEX_CTX_CLIENT;
    if (x.ibssState) x.opContext |= COEX_CTX_IBSS;
  }
}

// The associated peers of a group owner's BSS, and whether a legacy one is among them.
void count_go_peers(uint8_t s, uint32_t event, uint32_t* peers, bool* legacy) {
  *peers = 0;
  // Peers without p2pFlag count as legacy. Event 19 makes one exception: a single peer that is
  // itself legacy gives false, while two peers with one legacy still give true. The caller uses
  // the result to decide whether the NoA status may change.
  uint32_t legacyCount = 0;
  tHalMacContext* pMac = halGetMacContext();
  for (uint32_t sta = 0; sta < HAL_NUM_STA; ++sta) {
    if (!hal_table::sta_valid(pMac, sta)) continue;
    const tHalStaEntry& e = hal_table::g_sta[sta];
    if (e.bssIdx != s || e.staType != 1) continue;
    ++*peers;
    legacyCount += e.p2pFlag ? 0 : 1;
  }
  *legacy = legacyCount > 0 && !(legacyCount == 1 && *peers == 1 && event == 19);
}

// Declared early because slmCoexModeComplete calls it before its definition.
void abandon_mode();

// The PM-frame completion of the mode change or re-entry in progress.
void program_rates(uint8_t s) {
  slmCoexSessionInfo& x = S(s);
  // Reads opMode to choose the PS-poll rate, so callers must store the new opMode first. Mode
  // entry and abandon_mode both do.
  slmPsPollSetRate(slmCoexContext.opMode == 1 ? x.fallbackRate : x.psPollRate, s);
  slmUpdateCtsTemplate(x.cts2sRate, s);
}

// Once mccPm is invalid, slmCoexGetMccCoexPmState falls back to the caller's default in opModes 1
// and 8 until a new indication is recorded.
void clear_mcc_pm() {
  for (auto& m : slmCoexContext.mccPm) m = {0, 0};
  slmCoexContext.pm1FrameState = 0;
  for (uint8_t s = 0; s < SLM_COEX_SESSIONS; ++s) S(s).lastPmIndication = 0;
}

// Applies one value to MCC features 0, 1 and 2, and remembers it per feature. Outside MCC nothing
// is sent and lastMccRestriction keeps its old contents.
void set_mcc_restrictions(uint8_t value) {
  if (!slmCoexIsMcc()) return;
  for (uint8_t id = 0; id < 3; ++id) {
    mcc_FeatureEnable(id, value);
    slmCoexContext.lastMccRestriction[id] = value;
  }
}

// slmFwDataPathMask holds one bit per reason for keeping the firmware in the receive path. The
// path is switched in when the first bit appears and out when the last one goes: setting this bit
// in an empty mask places the firmware, but with another reason already present only the mask
// changes. Repeating a call has no further effect. The lock covers both the mask update and the
// switch, so that the two stay in step.
void rx_reason(bool on) {
  const uint32_t lock = PwrSaveUtility_EnterLock();
  const uint32_t bit = 1u << SLM_FWDP_COEX;
  const uint32_t before = slmFwDataPathMask;
  slmFwDataPathMask = on ? before | bit : before & ~bit;
  if (on && before == 0) slmRxWqPlaceFwInDataPath(SLM_FWDP_COEX);
  if (!on && before != 0 && slmFwDataPathMask == 0) slmRxWqRemoveFwFromDataPath(SLM_FWDP_COEX);
  PwrSaveUtility_ExitLock(lock);
}

uint32_t job_entry(void* params) {
  // The type sits four bytes before the parameters, in the layout that post_job and
  // slmCoexChangeMode build. The pointer must therefore point into a whole job record, not at a
  // bare parameter array.
  const uint8_t type = static_cast<uint8_t*>(params)[-4];
  for (uint8_t m = 0; m < 9; ++m)
    if (kEntryJob[m] == type) return slmCoexModeEntry(m, static_cast<uint8_t*>(params));
  return 0;
}
// The first parameter byte is the frame status: zero means success, and slmCoexModeComplete
// decides what a nonzero value leads to.
uint32_t job_complete(void* params) {
  const uint8_t type = static_cast<uint8_t*>(params)[-4];
  for (uint8_t m = 0; m < 8; ++m)
    if (kCompleteJob[m] == type) return slmCoexModeComplete(m, static_cast<uint8_t*>(params)[0]);
  return 0;
}
uint32_t job_operating_mode(void* params) {
  uint32_t mode, parameter;
  // Copied byte by byte because the parameter area of a job carries no promise of 32-bit
  // alignment.
  std::memcpy(&mode, params, 4);
  std::memcpy(&parameter, static_cast<uint8_t*>(params) + 4, 4);
  slmCoexChangeMode(1, mode, parameter);
  return 0;
}
}  // namespace

slmCoexContextRec slmCoexContext;
slmCoexBssRecord slmCoexBssRecords[SLM_COEX_SESSIONS];
slmCoexBssRecord* slmCoexGetBssRecord(uint8_t bssIdx) {
  return bssIdx < SLM_COEX_SESSIONS ? &slmCoexBssRecords[bssIdx] : nullptr;
}
// Null before slmCoexInit and after slmCoexDeinit. slmCoexSetRxPath tests its handle and runs
// without the lock when it is null.
DALSYSSyncHandle slmCoexTimerSync, slmCoexRxPathSync;

namespace slm_coex {
// A session with a valid BSS uses that BSS's own TSF. Otherwise the two hardware TSF registers
// supply the high and low halves of the result.
uint64_t tsf(uint8_t s) {
  if (bss_valid(s)) return PwrSave_GetBssTsf(halBssTableGetBssInfo(s));
  const uint32_t hi = WLAN_Util_RegRead(COEX_REG_TSF_HI), lo = WLAN_Util_RegRead(COEX_REG_TSF_LO);
  return uint64_t{hi} << 32 | lo;
}
uint32_t pm_queued(uint8_t s, uint8_t pm) { return slmPmUpdatePendingEntry(s, pm, PM_SRC_COEX) == 1; }
// Returns 1 when a frame was sent, was queued, or was already covered by a pending coexistence
// entry, and 0 for an invalid BSS or a frame that could not be composed. With queueOnly the frame
// is built and put in the queue; without it, slmPmSendFrm handles the sending.
uint32_t send_pm(uint8_t s, uint8_t pm, uint32_t queueOnly) {
  if (!bss_valid(s)) return 0;
  if (pm_queued(s, pm)) return 1;
  const tHalBssEntry& b = bss(s);
  if (queueOnly) {
    const uint32_t bd = slmPmComposeFrm(PM_SRC_COEX, pm, nullptr, nullptr, 0, b.selfStaIdx, b.peerStaIdx);
    if (!bd) return 0;
    slmPmEnqueueBdIdx(PM_SRC_COEX, pm, 0, 0, nullptr, nullptr, 0, bd, b.selfStaIdx, b.peerStaIdx);
  } else {
    slmPmSendFrm(PM_SRC_COEX, pm, 0, 0, nullptr, nullptr, 0, b.selfStaIdx, b.peerStaIdx);
  }
  return 1;
}
// Byte 0 carries the type and the parameters start at byte 4, which is where the job handlers
// expect them. Longer parameters are cut to SLM_JOB_LEN - 4 bytes, and unused bytes stay zero.
uint32_t post_job(uint8_t type, const void* params, uint32_t length) {
  uint8_t job[SLM_JOB_LEN] = {};
  job[0] = type;
  if (params && length) std::memcpy(job + 4, params, length < SLM_JOB_LEN - 4 ? length : SLM_JOB_LEN - 4);
  return slmJobPost(job, 1);
}
// Context 0 is the value slmCoexMccUpdateContextInfo stores for type 2 when session b is on a
// channel below 15. In MCC, any other context blocks.
bool mcc_ctx_blocks() { return slmCoexIsMcc() && slmCoexContext.mccContext != 0; }
}  // namespace slm_coex

// --- Mode table ---------------------------------------------------------------------------
uint32_t slmCoexCxmModeOf(uint8_t opMode) { return opMode < 9 ? kCxmMode[opMode] : 8; }
uint8_t slmCoexOpModeOf(uint32_t cxmMode) {
  for (uint8_t m = 0; m < 9; ++m)
    if (kCxmMode[m] == cxmMode) return m;
  return SLM_COEX_NO_MODE;
}
// An unknown manager mode gets job 8, which is the entry job of opMode 4. Manager mode 1, for
// example, maps to opMode 2 and job 4, while manager mode 7 is not in the table and so leads to
// opMode 4.
uint8_t slmCoexEntryJobOf(uint32_t cxmMode) {
  const uint8_t m = slmCoexOpModeOf(cxmMode);
  return m < 9 ? kEntryJob[m] : 8;
}

// The table must reach at least row 70. Both loops rely on job_entry and job_complete finding the
// opMode again from the job type.
void slmCoexAddJobRows(SlmJobHandler* table) {
  for (uint8_t t : kEntryJob) table[t] = job_entry;
  for (uint8_t t : kCompleteJob) table[t] = job_complete;
  table[29] = job_operating_mode;
  table[50] = slmCoexLteRxPathJob;
  table[70] = slmCoexRssiMonitorJob;
}

// --- Sessions ---------------------------------------------------------------------------
uint32_t slmCoexIsSessionActive(uint8_t s) {
  if (s >= SLM_COEX_SESSIONS) return 0;
  const slmCoexSessionInfo& x = S(s);
  // The scanning bit is masked out because event 0 sets it in every session. Without the mask, a
  // mere scan would make idle sessions look active and could turn a single connection into SCC or
  // MCC.
  return (x.wlanState & ~COEX_WLAN_SCANNING) || x.p2pState || x.softApState || x.btAmpState || x.ibssState;
}
// SCC and MCC both need two active sessions, so they are never true together, and with one or no
// active session both are false. They compare the channel latched by the latest event that stored
// one, not the current radio channel.
uint32_t slmCoexIsScc(void) {
  return slmCoexIsSessionActive(0) && slmCoexIsSessionActive(1) && S(0).channel == S(1).channel;
}
uint32_t slmCoexIsMcc(void) {
  return slmCoexIsSessionActive(0) && slmCoexIsSessionActive(1) && S(0).channel != S(1).channel;
}

// In MCC the stored activeSession decides. Otherwise a session with station state and no P2P role
// comes first, then the first session with any other role, then session 0. The result can
// therefore index the session table without a further check, even when nothing is active.
uint8_t slmCoex_getActiveSessionBssIdx(void) {
  if (slmCoexIsMcc()) return slmCoexContext.activeSession < SLM_COEX_SESSIONS ? slmCoexContext.activeSession : 0;
  for (uint8_t s = 0; s < SLM_COEX_SESSIONS; ++s)
    if (S(s).wlanState != 0 && S(s).wlanState != COEX_WLAN_SCANNING && S(s).p2pState == 0) return s;
  for (uint8_t s = 0; s < SLM_COEX_SESSIONS; ++s)
    if (S(s).p2pState || S(s).softApState || S(s).btAmpState || S(s).ibssState) return s;
  return 0;
}

// Mode 0 depends on the interval: the session counts as active in every interval but 1, and in
// interval 1 when mode0Flag is set. Modes 1, 2 and 7 ask whether the session is under control
// method 1. The remaining modes and out-of-range sessions give 0.
uint32_t slmCoexIsActiveForSession(uint8_t s) {
  if (s >= SLM_COEX_SESSIONS) return 0;
  const slmCoexContextRec& c = slmCoexContext;
  if (c.opMode == 0) return c.currentInterval != 1 || S(s).mode0Flag;
  if (mode_in(c.opMode, {1, 2, 7})) return S(s).wlanControlMethod == 1;
  return 0;
}
uint32_t slmCoexIsActiveForCurrentSession(void) { return slmCoexIsActiveForSession(slmCoex_getActiveSessionBssIdx()); }

uint32_t slmCoexGetOpMode(void) { return slmCoexContext.opMode; }
uint32_t slmCoexGetSessionState(uint8_t bssIdx) { return bssIdx < SLM_COEX_SESSIONS ? S(bssIdx).wlanState : 0; }
uint32_t slmCoexSessionsShareChannel(void) { return slmCoexIsScc(); }
uint32_t slmCoexActiveSessionBusy(void) {
  return slmCoexContext.wlanPowered && S(slmCoex_getActiveSessionBssIdx()).pmFrameRequest == 1;
}
uint32_t slmCoexGetPmSetting(uint8_t bssIdx) { return slmCoexIsActiveForSession(bssIdx); }

uint32_t slmCoexIsDataTimeout(uint8_t s) {
  if (!bss_valid(s)) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "slmCoexIsDataTimeout() Unknown Bss Ctxt(%u)", s);
    return 0;
  }
  const tHalBssEntry& b = bss(s);
  // Beacon intervals are in units of 1024 microseconds, so an interval of 100 with DTIM period 3
  // gives 307200. A DTIM period of zero counts as 1, as the limit would otherwise be zero.
  const uint32_t limit = uint32_t{b.beaconInterval} * (b.dtimPeriod ? b.dtimPeriod : 1) * 1024;
  return now_us() - S(s).lastDataTime > limit;
}
uint32_t slmCoexResumeTimeElapsed(uint8_t s) { return now_us() - S(s).resumeTime > 1000000; }

uint32_t slmCoexEnableRTS(void) {
  const uint32_t on = slmCoexContext.opMode == 4 || slmCoexContext.opMode == 6;
  WLAN_LOG(WLAN_MODULE_SLM, 4, "[SLM] slmCoexEnableRTS: Enable RTS:(%u)", on);
  return on;
}

// Gives the PM value to announce, starting from the caller's default. Mode 2 forces 1. Mode 0
// forces 1 in intervals 2 and 3 for a 2.4 GHz session under control method 1. Modes 1 and 8 use
// the recorded indication, unless it is invalid or 2 or the default is already 1: default 0 with a
// recorded 1 gives 1. Other modes keep the default.
uint8_t slmCoexGetMccCoexPmState(uint8_t s, uint8_t defaultPm) {
  if (s >= SLM_COEX_SESSIONS) return defaultPm;
  const slmCoexContextRec& c = slmCoexContext;
  uint8_t pm = defaultPm;
  if (c.opMode == 0) {
    if ((c.currentInterval == 2 || c.currentInterval == 3) && S(s).wlanControlMethod == 1 && on_2g(s)) pm = 1;
  } else if (c.opMode == 1 || c.opMode == 8) {
    if (c.mccPm[s].valid && c.mccPm[s].pmIndication != 2 && defaultPm != 1) pm = c.mccPm[s].pmIndication;
  } else if (c.opMode == 2) {
    pm = 1;
  }
  WLAN_LOG(WLAN_MODULE_SLM, 4, "[SLM] slmCoexGetMccCoexPmState: pmIndication:(%u)", pm);
  return pm;
}

// Refused while PM frames are held, or for the roles listed below. The return value is 0 either
// way, so a caller cannot tell from it whether probing was armed.
uint32_t slmCoexDynActiveProbeOn(uint8_t s) {
  if (s >= SLM_COEX_SESSIONS) return 0;
  slmCoexSessionInfo& x = S(s);
  if (x.pmFrameHold == 1 || (x.opContext & (COEX_CTX_SOFTAP | COEX_CTX_GO | COEX_CTX_SCC_2G | COEX_CTX_TDLS | COEX_CTX_IBSS)))
    return 0;
  x.dynActiveProbeOn = 1;
  x.pmFrameRequest = 1;
  WLAN_LOG(WLAN_MODULE_SLM, 4, "[SLM] dynActiveProbeON");
  return 0;
}
uint32_t slmCoexDynActiveProbeOff(uint8_t s) {
  if (s >= SLM_COEX_SESSIONS) return 0;
  // pmFrameRequest, which slmCoexDynActiveProbeOn also raised, is left as it is.
  S(s).dynActiveProbeOn = S(s).dynProbeRunState = S(s).nullFrameTryCount = 0;
  WLAN_LOG(WLAN_MODULE_SLM, 4, "[SLM] dynActiveProbeOFF");
  return 0;
}

void slmCoexSetCtsFlag(uint8_t s, uint8_t value) {
  if (s < SLM_COEX_SESSIONS) S(s).noa.cts = value;
}
uint32_t slmCoexIsCtsFlagSet(void) { return S(slmCoex_getActiveSessionBssIdx()).noa.cts != 0; }
uint8_t slmCoexGetArbitrationByte(void) { return slmCoexContext.arbitration; }

uint32_t slmCoexGoBeaconUpdate(uint8_t s) {
  if (s < SLM_COEX_SESSIONS && S(s).p2pState == 2) {
    // An eight-bit counter that wraps from 255 to 0, so a reader should compare for change and not
    // for size.
    S(s).noa.goBcnUpdateStatus = static_cast<uint8_t>(S(s).noa.goBcnUpdateStatus + 1);
    WLAN_LOG(WLAN_MODULE_SLM, 4, "[SLM] Beacon Update Case. goBcnUpdateStatus(%d)", S(s).noa.goBcnUpdateStatus);
  }
  return 0;
}

// --- Control bits, RX path, BTQM ------------------------------------------------------------
void slmCoexSetCtrlBits(uint32_t a, uint32_t b, uint32_t c) {
  uint32_t v = WLAN_Util_RegRead(COEX_REG_CTRL);
  // 1 sets the bit, 0 clears it, and any other value leaves it as it was read. This matters for
  // slm2CxmThreeWireCfgHandler, which passes message bytes straight through. The three changes
  // reach the register in a single write.
  auto apply = [&v](uint32_t arg, uint32_t bit) {
    if (arg == 1) v |= bit;
    else if (arg == 0) v &= ~bit;
  };
  apply(a, 1u << 3);
  apply(b, 1u << 4);
  apply(c, 1u << 15);
  WLAN_Util_RegWrite(COEX_REG_CTRL, v);
}

void slmCoexSetRxPath(uint32_t on) {
  slmCoexContextRec& c = slmCoexContext;
  if (slmCoexRxPathSync) DALSYS_SyncEnter(slmCoexRxPathSync);
  // Only a change of state touches the register, so a repeated "on" cannot overwrite rxPathSaved
  // with the bits this function set itself.
  if ((on ? 1 : 0) != c.rxPathOn) {
    constexpr uint32_t kBits = 0x3;
    if (on) {
      // Remembers the two bits found before they are forced on. If they were zero, switching off
      // clears them again; if not, switching off leaves the register alone. The value also
      // outlives the switch-off, and resume and abandon_mode pass it back in as the argument.
      c.rxPathSaved = static_cast<uint8_t>(WLAN_Util_RegRead(COEX_REG_RX_PATH) & kBits);
      WLAN_Util_RegSetBits(COEX_REG_RX_PATH, kBits);
    } else if (!c.rxPathSaved) {
      WLAN_Util_RegClearBits(COEX_REG_RX_PATH, kBits);
    }
    c.rxPathOn = on ? 1 : 0;
  }
  if (slmCoexRxPathSync) DALSYS_SyncLeave(slmCoexRxPathSync);
}

void slmCoexBtqmVote(uint32_t on) { Common_UpdateBtqmCtrl2Reg(1, on); }

// --- Indications -----------------------------------------------------------------------------
void slmCoexSetLinkMonitor(uint32_t on) {
  // Acts on changes only. slmCoexInit resets the remembered value to 0 without sending an
  // indication.
  if (g_linkMonitor == on) return;
  g_linkMonitor = static_cast<uint8_t>(on);
  if (on) {
    // Peer monitors are paused when at least one session is active, but indication 0 goes to the
    // host in either case.
    bool any = false;
    for (uint8_t s = 0; s < SLM_COEX_SESSIONS; ++s) any = any || slmCoexIsSessionActive(s);
    if (any)
      for (uint8_t s = 0; s < SLM_COEX_SESSIONS; ++s)
        if (bss_valid(s)) PeerLinkMonPause(&bss(s));
    send_coex_ind(0, nullptr);
    return;
  }
  for (uint8_t s = 0; s < SLM_COEX_SESSIONS; ++s) {
    if (!bss_valid(s)) continue;
    const uint64_t t = tsf(s);
    // Stores the 64-bit TSF at the moment monitoring resumes, low word first.
    slmCommonGetBssPrivInfo(s)->coexSession.tsf[0] = static_cast<uint32_t>(t);
    slmCommonGetBssPrivInfo(s)->coexSession.tsf[1] = static_cast<uint32_t>(t >> 32);
    // Sessions in power save are left out, so their link monitor is not restarted here.
    if ((bss(s).systemRole == 2 || bss(s).systemRole == 3) && !in_ps(s)) PeerLinkMonReset(&bss(s));
  }
  send_coex_ind(1, nullptr);
}

void slmCoexAggregationDiscouragedIn2p4(uint8_t on) {
  slmCoexContextRec& c = slmCoexContext;
  if (c.aggregationDiscouragedIn2p4 == on) return;
  c.aggregationDiscouragedIn2p4 = on;
  WLAN_LOG(WLAN_MODULE_SLM, 4, "slmCoexAggregationDiscouragedIn2p4() aggregationDiscouragedIn2p4 (%u %u)", on,
           slmCoex_getActiveSessionBssIdx());
  for (uint8_t s = 0; s < SLM_COEX_SESSIONS; ++s) {
    if (!slmCoexIsSessionActive(s)) continue;
    // The decision is made per session, so "on" can still send type 5. A 5 GHz session in MCC gets
    // 5, while a 2.4 GHz session with a nonzero control method gets 4. In SCC both sessions get 4.
    const bool four = on && ((on_2g(s) && S(s).wlanControlMethod) || slmCoexIsScc());
    const uint8_t* id = bss(s).bssid;
    // The BSSID travels as three little-endian 16-bit pieces, one per word: 00:11:22:33:44:55
    // becomes 0x1100, 0x3322, 0x5544, and the last word is zero.
    const uint32_t data[4] = {uint32_t{id[0]} | uint32_t{id[1]} << 8, uint32_t{id[2]} | uint32_t{id[3]} << 8,
                              uint32_t{id[4]} | uint32_t{id[5]} << 8, 0};
    send_coex_ind(four ? 4 : 5, data);
  }
  // An optional hook, called after the host indications and only if it is linked in.
  if (WLANSRM_ExtScanCoexPause) WLANSRM_ExtScanCoexPause(on);
}

void slmCoexuAPSDIndication(uint8_t on) {
  slmCoexContextRec& c = slmCoexContext;
  if (c.uapsdIndication == on) return;
  c.uapsdIndication = on;
  WLAN_LOG(WLAN_MODULE_SLM, 4, "slmCoexuAPSDIndication (%u %u)", on, slmCoex_getActiveSessionBssIdx());
  for (uint8_t s = 0; s < SLM_COEX_SESSIONS; ++s)
    if (slmCoexIsSessionActive(s) && bss_valid(s)) send_coex_ind(on ? 6 : 7, nullptr);
}

static void set_aggregation(uint8_t value) {
  // Sends an indication on changes only, so entering one low mode from another does not repeat it
  // to the host.
  if (slmCoexContext.aggregationIndication == value) return;
  slmCoexContext.aggregationIndication = value;
  send_coex_ind(value ? 2 : 3, nullptr);
}

// --- Events -------------------------------------------------------------------------------------
void (*slmCoexWlanEventTap)(uint8_t bssIdx, uint32_t event, uint8_t staIdx) = nullptr;

// Turns a WLAN event into session state, then rebuilds opContext, then reports to the coexistence
// manager under the manager's own event number. An unusable bssIdx is logged and dropped, and the
// return value is 0 in every case.
uint32_t slmCoexMsgWlanEvent(uint8_t bssIdx, uint32_t event) {
  // The tap runs before the range check, so it also sees events with an invalid bssIdx. It gets
  // 255 as station index because this form of the event names no station.
  if (slmCoexWlanEventTap) slmCoexWlanEventTap(bssIdx, event, 255);
  if (bssIdx >= SLM_COEX_SESSIONS) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "slmCoexMsgWlanEvent() event (%u) Invalid bssIdx (%u)", event, bssIdx);
    return 0;
  }
  // An unknown BSS is only logged. The session state still has to follow the event, for instance
  // when the connection is being torn down.
  if (!bss_valid(bssIdx))
    WLAN_LOG(WLAN_MODULE_SLM, 3, "slmCoexMsgWlanEvent() event (%u) Unknown Bss Ctxt (%u)", event, bssIdx);
  slmCoexContextRec& c = slmCoexContext;
  slmCoexSessionInfo& x = S(bssIdx);
  if (event == 3)
    for (uint32_t ch = 0; ch < 4; ++ch)
      WLAN_LOG(WLAN_MODULE_SLM, 4, "DXE ch %u 0x%08x", ch, WLAN_Util_RegRead(0xfb202400 + 0x100 * ch));
  uint32_t peers = 0;
  bool legacy = false;
  if (x.p2pState == 2) count_go_peers(bssIdx, event, &peers, &legacy);
  // Stays at -1 when the manager has nothing to hear, as with an unlisted event or a role that was
  // already in the requested state.
  int32_t reported = -1;
  switch (event) {
    case 0:
      for (auto& s : c.session) s.wlanState |= COEX_WLAN_SCANNING;
      reported = 4;
      break;
    case 1:
      for (auto& s : c.session) s.wlanState &= ~COEX_WLAN_SCANNING;
      reported = 5;
      break;
    case 2:
      x.wlanState |= COEX_WLAN_CONNECTING;
      x.postConnProtection = 0;
      x.dhcpProtectStart = 1;
      // The session takes its channel from currentChannel at this moment, so that field must be up
      // to date before the event is raised. SCC and MCC detection depend on it.
      x.channel = c.currentChannel;
      reported = 0;
      break;
    case 3:
      x.wlanState = static_cast<uint8_t>((x.wlanState & ~(COEX_WLAN_CONNECTING | COEX_WLAN_ASSOC_DONE)) | COEX_WLAN_CONNECTED);
      x.postConnProtection = 1;
      reported = 2;
      break;
    case 4:
      // The mask keeps bits 1, 6 and 7 and drops the others. The beacon interval below goes back
      // to the default of 100 units of 1024 microseconds.
      x.wlanState &= 0xC2;
      x.postConnProtection = 0;
      x.dhcpProtectStart = 0;
      x.beaconIntervalUs = 102400;
      reported = 3;
      break;
    case 5:
      // A repeated start refreshes the channel without being reported again. Event 6 and the P2P
      // events 10 to 13 follow the same rule by testing the old state before changing it.
      if (x.softApState != 1) reported = 6;
      x.softApState = 1;
      x.channel = c.currentChannel;
      break;
    case 6:
      if (x.softApState != 0) reported = 7;
      x.softApState = 0;
      break;
    case 7:
      x.btAmpState |= 2;
      x.channel = c.currentChannel;
      reported = 8;
      break;
    case 8:
      // Setup is bit 2 and an established link is bit 1, so a finished setup moves from one to the
      // other. Event 9 clears both.
      x.btAmpState = static_cast<uint8_t>((x.btAmpState & ~2) | 1);
      reported = 9;
      break;
    case 9:
      x.btAmpState &= ~3;
      reported = 10;
      break;
    case 10:
      if (!(x.p2pState & 2)) reported = 11;
      x.p2pState |= 2;
      x.noa.cts = 1;
      x.channel = c.currentChannel;
      break;
    case 11:
      if (x.p2pState & 2) reported = 12;
      x.p2pState &= ~2;
      x.noa.cts = 0;
      break;
    case 12:
      if (!(x.p2pState & 4)) reported = 13;
      x.p2pState |= 4;
      x.channel = c.currentChannel;
      break;
    case 13:
      if (x.p2pState & 4) reported = 14;
      x.p2pState &= ~4;
      break;
    case 14:
    case 22:
      // Event 14 counts only while protection is running, so a second one is ignored and not
      // reported. Event 22 takes effect regardless.
      if (event == 22 || x.postConnProtection) {
        x.postConnProtection = 0;
        x.dhcpProtectStart = static_cast<uint32_t>(tsf(bssIdx));
        reported = event == 14 ? 15 : 24;
      }
      break;
    case 15: reported = 16; break;
    case 16:
      x.wlanState |= COEX_WLAN_ASSOC_DONE;
      x.channel = c.currentChannel;
      // A session in either P2P role reports the association as 18, any other as 1.
      reported = (x.p2pState & 6) ? 18 : 1;
      break;
    case 18:
      // NoA status 4 is what event 20 leaves behind through status 2. Moving to status 3 sets it
      // to 128, so further events 18 do nothing here until NoA has been stopped that way again.
      if (x.noa.status == 4 && !legacy) slmCoexMsgUpdateNoaStatus(bssIdx, 3);
      reported = 20;
      break;
    case 19:
      if (x.noa.status == 4 && !legacy) slmCoexMsgUpdateNoaStatus(bssIdx, 4);
      reported = 21;
      break;
    case 20:
      if ((x.p2pState & 2) && x.noaFlag == 1) slmCoexMsgUpdateNoaStatus(bssIdx, 2);
      reported = 17;
      break;
    case 21:
      x.postConnProtection = 1;
      reported = 23;
      break;
    case 26: x.ibssState = 1; reported = 28; break;
    case 27: x.ibssState = 0; reported = 29; break;
    case 28: reported = 30; break;
    case 29: x.wlanState |= COEX_WLAN_P2P_LISTEN; reported = 31; break;
    case 30: x.wlanState |= COEX_WLAN_P2P_ACTION; reported = 32; break;
    default: break;
  }
  // Done before the report, so that the context already reflects this event when the manager's
  // stub runs.
  recompute_context();
  WLAN_LOG(WLAN_MODULE_SLM, 4, "[SLM]slmCoexMsgWlanEvent: event:(%d), bssIdx:(%u), opContext:(%d)", event, bssIdx,
           x.opContext);
  if (reported >= 0) {
    WLAN_LOG(WLAN_MODULE_SLM, 4, "[SLM] slmCoexMsgWlanEvent, reportedEvent (%d), connHandle (%d)", reported, bssIdx);
    slm2CxmWlanEventStub(static_cast<uint32_t>(reported), bssIdx);
  }
  WLAN_LOG(WLAN_MODULE_SLM, 4,
           "[SLM] slmCoexMsgWlanEvent (%u %u), wlanState (0x%x) softApState (0x%x) btAmpState (0x%x) p2pState (0x%x)",
           event, bssIdx, x.wlanState, x.softApState, x.btAmpState, x.p2pState);
  return 0;
}

uint32_t slmCoexMsgWlanEventExtended(uint8_t bssIdx, uint32_t event, uint8_t staIdx) {
  if (slmCoexWlanEventTap) slmCoexWlanEventTap(bssIdx, event, staIdx);
  if (bssIdx >= SLM_COEX_SESSIONS || staIdx >= SLM_COEX_TDLS_PEERS) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "slmCoexMsgWlanEventExtended() event (%u) Invalid bssIdx (%u) Invalid staIdx (%u)",
             event, bssIdx, staIdx);
    return 0;
  }
  if (!bss_valid(bssIdx))
    WLAN_LOG(WLAN_MODULE_SLM, 3, "slmCoexMsgWlanEventExtended() event (%u) Unknown Bss Ctxt (%u)", event, bssIdx);
  slmCoexSessionInfo& x = S(bssIdx);
  int32_t reported = -1;
  if (event >= 23 && event <= 25) {
    // Events 23, 24 and 25 store peer states 1, 2 and 0 and are reported as 25, 26 and 27, but
    // only when the state changes.
    const uint8_t state = event == 23 ? 1 : event == 24 ? 2 : 0;
    if (x.tdlsPeer[staIdx] != state) reported = static_cast<int32_t>(event) + 2;
    x.tdlsPeer[staIdx] = state;
  }
  // The station table has its own size, so staIdx is checked again before it is used as an index
  // there. The TDLS bit stays set as long as at least one peer is in state 2, so losing one of two
  // peers does not clear it.
  if (staIdx < HAL_NUM_STA && hal_table::g_sta[staIdx].staType == 4) {
    uint32_t up = 0;
    for (uint8_t p : x.tdlsPeer) up += p == 2;
    WLAN_LOG(WLAN_MODULE_SLM, 4, "slmCoexMsgWlanEventExtended() event (%u) tdlsLinkIsActive (%u)", event, up);
    x.opContext = up ? x.opContext | COEX_CTX_TDLS : x.opContext & ~COEX_CTX_TDLS;
    WLAN_LOG(WLAN_MODULE_SLM, 4, "[SLM] slmCoexMsgWlanEventExtended, opcontext  (%d) ", x.opContext);
  }
  if (reported >= 0) slm2CxmWlanEventExtendedStub(static_cast<uint32_t>(reported), bssIdx, staIdx);
  return 0;
}

// Applies to a session whose p2pState is exactly 2. Statuses 0 and 1 make the same moves as 2 and
// 3, but without recording them in n.status, which is what events 18 and 19 test.
void slmCoexMsgUpdateNoaStatus(uint8_t s, uint32_t status) {
  if (s >= SLM_COEX_SESSIONS || S(s).p2pState != 2) return;
  auto& n = S(s).noa;
  WLAN_LOG(WLAN_MODULE_SLM, 4, "[SLM] slmCoexMsgUpdateNoaStatus. status(%d)", status);
  switch (status) {
    case 0:
    case 2:
      if (status == 2) n.status = 4;
      // Stopping an active NoA leaves resync set, and the next status 1 or 3 turns that into
      // syncPending. With active at 1, status 2 gives active 0 and resync 1, and a following
      // status 3 gives syncPending 1.
      if (n.active) {
        n.active = 0;
        n.resync = 1;
      }
      n.syncPending = 0;
      n.cts = 0;
      slm2CxmSetNoaStatusStub(2);
      break;
    case 1:
    case 3:
      if (status == 3) n.status = 128;
      if (n.resync == 1) n.syncPending = 1;
      n.cts = 1;
      slm2CxmSetNoaStatusStub(4);
      break;
    case 4: slm2CxmSetNoaStatusStub(8); break;
    case 5:
      n.active = 0;
      n.syncPending = 0;
      slm2CxmSetNoaStatusStub(16);
      break;
    default: break;
  }
}
uint32_t slmCoexUpdateNoaStatus(uint8_t bssIdx, uint32_t status) {
  slmCoexMsgUpdateNoaStatus(bssIdx, status);
  return 0;
}

void slmCoexMccUpdateContextInfo(uint32_t type, uint8_t a, uint8_t b, uint32_t value) {
  const bool a2 = S(a).channel < 15, b2 = S(b).channel < 15;
  slmCoexContextRec& c = slmCoexContext;
  // The context encodes the bands of the two sessions, taking a channel below 15 as 2.4 GHz. For
  // type 0, both on 2.4 GHz gives 6, a alone 7, b alone 8 and neither 9; type 1 gives 2 to 5 in
  // the same order. Type 2 looks at b alone and also makes it the active session. Another type
  // leaves the context unchanged, yet value is stored.
  if (type == 0) c.mccContext = a2 && b2 ? 6 : a2 ? 7 : b2 ? 8 : 9;
  else if (type == 1) c.mccContext = a2 && b2 ? 2 : a2 ? 3 : b2 ? 4 : 5;
  else if (type == 2) {
    c.mccContext = b2 ? 0 : 1;
    if (b < SLM_COEX_SESSIONS) c.activeSession = b;
  }
  c.mccValue = value;
  WLAN_LOG(WLAN_MODULE_SLM, 4,
           "[SLM] slmCoexMccUpdateContextInfo: MCC Coex Context Update Done for MCC-Coex Indication:(%u)", type);
}

// --- Control method -------------------------------------------------------------------------
uint32_t slmCoexEvalControlMethod(void) {
  // Returns 0 when coexistence has nothing to control, otherwise 1 or 2. The order of the tests
  // matters: a group owner alone on 2.4 GHz gives 2, but in MCC the same role gives 1, because the
  // role test is skipped there.
  const slmCoexContextRec& c = slmCoexContext;
  bool any = false;
  for (uint8_t s = 0; s < SLM_COEX_SESSIONS; ++s) any = any || slmCoexIsSessionActive(s);
  if (!any) return 0;
  const uint8_t a = slmCoex_getActiveSessionBssIdx();
  const bool mcc = slmCoexIsMcc();
  if (!mcc && !on_2g(a)) return 0;
  // In MCC one session on 2.4 GHz is enough, whichever is active at the moment.
  if (mcc && !on_2g(0) && !on_2g(1)) return 0;
  const uint32_t ctx = S(a).opContext;
  if (!mcc && (ctx & (COEX_CTX_SOFTAP | COEX_CTX_GO | COEX_CTX_IBSS))) return 2;
  if (slmCoexIsScc()) return 2;
  if (mcc) return 1;
  if (!(ctx & COEX_CTX_STA) || (ctx & COEX_CTX_CLIENT)) return 1;
  if (!c.isCts2sOnSta) return 1;
  // A plain station with isCts2sOnSta set gets 2 in opMode 1 and 1 in the others. The answer thus
  // depends on opMode, and mode entry has to store the new mode before asking.
  return c.opMode == 1 ? 2 : 1;
}

namespace {
// sendPm tells slmCoexModeEntry how to proceed: 2 means no frame, 1 means send one and wait for
// its completion, 0 means at most queue one and complete at once. pmInd is the PM value to
// announce and session is the sender.
struct Resolved {
  uint8_t sendPm, pmInd, session;
};
Resolved resolve_wlan_control(uint8_t oldMode, uint8_t pmInd) {
  slmCoexContextRec& c = slmCoexContext;
  Resolved r = {2, pmInd, slmCoex_getActiveSessionBssIdx()};
  const uint32_t method = slmCoexEvalControlMethod();
  uint32_t activeCount = 0;
  for (uint8_t s = 0; s < SLM_COEX_SESSIONS; ++s) activeCount += slmCoexIsSessionActive(s);
  if (method == 2) {
    // Looks for a session still marked 1 from the previous mode, which is then told PM 0. This
    // must come before the loop below, which overwrites the marks.
    for (uint8_t s = 0; s < SLM_COEX_SESSIONS; ++s)
      if (S(s).wlanControlMethod == 1) r = {1, 0, s};
    for (uint8_t s = 0; s < SLM_COEX_SESSIONS; ++s) {
      slmCoexSessionInfo& x = S(s);
      // Under method 2, an active 2.4 GHz session gets 1 only if it is a plain station in opMode
      // 0; other roles and modes get 2.
      if (slmCoexIsSessionActive(s) && on_2g(s))
        x.wlanControlMethod = (!(x.opContext & COEX_CTX_STA) || (x.opContext & COEX_CTX_CLIENT)) ? 2
                              : c.opMode == 0                                                 ? 1
                                                                                              : 2;
      else
        x.wlanControlMethod = 0;
    }
  } else if (method == 1 && activeCount == 1) {
    for (uint8_t s = 0; s < SLM_COEX_SESSIONS; ++s) {
      slmCoexSessionInfo& x = S(s);
      if (!slmCoexIsSessionActive(s)) {
        x.wlanControlMethod = 0;
        continue;
      }
      x.wlanControlMethod = on_2g(s) ? 1 : 0;
      // The frame is not waited for while the session is scanning, connecting, not yet connected
      // or under post-connection protection, nor on a change from opMode 6 to 4.
      const bool quiet = (x.wlanState & (COEX_WLAN_SCANNING | COEX_WLAN_CONNECTING)) ||
                         !(x.wlanState & COEX_WLAN_CONNECTED) || (oldMode == 6 && c.opMode == 4) ||
                         x.postConnProtection;
      r.session = s;
      r.sendPm = quiet ? 0 : 1;
    }
  } else if (method == 1) {
    // With two active sessions sendPm stays 2, so the mode change completes without a PM frame.
    if (S(0).channel != S(1).channel)
      for (uint8_t s = 0; s < SLM_COEX_SESSIONS; ++s)
        if (slmCoexIsSessionActive(s) && on_2g(s)) S(s).wlanControlMethod = (S(s).opContext & COEX_CTX_GO) ? 2 : 1;
  } else {
    for (auto& x : c.session) x.wlanControlMethod = 0;
  }
  WLAN_LOG(WLAN_MODULE_SLM, 4, "slmCoex_resolveWlanControl() sendPm (%u) pmInd (%u) bssToSendTo (%u)", r.sendPm,
           r.pmInd, r.session);
  for (uint8_t s = 0; s < SLM_COEX_SESSIONS; ++s)
    WLAN_LOG(WLAN_MODULE_SLM, 4, "slmCoex_resolveWlanControl() wlanControlMethod (%u %u)", s, S(s).wlanControlMethod);
  return r;
}

// Stands in for the frame's completion job when there is no frame to wait for, with status 0 for
// success.
void run_completion_now(uint8_t mode) { slmCoexModeComplete(mode, 0); }
}  // namespace

// --- Mode change -------------------------------------------------------------------------
uint32_t slmCoexChangeMode(uint32_t fromCxm, uint32_t mode, uint32_t parameter) {
  slmCoexContextRec& c = slmCoexContext;
  WLAN_LOG(WLAN_MODULE_SLM, 4, "[SLM] slmCoexChangeMode(%d, %d)", fromCxm, mode);
  c.activeSession = slmCoex_getActiveSessionBssIdx();
  // A call from inside the link manager ignores mode and re-evaluates the current one. After
  // abandon_mode there is no current mode, so this gives 8 and thus the entry job of opMode 4.
  if (!fromCxm) mode = slmCoexCxmModeOf(c.opMode);
  uint8_t job[SLM_JOB_LEN] = {};
  job[0] = slmCoexEntryJobOf(mode);
  // Manager mode 6 is opMode 1. Its parameter is stored high byte first, so 0x01020304 becomes 1,
  // 2, 3, 4. The third byte lands where the resume flag sits, but slmCoexModeEntry reads that flag
  // only for modes 2 to 6.
  if (mode == 6) {
    job[4] = static_cast<uint8_t>(parameter >> 24);
    job[5] = static_cast<uint8_t>(parameter >> 16);
    job[6] = static_cast<uint8_t>(parameter >> 8);
    job[7] = static_cast<uint8_t>(parameter);
  }
  WLAN_LOG(WLAN_MODULE_SLM, 4, "[SLM]slmCoexModeChange: wlanState:(%d)", S(c.activeSession).wlanState);
  const uint8_t method = static_cast<uint8_t>(slmCoexEvalControlMethod());
  // If neither the job nor the control method has changed, the manager gets its confirmation
  // without a new entry. A group owner always goes through the entry again.
  const bool match = job[0] == c.lastJobType && method == c.lastControlMethod && S(c.activeSession).p2pState != 2;
  if (match) {
    slm2CxmEnterModeCompleteStub(0, mode);
  } else {
    c.lastJobType = job[0];
    c.lastControlMethod = method;
    slmJobPost(job, 1);
  }
  WLAN_LOG(WLAN_MODULE_SLM, 4, "[SLM] slmCoexChangeMode, match (%d), job (%d) control (%d)", match, job[0], method);
  return mode;
}

uint32_t slmCoexModeEntry(uint8_t mode, const uint8_t* params) {
  slmCoexContextRec& c = slmCoexContext;
  slmCoexTimerStop();
  // slmCoexResumeFromPowerDown sets the third byte to 1 to skip the full setup. Jobs from
  // slmCoexChangeMode leave it zero for modes 2 to 6.
  const bool resume = mode >= 2 && mode <= 6 && params[2] == 1;
  if (!resume) {
    // Makes the completion answer the manager. A resume does not set it, so by itself it completes
    // silently.
    c.modeChangePending = 1;
    // Must be saved before opMode is overwritten further down, because both the power-down check
    // and resolve_wlan_control compare old and new mode.
    c.oldMode = c.opMode;
    if (mode == 0 || mode == 8) slmCoexResetBtActivity();
    // Withdraws the coexistence reason for the duration of the change. slmCoexModeComplete sets it
    // again for modes 0, 1 and 7.
    rx_reason(false);
    if (mode == 0) {
      for (uint8_t s = 0; s < SLM_COEX_SESSIONS; ++s)
        if (slmCoexIsSessionActive(s) && on_2g(s) && !S(s).pmFrameHold) S(s).pmFrameRequest = 1;
    } else if (mode <= 7) {
      for (uint8_t s = 0; s < SLM_COEX_SESSIONS; ++s) {
        slmCoexSessionInfo& x = S(s);
        WLAN_LOG(WLAN_MODULE_SLM, 4, "[SLM] Mode Changed(%u), %d, %d", mode, s, x.pmFrameRequest);
        if (x.bmpsBypass) continue;
        // Modes 0, 1 and 7 may leave a frame request outstanding. It is handed back as a
        // power-down request, if that function is linked in, before the flag is dropped. Sessions
        // with bmpsBypass keep theirs.
        if (mode_in(c.oldMode, {0, 1, 7}) && x.pmFrameRequest && PwrSaveUtility_RequestPwrDown)
          PwrSaveUtility_RequestPwrDown();
        x.pmFrameRequest = 0;
      }
    }
    c.opMode = mode;
    ra_ApplyToAllStas(287, 287, 287);
    for (uint8_t s = 0; s < SLM_COEX_SESSIONS; ++s)
      if (slmCoexIsSessionActive(s) && on_2g(s) && bss_valid(s)) program_rates(s);
    slmCoexSetLinkMonitor(mode == 2 || mode == 7);
    slmCoexSetRxPath(0);
    if (mode == 6) WLAN_Util_RegClearBits(COEX_REG_ENABLE, 1u << 6);
    else WLAN_Util_RegSetBits(COEX_REG_ENABLE, 1u << 6);
    const bool lowModes = mode_in(mode, {0, 1, 2, 7, 8});
    c.arbitration = lowModes ? 1 : 0;
    set_aggregation(lowModes ? 1 : 0);
    uint8_t advice = 0;
    // Mode 1 discourages 2.4 GHz aggregation under control methods 1 and 2, mode 7 only under
    // method 2. In MCC, a group owner on 2.4 GHz forces it for both modes.
    if (mode == 1 || mode == 7) {
      const uint32_t m = slmCoexEvalControlMethod();
      advice = mode == 1 ? (m == 1 || m == 2) : m == 2;
      if (slmCoexIsMcc())
        for (uint8_t s = 0; s < SLM_COEX_SESSIONS; ++s)
          if ((S(s).opContext & COEX_CTX_GO) && on_2g(s)) advice = 1;
    }
    slmCoexAggregationDiscouragedIn2p4(advice);
    Common_ProgramTpeCoexValue();
    if (mode == 1) slm2CxmShortSchemePreference(0);
    set_mcc_restrictions(mode_in(mode, {0, 1, 7, 8}) ? 0 : 1);
    clear_mcc_pm();
  }
  // Steps shared with a resume.
  for (auto& x : c.session) x.intervalState = 0;
  c.endOfWlanTime = mode_in(mode, {0, 1, 2, 7}) ? 1 : 0;
  // Gives back the missed-beacon limit that entering mode 0 took from a group owner. A zero
  // savedBcnMiss means nothing was saved.
  if (mode >= 2 && mode <= 6)
    for (uint8_t s = 0; s < SLM_COEX_SESSIONS; ++s)
      if (bss_valid(s) && S(s).savedBcnMiss) {
        slmCommonGetBssPrivInfo(s)->maxMissedBeacons = static_cast<uint8_t>(S(s).savedBcnMiss);
        S(s).savedBcnMiss = 0;
      }
  // The PM indication announced on entry: power save (1), except that modes 3 to 6
  // keep what power save announces for the first connected station.
  uint8_t preset = 1;
  if (mode >= 3 && mode <= 6)
    for (uint8_t s = 0; s < SLM_COEX_SESSIONS; ++s)
      if (slmCoexIsSessionActive(s) && (S(s).opContext & COEX_CTX_STA)) {
        preset = bss_valid(s) && PwrSave_GetScanPmState ? static_cast<uint8_t>(PwrSave_GetScanPmState(&bss(s))) : 0;
        break;
      }
  // Runs after opMode is stored, since both it and slmCoexEvalControlMethod read the new mode. It
  // also fixes each wlanControlMethod that the mode 0 block below tests.
  const Resolved r = resolve_wlan_control(c.oldMode, preset);
  if (mode == 0) {
    for (uint8_t s = 0; s < SLM_COEX_SESSIONS; ++s) {
      slmCoexSessionInfo& x = S(s);
      const bool pm = x.wlanControlMethod == 1 && r.sendPm == 1;
      x.onePmOrPsPollsUsed = pm ? 0 : 2;
      x.noPmFlag = pm ? 0 : 1;
      x.oneRateThresholdGuidance = 0;
      if ((x.opContext & COEX_CTX_GO) && bss_valid(s)) {
        // The limit is set to zero for the time in mode 0, and the old value is kept for the next
        // entry into modes 2 to 6.
        x.savedBcnMiss = slmCommonGetBssPrivInfo(s)->maxMissedBeacons;
        slmCommonGetBssPrivInfo(s)->maxMissedBeacons = 0;
      }
      x.rxCounterA = WLAN_Util_RegRead(COEX_REG_RX_CNT_A);
      x.rxCounterB = WLAN_Util_RegRead(COEX_REG_RX_CNT_B);
    }
    c.oneIntLengthGuidance = 0;
  }
  // Frame and completion.
  if (mode >= 2 && mode <= 6) {
    // The vote is in place while a PM frame may still be outstanding. The completion then keeps it
    // for modes 3 to 6 and takes it back for mode 2, as kComplete lists.
    slmCoexBtqmVote(1);
    if (r.sendPm == 2) {
      run_completion_now(mode);
    } else if (r.sendPm == 1) {
      const uint8_t s = r.session;
      if (bss_valid(s) && !pm_queued(s, r.pmInd)) {
        // If the station is already in the wanted power state and no deferred frame is waiting,
        // there is nothing to announce and the mode completes now. Otherwise the frame is sent and
        // the completion follows from its job. A frame that pm_queued found pending needs neither.
        const uint8_t now = (slmCommonGetStaPrivInfo(bss(s).selfStaIdx) && slmCommonStaInPs(bss(s).selfStaIdx)) ? 1 : 0;
        if (now == r.pmInd && gSlmPmDeferQueue.pmSendSource == 0) run_completion_now(mode);
        else send_pm(s, r.pmInd, 0);
      } else if (!bss_valid(s)) {
        run_completion_now(mode);
      }
    } else {
      // Here the frame is merely queued, and the mode completes without waiting for its result.
      const uint8_t s = r.session;
      if ((S(s).wlanState & COEX_WLAN_CONNECTED) && bss_valid(s) && !pm_queued(s, r.pmInd)) send_pm(s, r.pmInd, 1);
      run_completion_now(mode);
    }
  } else if (mode == 8) {
    run_completion_now(mode);
  } else {
    const uint8_t s = r.session;
    // Modes 0, 1 and 7 send without comparing the current power state. When no frame is wanted, or
    // the BSS is invalid, the completion runs directly.
    if (r.sendPm == 1 && bss_valid(s)) {
      if (!pm_queued(s, r.pmInd)) send_pm(s, r.pmInd, 0);
    } else {
      run_completion_now(mode);
    }
  }
  return 0;
}

uint32_t slmCoexModeComplete(uint8_t mode, uint32_t status) {
  slmCoexContextRec& c = slmCoexContext;
  if (mode > 8) return 0;
  // A failed frame is tolerated when the current opMode is 0, 4 or 7, and the entry finishes as if
  // it had succeeded. In the other modes failure abandons the mode.
  if (status == 0 || mode_in(c.opMode, {0, 4, 7})) {
    if (status != 0) WLAN_LOG(WLAN_MODULE_SLM, 3, "[SLM] PM sent failed, mode (%u), continued anyway", c.opMode);
    const CompleteSettings& k = kComplete[mode];
    slmCoexSetCtrlBits(k.a, k.b, k.c);
    slmCoexBtqmVote(k.btqm);
    if (k.rxPath) rx_reason(true);
    if (mode == 2) {
      for (uint8_t s = 0; s < SLM_COEX_SESSIONS; ++s)
        if (S(s).opContext & (COEX_CTX_SOFTAP | COEX_CTX_GO | COEX_CTX_SCC_2G)) {
          // Turns the stored beacon time into the time elapsed since that beacon. Only the first
          // matching session is treated, as there is one timer to arm.
          S(s).lastBeaconTsf = static_cast<uint32_t>(tsf(s)) - S(s).lastBeaconTsf;
          slmCoexTimerSet(10, COEX_TMR_STATIC_NON_WLAN);
          break;
        }
    }
    // Cleared before the call, so one mode change is answered once even if a further completion
    // arrives.
    if (c.modeChangePending) {
      c.modeChangePending = 0;
      slm2CxmEnterModeCompleteStub(0, slmCoexCxmModeOf(c.opMode));
    }
    return 0;
  }
  WLAN_LOG(WLAN_MODULE_SLM, 2, "[SLM] PM sent failed, mode (%u)", c.opMode);
  // Sets opMode to SLM_COEX_NO_MODE, so the failure report below carries 8 rather than the number
  // of the mode that failed.
  abandon_mode();
  if (c.modeChangePending) {
    c.modeChangePending = 0;
    slm2CxmEnterModeCompleteStub(-1, slmCoexCxmModeOf(c.opMode));
  }
  return 0;
}

namespace {
void abandon_mode() {
  slmCoexContextRec& c = slmCoexContext;
  // Kept because opMode is overwritten below, while the power-down check still needs the mode
  // being left.
  const uint8_t mode = c.opMode;
  slmCoexTimerStop();
  rx_reason(false);
  for (auto& x : c.session) {
    if (x.bmpsBypass) continue;
    if (mode_in(mode, {0, 1, 7}) && x.pmFrameRequest && PwrSaveUtility_RequestPwrDown) PwrSaveUtility_RequestPwrDown();
    x.pmFrameRequest = 0;
  }
  c.opMode = SLM_COEX_NO_MODE;
  ra_ApplyToAllStas(287, 287, 287);
  // Runs after opMode is reset, so program_rates picks the normal PS-poll rate even when opMode 1
  // is abandoned.
  for (uint8_t s = 0; s < SLM_COEX_SESSIONS; ++s)
    if (bss_valid(s)) program_rates(s);
  slmCoexSetRxPath(c.rxPathSaved);
  Common_ProgramTpeCoexValue();
  set_mcc_restrictions(1);
  clear_mcc_pm();
  for (auto& x : c.session) x.mode0Flag = 0;
  // Stations are told PM 0 so that they are not left in power save. The frame is just queued, as
  // nothing waits for its completion.
  for (uint8_t s = 0; s < SLM_COEX_SESSIONS; ++s)
    if (bss_valid(s) && bss(s).systemRole == 3 && (S(s).opContext & COEX_CTX_STA)) send_pm(s, 0, 1);
  c.arbitration = 8;
  c.lastControlMethod = 1;
  slmCoexSetCtrlBits(1, 1, 0);
  slmCoexBtqmVote(1);
}
}  // namespace

// --- Suspend and resume ---------------------------------------------------------------------
uint32_t slmCoexSuspendForPowerDown(void) {
  slmCoexContextRec& c = slmCoexContext;
  // A repeated suspend returns 1 without a second power event or register change.
  if (c.suspended) return 1;
  slm2CxmPowerEventStub(1);
  c.wlanPowered = 0;
  slmCoexTimerStop();
  if (c.opMode == 7) c.currentInterval = 0;
  clear_mcc_pm();
  slmCoexSetCtrlBits(1, 1, 0);
  c.intervalFlag = 0;
  S(slmCoex_getActiveSessionBssIdx()).pmFrameRequest = 0;
  // rxPathSaved survives this call, and slmCoexResumeFromPowerDown uses it to decide whether to
  // switch the path on again.
  slmCoexSetRxPath(0);
  slmCoexBtqmVote(1);
  c.suspended = 1;
  return 1;
}

void slmCoexNotifyPowerDown(void) {
  // If WLAN is already marked as unpowered, the manager is told again but no state changes.
  // Otherwise the full suspend runs, which includes the same event.
  if (slmCoexContext.wlanPowered == 0) slm2CxmPowerEventStub(1);
  else slmCoexSuspendForPowerDown();
}

void slmCoexResumeFromPowerDown(uint32_t fromImps) {
  slmCoexContextRec& c = slmCoexContext;
  const uint8_t a = slmCoex_getActiveSessionBssIdx();
  // A parameter block for slmCoexModeEntry, whose third byte asks for a short resume.
  // fullReconfigOnResume clears that byte once, and the whole entry then runs. There is no job
  // type in front of it, so it must go to slmCoexModeEntry directly and not through job_entry.
  uint8_t job[8] = {static_cast<uint8_t>(S(a).opContext), 0, 1, 0};
  if (c.fullReconfigOnResume) {
    job[2] = 0;
    c.fullReconfigOnResume = 0;
  }
  if (bss_valid(a) && mode_in(c.opMode, {0, 1, 7})) {
    const uint32_t f = slmCommonGetBssPrivInfo(a)->pwr.uBssPsFlags;
    if (!(f & 0x10) && (f & 0xA) != 0xA && S(a).pmFrameHold != 1) S(a).pmFrameRequest = 1;
  }
  // The frame request above is raised even without a preceding suspend; everything from here on
  // undoes one.
  if (!c.suspended) return;
  // Drops PM frames that coexistence had deferred, and restarts the one-second window that
  // slmCoexResumeTimeElapsed measures.
  if (fromImps) {
    slmPmResetDeferQueueForSource(PM_SRC_COEX);
    S(a).resumeTime = now_us();
    S(a).pmFrameHold = 0;
  }
  slmCoexSetRxPath(c.rxPathSaved);
  if (c.opMode == 0) {
    c.currentInterval = 3;
    // Marked as running before the interval starts, so the interval code does not see a suspended
    // or unpowered state.
    c.suspended = 0;
    c.wlanPowered = 1;
    slmCoexLongStartInterval(3, 1);
  } else if (c.opMode == 1 || c.opMode == 7) {
    c.currentInterval = c.opMode == 1 ? 6 : 0;
    WLAN_LOG(WLAN_MODULE_SLM, 4, "[curInt] currentInterval= %u timer_reg=%d opMode=%d", c.currentInterval,
             now_us(), c.opMode);
    // Suspend overwrote the control bits and the BTQM vote. Running the completion again restores
    // them from kComplete without a new mode entry.
    slmCoexModeComplete(c.opMode, 0);
  } else if (c.opMode >= 2 && c.opMode <= 6) {
    slmCoexModeEntry(c.opMode, job);
  }
  c.suspended = 0;
  c.wlanPowered = 1;
  slm2CxmPowerEventStub(0);
}

// --- Init and de-init ------------------------------------------------------------------------
uint32_t slmCoexInit(void) {
  slmCoexContextRec& c = slmCoexContext;
  // Clears the whole context, so the assignments below give just the fields whose starting value
  // is not the default.
  c = slmCoexContextRec{};
  c.timerFunction = 0;
  slmCoexSetCtrlBits(1, 1, 0);
  WLAN_Util_RegSetBits(COEX_REG_ENABLE, 1u << 6);
  WLAN_Util_RegSetBits(0xfb080e14, 3u << 10);
  // Replaces bits 6 to 21 with 0xAAAA, sets bit 22 and keeps the rest of the register.
  WLAN_Util_RegWrite(0xfb081580, (WLAN_Util_RegRead(0xfb081580) & ~(0xffffu << 6)) | 0xAAAAu << 6 | 1u << 22);
  WLAN_Util_RegSetBits(COEX_REG_CTRL, 1u << 6);
  WLAN_Util_RegSetBits(0xfb0821b8, 1u << 0);
  WLAN_Util_RegSetBits(0xfb0821b8, 1u << 1);
  WLAN_Util_RegSetBits(0xfb080410, 1u << 0);
  WLAN_Util_RegSetBits(0xfb082058, 1u << 26);
  WLAN_Util_RegWrite(0xfb080e18, (WLAN_Util_RegRead(0xfb080e18) & ~(0xffu << 8)) | 0x30u << 8);
  // 0x47 is 71, which matches no entry job, so the first mode request is never taken for a repeat
  // and always posts its job.
  c.lastJobType = 0x47;
  c.lastControlMethod = 0;
  c.opMode = 4;
  c.wlanPowered = 1;
  c.oneDlDrainIntervalMaxCount = 1;
  c.beaconWindowMultiplier = 1;
  const uint32_t params[8] = {0, 50, 5000, 100, 10, 7500, 28, 21};
  std::memcpy(c.schemeParams, params, sizeof params);
  c.guardTime = 30000;
  const uint32_t now = now_us();
  for (auto& x : c.session) {
    x.psPollRate = x.altPsPollRate = x.fallbackRate = x.cts2sRate = 8;
    x.rateWords[0] = 1;
    x.rateWords[1] = 3;
    x.rateWords[2] = 28;
    x.rateWords[3] = 21;
    x.resumeTime = x.lastDataTime = now;
    x.beaconIntervalUs = 102400;
    x.dtimPeriod = 1;
    x.pmCompletionDelay = -1;
    x.oneplusGuard = 1000;
    x.noa.status = 128;
    x.btIntervalLen = 250;
  }
  c.mccContext = 255;
  c.mccBlock2 = 255;
  c.rxPathOn = 0;
  g_linkMonitor = 0;
  g_coexSave = {};
  slmCoexResetBtActivity();
  // The handles are created once and kept if init runs again without a de-init. Failure is fatal,
  // because the null checks elsewhere would otherwise let the code run unlocked.
  if (!slmCoexTimerSync &&
      (DALSYS_SyncCreate(DALSYS_SYNC_ATTR_HARD_NO_PREEMPTION, &slmCoexTimerSync, &g_timerSyncObj) != DAL_SUCCESS ||
       !slmCoexTimerSync))
    ERR_FATAL_FILE(kLogSource, "slmCoexInit: DALSYS_SyncCreate failure ", 0, 0, 0);
  if (!slmCoexRxPathSync &&
      (DALSYS_SyncCreate(DALSYS_SYNC_ATTR_HARD_NO_PREEMPTION, &slmCoexRxPathSync, &g_rxPathSyncObj) != DAL_SUCCESS ||
       !slmCoexRxPathSync))
    ERR_FATAL_FILE(kLogSource, "slmCoexInit: DALSYS_SyncCreate failure ", 0, 0, 0);
  // Comes last, so the context and both sync objects are ready before the manager interface is set
  // up.
  slmCoexInitCxmIf();
  return 0;
}

uint32_t slmCoexDeinit(void) {
  // Timers are stopped before the sync objects are destroyed further down. The handles are set to
  // null at the end, so that a later slmCoexInit creates them anew.
  slmCoexTimerStop();
  CorexTimer_Stop(&slmCoexContext.mccInd.timer);  // a delayed MCC indication dies with the SLM
  if (CxM_CP_wlanDeregister) CxM_CP_wlanDeregister();
  if (slmCoexTimerSync) DALSYS_DestroyObject(slmCoexTimerSync);
  if (slmCoexRxPathSync) DALSYS_DestroyObject(slmCoexRxPathSync);
  slmCoexTimerSync = slmCoexRxPathSync = nullptr;
  return 0;
}

// --- Connection messages and the coexistence message handlers ---------------------------------
uint32_t slmCoexConnSetupStart(uint8_t bssIdx) { return slmCoexMsgWlanEvent(bssIdx, 2); }
uint32_t slmCoexConnSetupEnd(uint8_t bssIdx) { return slmCoexConnSetupStopMsgHandler(bssIdx); }
uint32_t slmCoexConnTerminated(uint8_t bssIdx) { return slmCoexMsgWlanEvent(bssIdx, 4); }
uint32_t slmCoexSapClientConnSetupEnd(uint8_t) { return 0; }
uint32_t slmCoexP2PGOClientConnSetupEnd(uint8_t bssIdx) {
  const uint32_t status = slmCoexMsgWlanEvent(bssIdx, 18);
  // The event comes first, so the session state is updated before MCC is steered to this BSS.
  if (mcc_IsStarted() && bssIdx < SLM_COEX_SESSIONS) mcc_ForceBssIdx(bssIdx, 50);
  return status;
}

uint32_t slmCoexConnSetupStopMsgHandler(uint8_t bssIdx) {
  if (!bss_valid(bssIdx)) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "slmCoexConnSetupStopMsgHandler() Unknown Bss Ctxt (%u)", bssIdx);
    return SLM_STATUS_INVALID_BSS;
  }
  // Role 3 with a nonzero keep-alive time starts the timer with s * 1000, so 30 seconds is passed
  // as 30000. This stands before the re-key check, so a re-key starts it too.
  if (const uint32_t s = slmCommonKeepAliveSec(&bss(bssIdx)); bss(bssIdx).systemRole == 3 && s)
    CorexTimer_Start(&slmCommonGetBssPrivInfo(bssIdx)->keepAliveTimer, s * 1000u, 1, 0, 0, PwrSave_KeepAliveTimerCb,
                     &bss(bssIdx));
  uint32_t status = 0;
  // A session that is already connected gets here through a re-key. Event 3 is not raised again,
  // but MCC is still notified below.
  if (S(bssIdx).wlanState & COEX_WLAN_CONNECTED) {
    WLAN_LOG(WLAN_MODULE_SLM, 4, "[SLM] slmCoexConnSetupStopMsgHandler() re-key event, not processed");
  } else {
    slmCoex_evalCoexCtrlFrmPhyRates(bssIdx);
    status = slmCoexMsgWlanEvent(bssIdx, 3);
  }
  mcc_NotifyConnectionEnd(bssIdx);
  return status;
}

namespace {
// The first session whose BSS is valid and of type 4 or 5, or the first with a BT-AMP state.
uint8_t btamp_session(bool setup) {
  for (uint8_t s = 0; s < SLM_COEX_SESSIONS; ++s) {
    // During setup btAmpState is not set yet, because event 7 is what sets it, so the BSS role
    // identifies the session. Later messages can go by the state itself.
    if (setup ? bss_valid(s) && (bss(s).systemRole == 4 || bss(s).systemRole == 5) : S(s).btAmpState != 0) return s;
  }
  // One past the last session means none was found; btamp then logs and returns 0.
  return SLM_COEX_SESSIONS;
}
uint32_t btamp(uint8_t* done, bool setup, uint32_t event, const char* unknown) {
  *done = 1;
  const uint8_t s = btamp_session(setup);
  if (s >= SLM_COEX_SESSIONS) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "%s", unknown);
    return 0;
  }
  return slmCoexMsgWlanEvent(s, event);
}
// Reads byte 8, so a handler using it needs a minimum length of 9 in slmCoexAddMsgRows.
uint8_t msg_bss(const void* msg) { return static_cast<const uint8_t*>(msg)[8]; }
}  // namespace

uint32_t slmCoexBtampConnSetupStartMsgHandler(void*, uint32_t, uint8_t* done) {
  return btamp(done, true, 7, "slmCoexBtampConnSetupStartMsgHandler() Unknown Bss Ctxt");
}
uint32_t slmCoexBtampConnSetupStopMsgHandler(void*, uint32_t, uint8_t* done) {
  return btamp(done, false, 8, "slmCoexBtampConnSetupStopMsgHandler() Unknown Bss Ctxt");
}
uint32_t slmCoexBtampConnTerminatedMsgHandler(void*, uint32_t, uint8_t* done) {
  return btamp(done, false, 9, "slmCoexBtampConnTerminatedMsgHandler() Unknown Bss Ctxt");
}
uint32_t slmCoexConnSetupPostAssocMsgHandler(void* msg, uint32_t, uint8_t* done) {
  *done = 1;
  const uint8_t b = msg_bss(msg);
  if (b >= SLM_COEX_SESSIONS) {
    // Never an index into the session table.
    WLAN_LOG(WLAN_MODULE_SLM, 2, "slmCoexConnSetupPostAssocMsgHandler() Unknown Bss Ctxt (%u)", b);
    return SLM_STATUS_INVALID_BSS;
  }
  if (bss_valid(b)) {
    slmCoex_evalCoexCtrlFrmPhyRates(b);
    const uint8_t* rec = slmCommonGetBssPrivInfo(b)->halRecord;
    // The record holds the interval as a little-endian 16-bit number of 1024-microsecond units:
    // bytes 0x64 and 0x00 give 100 and thus 102400. It is stored before event 16 is raised.
    S(b).beaconIntervalUs = (uint32_t{rec[SLM_BSS_REC_BEACON_INTERVAL]} | uint32_t{rec[SLM_BSS_REC_BEACON_INTERVAL + 1]} << 8) * 1024;
    S(b).dtimPeriod = rec[SLM_BSS_REC_DTIM];
  }
  return slmCoexMsgWlanEvent(b, 16);
}
uint32_t slm2CxmThreeWireCfgHandler(void* msg, uint32_t, uint8_t* done) {
  *done = 1;
  const uint8_t* m = static_cast<const uint8_t*>(msg);
  WLAN_LOG(WLAN_MODULE_SLM, 4,
           "[SLM] slm2CxmThreeWireCfgHandler: allowBtHighPrioriy:%u, allowBtLowPriority:%u, promoteBtLowPriority:%u",
           m[8], m[9], m[10]);
  slmCoexSetCtrlBits(m[8], m[9], m[10]);
  // Enable bit 6 follows the three settings together and is cleared only when all of them are
  // zero. Entering a mode sets or clears the same bit again.
  if (m[8] || m[9] || m[10]) WLAN_Util_RegSetBits(COEX_REG_ENABLE, 1u << 6);
  else WLAN_Util_RegClearBits(COEX_REG_ENABLE, 1u << 6);
  return 0;
}
namespace {
// The P2P listen and action-frame messages: the BSS at byte 8, never an index past
// the session table.
uint32_t p2p_event(void* msg, uint8_t* done, uint32_t event, const char* name) {
  *done = 1;
  const uint8_t b = msg_bss(msg);
  if (b >= SLM_COEX_SESSIONS) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "%s() Unknown Bss Ctxt (%u)", name, b);
    return 0;
  }
  return slmCoexMsgWlanEvent(b, event);
}
}  // namespace
uint32_t slmCoexP2PListenMsgHandler(void* msg, uint32_t, uint8_t* done) {
  return p2p_event(msg, done, 29, "slmCoexP2PListenMsgHandler");
}
uint32_t slmCoexP2PSendActionMsgHandler(void* msg, uint32_t, uint8_t* done) {
  return p2p_event(msg, done, 30, "slmCoexP2PSendActionMsgHandler");
}

void slmCoexAddMsgRows(SlmMsgHandler* table, uint16_t* minLength) {
  struct Row {
    uint16_t id;
    SlmMsgHandler handler;
    uint16_t minLength;
  };
  // The minimum length is one more than the last byte a handler reads: 9 for those reading the BSS
  // at byte 8, 11 for the three-wire settings in bytes 8 to 10. The BT-AMP handlers do not read
  // the message, so 8 is enough. A handler that starts reading further needs a larger value here.
  const Row rows[] = {{0x10B, slmCoexBtampConnSetupStartMsgHandler, 8}, {0x10C, slmCoexBtampConnSetupStopMsgHandler, 8},
                      {0x10D, slmCoexBtampConnTerminatedMsgHandler, 8}, {0x12B, slmCoexConnSetupPostAssocMsgHandler, 9},
                      {0x135, slm2CxmThreeWireCfgHandler, 11},          {0x144, slmCoexP2PListenMsgHandler, 9},
                      {0x145, slmCoexP2PSendActionMsgHandler, 9}};
  for (const Row& r : rows) {
    // Both tables start at SLM_MSG_BASE, so an id must not lie below it, and both must reach as
    // far as 0x145.
    table[r.id - SLM_MSG_BASE] = r.handler;
    minLength[r.id - SLM_MSG_BASE] = r.minLength;
  }
}
