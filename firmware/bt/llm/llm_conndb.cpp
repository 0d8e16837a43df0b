#include "llm_conndb.h"

#include <cstring>

#include "bt_dbg.h"
#include "llm_connmngr.h"
#include "llm_pending.h"
#include "slc_acl.h"
#include "sys_db.h"
#include "bt_buf.h"

BT_BufPool* LLM_generalPools[LLM_GENERAL_POOL_COUNT];
LLM_IndexSet LLM_linkIndexes;
LLM_IndexSet LLM_piconetSlots;
LLM_IndexSet LLM_ltAddrs;
LLM_IndexSet LLM_scoSlots;

namespace {
constexpr const char* kFile = "llm_conndb";
struct PoolSpec {
  uint16_t payload;
  uint8_t count;
};
constexpr PoolSpec kPools[LLM_GENERAL_POOL_COUNT] = {{56, 80}, {88, 28}, {144, 20}, {160, 28}, {296, 45}};
uint8_t g_conn_records;

bool pools_created() { return LLM_generalPools[0] && LLM_generalPools[0]->payload_size != 0; }

// The link, link-manager and piconet records. On this host they are larger than
// the chip's buffers of pools 4 and 5 (native pointers), so they have a pool of
// their own holding as many as those two: 28 links and 45 connection or piconet
// records, in static storage (the heap keeps its room for the large messages).
constexpr uint32_t kRecordSize = sizeof(LLM_LinkRecord) > sizeof(LLM_LmRecord)
                                     ? (sizeof(LLM_LinkRecord) > sizeof(SYS_DB_PiconetRecord) ? sizeof(LLM_LinkRecord)
                                                                                           : sizeof(SYS_DB_PiconetRecord))
                                     : (sizeof(LLM_LmRecord) > sizeof(SYS_DB_PiconetRecord) ? sizeof(LLM_LmRecord)
                                                                                         : sizeof(SYS_DB_PiconetRecord));
constexpr uint8_t kRecordCount = 28 + 45;
static_assert(kRecordSize <= 0xFFFF, "a record fits a pool buffer");
static_assert(sizeof(LLM_LinkRecord) >= 88 || sizeof(LLM_LmRecord) >= 88, "the side record fits a record buffer");
BT_BufPool* g_records;
BT_BufPool g_record_pool;
alignas(8) uint8_t g_record_memory[kRecordCount * BT_BufElementSize(kRecordSize)];

uint8_t* zeroed_record() {
  if (!g_records) g_records = BT_BufPoolCreate(&g_record_pool, kRecordSize, kRecordCount, kRecordCount, g_record_memory);
  uint8_t* r = g_records ? BT_BufGet(g_records) : nullptr;
  if (r) std::memset(r, 0, g_records->payload_size);
  return r;
}
}  // namespace

BT_BufPool* LLM_connDbRecordPool(void) {
  if (!g_records) BT_BufFree(zeroed_record());
  return g_records;
}

// The four piconet records; the mastered one (slot 3) speaks the controller's own
// access code.
void LLM_connDbCreatePiconets(void) {
  for (uint32_t i = 0; i < SYS_DB_PICONETS; ++i) {
    auto* p = reinterpret_cast<SYS_DB_PiconetRecord*>(zeroed_record());
    if (p) p->link_index = static_cast<uint8_t>(i);
    SYS_DB_piconets[i] = p;
  }
  if (SYS_DB_piconets[3]) SYS_DB_piconets[3]->access_code = SYS_DB_deviceAccessCode;
}

// A piconet slot goes back to the slot set and its table entry is cleared (the
// database frees the record).
void LLM_connDbReleaseIndex(uint8_t index) {
  if (index >= SYS_DB_PICONETS) return;
  LLM_indexSetRelease(&LLM_piconetSlots, index);
  SYS_DB_piconets[index] = nullptr;
}

// The first free piconet slot with its record: the one the slot still holds, or a
// new one when the database released it; its per-LT_ADDR flow words start clear.
SYS_DB_PiconetRecord* LLM_connDbAllocPiconet(void) {
  const uint8_t slot = LLM_indexSetTakeFirst(&LLM_piconetSlots);  // 0-3, or none
  if (slot >= SYS_DB_PICONETS) return nullptr;
  SYS_DB_PiconetRecord* p = SYS_DB_piconets[slot];
  if (!p) {
    p = reinterpret_cast<SYS_DB_PiconetRecord*>(zeroed_record());
    if (!p) {
      LLM_indexSetRelease(&LLM_piconetSlots, slot);
      return nullptr;
    }
    p->link_index = slot;
    SYS_DB_piconets[slot] = p;
  }
  std::memset(p->lt_words, 0, sizeof p->lt_words);
  return p;
}

LLM_LinkRecord* LLM_connDbAllocLink(uint8_t index) {
  if (index >= LLM_LINK_COUNT || LLM_linkTable[index].record) return nullptr;
  auto* link = reinterpret_cast<LLM_LinkRecord*>(zeroed_record());
  if (!link) return nullptr;
  link->pooled = 1;
  link->link_index = index;
  link->handle = index;
  link->next_flush_deadline = 0x10000000;  // none
  link->coex_lps = 0xFF;
  LLM_linkTable[index] = {link, LLM_LINK_ACL};
  return link;
}
LLM_LmRecord* LLM_connDbAllocLmRecord(void) { return reinterpret_cast<LLM_LmRecord*>(zeroed_record()); }
void* LLM_connDbAllocSideRecord(void) { return zeroed_record(); }

// A freed record's buffer may come back as the next link's: the baseband forgets
// the link's ACL state (sequence bits, fragment offset) with it.
void LLM_connDbFreeLink(LLM_LinkRecord* link) {
  for (LLM_LinkTableEntry& e : LLM_linkTable)
    if (e.record == link) e = {};
  SLC_AclLinkRelease(link);
  if (link->pooled) BT_BufFree(reinterpret_cast<uint8_t*>(link));
}
void LLM_connDbReleaseLmRecord(LLM_LmRecord* lm) {
  if (LLM_SubrateRecord* sub = lm->subrate) {
    if (sub->buffer) BT_BufFree(sub->buffer);
    BT_BufFree(reinterpret_cast<uint8_t*>(sub));
    lm->subrate = nullptr;
  }
  if (lm->security) BT_BufFree(static_cast<uint8_t*>(lm->security));
  if (lm->side) BT_BufFree(static_cast<uint8_t*>(lm->side));
  BT_BufFree(reinterpret_cast<uint8_t*>(lm));
}
void LLM_connDbFreeSecurityRecord(void* security) { BT_BufFree(static_cast<uint8_t*>(security)); }

// Every pool takes all its buffers from the heap when it is created (201 buffers,
// about 31 KB).
void LLM_connDbCreatePools(void) {
  for (uint32_t i = 0; i < LLM_GENERAL_POOL_COUNT; ++i)
    if (!LLM_generalPools[i])
      LLM_generalPools[i] =
          BT_BufPoolCreate(nullptr, kPools[i].payload, kPools[i].count, kPools[i].count, nullptr);
}

uint8_t* LLM_connDbAllocBuffer(uint32_t size) {
  if (!pools_created()) PFAL_DBG_Fault(kFile, 1768);
  for (BT_BufPool* pool : LLM_generalPools) {
    if (!pool || pool->payload_size < size) continue;
    if (uint8_t* b = BT_BufGet(pool)) return b;
  }
  PFAL_DBG_Fault(kFile, 1786);
  return nullptr;
}

uint8_t* LLM_connDbAllocZeroed(uint32_t size) {
  uint8_t* b = LLM_connDbAllocBuffer(size);
  if (b) std::memset(b, 0, size);
  return b;
}

uint8_t* LLM_connDbAllocDataBuffer(uint32_t* size) {
  if (!pools_created()) PFAL_DBG_Fault(kFile, 1853);
  for (uint32_t i = LLM_GENERAL_POOL_COUNT; i-- > 0;) {
    BT_BufPool* pool = LLM_generalPools[i];
    if (!pool) continue;
    if (uint8_t* b = BT_BufGet(pool)) {
      *size = pool->payload_size;
      return b;
    }
  }
  PFAL_DBG_Fault(kFile, 1868);
  *size = 0;
  return nullptr;
}

void LLM_indexSetReset(LLM_IndexSet* set, uint8_t lowest, uint8_t highest) {
  set->in_use = 0;
  set->lowest = lowest;
  set->highest = highest;
  set->start = lowest;
}

uint8_t LLM_indexSetClaim(LLM_IndexSet* set, uint8_t index) {
  if (index > set->highest || index > 31 || LLM_indexSetTest(set, index)) return LLM_INDEX_NONE;
  set->in_use |= 1u << index;
  return index;
}

uint8_t LLM_indexSetTakeFirst(LLM_IndexSet* set) {
  if (set->highest < set->lowest || set->highest > 31) return LLM_INDEX_NONE;
  uint32_t n = set->highest - set->lowest + 1u;
  uint32_t i = set->start > set->highest || set->start < set->lowest ? set->lowest : set->start;
  for (uint32_t k = 0; k < n; ++k) {
    if (!(set->in_use & (1u << i))) {
      set->in_use |= 1u << i;
      return static_cast<uint8_t>(i);
    }
    i = i == set->highest ? set->lowest : i + 1;
  }
  return LLM_INDEX_NONE;
}

void LLM_indexSetAdvance(LLM_IndexSet* set, uint8_t index) { set->start = static_cast<uint8_t>(index + 1); }

void LLM_indexSetRelease(LLM_IndexSet* set, uint8_t index) {
  if (index < set->lowest || index > set->highest || index > 31) return;
  set->in_use &= ~(1u << index);
}

bool LLM_indexSetTest(const LLM_IndexSet* set, uint8_t index) {
  return index <= 31 && (set->in_use & (1u << index)) != 0;
}

uint32_t LLM_indexSetFreeCount(const LLM_IndexSet* set) {
  uint32_t n = 0;
  for (uint32_t i = set->lowest; i <= set->highest && i <= 31; ++i) n += !(set->in_use & (1u << i));
  return n;
}

uint8_t* LLM_connDbAllocConnRecord(void) {
  if (g_conn_records >= LLM_MAX_CONN_RECORDS) return nullptr;
  uint8_t* r = LLM_connDbAllocZeroed(LLM_CONN_RECORD_BYTES);
  if (r) ++g_conn_records;
  return r;
}

void LLM_connDbFreeConnRecord(uint8_t* record) {
  // A count already at 0 would wrap and refuse every later connection: report it
  // and keep 0.
  if (g_conn_records == 0)
    PFAL_DBG_Fault(kFile, __LINE__);
  else
    --g_conn_records;
  LLM_connDbFreeIfPresent(record);
}

uint8_t LLM_connDbConnRecordCount(void) { return g_conn_records; }

bool LLM_ltAddrAlloc(uint8_t* lt_addr) {
  uint8_t v = LLM_indexSetTakeFirst(&LLM_ltAddrs);
  if (v == LLM_INDEX_NONE) return false;
  *lt_addr = v;
  return true;
}
void LLM_ltAddrRelease(uint8_t lt_addr) { LLM_indexSetRelease(&LLM_ltAddrs, lt_addr); }
bool LLM_ltAddrClaim(uint8_t lt_addr) {
  return lt_addr >= LLM_ltAddrs.lowest && LLM_indexSetClaim(&LLM_ltAddrs, lt_addr) != LLM_INDEX_NONE;
}

uint8_t LLM_connDbEnterLink(LLM_LinkRecord* record, uint8_t kind) {
  uint8_t index = LLM_indexSetTakeFirst(&LLM_linkIndexes);
  if (index == LLM_INDEX_NONE || index >= LLM_LINK_COUNT) return LLM_INDEX_NONE;
  LLM_linkTable[index] = {record, kind};
  record->link_index = index;
  record->handle = index;
  return index;
}

namespace {
LLM_LinkRecord* link_of_kind(uint32_t index, uint8_t kind) {
  if (index >= LLM_LINK_COUNT) return nullptr;
  const LLM_LinkTableEntry& e = LLM_linkTable[index];
  return e.record && e.kind == kind ? e.record : nullptr;
}
}  // namespace

LLM_LinkRecord* LLM_connDbAclLink(uint32_t index) { return link_of_kind(index, LLM_LINK_ACL); }
LLM_LinkRecord* LLM_connDbLeLink(uint32_t index) { return link_of_kind(index, LLM_LINK_LE); }

namespace {
LLM_LinkRecord* find_acl(const uint8_t* bd_addr, const LLM_LinkRecord* excluded, bool connected) {
  LLM_LinkRecord* page_scan = LLM_pageScanLink();
  LLM_LinkRecord* loopback = LLM_dutLoopbackLink();
  for (uint32_t i = 0; i < LLM_LINK_COUNT; ++i) {
    LLM_LinkRecord* l = LLM_connDbAclLink(i);
    if (!l || l == excluded || l == page_scan || l == loopback) continue;
    if (std::memcmp(l->peer_addr, bd_addr, 6) != 0) continue;
    if (connected && !l->lm) continue;
    return l;
  }
  return nullptr;
}
}  // namespace

LLM_LinkRecord* LLM_connDbFindByAddr(const uint8_t* bd_addr, const LLM_LinkRecord* excluded) {
  return find_acl(bd_addr, excluded, false);
}

bool LLM_connDbFindConnected(const uint8_t* bd_addr, LLM_LinkRecord** link) {
  *link = find_acl(bd_addr, nullptr, true);
  return *link != nullptr;
}

void LLM_connDbResetIndexes(void) {
  LLM_indexSetReset(&LLM_scoSlots, 0, 1);
  LLM_indexSetReset(&LLM_linkIndexes, 0, LLM_LINK_COUNT - 1);
  LLM_indexSetReset(&LLM_ltAddrs, 1, 7);
  LLM_indexSetReset(&LLM_piconetSlots, 0, 3);
  (void)LLM_indexSetClaim(&LLM_piconetSlots, 3);
  (void)LLM_indexSetClaim(&LLM_linkIndexes, 0);
  g_conn_records = 0;
}

// The own piconet's active-broadcast link as the database remembers it; asking
// creates nothing (the host port's first broadcast packet creates it).
LLM_LinkRecord* LLM_broadcastLink(void) { return SYS_DB_broadcastLink; }

// --- The link table and the data pools the host port takes its buffers from ----------------
LLM_LinkTableEntry LLM_linkTable[LLM_LINK_COUNT];
BT_BufPool* LLM_aclRxPool;
BT_BufPool* LLM_leDataPool;
uint32_t LLM_leDropCount;

// The broadcast link's identifier + 1, stored by the database when it creates the link.
uint8_t LLM_broadcastId;

// The BR/EDR connections (Write Loopback Mode refuses while one exists); the page
// scan's reserved link is no connection.
uint32_t LLM_connectionCount(void) {
  uint32_t n = 0;
  for (const LLM_LinkTableEntry& e : LLM_linkTable)
    if (e.record && e.kind == LLM_LINK_ACL && e.record != LLM_pageScanLink()) ++n;
  return n;
}
