// The platform's LE advertising services for the link manager (sys_le_adv.h).
#include "sys_le_adv.h"

#include <cstring>

#include "bt_buf.h"
#include "bt_core.h"
#include "bt_dbg.h"
#include "llm_conndb.h"
#include "pfal_crypto.h"
#include "slc_dispatcher.h"

SYS_LeResolvingList SYS_leResolvingList;
SYS_LeContentFilters SYS_leContentFilters;
SYS_LeUuidList SYS_leUuidFilterList;
SYS_LeTrackStore SYS_leTrackStore;
SYS_LeBackgroundScanRecord SYS_leBackgroundScan = {0, 0, 0, 0, 0xFFFFFFFFu};
SYS_LeBackgroundStore SYS_leBackgroundStore;

namespace {
constexpr uint8_t kNone = 255;
constexpr uint32_t kClockMask = 0x0FFFFFFFu;

// The Bluetooth Base UUID, least significant byte first.
constexpr uint8_t kBaseUuid[16] = {0xFB, 0x34, 0x9B, 0x5F, 0x80, 0x00, 0x00, 0x80,
                                   0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

// The 128-bit key of a UUID of an AD type, and its kind; false for other types.
bool uuid_key(uint8_t ad_type, const uint8_t* uuid, uint8_t key[16], uint8_t* kind) {
  uint32_t size = 0;
  switch (ad_type) {
    case 0x02: case 0x03: size = 2; *kind = 0; break;
    case 0x04: case 0x05: size = 4; *kind = 0; break;
    case 0x06: case 0x07: size = 16; *kind = 0; break;
    case 0x14: size = 2; *kind = 1; break;
    case 0x1F: size = 4; *kind = 1; break;
    case 0x15: size = 16; *kind = 1; break;
    default: return false;
  }
  std::memcpy(key, kBaseUuid, 16);
  std::memcpy(key + (size == 16 ? 0 : 12), uuid, size);
  return true;
}
bool masked_equal(const uint8_t* a, const uint8_t* b, const uint8_t* mask, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i)
    if ((a[i] ^ b[i]) & mask[i]) return false;
  return true;
}
bool after(uint32_t now, uint32_t deadline) { return ((now - deadline) & kClockMask) <= 0x7FFFFFF; }
}  // namespace

// --- Job fills -------------------------------------------------------------------------

void SLC_FillLeScanJob(SLC_DispatchJob* job, uint32_t clock, SLC_LeScanRecord* r) {
  if (!job || !r) return;
  r->used = 0;
  r->window_start = clock;
  r->length = r->maximum = r->window;
  // The record owns its window job: the frame engine's scan and initiating
  // windows (kinds 54-57) run only the job their record holds.
  r->window_job = job;
  r->running = 1;
  job->instant = r->next_anchor;
  job->kind = r->mode == 2 ? 55 : 54;
  job->duration = static_cast<uint16_t>(r->mode == 2 ? 4 : 2 * (r->window + 1) + (r->window & 1 ? 2 : 0));
  job->priority = 4;
}

void SLC_FillLeAdvJob(SLC_DispatchJob* job, uint32_t clock, SYS_DB_AdvSet* set, uint8_t index) {
  if (!job || !set) return;
  job->kind = set->adv_type == 1 || set->adv_type == 4 ? 53 : 44;
  job->kind_byte = index;
  job->duration = 4;
  job->priority = 4;
  set->job = job;
  set->active = 1;
  // The anchor holds the first event; planning keeps it when it lies after the
  // clock and adds the random delay.
  SLC_LePlanAdvEvent(job, clock);
}

void SLC_AbortLeRxWindow(SLC_DispatchJob* job) {
  // Only scan windows are aborted; the window ends at the next frame boundary
  // once the stop job has taken the record off the air.
  if (!job || job->kind < 54 || job->kind > 57) return;
  SLC_leScan[job->kind == 55 || job->kind == 57 ? 1 : 0].stop_early = 1;
}

// --- Advertising data ---------------------------------------------------------------------

const uint8_t* SYS_AdFindType(uint8_t type, const uint8_t* data, uint32_t length) {
  if (!data) return nullptr;
  uint32_t o = 0;
  while (o + 1 < length) {
    const uint32_t n = data[o];
    if (n == 0) {
      ++o;
      continue;
    }
    if (o + 1 + n > length) return nullptr;
    if (data[o + 1] == type) return data + o;
    o += 1 + n;
  }
  return nullptr;
}

uint8_t SYS_AdvIsScanRsp(const uint8_t* p) { return p && p[4] == 4 ? 1 : 0; }
uint8_t SYS_AdvIsScannable(const uint8_t* p) { return p && (p[4] == 0 || p[4] == 2) ? 1 : 0; }
uint8_t SYS_AdvSameAddress(uint8_t ta, uint8_t tb, const uint8_t* a, const uint8_t* b) {
  return ta == tb && std::memcmp(a, b, 6) == 0 ? 1 : 0;
}

// --- Resolving list ---------------------------------------------------------------------------

uint8_t SYS_UnresolvableCacheFind(const uint8_t*) { return kNone; }
void SYS_UnresolvableCacheAdd(const uint8_t*) {}

uint8_t SYS_ResolvingListFind(const uint8_t* address) {
  const SYS_LeResolvingList& l = SYS_leResolvingList;
  if (!l.count) return kNone;
  if ((address[5] & 0xC0) != 0x40) PFAL_DBG_Fault("SYS_database", 5975);
  // ah(IRK, prand): AES-128 over 13 zero bytes and prand, most significant byte
  // first; the hash is the result's low 24 bits.
  uint8_t plain[16] = {};
  plain[13] = address[5];
  plain[14] = address[4];
  plain[15] = address[3];
  for (uint32_t i = 0; i < l.count && i < SYS_LE_RESOLVING_MAX; ++i) {
    uint8_t key[16], out[16];
    for (uint32_t k = 0; k < 16; ++k) key[k] = l.entries[i].peer_irk[15 - k];
    PFAL_CRYPTO_AesEncrypt(out, plain, key);
    std::memset(key, 0, sizeof key);
    if (out[15] == address[0] && out[14] == address[1] && out[13] == address[2]) return static_cast<uint8_t>(i);
  }
  return kNone;
}

// --- Content filters ---------------------------------------------------------------------------

uint8_t SYS_AddrFilterFind(const SYS_AddrFilterList* list, const uint8_t* address, uint8_t type, uint8_t index) {
  if (!list) return kNone;
  for (uint32_t i = 0; i < list->count && i < 2 * SYS_LE_FILTERS_MAX; ++i) {
    const SYS_AddrFilterEntry& e = list->entries[i];
    if (e.filter_index == index && e.type == type && std::memcmp(e.address, address, 6) == 0)
      return static_cast<uint8_t>(i);
  }
  return kNone;
}

uint8_t SYS_UuidFilterFind(const SYS_UuidFilterList* list, uint8_t ad_type, const uint8_t* uuid, uint8_t index) {
  uint8_t key[16], kind = 0;
  if (!uuid_key(ad_type, uuid, key, &kind)) return kNone;
  if (list) {
    for (uint32_t i = 0; i < list->count && i < 2 * SYS_LE_FILTERS_MAX; ++i) {
      const SYS_UuidFilterEntry& e = list->entries[i];
      if (e.filter_index == index && masked_equal(e.uuid, key, e.mask, 16)) return static_cast<uint8_t>(i);
    }
    return kNone;
  }
  uint8_t found = kNone;
  BT_BufLock();
  const SYS_LeUuidList& l = SYS_leUuidFilterList;
  for (uint32_t i = 0; i < l.count && i < 128 && found == kNone; ++i) {
    const SYS_UuidFilterEntry& e = l.entries[i];
    if (e.filter_index == index && e.kind == kind && masked_equal(e.uuid, key, e.mask, 16))
      found = static_cast<uint8_t>(i);
  }
  BT_BufUnlock();
  return found;
}

uint8_t SYS_PatternFilterFind(const SYS_PatternFilterList* list, uint8_t code, const uint8_t* data, uint32_t length,
                              uint8_t index) {
  if (!list || code < 5 || code > 7) return kNone;
  uint8_t key[29] = {};
  if (length > 29) length = 29;
  if (length) std::memcpy(key, data, length);
  for (uint32_t i = 0; i < list->count && i < 2 * SYS_LE_FILTERS_MAX; ++i) {
    const SYS_PatternFilterEntry& e = list->entries[i];
    if (e.filter_index != index) continue;
    if (code == 5 ? std::memcmp(e.pattern, key, 29) == 0 : masked_equal(e.pattern, key, e.mask, 29))
      return static_cast<uint8_t>(i);
  }
  return kNone;
}

void SYS_LeContentFiltersReset(void) {
  SYS_LeContentFilters& f = SYS_leContentFilters;
  f.count = f.tracked = 0;
  f.addresses.count = f.service.count = f.solicitation.count = 0;
  f.name.count = f.manufacturer.count = f.service_data.count = 0;
  std::memset(SYS_leTrackStore.heads, 0xFF, sizeof SYS_leTrackStore.heads);
  for (LLM_AdvTrackEntry& e : SYS_leTrackStore.entries) e = {};
  SYS_leTrackStore.timer_armed = 0;
}

// --- Tracking ----------------------------------------------------------------------------------

uint8_t SYS_TrackEntryAlloc(uint8_t filter_index) {
  SYS_LeTrackStore& s = SYS_leTrackStore;
  const uint32_t n = s.entry_count < 2 * SYS_LE_FILTERS_MAX ? s.entry_count : 2 * SYS_LE_FILTERS_MAX;
  uint32_t found = kNone;
  if (filter_index < n && s.entries[filter_index].state == 0) found = filter_index;
  for (uint32_t i = s.slots; found == kNone && i < n; ++i)
    if (s.entries[i].state == 0) found = i;
  if (found != kNone && found > n * 7 / 8 && !s.timer_armed) bt_llm_TriggerEvent(35);
  return static_cast<uint8_t>(found);
}

void SYS_DB_ExpireTimedEntries(uint32_t now) {
  SYS_LeTrackStore& s = SYS_leTrackStore;
  bool found_left = false;
  const uint32_t slots = s.slots < SYS_LE_FILTERS_MAX ? s.slots : SYS_LE_FILTERS_MAX;
  const uint32_t n = s.entry_count < 2 * SYS_LE_FILTERS_MAX ? s.entry_count : 2 * SYS_LE_FILTERS_MAX;
  for (uint32_t f = 0; f < slots; ++f) {
    uint8_t* link = &s.heads[f];
    for (uint32_t steps = 0; *link != kNone && *link < n && steps < n; ++steps) {
      LLM_AdvTrackEntry& e = s.entries[*link];
      if (e.state == 0) {
        PFAL_DBG_Fault("SYS_database", 6880);
        break;
      }
      if (!after(now, e.deadline)) {
        if (e.state == 2) found_left = true;
        link = &e.next;
        continue;
      }
      if (e.state == 2) bt_SendVendorEvent(1, static_cast<uint8_t>(f), e.address_type, e.address);
      const uint8_t next = e.next;
      e = {};
      *link = next;
    }
  }
  s.timer_armed = found_left ? 1 : 0;
}

// --- Background scan ---------------------------------------------------------------------------

void SYS_BackgroundStore(const uint8_t* record, uint8_t short_flag) {
  SYS_LeBackgroundStore& s = SYS_leBackgroundStore;
  BT_BufLock();
  if (short_flag) {
    bool absorbed = false;
    for (uint32_t i = 0; i < s.short_count && !absorbed; ++i) {
      uint8_t* r = s.short_records[i];
      // Same address type, address, TX power and interval number.
      if (r[11] == record[11] && std::memcmp(r + 13, record + 13, 6) == 0 && r[12] == record[12] &&
          std::memcmp(r + 4, record + 4, 4) == 0) {
        absorbed = true;
        if (r[10] == 255) break;
        const int16_t sum = static_cast<int16_t>((r[8] | r[9] << 8) + (record[8] | record[9] << 8));
        r[8] = static_cast<uint8_t>(sum);
        r[9] = static_cast<uint8_t>(static_cast<uint16_t>(sum) >> 8);
        ++r[10];
      }
    }
    if (!absorbed) {
      if (s.short_count < SYS_LE_BG_RECORDS) std::memcpy(s.short_records[s.short_count++], record, SYS_LE_BG_SHORT);
      else ++s.dropped;
    }
  } else {
    bool same = false;
    for (uint32_t i = 0; i < s.full_count && !same; ++i) {
      const uint8_t* r = s.full_records[i];
      same = r[1] == record[1] && std::memcmp(r + 2, record + 2, 6) == 0 && r[16] == record[16] &&
             std::memcmp(r + 17, record + 17, 31) == 0;
    }
    if (!same) {
      if (s.full_count < SYS_LE_BG_RECORDS) std::memcpy(s.full_records[s.full_count++], record, SYS_LE_BG_FULL);
      else ++s.dropped;
    }
  }
  BT_BufUnlock();
}

// --- Filter-list storage ------------------------------------------------------------------------

uint8_t SYS_FilterListAllocStorage(SYS_FilterList* list, uint32_t extra) {
  uint32_t size = 0;
  uint8_t* buf = LLM_connDbAllocDataBuffer(&size);
  if (!buf) return 0;
  BT_BufLock();
  list->buffer = buf;
  const uint32_t capacity = size / (8 + extra);
  list->capacity = static_cast<uint8_t>(capacity > 254 ? 254 : capacity);
  list->count = 0;
  BT_BufUnlock();
  return 1;
}
