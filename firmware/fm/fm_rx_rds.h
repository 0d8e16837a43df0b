// RDS receive decoding: the queue of groups the chip layer delivers, the group
// processing (checks, statistics, the searches' identity, priority groups), the
// decoders (programme service, RadioText, AF list, group 1A, programme type name,
// RadioText Plus) and the host buffers of raw groups.
#pragma once

#include <cstdint>

// A queued group: per block (A, B, C, D) the u16 data, little-endian, then its
// status: bit 6 received, bits 0-2 the offset found (1..5 valid, 6 E, 0 or 7 none).
constexpr uint32_t FM_RDS_GROUP_BYTES = 12;
constexpr uint32_t FM_RDS_QUEUE_SLOTS = 8;
constexpr uint32_t FM_RDS_HOST_BUFFER = 252;  // 21 groups
constexpr uint8_t FM_RDS_MAX_GROUPS_PER_BUFFER = 21;
constexpr uint8_t FM_RDS_STAT_COUNT = 9;

// Statistics counters (items 17-19).
enum : uint32_t {
  FM_RDS_STAT_BAD = 0, FM_RDS_STAT_GROUPS = 1, FM_RDS_STAT_GROUP0 = 2, FM_RDS_STAT_GROUP2 = 3,
  FM_RDS_STAT_PRIORITY = 4, FM_RDS_STAT_PS = 5, FM_RDS_STAT_RT = 6, FM_RDS_STAT_RAW = 7, FM_RDS_STAT_CHANGED = 8
};

// The chip layer's entry: queues one group (a full queue drops it).
void FM_RX_RDS_PutGroup(const uint8_t group[FM_RDS_GROUP_BYTES]);
uint32_t FM_RX_RDS_QueueCount(void);
// The oldest group, or null; the pointer stays good until the slot is reused.
const uint8_t* FM_RX_RDS_GetGroup(void);
void FM_RX_RDS_FlushQueue(void);
void FM_RX_RDS_ProcessNext(void);
void FM_RX_RDS_ProcessGroup(const uint8_t group[FM_RDS_GROUP_BYTES]);

void FM_RX_RDS_Reset(void);
void FM_RX_RDS_ResetQueue(void);
void FM_RX_RDS_ResetPs(void);
void FM_RX_RDS_ResetPsList(void);
void FM_RX_RDS_ResetRt(void);
void FM_RX_RDS_ResetAf(void);
void FM_RX_RDS_ResetGroup1(void);
void FM_RX_RDS_ResetPtyn(void);
void FM_RX_RDS_ResetRtPlus(void);
// Timer 6: the partial host buffer goes out. Timer 7: the next new name starts a
// fresh PS list.
void FM_RX_RDS_FlushBuffer(void);
void FM_RX_RDS_MarkNewPsList(void);
uint16_t FM_RX_RDS_GetCurrentPi(void);

void FM_RX_RDS_CountStat(uint32_t n);
uint32_t FM_RX_RDS_GetStat(uint32_t n);
void FM_RX_RDS_ClearStat(uint32_t n);
