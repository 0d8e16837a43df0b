// The LE batch-scan store (sys_le_store.h): one heap buffer holding truncated
// results from its low end and full results from its high end, with the merge of
// repeated sightings, the duplicate check, the shares, the notify threshold and
// the replacement of the oldest or weakest result once a share is used up. The
// link manager's report path stores while the host interface reads and clears,
// so every walk and change of the store holds the buffer lock.
#include <cstring>

#include "bt_buf.h"
#include "bt_core.h"
#include "dalsys.h"
#include "sys_le_adv.h"
#include "sys_le_store.h"

// Collects advertising results in two regions that grow towards each other in one buffer, and
// picks a victim to overwrite when a region may grow no further. A report enters through
// SYS_BatchStoreReport, which looks for a matching entry first, then tries to add one within its
// kind's share, and last replaces an old or weak one. The pointers keep the order low, trunc_end,
// full_start, high, and the gap in the middle is the free space. Entry pointers hold only until
// the next removal or reset. The buffer lock is taken again inside calls made under it, so it has
// to nest.
SYS_BatchStore SYS_batchStore;
// The shares, the discard rule and the threshold that SYS_BatchStoreReport reads under the lock
// for each report.
SYS_BatchScanControl SYS_batchScan;

namespace {
constexpr uint32_t kClockMask = 0x0FFFFFFFu;
// Walks step by the sizes of the entry types, not by the trunc_size and full_size recorded at
// creation.
constexpr uint32_t kTrunc = sizeof(SYS_BatchTruncEntry), kFull = sizeof(SYS_BatchFullEntry);

SYS_BatchTruncEntry* trunc_at(uint8_t* p) { return reinterpret_cast<SYS_BatchTruncEntry*>(p); }
SYS_BatchFullEntry* full_at(uint8_t* p) { return reinterpret_cast<SYS_BatchFullEntry*>(p); }
// The added bit 28 keeps the difference positive across the clock's wrap: now 5 and time
// 0x0FFFFFFF give an age of 6.
uint32_t age(uint32_t now, uint32_t time) { return ((now | 0x10000000u) - time) & kClockMask; }
// The sum is kept unsigned but read as signed 16 bits: sightings of -60 and -70 leave 65406, read
// as -130, and average -65. A count of 0 gives 0 instead of a division by zero.
int8_t average(const SYS_BatchTruncEntry& e) {
  return static_cast<int8_t>(e.count ? static_cast<int16_t>(e.rssi_sum) / e.count : 0);
}
uint32_t used(const SYS_BatchStore& s) {
  return static_cast<uint32_t>((s.trunc_end - s.low) + (s.high - s.full_start));
}
// A null low marks a store that has no buffer, which is also the state BT_BatchStoreFree leaves.
bool valid(const SYS_BatchStore* s) { return s && s->low; }
}  // namespace

// --- Primitives -------------------------------------------------------------------------------

uint32_t BT_BatchStoreCreate(SYS_BatchStore* store, uint32_t size, uint8_t trunc_size, uint8_t full_size) {
  if (!store || !size) return 0;
  void* block = nullptr;
  // The allocation and the clearing are done before the lock is taken, and a failure leaves the
  // store as it was.
  if (DALSYS_Malloc(size, &block) != DAL_SUCCESS || !block) return 0;
  std::memset(block, 0, size);
  BT_BufLock();
  store->size = size;
  // Both regions start empty, the truncated one at the bottom and the full one at the top.
  store->low = store->trunc_end = static_cast<uint8_t*>(block);
  store->high = store->full_start = store->low + size;
  store->trunc_size = trunc_size;
  store->full_size = full_size;
  BT_BufUnlock();
  return 1;
}

// The store is emptied under the lock before the block goes back to the heap, so no holder of the
// lock can still reach it. Freeing a store without a buffer succeeds; a failed heap release
// returns 0 with the store already empty.
uint32_t BT_BatchStoreFree(SYS_BatchStore* store) {
  if (!store) return 0;
  BT_BufLock();
  uint8_t* block = store->low;
  *store = {};
  BT_BufUnlock();
  if (block && DALSYS_Free(block) != DAL_SUCCESS) return 0;
  return 1;
}

void BT_BatchStoreResetTrunc(SYS_BatchStore* store) {
  BT_BufLock();
  // Only the end pointer moves; the old bytes stay until they are overwritten.
  if (valid(store)) store->trunc_end = store->low;
  BT_BufUnlock();
}

void BT_BatchStoreResetFull(SYS_BatchStore* store) {
  BT_BufLock();
  if (valid(store)) store->full_start = store->high;
  BT_BufUnlock();
}

// Checks the free gap between the regions only; the share is the caller's to check. Returns 0 when
// there is no room, no buffer or no result.
uint32_t BT_BatchStoreAppendTrunc(SYS_BatchStore* store, const uint8_t* result) {
  uint32_t done = 0;
  BT_BufLock();
  if (valid(store) && result && store->full_start - store->trunc_end >= static_cast<ptrdiff_t>(kTrunc)) {
    std::memcpy(store->trunc_end, result, kTrunc);
    store->trunc_end += kTrunc;
    done = 1;
  }
  BT_BufUnlock();
  return done;
}

uint32_t BT_BatchStorePrependFull(SYS_BatchStore* store, const uint8_t* result) {
  uint32_t done = 0;
  BT_BufLock();
  if (valid(store) && result && store->full_start - store->trunc_end >= static_cast<ptrdiff_t>(kFull)) {
    // The region grows downwards, so the newest full result has the lowest address.
    store->full_start -= kFull;
    std::memcpy(store->full_start, result, kFull);
    done = 1;
  }
  BT_BufUnlock();
  return done;
}

// The last entry fills the hole, so the order is not kept. A walk upwards that removes the entry
// at p has to look at p again, since another entry may now lie there.
uint32_t BT_BatchStoreRemoveTrunc(SYS_BatchStore* store, uint8_t* entry) {
  uint32_t done = 0;
  BT_BufLock();
  if (valid(store) && entry >= store->low && entry + kTrunc <= store->trunc_end &&
      (entry - store->low) % kTrunc == 0) {
    uint8_t* last = store->trunc_end - kTrunc;
    if (entry != last) std::memcpy(entry, last, kTrunc);
    std::memset(last, 0, kTrunc);
    store->trunc_end = last;
    done = 1;
  }
  BT_BufUnlock();
  return done;
}

uint32_t BT_BatchStoreRemoveFull(SYS_BatchStore* store, uint8_t* entry) {
  uint32_t done = 0;
  BT_BufLock();
  // Entry boundaries are counted from high, where this region starts, and a pointer between two
  // boundaries is refused.
  if (valid(store) && entry >= store->full_start && entry + kFull <= store->high &&
      (store->high - entry) % kFull == 0) {
    uint8_t* first = store->full_start;
    // The lowest entry fills the hole, so a walk upwards has already seen what now lies there and
    // can go on to the next one.
    if (entry != first) std::memcpy(entry, first, kFull);
    std::memset(first, 0, kFull);
    store->full_start = first + kFull;
    done = 1;
  }
  BT_BufUnlock();
  return done;
}

// --- Searches (callers hold the buffer lock) --------------------------------------------------

uint8_t* SYS_BatchFindTrunc(const uint8_t* result) {
  SYS_BatchStore& s = SYS_batchStore;
  if (!valid(&s) || !result) return nullptr;
  SYS_BatchTruncEntry r;
  // The result is copied out, so the caller's bytes need no alignment, but a whole entry must be
  // readable there.
  std::memcpy(&r, result, kTrunc);
  uint8_t* found = nullptr;
  BT_BufLock();
  for (uint8_t* p = s.low; !found && p + kTrunc <= s.trunc_end; p += kTrunc) {
    const SYS_BatchTruncEntry& e = *trunc_at(p);
    // Signal strength, time and count play no part in the match, so later sightings of one
    // advertiser merge.
    if (e.address_type == r.address_type && std::memcmp(e.address, r.address, 6) == 0 &&
        e.tx_power == r.tx_power && e.period == r.period)
      found = p;
  }
  BT_BufUnlock();
  return found;
}

uint8_t* SYS_BatchFindFull(const uint8_t* result) {
  SYS_BatchStore& s = SYS_batchStore;
  if (!valid(&s) || !result) return nullptr;
  SYS_BatchFullEntry r;
  std::memcpy(&r, result, kFull);
  // The comparison is held to 31 bytes while the lengths must still be equal: two results of
  // length 40 match on their first 31 bytes.
  const uint32_t n = r.data_length > 31 ? 31 : r.data_length;
  uint8_t* found = nullptr;
  BT_BufLock();
  for (uint8_t* p = s.full_start; !found && p + kFull <= s.high; p += kFull) {
    const SYS_BatchFullEntry& e = *full_at(p);
    if (e.address_type == r.address_type && std::memcmp(e.address, r.address, 6) == 0 &&
        e.data_length == r.data_length && std::memcmp(e.data, r.data, n) == 0)
      found = p;
  }
  BT_BufUnlock();
  return found;
}

namespace {
// The entry of [first, end) in steps of `step` with the highest score; scores
// below 0 are never chosen; ties keep the first found, or take the later one.
template <typename Score>
uint8_t* pick(uint8_t* first, uint8_t* end, uint32_t step, bool ties_later, Score score) {
  uint8_t* best = nullptr;
  // Starting at -1 lets a score of 0 win while a score of -1 never does.
  int64_t best_score = -1;
  BT_BufLock();
  for (uint8_t* p = first; p && p + step <= end; p += step) {
    const int64_t v = score(p);
    if (v > best_score || (ties_later && best && v == best_score)) best = p, best_score = v;
  }
  BT_BufUnlock();
  return best;
}
}  // namespace

// Results of age 0 are never chosen.
uint8_t* SYS_BatchOldestTrunc(uint32_t now) {
  SYS_BatchStore& s = SYS_batchStore;
  // Taking 1 off the age turns age 0 into -1, which pick refuses, and age 1 into 0, the lowest
  // score it accepts.
  return pick(s.low, s.trunc_end, kTrunc, false,
              [now](uint8_t* p) { return static_cast<int64_t>(age(now, trunc_at(p)->time)) - 1; });
}

uint8_t* SYS_BatchOldestFull(uint32_t now) {
  SYS_BatchStore& s = SYS_batchStore;
  return pick(s.full_start, s.high, kFull, false,
              [now](uint8_t* p) { return static_cast<int64_t>(age(now, full_at(p)->time)) - 1; });
}

// Only averages of 20 or less are considered; the lowest wins.
uint8_t* SYS_BatchWeakestTrunc(void) {
  SYS_BatchStore& s = SYS_batchStore;
  // An average of -80 scores 100 and one of 20 scores 0, while 21 scores -1 and is passed over.
  // Among equals the entry nearest the end is taken.
  return pick(s.low, s.trunc_end, kTrunc, true, [](uint8_t* p) { return int64_t{20} - average(*trunc_at(p)); });
}

uint8_t* SYS_BatchWeakestFull(void) {
  SYS_BatchStore& s = SYS_batchStore;
  return pick(s.full_start, s.high, kFull, true, [](uint8_t* p) { return int64_t{20} - full_at(p)->rssi; });
}

void SYS_BatchNotifyThreshold(void) { bt_hif_SendBatchThresholdEvent(); }

// --- Storing a result ---------------------------------------------------------------------------

void SYS_BatchStoreReport(const uint8_t* result, uint8_t kind) {
  SYS_BatchStore& s = SYS_batchStore;
  if (!result) return;
  bool notify = false;
  BT_BufLock();
  const SYS_BatchScanControl& c = SYS_batchScan;
  if (!valid(&s)) {
    BT_BufUnlock();
    return;
  }
  // Usage before the change, so that a rise across the threshold can be told from being above it
  // already.
  const uint32_t before = used(s);
  // Kind 1 is a truncated result, and any other value is handled as a full one. The share tests
  // use 64 bits so that size times percent cannot overflow; a buffer of 4000 bytes with a share of
  // 50 takes entries of a kind up to 2000 bytes.
  if (kind == 1) {
    SYS_BatchTruncEntry r;
    std::memcpy(&r, result, kTrunc);
    if (uint8_t* same = SYS_BatchFindTrunc(result)) {
      SYS_BatchTruncEntry& e = *trunc_at(same);
      // At 255 sightings both the sum and the count stop, which keeps the average consistent. The
      // stored time is not renewed, so the entry ages from the result that created it.
      if (e.count < 255) {
        e.rssi_sum = static_cast<uint16_t>(e.rssi_sum + r.rssi_sum);
        ++e.count;
      }
    } else if (uint64_t{s.size} * c.trunc_share / 100 >= static_cast<uint64_t>(s.trunc_end - s.low) + kTrunc &&
               BT_BatchStoreAppendTrunc(&s, result)) {
      // Set only when this entry carries usage from below the threshold to it or past it: with
      // 100, going from 95 to 110 notifies, going from 110 on does not. A threshold of 0 never
      // notifies.
      notify = before < c.threshold_bytes && c.threshold_bytes <= used(s);
    } else if (uint8_t* victim = c.discard_rule ? SYS_BatchWeakestTrunc() : SYS_BatchOldestTrunc(r.time)) {
      // Overwriting in place leaves the usage unchanged, so no notice follows. With no eligible
      // victim the report is dropped.
      std::memcpy(victim, result, kTrunc);
    }
  } else {
    SYS_BatchFullEntry r;
    std::memcpy(&r, result, kFull);
    if (SYS_BatchFindFull(result)) {
      // The same advertiser with the same data is stored already.
    } else if (uint64_t{s.size} * c.full_share / 100 >= static_cast<uint64_t>(s.high - s.full_start) + kFull &&
               BT_BatchStorePrependFull(&s, result)) {
      notify = before < c.threshold_bytes && c.threshold_bytes <= used(s);
    } else if (uint8_t* victim = c.discard_rule ? SYS_BatchWeakestFull() : SYS_BatchOldestFull(r.time)) {
      std::memcpy(victim, result, kFull);
    }
  }
  BT_BufUnlock();
  // Sent after this function's own unlock, so the event call is not made under the lock taken
  // here.
  if (notify) SYS_BatchNotifyThreshold();
}

// Restores the scan settings only; stored results and the buffer stay. Each kind gets half of the
// buffer, and the zero threshold turns the notice off.
void SYS_BatchScanReset(void) {
  BT_BufLock();
  SYS_BatchScanControl& c = SYS_batchScan;
  c.scan_state = 0;
  c.restart = 0;
  c.mode = 1;
  c.interval = c.window = 16;
  c.own_type = 0;
  c.discard_rule = 0;
  c.full_share = c.trunc_share = 50;
  c.threshold_percent = 0;
  c.threshold_bytes = 0;
  SYS_leBackgroundScan = {0, 0, 0, 0, 0xFFFFFFFFu};
  BT_BufUnlock();
}
