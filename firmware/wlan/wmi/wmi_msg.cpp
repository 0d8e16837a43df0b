// The WMI message layer: the entry both directions go through, the command
// dispatcher with its handler groups, the event writer, and the layer's start-up
// and shut-down.
#include "wmi_msg.h"

#include <cstring>

#include "hal_clock.h"
#include "hal_context.h"
#include "hal_msg.h"
#include "wmi_callees.h"
#include "pwrsave_arb.h"
#include "wmi_groups.h"
#include "wlan_wca.h"
#include "wmi_scan_links.h"
#include "wmi_vdev.h"
#include "wconn_util.h"
#include "wlan_log.h"
#include "wlan_pal.h"

namespace {
// Commands and events both enter through WLANWMI_MessageHandler, which notes them in a shared
// history ring. A command is turned into a TLV table, routed by id range to a handler group, and
// then freed unless the handler cleared the free flag. An event is checked, copied behind a marked
// id word into a fresh command buffer and handed to the HAL for the host. WLANWMI_Init builds the
// contexts the handlers rely on and WLANWMI_Deinit undoes them in reverse; two flags record
// whether that ever succeeded and whether it still holds.
constexpr const char* kLogSource = "wmi_msg_handler";
constexpr uint32_t kErr = 2;
constexpr uint32_t kTrace = 4;
constexpr uint32_t kHostVersionWord = 0x01050102;

// The index is wrapped before the write, not after, so between calls it may stand at 256. That
// means the ring is full and the next record overwrites slot 0, the oldest.
void record_history(uint8_t direction, uint32_t word) {
  WmiMsgHistory& h = WLANWMI_MsgHistory;
  if (h.index >= WMI_MSG_HISTORY_ENTRIES) h.index = 0;
  h.records[h.index] = {direction, word, halSysTimerGetTicks()};
  ++h.index;
}

// Goes through memcpy because message bytes carry no alignment promise.
uint32_t ld32(const void* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Both ends of the range are included.
bool in(uint32_t id, uint32_t first, uint32_t last) { return id >= first && id <= last; }

// The command's handler group; `known` is cleared for an id no group takes.
uint32_t dispatch(tHalMacContext* pMac, uint32_t id, WmiTlvParamInfo* tlvs, uint32_t tlv_len, void* msg,
                  uint8_t* free_flag, bool* known) {
  *known = true;
  // No id satisfies two of these tests, so their order does not affect the routing. Neighbouring
  // ids can still belong to different groups: 0x1d001 goes to scan, 0x1d002 to 0x1d004 come here
  // and 0x1d005 goes to FTM. A new id has to stay outside the ranges tested before its own.
  if (id == WMI_INIT_CMDID || in(id, 0x1d002, 0x1d004)) return WLANWMI_MiscCommandHandler(pMac, id, tlvs, tlv_len, free_flag);
  // The scan and NLO handlers may be absent from a build. Their commands then fail with 1 but
  // still count as known, so no unknown-message error is logged.
  if (in(id, 0x3001, 0x3005) || id == 0x1d001)
    return WLANWMI_ScanCommandHandler ? WLANWMI_ScanCommandHandler(pMac, id, tlvs, tlv_len, free_flag) : 1;
  if (in(id, 0xb001, 0xb005) || in(id, 0xc001, 0xc003))
    return WLANWMI_ScanRoamOffloadCommandHandler(pMac, id, tlvs, tlv_len, free_flag);
  if (id == 0x18001) return WLANWMI_NloCommandHandler ? WLANWMI_NloCommandHandler(pMac, id, tlvs, tlv_len, free_flag) : 1;
  if (in(id, 0x11001, 0x11002)) return WLANWMI_SuspendResumeCommandHandler(pMac, id, tlvs, tlv_len, free_flag);
  // 0x7002 is cut out of the beacon and management range and belongs to the pdev group.
  if (in(id, 0x4001, 0x400c) || id == 0x7002) return WLANWMI_PdevCommandHandler(pMac, id, tlvs, tlv_len, free_flag);
  if (in(id, 0x5001, 0x5009)) return WLANWMI_VdevCommandHandler(pMac, id, tlvs, tlv_len, msg, free_flag);
  if (in(id, 0x6001, 0x6008) || id == 0xf001) return WLANWMI_PeerCommandHandler(pMac, id, tlvs, tlv_len, msg, free_flag);
  if (id == 0x7001 || in(id, 0x7003, 0x7007)) return WLANWMI_BcnMgmtCommandHandler(pMac, id, tlvs, tlv_len, free_flag);
  if (in(id, 0x12001, 0x12002)) return WLANWMI_BcnFilterCommandHandler(pMac, id, tlvs, tlv_len, free_flag);
  if (in(id, 0xd001, 0xd004)) return WLANWMI_P2PCommandHandler(pMac, id, tlvs, tlv_len, free_flag);
  if (in(id, 0x8001, 0x8005) || id == 0x1c001 || id == 0x1c002 || id == 0x1c006)
    return WLANWMI_BaCommandHandler(pMac, id, tlvs, tlv_len, free_flag);
  if (in(id, 0x9001, 0x9003) || in(id, 0xe001, 0xe002) || id == 0x1c003 || id == 0x1c004)
    return WLANWMI_PwrSaveCommandHandler(pMac, id, tlvs, tlv_len, free_flag);
  // DFS, the location measurement request and profiling are accepted with no action.
  if (in(id, 0xa001, 0xa002) || id == 0x14001 || in(id, 0x10001, 0x10005)) return 0;
  if (in(id, 0x13001, 0x13005)) return WLANWMI_WowCommandHandler(pMac, id, tlvs, tlv_len, free_flag);
  // This handler and those for 0x16002 and 0x1d005 receive no free flag, so the command and its
  // TLV table are released once they return; they must copy whatever they keep.
  if (id == 0x16001) return WLANWMI_StatsCommandHandler(pMac, id, tlvs, tlv_len);
  if (id == 0x16002) return WLANWMI_MccSchedTrafficStatsCommandHandler(pMac, id, tlvs);
  if (id == 0x17001 || id == 0x19001 || id == 0x1c005) return WLANWMI_OffloadCommandHandler(pMac, id, tlvs, tlv_len, free_flag);
  if (in(id, 0x2a001, 0x2a002)) return WLANWMI_ObssScanCommandHandler(pMac, id, tlvs, tlv_len, free_flag);
  if (id == 0x28001) return WLANWMI_NANCommandHandler(pMac, id, tlvs, tlv_len, free_flag);
  if (id == 0x1d005) return WLANWMI_FtmCommandHandler(pMac, tlvs, tlv_len);
  *known = false;
  return 1;
}

// The gate for outgoing events: WLANWMI_EventToHost drops an id that is not listed, so a new event
// has to be added here before it can reach the host.
bool is_sent_event(uint32_t id) {
  static const uint32_t kSent[] = {0x1,    0x2,     0x3001,  0x5001,  0x5002,  0x5003,  0x5004,  0x6001,
                                   0x8001, 0x8002,  0x8003,  0x8004,  0xb001,  0x13001, 0x18001, 0x18002,
                                   0x19001, 0x1d004, 0x1d009, 0x28001};
  for (uint32_t s : kSent)
    if (s == id) return true;
  return false;
}
// Only chooses which error text is logged for a dropped event; listing an id here does not let it
// out.
bool is_unhandled_event(uint32_t id) {
  static const uint32_t kKnown[] = {0x4002,  0x4003,  0x7001,  0x7002,  0x7003,  0xb002,  0x14001,
                                    0x14002, 0x14003, 0x1d001, 0x1d003, 0x1d005, 0x1d007, 0x1d008};
  for (uint32_t s : kKnown)
    if (s == id) return true;
  return false;
}
}  // namespace

WmiMsgHistory WLANWMI_MsgHistory;
WmiState WLANWMI_State;

// Ownership depends on the direction. A command buffer is released here unless its handler clears
// the free flag, while an event envelope remains the caller's and may live on its stack.
uint32_t WLANWMI_MessageHandler(tHalMacContext* pMac, void* msg, uint32_t len, uint32_t direction) {
  if (pMac == nullptr) {
    WMI_LOG(kErr, "WLANWMI_MessageHandler: HAL Handle is NULL ");
    return 1;
  }
  if (msg == nullptr) {
    WMI_LOG(kErr, "WLANWMI_MessageHandler: Message is NULL ");
    return 1;
  }
  if (direction == WMI_DIR_HOST2FW) {
    // A command needs its first word; the TLVs follow it.
    if (len < 4) {
      WMI_LOG(kErr, "WLANWMI_MessageHandler: Message too short (%d bytes)", len);
      palFreeCommandBuff(msg);
      return 1;
    }
    // Recorded before it is handled, so the ring shows the command even if its handling fails.
    record_history(WMI_DIR_HOST2FW, ld32(msg));
    // Freeing is the default; a handler that passes the buffer on or keeps it must clear the flag,
    // as WLANWMI_FwInitializationHandler does.
    uint8_t free_flag = 1;
    uint32_t result = WLANWMI_Host2FWCmdHandler(pMac, msg, len, &free_flag);
    if (free_flag) {
      WMI_LOG(kTrace, "WMI Host to FW Command is being freed");
      palFreeCommandBuff(msg);
    } else {
      WMI_LOG(kTrace, "WMI Host to FW Command is NOT being freed");
    }
    return result;
  }
  if (direction == WMI_DIR_FW2HOST) {
    if (len < WMI_EVENT_ENVELOPE_LEN) return 1;
    const auto* env = static_cast<const WmiEventEnvelope*>(msg);
    record_history(WMI_DIR_FW2HOST, env->event_id);
    return WLANWMI_GenerateFW2HostEvent(pMac, env, len);
  }
  WMI_LOG(kErr, "WLANWMI_MessageHandler: Invalid message direction ");
  return 1;
}

// The envelope and the TLV bytes need to last only for this call, since WLANWMI_EventToHost copies
// them.
uint32_t WLANWMI_SendEvent(tHalMacContext* pMac, uint32_t event_id, const void* tlv, uint32_t tlv_len) {
  WmiEventEnvelope env = {event_id, tlv_len, tlv};
  return WLANWMI_MessageHandler(pMac, &env, tlv_len + WMI_EVENT_ENVELOPE_LEN, WMI_DIR_FW2HOST);
}

uint32_t WLANWMI_Host2FWCmdHandler(tHalMacContext* pMac, void* msg, uint32_t len, uint8_t* free_flag) {
  uint32_t word = ld32(msg);
  // The whole word is compared before the id is masked out. Masked to 24 bits, 0x10000001 would
  // become 0x1 and be taken for WMI_INIT.
  if (word == WMI_FW_NV_DOWNLOAD_REQ || word == WMI_FW_CFG_DOWNLOAD_REQ || word == WMI_FW_WLAN_HAL_STOP_REQ) {
    WMI_LOG(kTrace, "Rcvd WMI-UMAC msg %s (%x),len %d", WLANWMI_GetCmdName(word), word, len);
    return WLANWMI_FwInitializationHandler(pMac, msg, len, free_flag);
  }
  uint32_t id = word & 0xffffff;
  WMI_LOG(kTrace, "Rcvd WMI-UMAC msg %s (%x),len %d", WLANWMI_GetCmdName(word), word, len);
  WmiTlvParamInfo* tlvs = nullptr;
  // Cannot wrap: WLANWMI_MessageHandler has turned away anything shorter than 4 bytes.
  uint32_t tlv_len = len - 4;
  int check = wmitlv_pad_cmd_tlvs(static_cast<uint8_t*>(msg) + 4, tlv_len, id, &tlvs);
  // On either TLV error the free flag is still 1, so the caller releases the command.
  if (check == 1) {
    WMI_LOG(kErr, "CFW Error: No TLV definitions for command 0x%x", id);
    return 1;
  }
  if (check != 0) {
    WMI_LOG(kErr, "CFW Error: TLV processing failed for command 0x%x", id);
    return 1;
  }
  WMI_LOG(kTrace, "TLVP-TSK INFO: TLV processing successful for command 0x%x", id);
  bool known = true;
  uint32_t result = dispatch(pMac, id, tlvs, tlv_len, msg, free_flag, &known);
  if (!known) WMI_LOG(kErr, "WLANWMI_Host2FWCmdHandler: Unknown message to WMI  %x", id);
  // One flag governs both the TLV table and the command: a handler that clears it keeps the two
  // together. Otherwise the table goes first and the command after this returns.
  if (*free_flag) {
    WMI_LOG(kTrace, "WMI Host to FW Command ParamTLV buffer is being freed");
    wmitlv_free_cmd_tlvs(id, &tlvs);
  } else {
    WMI_LOG(kTrace, "WMI Host to FW Command ParamTLV buffer is NOT being freed");
  }
  return result;
}

uint32_t WLANWMI_GenerateFW2HostEvent(tHalMacContext* pMac, const WmiEventEnvelope* env, uint32_t) {
  // Only a negative result rejects an event, whereas for a command any non-zero check does.
  if (wmitlv_check_evt_tlvs(env->tlv, env->tlv_len, env->event_id) < 0) {
    WMI_LOG(kErr, "\nERROR: %s: Invalid WMI Parameter Buffer for Evt:%d\n", "WLANWMI_GenerateFW2HostEvent",
            env->event_id);
    return 1;
  }
  return WLANWMI_EventToHost(pMac, env->tlv, env->tlv_len, env->event_id);
}

uint32_t WLANWMI_EventToHost(tHalMacContext* pMac, const void* tlv, uint32_t tlv_len, uint32_t event_id) {
  constexpr const char* kLogSource = "wmi_event_handler";
  // A dropped event still returns 0, so a zero result does not prove that anything was sent.
  if (!is_sent_event(event_id)) {
    if (is_unhandled_event(event_id)) WMI_LOG(kErr, "FAILURE UNHANDLED EVENT HANDLER %d", event_id);
    else WMI_LOG(kErr, "!!!!!! FAILURE NOT UNSUPPORTED EVENT %d", event_id);
    return 0;
  }
  WMI_LOG(kTrace, "[S] %s", WLANWMI_GetEventName(event_id));
  void* buf = nullptr;
  // The largest command buffer bounds an event; a larger request would be fatal there.
  if (tlv_len > WCONN_UTIL_COMMAND_BUFF_MAX - 4 || palAllocateCommandBuff(&buf, tlv_len + 4) != 0 || buf == nullptr) {
    WMI_LOG(kErr, "Memory allocation failed!");
    return 1;
  }
  auto* m = static_cast<uint8_t*>(buf);
  // The marker goes into the top byte, so event 0x2 leaves as 0x80000002.
  uint32_t word = (event_id & 0xffffff) | WMI_EVENT_MARKER << 24;
  std::memcpy(m, &word, 4);
  // An event without TLV bytes may pass a null pointer; a null pointer with a length is an error.
  if (tlv_len != 0 && (tlv == nullptr || palCopyMemory(m + 4, tlv, tlv_len) != 0)) {
    palFreeCommandBuff(buf);
    WMI_LOG(kErr, "Memory copy failed!");
    return 1;
  }
  // Once the send succeeds the buffer is no longer this layer's; after a failure it still is and
  // must be freed here.
  if (WLANWMI_SendUmacMsg(pMac, buf, tlv_len + 4) != 0) {
    palFreeCommandBuff(buf);
    return 1;
  }
  WMI_LOG(kTrace, "[S]event %x", event_id);
  return 0;
}

uint32_t WLANWMI_SendUmacMsg(tHalMacContext* pMac, void* msg, uint32_t len) {
  constexpr const char* kLogSource = "wmi_interface";
  if (halSendUmacMsg(pMac, msg, len) == 0) return 0;
  // Still reads msg to name the event, so the caller may free it only after this returns.
  WMI_LOG(kErr, "Send UMAC msg %s failed", WLANWMI_GetEventName(ld32(msg) & 0xffffff));
  return 1;
}

void WLANWMI_Print_MacAddress(tHalMacContext* pMac, const char* label, const uint8_t* mac) {
  halLog(pMac, 4, "%s: %d: -----%s: %x:%x:%x:%x:%x:%x \n", "WLANWMI_Print_MacAddress", __LINE__, label, mac[0], mac[1],
         mac[2], mac[3], mac[4], mac[5]);
}

uint32_t WLANWMI_IsInitialized(void) { return WLANWMI_State.initialized ? 1 : 0; }

// Returns 1 until the first successful WLANWMI_Init and 0 from then on, even after a stop, because
// the initialised flag is not cleared. The skip notice is logged once.
uint32_t WLANWMI_ShouldSendHalRsp(void) {
  constexpr const char* kLogSource = "wmi_interface";
  if (!WLANWMI_State.initialized) return 1;
  if (!WLANWMI_State.skip_notice_logged) {
    WMI_LOG(kTrace, "======WMI: Enabled Skipping FW to Host Responses======");
    WLANWMI_State.skip_notice_logged = 1;
  }
  return 0;
}

namespace {
void* g_filter_ctx;
// The initialisation steps ran and were not undone: the initialised flag alone stays
// set after a stop, so it cannot say whether the contexts exist.
bool g_running;
}  // namespace

uint32_t WLANWMI_IsRunning(void) { return g_running ? 1 : 0; }

// g_running is set only at the very end. After a failed step WLANWMI_IsRunning still gives 0, so
// the next WMI_INIT runs the sequence from the top.
uint32_t WLANWMI_Init(tHalMacContext* pMac) {
  constexpr const char* kLogSource = "wmi_init_deinit";
  // The transport (HTT) has nothing to set up: its step always succeeds.
  pMac->hal.hostHalVersion = kHostVersionWord;
  WLANWMI_VdevInit(pMac);
  WLANWMI_PeerInit(pMac);
  // A missing or failing scan initialiser is logged and start-up goes on; the WCA, filter and NLO
  // steps below end it.
  if (!WLANWMI_ScanHostInit || WLANWMI_ScanHostInit(pMac) != 0)
    WMI_LOG(kErr, "%s: Register WLANWMI_HostScanInit FAILED", "WLANWMI_Init");
  WCA_Attach(&pMac->hal.wcaCtx, pMac);
  // WCA_Attach is judged by the context pointer it leaves, not by a return value.
  if (pMac->hal.wcaCtx == nullptr) {
    WMI_LOG(kErr, "%s: WCA_Attach FAILED", "WLANWMI_Init");
    return 1;
  }
  if (wmi_filter_init(pMac, &g_filter_ctx) != 0) {
    WMI_LOG(kErr, "%s: wmi_filter_init FAILED", "WLANWMI_Init");
    return 1;
  }
  if (!WLANSCAN_NLO_Init || WLANSCAN_NLO_Init(&pMac->hal.nloCtx, pMac) != 0) {
    WMI_LOG(kErr, "WLANWMI_Init: NLO init FAILED");
    return 1;
  }
  // The power-save controls are enabled only after every step that can end start-up has passed.
  wlanPower_ImpsCtrlEnable(pMac, 1);
  wlanPower_BmpsCtrlEnable(pMac, 1);
  WLANWMI_State.initialized = 1;
  g_running = true;
  return 0;
}

uint32_t WLANWMI_Deinit(void) {
  // A stop before any start, or a second stop, does nothing and succeeds.
  if (!WLANWMI_State.initialized || !g_running) return 0;
  g_running = false;
  tHalMacContext* pMac = halGetMacContext();
  // Reverse of the start-up order. The optional modules are tested again because either may be
  // absent.
  if (WLANSCAN_NLO_DeInit) WLANSCAN_NLO_DeInit(&pMac->hal.nloCtx);
  wmi_filter_deinit(pMac);
  WCA_Detach(&pMac->hal.wcaCtx);
  if (WLANWMI_ScanHostDeInit) WLANWMI_ScanHostDeInit(pMac);
  return 0;
}
