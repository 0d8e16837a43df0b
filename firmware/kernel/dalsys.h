// The driver system layer: portable sync objects, events and workloops on the
// kernel, its memory calls and its one-time start.
#pragma once

#include <cstddef>
#include <cstdint>

#include "oru.h"
#include "oru_crit_sect.h"

typedef int32_t DALResult;
typedef uint32_t DALDEVICEID;

constexpr DALResult DAL_SUCCESS = 0;
constexpr DALResult DAL_ERROR = -1;
constexpr DALResult DAL_ERROR_TIMEOUT = -2;
constexpr DALResult DAL_SYNC_ENTER_FAILED = 3;
constexpr DALResult DAL_ERROR_DEVICE_NOT_FOUND = -82;

// A handle is its object's address; bit 0 tags a handle that is never destroyed.
typedef void* DALSYSObjHandle;
typedef void* DALSYSSyncHandle;
typedef void* DALSYSEventHandle;
typedef void* DALSYSWorkLoopHandle;

// Object header word: type in bits 0-3, kind flags above, bit 31 for objects
// that the system layer allocated.
constexpr uint32_t DALSYS_OBJ_TYPE_MASK = 0xf;
constexpr uint32_t DALSYS_OBJ_TYPE_EVENT = 1;
constexpr uint32_t DALSYS_OBJ_TYPE_SYNC = 2;
constexpr uint32_t DALSYS_OBJ_TYPE_MEM = 3;
constexpr uint32_t DALSYS_OBJ_TYPE_WORKLOOP = 4;
constexpr uint32_t DALSYS_OBJ_DYNAMIC = 0x80000000u;
constexpr uint32_t DALSYS_OBJ_DESTROYED = 0xDEAD0000u;

// Signal of every task that the system layer's events wake.
constexpr oru_sigs_type DALSYS_EVENT_SIG = 0x8;

// --- Sync objects -----------------------------------------------------------------
constexpr uint32_t DALSYS_SYNC_ATTR_RESOURCE = 0x10;
constexpr uint32_t DALSYS_SYNC_ATTR_RESOURCE_INTERRUPT = 0x20;
constexpr uint32_t DALSYS_SYNC_ATTR_NO_PREEMPTION = 0x40;
constexpr uint32_t DALSYS_SYNC_ATTR_HARD_NO_PREEMPTION = 0x80;

struct DALSYSSyncObj {
  uint32_t dwObjInfo;
  oru_crit_sect_type cs;
};

DALResult DALSYS_SyncCreate(uint32_t attribs, DALSYSSyncHandle* phSync, DALSYSSyncObj* pObj);
void DALSYS_SyncEnter(DALSYSSyncHandle hSync);
void DALSYS_SyncLeave(DALSYSSyncHandle hSync);
DALResult DALSYS_SyncTryEnter(DALSYSSyncHandle hSync);
DALResult DALSYS_DestroySyncObject(DALSYSSyncHandle hSync);

// --- Events -----------------------------------------------------------------------
constexpr uint32_t DALSYS_EVENT_ATTR_NORMAL = 0x0;
constexpr uint32_t DALSYS_EVENT_ATTR_WORKLOOP_EVENT = 0x10;
constexpr uint32_t DALSYS_EVENT_ATTR_CALLBACK_EVENT = 0x20;
constexpr uint32_t DALSYS_EVENT_ATTR_TIMEOUT_EVENT = 0x40;
constexpr uint32_t DALSYS_EVENT_ATTR_TIMER_EVENT = 0x80;
constexpr uint32_t DALSYS_EVENT_ATTR_CLIENT_DEFAULT = 0x100;

constexpr uint32_t DALSYS_EVENT_CTRL_TRIGGER = 0x100;
constexpr uint32_t DALSYS_EVENT_CTRL_RESET = 0x200;
constexpr uint32_t DALSYS_EVENT_CTRL_ACCQUIRE_OWNERSHIP = 0x400;

// A multiple wait with this time-out waits for ever.
constexpr uint32_t DALSYS_EVENT_TIMEOUT_INFINITE = 0xFFFFFFFFu;

typedef void (*DALSYSCallbackFunc)(void* context);
// A workloop handler: returning 1 ends the workloop's task.
typedef uint32_t (*DALSYSWorkLoopExecute)(DALSYSEventHandle hEvent, void* context);

struct DALSYSWorkLoopObj;
struct timer_type;

// The link by which a workloop event sits in its workloop's queue.
struct DALSYSWorkLoopLink {
  DALSYSWorkLoopObj* workloop;
  DALSYSWorkLoopExecute handler;
  void* context;
  DALSYSEventHandle event;
  DALSYSSyncHandle sync;
  uint32_t queued;  // 1 while in the queue
  DALSYSWorkLoopLink* next;
};

struct DALSYSEventObj {
  uint32_t dwObjInfo;
  DALSYSEventObj* self;
  union {
    struct {
      ORU_TCB* owner;
      uint32_t signalled;
    } normal;
    struct {
      DALSYSCallbackFunc func;
      void* context;
    } callback;
    DALSYSWorkLoopLink link;
  } u;
  timer_type* timer;  // timeout and timer events only
};

DALResult DALSYS_EventCreate(uint32_t attribs, DALSYSEventHandle* phEvent, DALSYSEventObj* pObj);
DALResult DALSYS_EventInit(DALSYSEventHandle hEvent);
DALResult DALSYS_EventCtrlEx(DALSYSEventHandle hEvent, uint32_t ctrl, uint32_t payload,
                             void* payload_ptr, uint32_t payload_size);
DALResult DALSYS_EventCtrl(DALSYSEventHandle hEvent, uint32_t ctrl);
DALResult DALSYS_EventWait(DALSYSEventHandle hEvent);
// Time-out in microseconds; *pdwIdx is the position of the event that ended the wait.
DALResult DALSYS_EventMultipleWait(DALSYSEventHandle* phEvent, int nEvents, uint32_t timeout_us,
                                   uint32_t* pdwIdx);
DALResult DALSYS_SetupCallbackEvent(DALSYSEventHandle hEvent, DALSYSCallbackFunc func,
                                    void* context);
// Times in microseconds; period 0 arms once.
DALResult DALSYS_StartTimerEvent(DALSYSEventHandle hEvent, uint32_t time_us, uint32_t period_us);
DALResult DALSYS_StopTimerEvent(DALSYSEventHandle hEvent);

// --- Workloops ----------------------------------------------------------------------
constexpr uint32_t DALSYS_WORKLOOP_DEFAULT_STACK = 5120;
constexpr uint32_t DALSYS_WORKLOOP_DEFAULT_PRIORITY = 100;
constexpr int DALSYS_WORKLOOP_LIST_SLOTS = 32;

struct DALSYSWorkLoopObj {
  uint32_t dwObjInfo;  // priority in bits 4 and up
  DALSYSWorkLoopObj* self;
  ORU_TCB* creator;
  uint32_t max_events;
  DALSYSEventHandle event;  // the creator's start event, then the own wake-up event
  DALSYSSyncHandle queue_lock;
  int32_t start_status;  // -1 until the task has set itself up
  DALSYSWorkLoopLink* head;
  DALSYSWorkLoopLink* tail;
  ORU_TCB tcb;
  void* stack;
};

DALResult DALSYS_RegisterWorkLoopEx(const char* name, uint32_t stack_bytes, uint32_t priority,
                                    uint32_t max_events, DALSYSWorkLoopHandle* phWorkLoop,
                                    DALSYSWorkLoopObj* pObj);
DALResult DALSYS_RegisterWorkLoop(uint32_t priority, uint32_t max_events,
                                  DALSYSWorkLoopHandle* phWorkLoop, DALSYSWorkLoopObj* pObj);
DALResult DALSYS_AddEventToWorkLoop(DALSYSWorkLoopHandle hWorkLoop,
                                    DALSYSWorkLoopExecute handler, void* context,
                                    DALSYSEventHandle hEvent, DALSYSSyncHandle hSync);
DALResult DALSYS_DeleteEventFromWorkLoop(DALSYSWorkLoopHandle hWorkLoop,
                                         DALSYSEventHandle hEvent);
DALResult _DALSYS_EnqueueAndTrigger(DALSYSWorkLoopLink* link);
DALResult DALSYS_DestroyWorkLoopObject(DALSYSWorkLoopHandle hWorkLoop);
void DALSYSWorkLoopInit(void);

// The list of live workloops, for inspection.
struct DALSYSWorkLoopList {
  DALSYSWorkLoopObj* slots[DALSYS_WORKLOOP_LIST_SLOTS];
  int32_t last;          // index of the last slot used
  uint32_t name_count;   // next number of "DAL_WL_%d"
  DALSYSSyncHandle lock;
  uint32_t capacity;
};
extern DALSYSWorkLoopList gDALSYSWorkLoopList;

// --- Memory objects ---------------------------------------------------------------
typedef void* DALSYSMemHandle;
// An address argument that the caller leaves to the layer.
constexpr uint32_t DALSYS_MEM_ADDR_NOT_SPECIFIED = 0xFFFFFFFFu;
// Property bits: the cache kind and the access bits of the mapping.
constexpr uint32_t DALSYS_MEM_PROPS_CACHE_MASK = 0x1F0;
constexpr uint32_t DALSYS_MEM_PROPS_ACCESS_MASK = 0xC00;
// Data-cache maintenance over a range.
constexpr uint32_t DALSYS_CACHE_CMD_INVALIDATE = 1;
constexpr uint32_t DALSYS_CACHE_CMD_CLEAN = 2;
constexpr uint32_t DALSYS_CACHE_CMD_FLUSH = 3;

struct DALSYSMemObj {
  uint32_t dwObjInfo;  // type 3 and the properties
  uint32_t VirtualAddr;
  uint32_t PhysicalAddr;
  uint32_t dwLen;
};

struct DALSYSMemInfo {
  uint32_t VirtualAddr;
  uint32_t PhysicalAddr;
  uint32_t dwLen;
  uint32_t AlignedVirtualAddr;
  uint32_t dwProps;
};

// A region described by a memory object: from the system heap when neither
// address is given, else the physical range mapped (at the virtual address when
// one is given). pObj is the caller's object memory, or null.
DALResult DALSYS_MemRegionAlloc(uint32_t dwAttribs, uint32_t VirtualAddr, uint32_t PhysicalAddr,
                                uint32_t dwLen, DALSYSMemHandle* phMem, DALSYSMemObj* pObj);
DALResult DALSYS_MemInfo(DALSYSMemHandle hMem, DALSYSMemInfo* pMemInfo);
DALResult DALSYS_CacheCommand(uint32_t CacheCmd, uint32_t VirtualAddr, uint32_t dwLen);
// Memory objects are never taken back: always "unsupported".
DALResult DALSYS_DestroyMemObject(DALSYSMemHandle hMem);

// --- Objects, memory and the layer's start ------------------------------------------
DALResult DALSYS_DestroyObject(DALSYSObjHandle hObj);
DALResult DALSYS_Malloc(uint32_t size, void** ppMem);
DALResult DALSYS_Free(void* pMem);
uint32_t DALSYS_memscpy(void* dst, uint32_t dst_size, const void* src, uint32_t src_size);
void DALSYS_BusyWait(uint32_t microseconds);
// The platform's busy-wait registers itself here when it starts.
void DALSYS_SetBusyWaitEntry(void (*entry)(uint32_t microseconds));
DALResult DALSYS_CopyObject(DALSYSObjHandle hObj, DALSYSObjHandle* phObj);
// One-time start of the system layer; the start-up table calls it with no
// configuration, and so may every early user.
DALResult DALSYS_InitMod(void* config);
