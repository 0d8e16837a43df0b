// The system database's LE stores that the host fills through the LE vendor
// commands and the link manager reads while it scans: the advertising content
// filters with the advertiser-tracking table and its expiry walk, the resolving
// list, and the batch-scan store of truncated and full advertising results.
#pragma once

#include <cstdint>

constexpr uint8_t SYS_LE_NONE = 255;

// --- Content filters -----------------------------------------------------------------
// Built from the filter-parameter command; ordered by rank (0 on found, 1
// immediate, 2 batched), insertion order within a rank.
struct SYS_AdvFilterEntry {
  uint8_t rank;
  uint8_t filter_index;
  uint8_t features;    // bit 0 address, 2 service UUID, 3 solicitation UUID, 4 name, 5 manufacturer, 6 service data
  uint8_t list_logic;  // same bits: every listed entry of the filter index must hit
  uint8_t logic;       // 0 one feature enough, 1 every selected feature
  int8_t rssi_high;
  uint8_t found_count;  // sightings before the advertiser counts as found
  int8_t rssi_low;
  uint16_t found_timeout_ms, lost_timeout_ms;
};
static_assert(sizeof(SYS_AdvFilterEntry) == 12, "a filter entry is 12 bytes");
struct SYS_AdvFilterList {
  SYS_AdvFilterEntry* entries;
  uint8_t capacity, count, on_found, allocated;
};
struct SYS_AdvAddrEntry {
  uint8_t address[6];
  uint8_t type;
  uint8_t filter_index;
};
struct SYS_AdvAddrList {
  SYS_AdvAddrEntry* entries;
  uint8_t capacity, count, allocated;
};
struct SYS_AdvUuidEntry {
  uint8_t filter_index, kind, zero[2];  // kind 0 service, 1 solicitation
  uint8_t uuid[16], mask[16];
};
static_assert(sizeof(SYS_AdvUuidEntry) == 36, "a UUID entry is 36 bytes");
// The per-filter-index counters hold how many entries of each index the list has.
struct SYS_AdvPatternList {
  SYS_AdvUuidEntry* entries;
  uint8_t* counters;
  uint8_t capacity, count, allocated, counter_count;
};
struct SYS_AdvDataEntry {
  uint8_t filter_index, kind;  // kind 0 local name, 1 manufacturer data, 2 service data
  uint8_t data[29], mask[29];
};
static_assert(sizeof(SYS_AdvDataEntry) == 60, "a data entry is 60 bytes");
struct SYS_AdvDataList {
  SYS_AdvDataEntry* entries;
  uint8_t* counters;
  uint8_t capacity, count, allocated, counter_count;
};
struct SYS_AdvFilterTables {
  SYS_AdvFilterList filters;
  SYS_AdvAddrList addresses;
  SYS_AdvPatternList uuids;  // the general UUID list (128)
  SYS_AdvPatternList service, solicitation;
  SYS_AdvDataList name, manufacturer, service_data;
};
extern SYS_AdvFilterTables SYS_advFilters;
// The maximum filter count F (configuration item 95 byte 26).
uint8_t SYS_AdvMaxFilters(void);

void SYS_AdvFiltersReset(void);
void SYS_AdvFiltersClear(void);
// `cmd` is the filter-parameter command buffer (opcode at 0, length at 2).
uint8_t SYS_AdvFilterAdd(SYS_AdvFilterList* list, const uint8_t* cmd);
uint8_t SYS_AdvFilterFind(const SYS_AdvFilterList* list, uint8_t filter_index);
uint8_t SYS_AdvFilterDelete(SYS_AdvFilterList* list, uint8_t filter_index);
uint8_t SYS_AdvAddrAdd(SYS_AdvAddrList* list, const uint8_t* bd_addr, uint8_t type, uint8_t filter_index);
uint8_t SYS_AdvAddrFind(const SYS_AdvAddrList* list, const uint8_t* bd_addr, uint8_t type, uint8_t filter_index);
uint8_t SYS_AdvAddrRemove(SYS_AdvAddrList* list, const uint8_t* bd_addr, uint8_t type, uint8_t filter_index);
void SYS_AdvAddrPurgeIndex(SYS_AdvAddrList* list, uint8_t filter_index);
// `ad_type` bit 7: the value is followed by a mask of its size.
uint8_t SYS_AdvUuidFromAd(uint8_t ad_type, SYS_AdvUuidEntry* out, const uint8_t* value, uint8_t filter_index);
uint8_t SYS_AdvUuidAdd(SYS_AdvPatternList* list, uint8_t ad_type, const uint8_t* value, uint8_t filter_index);
uint8_t SYS_AdvUuidFind(const SYS_AdvPatternList* list, uint8_t ad_type, const uint8_t* value, uint8_t filter_index);
uint8_t SYS_AdvUuidRemove(SYS_AdvPatternList* list, uint8_t ad_type, const uint8_t* value, uint8_t filter_index);
void SYS_AdvUuidPurgeIndex(SYS_AdvPatternList* list, uint8_t filter_index);
// `kind` 5 name, 6 manufacturer data, 7 service data; bit 7: data then mask.
uint8_t SYS_AdvDataBuild(uint8_t kind, SYS_AdvDataEntry* out, const uint8_t* data, uint32_t length,
                         uint8_t filter_index);
uint8_t SYS_AdvDataAdd(SYS_AdvDataList* list, uint8_t kind, const uint8_t* data, uint32_t length,
                       uint8_t filter_index);
uint8_t SYS_AdvDataFind(const SYS_AdvDataList* list, uint8_t kind, const uint8_t* data, uint32_t length,
                        uint8_t filter_index);
uint8_t SYS_AdvDataRemove(SYS_AdvDataList* list, uint8_t kind, const uint8_t* data, uint32_t length,
                          uint8_t filter_index);
void SYS_AdvDataPurgeIndex(SYS_AdvDataList* list, uint8_t filter_index);
// How many entries of the filter index a list's counters hold (0 without counters).
uint8_t SYS_AdvCount(const uint8_t* counters, uint8_t counter_count, uint8_t filter_index);

// --- Advertiser tracking -----------------------------------------------------------------
struct SYS_TrackEntry {
  uint32_t expiry;  // native clock, 28 bits
  uint8_t address_type;
  uint8_t address[6];
  uint8_t sightings;
  uint8_t kind;  // 0 free, 1 seen (counting), 2 found
  uint8_t next;  // 255 end of chain
  uint8_t spare[2];
};
static_assert(sizeof(SYS_TrackEntry) == 16, "a tracking entry is 16 bytes");
struct SYS_TrackTable {
  uint8_t* heads;  // one chain per filter index
  SYS_TrackEntry* entries;
  uint8_t chain_count, entry_count;
  uint8_t timer_armed;
};
extern SYS_TrackTable SYS_trackTable;
void SYS_TrackCreate(void);
uint8_t SYS_TrackAllocEntry(uint8_t preferred);
void SYS_TrackClearChain(uint8_t filter_index);
void SYS_TrackClearAll(void);
// The expiry walk at `now`: lost events for found advertisers past their expiry,
// counting ones freed silently; timer 55 re-armed for the nearest expiry.
void SYS_DB_ExpireTimedEntries(uint32_t now);

// --- Resolving list ------------------------------------------------------------------------
struct SYS_ResolvEntry {
  uint8_t local_irk[16];  // key material: never logged
  uint8_t peer_irk[16];   // reversed from the host's order; the key that resolves
  uint8_t last_rpa[6];
  uint8_t identity[6];
  uint8_t identity_type;
  uint8_t spare[3];
};
static_assert(sizeof(SYS_ResolvEntry) == 48, "a resolving-list entry is 48 bytes");
struct SYS_ResolvList {
  SYS_ResolvEntry* entries;
  uint8_t count, capacity, allocated;
  uint8_t resolution_enabled;  // the host's address-resolution enable
};
extern SYS_ResolvList SYS_resolvList;
uint8_t SYS_ResolvAdd(const uint8_t* local_irk, const uint8_t* peer_irk, const uint8_t* identity, uint8_t type);
uint8_t SYS_ResolvRemove(const uint8_t* identity, uint8_t type);
void SYS_ResolvClear(void);
uint8_t SYS_ResolvFindIdentity(const uint8_t* identity, uint8_t type);
uint8_t SYS_ResolvFindRpa(const uint8_t* address);
uint8_t SYS_ResolvResolve(const uint8_t* rpa);
uint8_t SYS_ResolvHookLookup(const uint8_t* address);
uint8_t SYS_ResolvHookUnresolved(const uint8_t* address);
const char* SYS_FormatBdAddr(const uint8_t* bd_addr);
void SYS_ResolvDump(void);
// Reset: empty, capacity from the configuration.
void SYS_ResolvReset(void);

// --- Batch scan ----------------------------------------------------------------------------
// Truncated results grow upward from the low end, full results downward from the
// high end.
struct SYS_BatchStore {
  uint32_t size;
  uint8_t* low;
  uint8_t* high;
  uint8_t* trunc_end;
  uint8_t* full_start;
  uint8_t trunc_size, full_size;
};
struct SYS_BatchTruncEntry {
  uint32_t time;
  uint32_t period;
  uint16_t rssi_sum;
  uint8_t count;
  uint8_t event_type;
  uint8_t address_type;
  int8_t tx_power;
  uint8_t address[6];
};
static_assert(sizeof(SYS_BatchTruncEntry) == 20, "a truncated result is 20 bytes");
struct SYS_BatchFullEntry {
  uint8_t event_type;
  uint8_t address_type;
  uint8_t address[6];
  uint8_t spare[2];
  int8_t tx_power;
  int8_t rssi;
  uint32_t time;
  uint8_t data_length;
  uint8_t data[31];
  uint8_t rsp_length;
  uint8_t rsp[31];
};
static_assert(sizeof(SYS_BatchFullEntry) == 80, "a full result is 80 bytes");
// The batch-scan control record and the storage settings.
struct SYS_BatchScanControl {
  uint8_t enabled;
  uint8_t mode;        // bit 0 truncated, bit 1 full
  uint8_t scan_state;  // 0 idle, 1 scanning, 2 restart pending
  uint8_t restart;
  uint32_t interval, window;  // slots
  uint8_t own_type, discard_rule;
  uint8_t full_share, trunc_share, threshold_percent;
  uint32_t threshold_bytes;
};
extern SYS_BatchStore SYS_batchStore;
extern SYS_BatchScanControl SYS_batchScan;
uint32_t BT_BatchStoreCreate(SYS_BatchStore* store, uint32_t size, uint8_t trunc_size, uint8_t full_size);
uint32_t BT_BatchStoreFree(SYS_BatchStore* store);
void BT_BatchStoreResetTrunc(SYS_BatchStore* store);
void BT_BatchStoreResetFull(SYS_BatchStore* store);
uint32_t BT_BatchStoreAppendTrunc(SYS_BatchStore* store, const uint8_t* result);
uint32_t BT_BatchStorePrependFull(SYS_BatchStore* store, const uint8_t* result);
uint32_t BT_BatchStoreRemoveTrunc(SYS_BatchStore* store, uint8_t* entry);
uint32_t BT_BatchStoreRemoveFull(SYS_BatchStore* store, uint8_t* entry);
// A result record (kind 1 truncated, 0 full) into the store.
void SYS_BatchStoreReport(const uint8_t* result, uint8_t kind);
uint8_t* SYS_BatchFindTrunc(const uint8_t* result);
uint8_t* SYS_BatchFindFull(const uint8_t* result);
uint8_t* SYS_BatchOldestTrunc(uint32_t now);
uint8_t* SYS_BatchOldestFull(uint32_t now);
uint8_t* SYS_BatchWeakestTrunc(void);
uint8_t* SYS_BatchWeakestFull(void);
void SYS_BatchNotifyThreshold(void);
// The LE scan reset's batch part: the settings' defaults, a running batch scan stopped.
void SYS_BatchScanReset(void);
