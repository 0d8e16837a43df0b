// The extended scan engine: start-up and shutdown, the bucket configuration, one
// scan at a time through the scan module, the bucket timer, the response timer, the
// per-scan table and the end of every scan cycle (hotlist, significant change, the
// strongest access points into the result store, the fill reports).
#include <algorithm>
#include <cstring>
#include <iterator>

#include "err.h"
#include "hal_context.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "rf_channel.h"
#include "wlan_log.h"
#include "wlan_pal.h"
#include "wlan_srm_extscan.h"
#include "wlan_srm_rm.h"
#include "wlan_srm_router.h"

// The engine's state lives in three globals. The context carries the configuration, the timers and
// the flags of the scan in flight; the scan table gathers the access points heard during one
// cycle; the store keeps records across cycles. Timer, frame and event callbacks receive the
// context as their argument, while the two tables are reached by name.
ExtScanCtx gExtScanCtx;
ExtScanScanTable gExtScanScanTable;
// The store outlives a cycle. It is emptied at start-up and shutdown, by a stop, by a
// configuration that replaces a started one, and by a get-results request whose byte 13 is set.
ExtScanResultStore gExtScanStore;

namespace {
constexpr char kLogSource[] = "wlan_srm_extscan_control";
#define ES_LOG(level, ...) WLAN_LOG(WLAN_MODULE_SRM, (level), __VA_ARGS__)

constexpr uint32_t kEnd8 = EXTSCAN_MAX_SCAN_BSS;  // end of a per-scan chain
constexpr uint8_t kRoleSoftAp = 1;

// Assembles little-endian values byte by byte because request fields sit at unaligned offsets such
// as 13. The top byte is widened to unsigned first, since shifting a value of 0x80 or more left by
// 24 would not fit an int.
uint32_t ld32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t ld16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Appends a channel as a frequency in MHz. A channel without a frequency, one already listed, and
// one beyond SCAN_MAX_CHANNELS are dropped silently, so channel 6 named by two buckets takes one
// place in the list for the scan of all buckets.
void add_channel(ScanRequestParams& p, uint32_t channel) {
  const uint32_t mhz = rfGetFreqByChannelNumber(channel);
  if (!mhz) return;
  for (uint32_t i = 0; i < p.num_chan; ++i)
    if (p.chan_list[i] == mhz) return;
  if (p.num_chan < SCAN_MAX_CHANNELS) p.chan_list[p.num_chan++] = mhz;
}
void add_bucket_channels(ExtScanCtx* c, uint32_t b) {
  const ExtScanBucket& k = c->buckets[b];
  for (uint32_t i = 0; i < k.numChannels; ++i) add_channel(c->params, k.channels[i].channel);
}
void load_bucket_channels(ExtScanCtx* c, uint32_t b) {
  // add_bucket_channels appends, so the list left by the previous scan has to be emptied first.
  c->params.num_chan = 0;
  add_bucket_channels(c, b);
}
void load_all_channels(ExtScanCtx* c) {
  c->params.num_chan = 0;
  for (uint32_t b = 0; b < c->bucketCount; ++b) add_bucket_channels(c, b);
}
// The pointer and the count are reset together, so loops over bucketCount find nothing to visit
// after the array is gone.
void free_buckets(ExtScanCtx* c) {
  if (c->buckets) WLANSCAN_Free(c->buckets);
  c->buckets = nullptr;
  c->bucketCount = 0;
}

// The first bucket with a period whose countdown ran out; -1 when none is due.
int32_t next_due(const ExtScanCtx* c) {
  // The lowest index wins when several buckets are due. A bucket with period 0 has multiplier 0
  // and is skipped here, so the scan of all buckets is the one that covers it.
  for (uint32_t b = 0; b < c->bucketCount; ++b)
    if (c->buckets[b].multiplier != 0 && c->buckets[b].countdown == 0) return static_cast<int32_t>(b);
  return -1;
}
// Scans bucket `b` now; its countdown is reloaded first, as the start may report its
// failure before it returns.
void scan_bucket(ExtScanCtx* c, int32_t b) {
  // The bits pile up over the chained scans of one cycle and tell channel_scanned which buckets
  // were covered. cycle_done clears them.
  c->dueBitmap = static_cast<uint16_t>(c->dueBitmap | 1u << b);
  load_bucket_channels(c, static_cast<uint32_t>(b));
  c->currentBucket = b;
  c->buckets[b].countdown = c->buckets[b].multiplier;
  WLANSRM_ExtScan_StartScan(c);
}

int32_t find_scan_bss(const uint8_t* bssid) {
  const ExtScanScanTable& t = gExtScanScanTable;
  uint32_t i = t.heads[WLANSRM_ExtScan_Hash(bssid, EXTSCAN_MAX_SCAN_BSS)];
  // An empty head and the end of a chain are both values not below t.count, which ends the walk.
  // The guard bounds it even if the links formed a loop.
  for (uint32_t guard = 0; i < t.count && guard < EXTSCAN_MAX_SCAN_BSS; ++guard, i = t.entries[i].next)
    if (std::memcmp(t.entries[i].bssid, bssid, 6) == 0) return static_cast<int32_t>(i);
  return -1;
}

// True when `channel` belongs to a bucket scanned in this cycle (every bucket for
// the scan of all buckets).
bool channel_scanned(const ExtScanCtx* c, uint32_t channel) {
  for (uint32_t b = 0; b < c->bucketCount; ++b) {
    if (!c->allBucketsPending && !(c->dueBitmap >> b & 1)) continue;
    const ExtScanBucket& k = c->buckets[b];
    for (uint32_t i = 0; i < k.numChannels; ++i)
      if (k.channels[i].channel == channel) return true;
  }
  return false;
}

// Matches the cycle's scan table against the hotlist through the hotlist's own hash chains, whose
// modulus is apCount. The matches are passed on as scan table indexes, so the table must stay
// intact until the indication has been built.
void hotlist_pass(ExtScanCtx* c) {
  ExtScanHotlist& h = c->hotlist;
  if (!h.set || h.apCount == 0 || !h.heads || !h.aps) return;
  // One scan entry adds at most one index, because the walk stops at the first hotlist entry with
  // its BSSID; the array therefore cannot overflow.
  uint16_t found[EXTSCAN_MAX_SCAN_BSS];
  uint32_t n = 0;
  const ExtScanScanTable& t = gExtScanScanTable;
  for (uint32_t i = 0; i < t.count; ++i) {
    const ExtScanScanEntry& e = t.entries[i];
    uint16_t a = h.heads[WLANSRM_ExtScan_Hash(e.bssid, h.apCount)];
    for (uint32_t guard = 0; a < h.apCount && guard < h.apCount; ++guard, a = h.aps[a].next) {
      ExtScanHotlistAp& ap = h.aps[a];
      if (std::memcmp(ap.bssid, e.bssid, 6) != 0) continue;
      // The comparison is strict: with a threshold of -70, a reading of -70 is no match and -69
      // is. The reported flag stays set until the hotlist is replaced, so an access point that
      // remains in range is indicated once.
      if (e.rssi > ap.rssiThreshold && !ap.reported) {
        ap.reported = 1;
        found[n++] = static_cast<uint16_t>(i);
      }
      break;
    }
  }
  ES_LOG(3, "ExtScan  hotlist numOfHotlistBss %u", n);
  if (n) WLANSRM_ExtScan_SendHotlistInd(c, found, n);
}

// A watched AP enters `state`: a pending report of the state it leaves is
// cancelled, and a low, high or lost state other than the last reported one is
// reported.
void sig_enter(ExtScanSigWatch& w, ExtScanSigAp& ap, uint8_t state) {
  // Staying in a state costs nothing here, which keeps breachCount equal to the number of access
  // points with a report pending.
  if (ap.currentState == state) return;
  if (ap.reportPending) {
    ap.reportPending = 0;
    if (w.breachCount) --w.breachCount;
  }
  ap.currentState = state;
  // With low as the last reported state, going back into range and then low again raises no new
  // report, whereas going high does.
  if (state != EXTSCAN_SIG_NONE && state != ap.reportedState) {
    ap.reportPending = 1;
    ++w.breachCount;
  }
}

// Feeds each watched access point with this cycle's reading or counts a miss, then sends the
// changes once enough of them are pending. It relies on dueBitmap and allBucketsPending, so it has
// to run before cycle_done clears them.
void sig_pass(ExtScanCtx* c) {
  ExtScanSigWatch& w = c->sig;
  if (!w.set || !w.aps || w.rssiSampleSize == 0) return;
  for (uint32_t i = 0; i < w.apCount; ++i) {
    ExtScanSigAp& ap = w.aps[i];
    const int32_t at = find_scan_bss(ap.bssid);
    if (at >= 0) {
      const ExtScanScanEntry& e = gExtScanScanTable.entries[at];
      if (ap.lostCount) {
        ap.lostCount = 0;
        // Being heard again cancels a lost report that has not gone out yet. Other states are left
        // for the average below to decide.
        if (ap.currentState == EXTSCAN_SIG_LOST) sig_enter(w, ap, EXTSCAN_SIG_NONE);
      }
      // Follows an access point that moved, so that later misses are judged against the channel
      // where it was last heard.
      ap.channel = e.channel;
      ap.samples[ap.sampleWrite] = e.rssi;
      ap.sampleWrite = static_cast<uint8_t>((ap.sampleWrite + 1) % EXTSCAN_MAX_SAMPLES);
      if (ap.sampleCount < EXTSCAN_MAX_SAMPLES) ++ap.sampleCount;
      if (ap.sampleCount >= w.rssiSampleSize) {
        int32_t sum = 0;
        // The write index already points past the newest sample, so k = 1 is the newest. With
        // eight slots, write index 1 and k = 2, the slot is (1 + 8 - 2) % 8 = 7.
        for (uint32_t k = 1; k <= w.rssiSampleSize; ++k)
          sum += ap.samples[(ap.sampleWrite + EXTSCAN_MAX_SAMPLES - k) % EXTSCAN_MAX_SAMPLES];
        // Integer division truncates toward zero: samples -70 and -71 sum to -141 and average -70.
        // The divisor must be signed, or the negative sum would be converted to unsigned.
        const int32_t avg = sum / static_cast<int32_t>(w.rssiSampleSize);
        sig_enter(w, ap, avg < ap.low ? EXTSCAN_SIG_LOW : avg > ap.high ? EXTSCAN_SIG_HIGH : EXTSCAN_SIG_NONE);
      }
    } else if (channel_scanned(c, ap.channel)) {
      // A miss counts only when the access point's channel was scanned in this cycle; otherwise
      // its silence says nothing.
      ++ap.lostCount;
      if (ap.lostCount >= w.lostSampleSize) {
        ES_LOG(3, "included due to lost count %u threshold %u", ap.lostCount, w.lostSampleSize);
        sig_enter(w, ap, EXTSCAN_SIG_LOST);
      }
    }
  }
  ES_LOG(3, "ExtScan: Sig totalBreachedCount %u minBreaching %u", w.breachCount, w.minBreaching);
  // Below minBreaching the pending reports are kept and add up over later cycles. The explicit
  // zero test prevents an empty indication when minBreaching is 0.
  if (w.breachCount != 0 && w.breachCount >= w.minBreaching) {
    WLANSRM_ExtScan_SendSigRssiInd(c);
    w.breachCount = 0;
  }
}

int32_t find_store_bss(const uint8_t* bssid) {
  const ExtScanResultStore& s = gExtScanStore;
  uint32_t i = s.heads[WLANSRM_ExtScan_Hash(bssid, EXTSCAN_STORE_BSS)];
  for (uint32_t guard = 0; i < s.count && guard < EXTSCAN_STORE_BSS; ++guard, i = s.bss[i].next)
    if (std::memcmp(s.bss[i].bssid, bssid, 6) == 0) return static_cast<int32_t>(i);
  return -1;
}

// Moves the strongest access points of the cycle into the store. The BSS data is kept once per
// BSSID in s.bss, and each sighting becomes a small ring record pointing at it by index. These
// indexes stay valid because entries are not removed one by one; the store is cleared as a whole.
void best_aps_pass(ExtScanCtx* c) {
  const ExtScanScanTable& t = gExtScanScanTable;
  ExtScanResultStore& s = gExtScanStore;
  uint16_t heap[EXTSCAN_MAX_SCAN_BSS];
  uint32_t n = t.count;
  for (uint32_t i = 0; i < n; ++i) heap[i] = static_cast<uint16_t>(i);
  // Ordering by weaker puts the strongest reading at the top of the heap, so the loop sorts no
  // more than the maxApPerScan entries it takes.
  auto weaker = [&](uint16_t a, uint16_t b) { return t.entries[a].rssi < t.entries[b].rssi; };
  std::make_heap(heap, heap + n, weaker);
  for (uint32_t taken = 0; n > 0 && taken < c->maxApPerScan; ++taken) {
    std::pop_heap(heap, heap + n, weaker);
    const ExtScanScanEntry& e = t.entries[heap[--n]];
    int32_t idx = find_store_bss(e.bssid);
    if (idx >= 0) {
      ES_LOG(4, "%s: ExtScan There is already a BSS ssid %s", "WLANSRM_ExtScan_StoreBestAps",
             reinterpret_cast<const char*>(s.bss[idx].ssid.ssid));
    } else if (s.count >= EXTSCAN_STORE_BSS) {
      ES_LOG(2, "%s: ExtScan ERROR!! BSS list overflow", "WLANSRM_ExtScan_StoreBestAps");
      // The skipped access point still uses up one of the maxApPerScan turns, and later ones
      // already known to the store can still be recorded.
      continue;
    } else {
      idx = s.count++;
      ExtScanStoreBss& b = s.bss[idx];
      std::memcpy(b.bssid, e.bssid, 6);
      b.channel = e.channel;
      b.ssid = e.ssid;
      const uint32_t h = WLANSRM_ExtScan_Hash(e.bssid, EXTSCAN_STORE_BSS);
      b.next = s.heads[h];
      s.heads[h] = static_cast<uint16_t>(idx);
    }
    // Writing slot 0 begins a new pass through the ring, so the results-available indication may
    // be sent again for it.
    if (s.writePos == 0) s.resultsAvailableSent = 0;
    s.ring[s.writePos] = {e.rssi, e.timestamp, static_cast<uint16_t>(idx)};
    s.writePos = static_cast<uint16_t>((s.writePos + 1) % EXTSCAN_RING);
    if (s.fill < EXTSCAN_RING) ++s.fill;
  }
}

void fill_reports(ExtScanCtx* c) {
  ExtScanResultStore& s = gExtScanStore;
  // The report threshold is a percentage of the ring: 50 of 256 records gives 50 * 256 / 100 =
  // 128.
  const uint32_t threshold = c->reportThreshold * EXTSCAN_RING / 100;
  // Sent at most once per pass through the ring. It also arms the buffer-full indication below,
  // which can then fire in the same call.
  if (!s.resultsAvailableSent && s.writePos >= threshold) {
    ES_LOG(3, "ExtScan: Sending Scan Res Available indicationfirmware list indx %u size %u thresholdSize %u",
           s.writePos, EXTSCAN_RING, threshold);
    WLANSRM_ExtScan_SendResultAvailableInd(c);
    s.resultsAvailableSent = 1;
    s.bufferFullArmed = 1;
  }
  // Past 90 % of the ring (230.4 records).
  if (s.bufferFullArmed && s.writePos * 10u > EXTSCAN_RING * 9u) {
    ES_LOG(3, "ExtScan: Sending Buffer full Ind rssiBuffer %d", s.writePos);
    WLANSRM_ExtScan_SendProgressInd(c, 0);
    s.bufferFullArmed = 0;
  }
}

// The order matters at the end: best_aps_pass advances the write position that fill_reports then
// compares with its limits. The three passes before fill_reports read the scan table, so it is
// cleared only afterwards, by cycle_done.
void end_of_cycle(ExtScanCtx* c) {
  const ExtScanScanTable& t = gExtScanScanTable;
  ES_LOG(3, "ExtScan: extScanEntryCount %d", t.count);
  for (uint32_t i = 0; i < t.count; ++i) {
    const ExtScanScanEntry& e = t.entries[i];
    ES_LOG(4, "ExtScan: [%u] %02x:%02x:%02x:%02x:%02x:%02x ch %u rssi %d", i, e.bssid[0], e.bssid[1], e.bssid[2],
           e.bssid[3], e.bssid[4], e.bssid[5], e.channel, e.rssi);
  }
  hotlist_pass(c);
  sig_pass(c);
  best_aps_pass(c);
  fill_reports(c);
}

// Puts the engine back to idle with an empty table. A caller that must keep the state or
// allBucketsPending has to save and restore them around this call.
void cycle_done(ExtScanCtx* c) {
  c->allBucketsPending = 0;
  WLANSRM_ExtScan_ClearScanTable();
  c->dueBitmap = 0;
  c->scanOngoing = 0;
  c->state = EXTSCAN_IDLE;
  c->currentBucket = -1;
}

}  // namespace

// Adds the six address bytes and reduces the sum: 02:00:00:00:01:10 gives 2 + 1 + 16 = 19, which
// is slot 3 of 4. A modulo of 0 yields 0 rather than a division by zero.
uint32_t WLANSRM_ExtScan_Hash(const uint8_t* bssid, uint32_t modulo) {
  uint32_t sum = 0;
  for (uint32_t i = 0; i < 6; ++i) sum += bssid[i];
  return modulo ? sum % modulo : 0;
}

void WLANSRM_ExtScan_ClearStore(void) {
  std::memset(&gExtScanStore, 0, sizeof(gExtScanStore));
  // Zeroed heads would all point at entry 0, so they need the empty marker after the memset.
  std::fill(std::begin(gExtScanStore.heads), std::end(gExtScanStore.heads), EXTSCAN_NO_HEAD);
}
void WLANSRM_ExtScan_ClearScanTable(void) {
  // Old entries stay in memory, but with the count at 0 and the heads emptied no lookup reaches
  // them.
  gExtScanScanTable.count = 0;
  std::fill(std::begin(gExtScanScanTable.heads), std::end(gExtScanScanTable.heads), EXTSCAN_NO_HEAD);
}

// Adds an access point to the current cycle's table, one entry per BSSID. A repeat sighting keeps
// the first SSID and channel and takes over reading and timestamp only when it is stronger. False
// means the table was full and the access point was not recorded.
bool WLANSRM_ExtScan_AddScanBss(const uint8_t* bssid, const ExtScanSsid& ssid, uint32_t channel, int32_t rssi,
                                uint64_t timestamp) {
  ExtScanScanTable& t = gExtScanScanTable;
  const int32_t at = find_scan_bss(bssid);
  if (at >= 0) {
    ExtScanScanEntry& e = t.entries[at];
    if (rssi > e.rssi) {
      e.rssi = rssi;
      e.timestamp = timestamp;
    }
    return true;
  }
  if (t.count >= EXTSCAN_MAX_SCAN_BSS) {
    ES_LOG(2, "ExtScan: Scan Max BSS Entry reached %u", t.count);
    return false;
  }
  const uint32_t h = WLANSRM_ExtScan_Hash(bssid, EXTSCAN_MAX_SCAN_BSS);
  ExtScanScanEntry& e = t.entries[t.count];
  e = ExtScanScanEntry{};
  e.channel = channel;
  e.rssi = rssi;
  e.timestamp = timestamp;
  std::memcpy(e.bssid, bssid, 6);
  e.ssid = ssid;
  // The link is stored in 8 bits, so the empty-head marker is translated to kEnd8, which is never
  // below the count. The new entry becomes the head of its chain.
  e.next = static_cast<uint8_t>(t.heads[h] == EXTSCAN_NO_HEAD ? kEnd8 : t.heads[h]);
  t.heads[h] = t.count++;
  return true;
}

// Assigning a fresh value after the frees clears the pointers and the set flag together, so
// hotlist_pass returns early until a new list is set.
void WLANSRM_ExtScan_FreeHotlist(ExtScanCtx* c) {
  if (c->hotlist.heads) WLANSCAN_Free(c->hotlist.heads);
  if (c->hotlist.aps) WLANSCAN_Free(c->hotlist.aps);
  c->hotlist = ExtScanHotlist{};
}
void WLANSRM_ExtScan_FreeSigWatch(ExtScanCtx* c) {
  if (c->sig.aps) WLANSCAN_Free(c->sig.aps);
  c->sig = ExtScanSigWatch{};
}

uint32_t WLANSRM_ExtScan_IsSAPRunning(void) {
  tHalMacContext* pMac = halGetMacContext();
  for (uint8_t i = 0; i < HAL_NUM_BSSID; ++i) {
    if (hal_table::bss_valid(pMac, i) && hal_table::g_bss[i].systemRole == kRoleSoftAp) {
      ES_LOG(2, "%s: ExtScan cannot run as bssidx %u is in SAP mode", "WLANSRM_ExtScan_IsSAPRunning", i);
      return 1;
    }
  }
  return 0;
}

// Resets the whole request, channel list included. The maximum dwell times set here are also what
// WLANSRM_ExtScan_CheckStartReq uses to estimate the scan time, so changing them changes which
// start requests are accepted.
void WLANSRM_ExtScan_LoadDefaultParams(ExtScanCtx* c) {
  ScanRequestParams& p = c->params;
  p = ScanRequestParams{};
  p.vdev_id = EXTSCAN_VDEV;
  p.bss_type = 3;
  p.self_sta_idx = 1;
  if (c->pMac) halTable_GetStaMac(c->pMac, 1, p.self_mac);
  p.min_active_dwell = 20;
  p.max_active_dwell = 40;
  p.min_passive_dwell = 60;
  p.max_passive_dwell = 110;
  p.min_rest_time = 110;
  p.max_rest_time = 220;
  p.repeat_probe_time = 20;
  p.idle_time = 200;
  p.max_scan_time = 30000;
  p.probe_max_count = 2;
  p.flags = 0x2E;
  p.burst_duration = 240;
}

// Prepares the engine in steps and returns at the first missing resource. The registered flag is
// set last, so after an early return StartScan, StopScan and the frame handler do nothing.
void WLANSRM_ExtScan_Init(void) {
  ExtScanCtx* c = &gExtScanCtx;
  *c = ExtScanCtx{};
  WLANSRM_ExtScan_ClearStore();
  WLANSRM_ExtScan_ClearScanTable();
  c->currentBucket = -1;
  c->pMac = halGetMacContext();
  ES_LOG(3, "ExtScan: Bucket Scan Timer INIT");
  if (palTimerAlloc(&c->bucketTimer, 0, WLANSRM_ExtScan_ScanTimeout, c) != PAL_STATUS_SUCCESS) {
    ES_LOG(1, "ExtScan: Timer alloc fail");
    return;
  }
  if (palTimerAlloc(&c->rspTimer, 0, WLANSRM_ExtScan_RspTimeout, c) != PAL_STATUS_SUCCESS) {
    ES_LOG(1, "ExtScan: scanEngineRspTimer alloc fail");
    return;
  }
  c->scan = WLANSCAN_GetScanHandle(c->pMac);
  if (!c->scan) {
    ES_LOG(1, "EXTSCAN: NULL scanHandle");
    return;
  }
  c->router = static_cast<RxMgmtRouter*>(WLANSCAN_GetFrmHandle(c->scan));
  if (!c->router) {
    ES_LOG(1, "EXTSCAN: NULL frmHandle");
    return;
  }
  WLANRxMgmtFrRt_Register(c->router, RXMGMT_FR_BEACON | RXMGMT_FR_PROBE_RSP, 1, EXTSCAN_ROUTER_ID,
                          WLANSRM_ExtScan_FrameHandler, c);
  if (WLANSCAN_RegisterEventHandler(c->scan, EXTSCAN_REQUESTOR, WLANSRM_ExtScan_EventHandler, EXTSCAN_EVENT_MASK, c) !=
      0) {
    ES_LOG(1, "EXT_SCAN:scan engine reg fail");
    ERR_FATAL_FILE(kLogSource, "EXT_SCAN:scan engine reg fail", 0, 0, 0);
  }
  const WLANSRM_RM_ClientRecord record = {WLANSRM_ExtScan_ClientMsgHandler, c};
  if (WLANSRM_RM_Client_Register(SRM_CLIENT_EXTSCAN, &record) != 0) {
    ES_LOG(1, "MRM reg fail");
    ERR_FATAL_FILE(kLogSource, "MRM reg fail", 0, 0, 0);
  }
  c->registered = 1;
}

// Stops activity first, while the scan handle and the registered flag are still there for
// StopScan, and removes the handlers before freeing the lists they work on.
void WLANSRM_ExtScan_Deinit(void) {
  ExtScanCtx* c = &gExtScanCtx;
  ES_LOG(3, "ExtScan: Timers DEINIT");
  if (c->bucketTimer) palTimerStop(c->bucketTimer);
  WLANSRM_ExtScan_StopScan(c);
  if (c->bucketTimer && palTimerFree(c->bucketTimer) != PAL_STATUS_SUCCESS) ES_LOG(1, "ExtScan: Timer free fail");
  if (c->rspTimer && palTimerFree(c->rspTimer) != PAL_STATUS_SUCCESS) ES_LOG(1, "ExtScan: scanEngineRspTmr free fail");
  if (c->router) WLANRxMgmtFrRt_Unregister(c->router, EXTSCAN_ROUTER_ID);
  if (c->scan) WLANSCAN_UnregisterEventHandler(c->scan, WLANSRM_ExtScan_EventHandler, c);
  WLANSRM_RM_Client_Deregister(SRM_CLIENT_EXTSCAN);
  free_buckets(c);
  WLANSRM_ExtScan_FreeHotlist(c);
  WLANSRM_ExtScan_FreeSigWatch(c);
  *c = ExtScanCtx{};
  c->currentBucket = -1;
  WLANSRM_ExtScan_ClearStore();
  WLANSRM_ExtScan_ClearScanTable();
}

// Suspends or resumes a started engine. Repeating the current setting has no effect, and a
// suspended engine keeps its buckets and their countdowns, which stand still while the bucket
// timer is stopped.
void WLANSRM_ExtScan_EnableDisable(uint32_t disable) {
  static const char* const fn = "WLANSRM_ExtScan_EnableDisable";
  ExtScanCtx* c = &gExtScanCtx;
  if (!c->registered) {
    ES_LOG(2, "%s: Error!! pExtScanCtx is NULL", fn);
    return;
  }
  if (c->state == EXTSCAN_NOT_STARTED) {
    ES_LOG(3, "%s: ExtScan is not running.", fn);
    return;
  }
  if (disable && c->state != EXTSCAN_SUSPENDED) {
    palTimerStop(c->bucketTimer);
    WLANSRM_ExtScan_StopScan(c);
    // Set after StopScan, which leaves the state idle when it stopped a scan.
    c->state = EXTSCAN_SUSPENDED;
  } else if (!disable && c->state == EXTSCAN_SUSPENDED) {
    c->state = EXTSCAN_IDLE;
    // The scan of all buckets is still owed if it was interrupted or configured during the
    // suspension. With restartPending set, the end event of the stopped scan starts it instead, so
    // that two starts do not collide.
    if (c->allBucketsPending && !c->restartPending) {
      load_all_channels(c);
      WLANSRM_ExtScan_StartScan(c);
    }
    palTimerStart(c->bucketTimer, c->basePeriod);
  }
}

// Replaces the configuration and starts the scan of all buckets. It trusts lengths, bucket count
// and a non-zero base period, so WLANSRM_ExtScan_CheckStartReq must have accepted the message
// first. False means the bucket array could not be allocated.
bool WLANSRM_ExtScan_ApplyConfig(const uint8_t* msg) {
  ExtScanCtx* c = &gExtScanCtx;
  // If the stop below reports the scan's end before it returns, this flag keeps
  // WLANSRM_ExtScan_Complete from starting a scan with a half-built configuration.
  c->applying = 1;
  if (c->state != EXTSCAN_NOT_STARTED) {
    if (c->scanOngoing || c->state == EXTSCAN_SCANNING) {
      // Has to be set before the stop, so that an end event arriving during the call is already
      // treated as a restart.
      c->restartPending = 1;
      WLANSRM_ExtScan_StopScan(c);
    }
    palTimerStop(c->bucketTimer);
    free_buckets(c);
    WLANSRM_ExtScan_ClearScanTable();
    WLANSRM_ExtScan_ClearStore();
  }
  c->startRequestId = ld32(msg + 8);
  c->basePeriod = ld32(msg + 13);
  c->maxApPerScan = ld32(msg + 17);
  c->reportThreshold = ld32(msg + 21);
  for (uint32_t i = 0; i < 3; ++i) c->timing[i] = ld16(msg + 25 + 2 * i);
  const uint32_t count = msg[31];
  bool ok = true;
  void* mem = count ? WLANSCAN_Alloc(count * sizeof(ExtScanBucket)) : nullptr;
  if (count && !mem) {
    ES_LOG(1, "Failed to allocate pExtScanBucketsData");
    ok = false;
  } else {
    c->buckets = static_cast<ExtScanBucket*>(mem);
    c->bucketCount = static_cast<uint8_t>(count);
    for (uint32_t b = 0; b < count; ++b) {
      const uint8_t* e = msg + 32 + b * EXTSCAN_BUCKET_ENTRY_LEN;
      ExtScanBucket& k = c->buckets[b];
      k = ExtScanBucket{};
      k.index = e[0];
      k.band = ld32(e + 1);
      const uint32_t period = ld32(e + 5);
      k.reportEvents = e[9];
      // Must use the same cap as the start check, otherwise the scan time checked there would not
      // match the channels loaded here.
      k.numChannels = static_cast<uint8_t>(std::min<uint32_t>(e[10], EXTSCAN_MAX_BUCKET_CHANNELS));
      for (uint32_t i = 0; i < k.numChannels; ++i) {
        const uint8_t* ch = e + 11 + i * 9;
        k.channels[i] = {ld32(ch), ld32(ch + 4), ch[8]};
      }
      // The period in base periods, rounded to the nearest (a half rounds up).
      k.multiplier = period / c->basePeriod + (period % c->basePeriod * 2 >= c->basePeriod ? 1 : 0);
      k.countdown = k.multiplier;
      ES_LOG(3, "ExtScan: itrBucket %u num of channels %u bucket period %u baseperiod multiplier  %u", b,
             k.numChannels, period, k.multiplier);
    }
  }
  load_all_channels(c);
  c->allBucketsPending = 1;
  c->applying = 0;
  if (c->state != EXTSCAN_SUSPENDED) {
    if (c->state == EXTSCAN_NOT_STARTED) c->state = EXTSCAN_IDLE;
    // Still set here means the old scan has not reported its end; its event will then start the
    // new scan using the channel list loaded above.
    if (!c->restartPending) WLANSRM_ExtScan_StartScan(c);
    ES_LOG(3, "ExtScan: start extScanTimer base %d", c->basePeriod);
    palTimerStart(c->bucketTimer, c->basePeriod);
  }
  return ok;
}

// Starts one scan with the channels already in c->params. The state, scan id and ongoing flag are
// all in place before WLANSCAN_Start, since a failure may be reported from inside that call and is
// matched by scan id.
void WLANSRM_ExtScan_StartScan(ExtScanCtx* c) {
  if (!c->scan) {
    ES_LOG(2, "%s: firmware init failure (scanhandle==NULL). Ignored.", "WLANSRM_ExtScan_StartScan");
    return;
  }
  if (!c->registered) {
    ES_LOG(2, "ExtScan:WLANSRM_ExtScan_StartScan failed");
    return;
  }
  c->state = EXTSCAN_SCANNING;
  ScanRequestParams& p = c->params;
  // A non-zero prefix selects a randomised sender address, built anew for every scan; an all-zero
  // prefix selects the station's own address.
  if (c->spoofPrefix[0] | c->spoofPrefix[1] | c->spoofPrefix[2]) {
    std::memcpy(p.self_mac, c->spoofPrefix, 3);
    WLANSCAN_GenerateRandomMac(c->pMac, p.self_mac);
    ES_LOG(3, "rand 3 %02x, 4 %02x 5 %02x", p.self_mac[3], p.self_mac[4], p.self_mac[5]);
  } else {
    halTable_GetStaMac(c->pMac, 1, p.self_mac);
  }
  const uint8_t* m = p.self_mac;
  ES_LOG(3, "selfMac=%02x%02x.%02x%02x.%02x%02x, aDwell=%d/%d,pDwell=%d/%d", m[0], m[1], m[2], m[3], m[4], m[5],
         p.min_active_dwell, p.max_active_dwell, p.min_passive_dwell, p.max_passive_dwell);
  c->rspTimeouts = 0;
  palTimerStart(c->rspTimer, EXTSCAN_RSP_TIMEOUT_MS);
  // Skips 0 on wrap-around, so a started scan never carries the id of a fresh context.
  if (++c->scanId == 0) c->scanId = 1;
  c->scanOngoing = 1;
  uint32_t id = c->scanId;
  (void)WLANSCAN_Start(c->scan, &p, EXTSCAN_EVENT_MASK, EXTSCAN_REQUESTOR, EXTSCAN_SUB_REQUESTOR, EXTSCAN_PRIORITY,
                       &id);
}

// Asks the scan module to end the current scan and does not wait. The scan id is left alone so
// that the end event still matches, stops the response timer and reaches WLANSRM_ExtScan_Complete.
void WLANSRM_ExtScan_StopScan(ExtScanCtx* c) {
  if (!c->registered) {
    ES_LOG(2, "ExtScan:stop-nreg:{%u}", c->state);
    // No end event will come for an unregistered engine, so a caller must not be left waiting for
    // one.
    c->restartPending = 0;
    return;
  }
  if (!c->scanOngoing && c->state != EXTSCAN_SCANNING) return;
  palTimerStart(c->rspTimer, EXTSCAN_RSP_TIMEOUT_MS);
  c->scanOngoing = 0;
  c->state = EXTSCAN_IDLE;
  c->currentBucket = -1;
  WLANSCAN_Stop(c->scan, EXTSCAN_REQUESTOR, c->scanId, SCAN_MATCH_ID, EXTSCAN_VDEV);
}

// Ends the engine's work at the host's request. The hotlist and the significant change watch are
// not touched and apply again after the next start.
void WLANSRM_ExtScan_StopAll(ExtScanCtx* c) {
  palTimerStop(c->bucketTimer);
  WLANSRM_ExtScan_StopScan(c);
  free_buckets(c);
  c->state = EXTSCAN_NOT_STARTED;
  c->restartPending = 0;
  c->allBucketsPending = 0;
  c->dueBitmap = 0;
  WLANSRM_ExtScan_ClearScanTable();
  WLANSRM_ExtScan_ClearStore();
}

// Runs once per base period. With multipliers 1 and 2, the first tick scans bucket 0; on the
// second both are due, so bucket 0 is started here and bucket 1 follows from
// WLANSRM_ExtScan_Complete when that scan ends.
void WLANSRM_ExtScan_ScanTimeout(void* context, palTimer* timer) {
  auto* c = static_cast<ExtScanCtx*>(context);
  palTimerStop(timer);
  ES_LOG(3, "ExtScan: WLANSRM_ExtScan_ScanTimeout Trigerring scan state %u", c->state);
  // Counts down even during a scan, so a long scan does not delay the schedule. A countdown at 0
  // stays there, and the bucket remains due until it is scanned.
  for (uint32_t b = 0; b < c->bucketCount; ++b)
    if (c->buckets[b].countdown) --c->buckets[b].countdown;
  // Waiting on restartPending also protects the channel list of all buckets in c->params, which
  // scan_bucket would overwrite.
  if (c->scanOngoing || c->state == EXTSCAN_SCANNING || c->restartPending) {
    ES_LOG(3, "ExtScan: Already scanOngoing %u or ExtScanState %uStopScan %u", c->scanOngoing, c->state,
           c->restartPending);
  } else if (c->state == EXTSCAN_IDLE) {
    const int32_t b = next_due(c);
    if (b >= 0) {
      ES_LOG(3, "ExtScan: Bucket to be scanned %u", b);
      scan_bucket(c, b);
    } else {
      ES_LOG(3, "ExtScan: There is no bucket to scan");
    }
  }
  palTimerStart(timer, c->basePeriod);
}

// Fires when no event for the current scan id arrived in time after a start or stop. It re-arms
// itself until one of the fatal conditions holds; the counter is reset by the next scan start.
void WLANSRM_ExtScan_RspTimeout(void* context, palTimer* timer) {
  auto* c = static_cast<ExtScanCtx*>(context);
  palTimerStop(timer);
  ++c->rspTimeouts;
  const uint32_t enabled = WLANSCAN_IsScanEnabled(c->pMac);
  const uint8_t priority = WLANSCAN_GetCurrentScanPriority(c->pMac);
  if ((enabled && (priority == 5 || priority < 2)) || c->rspTimeouts >= EXTSCAN_RSP_TIMEOUT_LIMIT) {
    ES_LOG(1, "ExtScan scanRspTimeout");
    ERR_FATAL_FILE(kLogSource, "ExtScan scanRspTimeout", 0, 0, 0);
    return;
  }
  ES_LOG(2, "seRspTO:{%d,%d}, cnt %d", enabled, priority, c->rspTimeouts);
  palTimerStart(timer, EXTSCAN_RSP_TIMEOUT_MS);
}

// Decides what follows the end of a scan: the postponed restart, silent clean-up after a stop, the
// next due bucket, or the end of the cycle with its reports.
void WLANSRM_ExtScan_Complete(ExtScanCtx* c, uint32_t reason, bool aborted) {
  if (aborted)
    ES_LOG(3, "ExtScan Abort bScanOngoing %u bExtScanState %u", c->scanOngoing, c->state);
  else
    ES_LOG(3, "ExtScan Complete reason %u", reason);
  if (c->restartPending) {
    c->restartPending = 0;
    // A configuration being applied starts its own scan; a suspended engine starts
    // it when enabled again.
    if (!c->applying && c->state != EXTSCAN_SUSPENDED) {
      c->currentBucket = -1;
      WLANSRM_ExtScan_StartScan(c);
    }
    return;
  }
  if (c->state == EXTSCAN_NOT_STARTED || c->state == EXTSCAN_SUSPENDED) {
    // Stopped by the host or by coexistence: nothing of the scan is kept.
    const uint8_t state = c->state;
    // cycle_done would make the engine idle and drop the owed scan of all buckets, so both values
    // are saved and put back.
    const uint8_t all = c->allBucketsPending;
    cycle_done(c);
    c->state = state;
    c->allBucketsPending = all;
    return;
  }
  c->state = EXTSCAN_PROCESSING;
  // An aborted scan (dequeued, or its start failed) goes on as a completed one, only
  // without the progress indication: the next due bucket is scanned at once.
  const int32_t b = c->currentBucket;
  // currentBucket is -1 during the scan of all buckets, so that scan sends no progress indication.
  if (!aborted && reason == WMI_SCAN_REASON_COMPLETED && b >= 0 && b < c->bucketCount && c->buckets[b].reportEvents)
    WLANSRM_ExtScan_SendProgressInd(c, 1);
  // The scan of all buckets forms a cycle of its own. A bucket that fell due meanwhile waits for
  // the next timer tick.
  if (!c->allBucketsPending) {
    const int32_t next = next_due(c);
    if (next >= 0) {
      ES_LOG(3, "ExtScan: Bucket id %d to be scanned", next);
      // The scan table is not cleared between chained buckets, so their results are processed
      // together in end_of_cycle.
      scan_bucket(c, next);
      return;
    }
  }
  end_of_cycle(c);
  cycle_done(c);
}
