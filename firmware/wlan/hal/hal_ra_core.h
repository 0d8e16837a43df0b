// The rate-adaptation core's control on the link manager's side: the RA control job
// (job 18, from message 0x120), the periodic timer on the link manager's corex timers
// and the set of stations whose adaptation runs. This file's code is built into the
// link manager's library (it runs in the link manager's job context); the HAL reaches
// it only through message 0x120.
#pragma once

#include <cstdint>

constexpr uint32_t RA_NUM_STA = 41;
constexpr uint32_t RA_STATUS_BAD_PARAM = 25;

// The TX PER tracking record (control type 4 stores it; the tick checks it).
struct tRaTxPerTracking {
  uint32_t context;  // the requester's HAL context word
  uint8_t enable;
  uint32_t perThreshold;    // percent (ratio x 10)
  uint32_t minTx;
  uint32_t intervalUs;      // period x 1,000,000
  uint32_t lastCheckTsf;
  uint32_t sums[2][5];      // 20 and 40 MHz: MPDUs, PPDUs, hybrid, ack timeouts, responses
};

struct tRaCoreState {
  uint8_t running;    // the timer runs while 1
  uint64_t activeSet;  // bit n: station n (0..40) is adapted
  uint32_t ticks;
  tRaTxPerTracking perTracking;
};
extern tRaCoreState gRaCore;

// What the link manager's set-up stored: the shared per-rate PPDU counters and the two
// descriptor tables.
struct tRaSharedTables {
  uint32_t* txPktCount;
  uint32_t staDescBase;
  uint32_t vstaDescBase;
};
extern tRaSharedTables gRaShared;

// Job 18: the RA control message behind the job's header.
uint32_t ra_HandleCtrlJob(void* params);
void ra_StartPeriodicTimer(void);
void ra_StopPeriodicTimer(void);
// The update job (control type 0) posted at once while the timer runs.
void ra_PostUpdateJob(void);
// The link-failure indication: job 37 {station type, station, BSS, reason} (reason 1 a
// failed link, 2 a dead SoftAP client); the post's status (25 for station 41 and up).
uint32_t ra_SendDelStaInd(uint32_t staIdx, uint32_t reason);
// A station's adaptation starts and stops (the link manager's station add and delete).
uint32_t ra_StaAdded(uint32_t staIdx);
uint32_t ra_StaRemoved(uint32_t staIdx);
