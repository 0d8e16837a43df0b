// The link manager's doors: SLM jobs (types 0-70, priority 4 of the MTP's message
// service), HAL-to-SLM messages (0x100-0x145, handled at once inside the HAL's
// halSendSlmMsg) and SLM-to-HAL messages (512-544, handed to halHandleSlmMsg);
// the start-up (0x100) and shut-down (0x11F) of every SLM module and the
// one-second health monitor.
#pragma once

#include <cstdint>

#include "corex_timer.h"

constexpr uint32_t SLM_JOB_LEN = 128;
constexpr uint32_t SLM_JOB_TYPES = 71;
constexpr uint32_t SLM_MSG_BASE = 0x100;
constexpr uint32_t SLM_MSG_SLOTS = 70;
constexpr uint32_t SLM_JOB_HEALTH_MONITOR = 68;
constexpr uint32_t SLM_HISTORY_MSG = 4;
constexpr uint32_t SLM_HISTORY_JOB = 8;
constexpr uint32_t SLM_STATUS_BAD_PARAM = 6;
constexpr uint32_t SLM_STATUS_INVALID_BSS = 25;

// Fixed template sizes of the SW template area.
constexpr uint32_t SLM_SCAN_TEMPLATE_LEN = 512;
constexpr uint32_t SLM_PS_POLL_TEMPLATE_LEN = 44;
constexpr uint32_t SLM_CTS_TEMPLATE_LEN = 40;
constexpr uint32_t SLM_ACK_TEMPLATE_LEN = 40;
constexpr uint32_t SLM_ACK_TEMPLATES = 16;
constexpr uint32_t SLM_NUM_BSS = 2;
constexpr uint32_t SLM_NUM_STA = 41;

typedef uint32_t (*SlmJobHandler)(void* params);
typedef uint32_t (*SlmMsgHandler)(void* msg, uint32_t length, uint8_t* freeFlag);

struct SlmGlobalCtx {
  uint8_t initialised;
  uint32_t fwStatusBlock;  // chip address of the 424-byte firmware configuration block
  uint32_t psPollTemplate[SLM_NUM_BSS];
  uint32_t ctsTemplate[SLM_NUM_BSS];
  uint32_t scanTemplate;
  uint32_t ackTemplate[SLM_ACK_TEMPLATES];
  uint32_t templateDesc;  // chip address of the HAL memory map
  uint32_t started;
  uint32_t stateFlags;  // the SLM state flags word (bit 8 set by the host's P2P command 1)
};
extern SlmGlobalCtx slmGlobalCtx;

constexpr uint32_t SLM_DIAG_REGS = 53;
constexpr uint32_t SLM_DIAG_SNAPSHOTS = 30;
struct slmDiagSnapshot {
  uint64_t timestamp;
  uint32_t regs[SLM_DIAG_REGS];
  uint32_t unused;
};
struct SlmHealthMonitor {
  uint8_t running;
  uint8_t index;  // the next snapshot, 0-29
  void* lock;     // the SLM lock (a driver-layer sync object)
  CorexTimer timer;
  slmDiagSnapshot ring[SLM_DIAG_SNAPSHOTS];
  uint32_t wq16Inconsistent;  // read by the BMPS power-down sequence
};
extern SlmHealthMonitor slmHealthMonitor;

// Jobs.
uint32_t slmJobPost(const void* job, uint32_t copy);
uint32_t slmJobPostEx(const void* buffer, uint32_t copy, uint32_t length);
void slmJobDispatcher(void* job, uint32_t length);
// The dispatcher's result: 1 when the handler ran and returned 0.
uint32_t slmJobDispatch(void* job);
// Sets the handler of a job type (null: the type has none) and gives back the one it
// had; a type of 71 or more changes nothing and gives null.
SlmJobHandler slmJobSetHandler(uint8_t type, SlmJobHandler handler);

// Messages.
void slmMsgDispatcher(void* msg, uint32_t len);
uint32_t slmMsgDispatch(void* msg, uint32_t len);
uint32_t slmSendMsgToHal(void* msg, uint32_t length, uint32_t drop, uint32_t copy);
uint32_t slmForwardMsgToHal(void* msg, uint32_t length, uint32_t drop, uint32_t copy);
// A 12-byte answer {id, 12, status 0 at 8} to the HAL; 1 when it could not be made.
uint32_t slmSendShortRsp(uint16_t id);
// A zeroed answer of `length` bytes with its header; null when it could not be made.
uint8_t* slmNewRsp(uint16_t id, uint32_t length);

uint32_t slmMsgHandleInitMsg(void* msg, uint32_t length, uint8_t* freeFlag);
uint32_t slmMsgHandleDeinitMsg(void* msg, uint32_t length, uint8_t* freeFlag);
uint32_t slmHalFwMsgReqHandler(void* msg, uint32_t length, uint8_t* freeFlag);

// Health monitor.
void slmStartDiagTimer(void);
void slmStopDiagTimer(void);
void slmHealthMonitorTimerCb(void* arg);
uint32_t diagnosticTimerHandler(void* params);

// Start of the link-management layer by the MTP, and its ready report.
void slmInit(void* context);
uint32_t slmReadyNotify(uint32_t* record);
