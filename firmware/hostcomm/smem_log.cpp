// Shared-memory event logs: records of five little-endian words written into
// the circular events item of an area, with its write index and wrap count in
// their own items, all under the shared log spinlock.
#include "smem_log.h"

#include <cstring>

#include "dal_device.h"
#include "err.h"
#include "msg_const.h"
#include "smem.h"
#include "smem_layout.h"
#include "spinlock.h"
#include "timetick.h"

using namespace smem_le;

namespace {

constexpr uint32_t kEntries = 2000;

// One circular log. events, idx and wrap point into shared memory and stay null until
// smem_log_area_init runs, so a null idx marks an area that is not set up. read_pos belongs to
// this processor's reader alone and is not shared.
struct smem_log_area_type {
  // True holds the spinlock until the record is filled. False gives it back once the index has
  // moved, so a reader could see an index covering unfinished records; smem_log_read refuses such
  // areas.
  bool write_under_lock;
  uint32_t entries;
  uint32_t events_item, idx_item, wrap_item;
  uint32_t spinlock;
  uint8_t* events;
  uint8_t* idx;
  uint8_t* wrap;  // null when the area has none
  // The reader's absolute position (wrap count × entries + index); negative
  // while it reads records written before the current writer's first wrap.
  int64_t read_pos;
};

smem_log_area_type g_areas[SMEM_LOG_NUM_AREAS] = {
    {true, kEntries, SMEM_SMEM_LOG_EVENTS, SMEM_SMEM_LOG_IDX, SMEM_SMEM_LOG_MPROC_WRAP, SMEM_SPINLOCK_SMEM_LOG,
     nullptr, nullptr, nullptr, 0},
    {true, kEntries, SMEM_SMEM_LOG_POWER_EVENTS, SMEM_SMEM_LOG_POWER_IDX, SMEM_SMEM_LOG_POWER_WRAP,
     SMEM_SPINLOCK_SMEM_LOG, nullptr, nullptr, nullptr, 0},
};
DalDeviceHandle* g_timetick;

// Never fails: without a timetick it reports the error and yields 0, so the event is still logged.
uint32_t timestamp() {
  uint32_t now = 0;
  if (!g_timetick || DalTimetick_GetTimetickSafe(g_timetick, &now) != 0) {
    MSG_SEND_0("smem_log", MSG_LEGACY_ERROR, "smem_timetick: Cannot get DAL timetick value.");
    return 0;
  }
  return now;
}

void put_record(smem_log_area_type& a, uint32_t at, uint32_t w0, uint32_t t, uint32_t d1, uint32_t d2, uint32_t d3) {
  uint8_t* r = a.events + at * SMEM_LOG_ENTRY_BYTES;
  st32(r, w0);
  st32(r + 4, t);
  st32(r + 8, d1);
  st32(r + 12, d2);
  st32(r + 16, d3);
}

// Reserves `n` (1 or 2) records; returns the first index (may be out of range
// when another processor stored a bad index).
uint32_t reserve(smem_log_area_type& a, uint32_t n) {
  // The index is shared, so its value may be out of range. It is corrected here for the next
  // writer, while the old value goes back to the caller, which must check it before writing.
  uint32_t i = ld32(a.idx);
  uint32_t next = i + n;
  if (next >= a.entries) {
    // With 2000 entries, two records at 1999 give 2001 - 2000 = 1, because the second record lands
    // at 0. A single record at 1999 gives 0. A bad index such as 4500 is still too large after the
    // subtraction and restarts at 0.
    next = n == 2 ? next - a.entries : 0;
    if (next >= a.entries) next = 0;
    if (a.wrap) st32(a.wrap, ld32(a.wrap) + 1);
  }
  st32(a.idx, next);
  return i;
}

// Index and wrap count are read under one lock hold, so they belong together: wrap 1 with index 5
// gives position 2005.
int64_t writer_position(smem_log_area_type& a) {
  spin_lock(a.spinlock);
  uint32_t idx = ld32(a.idx), wrap = a.wrap ? ld32(a.wrap) : 0;
  spin_unlock(a.spinlock);
  if (idx >= a.entries) idx = 0;
  return static_cast<int64_t>(wrap) * a.entries + idx;
}

// The % operator keeps the sign of a negative position, hence the correction: -1997 becomes 3 with
// 2000 entries.
uint32_t ring_index(const smem_log_area_type& a, int64_t pos) {
  int64_t m = pos % static_cast<int64_t>(a.entries);
  return static_cast<uint32_t>(m < 0 ? m + a.entries : m);
}

// Runs without the spinlock, so writers may overwrite records during the copy; read_records checks
// for that afterwards.
void copy_out(smem_log_area_type& a, uint32_t from, uint32_t n, smem_log_record* out) {
  for (uint32_t k = 0; k < n; k++) {
    const uint8_t* r = a.events + ((from + k) % a.entries) * SMEM_LOG_ENTRY_BYTES;
    for (uint32_t w = 0; w < SMEM_LOG_ENTRY_WORDS; w++) out[k].words[w] = ld32(r + 4 * w);
  }
}

int32_t read_records(smem_log_area_type& a, uint32_t count, smem_log_record* buffer, uint32_t* lost,
                     uint32_t* remaining) {
  const int64_t n_entries = a.entries;
  int64_t w = writer_position(a);
  if (w == a.read_pos) return 0;
  if (w < a.read_pos) {
    // The log was set up again behind this reader: every record is new.
    a.read_pos = w - n_entries;
  } else if (w - a.read_pos > n_entries) {
    *lost += static_cast<uint32_t>(w - a.read_pos - n_entries);
    // Skips to the oldest record still present. A reader at 3 with the writer at 2103 loses 100
    // records and resumes at 103.
    a.read_pos = w - n_entries;
  }
  int64_t fresh = w - a.read_pos;
  // Both corrections above leave at most one full ring unread, so this only checks that
  // arithmetic.
  if (fresh > n_entries)
    ERR_FATAL_FILE("smem_log", "smem_log_read internal error: read_count (%d) > smem_num_entries (%d)",
                   static_cast<uint32_t>(fresh), a.entries, 0);
  uint32_t copied = static_cast<uint32_t>(fresh < count ? fresh : count);
  int64_t start = a.read_pos;
  copy_out(a, ring_index(a, start), copied, buffer);
  a.read_pos = start + copied;
  // Second look at the writer, to learn what is left and whether it lapped the copy that was made
  // without the lock.
  int64_t w2 = writer_position(a);
  *remaining = w2 > a.read_pos ? static_cast<uint32_t>(w2 - a.read_pos) : 0;
  if (w2 - start > n_entries) {
    // The writer overwrote the oldest of the records just copied.
    int64_t over64 = w2 - n_entries - start;
    // Limited to what was copied. If the writer went further still, the nested read finds the
    // reader more than a ring behind and counts the rest as lost.
    uint32_t over = static_cast<uint32_t>(over64 < copied ? over64 : copied);
    uint32_t kept = copied - over;
    *lost += over;
    // The overwritten records are the oldest, so they sit at the head of the buffer. With start 0,
    // 2000 copied and the writer now at 2005, 5 are dropped, 1995 move to the front and the nested
    // read fetches 5 more.
    std::memmove(buffer, buffer + over, kept * sizeof *buffer);
    uint32_t more_lost = 0, more_remaining = 0;
    int32_t more = read_records(a, count - kept, buffer + kept, &more_lost, &more_remaining);
    *lost += more_lost;
    *remaining = more_remaining;
    return static_cast<int32_t>(kept) + (more > 0 ? more : 0);
  }
  return static_cast<int32_t>(copied);
}

}  // namespace

void smem_log_init(void) {
  if (DAL_StringDeviceAttach("SystemTimer", &g_timetick) != 0) {
    g_timetick = nullptr;
    MSG_SEND_0("smem_log", MSG_LEGACY_ERROR, "smem_timetick: DAL timetick handle failed to attach.");
  }
  smem_log_area_init(SMEM_LOG_AREA_CIRCULAR_MPROC);
}

// Must run after shared memory is up and before events are logged to the area; events logged
// earlier are dropped silently.
int32_t smem_log_area_init(uint32_t area) {
  if (area >= SMEM_LOG_NUM_AREAS) return -1;
  smem_log_area_type& a = g_areas[area];
  a.events = static_cast<uint8_t*>(smem_alloc(a.events_item, a.entries * SMEM_LOG_ENTRY_BYTES));
  a.idx = static_cast<uint8_t*>(smem_alloc(a.idx_item, 4));
  a.wrap = a.wrap_item != SMEM_INVALID ? static_cast<uint8_t*>(smem_alloc(a.wrap_item, 4)) : nullptr;
  if (!a.events || !a.idx) ERR_FATAL_FILE("smem_log", "Bad pointer from smem_alloc.", 0, 0, 0);
  // The reader starts at position 0, so its first read also returns records already in the ring,
  // with overwritten ones counted as lost.
  a.read_pos = 0;
  return 0;
}

void smem_log_event(uint32_t area, uint32_t id, uint32_t, uint32_t d1, uint32_t d2, uint32_t d3) {
  if (area >= SMEM_LOG_NUM_AREAS || !g_areas[area].idx) return;
  smem_log_area_type& a = g_areas[area];
  // Taken before the lock, so the stamp excludes the wait for it, and neighbouring records can
  // carry stamps slightly out of order.
  uint32_t t = timestamp();
  spin_lock(a.spinlock);
  uint32_t i = reserve(a, 1);
  if (!a.write_under_lock) spin_unlock(a.spinlock);
  // On a bad stored index the event is dropped, but reserve has already put the index back in
  // range.
  if (i < a.entries) put_record(a, i, id | SMEM_LOG_FIRST_RECORD, t, d1, d2, d3);
  if (a.write_under_lock) spin_unlock(a.spinlock);
}

void smem_log_event6(uint32_t area, uint32_t id, uint32_t, uint32_t d1, uint32_t d2, uint32_t d3, uint32_t d4,
                     uint32_t d5, uint32_t d6) {
  if (area >= SMEM_LOG_NUM_AREAS || !g_areas[area].idx) return;
  smem_log_area_type& a = g_areas[area];
  uint32_t t = timestamp();
  spin_lock(a.spinlock);
  uint32_t i = reserve(a, 2);
  if (!a.write_under_lock) spin_unlock(a.spinlock);
  if (i < a.entries) {
    put_record(a, i, id | SMEM_LOG_FIRST_RECORD, t, d1, d2, d3);
    // The second half carries the same id and time stamp, and goes to entry 0 when the first half
    // took the last entry.
    put_record(a, i + 1 == a.entries ? 0 : i + 1, id | SMEM_LOG_CONTINUATION, t, d4, d5, d6);
  }
  if (a.write_under_lock) spin_unlock(a.spinlock);
}

int32_t smem_log_read(uint32_t area, uint32_t count, smem_log_record* buffer, uint32_t* lost,
                      uint32_t* remaining) {
  uint32_t lost_local = 0, remaining_local = 0;
  uint32_t* l = lost ? lost : &lost_local;
  uint32_t* r = remaining ? remaining : &remaining_local;
  *l = 0;
  *r = 0;
  if (area >= SMEM_LOG_NUM_AREAS) return -1;
  smem_log_area_type& a = g_areas[area];
  if (!a.write_under_lock || !a.idx || !buffer) return -1;
  // A zero count leaves the read position alone and reports nothing lost, even if the writer has
  // lapped the reader; the next real read reports it.
  if (count == 0) return 0;
  return read_records(a, count, buffer, l, r);
}
