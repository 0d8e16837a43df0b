// The scan and roam manager's resource and message manager ("MRM"): every host
// message on its way to the HAL and every HAL message on its way to the host passes
// it on the "MTP" workloop. It forwards most at once, quiesces the scan scheduler
// (requestor 26) around link-changing HAL operations, holding the message until the
// scheduler reports it suspended (or resumed), and hands its scan clients' messages
// to them.
#pragma once

#include <cstdint>

struct tHalMacContext;
struct ScanEventRecord;

constexpr uint32_t SRM_RM_REQUESTOR = 26;

// Directions the bus abstraction layer hands over.
constexpr uint32_t MSG_DIR_Host2HAL = 0;
constexpr uint32_t MSG_DIR_HAL2Host = 2;

// Scan-disable reasons.
enum : uint32_t {
  MRM_REASON_HOST_SCAN = 0x001,
  MRM_REASON_ENTER_BMPS = 0x002,
  MRM_REASON_EXIT_BMPS = 0x004,
  MRM_REASON_SET_LINK = 0x008,
  MRM_REASON_NOA = 0x010,
  MRM_REASON_DELETE_BSS = 0x020,
  MRM_REASON_CONNECTION = 0x100,
};
constexpr uint32_t MRM_REASON_MASK = 0x13F;

// Client ids.
enum : uint32_t {
  SRM_CLIENT_PNO = 1,
  SRM_CLIENT_ROAM = 2,
  SRM_CLIENT_SO = 3,
  SRM_CLIENT_BATCHSCAN = 4,
  SRM_CLIENT_OBSS = 5,
  SRM_CLIENT_NAN = 6,
  SRM_CLIENT_EXTSCAN = 7,
};
constexpr uint32_t SRM_CLIENT_COUNT = 7;

// Verdicts of the routing decision and of a client's handler.
enum : uint32_t { SRM_MSG_FORWARD = 0, SRM_MSG_HANDLED = 1, SRM_MSG_HOLD = 2 };

// A client's message handler: returns 0 (not mine), 1 (consumed; with *freeMsg set
// the manager frees the buffer, otherwise the handler owns it) or 2 (hold it until
// the client calls WLANSRM_RM_MsgCback).
typedef uint32_t (*WLANSRM_RM_ClientMsgHandler)(void* userData, uint32_t direction, uint32_t msgType, void* msg,
                                                uint32_t length, uint8_t* freeMsg);
struct WLANSRM_RM_ClientRecord {
  WLANSRM_RM_ClientMsgHandler handler;
  void* userData;
};

// What a held message waits for.
enum : uint8_t { MRM_WAIT_SUSPENDED = 1, MRM_WAIT_RESUMED = 2, MRM_WAIT_CLIENT = 3 };
constexpr uint32_t MRM_HOLD_SLOTS = 4;
struct MrmHeldMsg {
  void* msg;
  uint32_t length;
  uint8_t msgDir;
  uint32_t iteration;
  uint8_t moreIterations;
  uint8_t waitsFor;
};

struct WLANSRM_RM_Ctx {
  // Held messages, oldest first; each released on the event it waits for.
  MrmHeldMsg held[MRM_HOLD_SLOTS];
  uint8_t heldCount;
  uint8_t uConnectionInProgress;
  uint32_t uMrmScanDisableSrc;
  uint32_t uSuspendScanRequestedSrc;
  uint8_t suspendPending;
  uint8_t resumePending;
  struct {
    WLANSRM_RM_ClientMsgHandler handler;
    void* userData;
    uint8_t registered;
  } clients[SRM_CLIENT_COUNT];
};
extern WLANSRM_RM_Ctx gWlanSrmRmCtx;

// The scan-mutex history kept for post-mortem inspection.
struct MrmHistoryEntry {
  uint64_t time;
  uint32_t code;
  uint32_t reason;
  uint32_t uMrmScanDisableSrc;
  uint32_t uSuspendScanRequestedSrc;
  uint8_t suspendPending;
  uint8_t resumePending;
  uint32_t msgType;  // 0x7FFF: no message
  uint8_t direction;
};
constexpr uint32_t MRM_HISTORY_ENTRIES = 256;
extern MrmHistoryEntry gMrmHistory[MRM_HISTORY_ENTRIES];
extern uint16_t gMrmHistoryIndex;

// Debug trap: with the armed flag set (by a debugger only) a message of this type
// stops the firmware.
extern volatile uint8_t gMrmDebugTrapArmed;
extern volatile uint16_t gMrmDebugTrapMsgType;

int WLANSRM_Init(void);
int WLANSRM_Deinit(void);
int WLANSRM_RM_RegisterScanEvents(void);
int WLANSRM_RM_RxMsgCback(void* userData, uint32_t direction, void* msg, uint32_t length);
int WLANSRM_RM_ProcRxMsg(uint32_t direction, void* msg, uint32_t length, uint32_t iteration);
uint32_t WLANSRM_RM_IsMsgOfInterest(uint32_t direction, void* msg, uint32_t length, uint32_t* iteration,
                                    uint8_t* freeMsg, uint32_t* msgType, uint8_t* moreIterations);
void WLANSRM_RM_FwdMsg(uint32_t direction, void* msg, uint32_t length);
// A zeroed message buffer of `length` bytes (at most 4096) with the host message
// header {type, version 0, length}, for the clients' responses and indications.
uint8_t* WLANSRM_RM_NewHostMsg(uint16_t type, uint32_t length);
// Releases the oldest message a client asked to hold.
void WLANSRM_RM_MsgCback(void);
int WLANSRM_RM_Client_Register(uint32_t id, const WLANSRM_RM_ClientRecord* record);
int WLANSRM_RM_Client_Deregister(uint32_t id);
uint32_t WLAN_MRM_Start_ScanMutex(WLANSRM_RM_Ctx* ctx, uint32_t reason, void* msg, uint32_t length,
                                  uint32_t direction, uint32_t iteration, uint8_t more, uint32_t durationMs);
uint32_t WLAN_MRM_End_ScanMutex(WLANSRM_RM_Ctx* ctx, uint32_t reason, void* msg, uint32_t length,
                                uint32_t direction, uint32_t iteration, uint8_t more);
int WLANSRM_RM_SuspendScan(uint32_t durationMs);
int WLANSRM_RM_ResumeScan(void);
void WLANSRM_RM_ScanEventHandler(tHalMacContext* pMac, const ScanEventRecord* event, void* ctx);
void WLAN_MRM_SingleNoaExpiredCB(void);
