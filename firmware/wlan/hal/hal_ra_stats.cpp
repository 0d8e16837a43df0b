// Rate adaptation's per-rate statistics cache (see hal_ra_stats.h).
#include "hal_ra_stats.h"

#include <cstring>

#include "hal_context.h"
#include "hal_debug.h"
#include "hal_internal.h"
#include "hal_llstats.h"
#include "hal_mem_map.h"
#include "hal_ra.h"
#include "hal_ra_ctx.h"
#include "hal_ra_sta.h"
#include "hal_ra_tables.h"
#include "hal_rate_table.h"
#include "hal_table_entries.h"
#include "hal_tpe.h"

namespace {

constexpr uint32_t kQueues = 8, kQueueRecord = 20, kQueueFailures = 6, kQueueFrags = 0;
// The descriptor's two BD-rate counters (20 bits each) of a station on fixed retry chains.
constexpr uint32_t kBdRateCounters = 0x54;
// Transmit queues 4..7 are the backoffs of voice, video, background and best effort; the
// link-layer access-category records are numbered 0 best effort, 1 background, 2 video, 3 voice.
constexpr uint8_t kQueueAc[4] = {3, 2, 1, 0};
constexpr const char* kQueueCase[4] = {"case MTU_BKID_AC_VO                      ",
                                       "case MTU_BKID_AC_VI                      ",
                                       "case MTU_BKID_AC_BK                      ",
                                       "case MTU_BKID_AC_BE                      "};
constexpr uint32_t kMaxBlock = 640;
constexpr uint32_t HAL_RATE_MIRVEK_FIRST = 276;

// In-class offsets of the two position patterns {MPDU, PPDU, hybrid, ack timeout, response}.
constexpr uint8_t kPatternA[RA_CNT_KINDS] = {0, 2, 6, 4, 10};   // first and third positions
constexpr uint8_t kPatternB[RA_CNT_KINDS] = {14, 8, 12, 18, 16};  // second position

uint32_t class_offset(uint32_t base, uint32_t position, uint32_t kind) {
  return position == 1 ? base + kPatternB[kind] : base + kPatternA[kind] + (position == 2 ? 20 : 0);
}

// The link-layer peer record of a station: its BSS block and peer slot (false: none).
bool ll_peer(uint8_t staIdx, uint8_t& bss, uint32_t& peer) {
  bss = halLlStats_StaBssIdx(staIdx);
  if (bss >= 2) return false;
  peer = halLlStats_GetPeerSlot(bss, staIdx);
  return peer < HAL_LL_NUM_PEERS;
}

// The rate entry of `rate` in the peer's record, its rate word from the HAL rate table,
// and the period's MPDUs.
void ll_rate(uint8_t bss, uint32_t peer, uint32_t rate, uint16_t mpdus) {
  if (rate >= HAL_RATE_ROWS) return;
  uint8_t present = 0;
  const uint32_t e = halLlStats_GetRateSlot(static_cast<uint16_t>(rate), peer, bss, &present);
  if (e >= HAL_LL_NUM_RATES) return;
  tHalLlPeer& p = gHalLlIface[bss].peer[peer];
  if (!present) ++p.numRates;
  const tHalRateEntry& row = gHalRateTable[rate];
  const uint32_t preamble = row.property & HAL_RATE_11B  ? 1
                            : row.property & HAL_RATE_VHT ? 3
                            : row.property & HAL_RATE_HT  ? 2
                                                          : 0;
  const uint32_t bw = row.property & HAL_RATE_80MHZ ? 2 : row.property & HAL_RATE_40MHZ ? 1 : 0;
  tHalLlRateRecord& r = p.rate[e].record;
  r.rateBits = static_cast<uint8_t>(preamble | bw << 5);  // spatial streams 0
  r.mcs = static_cast<uint8_t>(row.ieMcsIdx);
  r.reserved = static_cast<uint16_t>(rate);
  r.bitRate = row.phyRate;
  r.txMpdu += mpdus;
}

}  // namespace

void ra_TpeAddFragCount(tHalMacContext* pMac, tHalLlAcStats& ac, uint16_t now, uint16_t& cached) {
  const uint16_t delta = ra_Delta16(now, cached);
  HAL_LOG(pMac, 4, "Current pTpeDot11Stats->txFragCnt      %u", now);
  HAL_LOG(pMac, 4, "statsCache txFragCnt                    %u", cached);
  HAL_LOG(pMac, 4, "delta to be added statsCache txFragCnt  %u", delta);
  HAL_LOG(pMac, 4, "tx_mpdu                                 %u", ac.txMpdu);
  ac.txMpdu += delta;
  cached = now;
  HAL_LOG(pMac, 4, "new statsCache txFragCnt                %u", cached);
}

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
  uint8_t llBss = 2;
  uint32_t llPeer = HAL_LL_NUM_PEERS;
  const bool ll = ll_peer(staIdx, llBss, llPeer);
  if (hal_table::g_sta[staIdx].ra.raStaFlags & HAL_RA_STA_FIXED_CHAINS) {
    // Fixed retry chains: the 20 MHz first position alone, from the BD-rate counters.
    uint8_t w[8] = {};
    halTpe_ReadStaDescPart(pMac, staIdx, kBdRateCounters, w, sizeof w);
    const uint16_t first = static_cast<uint16_t>(hal_bytes::ld32(w)), second = static_cast<uint16_t>(hal_bytes::ld32(w + 4));
    const uint16_t now[RA_CNT_KINDS] = {static_cast<uint16_t>(first + second), static_cast<uint16_t>(first + second),
                                        static_cast<uint16_t>(first + second), first, second};
    uint16_t delta[RA_CNT_KINDS];
    for (uint32_t k = 0; k < RA_CNT_KINDS; ++k) {
      delta[k] = ra_Delta16(now[k], c.snapshot[0][0][k]);
      c.snapshot[0][0][k] = now[k];
    }
    tRaTpeStats& s = c.stats[0][0];
    s.totalTxMpdus = delta[RA_CNT_MPDU];
    s.totalTxPpdus = delta[RA_CNT_PPDU];
    s.totalHybridTx = delta[RA_CNT_HYBRID];
    s.totalAckTimeoutPpdus = delta[RA_CNT_ACK_TIMEOUT];
    s.totalRespMpdus = delta[RA_CNT_RESP];
    s.rateIndex = static_cast<uint16_t>(ra_MapRateIdx(ra_DescRate(pMac, staIdx, 0, 0)));
  }
  for (uint32_t bw = 0; bw < RA_BW_CLASSES && !(hal_table::g_sta[staIdx].ra.raStaFlags & HAL_RA_STA_FIXED_CHAINS); ++bw) {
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
      if (ll) ll_rate(llBss, llPeer, rate, s.totalTxMpdus);
    }
  }
  const uint32_t queues = halTpeGeometry.further;
  // The transmitted fragments of queues 4..7 into the peer's access-category records.
  for (uint32_t q = 4; ll && q < kQueues; ++q) {
    const uint32_t off = queues + kQueueRecord * q + kQueueFrags;
    if (off + 2 > size) break;
    HAL_LOG(pMac, 4, "%s", kQueueCase[q - 4]);
    ra_TpeAddFragCount(pMac, gHalLlIface[llBss].peer[llPeer].ac[kQueueAc[q - 4]], hal_bytes::ld16(block + off),
                       c.fragSnapshot[q - 4]);
  }
  // The failures of the station's eight transmit queues.
  uint16_t sum = 0;
  for (uint32_t q = 0; q < kQueues; ++q) {
    const uint32_t off = queues + kQueueRecord * q + kQueueFailures;
    if (off + 2 <= size) sum = static_cast<uint16_t>(sum + hal_bytes::ld16(block + off));
  }
  c.pendingTxFailures = ra_Delta16(sum, c.queueFailSum);
  c.queueFailSum = sum;
}
