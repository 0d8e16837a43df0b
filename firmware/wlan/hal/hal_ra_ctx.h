// Rate adaptation's per-station working record `tRaStaCtx` (41 records, zeroed at
// start and at station removal): the sampling state, the measurement window, the link
// watch and the per-rate statistics cache with its hardware snapshots and period ring.
// The link manager's side owns them; the HAL's dumps read them.
#pragma once

#include <cstdint>

constexpr uint32_t RA_CANDIDATES = 20;
constexpr uint32_t RA_BW_CLASSES = 3;   // 20, 40, 80 MHz
constexpr uint32_t RA_RETRY_POS = 3;    // first rate, second and third (retry) rate
constexpr uint32_t RA_PERIOD_RING = 10;

// One cache record: the period's counters of one bandwidth class and retry position.
struct tRaTpeStats {
  uint16_t totalTxMpdus;
  uint16_t totalTxPpdus;
  uint16_t totalHybridTx;
  uint16_t totalAckTimeoutPpdus;
  uint16_t rateIndex;  // second-copy indices folded back
  uint16_t totalRespMpdus;
};

// One slot of the ten-period ring.
struct tRaPeriodRecord {
  uint32_t ccaUs;
  uint8_t per;
  uint16_t tx[RA_BW_CLASSES][RA_RETRY_POS];
  uint16_t ack[RA_BW_CLASSES][RA_RETRY_POS];
  uint16_t rate[RA_BW_CLASSES][RA_RETRY_POS];
};

struct tRaStaCtx {
  uint8_t state;  // 0 not started, 1 sampling, 2 staying, 3 exception
  uint8_t perByCand[RA_CANDIDATES];
  uint16_t rate;  // the rate in use (the candidate while sampling)
  uint8_t retryMode;
  uint16_t retryRate2, retryRate3;
  uint8_t flags;  // bit 2: short-GI pairing seen
  uint8_t badPeriods, tryAgainCount;
  uint8_t candIdx;
  uint16_t goodPeriods, extraStay;
  // The measurement window; the sums are kept in 32 bits (a busy period at high rates
  // sends more than 255 frames).
  uint32_t winFrames, winFailedFrames, winAttempts, winFailures;
  uint32_t winCcaUs;
  uint32_t winCounterA, winCounterB;
  uint8_t winPeriods;
  uint32_t lastSampleTime;  // TSF low word, microseconds
  uint32_t lastCcaRead;
  uint8_t last8BitCounter;
  uint8_t lastCandRate, lastCandPer;
  uint8_t periodIdx;
  // Link watch.
  uint16_t consecFailPeriods, observedPeriods, failedFrames;
  uint32_t failTotal;
  uint32_t mpduAttemptTotal;  // only grows
  uint32_t pendingTxFailures;
  uint8_t bwEnables;  // bit 0 40 MHz, bit 1 80 MHz
  // Statistics cache.
  tRaTpeStats stats[RA_BW_CLASSES][RA_RETRY_POS];
  uint16_t snapshot[RA_BW_CLASSES][RA_RETRY_POS][5];  // MPDUs, PPDUs, hybrid, ack timeouts, responses
  tRaPeriodRecord ring[RA_PERIOD_RING];
  uint16_t queueFailSum;
  uint16_t fragSnapshot[4];  // transmitted fragments of queues 4..7
};

constexpr uint32_t RA_NUM_STA_CTX = 41;
extern tRaStaCtx gRaStaCtx[RA_NUM_STA_CTX];
