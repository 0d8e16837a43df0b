// The FM transmit state machine: eleven states driven by the three-byte events of
// the transmit queue (fm_state_queue.h), the RDS groups it builds for the encoder
// (programme service, RadioText, the host's raw groups) and the item steps that
// feed them (items 1, 8 and 16).
#pragma once

#include <cstdint>

#include "pf_platform.h"

constexpr uint8_t FM_TX_RADIO_OFF = 0;
constexpr uint8_t FM_TX_IDLE = 1;
constexpr uint8_t FM_TX_TUNING = 2;
constexpr uint8_t FM_TX_TUNED = 3;
constexpr uint8_t FM_TX_RAW = 4;
constexpr uint8_t FM_TX_RT = 5;
constexpr uint8_t FM_TX_PS = 6;
constexpr uint8_t FM_TX_RT_PS = 7;
constexpr uint8_t FM_TX_RT_RAW = 8;
constexpr uint8_t FM_TX_PS_RAW = 9;
constexpr uint8_t FM_TX_RT_PS_RAW = 10;

constexpr uint8_t FM_TX_PS_NAMES = 12;
constexpr uint8_t FM_TX_PS_NAME_BYTES = 9;
constexpr uint16_t FM_TX_RAW_RING_BYTES = 489;  // 61 groups of 8 bytes
constexpr uint8_t FM_TX_RAW_GROUP_BYTES = 8;

// Raw-group sending states (the raw mode byte).
constexpr uint8_t FM_TX_RAW_NONE = 0;
constexpr uint8_t FM_TX_RAW_ONE_PASS = 1;
constexpr uint8_t FM_TX_RAW_CYCLIC = 2;
constexpr uint8_t FM_TX_RAW_ONE_PASS_STOPPED = 3;
constexpr uint8_t FM_TX_RAW_CYCLIC_STOPPED = 4;

struct TX_PS_RECORD {
  uint8_t name_index;
  uint8_t next_segment;  // 0..3
  uint8_t name_count;
  uint8_t pty;
  uint16_t pi;
  char current[FM_TX_PS_NAME_BYTES];
  char names[FM_TX_PS_NAMES][FM_TX_PS_NAME_BYTES];
};
struct TX_RT_RECORD {
  uint8_t length;  // a multiple of 4, at most 64
  uint8_t ab_flag;
  uint16_t next_segment;
  uint8_t text[64];
  uint8_t pty;
  uint16_t pi;
};
struct TX_RAW_GROUPS {
  uint8_t flags;        // bit 0 ring set up, bit 1 stop when empty
  uint8_t raw_counter;  // raw groups since the last other group
  uint8_t group[FM_TX_RAW_GROUP_BYTES];
  uint8_t buffer[496];
  uint8_t interval;  // progress report interval 1..62
  uint8_t progress;  // groups sent since the last progress event
  PF_Ring ring;
  uint8_t mode;  // raw-group sending state
};
constexpr uint8_t FM_TX_RAW_RING_SET_UP = 0x01;
constexpr uint8_t FM_TX_RAW_STOP_WHEN_EMPTY = 0x02;

extern TX_PS_RECORD FM_TX_PsRecord;
extern TX_RT_RECORD FM_TX_RtRecord;
extern TX_RAW_GROUPS FM_TX_RawGroups;
extern uint8_t FM_TX_LoadedCount;  // groups waiting in the raw ring (register 27)

// Events the machine has handled, and the last of them (for diagnostics).
struct FM_TX_StateStatsRec {
  uint32_t handled;
  uint8_t last_event[3];
};
extern FM_TX_StateStatsRec FM_TX_StateStats;

void FM_TX_STATE_ChangeState(uint8_t state, uint16_t argument);
void FM_TX_STATE_Dispatch(void);

// Group builders and preparers: each built group goes to the encoder.
void FM_TX_RDS_SendRtGroup(void);
void FM_TX_RDS_SendPsGroup(void);
void FM_TX_RDS_SendRawGroup(void);
void FM_TX_RDS_PrepareRt(void);
void FM_TX_RDS_PreparePs(void);

// Item steps of items 1, 8 and 16, and the raw ring's set-up and reset.
void FM_TX_RDS_ApplyPsItem(void);
void FM_TX_RDS_ApplyRtItem(void);
void FM_TX_RDS_ApplyRawItem(const uint8_t item[10]);
void FM_TX_RDS_InitRawRing(void);
void FM_TX_STATE_ResetRaw(void);
// Clears the transmit records (the FM shutdown's decoder reset takes them too).
void FM_TX_RDS_ResetRecords(void);
