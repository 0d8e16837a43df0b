// The platform's LE advertising services the link manager's report path and
// LE jobs use: the scheduler's fills of the LE scan and advertising jobs, the
// advertising-data walk, the packet-type helpers, the unresolvable-address
// cache, the resolving list, the content-filter tables with their lookups, the
// UUID filter list, the advertiser tracking store and its sweep, the
// background-scan record and store, the found/lost vendor event and the
// storage of a filter list taken from the general pools.
#pragma once

#include <cstdint>

#include "bt_core.h"
#include "pfal_lc_le.h"
#include "slc_le.h"
#include "sys_db.h"

// --- Job fills -------------------------------------------------------------------------
// An LE scan window job from the record (kinds 54/55 by mode, priority 4), its
// first window at the record's next anchor; the record runs.
void SLC_FillLeScanJob(SLC_DispatchJob* job, uint32_t clock, SLC_LeScanRecord* record);
// An advertising job of the set (44, or 53 for the directed types), its first
// event planned from the set's anchor; the job's kind byte is the set index.
void SLC_FillLeAdvJob(SLC_DispatchJob* job, uint32_t clock, SYS_DB_AdvSet* set, uint8_t index);
// A scan window in progress is left at its next frame boundary.
void SLC_AbortLeRxWindow(SLC_DispatchJob* job);

// --- Advertising data ---------------------------------------------------------------------
// The first AD structure {length, type, data} of `type` wholly inside the `length`
// bytes of `data`; null when none (a structure running past the end ends the walk).
const uint8_t* SYS_AdFindType(uint8_t type, const uint8_t* data, uint32_t length);
// Packets in the link manager's layout (event type at byte 4).
uint8_t SYS_AdvIsScanRsp(const uint8_t* packet);
uint8_t SYS_AdvIsScannable(const uint8_t* packet);
uint8_t SYS_AdvSameAddress(uint8_t type_a, uint8_t type_b, const uint8_t* a, const uint8_t* b);

// --- Resolving list ---------------------------------------------------------------------------
uint8_t SYS_UnresolvableCacheFind(const uint8_t* address);
void SYS_UnresolvableCacheAdd(const uint8_t* address);
struct SYS_LeResolvingEntry {
  uint8_t peer_irk[16];  // never logged
  uint8_t last_peer_rpa[6];
  uint8_t identity[6];
  uint8_t identity_type;
};
constexpr uint32_t SYS_LE_RESOLVING_MAX = 8;
struct SYS_LeResolvingList {
  SYS_LeResolvingEntry entries[SYS_LE_RESOLVING_MAX];
  uint8_t count;
};
extern SYS_LeResolvingList SYS_leResolvingList;
// The entry whose IRK resolves the address (ah over prand against the hash), or 255.
uint8_t SYS_ResolvingListFind(const uint8_t* address);

// --- Content filters ---------------------------------------------------------------------------
struct LLM_AdvFilterEntry {
  uint8_t delivery;  // 0 tracked, 1 immediate report, 2 stored
  uint8_t filter_index;
  uint8_t features;    // bit 0 address, 2 service UUID, 3 solicitation UUID, 4 name, 5 manufacturer, 6 service data
  uint8_t list_logic;  // same bits: every listed entry of the filter index must hit
  uint8_t logic;       // 0 one feature enough, 1 every selected feature
  int8_t rssi_threshold;
  uint8_t sightings;
  int8_t rssi_low;
  uint16_t window_ms, loss_ms;
};
static_assert(sizeof(LLM_AdvFilterEntry) == 12, "a content filter entry is 12 bytes");
constexpr uint32_t SYS_LE_FILTERS_MAX = 16;
struct SYS_AddrFilterEntry {
  uint8_t filter_index, type, address[6];
};
struct SYS_UuidFilterEntry {
  uint8_t filter_index, kind;  // kind 0 service, 1 solicitation
  uint8_t uuid[16], mask[16];
};
struct SYS_PatternFilterEntry {
  uint8_t filter_index, kind;
  uint8_t pattern[29], mask[29];
};
// A feature list with its per-filter-index count array (absent when null).
template <typename Entry, uint32_t N>
struct SYS_FeatureList {
  Entry entries[N];
  uint8_t count;
  uint8_t* per_index;  // SYS_LE_FILTERS_MAX counts, or null
  uint8_t per_index_store[SYS_LE_FILTERS_MAX];
};
using SYS_AddrFilterList = SYS_FeatureList<SYS_AddrFilterEntry, 2 * SYS_LE_FILTERS_MAX>;
using SYS_UuidFilterList = SYS_FeatureList<SYS_UuidFilterEntry, 2 * SYS_LE_FILTERS_MAX>;
using SYS_PatternFilterList = SYS_FeatureList<SYS_PatternFilterEntry, 2 * SYS_LE_FILTERS_MAX>;
struct SYS_LeContentFilters {
  LLM_AdvFilterEntry table[SYS_LE_FILTERS_MAX];  // sorted: tracked, immediate, stored
  uint8_t capacity, count, tracked;
  SYS_AddrFilterList addresses;
  SYS_UuidFilterList service, solicitation;
  SYS_PatternFilterList name, manufacturer, service_data;
};
extern SYS_LeContentFilters SYS_leContentFilters;
// The host's UUID filter list (service and solicitation UUIDs, kept sorted),
// written on the host-interface workloop: read and written under the database lock.
struct SYS_LeUuidList {
  SYS_UuidFilterEntry entries[128];
  uint8_t count;
};
extern SYS_LeUuidList SYS_leUuidFilterList;
uint8_t SYS_AddrFilterFind(const SYS_AddrFilterList* list, const uint8_t* address, uint8_t type, uint8_t index);
// `list` null: the host's UUID filter list.
uint8_t SYS_UuidFilterFind(const SYS_UuidFilterList* list, uint8_t ad_type, const uint8_t* uuid, uint8_t index);
uint8_t SYS_PatternFilterFind(const SYS_PatternFilterList* list, uint8_t code, const uint8_t* data, uint32_t length,
                              uint8_t index);
// Empties the tables (HCI reset); the capacities stay.
void SYS_LeContentFiltersReset(void);

// --- Tracking ----------------------------------------------------------------------------------
struct LLM_AdvTrackEntry {
  uint32_t deadline;  // native clock
  uint8_t address_type;
  uint8_t address[6];
  uint8_t sightings;
  uint8_t state;  // 0 free, 1 counting, 2 found
  uint8_t next;   // 255 end
  uint8_t spare[2];
};
static_assert(sizeof(LLM_AdvTrackEntry) == 16, "a tracking entry is 16 bytes");
struct SYS_LeTrackStore {
  uint8_t heads[SYS_LE_FILTERS_MAX];
  LLM_AdvTrackEntry entries[2 * SYS_LE_FILTERS_MAX];
  uint8_t slots, entry_count;  // 0 while the content filter is not enabled
  uint8_t timer_armed;
};
extern SYS_LeTrackStore SYS_leTrackStore;
uint8_t SYS_TrackEntryAlloc(uint8_t filter_index);
// The sweep of the timed entries at `now` (LLM event 35): lost events for found
// entries past their deadline, counting ones freed silently.
void SYS_DB_ExpireTimedEntries(uint32_t now);

// --- Background scan ---------------------------------------------------------------------------
struct SYS_LeBackgroundScanRecord {
  uint8_t state;  // 0 off, 1 running alone, 2 suspended while the host scans
  uint8_t modes;  // bit 0 short records, bit 1 full records
  uint32_t interval;  // slots
  uint32_t counter;
  uint32_t interval_end;  // native clock, all ones when none yet
};
extern SYS_LeBackgroundScanRecord SYS_leBackgroundScan;
// Records handed to the store: 20-byte short ones and 80-byte full ones.
constexpr uint32_t SYS_LE_BG_SHORT = 20, SYS_LE_BG_FULL = 80, SYS_LE_BG_RECORDS = 64;
struct SYS_LeBackgroundStore {
  uint8_t short_records[SYS_LE_BG_RECORDS][SYS_LE_BG_SHORT];
  uint8_t full_records[SYS_LE_BG_RECORDS][SYS_LE_BG_FULL];
  uint32_t short_count, full_count, dropped;
};
extern SYS_LeBackgroundStore SYS_leBackgroundStore;
void SYS_BackgroundStore(const uint8_t* record, uint8_t short_flag);

// --- Filter-list storage ------------------------------------------------------------------------
// The largest free general buffer as the list's storage: capacity = size / (8 + extra).
uint8_t SYS_FilterListAllocStorage(SYS_FilterList* list, uint32_t extra);
