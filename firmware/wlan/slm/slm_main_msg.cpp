// HAL-to-SLM messages: the dispatcher and its 70-slot table, the SLM-to-HAL
// sender, start-up (0x100), shut-down (0x11F) and the small handlers that pass
// their work on.
#include <cstring>

#include "chip_io.h"
#include "dalsys.h"
#include "err.h"
#include "hal_context.h"
#include "hal_msg.h"
#include "hal_slm_if.h"
#include "slm_scan_notify.h"
#include "slm_tdls.h"
#include "slm_common.h"
#include "slm_fw_rx_wq.h"
#include "slm_pm_frm.h"
#include "hal_internal.h"
#include "hal_antenna_sel.h"
#include "slm_innav.h"
#include "slm_main.h"
#include "slm_rx_route.h"
#include "slm_mcc.h"
#include "pwrsave_links.h"
#include "hal_ra_tables.h"
#include "slm_named_only.h"
#include "slm_callees.h"
#include "slm_rxp_intr.h"
#include "slm_rx.h"
#include "slm_sw_templates.h"
#include "wlan_bal.h"
#include "wlan_log.h"
#include "wlan_pal.h"

namespace {
constexpr char kLogSource[] = "slm_main_msg.cpp";

uint32_t align4(uint32_t a) { return (a + 3) & ~3u; }

// The template area the HAL's memory map gives (chip address at 104, size at 108).
void template_area(uint32_t memMap, uint32_t* base, uint32_t* size) {
  *base = *size = 0;
  const uint8_t* m = memMap ? static_cast<const uint8_t*>(chip_to_host(memMap, MEMMAP_LEN)) : nullptr;
  if (!m) return;
  *base = hal_bytes::ld32(m + MEMMAP_SLM_SW_TEMPLATE);
  *size = hal_bytes::ld32(m + MEMMAP_SLM_SW_TEMPLATE + 4);
}

void lay_out_templates(uint32_t memMap) {
  uint32_t base = 0, size = 0;
  template_area(memMap, &base, &size);
  const uint32_t end = base + size - 1;
  WLAN_LOG(WLAN_MODULE_SLM, 1, "SLM SW Template Base Address: 0x%x", base);
  WLAN_LOG(WLAN_MODULE_SLM, 1, "SLM SW Template End Address: 0x%x", end);
  SlmGlobalCtx& g = slmGlobalCtx;
  uint32_t at = align4(base);
  g.scanTemplate = at;
  WLAN_LOG(WLAN_MODULE_SLM, 1, "SLM Scan Template Base Address: 0x%x", at);
  at = align4(at + SLM_SCAN_TEMPLATE_LEN);
  WLAN_LOG(WLAN_MODULE_SLM, 1, "SLM PS Poll Template Base Address: 0x%x", at);
  for (uint32_t b = 0; b < SLM_NUM_BSS; ++b) {
    g.psPollTemplate[b] = at;
    at = align4(at + SLM_PS_POLL_TEMPLATE_LEN);
  }
  WLAN_LOG(WLAN_MODULE_SLM, 1, "SLM CTS Template Base Address: 0x%x", at);
  for (uint32_t b = 0; b < SLM_NUM_BSS; ++b) {
    g.ctsTemplate[b] = at;
    at = b + 1 < SLM_NUM_BSS ? align4(at + SLM_CTS_TEMPLATE_LEN) : at + SLM_CTS_TEMPLATE_LEN;
  }
  const uint32_t needed = at - base;
  if (needed > size) {
    WLAN_LOG(WLAN_MODULE_SLM, 1, "[SLM] slmMsgHandleInitMsg() SW template size mismatch, provided (%d) needed (%d)",
             size, needed);
  } else {
    for (uint8_t b = 0; b < SLM_NUM_BSS; ++b) slmCtsTemplateInit(b);
  }
  at = align4(at);
  WLAN_LOG(WLAN_MODULE_SLM, 1, "SLM ACK Template Base Address: 0x%x", at);
  std::memset(g.ackTemplate, 0, sizeof g.ackTemplate);
  for (uint32_t i = 0; i < SLM_ACK_TEMPLATES; ++i) {
    if (at + SLM_ACK_TEMPLATE_LEN - 1 > end || at + SLM_ACK_TEMPLATE_LEN - 1 < at) {
      WLAN_LOG(WLAN_MODULE_SLM, 1, "[SLM] Cannot fit 802.11 ACK Template index %u", i);
      break;
    }
    g.ackTemplate[i] = at;
    at = align4(at + SLM_ACK_TEMPLATE_LEN);
  }
}

uint32_t create_slm_lock() {
  static DALSYSSyncObj obj;
  DALSYSSyncHandle h = nullptr;
  if (DALSYS_SyncCreate(DALSYS_SYNC_ATTR_HARD_NO_PREEMPTION, &h, &obj) != DAL_SUCCESS || !h) {
    ERR_FATAL_FILE(kLogSource, "slmMsgHandleInitMsg: DALSYS_SyncCreate failure ", 0, 0, 0);
  }
  slmHealthMonitor.lock = h;
  return 0;
}

// Connection-state messages: the BSS index at byte 8 goes to coexistence.
#define SLM_CONN_HANDLER(name, coex)                                     \
  uint32_t name(void* msg, uint32_t, uint8_t*) {                         \
    const uint8_t bss = static_cast<uint8_t*>(msg)[8];                   \
    WLAN_LOG(WLAN_MODULE_SLM, 4, #name ", bssIdx (%d)", bss);           \
    return coex(bss);                                                    \
  }
SLM_CONN_HANDLER(slmConnSetupStartMsgHandler, slmCoexConnSetupStart)
SLM_CONN_HANDLER(slmConnSetupEndMsgHandler, slmCoexConnSetupEnd)
SLM_CONN_HANDLER(slmConnTerminatedMsgHandler, slmCoexConnTerminated)
SLM_CONN_HANDLER(slmSapClientConnSetupEndMsgHandler, slmCoexSapClientConnSetupEnd)
SLM_CONN_HANDLER(slmP2PGOClientConnSetupEndMsgHandler, slmCoexP2PGOClientConnSetupEnd)
#undef SLM_CONN_HANDLER

uint32_t dhcp(void* msg, uint8_t* freeFlag, uint32_t event, uint8_t force) {
  if (!msg) return SLM_STATUS_INVALID_BSS;
  const uint8_t bss = static_cast<uint8_t*>(msg)[9];
  const uint32_t status = slmCoexMsgWlanEvent(bss, event);
  *freeFlag = 1;
  if (mcc_IsStarted()) mcc_ForceBssIdx(bss, force);
  return status;
}
uint32_t slmDhcpStartMsgHandler(void* msg, uint32_t, uint8_t* freeFlag) { return dhcp(msg, freeFlag, 21, 254); }
uint32_t slmDhcpStopMsgHandler(void* msg, uint32_t, uint8_t* freeFlag) { return dhcp(msg, freeFlag, 22, 0); }

// Message 0x11E carries the P2P body after its 8-byte header; the HAL's P2P path
// hands the body itself to slmP2pMsgHandler.
uint32_t slmP2pMsgEntry(void* msg, uint32_t length, uint8_t* freeFlag) {
  return slmP2pMsgHandler(static_cast<const uint8_t*>(msg) + SLM_MSG_HEADER_LEN, length - SLM_MSG_HEADER_LEN, freeFlag);
}

struct MsgSlot {
  uint16_t id;
  SlmMsgHandler handler;
  uint16_t minLength;  // the bytes its handler reads
};
constexpr MsgSlot kBuilt[] = {
    {0x100, slmMsgHandleInitMsg, SLM_INIT_REQ_LEN},
    {0x101, slmFtmStartStopMsgHandler, 12},
    {0x102, slmSetChannelMsgHandler, 24},
    {0x103, slmFtmInfoMsgHandler, 8},
    {0x106, slmConnSetupStartMsgHandler, 9},
    {0x107, slmConnSetupEndMsgHandler, 9},
    {0x108, slmConnTerminatedMsgHandler, 9},
    {0x10A, slmHalFwMsgReqHandler, 12},
    {0x11E, slmP2pMsgEntry, SLM_MSG_HEADER_LEN + P2P_MSG_LEN},
    {0x11F, slmMsgHandleDeinitMsg, 8},
    {RWLANFW_RA_CTRL_MSG, ra_HandleCtrlMsg, 8},  // rate adaptation's control message (checks its length)
    {0x12C, slmSapClientConnSetupEndMsgHandler, 9},
    {0x12D, slmP2PGOClientConnSetupEndMsgHandler, 9},
    {0x131, slmStaTxDescFieldMsgHandler, 16},
    {0x136, slmMccPolicyStatsMsgHandler, 12},
    {0x137, slmDhcpStartMsgHandler, 10},
    {0x138, slmDhcpStopMsgHandler, 10},
    {0x13A, slmWifiProxMsgHandler, 8 + 60},  // proximity probing
    {0x143, slmUpdateSwTemplate, SLM_SW_TEMPLATE_MSG_LEN},
};

struct MsgTable {
  SlmMsgHandler handler[SLM_MSG_SLOTS];
  uint16_t minLength[SLM_MSG_SLOTS];
  bool filled;
};
MsgTable g_msgs;

void fill_msg_table() {
  if (g_msgs.filled) return;
  for (uint32_t i = 0; i < SLM_MSG_SLOTS; ++i) g_msgs.minLength[i] = SLM_MSG_HEADER_LEN;
  for (const MsgSlot& s : kBuilt) {
    g_msgs.handler[s.id - SLM_MSG_BASE] = s.handler;
    g_msgs.minLength[s.id - SLM_MSG_BASE] = s.minLength;
  }
  // The scan notification (it checks the length itself) and the TDLS command.
  g_msgs.handler[RWLANFW_HOST2FW_SCAN_START_REQ - SLM_MSG_BASE] = slmScanStartMsgHandler;
  g_msgs.handler[RWLANFW_HOST2FW_SCAN_STOP_REQ - SLM_MSG_BASE] = slmScanStopMsgHandler;
  g_msgs.handler[RWLANFW_TDLS_CMD - SLM_MSG_BASE] = slmTdlsCmdMsgHandler;
  g_msgs.minLength[RWLANFW_TDLS_CMD - SLM_MSG_BASE] = 12;
  g_msgs.handler[0x123 - SLM_MSG_BASE] = innav_RequestMsgHandler;  // indoor navigation
  g_msgs.minLength[0x123 - SLM_MSG_BASE] = INNAV_REQ_LEN;
  slmCoexAddMsgRows(g_msgs.handler, g_msgs.minLength);
  // Power save's handlers, with the bytes each reads.
  const MsgSlot ps[] = {{0x110, slmPsEnterBmpsMsgHandler, 28},  {0x111, slmPsExitBmpsMsgHandler, 12},
                        {0x112, slmPsSuspendBmpsMsgHandler, 12}, {0x113, slmPsResumeBmpsMsgHandler, 8},
                        {0x114, slmPsEnterUapsdMsgHandler, 12},  {0x115, slmPsExitUapsdMsgHandler, 12},
                        {0x139, slmPsExitUapsdMsgHandler, 12},   {0x11B, slmPsRegAccessMsgHandler, 8},
                        {0x122, slmPsPwrUpMsgHandler, 8},        {0x13B, slmPsStartSpecPsPollMsgHandler, 20},
                        {0x13C, slmPsStopSpecPsPollMsgHandler, 9},
                        {0x118, slmPsAddMatchPtrnMsgHandler, 12}, {0x119, slmPsRemMatchPtrnMsgHandler, 12},
                        {0x11A, slmPsHostOffloadMsgHandler, 104}, {0x12E, slmPsExitWowlMsgHandler, 9},
                        {0x125, slmSetPacketFilterMsgHandler, 8}, {0x126, slmClearPacketFilterMsgHandler, 8},
                        {0x127, slmPacketFilterMatchCountMsgHandler, 8}, {0x128, slmSetMcAddrListMsgHandler, 8},
                        {0x13E, PwrSave_LowPowerHeartBeatMsgHandler, 16},
                        {0x141, slmPsAddPeriodicTxPtrnMsgHandler, 16}, {0x142, slmPsRemPeriodicTxPtrnMsgHandler, 16},
                        {0x12F, slmPsGtkOffloadMsgHandler, 57},   {0x130, slmPsGtkOffloadGetInfoMsgHandler, 9},
                        {0x116, slmPsAddBcnFilterMsgHandler, 9},  {0x117, slmPsRemBcnFilterMsgHandler, 12},
                        {0x124, slmPsSetKeepAliveMsgHandler, 34}, {0x11D, slmPsGetRssiMsgHandler, 20},
                        {0x132, slmPsGetRoamRssiMsgHandler, 9},
                        {0x10E, slmPsEnterImpsMsgHandler, 8},    {0x10F, slmPsExitImpsMsgHandler, 8},
                        {0x133, slmPsExitImpsSyncMsgHandler, 8}, {0x134, slmPsEnterImpsSyncMsgHandler, 8}};
  for (const MsgSlot& s : ps) {
    if (!s.handler) continue;
    g_msgs.handler[s.id - SLM_MSG_BASE] = s.handler;
    g_msgs.minLength[s.id - SLM_MSG_BASE] = s.minLength;
  }
  g_msgs.filled = true;
}

// The SLM's own ready record: word 1 is cleared by the ready report.
uint32_t g_ready_record[2] = {0, 1};
}  // namespace

SlmGlobalCtx slmGlobalCtx;

// --- SLM-to-HAL -------------------------------------------------------------------------
uint32_t slmSendMsgToHal(void* msg, uint32_t length, uint32_t drop, uint32_t copy) {
  void* buf = msg;
  if (copy == 1) {
    palAllocateCommandBuff(&buf, length);
    std::memcpy(buf, msg, length);
  }
  if (drop) {
    palFreeCommandBuff(buf);
    return 5;
  }
  halHandleSlmMsg(halGetMacContext(), buf, length);
  return 0;
}

uint32_t slmForwardMsgToHal(void* msg, uint32_t length, uint32_t drop, uint32_t copy) {
  return slmSendMsgToHal(msg, length, drop, copy);
}

uint8_t* slmNewRsp(uint16_t id, uint32_t length) {
  void* mem = nullptr;
  palAllocateCommandBuff(&mem, length);
  if (!mem) return nullptr;
  uint8_t* m = static_cast<uint8_t*>(mem);
  std::memset(m, 0, length);
  hal_bytes::st16(m, id);
  hal_bytes::st16(m + 2, static_cast<uint16_t>(length));
  return m;
}

uint32_t slmSendShortRsp(uint16_t id) {
  uint8_t* m = slmNewRsp(id, 12);
  if (!m) return 1;
  return slmSendMsgToHal(m, 12, 0, 0);
}

SlmMsgHandler slmMsgSetHandler(uint16_t id, SlmMsgHandler handler) {
  fill_msg_table();
  const uint32_t index = static_cast<uint16_t>(id - SLM_MSG_BASE);
  if (index >= SLM_MSG_SLOTS) return nullptr;
  const SlmMsgHandler old = g_msgs.handler[index];
  g_msgs.handler[index] = handler;
  return old;
}

// --- Dispatcher -------------------------------------------------------------------------
uint32_t slmMsgDispatch(void* msg, uint32_t len) {
  fill_msg_table();
  uint8_t freeFlag = 1;
  uint32_t result = 0;
  const uint32_t word0 = len >= 4 ? hal_bytes::ld32(msg) : 0;
  const uint16_t id = static_cast<uint16_t>(word0);
  // Unsigned: an id below the base wraps far above the table.
  const uint32_t index = static_cast<uint16_t>(id - SLM_MSG_BASE);
  // The length the header gives, never more than the buffer the HAL handed over.
  const uint32_t length = (word0 >> 16) < len ? (word0 >> 16) : len;
  if (len >= 4 && index < SLM_MSG_SLOTS && (slmGlobalCtx.initialised || id == SLM_MSG_BASE)) {
    WLAN_LOG(WLAN_MODULE_SLM, 4, "Message Received (0x%x)", index);
    if (SlmMsgHandler handler = g_msgs.handler[index]) {
      halMsgHistoryRecord(SLM_HISTORY_MSG, index);
      const uint32_t status = length < g_msgs.minLength[index] ? SLM_STATUS_BAD_PARAM
                                                                 : handler(msg, length, &freeFlag);
      if (status != 0) {
        WLAN_LOG(WLAN_MODULE_SLM, 2, "Error processing message, type (0x%x) status (0x%x)", index, status);
      } else {
        result = 1;
      }
    }
  }
  if (freeFlag == 1) palFreeCommandBuff(msg);
  return result;
}

void slmMsgDispatcher(void* msg, uint32_t len) {
  if (msg) slmMsgDispatch(msg, len);
}

// --- Start-up and shut-down -------------------------------------------------------------
uint32_t slmMsgHandleInitMsg(void* msg, uint32_t, uint8_t*) {
  const uint8_t* m = static_cast<const uint8_t*>(msg);
  create_slm_lock();
  slmGlobalCtx.fwStatusBlock = hal_bytes::ld32(m + 8);
  WLAN_LOG(WLAN_MODULE_SLM, 1, "PS Poll Tempelate len 0x%x", SLM_PS_POLL_TEMPLATE_LEN);
  WLAN_LOG(WLAN_MODULE_SLM, 1, "CTS Template Len 0x%x", SLM_CTS_TEMPLATE_LEN);
  WLAN_LOG(WLAN_MODULE_SLM, 1, "Ack Template Len 0x%x", SLM_ACK_TEMPLATE_LEN);
  lay_out_templates(hal_bytes::ld32(m + 20));
  slmPsPollInit();
  slmGlobalCtx.templateDesc = hal_bytes::ld32(m + 20);
  CorexTimer_Init(1);
  slmPmInit();
  slmUtilIntr92_Init();
  slmRxWqInit();
  slmRxWqDefaultPushInit();
  slmUtilTxState_Reset();
  slmRxpInitInterrupts();
  slmCoexLoadHalCfg(halGetMacContext());
  slmCoexInit();
  if (PwrSave_Init) PwrSave_Init(hal_bytes::ld32(m + 16), hal_bytes::ld32(m + 12));
  ra_InitSharedTables(msg);
  ApBeacon_Init(msg);
  wlanAntennaCtrl_Init();
  slmCommonRegisterIntrCallbacks();
  mcc_Init();
  WlanRxMgmtRt2Hal_Init();
  slmGlobalCtx.started = 1;
  slmStartDiagTimer();
  slmGlobalCtx.initialised = 1;
  return slmSendShortRsp(RWLANFW_SLM_INIT_RSP);
}

uint32_t slmMsgHandleDeinitMsg(void*, uint32_t, uint8_t*) {
  DALSYSSyncHandle lock = static_cast<DALSYSSyncHandle>(slmHealthMonitor.lock);
  if (lock) DALSYS_SyncEnter(lock);
  slmStopDiagTimer();
  CorexTimer_DeInit();
  slmPmDeinit();
  slmUtilIntr92_Deinit();
  slmRxWqDefaultPushDeinit();
  slmRxWqDeinit();
  slmRxpDeinitInterrupts();
  ApBeacon_Deinit();
  slmCommonDeregisterIntrCallbacks();
  if (PwrSave_DeInit) PwrSave_DeInit();
  slmCoexDeinit();
  slmP2pDeinit();
  WlanRxMgmtRt2Hal_Deinit();
  if (lock) {
    DALSYS_SyncLeave(lock);
    DALSYS_DestroyObject(lock);
    slmHealthMonitor.lock = nullptr;
  }
  return slmSendShortRsp(RWLANFW_FW2HOST_DEINIT_RSP);
}

// --- Start of the layer -----------------------------------------------------------------
uint32_t slmReadyNotify(uint32_t* record) {
  record[1] = 0;
  WLANBAL_SLMReadyNotifier(1);
  return 0;
}

void slmInit(void*) { slmReadyNotify(g_ready_record); }
