// Rate adaptation's per-rate statistics cache (see hal_ra_stats.h).
#include "hal_ra_stats.h"

#include <cstring>

#include "hal_context.h"
#include "hal_debug.h"
#include "hal_internal.h"
#include "hal_mem_map.h"
#include "hal_ra.h"
#include "hal_ra_ctx.h"
#include "hal_ra_sta.h"
#include "hal_ra_tables.h"
#include "hal_rate_table.h"
#include "hal_tpe.h"

namespace {

constexpr uint32_t kQueues = 8, kQueueRecord = 20, kQueueFailures = 6;
constexpr uint32_t kMaxBlock = 640;
constexpr uint32_t HAL_RATE_MIRVEK_FIRST = 276;

// In-class offsets of the two position patterns {MPDU, PPDU, hybrid, ack timeout, response}.
constexpr uint8_t kPatternA[RA_CNT_KINDS] = {0, 2, 6, 4, 10};   // first and third positions
constexpr uint8_t kPatternB[RA_CNT_KINDS] = {14, 8, 12, 18, 16};  // second position

uint32_t class_offset(uint32_t base, uint32_t position, uint32_t kind) {
  return position == 1 ? base + kPatternB[kind] : base + kPatternA[kind] + (position == 2 ? 20 : 0);
}

}  // namespace

uint32_t ra_TpeStatsOffset(uint32_t chipRevision, uint32_t bwClass, uint32_t position, uint32_t kind) {
  if (bwClass >= RA_BW_CLASSES || position >= RA_RETRY_POS || kind >= RA_CNT_KINDS) return 0;
  if (chipRevision == RA_CHIP_FIRST_LAYOUT) return class_offset(160 * bwClass, position, kind);
  if (bwClass == 2) return class_offset(0, position, kind);
  if (bwClass == 0) return class_offset(32, position, kind);
  // 40 MHz: the patterns swap (first and third positions as the second, from 52 and 72).
  if (position == 1) return 72 + kPatternA[kind];
  return (position == 0 ? 52 : 72) + kPatternB[kind];
}

uint32_t ra_DescRate(tHalMacContext* pMac, uint8_t staIdx, uint32_t bwClass, uint32_t position) {
  uint8_t w[4] = {};
  halTpe_ReadStaDescPart(pMac, staIdx, ra_RateWordOffset(bwClass, position), w, 4);
  const uint32_t word = hal_bytes::ld32(w), tpe = word & 0x1FF;
  // A word with the Mirvek bit names the Mirvek row of its TPE rate (the row shares the
  // TPE rate of an ordinary row, whose PHY rate differs).
  if (word >> 29 & 1)
    for (uint32_t r = HAL_RATE_MIRVEK_FIRST; r < HAL_RA_RATES; ++r)
      if (gHalRateTable[r].tpeRate == tpe) return r;
  return tpe;
}

void ra_TpeUpdateStatsCache(tHalMacContext* pMac, uint8_t staIdx, const uint8_t* block) {
  if (staIdx >= RA_NUM_STA_CTX) return;
  tRaStaCtx& c = gRaStaCtx[staIdx];
  uint8_t buf[kMaxBlock] = {};
  const uint32_t size = halTpeGeometry.stats <= kMaxBlock ? halTpeGeometry.stats : kMaxBlock;
  if (!block) {
    halTpe_ReadStaStats(pMac, staIdx, buf);
    block = buf;
  }
  c.periodIdx = static_cast<uint8_t>(c.periodIdx % RA_PERIOD_RING);
  tRaPeriodRecord& slot = c.ring[c.periodIdx];
  const uint32_t revision = halGetChipRevision(pMac);
  for (uint32_t bw = 0; bw < RA_BW_CLASSES; ++bw) {
    for (uint32_t pos = 0; pos < RA_RETRY_POS; ++pos) {
      const uint32_t rate = ra_DescRate(pMac, staIdx, bw, pos);
      uint16_t delta[RA_CNT_KINDS];
      for (uint32_t k = 0; k < RA_CNT_KINDS; ++k) {
        const uint32_t off = ra_TpeStatsOffset(revision, bw, pos, k);
        const uint16_t now = off + 2 <= size ? hal_bytes::ld16(block + off) : 0;
        delta[k] = ra_Delta16(now, c.snapshot[bw][pos][k]);
        c.snapshot[bw][pos][k] = now;
      }
      tRaTpeStats& s = c.stats[bw][pos];
      s.totalTxMpdus = delta[RA_CNT_MPDU];
      s.totalTxPpdus = delta[RA_CNT_PPDU];
      s.totalHybridTx = delta[RA_CNT_HYBRID];
      s.totalAckTimeoutPpdus = delta[RA_CNT_ACK_TIMEOUT];
      s.totalRespMpdus = delta[RA_CNT_RESP];
      s.rateIndex = static_cast<uint16_t>(ra_MapRateIdx(rate));
      slot.tx[bw][pos] = s.totalHybridTx;
      slot.ack[bw][pos] = s.totalRespMpdus;
      slot.rate[bw][pos] = static_cast<uint16_t>(rate);
      ra_AddTxPktCount(rate, s.totalTxPpdus);
    }
  }
  // The failures of the station's eight transmit queues.
  const uint32_t queues = halTpeGeometry.further;
  uint16_t sum = 0;
  for (uint32_t q = 0; q < kQueues; ++q) {
    const uint32_t off = queues + kQueueRecord * q + kQueueFailures;
    if (off + 2 <= size) sum = static_cast<uint16_t>(sum + hal_bytes::ld16(block + off));
  }
  c.pendingTxFailures = ra_Delta16(sum, c.queueFailSum);
  c.queueFailSum = sum;
}
