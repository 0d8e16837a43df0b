// Message buffers of the WLAN side and the priority message service that hands
// messages to a workloop: a poster names the workloop and the priority (1..6,
// lower runs first, posting order within one), the workloop runs the handler
// registered for it. Also the watchdog facility of a registered workloop and a
// few arithmetic and bit routines.
#pragma once

#include <cstdint>

#include "dalsys.h"

// --- Command buffers ----------------------------------------------------------------
constexpr uint16_t WCONN_UTIL_COMMAND_BUFF_FREE = 0x101;
constexpr uint16_t WCONN_UTIL_COMMAND_BUFF_ALLOCATED = 0x11;
constexpr uint32_t WCONN_UTIL_COMMAND_BUFF_GUARD_COOKIE = 0xbbbaaddd;
constexpr uint32_t WCONN_UTIL_COMMAND_BUFF_MAX = 4096;
constexpr int WCONN_UTIL_NUM_POOLS = 5;

// The 8 bytes in front of every buffer handed out (little-endian on the chip).
struct WCONN_Util_CommandBuffHeader {
  uint16_t status;
  uint16_t capacity;
  uint32_t guardCookie;
};
static_assert(sizeof(WCONN_Util_CommandBuffHeader) == 8, "header is 8 bytes");

int WCONN_Util_CommandBufferInit(void);
// Never fails: exhaustion and a request above 4096 bytes are fatal.
int WCONN_Util_CommandBufferMalloc(uint32_t size, void** out);
int WCONN_Util_CommandBufferFree(void* data);
int WCONN_Util_IsBufferAvailable(uint32_t size);
// Called after every buffer that goes back to its pool (a reader that stopped
// for lack of buffers resumes from it).
void WCONN_Util_SetBufferReturnNotify(void (*notify)(void));
// Free slots of pool 0..4 (capacities 256 .. 4096), for inspection.
uint32_t WCONN_Util_PoolFreeCount(int pool);
uint32_t WCONN_Util_PoolSlots(int pool);

// --- Priority message service ---------------------------------------------------------
typedef void (*WCONN_Util_MsgHandler)(void* data, uint32_t length);

constexpr int WCONN_UTIL_MAX_WORKLOOPS = 5;
constexpr int WCONN_UTIL_NUM_PRIORITIES = 6;  // 6 is the watchdog's own
constexpr int WCONN_UTIL_NUM_DESCRIPTORS = 600;

int WCONN_Util_PriorityMsgInit(void);
int WCONN_Util_RegisterWorkLoopForPriorityMssgs(DALSYSWorkLoopHandle workloop, uint32_t priorities);
int WCONN_Util_AddMssgPriorityToWorkLoop(DALSYSWorkLoopHandle workloop, WCONN_Util_MsgHandler handler,
                                         uint32_t priority);
int WCONN_Util_DelMssgPriorityFromWorkLoop(DALSYSWorkLoopHandle workloop, uint32_t priority);
int WCONN_Util_DisableQueue(DALSYSWorkLoopHandle workloop, uint32_t priority);
int WCONN_Util_EnableQueue(DALSYSWorkLoopHandle workloop, uint32_t priority);
int WCONN_Util_IsQueueEmpty(DALSYSWorkLoopHandle workloop, uint32_t priority);
int WCONN_Util_PostMsg(DALSYSWorkLoopHandle workloop, uint32_t priority, void* data, uint32_t length);
// As PostMsg, but the message goes first in its queue (one a handler took and
// could not finish keeps its place).
int WCONN_Util_PostMsgAtHead(DALSYSWorkLoopHandle workloop, uint32_t priority, void* data, uint32_t length);
int WCONN_Util_UnRegisterWorkLoopFromPriorityMssgs(DALSYSWorkLoopHandle workloop);
int WCONN_Util_EnableDog(DALSYSWorkLoopHandle workloop, uint32_t timeout_ms);
int WCONN_Util_DisableDog(DALSYSWorkLoopHandle workloop);
void WCONN_Util_DogTick(void* workloop);
void WCONN_Util_DogMsgHandler(void* data, uint32_t length);
// The workloop whose queued messages are all command buffers (the MTP): deleting
// a priority or unregistering frees them with their descriptors.
void WCONN_Util_SetBufferOwningWorkLoop(DALSYSWorkLoopHandle workloop);
// Descriptors in the free queue, for inspection (600 when nothing is queued).
uint32_t WCONN_Util_FreeDescriptors(void);

// --- Arithmetic and bits ---------------------------------------------------------------
uint32_t WCONN_Util_Divide32(uint32_t dividend, uint32_t divisor, uint32_t* remainder);
uint64_t WCONN_Util_Divide64(uint64_t dividend, uint32_t divisor, uint32_t* remainder);
uint32_t WCONN_Util_Mod32(uint32_t a, uint32_t b);
int WCONN_Util_HighestSetBit(uint32_t word);
int WCONN_Util_HighestClearBit(uint32_t word);
int WCONN_Util_LowestSetBit(uint32_t word);
int WCONN_Util_LowestClearBit(uint32_t word);
void WCONN_Util_Swap16Array(void* buffer, uint32_t bytes);
void WCONN_Util_Swap32Array(void* buffer, uint32_t bytes);
