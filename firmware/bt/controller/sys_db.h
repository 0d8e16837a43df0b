// The system database: the data pools (sized by configuration item 71), the ACL
// buffer check, the controller version text, and the shared state of links,
// piconets, clocks, filter lists, stored keys and names with its reset.
#pragma once

#include <cstdint>

#include "bt_buf.h"
#include "pfal_lc.h"
#include "sys_util.h"

extern BT_BufPool* SYS_DB_aclPool;
extern BT_BufPool* SYS_DB_pool2;
extern BT_BufPool* SYS_DB_pool1;
// The LE data pool: the host's LE ACL data and LE data for the host, both ways.
extern BT_BufPool* SYS_DB_lePool;
constexpr uint16_t SYS_DB_LE_POOL_PAYLOAD = 64;
constexpr uint8_t SYS_DB_LE_POOL_COUNT = 16;
// The usable ACL payload the frame interrupt is told: the ACL pool's payload - 4.
extern int32_t SYS_DB_aclUsablePayload;

// Creates the three data pools once, from item 71, and the LE data pool beside them.
void SYS_DB_CreatePools(void);
// 1 when buffers of s bytes (4 of them the flush trailer) carry one 1021-byte ACL
// payload in at most 16 buffers and item 71's pool holds that many; 0 otherwise
// and for s <= 4.
uint32_t SYS_DB_CheckAclBufferSize(uint32_t s);
// The host-bound pool for buffers of s bytes: pools are never destroyed, so the
// existing ACL pool must hold s-byte buffers; the size is stored in item 71.
// 1 on success, 0 when refused.
uint32_t SYS_DB_RecreateHostPool(uint32_t s);
// The controller's version text, from the firmware's own version data.
void SYS_DB_InitVersionRecord(void);
const char* SYS_DB_VersionText(void);

// --- Shared state of the controller -----------------------------------------------------------

struct LLM_LmRecord;
struct LLM_LinkRecord;
struct SLC_DispatchJob;

// A piconet the controller takes part in; record 3 is the one it masters.
// A slave piconet's clock-drift tracking: the first instant, the last correction
// instant, the window start, the accumulated correction (1/16 us), the drift rate
// (1/16 us per 2^32 ticks, signed), the offset saved at the reset, the corrections
// done, the state (0 idle, 1 tracking, 2 stopped), the pending flags, the
// rate-valid flag and the three low-power tracking flags.
struct SYS_DB_DriftTrack {
  uint32_t first, last, window_start;
  int32_t accumulated;
  int32_t rate;
  BT_Clock saved_offset;
  uint8_t corrections, state, pending, rate_valid;
  uint8_t lp_flags[3];
};
struct SYS_DB_PiconetRecord {
  BT_BufQueue jobs;  // pending link-manager jobs; a buffer's first byte selects the handler
  LLM_LmRecord* links[21];
  BT_Clock offset;  // from the native clock
  SYS_AccessCode access_code;  // the piconet's sync word and radio access-code block
  LLM_LmRecord* lt_slots[8];   // links by LT_ADDR
  uint16_t lt_words[8];        // bit 0 in use; 0x40 EDR ACL, 0x10 eSCO
  LLM_LmRecord* broadcast;  // record 3 only
  uint8_t role;  // 0: master; else slave with its master as the one link
  uint16_t profile_summary;  // the OR of its ACL links' L2CAP profile flags
  uint8_t acl_count;
  uint8_t link_index;
  uint8_t le_count;
  // The frame scheduler's fields: the round robin over the links, the absence
  // marker that stands for the planned return, the offset a resynchronisation
  // saved, the set-up flags that keep an empty piconet scheduled and the random
  // absence pacing (bit 0 of the flags enables it).
  uint8_t rr_index;
  uint8_t served;
  SLC_DispatchJob* absence_marker;
  BT_Clock saved_offset;
  uint8_t offset_saved;
  uint8_t keep_scheduled[2];
  uint8_t pacing_counter;
  uint8_t pacing_flags;
  SYS_DB_DriftTrack drift;
  // The receive context the hardware reads at exchange memory 0x450 for the
  // piconet's receptions (zero until its owner sets it).
  uint8_t rx_block[16];
};
constexpr uint32_t SYS_DB_PICONETS = 4;
extern SYS_DB_PiconetRecord* SYS_DB_piconets[SYS_DB_PICONETS];

struct SYS_DB_LinkList {
  LLM_LmRecord* acl[21];
  LLM_LmRecord* le[20];
};
extern SYS_DB_LinkList SYS_DB_linkList;

struct SYS_DB_StateRecord {
  uint8_t active_piconets;
  uint8_t flags;  // bit 2: scatternet
  uint8_t listed_acl, connected_acl, listed_le;
  uint8_t sequence;
  uint16_t default_8096;
  uint32_t reset_time;  // native clock at the last reset
};
constexpr uint8_t SYS_DB_FLAG_SCATTERNET = 0x04;
extern SYS_DB_StateRecord SYS_DB_State;

struct SYS_DB_LocalNameRecord {
  uint8_t length;
  char text[249];
};
extern SYS_DB_LocalNameRecord SYS_DB_LocalName;

// Stored link keys: a count, then records {BD_ADDR, key}, 22 bytes each.
extern uint8_t* SYS_DB_StoredKeyTable;

struct SYS_DB_ScanRecord {
  uint16_t window, interval;  // slots
  uint16_t third;
  uint8_t mode;
  LLM_LinkRecord* paging_link;
  uint8_t page_in_progress;
  uint8_t* events[2];  // pending HCI events
};
extern SYS_DB_ScanRecord SYS_DB_pageScan, SYS_DB_inquiryScan;

// Filter list: 8-byte entries {BD_ADDR, type, 0} in ascending order of their two
// little-endian words.
struct SYS_FilterList {
  uint8_t* buffer;
  uint8_t capacity;
  uint8_t count;
};
extern SYS_FilterList SYS_DB_whiteList;

extern SYS_AccessCode SYS_DB_inquiryAccessCode, SYS_DB_deviceAccessCode;
extern uint8_t SYS_DB_inquiryAccessCodeValid;
extern SYS_LeSyncContext SYS_DB_leSync[2];  // test-mode and advertising access addresses
extern uint32_t SYS_DB_slotMarker;
extern uint8_t SYS_DB_masks[2][8];

uint32_t SYS_DB_GetNativeClock(void);
uint32_t SYS_DB_GetPiconetClock(const SYS_DB_PiconetRecord* p);
uint32_t SYS_DB_LinkClockBit27(const LLM_LinkRecord* link);
uint32_t SYS_DB_AddLinkOffset(uint32_t clock, const SYS_DB_PiconetRecord* p);
uint32_t SYS_DB_SubLinkOffset(uint32_t clock, const SYS_DB_PiconetRecord* p);
void SYS_DB_SetLinkClockOffset(PFAL_LC_SlotOffset* out, const SYS_DB_PiconetRecord* a,
                               const SYS_DB_PiconetRecord* b);
void SYS_DB_ReadClockLatch(BT_Clock* out);
void SYS_DB_SetLinkState(LLM_LmRecord* lm, uint32_t state);
void SYS_DB_CollectAclLinks(void);
void SYS_DB_CollectDeviceLinks(SYS_DB_PiconetRecord* p);
// Asks every connected link of the mastered piconet but the broadcast link for an update.
void SYS_DB_MarkMasterLinks(void);
void SYS_DB_SetSlotMarker(uint8_t a, uint8_t b);
void SYS_DB_ClearSlotMarker(void);
void SYS_DB_FreeLinkRecord(LLM_LinkRecord* link);
void SYS_DB_FreeLmRecord(LLM_LmRecord* lm);
void SYS_DB_FreeLinkSecurity(LLM_LinkRecord* link);
void SYS_DB_FreeSyncLink(LLM_LinkRecord* link);
void SYS_DB_ReleasePiconet(SYS_DB_PiconetRecord* p);
void SYS_DB_FreeBufferRef(uint8_t** ref);
void SYS_DB_SetLocalName(const char* text, uint32_t n);
void SYS_DB_LoadStoredLinkKey(LLM_LinkRecord* link);
void SYS_DB_SaveStoredLinkKey(const LLM_LinkRecord* link);
uint32_t SYS_FilterListInit(SYS_FilterList* list, uint8_t n);
uint8_t SYS_FilterListAdd(SYS_FilterList* list, const uint8_t* bd_addr, uint8_t type);
uint8_t SYS_FilterListFind(SYS_FilterList* list, const uint8_t* bd_addr, uint8_t type);
uint8_t SYS_FilterListRemove(SYS_FilterList* list, const uint8_t* bd_addr, uint8_t type);
void SYS_FilterListClear(SYS_FilterList* list);
uint32_t SYS_DB_Reset(void);
// The active-slave-broadcast link: link index 0 in piconet record 3, created on
// first use (null when the records cannot be had).
LLM_LinkRecord* SYS_DB_CreateBroadcastLink(void);
LLM_LinkRecord* SYS_DB_GetBroadcastLink(void);
extern LLM_LinkRecord* SYS_DB_broadcastLink;
// Runs the link manager's handler of a job buffer (its first byte selects it).
void LLM_runJob(uint8_t* job);
