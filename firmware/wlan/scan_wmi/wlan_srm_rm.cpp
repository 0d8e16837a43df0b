// The resource and message manager: the routing table of host and HAL messages,
// the scan-disable reasons, the held messages, the scan-event handler, client
// registration and the one-shot NoA expiry.
#include "wlan_srm_rm.h"

#include <cstring>

#include "err.h"
#include "hal_clock.h"
#include "hal_context.h"
#include "hal_core.h"
#include "hal_table.h"
#include "wconn_util.h"
#include "wlan_bal.h"
#include "wlan_log.h"
#include "wlan_scan.h"

WLANSRM_RM_Ctx gWlanSrmRmCtx;
MrmHistoryEntry gMrmHistory[MRM_HISTORY_ENTRIES];
uint16_t gMrmHistoryIndex;
volatile uint8_t gMrmDebugTrapArmed = 0;
volatile uint16_t gMrmDebugTrapMsgType = 0x7FFF;

namespace {
constexpr char kLogSource[] = "wlan_srm_rm";
#define RM_LOG(level, ...) WLAN_LOG(WLAN_MODULE_SRM, (level), __VA_ARGS__)

constexpr uint32_t kNoMsgType = 0x7FFF;
constexpr uint32_t kHistStart = 0x4001, kHistEnd = 0x4002;
constexpr uint32_t kConnectionDisableMs = 5000;
constexpr uint8_t kPersonaP2pGo = 3;

// Message types the manager routes.
enum : uint32_t {
  INIT_SCAN_REQ = 4,
  INIT_SCAN_RSP = 5,
  FINISH_SCAN_RSP = 11,
  CONFIG_BSS_REQ = 16,
  DELETE_BSS_REQ = 18,
  DELETE_BSS_RSP = 19,
  JOIN_REQ = 20,
  SET_LINK_ST_REQ = 44,
  SET_LINK_ST_RSP = 45,
  ENTER_BMPS_REQ = 78,
  EXIT_BMPS_REQ = 79,
  SET_RSSI_THRESH_REQ = 91,
  ENTER_BMPS_RSP = 97,
  EXIT_BMPS_RSP = 98,
  SET_RSSI_THRESH_RSP = 106,
  RSSI_NOTIFICATION_IND = 112,
  SET_P2P_GONOA_REQ = 119,
  SET_P2P_GONOA_RSP = 120,
  HOST_SUSPEND_IND = 131,
  HOST_RESUME_REQ = 132,
  SET_PREF_NETWORK_REQ = 147,
  SET_RSSI_FILTER_REQ = 149,
  UPDATE_SCAN_PARAM_REQ = 151,
  P2P_NOA_START_IND = 184,
  MAC_SPOOFED_SCAN_REQ = 292,
};

uint32_t rd32(const void* msg, uint32_t off) {
  const auto* p = static_cast<const uint8_t*>(msg) + off;
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint32_t type_of(const void* msg) {
  const auto* p = static_cast<const uint8_t*>(msg);
  return p[0] | p[1] << 8;
}

void history(WLANSRM_RM_Ctx* c, uint32_t code, uint32_t reason, const void* msg, uint32_t length, uint32_t dir) {
  uint16_t i = static_cast<uint16_t>(gMrmHistoryIndex + 1);
  if (i > MRM_HISTORY_ENTRIES - 1) i = 0;
  gMrmHistoryIndex = i;
  MrmHistoryEntry& e = gMrmHistory[i];
  e.time = halSysTimerGetTicks();
  e.code = code;
  e.reason = reason;
  e.uMrmScanDisableSrc = c->uMrmScanDisableSrc;
  e.uSuspendScanRequestedSrc = c->uSuspendScanRequestedSrc;
  e.suspendPending = c->suspendPending;
  e.resumePending = c->resumePending;
  e.msgType = msg && length >= 2 ? type_of(msg) : kNoMsgType;
  e.direction = static_cast<uint8_t>(dir);
}

ScanModule* scan_handle() { return WLANSCAN_GetScanHandle(halGetMacContext()); }

// Holds a message until `waits` happens. False when it cannot be held (nothing to
// hold, or every slot taken); the caller then lets the message pass.
bool save_msg(WLANSRM_RM_Ctx* c, void* msg, uint32_t length, uint32_t dir, uint32_t iteration, uint8_t more,
              uint8_t waits) {
  static const char* const fn = "WLANSRM_RM_SaveMsg";
  if (!msg || length == 0) {
    RM_LOG(2, "%s: ignore NULL msg", fn);
    return false;
  }
  if (c->heldCount == MRM_HOLD_SLOTS) {
    RM_LOG(1, "%s: message (%u) already buffered while attempting to buffer %u", fn, type_of(c->held[0].msg),
           type_of(msg));
    return false;
  }
  RM_LOG(3, "%s: Save message type: %u, length: %d, dir=%d, iter=%d, more iter=%d", fn, type_of(msg), length, dir,
         iteration, more);
  c->held[c->heldCount++] = MrmHeldMsg{msg, length, static_cast<uint8_t>(dir), iteration, more, waits};
  return true;
}

// Takes the oldest held message waiting for `waits` out of the list.
bool take_held(WLANSRM_RM_Ctx* c, uint8_t waits, MrmHeldMsg* out) {
  for (uint8_t i = 0; i < c->heldCount; ++i) {
    if (c->held[i].waitsFor != waits) continue;
    *out = c->held[i];
    std::memmove(&c->held[i], &c->held[i + 1], (c->heldCount - i - 1) * sizeof(MrmHeldMsg));
    --c->heldCount;
    return true;
  }
  return false;
}
void drop_newest(WLANSRM_RM_Ctx* c, const void* msg, uint8_t waits) {
  for (int i = c->heldCount - 1; i >= 0; --i) {
    if (c->held[i].msg != msg || c->held[i].waitsFor != waits) continue;
    std::memmove(&c->held[i], &c->held[i + 1], (c->heldCount - i - 1) * sizeof(MrmHeldMsg));
    --c->heldCount;
    return;
  }
}
uint32_t count_held(const WLANSRM_RM_Ctx* c, uint8_t waits) {
  uint32_t n = 0;
  for (uint8_t i = 0; i < c->heldCount; ++i) n += c->held[i].waitsFor == waits;
  return n;
}

// Hands a message on. A message to the host that the port neither took nor queued is
// still the caller's: 2 (WLANBAL_NOT_DELIVERED), as the bus layer's senders expect.
int deliver(uint32_t direction, void* msg, uint32_t length) {
  if (direction == MSG_DIR_Host2HAL) {
    WLANBAL_Host2halMsgDeliver(msg, length);
  } else if (direction == MSG_DIR_HAL2Host) {
    if (WLANBAL_WriteHal2HostMsg(msg, length) == WLANBAL_NOT_DELIVERED) return WLANBAL_NOT_DELIVERED;
  }
  return 0;
}

void release(const MrmHeldMsg& h) {
  RM_LOG(3, "msgCB-type %u (len=%d, dir=%d), more iter=%d, iter=%d", type_of(h.msg), h.length, h.msgDir,
         h.moreIterations, h.iteration);
  RM_LOG(3, "msgCB-reset msg in RM");
  if (h.moreIterations) {
    int r = WLANSRM_RM_ProcRxMsg(h.msgDir, h.msg, h.length, h.iteration);
    if (r != 0) RM_LOG(2, "%s: Warning: WLANSRM_RM_ProcRxMsg ret %d", "WLANSRM_RM_MsgCback", r);
    // Nobody is left to take back a message the port refused.
    if (r == WLANBAL_NOT_DELIVERED) WCONN_Util_CommandBufferFree(h.msg);
    return;
  }
  if (h.msgDir != MSG_DIR_Host2HAL)
    RM_LOG(3, "%s: Warning: we are only expecting MSG_DIR_Host2HAL but got pRMCtx->msgDir=%d", "WLANSRM_RM_MsgCback",
           h.msgDir);
  WLANSRM_RM_FwdMsg(h.msgDir, h.msg, h.length);
}

// Releases, oldest first, the messages that waited for `waits` when it happened
// (messages that a release holds again wait for the next such event).
void release_all(WLANSRM_RM_Ctx* c, uint8_t waits) {
  for (uint32_t n = count_held(c, waits); n > 0; --n) {
    MrmHeldMsg h;
    if (!take_held(c, waits, &h)) break;
    release(h);
  }
}

// --- Rules --------------------------------------------------------------------------
uint32_t conn_start(WLANSRM_RM_Ctx* c, void* msg, uint32_t len, uint32_t dir, uint32_t iter, uint8_t more) {
  if (c->uConnectionInProgress == 1) {
    RM_LOG(2, "connectionInProgress is already set");
    return 0;
  }
  RM_LOG(2, "Set uConnectionInProgress and disable scan scheduler");
  c->uConnectionInProgress = 1;
  return WLAN_MRM_Start_ScanMutex(c, MRM_REASON_CONNECTION, msg, len, dir, iter, more, kConnectionDisableMs);
}

uint32_t conn_end(WLANSRM_RM_Ctx* c, void* msg, uint32_t len, uint32_t dir, uint32_t iter, uint8_t more) {
  if (c->uConnectionInProgress != 1 || c->suspendPending) return 0;
  RM_LOG(2, "Enable scan scheduler & Clear uConnectionInProgress");
  uint32_t r = WLAN_MRM_End_ScanMutex(c, MRM_REASON_CONNECTION, msg, len, dir, iter, more);
  c->uConnectionInProgress = 0;
  return r;
}

uint32_t set_link_req(WLANSRM_RM_Ctx* c, void* msg, uint32_t len, uint32_t dir, uint32_t* iter, uint8_t* more) {
  static const char* const fn = "WLAN_MRM_HalSetLinkReq";
  if (len != 24) {
    RM_LOG(2, "%s: Error: Empty/Too short Msg (size: %d < %d)", fn, len, 24);
    return 0;
  }
  const uint32_t state = rd32(msg, 14);
  RM_LOG(2, "SRM: SetLink state = %d", state);
  if (state == 1) return conn_start(c, msg, len, dir, *iter, *more);
  if (state == 0 && *iter == 0) {
    *iter = 1;
    *more = 1;
    if (conn_end(c, msg, len, dir, *iter, *more) == 1) {
      RM_LOG(2, "%s: Dont FWD Msg=WLAN_HAL_SET_LINK_ST_REQ, direction=%d, iter=%d. More processing later", fn, dir,
             *iter);
      return 1;
    }
    *more = 0;
  }
  return WLAN_MRM_Start_ScanMutex(c, MRM_REASON_SET_LINK, msg, len, dir, *iter, *more, 0);
}

uint32_t set_link_rsp(WLANSRM_RM_Ctx* c, void* msg, uint32_t len, uint32_t dir, uint32_t* iter, uint8_t* more) {
  static const char* const fn = "WLANSRM_RM_HalSetLinkResp";
  if (!msg || len == 0 || len < 12) {
    RM_LOG(2, "%s: Invalid input params", fn);
    return 0;
  }
  if (rd32(msg, 8) != 0 && *iter == 0) {
    *iter = 1;
    *more = 1;
    RM_LOG(2, "%s: Error SetLinkResp Failed !!!", fn);
    if (conn_end(c, msg, len, dir, *iter, *more) == 1) {
      RM_LOG(2, "%s: Dont FWD Msg=WLAN_HAL_SET_LINK_ST_RSP, direction=%d. More processing later", fn, dir);
      return 1;
    }
    *more = 0;
  }
  return WLAN_MRM_End_ScanMutex(c, MRM_REASON_SET_LINK, msg, len, dir, *iter, *more);
}

uint32_t one_shot_noa(WLANSRM_RM_Ctx* c, void* msg, uint32_t len, uint32_t dir, uint32_t iter, uint8_t more) {
  static const char* const fn = "WLAN_MRM_HalSetP2pGoNoaReq";
  if (len < 27) {
    RM_LOG(2, "%s: Error: Empty/Too short Msg (size: %d < %d)", fn, len, 27);
    return 0;
  }
  RM_LOG(2, "%s: single_noa_duration=%d", fn, rd32(msg, 22));
  if (static_cast<const uint8_t*>(msg)[26] != 4) {
    RM_LOG(2, "%s: Ignore this Set GONoA since it is not one-shot NOA", fn);
    return 0;
  }
  return WLAN_MRM_Start_ScanMutex(c, MRM_REASON_NOA, msg, len, dir, iter, more, 0);
}

// The NoA reason ends without a message when the deleted BSS is the P2P group owner.
void delete_bss_for_go(WLANSRM_RM_Ctx* c, const void* msg, uint32_t len, uint32_t iter, uint8_t more) {
  static const char* const fn = "WLAN_MRM_HalDeleteBssReqForGO";
  if (!msg || len == 0 || len < 9) {
    RM_LOG(2, "%s: Error: Empty Msg", fn);
    return;
  }
  const uint8_t bss = static_cast<const uint8_t*>(msg)[8];
  const uint8_t persona = halGetBssPersona(halGetMacContext(), bss);
  if (persona == 255) {
    RM_LOG(2, "%s: Invalid BSS index=%d", fn, bss);
    return;
  }
  if (persona == kPersonaP2pGo) {
    RM_LOG(2, "%s: GO BSS is deleted (index=%d), Stop the NOA scan mutex", fn, bss);
    WLAN_MRM_End_ScanMutex(c, MRM_REASON_NOA, nullptr, 0, 0, iter, more);
    return;
  }
  RM_LOG(3, "%s: called", fn);
}

// The end of a reason whose message carries a status word: a failure ends it.
uint32_t end_on_failure(WLANSRM_RM_Ctx* c, void* msg, uint32_t len, uint32_t dir, uint32_t minLen, uint32_t reason,
                        bool tolerate25, const char* fn, const char* failed, const char* ok) {
  if (len < minLen) {
    RM_LOG(2, "%s: Error: Empty/Too short Msg (size: %d < %d)", fn, len, minLen);
    return 0;
  }
  const uint32_t status = rd32(msg, 8);
  if (status != 0 && !(tolerate25 && status == 25)) {
    RM_LOG(2, failed, fn, status);
    return WLAN_MRM_End_ScanMutex(c, reason, msg, len, dir, 0, 0);
  }
  RM_LOG(3, ok, fn, status);
  return 0;
}

// --- Client entries ------------------------------------------------------------------
const char* const kClientNames[SRM_CLIENT_COUNT + 1] = {"", "PNO", "ROAM", "ROAM", "BatchScan", "OBSS scan", "NAN",
                                                        "ExtScan"};
const char* const kClientFns[SRM_CLIENT_COUNT + 1] = {"",
                                                      "WLANSRM_RM_HandlePnoClientMsg",
                                                      "WLANSRM_RM_HandleRoamClientMsg",
                                                      "WLANSRM_RM_HandleSOClientMsg",
                                                      "WLANSRM_RM_HandleBSClientMsg",
                                                      "WLANSRM_RM_HandleHT40OBSSClientMsg",
                                                      "WLANSRM_RM_HandleNanClientMsg",
                                                      "WLANSRM_RM_HandleExtScanClientMsg"};

uint32_t client_msg(WLANSRM_RM_Ctx* c, uint32_t id, uint32_t dir, uint32_t type, void* msg, uint32_t len,
                    uint8_t* freeMsg) {
  auto& cl = c->clients[id - 1];
  if (!cl.registered || !cl.handler) {
    RM_LOG(2, "%s: Received message type: %d %s client not registered", kClientFns[id], type, kClientNames[id]);
    if (id == SRM_CLIENT_BATCHSCAN || id == SRM_CLIENT_OBSS) {
      *freeMsg = 1;
      return SRM_MSG_HANDLED;
    }
    return SRM_MSG_FORWARD;
  }
  if (id == SRM_CLIENT_OBSS) dir = MSG_DIR_Host2HAL;
  return cl.handler(cl.userData, dir, type, msg, len, freeMsg);
}

bool is_client_type(uint32_t type, uint32_t* id) {
  switch (type) {
    case SET_RSSI_THRESH_REQ:
    case SET_RSSI_THRESH_RSP:
    case RSSI_NOTIFICATION_IND:
    case 14:
    case 127:
    case 191:
    case 250:
    case 251: *id = SRM_CLIENT_ROAM; return true;
    case HOST_SUSPEND_IND:
    case HOST_RESUME_REQ:
    case SET_PREF_NETWORK_REQ:
    case SET_RSSI_FILTER_REQ:
    case UPDATE_SCAN_PARAM_REQ: *id = SRM_CLIENT_PNO; return true;
    case 204:
    case 206:
    case 208: *id = SRM_CLIENT_SO; return true;
    case 222:
    case 224:
    case 226: *id = SRM_CLIENT_BATCHSCAN; return true;
    case 254:
    case 255: *id = SRM_CLIENT_OBSS; return true;
    default:
      if (type >= 269 && type <= 283 && (type & 1)) {
        *id = SRM_CLIENT_EXTSCAN;
        return true;
      }
      return false;
  }
}

// One pass of a multi-pass type: runs when the iteration equals `pass - 1`; before
// a pass that is not the last the iteration advances and more-iterations is set.
bool enter_pass(uint32_t pass, uint32_t passes, uint32_t* iter, uint8_t* more) {
  if (*iter != pass - 1) return false;
  if (pass < passes) {
    ++*iter;
    *more = 1;
  } else {
    *more = 0;
  }
  return true;
}

constexpr const char* kFn = "WLANSRM_RM_IsMsgOfInterest";
uint32_t held_verdict(uint32_t type, uint32_t dir, uint32_t iter, bool firstOfJoin = false) {
  RM_LOG(3,
         firstOfJoin ? "%s: Dont FWD Msg=%d, direction=%d, iter=%d. More processing later"
                     : "%s: dont fwd Msg=%d, direction=%d, iter=%d. More processing later",
         kFn, type, dir, iter);
  return SRM_MSG_HANDLED;
}
uint32_t buffered_verdict(uint32_t type, uint32_t dir, uint32_t iter, uint32_t verdict) {
  RM_LOG(3, "%s: Buffered Msg=%d, direction=%d, iter=%d. More processing later", kFn, type, dir, iter);
  return verdict;
}
uint32_t invalid_iteration(uint32_t type, uint32_t dir, uint32_t iter, uint32_t verdict) {
  RM_LOG(2, "%s: Error: invalid iterations. Buffered Msg=%d, direction=%d, iter=%d.", kFn, type, dir, iter);
  return verdict;
}
}  // namespace

// --- Start-up ------------------------------------------------------------------------
int WLANSRM_Init(void) {
  std::memset(&gWlanSrmRmCtx, 0, sizeof gWlanSrmRmCtx);
  const WLANBAL_RMCbacks cb = {nullptr, WLANSRM_RM_RxMsgCback};
  (void)WLANBAL_RegisterRMCbacks(&cb);
  return 0;
}

int WLANSRM_Deinit(void) { return 0; }

int WLANSRM_RM_RegisterScanEvents(void) {
  ScanModule* scan = scan_handle();
  if (!scan) {
    RM_LOG(1, "NULL scan handle returned, scan register failed");
    return -1;
  }
  if (WLANSCAN_RegisterEventHandler(scan, SRM_RM_REQUESTOR, WLANSRM_RM_ScanEventHandler,
                                    WMI_SCAN_EVENT_SCHEDULER_DISABLED | WMI_SCAN_EVENT_SCHEDULER_ENABLED,
                                    &gWlanSrmRmCtx) != 0) {
    RM_LOG(1, "MRM scan request registration failed");
    return -1;
  }
  return 0;
}

// --- Receive -------------------------------------------------------------------------
int WLANSRM_RM_RxMsgCback(void*, uint32_t direction, void* msg, uint32_t length) {
  return WLANSRM_RM_ProcRxMsg(direction, msg, length, 0);
}

int WLANSRM_RM_ProcRxMsg(uint32_t direction, void* msg, uint32_t length, uint32_t iteration) {
  static const char* const fn = "WLANSRM_RM_ProcRxMsg";
  uint32_t type = 0xFFFF;
  uint8_t freeMsg = 0, more = 0;
  const uint32_t v = WLANSRM_RM_IsMsgOfInterest(direction, msg, length, &iteration, &freeMsg, &type, &more);
  RM_LOG(4, "%s: Is mesg of interest %d, message type %d ", fn, v, type);
  switch (v) {
    case SRM_MSG_FORWARD:
      RM_LOG(4, "%s: SRM is not interested in msg %d - fwd to HAL or Host", fn, type);
      return deliver(direction, msg, length);
    case SRM_MSG_HANDLED:
      RM_LOG(3, "%s: message (%u) handled by RM dir: %d", fn, type, direction);
      if (freeMsg == 1) {
        RM_LOG(3, "%s: Free message : %x", fn, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(msg)));
        WCONN_Util_CommandBufferFree(msg);
      }
      return 0;
    case SRM_MSG_HOLD:
      RM_LOG(3, "%s: message (%u) buffered in SRM dir: %d, more iter=%d, num iter=%d", fn, type, direction, more,
             iteration);
      // A message that cannot be held goes on at once.
      if (!save_msg(&gWlanSrmRmCtx, msg, length, direction, iteration, more, MRM_WAIT_CLIENT))
        return deliver(direction, msg, length);
      return 0;
    default: RM_LOG(2, "%s: Invalid return type: %d", fn, v); return -1;
  }
}

uint32_t WLANSRM_RM_IsMsgOfInterest(uint32_t direction, void* msg, uint32_t length, uint32_t* iteration,
                                    uint8_t* freeMsg, uint32_t* msgType, uint8_t* moreIterations) {
  if (!msg || length < 8) return SRM_MSG_FORWARD;
  *freeMsg = 0;
  *moreIterations = 0;
  const uint32_t type = type_of(msg);
  *msgType = type;
  WLANSRM_RM_Ctx* c = &gWlanSrmRmCtx;
  uint32_t& it = *iteration;
  uint8_t& more = *moreIterations;
  const uint32_t dir = direction;
  RM_LOG(4, "%s: Received message type: %d message direction %d, iter=%d", kFn, type, dir, it);
  if (gMrmDebugTrapArmed && type == gMrmDebugTrapMsgType) {
    RM_LOG(0, "%s: Received message type: %d cache message type %d", kFn, type, gMrmDebugTrapMsgType);
    ERR_FATAL_FILE(kLogSource, "Triggering ERR_FATAL for message %d %d ", type, gMrmDebugTrapMsgType, 0);
  }
  uint32_t id = 0;
  switch (type) {
    case INIT_SCAN_REQ:
      if (enter_pass(1, 2, &it, &more) && conn_end(c, msg, length, dir, it, more)) return held_verdict(type, dir, it);
      if (enter_pass(2, 2, &it, &more))
        return WLAN_MRM_Start_ScanMutex(c, MRM_REASON_HOST_SCAN, msg, length, dir, it, more, 0) ? held_verdict(type, dir, it)
                                                                                               : SRM_MSG_FORWARD;
      return SRM_MSG_FORWARD;
    case INIT_SCAN_RSP:
      if (length >= 12 && rd32(msg, 8) != 0)
        return WLAN_MRM_End_ScanMutex(c, MRM_REASON_HOST_SCAN, msg, length, dir, 0, 0) ? held_verdict(type, dir, it)
                                                                                       : SRM_MSG_FORWARD;
      return SRM_MSG_FORWARD;
    case FINISH_SCAN_RSP:
      return WLAN_MRM_End_ScanMutex(c, MRM_REASON_HOST_SCAN, msg, length, dir, it, more) ? held_verdict(type, dir, it)
                                                                                         : SRM_MSG_FORWARD;
    case CONFIG_BSS_REQ:
    case JOIN_REQ:
      if (it >= 2) return invalid_iteration(type, dir, it, SRM_MSG_FORWARD);
      if (enter_pass(1, 2, &it, &more) && conn_start(c, msg, length, dir, it, more))
        return held_verdict(type, dir, it, true);
      if (enter_pass(2, 2, &it, &more)) {
        RM_LOG(3, "%s: 1st processing of JOIN/ADD_BSS", kFn);
        const uint32_t v = client_msg(c, SRM_CLIENT_PNO, dir, type, msg, length, freeMsg);
        return v == SRM_MSG_HOLD ? buffered_verdict(type, dir, it, v) : v;
      }
      return SRM_MSG_FORWARD;
    case DELETE_BSS_REQ: {
      if (it >= 6) return invalid_iteration(type, dir, it, SRM_MSG_FORWARD);
      if (enter_pass(1, 6, &it, &more) && conn_end(c, msg, length, dir, it, more)) return held_verdict(type, dir, it);
      if (enter_pass(2, 6, &it, &more)) {
        RM_LOG(3, "%s: called", "WLAN_MRM_HalDeleteBssReq");
        if (WLAN_MRM_Start_ScanMutex(c, MRM_REASON_DELETE_BSS, msg, length, dir, it, more, 0))
          return held_verdict(type, dir, it);
      }
      if (enter_pass(3, 6, &it, &more)) delete_bss_for_go(c, msg, length, it, more);
      if (enter_pass(4, 6, &it, &more) &&
          client_msg(c, SRM_CLIENT_ROAM, dir, type, msg, length, freeMsg) == SRM_MSG_HOLD)
        return buffered_verdict(type, dir, it, SRM_MSG_HOLD);
      if (enter_pass(5, 6, &it, &more) &&
          client_msg(c, SRM_CLIENT_OBSS, dir, type, msg, length, freeMsg) == SRM_MSG_HOLD)
        return buffered_verdict(type, dir, it, SRM_MSG_HOLD);
      if (enter_pass(6, 6, &it, &more)) {
        const uint32_t v = client_msg(c, SRM_CLIENT_PNO, dir, type, msg, length, freeMsg);
        return v == SRM_MSG_HOLD ? buffered_verdict(type, dir, it, v) : v;
      }
      return SRM_MSG_FORWARD;
    }
    case DELETE_BSS_RSP:
      RM_LOG(3, "%s: Clear the Delete_Bss_Req mutex", kFn);
      return WLAN_MRM_End_ScanMutex(c, MRM_REASON_DELETE_BSS, msg, length, dir, 0, 0) ? held_verdict(type, dir, it)
                                                                                      : SRM_MSG_FORWARD;
    case SET_LINK_ST_REQ: return set_link_req(c, msg, length, dir, &it, &more) ? SRM_MSG_HANDLED : SRM_MSG_FORWARD;
    case SET_LINK_ST_RSP: return set_link_rsp(c, msg, length, dir, &it, &more) ? SRM_MSG_HANDLED : SRM_MSG_FORWARD;
    case ENTER_BMPS_REQ:
      if (enter_pass(1, 2, &it, &more) && conn_end(c, msg, length, dir, it, more)) return held_verdict(type, dir, it);
      if (enter_pass(2, 2, &it, &more))
        return WLAN_MRM_Start_ScanMutex(c, MRM_REASON_ENTER_BMPS, msg, length, dir, it, more, 0)
                   ? held_verdict(type, dir, it)
                   : SRM_MSG_FORWARD;
      return SRM_MSG_FORWARD;
    case EXIT_BMPS_REQ:
      return WLAN_MRM_Start_ScanMutex(c, MRM_REASON_EXIT_BMPS, msg, length, dir, it, more, 0)
                 ? held_verdict(type, dir, it)
                 : SRM_MSG_FORWARD;
    case ENTER_BMPS_RSP:
      return WLAN_MRM_End_ScanMutex(c, MRM_REASON_ENTER_BMPS, msg, length, dir, it, more) ? held_verdict(type, dir, it)
                                                                                          : SRM_MSG_FORWARD;
    case EXIT_BMPS_RSP:
      return WLAN_MRM_End_ScanMutex(c, MRM_REASON_EXIT_BMPS, msg, length, dir, it, more) ? held_verdict(type, dir, it)
                                                                                         : SRM_MSG_FORWARD;
    case SET_P2P_GONOA_REQ:
      if (enter_pass(1, 2, &it, &more) && conn_end(c, msg, length, dir, it, more)) return held_verdict(type, dir, it);
      if (enter_pass(2, 2, &it, &more))
        return one_shot_noa(c, msg, length, dir, it, more) ? held_verdict(type, dir, it) : SRM_MSG_FORWARD;
      return SRM_MSG_FORWARD;
    case SET_P2P_GONOA_RSP:
      return end_on_failure(c, msg, length, dir, 12, MRM_REASON_NOA, false, "WLANSRM_RM_HalSetP2pGoNoaResp",
                            "%s: SetP2PGoNoa Failed (status=%d), Stop the NOA scan mutex",
                            "%s: SetP2PGoNoa Resp is OK (status=%d), continue NOA scan mutex")
                 ? SRM_MSG_HANDLED
                 : SRM_MSG_FORWARD;
    case P2P_NOA_START_IND:
      return end_on_failure(c, msg, length, dir, 16, MRM_REASON_NOA, true, "WLANSRM_RM_HalP2pNoaStartInd",
                            "%s: P2PNoStartInd Failed (status=%d), Stop the NOA scan mutex",
                            "%s: P2PNoStartInd is OK (status=%d), continue NOA scan mutex")
                 ? SRM_MSG_HANDLED
                 : SRM_MSG_FORWARD;
    case MAC_SPOOFED_SCAN_REQ:
      if (it >= 2) return invalid_iteration(type, dir, it, SRM_MSG_HANDLED);
      if (enter_pass(1, 2, &it, &more)) {
        // PNO only records the address prefix; the extended scan client decides.
        uint8_t ignored = 0;
        (void)client_msg(c, SRM_CLIENT_PNO, dir, type, msg, length, &ignored);
      }
      if (enter_pass(2, 2, &it, &more)) {
        const uint32_t v = client_msg(c, SRM_CLIENT_EXTSCAN, dir, type, msg, length, freeMsg);
        return v == SRM_MSG_HOLD ? buffered_verdict(type, dir, it, v) : v;
      }
      return SRM_MSG_HANDLED;
    default:
      if (is_client_type(type, &id)) {
        const uint32_t v = client_msg(c, id, dir, type, msg, length, freeMsg);
        return v == SRM_MSG_HOLD ? buffered_verdict(type, dir, it, v) : v;
      }
      return SRM_MSG_FORWARD;
  }
}

void WLANSRM_RM_FwdMsg(uint32_t direction, void* msg, uint32_t length) {
  // The message is the manager's (or its client's) now: one the port neither took nor
  // queued is freed here.
  if (deliver(direction, msg, length) == WLANBAL_NOT_DELIVERED) WCONN_Util_CommandBufferFree(msg);
}

uint8_t* WLANSRM_RM_NewHostMsg(uint16_t type, uint32_t length) {
  void* buf = nullptr;
  WCONN_Util_CommandBufferMalloc(length, &buf);  // never fails: exhaustion is fatal
  auto* m = static_cast<uint8_t*>(buf);
  std::memset(m, 0, length);
  m[0] = static_cast<uint8_t>(type);
  m[1] = static_cast<uint8_t>(type >> 8);
  for (uint32_t i = 0; i < 4; ++i) m[4 + i] = static_cast<uint8_t>(length >> (8 * i));
  return m;
}

void WLANSRM_RM_MsgCback(void) {
  MrmHeldMsg h;
  if (!take_held(&gWlanSrmRmCtx, MRM_WAIT_CLIENT, &h)) {
    RM_LOG(2, "inv-msg");
    return;
  }
  release(h);
}

// --- Clients -------------------------------------------------------------------------
int WLANSRM_RM_Client_Register(uint32_t id, const WLANSRM_RM_ClientRecord* record) {
  static const char* const fn = "WLANSRM_RM_Client_Register";
  if (id < 1 || id > SRM_CLIENT_COUNT || !record) {
    RM_LOG(1, "%s: Invalid client ID %d!", fn, id);
    return -1;
  }
  auto& cl = gWlanSrmRmCtx.clients[id - 1];
  if (cl.registered) RM_LOG(2, "%s: client ID %d already registered", fn, id);
  cl.handler = record->handler;
  cl.userData = record->userData;
  cl.registered = 1;
  return 0;
}

int WLANSRM_RM_Client_Deregister(uint32_t id) {
  if (id < 1 || id > SRM_CLIENT_COUNT) {
    RM_LOG(1, "%s: Invalid client ID %d!", "WLANSRM_RM_Client_Deregister", id);
    return -1;
  }
  auto& cl = gWlanSrmRmCtx.clients[id - 1];
  cl.handler = nullptr;
  cl.userData = nullptr;
  cl.registered = 0;
  return 0;
}

// --- Reasons -------------------------------------------------------------------------
uint32_t WLAN_MRM_Start_ScanMutex(WLANSRM_RM_Ctx* c, uint32_t reason, void* msg, uint32_t length,
                                  uint32_t direction, uint32_t iteration, uint8_t more, uint32_t durationMs) {
  static const char* const fn = "WLAN_MRM_Start_ScanMutex";
  const uint32_t old = c->uMrmScanDisableSrc;
  history(c, kHistStart, reason, msg, length, direction);
  if ((old & reason) && !c->resumePending) {
    RM_LOG(2, "%s: Warning: The scan mutex for reason 0x%x is already set. (uMrmScanDisableSrc=0x%x)", fn, reason,
           old);
    return 0;
  }
  c->uMrmScanDisableSrc |= reason;
  // With the scheduler already suspended for another reason the message passes; a
  // reason with a duration (the connection's cap) still asks for its own disable.
  if ((old & MRM_REASON_MASK) && !c->resumePending && durationMs == 0) {
    RM_LOG(3, "%s: curr mutex=%x, pending mutex=%x", fn, reason, old);
    return 0;
  }
  if (c->resumePending && c->uSuspendScanRequestedSrc) {
    c->uSuspendScanRequestedSrc |= reason;
    RM_LOG(2,
           "%s: Warning: Scan Engine is already disabled(uMrmScanDisableSrc=0x%x)mutex_reason 0x%x and "
           "uSuspendScanRequestedSrc 0x%x",
           fn, c->uMrmScanDisableSrc, reason, c->uSuspendScanRequestedSrc);
    return 0;
  }
  if (old == 0 || durationMs != 0 || c->resumePending) {
    RM_LOG(2, "%s: First scan mutex (reason 0x%x) is set. Suspend Scan (uMrmScanDisableSrc=0x%x), dur = %u", fn,
           reason, c->uMrmScanDisableSrc, durationMs);
    const bool held = save_msg(c, msg, length, direction, iteration, more, MRM_WAIT_SUSPENDED);
    c->uSuspendScanRequestedSrc |= reason;
    if (WLANSRM_RM_SuspendScan(durationMs) == 0) return held ? 1 : 0;
    RM_LOG(2, "%s: WLANSRM_RM_SuspendScan returns error", fn);
    // The message goes on at once: take it back out of the hold.
    if (held) drop_newest(c, msg, MRM_WAIT_SUSPENDED);
    return 0;
  }
  // Not reachable from the reasons above: the message passes.
  RM_LOG(1, "%s: MRM: unexpected mutex requests (reason 0x%x, uMrmScanDisableSrc=0x%x)", fn, reason, old);
  return 0;
}

uint32_t WLAN_MRM_End_ScanMutex(WLANSRM_RM_Ctx* c, uint32_t reason, void* msg, uint32_t length,
                                uint32_t direction, uint32_t iteration, uint8_t more) {
  static const char* const fn = "WLAN_MRM_End_ScanMutex";
  history(c, kHistEnd, reason, msg, length, direction);
  if (!(c->uMrmScanDisableSrc & reason)) {
    RM_LOG(2, "%s: Warning: The scan mutex for reason 0x%x is not set. (uMrmScanDisableSrc=0x%x)", fn, reason,
           c->uMrmScanDisableSrc);
    return 0;
  }
  if (c->uMrmScanDisableSrc & MRM_REASON_MASK & ~reason) {
    c->uMrmScanDisableSrc &= ~reason;
    RM_LOG(3, "%s: The scan mutex for reason 0x%x cleared. (uMrmScanDisableSrc=0x%x)", fn, reason,
           c->uMrmScanDisableSrc);
    return 0;
  }
  RM_LOG(2, "%s: Last scan mutex reason 0x%x Save msg & wait for enable event. (uMrmScanDisableSrc=0x%x)", fn, reason,
         c->uMrmScanDisableSrc);
  const bool held = save_msg(c, msg, length, direction, iteration, more, MRM_WAIT_RESUMED);
  if (WLANSRM_RM_ResumeScan() != 0) {
    // No scheduler to resume (the firmware is not started): no event will come, so
    // the reason ends here and the message goes on at once.
    RM_LOG(2, "%s: resume failed; reason 0x%x cleared", fn, reason);
    c->resumePending = 0;
    c->uMrmScanDisableSrc &= ~reason;
    if (held) drop_newest(c, msg, MRM_WAIT_RESUMED);
    return 0;
  }
  return held ? 1 : 0;
}

int WLANSRM_RM_SuspendScan(uint32_t durationMs) {
  RM_LOG(3, "suspend scan");
  ScanModule* scan = scan_handle();
  if (!scan) {
    RM_LOG(2, "no scan handle-could not suspend scan!!!");
    return -1;
  }
  gWlanSrmRmCtx.suspendPending = 1;
  const uint32_t r = WLANSCAN_DisableScanScheduler(scan, SRM_RM_REQUESTOR, durationMs);
  if (r != 0) {
    RM_LOG(2, "%s: Error: WLANSCAN_DisableScanScheduler rets %d", "WLANSRM_RM_SuspendScan", r);
    gWlanSrmRmCtx.suspendPending = 0;
    return -1;
  }
  return 0;
}

int WLANSRM_RM_ResumeScan(void) {
  RM_LOG(3, "resume scan");
  ScanModule* scan = scan_handle();
  if (!scan) {
    RM_LOG(2, "no scan handle-could not resume scan!!!");
    return -1;
  }
  gWlanSrmRmCtx.resumePending = 1;
  if (WLANSCAN_EnableScanScheduler(scan, SRM_RM_REQUESTOR) != 0) {
    gWlanSrmRmCtx.resumePending = 0;
    return -1;
  }
  return 0;
}

// --- Scan events ---------------------------------------------------------------------
void WLANSRM_RM_ScanEventHandler(tHalMacContext*, const ScanEventRecord* event, void* ctx) {
  static const char* const fn = "WLANSRM_RM_ScanEventHandler";
  auto* c = static_cast<WLANSRM_RM_Ctx*>(ctx);
  if (!c || !event) {
    RM_LOG(1, "%s: Invalid user data!", fn);
    return;
  }
  history(c, event->event, c->uSuspendScanRequestedSrc, nullptr, 0, 0);
  switch (event->event) {
    case WMI_SCAN_EVENT_SCHEDULER_DISABLED:
      if (!c->suspendPending && !c->uMrmScanDisableSrc) {
        RM_LOG(3, "%s: no suspend requestor", fn);
        return;
      }
      if (!(c->uMrmScanDisableSrc & 0x1BF))
        RM_LOG(1, "%s: invalid suspend requestor (0x%x)", fn, c->uMrmScanDisableSrc);
      c->suspendPending = 0;
      RM_LOG(2, "%s: suspend event received; requestor 0x%x", fn, c->uSuspendScanRequestedSrc);
      c->uSuspendScanRequestedSrc = 0;
      // Another requestor's disable (a vdev start's) may find nothing waiting: the
      // reasons stay as they are.
      if (!count_held(c, MRM_WAIT_SUSPENDED)) {
        RM_LOG(2, "%s: No message buffered for Host!", fn);
        return;
      }
      release_all(c, MRM_WAIT_SUSPENDED);
      return;
    case WMI_SCAN_EVENT_SCHEDULER_ENABLED:
      if (!c->uMrmScanDisableSrc) {
        RM_LOG(3, "%s: no suspend requestor", fn);
        return;
      }
      if (!(c->uMrmScanDisableSrc & MRM_REASON_MASK))
        RM_LOG(1, "%s: invalid suspend requestor (0x%x)", fn, c->uMrmScanDisableSrc);
      RM_LOG(2, "%s: resume event received; requestor 0x%x", fn, c->uMrmScanDisableSrc);
      c->resumePending = 0;
      if (c->suspendPending) {
        RM_LOG(2, "%s: uSuspendScanRequestedSrc = %u RETURN since disable scan is queued already", fn,
               c->uSuspendScanRequestedSrc);
        c->uMrmScanDisableSrc = (c->uMrmScanDisableSrc & ~MRM_REASON_MASK) | c->uSuspendScanRequestedSrc;
      } else {
        c->uMrmScanDisableSrc &= ~MRM_REASON_MASK;
      }
      // The messages that waited for this resume go on, whatever is queued behind.
      if (count_held(c, MRM_WAIT_RESUMED)) {
        RM_LOG(3, "%s: fwd buffered msg %u", fn, type_of(c->held[0].msg));
        release_all(c, MRM_WAIT_RESUMED);
      }
      return;
    default: RM_LOG(2, "%s: Unknown event received %d!", fn, event->event); return;
  }
}

void WLAN_MRM_SingleNoaExpiredCB(void) {
  static const char* const fn = "WLAN_MRM_SingleNoaExpiredCB";
  RM_LOG(2, "%s: end scan mutex", fn);
  if (gWlanSrmRmCtx.suspendPending) {
    RM_LOG(2, "%s: Ignored this callback since in the middle of Scan suspend", fn);
    return;
  }
  WLAN_MRM_End_ScanMutex(&gWlanSrmRmCtx, MRM_REASON_NOA, nullptr, 0, 0, 0, 0);
}
