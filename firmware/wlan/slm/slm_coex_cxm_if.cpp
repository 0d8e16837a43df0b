// The two call tables between the link manager and the coexistence manager: the 22
// callbacks registered with the manager (operating mode, TSF, notice of absence,
// configuration, control bits, MCC, BTQM, TX power and SAR constraints, LTE
// commands, BMPS bypass, U-APSD advice, RX activity) and the link manager's
// wrappers of the manager's entries, the registration, and the host's
// avoid-frequency indication.
#include <cstring>

#include "hal_cfg.h"
#include "hal_msg.h"
#include "hal_table.h"
#include "hal_util.h"
#include "pwrsave_bmps_tsf.h"
#include "slm_coex_links.h"
#include "slm_coex_util.h"
#include "slm_mcc.h"
#include "slm_callees.h"
#include "wlan_pal.h"
#include "wlan_txpwr_mgr.h"

namespace {
// Bridges calls in both directions between the link manager and the coexistence manager.
// slmCoexInitCxmIf copies the callback table into static storage and registers it; from then on
// the manager's requests enter through that table, and thin adapters fit its shorter argument
// lists to the link manager's functions. Requests that change radio state, such as a mode change
// or a notice of absence, become jobs, while queries and power limits are answered in the call
// itself. In the other direction the slm2Cxm wrappers forward events to whichever manager entries
// are linked. Both directions share slmCoexContext, whose wlanPowered byte decides whether several
// requests are carried out, refused or put off.
constexpr const char* kLogSource = "slm_coex_cxm_if";
using namespace slm_coex;

// The length is 8 bytes ahead of the payload, a 4-byte count and four ranges of 8 bytes: 8 + 4 +
// 32 = 44. It has to grow with the range limit of 4 that slmCoexLteCommand and
// slmCoexSendHostAvoidFreqInd apply.
constexpr uint32_t kHostAvoidFreqInd = 233, kHostAvoidFreqLen = 44;
// The cellular limit and the SAR back-off use separate constraint ids, so each callback sets and
// clears its own entry.
constexpr uint8_t kWwanConstraint = 3, kSarConstraint = 2;

slmCoexContextRec& C() { return slmCoexContext; }

// --- Slot adapters: the manager's record gives some callbacks fewer arguments ----------
uint32_t bt_activity_query() {
  // Answers 0 unless WLAN is powered and the active session has a PS-Poll outstanding; the arbiter
  // register is not read before both hold.
  const slmCoexContextRec& c = C();
  if (c.wlanPowered != 1 || !S(slmCoex_getActiveSessionBssIdx()).psPollOutstanding) return 0;
  // The three-bit arbiter state is folded into four answers: 0 gives 0, 3 gives 2, 7 gives 3, and
  // the remaining states 1, 2, 4, 5 and 6 give 1.
  switch (bits(WLAN_Util_RegRead(COEX_REG_ARBITER), 1, 3)) {
    case 0: return 0;
    case 3: return 2;
    case 7: return 3;
    default: return 1;
  }
}
// The manager's slot passes no parameter, so the mode job gets 0 for it. A refusal while WLAN is
// unpowered comes back as -1.
int32_t enter_coex(uint32_t setting) { return static_cast<int32_t>(cxm2SlmOperatingMode(setting, 0)); }
uint32_t read_tsf(uint32_t* low, uint32_t* high) {
  return slm2CxmReadTsf(slmCoex_getActiveSessionBssIdx(), low, high);
}
// Declared ahead because the callback table needs its address and the definition follows the
// table.
uint32_t get_config(CxM_WlanProfileConfig* config, CxM_VictimConfig* victims);
// Takes three bytes from the manager. The enable bit follows their OR: {0, 1, 0} sets bit 6 and
// {0, 0, 0} clears it. A null pointer leaves the registers as they are.
uint32_t ctrl_bits(const void* bytes) {
  const uint8_t* b = static_cast<const uint8_t*>(bytes);
  if (!b) return 0;
  slmCoexSetCtrlBits(b[0], b[1], b[2]);
  if (b[0] || b[1] || b[2]) WLAN_Util_RegSetBits(COEX_REG_ENABLE, 1u << 6);
  else WLAN_Util_RegClearBits(COEX_REG_ENABLE, 1u << 6);
  return 0;
}
uint32_t mcc_pm_state(const void* bytes) {
  const uint8_t* b = static_cast<const uint8_t*>(bytes);
  // The session byte indexes mccPm, so 2 and above must be dropped here; the drop is silent, since
  // 0 is also the normal return.
  if (!b || b[1] >= SLM_COEX_SESSIONS) return 0;  // {pmIndication, session}
  // The valid byte is set together with the value, which tells an indication of 0 from no
  // indication at all.
  C().mccPm[b[1]] = {1, b[0]};
  return 0;
}
uint32_t btqm_vote(uint32_t on) {
  // Values other than 0 and 1 are ignored and still answered with 0.
  if (on == 0 || on == 1) slmCoexBtqmVote(on);
  return 0;
}
// Expects four consecutive words and hands them on in order; null is ignored.
uint32_t mcc_prefs(const void* words) {
  const uint32_t* w = static_cast<const uint32_t*>(words);
  if (w) mcc_CoexSchedPrefs(w[0], w[1], w[2], w[3]);
  return 0;
}
uint32_t dynamic_grant() {
  // The manager's grant call carries no duration or grant type: a WLAN grant of the
  // interval the manager set last.
  return cxm2SlmDynamicGrant(0, C().wlanIntervalLen + 15, 1);
}
// Sign-extends the dBm value into the unsigned return, so -3 dBm comes back as 0xfffffffd and the
// manager has to read it as signed. A failed read gives 0, the same as a real 0 dBm.
uint32_t current_tx_power() {
  int8_t dBm = 0;
  return cxm2SlmGetCurrentWlanTxPower(&dBm) == 0 ? static_cast<uint32_t>(static_cast<int32_t>(dBm)) : 0;
}
int32_t tx_power_constraint(uint32_t power, uint32_t set) {
  return cxm2SlmSetResetWlanTxPowerGlobalConstraint(static_cast<int8_t>(power), set);
}
int32_t cts2s_on_sta(uint32_t value) {
  C().isCts2sOnSta = static_cast<uint8_t>(value);
  return 0;
}
// Records the bypass for the active session and couples it to that session's PM-frame request.
// Switching on sets both. Switching off clears the request too, except in operating modes 0 and 1,
// where it keeps its value: in mode 1 with the request at 1, an off call leaves bmpsBypass 0 and
// pmFrameRequest 1.
uint32_t bmps_bypass(uint32_t on) {
  const uint8_t s = slmCoex_getActiveSessionBssIdx();
  slmCoexSessionInfo& x = S(s);
  WLAN_LOG(WLAN_MODULE_SLM, 4, "[SLM Coex] BMPS Bypass %d, %d, %d", x.pmFrameRequest, on, C().opMode);
  x.bmpsBypass = static_cast<uint8_t>(on);
  if (on || !(C().opMode == 0 || C().opMode == 1)) x.pmFrameRequest = static_cast<uint8_t>(on);
  return 0;
}
uint32_t uapsd_indication(uint32_t on) {
  slmCoexuAPSDIndication(static_cast<uint8_t>(on));
  WLAN_LOG(WLAN_MODULE_SLM, 4, "[SLM Coex] Uapsd indication from CXM %d", on);
  return 0;
}

// The initialisers are positional, so their order is the manager's slot order. The compiler
// catches a swap between different signatures, but btqm_vote, bmps_bypass and uapsd_indication
// share one, as do ctrl_bits, mcc_pm_state and mcc_prefs; exchanging two of those would build and
// send calls to the wrong handler.
const CxM_WlanCallbacks kCxm2Slm = {bt_activity_query,
                                    cxm2SlmStartInterval,
                                    enter_coex,
                                    read_tsf,
                                    cxm2SlmSetNoaOn,
                                    cxm2SlmSetNoaOff,
                                    get_config,
                                    ctrl_bits,
                                    mcc_pm_state,
                                    btqm_vote,
                                    mcc_prefs,
                                    dynamic_grant,
                                    cxm2SlmSetResetWlanSARBackoff,
                                    current_tx_power,
                                    tx_power_constraint,
                                    slmCoexLteCommand,
                                    slmIsrCoexTimer,
                                    cts2s_on_sta,
                                    bmps_bypass,
                                    uapsd_indication,
                                    slmCoexRxActivityEval,
                                    cxm2SlmNotifyBTConnState};
// The copy whose address goes to the manager. It has static storage, so the pointer stays valid
// after registration returns.
CxM_WlanCallbacks g_registered;
bool g_hostHasRanges;  // the host holds ranges to avoid from the last indication

// Fills both of the manager's records from slmCoexHalCfg. Unlike most callbacks here it returns 1
// for success; 0 means a null argument or no configuration loaded yet, and then neither record is
// touched.
uint32_t get_config(CxM_WlanProfileConfig* config, CxM_VictimConfig* victims) {
  const slmCoexHalConfig* h = slmCoexHalCfg;
  if (!config || !victims || !h) return 0;
  // The configuration words in the manager's order: 16 words from execMode on,
  // the two interval sets, the maxima, the SCO share, the DHCP values and the NAV option.
  uint32_t words[32] = {};
  // The record is built as a flat word array: 0-15 the configuration words, 16-19 the Bluetooth
  // intervals, 20-23 the WLAN intervals, 24-29 the tail ending with the NAV option. Words 30 and
  // 31 stay 0. A field moved in the manager's record needs the same move here, because the copy
  // goes by position and not by name.
  std::memcpy(words, h->words, sizeof h->words);
  std::memcpy(words + 16, h->btIntervals, sizeof h->btIntervals);
  std::memcpy(words + 20, h->wlanIntervals, sizeof h->wlanIntervals);
  const uint32_t tail[6] = {h->btMax, h->wlanMax, h->scoPercent, h->dhcpA2dp, h->dhcpSco, h->isNavBasedOnStaDuringSco};
  std::memcpy(words + 24, tail, sizeof tail);
  // Keeps the copy below from reading past the 32 words if the manager's record grows.
  static_assert(sizeof(CxM_WlanProfileConfig) <= sizeof words, "the configuration record fits");
  std::memcpy(static_cast<void*>(config), words, sizeof *config);
  WLAN_LOG(WLAN_MODULE_SLM, 4,
           "[SLM] slm2CxmGetConfig: pSysCfg:%p, execMode:%u, btcDhcpBtSlotsToBlock:%u, btcA2dpDhcpBtSubIntervals:%u",
           static_cast<const void*>(h), h->words[0], h->words[1], h->words[2]);
  WLAN_LOG(WLAN_MODULE_SLM, 4, "[SLM] slm2CxmGetConfig: BT intervals INQ PAGE CONN LE (%u %u %u %u)", h->btIntervals[0],
           h->btIntervals[1], h->btIntervals[2], h->btIntervals[3]);
  WLAN_LOG(WLAN_MODULE_SLM, 4, "[SLM] slm2CxmGetConfig: WLAN intervals INQ PAGE CONN LE (%u %u %u %u)",
           h->wlanIntervals[0], h->wlanIntervals[1], h->wlanIntervals[2], h->wlanIntervals[3]);
  WLAN_LOG(WLAN_MODULE_SLM, 4, "[SLM] slm2CxmGetConfig: BT MAX, WLAN MAX, SCO perc, DHCP a2dp, DHCP sco (%u %u %u %u %u)",
           h->btMax, h->wlanMax, h->scoPercent, h->dhcpA2dp, h->dhcpSco);
  WLAN_LOG(WLAN_MODULE_SLM, 4, "[SLM] slm2CxmGetConfig: isNavBasedOnStaDuringSco (%u)", h->isNavBasedOnStaDuringSco);
  // Each victim array in the HAL configuration has ten entries, so CXM_VICTIM_ENTRIES must not
  // exceed 10.
  for (int i = 0; i < CXM_VICTIM_ENTRIES; ++i) {
    victims->lteRange[i] = h->victimWANFreq[i];
    victims->wlanChan[i] = h->victimWLANFreq[i];
    victims->params[i] = h->victimConfig[i];
    victims->flags[i] = h->victimConfig2[i];
    WLAN_LOG(WLAN_MODULE_SLM, 4,
             "[SLM] slm2CxmGetConfig: [%d] mwsCoexConfig->victimWANFreq=0x%x, mwsCoexConfig->victimWLANFreq=0x%x, "
             "mwsCoexConfig->victimConfig=0x%x, mwsCoexConfig->victimConfig2=0x%x",
             i, h->victimWANFreq[i], h->victimWLANFreq[i], h->victimConfig[i], h->victimConfig2[i]);
  }
  // The single victim settings come from two arrays: victimWords gives the configuration word and
  // the transmit-active mode, and the first word of victimExtra gives the window.
  victims->config = h->victimWords[0];
  victims->txActiveMode = h->victimWords[1];
  victims->tdmWindow = h->victimExtra[0];
  return 1;
}
}  // namespace

// Null until slmCoexLoadHalCfg has run. The readers here test for it: get_config then returns 0,
// and the SAR callback takes a back-off of 0, which it treats as disabled.
const slmCoexHalConfig* slmCoexHalCfg = nullptr;

// The HAL's coexistence configuration is the set of configuration items the firmware
// configuration block copies for coexistence: items 76-78 and 84-96 are the 16 words
// from the execution mode on (their limits are the manager's duration clamps), 166-169
// the Bluetooth inquiry, page, connection and LE intervals and 174 the NAV option. No
// item carries WLAN intervals, maxima or victim entries: they stay 0, and the manager
// then uses its built-in victim table.
void slmCoexLoadHalCfg(tHalMacContext* pMac) {
  // Static because slmCoexHalCfg keeps pointing at it after the return.
  static slmCoexHalConfig cfg;
  // Clears what an earlier run left, so fields not assigned below read 0. That includes
  // sarBackoffDbm, which cxm2SlmSetResetWlanSARBackoff takes as no back-off configured.
  cfg = slmCoexHalConfig{};
  // The index here is the word's place in the manager's record, and the item numbers jump after
  // the third: words[2] is item 78, words[3] is item 84 and words[15] is item 96. Reordering the
  // list would shift the manager's settings.
  constexpr uint32_t kWordItems[16] = {76, 77, 78, 84, 85, 86, 87, 88, 89, 90, 91, 92, 93, 94, 95, 96};
  for (uint32_t i = 0; i < 16; ++i) cfg.words[i] = halCfg_Value(pMac, kWordItems[i]);
  for (uint32_t i = 0; i < 4; ++i) cfg.btIntervals[i] = halCfg_Value(pMac, 166 + i);
  cfg.isNavBasedOnStaDuringSco = halCfg_Value(pMac, 174);
  // Published after the fields are filled, so on the first run the pointer never leads to a
  // half-filled record.
  slmCoexHalCfg = &cfg;
}

const CxM_WlanCallbacks* slmCoexCxmCallbacks(void) { return &kCxm2Slm; }

// --- Registration --------------------------------------------------------------------------
int (*slmCoexRegisterEntry)(const CxM_WlanCallbacks* record) = nullptr;

// Registers a copy of the callback table with the manager, preferring the entry in
// slmCoexRegisterEntry when one is set. There is no return value: a refusal, or -1 when neither
// entry exists, is logged and start-up goes on.
void slmCoexInitCxmIf(void) {
  g_registered = kCxm2Slm;
  // Cleared before the registration call, so an empty avoid list that arrives during it is already
  // judged against a fresh start.
  g_hostHasRanges = false;
  int (*reg)(const CxM_WlanCallbacks*) = slmCoexRegisterEntry ? slmCoexRegisterEntry : CxM_CP_wlanRegister;
  const int r = reg ? reg(&g_registered) : -1;
  if (r != 0) WLAN_LOG(WLAN_MODULE_SLM, 2, "slmCoexInitCxmIf failed to register callbacks with CxM (%d)\n", r);
}

// --- Callbacks --------------------------------------------------------------------------------
uint32_t cxm2SlmOperatingMode(uint32_t mode, uint32_t parameter) {
  // Queues the mode change as job 29 and does not enter the mode itself. A return of 0 therefore
  // means the job was posted, not that the mode is active; with WLAN unpowered nothing is posted
  // and the result is -1.
  WLAN_LOG(WLAN_MODULE_SLM, 4, "cxm2SlmOperatingMode:  mode(%d), parameter(%d)", mode, parameter);
  if (C().wlanPowered != 1) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "[WWAN COEX]cxm2SlmOperatingMode:  SLM_CXM_FAIL");
    return static_cast<uint32_t>(-1);
  }
  const uint32_t p[2] = {mode, parameter};
  return post_job(29, p, sizeof p);
}

uint32_t slm2CxmReadTsf(uint8_t bssIdx, uint32_t* low, uint32_t* high) {
  // Returns with both outputs untouched when WLAN is unpowered or a pointer is null. The return
  // value is 0 here as well, so callers should initialise the two words.
  if (C().wlanPowered == 0 || !low || !high) return 0;
  uint64_t t;
  // A valid BSS gives its own TSF as power save keeps it; for other indexes the hardware TSF
  // registers stand in, with a warning in the log.
  if (bss_valid(bssIdx)) {
    t = PwrSave_GetBssTsf(halBssTableGetBssInfo(bssIdx));
  } else {
    WLAN_LOG(WLAN_MODULE_SLM, 3, "slm2CxmReadTsf() Unknown Bss Ctxt (%u)", bssIdx);
    const uint32_t hi = WLAN_Util_RegRead(COEX_REG_TSF_HI), lo = WLAN_Util_RegRead(COEX_REG_TSF_LO);
    t = uint64_t{hi} << 32 | lo;
  }
  *low = static_cast<uint32_t>(t);
  *high = static_cast<uint32_t>(t >> 32);
  return 0;
}

// Stores a notice-of-absence request in the active session and sends nothing. It also resets the
// active flag and the start TSF, so whatever an earlier schedule left in them is lost. The status
// and cts fields are not touched, which lets cxm2SlmSetNoaOn set them beforehand.
uint32_t slmCxmCP2WlanSetNoaParams(uint8_t type, uint32_t duration, uint32_t interval, uint32_t count, uint32_t,
                                   uint8_t syncPending, uint8_t requested) {
  auto& n = S(slmCoex_getActiveSessionBssIdx()).noa;
  n.type = type;
  n.duration = duration;
  n.interval = interval;
  // Keeps the low 8 bits although the field has 16: a count of 255 is stored as 255, a count of
  // 256 as 0.
  n.intervalCount = static_cast<uint16_t>(count & 0xff);
  n.syncPending = syncPending;
  n.requested = requested;
  n.active = 0;
  n.startTsf = 0;
  WLAN_LOG(WLAN_MODULE_SLM, 4,
           "[SLM]slmCxmCP2WlanSetNoaParams: noaSyncPending(%u), noaActive(%d), noaType(%d), uDuration(%d),       "
           "uInterval(%d), tIntervalCount(%u),uStartTsfHi(%d) ,uStartTsfLo(%d)",
           n.syncPending, n.active, n.type, n.duration, n.interval, n.intervalCount, 0, 0);
  return 0;
}

uint32_t cxm2SlmSetNoaOn(uint32_t absentTime, uint32_t intervalTime, uint32_t intervalCount) {
  WLAN_LOG(WLAN_MODULE_SLM, 4, "cxm2SlmSetNoaOn:  tAbsentTime(%d), tIntervalTime(%d), tIntervalCount(%u)", absentTime,
           intervalTime, intervalCount);
  auto& n = S(slmCoex_getActiveSessionBssIdx()).noa;
  // Status 4 is turned into 128 with the CTS flag raised; with another status both fields keep
  // their values.
  if (n.status == 4) {
    n.cts = 1;
    n.status = 128;
  }
  // Marks the schedule as requested and pending but posts no message. syncPending stays 1 until
  // sendNoASetMsg gets its job accepted.
  slmCxmCP2WlanSetNoaParams(2, absentTime, intervalTime, intervalCount, 0, 1, 1);
  return 0;
}

// Cancels by sending a descriptor of type 2 with duration, interval and count 0, whose first word
// is then 0x40000000. Unlike cxm2SlmSetNoaOn it posts the message at once. The parameters must be
// cleared first, since sendNoASetMsg reads them from the session; the manager is told status 0
// whether or not the post succeeded.
uint32_t cxm2SlmSetNoaOff(void) {
  slmCxmCP2WlanSetNoaParams(2, 0, 0, 0, 0, 0, 0);
  sendNoASetMsg();
  slm2CxmSetNoaStatusStub(0);
  return 0;
}

uint32_t sendNoASetMsg(void) {
  WLAN_LOG(WLAN_MODULE_SLM, 4, "[SLM] sendNoASetMsg");
  const uint8_t s = slmCoex_getActiveSessionBssIdx();
  auto& n = S(s).noa;
  // {u16 2, u16 48, the 48-byte descriptor}: BSS index, then two NoA slots of
  // {type << 29 | duration, interval, count, start TSF}.
  uint8_t p[52] = {};
  p[0] = 2;
  p[2] = 48;
  p[4] = s;
  // Type 2 fills the first slot at byte 8, other types the second at byte 24. Each slot is 16
  // bytes, and the unused one goes out as zeros.
  const uint32_t at = n.type == 2 ? 8 : 24;
  // The type takes the top three bits and the duration the lower 29. Type 2 with a duration of
  // 5000 (0x1388) gives 0x40001388. The mask stops a longer duration from running into the type
  // bits; the start TSF is cut to its low word.
  const uint32_t w[4] = {uint32_t{n.type} << 29 | (n.duration & 0x1fffffff), n.interval, n.intervalCount,
                         static_cast<uint32_t>(n.startTsf)};
  std::memcpy(p + at, w, sizeof w);
  const uint32_t r = post_job(30, p, sizeof p);
  if (r == 0) {
    // Cleared once the job is accepted; after a failed post the flag stays set and the schedule
    // still counts as unsent.
    n.syncPending = 0;
    WLAN_LOG(WLAN_MODULE_SLM, 4, "noaMsgSent:  noaType(%u) uDuration(%u) uInterval(%u), uIntervalCnt(%u) uStartTsfLo(%u)",
             n.type, n.duration, n.interval, n.intervalCount, static_cast<uint32_t>(n.startTsf));
  } else {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "[SLM] sendNoASetMsg: slmMsgSend returned FAILURE with status:%d", r);
  }
  return r;
}

uint32_t cxm2SlmGetCurrentWlanTxPower(int8_t* dBm) {
  WLAN_LOG(WLAN_MODULE_SLM, 4, ">cxm2SlmGetCurrentWlanTxPower");
  tHalMacContext* pMac = halGetMacContext();
  // Stays 5 if there is no HAL context. The output is then not written, so callers should look at
  // it after a 0 status.
  uint32_t status = 5;
  if (!pMac) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "cxm2SlmGetCurrentWlanTxPower :Couldn't get HAL Global Context");
  } else {
    status = wlanTxPwrMgr_GetCurrentTxPwrDbm(pMac, dBm);
    if (status == 0) WLAN_LOG(WLAN_MODULE_SLM, 4, "cxm2SlmGetCurrentWlanTxPower %d", *dBm);
    else WLAN_LOG(WLAN_MODULE_SLM, 2, "cxm2SlmGetCurrentWlanTxPower Failed with Status 0x%X", status);
  }
  WLAN_LOG(WLAN_MODULE_SLM, 4, "<cxm2SlmGetCurrentWlanTxPower 0x%X", status);
  return status;
}

// Sets or releases the manager's cellular power limit. A set of 1 stores the power; other values
// release the limit and ignore the power argument. Storing and applying are separate steps, and
// the second needs WLAN powered.
int32_t cxm2SlmSetResetWlanTxPowerGlobalConstraint(int8_t power, uint32_t set) {
  tHalMacContext* pMac = halGetMacContext();
  uint32_t status = 5;
  if (pMac) {
    status = set == 1 ? wlanTxPwrMgr_SetConstraintGlobal(pMac, kWwanConstraint, power)
                      : wlanTxPwrMgr_ResetConstraintGlobal(pMac, kWwanConstraint);
    if (status != 0) {
      WLAN_LOG(WLAN_MODULE_SLM, 2,
               "cxm2SlmSetResetWlanTxPowerGlobalConstraint WlanTxPwrMgr_SetConstraintGlobal() Failed with Status 0x%X",
               status);
    } else if (C().wlanPowered == 1) {
      WLAN_LOG(WLAN_MODULE_SLM, 4, "[APPLY_CONSTRAINT]Send WLAN Apply Constraint as WLAN POWER ON\n");
      status = wlanTxPwrMgr_ApplyConstraintsToAll(pMac);
      if (status != 0)
        WLAN_LOG(WLAN_MODULE_SLM, 2, "[APPLY_CONSTRAINT]ApplyConstraintsToAll Failed 0x%X", status);
    } else {
      // Stored in the constraint manager; LTE command 6 applies it once WLAN is up.
      WLAN_LOG(WLAN_MODULE_SLM, 4, "[APPLY_CONSTRAINT]Delay WLAN Apply Constraint as WLAN POWER OFF\n");
      // Reports 5 although the constraint change itself was accepted, so a caller cannot take 5 to
      // mean that nothing was stored.
      status = 5;
    }
  }
  WLAN_LOG(WLAN_MODULE_SLM, 4, "<cxm2SlmSetResetWlanTxPowerGlobalConstraint halStatus 0x%X\n", status);
  return static_cast<int32_t>(status);
}

int32_t cxm2SlmSetResetWlanSARBackoff(uint32_t apply) {
  WLAN_LOG(WLAN_MODULE_SLM, 4, ">cxm2SlmSetResetWlanSARBackoff");
  tHalMacContext* pMac = halGetMacContext();
  uint32_t status = 0;
  if (!pMac) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "cxm2SlmSetResetWlanSARBackoff : Couldn't get HAL Global Context");
    status = 5;
  } else {
    // Starts at -1, the value the branches below read as no back-off in place. The stored
    // constraint serves as the state, so a repeated apply or remove ends with a log line and no
    // new power setting.
    int8_t current = -1;
    status = wlanTxPwrMgr_GetConstraintGlobal(pMac, kSarConstraint, &current);
    // With a configured back-off of 0 both directions do nothing beyond logging, and the status
    // stays 0.
    const int8_t backoff = slmCoexHalCfg ? slmCoexHalCfg->sarBackoffDbm : 0;
    if (status != 0) {
      WLAN_LOG(WLAN_MODULE_SLM, 2,
               "cxm2SlmSetResetWlanSARBackoff : ERROR - wlanTxPwrMgr_GetConstraintGlobal() failed. Cannot Set/Reset SAR backoff !");
    } else if (backoff == 0) {
      WLAN_LOG(WLAN_MODULE_SLM, 3, "cxm2SlmSetResetWlanSARBackoff : SAR is NOT enabled! bOtherTxON = %d", apply);
    } else if (apply == 1) {
      if (current != -1) {
        WLAN_LOG(WLAN_MODULE_SLM, 4,
                 "cxm2SlmSetResetWlanSARBackoff : SAR backoff was already applied, so need not Apply now !");
      } else {
        WLAN_LOG(WLAN_MODULE_SLM, 4, "[SAR] cxm2SlmSetResetWlanSARBackoff : Applying SAR backoff = %d dBm!", backoff);
        status = wlanTxPwrMgr_SetConstraintGlobal(pMac, kSarConstraint, backoff);
        if (status == 0) status = wlanTxPwrMgr_ApplyConstraintsToAll(pMac);
      }
    } else if (current == -1) {
      WLAN_LOG(WLAN_MODULE_SLM, 4,
               "cxm2SlmSetResetWlanSARBackoff : SAR backoff was not applied, so need not Remove anything !");
    } else {
      // Removal lifts the limit to 21 dBm on every BSS, then clears the constraint
      // without applying again.
      WLAN_LOG(WLAN_MODULE_SLM, 4, "[SAR] cxm2SlmSetResetWlanSARBackoff : Removing SAR backoff = %d dBm!", 21);
      // Each step runs only if the one before succeeded. The limit has to be raised and applied
      // before it is cleared, because the clearing is not followed by an apply and would by itself
      // leave the BSSes at the reduced power.
      status = wlanTxPwrMgr_SetConstraintGlobal(pMac, kSarConstraint, 21);
      if (status == 0) status = wlanTxPwrMgr_ApplyConstraintsToAll(pMac);
      if (status == 0) status = wlanTxPwrMgr_ResetConstraintGlobal(pMac, kSarConstraint);
    }
  }
  WLAN_LOG(WLAN_MODULE_SLM, 4, "<cxm2SlmSetResetWlanSARBackoff 0x%X", status);
  return static_cast<int32_t>(status);
}

// Dispatches the manager's numbered LTE requests. Only command 4 uses the value pointer. The
// return is 0 or the post's result on the normal paths, 9 when commands 0, 1 or 5 find WLAN
// unpowered, 38 for a null range list and 25 for an unknown command.
int32_t slmCoexLteCommand(uint32_t command, const void* value) {
  slmCoexContextRec& c = C();
  switch (command) {
    case 0:
    case 1: {
      if (c.wlanPowered == 0) return 9;
      if (command == 1) {
        WLAN_LOG(WLAN_MODULE_SLM, 4, "[LTE Coex] Start rx monitoring");
        // The records of both sessions are cleared before the job is posted, so monitoring starts
        // from zero. Stopping leaves them as they are.
        for (auto& x : c.session) std::memset(x.rxActivity, 0, sizeof x.rxActivity);
      } else {
        WLAN_LOG(WLAN_MODULE_SLM, 4, "[LTE Coex] Stop rx monitoring");
      }
      const uint32_t on = command;
      // The command number doubles as the job's on/off word: 1 starts, 0 stops.
      return static_cast<int32_t>(post_job(50, &on, sizeof on));
    }
    case 2: slmCoexBtqmVote(0); return 0;
    case 3: slmCoexBtqmVote(1); return 0;
    case 4: {
      if (!value) {
        WLAN_LOG(WLAN_MODULE_SLM, 2, "[CA] pRange is NULL!!!");
        return 38;
      }
      // The manager's list: {count, then {start, end} for each of four ranges}.
      uint32_t ranges[9];
      // Copies all nine words whatever the count says, so the manager must supply the full 36
      // bytes even for a shorter list. Working on a copy also allows the count to be limited
      // without writing to the manager's memory.
      std::memcpy(ranges, value, sizeof ranges);
      if (ranges[0] > 4) {
        WLAN_LOG(WLAN_MODULE_SLM, 3, "[CA] count = %d is more than 4!!!", ranges[0]);
        ranges[0] = 4;
      }
      for (uint32_t i = 0; i < ranges[0]; ++i)
        WLAN_LOG(WLAN_MODULE_SLM, 4, "[CA] Range %d: Avoid %d kHz -> %d kHz", i, ranges[1 + 2 * i], ranges[2 + 2 * i]);
      // The host starts with nothing to avoid: an empty list changes something only
      // after ranges were sent (the manager hands its empty list over at every start).
      if (ranges[0] == 0 && !g_hostHasRanges) return 0;
      slmCoexSendHostAvoidFreqInd(ranges);
      // An empty list that was sent clears the flag again, so a second empty list in a row is
      // dropped by the test above.
      g_hostHasRanges = ranges[0] != 0;
      return 0;
    }
    case 5:
      if (c.wlanPowered == 0) return 9;
      return static_cast<int32_t>(post_job(70, nullptr, 0));
    case 6: {
      WLAN_LOG(WLAN_MODULE_SLM, 4, "[APPLY_CONSTRAINT]Send Delayed ApplyConstraintsToAll");
      tHalMacContext* pMac = halGetMacContext();
      // Applies the constraints that were stored while WLAN was off. A failure, or a missing HAL
      // context, is logged and the command still returns 0.
      const uint32_t r = pMac ? wlanTxPwrMgr_ApplyConstraintsToAll(pMac) : 5;
      if (r != 0) WLAN_LOG(WLAN_MODULE_SLM, 2, "[APPLY_CONSTRAINT]Delayed ApplyConstraintsToAll Failed %d", r);
      return 0;
    }
    default:
      WLAN_LOG(WLAN_MODULE_SLM, 2, "[SLM Coex] Invalid command: 0x%x", command);
      return 25;
  }
}

uint32_t cxm2SlmNotifyBTConnState(uint32_t state) {
  WLAN_LOG(WLAN_MODULE_SLM, 4, "cxm2SlmNotifyBTConnState(%u)", state);
  return 0;
}

// Builds and sends the host message with the frequency ranges to avoid. An empty list still
// produces a message, with count 0, which is how the host learns that earlier ranges no longer
// hold.
void slmCoexSendHostAvoidFreqInd(const uint32_t* ranges) {
  if (!ranges) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "[CA] slmCoexSendHostAvoidFreqInd: pRange is NULL!!");
    return;
  }
  tHalMacContext* pMac = halGetMacContext();
  uint8_t* m = halUtil_NewHostMsg(pMac, kHostAvoidFreqInd, kHostAvoidFreqLen);
  if (!m) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "malloc fail");
    return;
  }
  // The limit is repeated here because the function can also be called directly. A larger count
  // would write past the 44-byte message: a fifth range would start at byte 44.
  uint32_t count = ranges[0];
  if (count > 4) {
    WLAN_LOG(WLAN_MODULE_SLM, 3, "[CA] avoidCount is greater than 4!!!");
    count = 4;
  }
  std::memcpy(m + 8, &count, 4);
  for (uint32_t i = 0; i < count; ++i) {
    // Range i has its start at byte 12 + 8i and its end at 16 + 8i. The last one, i = 3, uses
    // bytes 36 to 43 and fills the message exactly.
    std::memcpy(m + 12 + 8 * i, &ranges[1 + 2 * i], 4);
    std::memcpy(m + 16 + 8 * i, &ranges[2 + 2 * i], 4);
    WLAN_LOG(WLAN_MODULE_SLM, 4, "[CA] range %d: start = %d, end = %d", i, ranges[1 + 2 * i], ranges[2 + 2 * i]);
  }
  WLAN_LOG(WLAN_MODULE_SLM, 4, "[CA] Send msg to host.");
  // The buffer is freed here for result 2 alone; after other results this function must not touch
  // it again.
  if (halSendUmacMsg(pMac, m, kHostAvoidFreqLen) == 2) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "[CA] Message sent failed. Free the command Buffer.");
    palFreeCommandBuff(m);
  }
}

// --- slm2Cxm: the link manager's calls into the manager ------------------------------------
#define SLM2CXM_LOG(fmt, ...) WLAN_LOG(WLAN_MODULE_SLM, 4, fmt, __VA_ARGS__)
// The wrappers test the manager entry's address before the call, which lets the link manager run
// without that entry: the wrapper then returns 0, just as a successful call may. New wrappers need
// the same test.
uint32_t slm2CxmWlanEventStub(uint32_t event, uint32_t bssIdx) {
  SLM2CXM_LOG("slm2CxmWlanEventStub(%u, %u)", event, bssIdx);
  return CxM_MSG_WLAN2CP_Event ? static_cast<uint32_t>(CxM_MSG_WLAN2CP_Event(event, bssIdx)) : 0;
}
uint32_t slm2CxmWlanChannelStub(uint32_t channel) {
  SLM2CXM_LOG("slm2CxmWlanChannelStub(%u)", channel);
  return CxM_MSG_WLAN2CP_WlanChannel ? static_cast<uint32_t>(CxM_MSG_WLAN2CP_WlanChannel(channel)) : 0;
}
// Forwards without a log line, as do the early grant release and the two timer wrappers below.
uint32_t slm2CxmBeaconNotice(uint32_t tsf, uint32_t intervalUs, uint32_t lastTsf, uint32_t dtim, uint32_t session,
                             uint32_t dhcp) {
  return CxM_DP_wlanBeaconNotice ? static_cast<uint32_t>(CxM_DP_wlanBeaconNotice(tsf, intervalUs, lastTsf, dtim, session, dhcp))
                                 : 0;
}
uint32_t slm2CxmEarlyGrantRelease(void) {
  if (CxM_DP_wlanEarlyGrantRelease) CxM_DP_wlanEarlyGrantRelease();
  return 0;
}
void slm2CxmPowerEventStub(uint32_t event) {
  SLM2CXM_LOG("slm2CxmPowerEventStub(%u)", event);
  if (CxM_DP_wlanPowerEvent) CxM_DP_wlanPowerEvent(event);
}
// The signed status is passed on as an unsigned word, so -1 reaches the manager as 0xffffffff.
uint32_t slm2CxmEnterModeCompleteStub(int32_t status, uint32_t mode) {
  SLM2CXM_LOG("slm2CxmEnterModeCompleteStub(%d, %u)", status, mode);
  return CxM_MSG_WLAN2CP_ModeAck ? static_cast<uint32_t>(CxM_MSG_WLAN2CP_ModeAck(static_cast<uint32_t>(status), mode))
                                 : 0;
}
uint32_t slm2CxmSetNoaStatusStub(uint32_t status) {
  SLM2CXM_LOG("slm2CxmSetNoaStatusStub(%u)", status);
  return CxM_MSG_WLAN2CP_SetNoaStatus ? static_cast<uint32_t>(CxM_MSG_WLAN2CP_SetNoaStatus(status)) : 0;
}
uint32_t slm2CxmHostReadyStub(uint32_t status) {
  SLM2CXM_LOG("slm2CxmHostReadyStub(%u)", status);
  return CxM_MSG_WLAN2CP_SetHostReady ? static_cast<uint32_t>(CxM_MSG_WLAN2CP_SetHostReady(status)) : 0;
}
uint32_t slm2CxmMccIndication(uint32_t type, uint32_t session, uint32_t timeUs) {
  SLM2CXM_LOG("slm2CxmMccIndication(%u, %u, %u)", type, session, timeUs);
  if (CxM_DP_wlanMccInd) CxM_DP_wlanMccInd(type, session, timeUs);
  return 0;
}
uint32_t slm2CxmWlanActivityStateStub(uint32_t state, uint32_t session) {
  SLM2CXM_LOG("slm2CxmWlanActivityStateStub(%u, %u)", state, session);
  return CxM_MSG_WLAN2CP_WlanActivityState ? static_cast<uint32_t>(CxM_MSG_WLAN2CP_WlanActivityState(state, session))
                                           : 0;
}
uint32_t slm2CxmWlanEventExtendedStub(uint32_t event, uint32_t bssIdx, uint32_t staIdx) {
  SLM2CXM_LOG("slm2CxmWlanEventExtendedStub(%u, %u, %u)", event, bssIdx, staIdx);
  return CxM_MSG_WLAN2CP_ExEvent ? static_cast<uint32_t>(CxM_MSG_WLAN2CP_ExEvent(event, bssIdx, staIdx)) : 0;
}
// The argument b is forwarded but does not appear in the log line.
uint32_t slm2CxmWlanRxMonitorStub(uint32_t rssi, uint32_t state, uint32_t total, uint32_t b, uint32_t session) {
  SLM2CXM_LOG("slm2CxmWlanRxMonitorStub(%u, %u, %u, %u)", rssi, state, total, session);
  return CxM_MSG_WLAN2CP_RxMonitor ? static_cast<uint32_t>(CxM_MSG_WLAN2CP_RxMonitor(rssi, state, total, b, session))
                                   : 0;
}
uint32_t slm2CxmTimerStop(void) {
  if (CxM_TIMER_StopWlanGrant) CxM_TIMER_StopWlanGrant();
  return 0;
}
uint32_t slm2CxmTimerStart(uint32_t timeoutUs) {
  if (CxM_TIMER_ArmWlanGrant) CxM_TIMER_ArmWlanGrant(timeoutUs);
  return 0;
}
// The manager's entry takes two words; the first is fixed at 0 and the session goes second.
uint32_t slm2CxmWlanTbttStub(uint32_t session) {
  SLM2CXM_LOG("slm2CxmWlanTbttStub(%u)", session);
  return CxM_DP_wlanClientStatus ? static_cast<uint32_t>(CxM_DP_wlanClientStatus(0, session)) : 0;
}
uint32_t slm2CxmShortPreferPspollStub(uint32_t usage, uint32_t bssIdx) {
  SLM2CXM_LOG("slm2CxmShortPreferPspollStub(%u, %u)", usage, bssIdx);
  return CxM_MSG_WLAN2CP_ShortPreferPspoll ? static_cast<uint32_t>(CxM_MSG_WLAN2CP_ShortPreferPspoll(usage, bssIdx))
                                           : 0;
}
// The manager has no entry for the short scheme's PS-Poll preference yet: the change
// is logged only.
uint32_t slm2CxmShortSchemePreference(uint32_t on) {
  // A repeated value returns early, so the log shows changes and not every call.
  if (C().lastShortPrefer == on) return 0;
  C().lastShortPrefer = static_cast<uint8_t>(on);
  SLM2CXM_LOG("slm2CxmShortSchemePreference(%u)", on);
  return 0;
}

// Gives callers that know just a slot number and one word a single way in. The numbers must match
// the manager's slot order; a slot whose wrapper needs more arguments, or none, ends in the
// default branch with a warning.
uint32_t slmCoexNotify(uint32_t slot, uint32_t argument) {
  switch (slot) {
    case 1: return slm2CxmWlanChannelStub(argument);
    // This wrapper returns nothing, so the slot answers 0.
    case 4: slm2CxmPowerEventStub(argument); return 0;
    case 6: return slm2CxmSetNoaStatusStub(argument);
    case 7: return slm2CxmHostReadyStub(argument);
    case 16: return slm2CxmWlanTbttStub(argument);
    case 19: return slm2CxmShortSchemePreference(argument);
    default:
      WLAN_LOG(WLAN_MODULE_SLM, 3, "slmCoexNotify: slot (%u) takes no single word, not called", slot);
      return 0;
  }
}
uint32_t slm2Cxm_HostReady(uint32_t ready) { return slm2CxmHostReadyStub(ready); }
uint32_t slmCoexIbssBeaconInterval(uint8_t bssIdx, uint32_t intervalUs) {
  // Checked before the call because the index selects one of the manager's two session records.
  if (bssIdx >= SLM_COEX_SESSIONS) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "slmCoexIbssBeaconInterval() Invalid bssIdx (%u)", bssIdx);
    return 0;
  }
  SLM2CXM_LOG("slmCoexIbssBeaconInterval(%u, %u)", bssIdx, intervalUs);
  // The manager takes the interval first and the session second, the reverse of this function's
  // own order.
  return CxM_DP_wlanIbssBeacon ? static_cast<uint32_t>(CxM_DP_wlanIbssBeacon(intervalUs, bssIdx)) : 0;
}
#undef SLM2CXM_LOG
