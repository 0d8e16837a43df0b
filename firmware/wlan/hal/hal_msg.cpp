// The receive path of host and link-manager messages, their checks, the history
// ring and the sender to the host.
#include "hal_msg.h"
#include "hal_ps.h"
#include "hal_ps_offload.h"
#include "hal_ps_lphb.h"

#include "dalsys.h"
#include "hal_clock.h"
#include "hal_context.h"
#include "hal_fw.h"
#include "hal_innav.h"
#include "hal_slm_if.h"
#include "hal_filter_msgs.h"
#include "hal_util.h"
#include "hal_callees.h"
#include "wconn_util.h"
#include "wlan_bal.h"
#include "wlan_log.h"

namespace {

// Takes messages from the bus layer, picks a handler by direction and first word, and settles who
// frees each buffer. WLANHAL_BalRxMsgCback first gets a decision on the message, then sends host
// messages to the WMI layer or to a handler from halMsgTable, and link-manager messages through
// the switch in halHandleSlmMsg. Both HAL paths check the length before reading the header, and
// record the id in the shared ring halMsgHistory before looking for a handler. A refused host
// message is freed here and an accepted one is left to its handler, while a link-manager message
// is freed here once its handler returns.
constexpr const char* kLogSource = "halMsg";

#define MSG_LOG(level, ...) WLAN_LOG(WLAN_MODULE_HAL, level, __VA_ARGS__)

// Linear search that returns the first row with this id, or null. Row ids are 16 bits wide, so a
// larger id matches nothing.
const tHalMsgTableRow* row_of(uint32_t id) {
  for (uint32_t i = 0; i < halMsgTableRows; ++i)
    if (halMsgTable[i].id == id) return &halMsgTable[i];
  return nullptr;
}

// Builds the word byte by byte, so p needs no alignment and the result does not depend on the
// CPU's byte order: 2e 00 00 20 gives 0x2000002e. Four readable bytes are required.
uint32_t ld32(const void* p) {
  const auto* b = static_cast<const uint8_t*>(p);
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
         static_cast<uint32_t>(b[3]) << 24;
}

}  // namespace

WlanMsgHistory halMsgHistory;

// The ring is allocated on the first call. If that fails the record is lost and the next call
// tries again.
void halMsgHistoryRecord(uint32_t kind, uint32_t id) {
  if (!halMsgHistory.entries) {
    void* mem = nullptr;
    if (DALSYS_Malloc(HAL_MSG_HISTORY_ENTRIES * sizeof(WlanMsgHistoryEntry), &mem) != DAL_SUCCESS) return;
    halMsgHistory.entries = static_cast<WlanMsgHistoryEntry*>(mem);
    // Slots not yet written must read as empty records.
    for (uint32_t i = 0; i < HAL_MSG_HISTORY_ENTRIES; ++i) halMsgHistory.entries[i] = WlanMsgHistoryEntry{};
  }
  // The index names the last record written, so it moves before the write. The first record goes
  // to slot 1, and slot 0 is first filled by the 512th.
  uint32_t i = halMsgHistory.index + 1;
  if (i >= HAL_MSG_HISTORY_ENTRIES) i = 0;
  halMsgHistory.index = i;
  halMsgHistory.entries[i] = {halSysTimerGetTicks(), kind, id, {0, 0}};
}

// Rows that have a name but a clear namedByHal flag answer "UNKNOWN" too, so callers can print the
// result without a null check.
const char* halMsgIdToName(uint32_t id) {
  const tHalMsgTableRow* r = row_of(id);
  return r && r->name && r->namedByHal ? r->name : "UNKNOWN";
}

const char* halMsgToName(const void* msg) {
  uint32_t w = ld32(msg);
  // The whole word is compared, so a HAL header with a nonzero version in its upper half is not
  // named as a HAL id.
  if (w < 0x7fff) return halMsgIdToName(w & 0xffff);
  uint32_t top = w >> 24;
  // Commands go first because group 0x20 also has the event bit tested below: 0x20003001 would
  // otherwise be looked up as an event.
  if (top == 0x10 || top == 0x20) return WLANWMI_GetCmdName(w);
  if (w & 0x20000000u) return WLANWMI_GetEventName(w);
  return "UNKNOWN";
}

int WLANHAL_BalRxMsgCback(void* context, uint32_t direction, void* msg, uint32_t len) {
  auto* pMac = static_cast<tHalMacContext*>(context);
  uint8_t decision_ctx = 0;
  uint32_t decision = halUtil_MsgDecisionEnter(pMac, direction, msg, len, &decision_ctx);
  // Decisions 0 and 1 both end here: the message is freed unhandled and the bus still gets 0. Any
  // other value lets it through.
  if (decision == 0 || decision == 1) {
    MSG_LOG(2, decision == 0 ? "HAL Msg Dropped" : "No support of deferred messages");
    halUtil_MsgDecisionExit(pMac, msg, decision_ctx);
    WCONN_Util_CommandBufferFree(msg);
    return 0;
  }
  MSG_LOG(4, "CONVG: !!!! HAL Msg dir = %d", direction);
  switch (direction) {
    case WLANBAL_DIR_HOST2HAL: halHandleHostMsg(pMac, msg, len); break;
    case WLANBAL_DIR_SLM2HAL:
      MSG_LOG(2, "CONVG***!*** Receiving SLM2HAL msgs ***!*** ");
      halHandleSlmMsg(pMac, msg, len);
      break;
    case WLANBAL_DIR_HAL2HAL:
      MSG_LOG(2, "CONVG: ***!*** %s:%d: recvd Deprecated MSG_DIR_HAL2HAL msg ***!***", "WLANHAL_BalRxMsgCback",
              __LINE__);
      WCONN_Util_CommandBufferFree(msg);
      break;
    default:
      MSG_LOG(2, "Unknown message source");
      WCONN_Util_CommandBufferFree(msg);
  }
  halUtil_MsgDecisionExit(pMac, msg, decision_ctx);
  return 0;
}

// The bus hands a message it could not send back through this callback, which returns it to its
// pool.
int WLANHAL_BalTxErrCback(void*, uint32_t status, void* msg, uint32_t) {
  MSG_LOG(2, "BAL TX Failure %d", status);
  if (msg) WCONN_Util_CommandBufferFree(msg);
  return 0;
}

// Routes on byte 3 of the message. Four bytes are enough for the WMI layer, while a HAL message
// needs its full 8-byte header.
uint32_t halHandleHostMsg(tHalMacContext* pMac, void* msg, uint32_t len) {
  // Too short to hold a first word: the HAL path refuses it as too short.
  uint32_t top = len >= 4 ? ld32(msg) >> 24 : 0;
  if (top == 0x10 || top == 0x20) return WLANWMI_MessageHandler(pMac, msg, len, 0);
  return halHandleUmacMsg(pMac, msg, len);
}

uint32_t halHandleUmacMsg(tHalMacContext* pMac, void* msg, uint32_t len) {
  if (len < HAL_MSG_HEADER_LEN) {
    MSG_LOG(2, "Invalid msg len");
    WCONN_Util_CommandBufferFree(msg);
    return 5;
  }
  const auto* p = static_cast<const uint8_t*>(msg);
  uint32_t type = static_cast<uint32_t>(p[0] | p[1] << 8);
  uint32_t msgLen = ld32(p + 4);
  // The header's own length must equal the delivered one exactly: 8 bytes that claim 12 are
  // refused with 5, and are not recorded.
  if (msgLen != len) {
    MSG_LOG(2, "Msg len err %s", halMsgIdToName(type));
    WCONN_Util_CommandBufferFree(msg);
    return 5;
  }
  halMsgHistoryRecord(HAL_MSG_HISTORY_HOST, type);
  MSG_LOG(2, "Rcvd UMAC msg %s (%d),len %d", halMsgIdToName(type), type, len);
  const tHalMsgTableRow* r = row_of(type);
  // An id without a handler is already in the history at this point. It is freed and answered with
  // 0, not with an error.
  if (!r || !r->handler) {
    MSG_LOG(2, "No handler UMAC msg %d", type);
    WCONN_Util_CommandBufferFree(msg);
    return 0;
  }
  if (type == 262) MSG_LOG(2, "WLAN_HAL_LL_SET_STATS_REQ msg %d", type);
  if (type == 264) MSG_LOG(2, "WLAN_HAL_LL_GET_STATS_REQ msg %d", type);
  if (type == 266) MSG_LOG(2, "WLAN_HAL_LL_CLEAR_STATS_REQ msg %d", type);
  if (type == 292) MSG_LOG(2, "WLAN_HAL_MAC_SPOOFED_SCAN_REQ msg %d", type);
  uint32_t status = r->handler(pMac, msg, len);
  if (status != 0) MSG_LOG(2, "Fail UMAC msg %s (%d)", halMsgIdToName(type), type);
  return status;
}

// On failure this returns 5 and leaves msg unfreed, so the caller still owns it and must free it.
uint32_t halSendUmacMsg(tHalMacContext*, void* msg, uint32_t len) {
  MSG_LOG(4, "Send UMAC msg %s len %d", halMsgToName(msg), len);
  int r = WLANBAL_SendMsg(WLANBAL_DIR_HAL2HOST, msg, len);
  if (r == 0) return 0;
  MSG_LOG(2, "UMAC send failed %d", r);
  return 5;
}

uint32_t halHandleSlmMsg(tHalMacContext* pMac, void* msg, uint32_t len) {
  if (!pMac) pMac = halGetMacContext();
  if (len < HAL_MSG_HEADER_LEN) {
    MSG_LOG(2, "Invalid msg len");
    WCONN_Util_CommandBufferFree(msg);
    return 5;
  }
  uint32_t id = ld32(msg) & 0xffff;
  MSG_LOG(4, "Rcvd SLM msg %d", id);
  halMsgHistoryRecord(HAL_MSG_HISTORY_SLM, id);
  // The id whose handler has no name yet (515) is refused like an id outside
  // the range.
  uint32_t status = 5;
  switch (id) {
    case RWLANFW_SLM_INIT_RSP: status = halFW_HandleSlmInitRspMsg(pMac, msg, len); break;
    case RWLANFW_FW2HOST_SET_CHANNEL_RSP: status = halFW_HandleSetChannelRsp(pMac, msg, len); break;
    case RWLANFW_FW2HOST_DEINIT_RSP: status = halFW_HandleSlmDeInitRspMsg(pMac, msg, len); break;
    case RWLANFW_FW2HOST_SCAN_START_RSP: status = halFW_HandleScanStartRspMsg(pMac, msg, len); break;
    case RWLANFW_FW2HOST_SCAN_STOP_RSP: status = halFW_HandleScanStopRspMsg(pMac, msg, len); break;
    case RWLANFW_FW2HOST_DEL_STA: status = halFW_HandleFwDelStaMsg(pMac, msg, len); break;
    case 513: status = halPhyGetFtmInfo(pMac, msg, len); break;
    case 519: status = halPS_HandleFwEnterImpsRsp(pMac, msg, len); break;
    case 520: status = halPS_HandleFwExitImpsRsp(pMac, msg, len); break;
    case 521: status = halPS_HandleFwEnterBmpsRsp(pMac, msg, len); break;
    case 522: status = halPS_HandleFwExitBmpsRsp(pMac, msg, len); break;
    case 523: status = halPS_HandleFwSuspendBmpsRsp(pMac, msg, len); break;
    case 524: status = halPS_HandleFwResumeBmpsRsp(pMac, msg, len); break;
    case 527: status = halPS_HandleFwEnterUapsdRsp(pMac, msg, len); break;
    case 528: status = halPS_HandleFwExitUapsdRsp(pMac, msg, len); break;
    case 526: status = halPS_HandleFwRssiInd(pMac, msg, len); break;
    case 529: status = halPS_HandleFwGetRssiRsp(pMac, msg, len); break;
    case 532: status = halPS_HandleFwP2pNoAStartedMsg(pMac, msg, len); break;
    case 533: status = halPS_HandleFwP2PNoAAttr(pMac, msg, len); break;
    case 534: status = halPS_HandleFwWOWLIndication(pMac, msg, len); break;
    case 536: status = halPS_HandleFwGTKGetInfoRspMsg(pMac, msg, len); break;
    case 537: status = halPS_HandleFwInstallGTKKeysMsg(pMac, msg, len); break;
    case 538: status = halPS_HandleFwP2pNoAStopped(pMac, msg, len); break;
    case 539: status = halPS_HandleFwP2PTsfSynchResp(pMac, msg, len); break;
    case 540: status = halPS_HandleFwGetRoamRssiRsp(pMac, msg, len); break;
    case 541: status = halPS_HandleFwStartSpecPsPollRsp(pMac, msg, len); break;
    case 544: status = halPS_HandleFwLowPowerHeartBeatIndication(pMac, msg, len); break;
    case RWLANFW_FW2HOST_STATUS: status = halFW_HandleFwStatusMsg(pMac, msg, len); break;
    case RWLANFW_FW2HOST_TDLS_IND: status = halFW_HandleTdlsIndMsg(pMac, msg, len); break;
    case RWLANFW_FW2HOST_INNAV_MEAS_RSP: status = halInNav_HandleFwMeasRsp(pMac, msg, len); break;
    case RWLANFW_FW2HOST_IBSS_PEER_INACTIVITY_IND: status = halFW_HandleIbssPeerInactivityInd(pMac, msg, len); break;
    case RWLANFW_FW2HOST_MATCH_COUNT_RSP: status = halFW_HandleMatchCountRsp(pMac, msg, len); break;
    default: MSG_LOG(2, "No handler for SLM msg %d", id);
  }
  if (status != 0) MSG_LOG(2, "Fail SLM msg %d", id);
  // The single release for handled, failed and unknown ids alike. The handlers called above must
  // therefore neither free msg nor keep a pointer to it.
  WCONN_Util_CommandBufferFree(msg);
  return status;
}

// The dispatcher may call halHandleSlmMsg with the answer before this returns, so callers must
// have their state ready first. Without a dispatcher the message is freed, and the result is 0 in
// both cases.
uint32_t halSendSlmMsg(tHalMacContext*, void* msg, uint32_t len) {
  MSG_LOG(4, "Send SLM msg %d", msg ? ld32(msg) & 0xffff : 0);
  if (slmMsgDispatcher) {
    slmMsgDispatcher(msg, len);
  } else if (msg) {
    WCONN_Util_CommandBufferFree(msg);
  }
  return 0;
}
