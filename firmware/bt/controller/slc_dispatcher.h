// The baseband job dispatcher: the calendar of every timed radio activity. Jobs
// are pool records with a start instant on the Bluetooth clock, a duration and a
// priority, kept in start order in the generic queue or in a piconet record's
// queue; once per frame the scheduler asks for the head that is due and its
// kind's start (or late) handler runs. Cancelling marks a job empty (kind 0);
// the queue walkers free it when they meet it.
#pragma once

#include <cstdint>

#include "bt_buf.h"
#include "sys_db.h"

struct SLC_DispatchJob {
  uint32_t instant;   // start, ticks (28 bits)
  uint16_t duration;  // ticks
  uint16_t priority;  // bits 0-12 priority, 13 switch/absence marker, 14 sniff search mark, 15 protected
  uint16_t kind_word;
  uint8_t kind;  // 1..64; 0 cancelled
  uint8_t kind_byte;
  // The link or procedure record the job serves, or a parameter block from the
  // dispatcher pool (kinds 1, 34, 35, 41, 42).
  uintptr_t context;
  // The queue the job was last posted into; a post checks the job is not still there.
  BT_BufQueue* queued_in;
};
static_assert(sizeof(SLC_DispatchJob) <= BT_DISPATCH_PAYLOAD, "a job must fit a dispatcher buffer");

constexpr uint16_t SLC_PRIO_MASK = 0x1FFF;
constexpr uint16_t SLC_PRIO_SWITCH_MARK = 0x2000;
constexpr uint16_t SLC_PRIO_SEARCH_MARK = 0x4000;
constexpr uint16_t SLC_PRIO_PROTECTED = 0x8000;
constexpr uint32_t SLC_JOB_KINDS = 65;

inline SLC_DispatchJob* SLC_Job(uint8_t* buf) { return reinterpret_cast<SLC_DispatchJob*>(buf); }
inline uint8_t* SLC_JobBuf(SLC_DispatchJob* job) { return reinterpret_cast<uint8_t*>(job); }

struct SLC_DispatcherState {
  BT_BufQueue generic;
  SLC_DispatchJob* pending_switch;
  SLC_DispatchJob* current_job;
  SLC_DispatchJob* switch_target;
  SYS_DB_PiconetRecord* current_piconet;
  uint32_t generic_clock;
  uint32_t wake_instant;         // all ones: none
  uint32_t slots_to_protected;   // 0xFFFFFFFF: none
  uint8_t protected_near;
  uint8_t dispatcher_ran;
  uint8_t serve_policy;
  uint8_t rr_wraps;
  uint8_t switch_requested;
  uint8_t job_matched;
};
extern SLC_DispatcherState SLC_dispatcher;
// The current clock, written by the scheduler at the start of each frame.
extern uint32_t SLC_currentClock;
// The job being started, as it was when it left the queue.
extern SLC_DispatchJob SLC_jobSnapshot;
extern uint8_t SLC_postedFlag;        // set by task-level posts, cleared by the scheduler
extern uint32_t SLC_linkActivityStarts;
// The piconet of the activity the frame interrupt is to run next (filled by the
// start handlers).
extern SYS_DB_PiconetRecord* SLC_activityPiconet;

struct SLC_PeriodicTiming {
  uint32_t anchor;
  uint32_t next;  // anchor + offset
  uint16_t offset;
  uint16_t interval;
};

typedef uint32_t (*SLC_JobHandler)(SLC_DispatchJob* job);
typedef void (*SLC_JobCancelHandler)(SLC_DispatchJob* job);
extern SLC_JobHandler SLC_JobStartTable[SLC_JOB_KINDS];
extern SLC_JobHandler SLC_JobLateTable[SLC_JOB_KINDS];
extern SLC_JobCancelHandler SLC_JobCancelTable[SLC_JOB_KINDS];

// Clears the dispatcher state (queues are emptied by their owners).
void SLC_DispatcherInit(void);
// *job = a dispatcher buffer, or null (fault) when the pool stays empty after a reclaim.
void SLC_GetDispatchBuffer(SLC_DispatchJob** job);
void SLC_DispatcherPost(SLC_DispatchJob* job, BT_BufQueue* queue);
uint8_t SLC_DispatcherPurge(BT_BufQueue* queue);
uint8_t SLC_DispatcherReclaim(uint32_t n);
uint32_t SLC_DispatchPiconetQueue(void);
uint32_t SLC_DispatchGenericQueue(void);
SLC_DispatchJob* SLC_FindProtectedJob(BT_BufQueue* queue, uint32_t clock, uint32_t prio);
SLC_DispatchJob* SLC_FindProtectedAbove(BT_BufQueue* queue, uint32_t clock, uint32_t prio);
SLC_DispatchJob* SLC_FindJobAbove(BT_BufQueue* queue, uint32_t prio);
uint32_t SLC_JobStartLate(SLC_DispatchJob* job);
void SLC_JobFreeParams(SLC_DispatchJob* job);
// Runs the kind's cancel handler and empties the record; it stays queued until freed.
void SLC_CancelJob(SLC_DispatchJob* job);
void SLC_SetClockInstant(SLC_PeriodicTiming* t, uint32_t anchor, uint16_t interval, uint16_t offset);
void SLC_AdvanceClockInstant(SLC_PeriodicTiming* t, uint32_t clock);
void SLC_JobRetimePeriodic(SLC_DispatchJob* job, uint32_t clock, uint8_t kind, uint8_t period);
uint16_t SLC_RoundUpToSlot(uint16_t ticks);
