// The coexistence manager's Bluetooth callbacks and the CP2BT message module.
// Four callbacks only package their arguments into a command buffer and post it
// to this module's workloop, which applies the message in its own thread; the
// channel exclusions are then recomputed on the LLM workloop (events 21 and 22),
// where the AFH context lives. The other callbacks read clocks and links directly
// in the coexistence manager's thread.
#include "llm_cxm.h"

#include <cstring>

#include "bt_buf.h"
#include "bt_config.h"
#include "bt_core.h"
#include "bt_vendor.h"
#include "chip_io.h"
#include "llm_afh.h"
#include "llm_conndb.h"
#include "llm_csb.h"
#include "llm_pending.h"
#include "msg_const.h"
#include "pfal_lc.h"
#include "sys_db.h"
#include "wconn_util.h"

// Turns the coexistence manager's WLAN, LTE and 3-wire reports into link manager state, and
// answers its clock and link queries. A posted message is a buffer of two or three words: post()
// fills it, and LLM_cxmCommandHandler applies it and frees it. A channel message only stores its
// mask or range in LLM_CxmState and triggers an event; apply_exclusion later reads that record and
// rebuilds the host classification from both sources. LLM_cxmModuleInit has to succeed first,
// because post() drops messages while the workloop handle is null.
LLM_CxmStateRecord LLM_CxmState;
// A set bit means not excluded, so all ones makes the first give-back in apply_exclusion a no-op:
// it ORs in the complement, which is 0.
uint8_t LLM_cxmWlanExcluded[12] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
uint8_t LLM_cxmLteExcluded[12] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
uint16_t LLM_cxmThreeWireSense;
DALSYSWorkLoopHandle LLM_cxmWorkloop;

namespace {
constexpr const char* kFile = "llm_cxm";
constexpr uint32_t kLevel = MSG_LEGACY_HIGH;
constexpr uint32_t kClockMask = 0x0FFFFFFF;
constexpr uint32_t kCriticalSilence = 9600;  // native ticks: 3 s
constexpr uint8_t kLinkConnected = 0x81;

// The three failure texts of one posting callback.
struct PostTexts {
  const msg_const_record* malloc_failed;
  const msg_const_record* notify_failed;
  const msg_const_record* free_failed;
};
// __LINE__ expands where the macro is used, so each record carries the line of its own text.
#define CXM_TEXT(name, text) \
  const msg_const_record name = {static_cast<uint16_t>(__LINE__), MSG_SSID_DFLT, kLevel, text, kFile}
CXM_TEXT(kAfhMalloc, "CxM - MESSAGE ERROR - CP2BT AFH ChanMap Malloc Failed.");
CXM_TEXT(kAfhNotify, "CxM - MESSAGE ERROR - CP2BT AFH ChanMap Mssg Notify Failed.");
CXM_TEXT(kAfhFree, "CxM - MESSAGE ERROR - Cannot Free CP2BT AFH ChanMap Message");
CXM_TEXT(kLteMalloc, "CxM - MESSAGE ERROR - CP2BT LTE AFH ChanMap Malloc Failed.");
CXM_TEXT(kLteNotify, "CxM - MESSAGE ERROR - CP2BT LTE AFH ChanMap Mssg Notify Failed.");
CXM_TEXT(kLteFree, "CxM - MESSAGE ERROR - Cannot Free CP2BT LTE AFH ChanMap Message");
CXM_TEXT(kWireMalloc, "CxM - MESSAGE ERROR - CP2BT 3Wire Sense Malloc Failed.");
CXM_TEXT(kWireNotify, "CxM - MESSAGE ERROR - CP2BT 3Wire Sense Mssg Notify Failed.");
CXM_TEXT(kWireFree, "CxM - MESSAGE ERROR - Cannot Free CP2BT 3Wire Sense Message");
CXM_TEXT(kStateMalloc, "CxM - MESSAGE ERROR - CP2BT LTE Connected State Malloc Failed.");
CXM_TEXT(kStateNotify, "CxM - MESSAGE ERROR - CP2BT LTE Connected State Mssg Notify Failed.");
CXM_TEXT(kStateFree, "CxM - MESSAGE ERROR - Cannot Free CP2BT LTE Connected State Message");
// The role-switch and low-power commands share the generic texts.
CXM_TEXT(kCmdMalloc, "CxM - MESSAGE ERROR - CP2BT Command Malloc Failed.");
CXM_TEXT(kCmdNotify, "CxM - MESSAGE ERROR - CP2BT Command Mssg Notify Failed.");
CXM_TEXT(kCmdFree, "CxM - MESSAGE ERROR - Cannot Free CP2BT Command Message");
#undef CXM_TEXT
const PostTexts kAfhTexts = {&kAfhMalloc, &kAfhNotify, &kAfhFree};
const PostTexts kLteTexts = {&kLteMalloc, &kLteNotify, &kLteFree};
const PostTexts kWireTexts = {&kWireMalloc, &kWireNotify, &kWireFree};
const PostTexts kStateTexts = {&kStateMalloc, &kStateNotify, &kStateFree};
const PostTexts kCmdTexts = {&kCmdMalloc, &kCmdNotify, &kCmdFree};

// Allocates, fills and posts one message; a failure loses it with its text.
void post(const PostTexts& texts, uint32_t id, uint32_t first, uint32_t second, uint32_t length) {
  void* mem = nullptr;
  if (WCONN_Util_CommandBufferMalloc(length, &mem) != 1 || !mem) {
    msg_send_plain(texts.malloc_failed);
    return;
  }
  auto* m = static_cast<uint32_t*>(mem);
  m[0] = id;
  m[1] = first;
  // The guard keeps an 8-byte message from being written past its end; its second word is dropped.
  if (length > 8) m[2] = second;
  // Once the post succeeds the buffer belongs to LLM_cxmCommandHandler and must not be touched
  // here. A null workloop counts as a failed post, and only on failure is the buffer freed here.
  if (!LLM_cxmWorkloop || WCONN_Util_PostMsg(LLM_cxmWorkloop, LLM_CXM_PRIORITY, mem, length) != 1) {
    msg_send_plain(texts.notify_failed);
    if (WCONN_Util_CommandBufferFree(mem) != 1) msg_send_plain(texts.free_failed);
  }
}

// The pins are bytes 12 (low) and 13 (high) of item 53. With 0xF5 and 0x5A they are 0x5AF5, and an
// active mask of 0xFFCF writes 0x5AC5 to the register. Without the item the register gets 0, while
// the RF enable mask still gets the full active value.
void write_priority_mask(uint16_t active) {
  const uint8_t* item53 = BT_CFG_Item(53);
  const uint16_t pins = item53 ? static_cast<uint16_t>(item53[12] | item53[13] << 8) : 0;
  PFAL_DBG_SetRfEnableMask(active);
  out_dword(LLM_CXM_PRIORITY_MASK_REG, pins & active);
}

// Selection 0 enables all pins and 1 leaves out those in the sense mask; another value keeps the
// register as it was.
void three_wire(uint32_t selection) {
  if (selection == 0) write_priority_mask(0xFFFF);
  else if (selection == 1) write_priority_mask(static_cast<uint16_t>(~LLM_cxmThreeWireSense));
}

// Even commands set a bit and odd ones clear it: 0 and 1 act on bit 0, 2 and 3 on bit 2. Starting
// from 0xFF, command 1 gives 0xFE and command 3 then gives 0xFA. A handle without an ACL link
// changes nothing.
void llps(uint32_t handle, uint32_t command) {
  MSG_SEND_1(kFile, kLevel, "LLM CxM - Proc LLPS command 0x%x", command);
  LLM_LinkRecord* link = LLM_connDbAclLink(handle);
  if (!link) return;
  switch (command & 0xFF) {
    case 0: link->coex_lps |= 0x01; break;
    case 1: link->coex_lps &= static_cast<uint8_t>(~0x01); break;
    case 2: link->coex_lps |= 0x04; break;
    case 3: link->coex_lps &= static_cast<uint8_t>(~0x04); break;
    default: MSG_SEND_1(kFile, kLevel, "LLM CxM - Rx'd Uknown BT LLPS command - 0x%x", command); break;
  }
}

// The host classification with the previous exclusion of one source given back,
// that source's new exclusion taken and the other source's exclusion kept out.
void apply_exclusion(uint8_t* own_excluded, bool wlan) {
  uint8_t* host = LLM_afh.host_map;
  // This reopens the channels in the live host map itself, before it is copied into w. It has to
  // come before own_excluded is reset below, or the record of what to give back is lost.
  for (uint32_t i = 0; i < 10; ++i) host[i] = static_cast<uint8_t>(host[i] | ~own_excluded[i]);
  uint8_t w[12];
  std::memset(w, 0, sizeof w);
  std::memcpy(w, host, 10);
  // Starting again from nothing excluded makes the record hold the new exclusion alone; otherwise
  // old channels would pile up in it.
  std::memset(own_excluded, 0xFF, 12);
  const LLM_CxmStateRecord& s = LLM_CxmState;
  if (wlan) {
    LLM_afhClearWlanChannels(s.wlan_mask, own_excluded);
    LLM_afhClearWlanChannels(s.wlan_mask, w);
    // The give-back may have reopened channels the other source still excludes, so they are
    // cleared again. If WLAN had taken 0 to 21 and LTE holds 0 to 5, a WLAN mask of 0 reopens 0 to
    // 21 and this line removes 0 to 5. They are not entered in own_excluded, which covers one
    // source only.
    LLM_afhClearChannelRange(s.lte_low, s.lte_high, w);
  } else {
    LLM_afhClearChannelRange(s.lte_low, s.lte_high, own_excluded);
    LLM_afhClearChannelRange(s.lte_low, s.lte_high, w);
    LLM_afhClearWlanChannels(s.wlan_mask, w);
  }
  (void)LLM_afhSetHostClassification(w);
}

// Channel 10 is bit 2 of byte 1. There is no bounds check: callers keep c below 80, which fits a
// 10-byte map.
void clear_channel(uint8_t* map, uint32_t c) { map[c / 8] = static_cast<uint8_t>(map[c / 8] & ~(1u << (c % 8))); }
}  // namespace

// --- Module ---------------------------------------------------------------------------------
uint32_t LLM_cxmModuleInit(void) {
  (void)WCONN_Util_PriorityMsgInit();
  (void)WCONN_Util_CommandBufferInit();
  // The handler's calls are shallow (a diag message, an event trigger, a register
  // write): a small stack keeps the boot heap's room for the largest messages.
  if (!LLM_cxmWorkloop && DALSYS_RegisterWorkLoopEx("LLM_CXM_WL", LLM_CXM_WORKLOOP_STACK, LLM_CXM_WORKLOOP_PRIORITY,
                                                    LLM_CXM_WORKLOOP_EVENTS, &LLM_cxmWorkloop, nullptr) != DAL_SUCCESS) {
    // A null handle makes post() take its failure path and lets a later call try the registration
    // again.
    LLM_cxmWorkloop = nullptr;
    MSG_SEND_0(kFile, kLevel, "LLM CxM Module - Workloop Registration Failed");
    return 1;
  }
  if (WCONN_Util_RegisterWorkLoopForPriorityMssgs(LLM_cxmWorkloop, 1) != 1) {
    MSG_SEND_0(kFile, kLevel, "LLM CxM Module - Priority Message Service Registration Failed");
    return 1;
  }
  if (WCONN_Util_AddMssgPriorityToWorkLoop(LLM_cxmWorkloop, LLM_cxmCommandHandler, LLM_CXM_PRIORITY) != 1) {
    MSG_SEND_0(kFile, kLevel, "LLM CxM Module - Adding Message Priority to Workloop Failed");
    return 1;
  }
  std::memset(LLM_cxmWlanExcluded, 0xFF, sizeof LLM_cxmWlanExcluded);
  // Starts with the sense pins left out of the priority mask, as selection 1 does.
  three_wire(1);
  return 0;
}

void LLM_cxmCommandHandler(void* message, uint32_t length) {
  if (!message) return;
  const auto* m = static_cast<const uint32_t*>(message);
  // Words the length does not cover read as 0. An id of 0 matches no case, so a message that is
  // too short is just freed.
  const uint32_t id = length >= 4 ? m[0] : 0;
  const uint32_t first = length >= 8 ? m[1] : 0;
  const uint32_t second = length >= 12 ? m[2] : 0;
  LLM_CxmStateRecord& s = LLM_CxmState;
  switch (id) {
    case LLM_CXM_WLAN_CHANMAP:
      // The mask is stored before the event is triggered because the LLM workloop reads it from
      // the record. If several messages arrive before the event is served, the latest mask is the
      // one applied.
      s.wlan_mask = static_cast<uint16_t>(first);
      bt_llm_TriggerEvent(LLM_CXM_EV_WLAN_MAP);
      MSG_SEND_1(kFile, kLevel, "LLM CxM - Rx'd WLAN ChanMap - 0x%04x", s.wlan_mask);
      break;
    case LLM_CXM_ROLE_SWITCH:
      MSG_SEND_0(kFile, kLevel, "LLM CxM - Sending Role Switch Req");
      // The handle is the link's index; none above 255 exists.
      if (first <= 0xFF) (void)LLM_cxmRoleSwitchRequest(static_cast<uint8_t>(first), 0);
      // Clears low-power bit 0 whether or not the switch request was made or accepted.
      llps(first, 1);
      break;
    case LLM_CXM_THREE_WIRE: three_wire(first); break;
    case LLM_CXM_LLPS:
      // A missing second word would read as 0, which is a valid command that sets bit 0, so short
      // messages are ignored.
      if (length >= 12) llps(first, second & 0xFF);
      break;
    case LLM_CXM_LTE_CHANMAP:
      // Leaves the switch, not the function, so the buffer is still freed below.
      if (length < 12) break;
      s.lte_low = static_cast<uint8_t>(first);
      s.lte_high = static_cast<uint8_t>(second);
      bt_llm_TriggerEvent(LLM_CXM_EV_LTE_RANGE);
      MSG_SEND_2(kFile, kLevel, "LLM CxM - Rx'd LTE low Ch - 0x%04x LTE high Ch - 0x%04x", first, second);
      break;
    case LLM_CXM_LTE_STATE:
      // Only the low byte counts: 0x100 clears the flag.
      if (first & 0xFF) {
        MSG_SEND_0(kFile, kLevel, "LLM CxM - calling CXM_LMP_SET_MAX_PWR_REQ...");
        // Only the flag changes here; the power-control evaluation acts on it later.
        s.flags |= LLM_CXM_MAX_POWER;
      } else {
        MSG_SEND_0(kFile, kLevel, "LLM CxM - calling CXM_LMP_CLEAR_MAX_PWR_REQ...");
        s.flags &= static_cast<uint8_t>(~LLM_CXM_MAX_POWER);
      }
      MSG_SEND_1(kFile, kLevel, "LLM CxM - Rx'd LTE connected state - 0x%04x", first);
      break;
    default: break;
  }
  // Every path through the switch ends here, unknown ids included, so the handler must not keep
  // pointers into the message.
  if (WCONN_Util_CommandBufferFree(message) != 1)
    MSG_SEND_0(kFile, kLevel, "CxM - MESSAGE ERROR - Cannot Free CP2BT Command Buffer");
}

// --- Posting callbacks ---------------------------------------------------------------------
void CxM_MSG_CP2BT_AFH_ChanMap(uint32_t wlan_mask) { post(kAfhTexts, LLM_CXM_WLAN_CHANMAP, wlan_mask, 0, 8); }

// The pair 0, 0 means no channels. The timing flag is cleared at once in the caller's thread, so
// it ends even if the message is lost, while the channels come back only when the message is
// applied.
void CxM_MSG_CP2BT_LTE_AFHChanMap(uint32_t low, uint32_t high) {
  if (low == 0 && high == 0) LLM_lteClock.lte_timing_active = 0;  // LTE reports no channels
  post(kLteTexts, LLM_CXM_LTE_CHANMAP, low, high, 12);
}

void CxM_MSG_CP2BT_ConfigCoex_helper(uint32_t selection) { post(kWireTexts, LLM_CXM_THREE_WIRE, selection, 0, 8); }

void CxM_MSG_CP2BT_LTE_ConnectedState(uint32_t state) { post(kStateTexts, LLM_CXM_LTE_STATE, state, 0, 8); }

// The manager's role-switch and low-power requests are applied on the module's
// workloop like the other messages.
void CxM_MSG_CP2BT_RoleSwitch2M(uint32_t handle) { post(kCmdTexts, LLM_CXM_ROLE_SWITCH, handle, 0, 8); }

void CxM_MSG_CP2BT_SetLocalLps(uint32_t handle, uint32_t command) {
  post(kCmdTexts, LLM_CXM_LLPS, handle, command, 12);
}

// --- Direct callbacks ----------------------------------------------------------------------
uint32_t CxM_CLOCK_getBtClkN(uint32_t* out) {
  // The clock is cut to 28 bits, and the same value is stored and returned; out may be null.
  const uint32_t clock = PFAL_LC_GetNativeClock() & kClockMask;
  if (out) *out = clock;
  return clock;
}

// Returns a status, unlike CxM_CLOCK_getBtClkN: 1 with a nonzero clock in out, otherwise 0. out is
// zeroed first, so an unknown handle leaves 0 there rather than a stale value. Only the low 16
// bits of the handle are looked up.
uint32_t CxM_CLOCK_getBtPiconetClkN(uint32_t* out, uint32_t handle) {
  uint32_t clock = 0;
  if (out) *out = 0;
  const LLM_LinkRecord* link = LLM_connDbAclLink(handle & 0xFFFF);
  if (!link) {
    MSG_SEND_1(kFile, kLevel, "CxM - MESSAGE ERROR -could not find the hciHandle:%u", handle & 0xFFFF);
    return 0;
  }
  clock = SYS_DB_GetPiconetClock(link->piconet);
  if (out) *out = clock;
  return clock ? 1 : 0;
}

void LLM_CxM_EnableForcePTALowPriority(int16_t on) {
  LLM_CxmState.force_pta_low = static_cast<uint8_t>(on);
  MSG_SEND_1(kFile, kLevel, "CxM - LLM_CxM_EnableForcePTALowPriority:%d", static_cast<int32_t>(on));
}

void CxM_CP2BT_ForcePTALowPriority(uint32_t on) { LLM_CxM_EnableForcePTALowPriority(static_cast<int16_t>(on)); }

// Runs in the coexistence manager's thread while the LLM workloop changes the
// connection list: the list is walked under the database lock.
uint32_t CxM_MSG_CP2BT_IsBTLinkCritical(void) {
  uint32_t critical = 0;
  BT_BufLock();
  for (const LLM_LmRecord* conn : SYS_DB_linkList.acl) {
    // The first null entry ends the list.
    if (!conn) break;
    const LLM_LinkRecord* link = conn->link;
    // A link that is not in the connected state still counts while bit 0 of its sniff flags is
    // set.
    if (!link || (link->state != kLinkConnected && !(conn->sniff_flags & 1))) continue;
    // Masking the difference keeps the age right when the 28-bit clock has wrapped since the last
    // activity.
    const uint32_t silent = (SYS_DB_GetNativeClock() - link->last_activity) & kClockMask;
    // A wrapping "at least 3 s" test: a silence of 9600 gives 0 and is critical, while 9599 gives
    // 0x0FFFFFFF, above 2^27, and is not. Differences above half the clock range count as
    // negative.
    if (((silent - kCriticalSilence) & kClockMask) <= (1u << 27)) {
      critical = 1;
      // One silent link is enough. This leaves only the loop, so the lock is still released.
      break;
    }
  }
  BT_BufUnlock();
  return critical;
}

// --- Registration ----------------------------------------------------------------------
const CxM_BtRegistration LLM_cxmCallbacks = {
    CxM_MSG_CP2BT_AFH_ChanMap,        CxM_MSG_CP2BT_LTE_AFHChanMap,      CxM_CLOCK_getBtClkN,
    CxM_MSG_CP2BT_ConfigCoex_helper,  CxM_MSG_CP2BT_RoleSwitch2M,        CxM_MSG_CP2BT_SetLocalLps,
    CxM_CLOCK_getBtPiconetClkN,       CxM_MSG_CP2BT_LTE_ConnectedState,  CxM_CP2BT_ForcePTALowPriority,
    CxM_MSG_CP2BT_IsBTLinkCritical,   CxM_CLOCK_CalClockOffset,          CxM_CP2BT_LTE_SetFrameSyncCapture,
    CxM_CP2BT_SimGetRand};

void LLM_cxmRegister(void) { (void)CxM_CP_btRegister(&LLM_cxmCallbacks); }

// --- Channel helpers --------------------------------------------------------------------
void LLM_afhClearWlanChannel(uint16_t wlan_channel, uint8_t* map) {
  if (wlan_channel < 1 || wlan_channel > 14 || !map) return;
  const uint32_t mhz = wlan_channel == 14 ? 2484u : 2412u + 5u * (wlan_channel - 1u);
  // Bluetooth channel 0 is at 2402 MHz, so WLAN channel 1 centres on 10 and channel 14 on 82. The
  // latter lies above the last channel, 78, but its lower edge can still reach into the map.
  const int32_t centre = static_cast<int32_t>((mhz - 2402u) & 0xFFu);
  const uint8_t* item53 = BT_CFG_Item(53);
  // The half width in channels is byte 10 of item 53. With 11, WLAN channel 1 clears 0 to 21, the
  // lower side being cut off at 0. Without the item only the centre channel is cleared.
  const int32_t half = item53 ? item53[10] : 0;
  for (int32_t c = 0; c < static_cast<int32_t>(LLM_AFH_CHANNELS); ++c) {
    const int32_t d = c > centre ? c - centre : centre - c;
    if (d <= half) clear_channel(map, static_cast<uint32_t>(c));
  }
}

void LLM_afhClearWlanChannels(uint16_t wlan_mask, uint8_t* map) {
  // Bit 0 stands for WLAN channel 1. Bits 14 and 15 give channels 15 and 16, which
  // LLM_afhClearWlanChannel rejects.
  for (uint16_t bit = 0; bit < 16; ++bit)
    if (wlan_mask & (1u << bit)) LLM_afhClearWlanChannel(static_cast<uint16_t>(bit + 1), map);
}

void LLM_afhClearChannelRange(uint32_t low, uint32_t high, uint8_t* map) {
  // An invalid range clears nothing, so in apply_exclusion it acts as an empty one and reopens the
  // previous range. The limit of 80 keeps writes within ten bytes.
  if (!map || low >= 80 || high >= 80 || low > high || (low == 0 && high == 0)) return;
  for (uint32_t c = low; c <= high; ++c) clear_channel(map, c);
}

// Must run on the LLM workloop, since apply_exclusion edits the AFH host map without taking a
// lock.
void LLM_cxmWlanMapChanged(void) { apply_exclusion(LLM_cxmWlanExcluded, true); }
void LLM_cxmLteRangeChanged(void) { apply_exclusion(LLM_cxmLteExcluded, false); }

// The vendor RF control's disable value is the 3-wire sense mask.
uint16_t LLM_rfDisableValue(void) { return LLM_cxmThreeWireSense; }

// The frame-sync capture of the link controller: the host's triggered clock capture
// is served from it while it is on (the vendor event 78 report, llm_named_only.cpp).
LLM_CXM_FrameSyncReport LLM_CXM_frameSyncReport;
