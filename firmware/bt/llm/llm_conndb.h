// The connection database's allocators: the five general pools, the small index
// sets (link indexes, piconet slots, LT_ADDRs, SCO slots), the count of connection
// records, and the link lookups by handle.
#pragma once

#include <cstdint>

#include "bt_buf.h"
#include "bt_llm.h"

constexpr uint32_t LLM_GENERAL_POOL_COUNT = 5;
extern BT_BufPool* LLM_generalPools[LLM_GENERAL_POOL_COUNT];
// Creates the five pools once (they survive HCI Reset); later calls do nothing.
void LLM_connDbCreatePools(void);
// The pool of link, link-manager and piconet records.
BT_BufPool* LLM_connDbRecordPool(void);

// The smallest fitting pool, spilling into larger ones; null (fault) when none has one.
uint8_t* LLM_connDbAllocBuffer(uint32_t size);
uint8_t* LLM_connDbAllocZeroed(uint32_t size);
// The largest free general buffer and its payload size (0 and null when none).
uint8_t* LLM_connDbAllocDataBuffer(uint32_t* size);
inline void LLM_connDbFreeIfPresent(uint8_t* buf) {
  if (buf) BT_BufFree(buf);
}

// A small allocator of indexes lowest..highest (at most 0..31).
struct LLM_IndexSet {
  uint32_t in_use;
  uint8_t lowest, highest, start;
};
constexpr uint8_t LLM_INDEX_NONE = 255;
void LLM_indexSetReset(LLM_IndexSet* set, uint8_t lowest, uint8_t highest);
uint8_t LLM_indexSetClaim(LLM_IndexSet* set, uint8_t index);
uint8_t LLM_indexSetTakeFirst(LLM_IndexSet* set);
void LLM_indexSetAdvance(LLM_IndexSet* set, uint8_t index);
void LLM_indexSetRelease(LLM_IndexSet* set, uint8_t index);
bool LLM_indexSetTest(const LLM_IndexSet* set, uint8_t index);
uint32_t LLM_indexSetFreeCount(const LLM_IndexSet* set);

extern LLM_IndexSet LLM_linkIndexes;   // 0-29, 0 claimed at reset
extern LLM_IndexSet LLM_piconetSlots;  // 0-3, 3 the own piconet
extern LLM_IndexSet LLM_ltAddrs;       // 1-7
extern LLM_IndexSet LLM_scoSlots;      // 0-1

// Connection records: 296-byte zeroed buffers, at most 21 counted at once.
constexpr uint32_t LLM_CONN_RECORD_BYTES = 296;
constexpr uint8_t LLM_MAX_CONN_RECORDS = 21;
uint8_t* LLM_connDbAllocConnRecord(void);
void LLM_connDbFreeConnRecord(uint8_t* record);
uint8_t LLM_connDbConnRecordCount(void);

// LT_ADDR 1-7.
bool LLM_ltAddrAlloc(uint8_t* lt_addr);
void LLM_ltAddrRelease(uint8_t lt_addr);
bool LLM_ltAddrClaim(uint8_t lt_addr);

// Takes the first free link index for a record of `kind` and enters it in the link
// table; LLM_INDEX_NONE when none is free.
uint8_t LLM_connDbEnterLink(LLM_LinkRecord* record, uint8_t kind);
// A slave piconet: the first free slot taken with its record (made again when the
// database released it); null when no slot or no record is left. Its slot is
// `link_index`.
struct SYS_DB_PiconetRecord;
SYS_DB_PiconetRecord* LLM_connDbAllocPiconet(void);
// The record at `index` when the entry is used and of kind ACL (or LE); else null.
LLM_LinkRecord* LLM_connDbAclLink(uint32_t index);
LLM_LinkRecord* LLM_connDbLeLink(uint32_t index);

// The first ACL link in index order whose peer is `bd_addr`, other than `excluded`,
// the page-scan link while page scan is reserved and the test-loopback link.
LLM_LinkRecord* LLM_connDbFindByAddr(const uint8_t* bd_addr, const LLM_LinkRecord* excluded);
// The same for a link that also has its connection record.
bool LLM_connDbFindConnected(const uint8_t* bd_addr, LLM_LinkRecord** link);

// The reset part of the database this module owns: the index sets (link index 0
// claimed, piconet slot 3 claimed for the own piconet) and the record count.
void LLM_connDbResetIndexes(void);
