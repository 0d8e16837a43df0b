// The frame interrupt's activity interface: the activity context the start
// handlers and the scheduler fill for the next frame, the frame context cleared
// at every frame start, the 63 activity descriptors of seven callbacks, the
// receive-dispatch rows and the packet-type table.
#pragma once

#include <cstdint>

#include "sys_db.h"

struct LLM_LinkRecord;
struct SLC_ActivityDesc;
struct SLC_RxDispatchRow;
struct SLC_PacketTypeEntry;

// Bytes of the activity's scheduling parameters.
struct SLC_ActivityParams {
  uint8_t acl_in_voice;
  uint8_t mode;  // 0 master ACL, 1 slave/switch, 2 scan, 3 widened rx, 4 may sleep, 5 new timing, 6 FHS, 7-8 LE, 9 test, 10 ANT
  uint8_t coex_priority;
  uint8_t coex_activity;
  uint8_t coex_window;
  uint8_t per_frame;  // cleared every frame
};

struct SLC_ActivityCtx {
  LLM_LinkRecord* link;
  const SLC_ActivityDesc* descriptor;
  SYS_DB_PiconetRecord* piconet;
  LLM_LinkRecord* addressed_link;
  const SLC_RxDispatchRow* dispatch_row;
  void* params;  // parameter record (voice slot, test, broadcast) or null
  uint16_t radio_a;  // to 0x14C with a parameter record
  uint16_t radio_b;  // to 0x0D8 with a parameter record
  uint8_t param_row;
  uint8_t voice_flag;
  uint8_t clock_select;
  uint8_t mode_flags;  // bit 0 reserved instance / CCM loaded, bit 1 late start, bit 2 coexistence window
  SLC_ActivityParams ap;
  uint32_t le_word, ant_word;
  // The LE bytes after the ANT word: three connection-event bytes (0, allowed
  // latency, 0), a spare, and the advertising set the activity serves.
  uint8_t le_bytes[5];
};
constexpr uint8_t SLC_MODE_FLAG_LATE = 0x02;

constexpr uint16_t SLC_FF_RX_RAN = 1u << 0, SLC_FF_HEADER_OK = 1u << 1, SLC_FF_LT_KNOWN = 1u << 2,
                   SLC_FF_PAYLOAD_OK = 1u << 3, SLC_FF_POST_RX = 1u << 4, SLC_FF_NOT_TAKEN = 1u << 5,
                   SLC_FF_ABORTED = 1u << 6, SLC_FF_RETRANSMIT = 1u << 7, SLC_FF_MIC_FAIL = 1u << 8;

struct SLC_FrameCtx {
  uint8_t test_mode;
  uint8_t rx_timing[2];
  const SLC_PacketTypeEntry* received;
  uint16_t payload_length;
  SLC_ActivityCtx snapshot;
  uint8_t ack_next_tx;
  uint8_t response_required;
  uint8_t next_frame_request;
  uint16_t flags;
  uint8_t rx_arqn, rx_seqn;
  uint8_t le_ant_rx;     // the received LE header byte
  uint16_t le_rx_length;  // bits 16-31 of the received LE header
  uint8_t rx_armed;
  uint8_t rx_lt_addr, rx_type, rx_flow, rx_llid, rx_payload_flow;
  uint32_t le_words[4];
};

typedef void (*SLC_ChannelSetupFn)(void);
typedef uint32_t (*SLC_TxSetupFn)(SLC_ActivityCtx* next);
typedef uint32_t (*SLC_RxSetupFn)(SLC_ActivityCtx* next);
typedef uint32_t (*SLC_DoneFn)(SLC_ActivityCtx* done);
struct SLC_ActivityDesc {
  SLC_ChannelSetupFn channel_setup;
  SLC_TxSetupFn tx_setup;  // slots the transmission occupies
  SLC_RxSetupFn rx_setup;  // non-zero when a reception is armed
  SLC_DoneFn rx_done;
  SLC_DoneFn post_rx;
  SLC_DoneFn frame_end;
  SLC_DoneFn exit;
};
constexpr uint32_t SLC_DESCRIPTORS = 63;
enum : uint32_t {
  SLC_DESC_IDLE = 0,
  SLC_DESC_ACL_MASTER = 2,
  SLC_DESC_ACL_SLAVE = 3,
  SLC_DESC_BROADCAST = 4,
  SLC_DESC_SLAVE_SNIFF = 20,
  SLC_DESC_INQUIRY_SCAN = 19,
  SLC_DESC_AFH = 30,
  SLC_DESC_EIR_TX = 38,
  SLC_DESC_LC_TEST = 62,
};
// Writable: the issues that build the per-activity callbacks fill their rows.
extern SLC_ActivityDesc SLC_ActivityDescTable[SLC_DESCRIPTORS];

struct SLC_RxDispatchRow {
  SLC_DoneFn header_stage, payload_stage, spare;
};
constexpr uint32_t SLC_RX_ROWS = 7;
enum : uint32_t { SLC_RX_ROW_NOTHING = 5, SLC_RX_ROW_MISMATCH = 6 };
extern SLC_RxDispatchRow SLC_RxDispatchTable[SLC_RX_ROWS];

struct SLC_PacketTypeEntry {
  uint16_t max_payload, second_length;
  uint8_t slots, kind, payload_header, zero;
};
enum : uint8_t { SLC_PKT_INVALID, SLC_PKT_NULL, SLC_PKT_POLL, SLC_PKT_ACL, SLC_PKT_DV, SLC_PKT_HV, SLC_PKT_EV,
                 SLC_PKT_FHS, SLC_PKT_AUX1 };
extern const SLC_PacketTypeEntry SLC_PacketTypeTable[5][16];

extern SLC_ActivityCtx SLC_activity;
extern SLC_FrameCtx SLC_frame;
extern uint8_t SLC_frameStarted;
extern uint8_t SLC_voicePending;
extern uint8_t SLC_aclDataThisFrame;  // the transmit path's marker, cleared at frame start
extern uint32_t SLC_frameFaults;      // pointer faults the callbacks reported
extern uint32_t SLC_linkStatisticsRuns;  // frame ends that ran the link statistics

void SLC_FrameReset(void);
// Shared callbacks.
void SLC_ChannelSetupNone(void);
void SLC_ChannelSetupMaster(void);
void SLC_ChannelSetupSlave(void);
void SLC_ChannelSetupAuto(void);
uint32_t SLC_TxSetupNone(SLC_ActivityCtx* next);
uint32_t SLC_RxSetupNone(SLC_ActivityCtx* next);
uint32_t SLC_RxSetupAcl(SLC_ActivityCtx* next);
uint32_t SLC_DoneNone(SLC_ActivityCtx* done);
uint32_t SLC_PostRxCommon(SLC_ActivityCtx* done);
uint32_t SLC_FrameEndMaster(SLC_ActivityCtx* done);
uint32_t SLC_FrameEndSlave(SLC_ActivityCtx* done);
uint32_t SLC_FrameEndAssessment(SLC_ActivityCtx* done);
uint32_t SLC_FrameEndAclOnly(SLC_ActivityCtx* done);
void SLC_FlushDueCheck(LLM_LinkRecord* link);
void SLC_FlushDueCheckAcked(LLM_LinkRecord* link);
// The payload of a reception with a good header into the receive chain (frame flags
// payload good and post-receive, acknowledge next); false when it failed its check
// or was aborted.
bool SLC_TakeRxPayload(void);
// Appends a transmit scatter entry {length, source}; false (fault) when the list is full.
bool SLC_TxScatterAdd(uint16_t length, const void* source);
void SLC_TxScatterClear(void);
extern uint8_t SLC_txScatterCount;
