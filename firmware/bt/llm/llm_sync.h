// Synchronous links (SCO and eSCO): the two synchronous records with their voice
// configuration, the packet-type and air-mode code maps, the six SCO slot
// patterns, the eSCO parameter table with its preference lists, the offset search
// and latency rule, the reservation and removal jobs, allocation and release, the
// completion reports and disconnection; and the negotiation that drives them (one
// at a time, for the host's set-up, change, accept and reject and the peer's
// LMP_SCO_link_req and LMP_eSCO_link_req).
#pragma once

#include <cstdint>

#include "bt_llm.h"
#include "llm_lmp_engine.h"
#include "pfal_voice.h"

struct SLC_DispatchJob;

// Internal synchronous packet-type bits (the HCI field with its EDR bits inverted).
enum : uint16_t {
  LLM_SYNC_HV1 = 0x001, LLM_SYNC_HV2 = 0x002, LLM_SYNC_HV3 = 0x004, LLM_SYNC_EV3 = 0x008,
  LLM_SYNC_EV4 = 0x010, LLM_SYNC_EV5 = 0x020, LLM_SYNC_2EV3 = 0x040, LLM_SYNC_3EV3 = 0x080,
  LLM_SYNC_2EV5 = 0x100, LLM_SYNC_3EV5 = 0x200,
  LLM_SYNC_SCO_TYPES = 0x007, LLM_SYNC_ESCO_TYPES = 0x3F8, LLM_SYNC_EDR_INVERTED = 0x3C0,
};
// Record kinds: SCO, eSCO at basic rate, eSCO with EDR packets.
enum : uint8_t { LLM_SYNC_KIND_SCO = 0, LLM_SYNC_KIND_ESCO = 2, LLM_SYNC_KIND_ESCO_EDR = 3 };
// Record flag bits.
enum : uint8_t {
  LLM_SYNC_F_REMOVING = 0x01, LLM_SYNC_F_CHANGING = 0x02, LLM_SYNC_F_LEGACY = 0x04,
  LLM_SYNC_F_VOICE = 0x10, LLM_SYNC_F_ESCO_RESERVED = 0x20,
};

// Parameter block: the descriptor in use, lengths, LMP packet types (SCO: the
// packet-table index), maximum latency (ms), retransmission row, T, W, D (slots) and
// the SCO packet mask (1 HV1, 2 HV2, 4 HV3).
struct LLM_SyncParamBlock {
  const struct LLM_EscoDescriptor* descriptor;
  uint16_t tx_length, rx_length;
  uint8_t tx_type, rx_type;
  uint16_t max_latency;
  uint8_t effort, t, w, d, hv_mask;
};
// Voice configuration: input coding (0 linear, 1 u-law, 2 A-law), input data format,
// sample size, PCM bit position, air mode (0 CVSD, 1 u-law, 2 A-law, 3 transparent),
// enhanced flag, then the enhanced commands' coding formats and sizes.
struct LLM_VoiceConfig {
  uint8_t input_coding, input_format;
  uint16_t sample_size;
  uint8_t pcm_bit_position, air_mode, enhanced;
  uint8_t tx_coding[5], rx_coding[5];
  uint8_t frames_and_bandwidths[12];
  uint8_t data_and_paths[12];
};

struct LLM_ScoRecord {
  uint8_t kind, lt_addr;
  SLC_DispatchJob* job;   // kind 1 or 34 reservation, or null
  SLC_DispatchJob* job2;  // its parameter block (a dispatcher buffer)
  LLM_LinkRecord* parent;
  struct { uint32_t base, interval, offset; } timing;  // ticks
  LLM_SyncParamBlock params;
  LLM_VoiceConfig voice;
  uint16_t priority_window, allowed_types;
  uint8_t lmp_handle, flags, link_index;
  uint8_t pattern;  // the SCO slot pattern held in the free-pattern mask (0: none)
  LLM_LinkRecord link;  // the link-table entry's record (kind 0 or 2)
  // eSCO packet-type adaptation (bt_adapt.h): flags (bit 5 active, bit 6 counting
  // started), seconds since the last evaluation, the byte each reset sets to 2.
  uint8_t adapt_flags, adapt_ticks, adapt_reset;
  // The voice slot record the slot jobs and the frame interrupt serve, with the
  // voice channel (held while flag bit 4 is set).
  SLC_VoiceSlot voice_slot;
};

// --- Code maps ------------------------------------------------------------------------
uint8_t LLM_scoHvMaskToLmp(uint8_t mask);
uint8_t LLM_scoLmpToHvMask(uint8_t code);
uint8_t LLM_scoAirModeToLmp(uint8_t internal);
uint8_t LLM_scoAirModeFromLmp(uint8_t lmp);
uint8_t LLM_scoAirModeToCodec(uint8_t coding_format);
uint8_t LLM_scoCodingFormat(uint8_t coding_format);
uint8_t LLM_scoInputFormat(uint8_t pcm_format);
uint16_t LLM_scoPacketTypeBit(uint8_t lmp_code);
uint8_t LLM_escoTypeToLmp(uint16_t allowed, uint16_t type_bits);
uint8_t LLM_scoPacketTypeCode(uint8_t mode, uint8_t low_nibble);
bool LLM_airModeSupported(uint8_t lmp_air_mode, const uint8_t* features);
uint16_t LLM_syncTypesFromFeatures(const uint8_t* features);
uint16_t LLM_commonSyncPacketTypes(const LLM_LinkRecord* link);
uint32_t LLM_scoAllowedPatterns(uint16_t types, const LLM_LinkRecord* link, uint32_t candidates);
// Slots of an LMP eSCO packet type by its low nibble (1 or 3; 0 for other codes).
uint8_t LLM_escoTypeSlots(uint8_t lmp_code);

// --- SCO slot patterns ------------------------------------------------------------------
extern uint32_t LLM_scoFreePatterns;  // starts at 0x3F
uint32_t LLM_scoPatternOf(uint8_t t, uint8_t d);  // 0 for no pattern
uint32_t LLM_scoIntervalPatterns(uint8_t t);
bool LLM_scoPatternReserve(uint32_t* mask, uint8_t t, uint8_t d);
void LLM_scoPatternRelease(uint32_t* mask, uint8_t t, uint8_t d);
// The lowest candidate: T, D and the HV mask; the bit is cleared. False when none.
bool LLM_scoNextPattern(uint32_t* candidates, uint8_t* hv_mask, uint8_t* t, uint8_t* d);
void LLM_scoDropInterval(uint32_t* candidates, uint8_t t);
bool LLM_scoPatternFree(uint8_t t, uint8_t d, const LLM_ScoRecord* own);

// --- eSCO table ---------------------------------------------------------------------------
struct LLM_EscoEntry {
  uint8_t tesco, wesco;
  uint16_t types;
  uint16_t length;
  uint8_t latency, spare;
};
constexpr uint32_t LLM_ESCO_ENTRIES = 50;
extern const LLM_EscoEntry LLM_escoTable[LLM_ESCO_ENTRIES];
extern const int8_t LLM_escoPreferences[4][30];
struct LLM_EscoDescriptor {
  const LLM_EscoEntry* table;
  const int8_t (*preferences)[30];
  uint32_t bandwidth;
  uint8_t transparent, entry_count, default_latency;
};
// The descriptor for a bandwidth and air mode; null when the bandwidth is not 8000.
const LLM_EscoDescriptor* LLM_escoDescriptor(uint32_t bandwidth, uint8_t air_mode);
// First Desco from `start` (step 2, below Tesco) clear of the reservations in force
// on the record's parent link; -1 when none.
int32_t LLM_escoFirstDesco(const LLM_EscoEntry& entry, uint32_t start, const LLM_ScoRecord* record);
// The latency (ms) of an LMP_eSCO_link_req's parameters (PDU buffer).
uint8_t LLM_escoLatencyMs(const uint8_t* pdu);
uint32_t LLM_escoWindowSlots(const LLM_SyncParamBlock& block);

// --- Records --------------------------------------------------------------------------
LLM_ScoRecord* LLM_scoRecordOf(const LLM_LinkRecord* link);  // the record of a link-table entry
LLM_ScoRecord* LLM_scoFindByLink(const LLM_LinkRecord* parent);
LLM_ScoRecord* LLM_scoFindByHandle(uint8_t handle, const LLM_LinkRecord* parent);
LLM_ScoRecord* LLM_scoAtIndex(uint32_t index);  // the record at a link index, or null
LLM_ScoRecord* LLM_syncAllocLink(uint8_t kind, LLM_LinkRecord* parent, uint16_t types, bool with_voice);
LLM_ScoRecord* LLM_escoAllocLink(LLM_LinkRecord* parent, uint16_t types);
void LLM_scoFreeRecord(LLM_ScoRecord* record);
void LLM_escoFreeRecord(LLM_ScoRecord* record);
void LLM_postScoJob(LLM_ScoRecord* record, const LLM_SyncParamBlock& block, const LLM_VoiceConfig& voice);
void LLM_postEscoJob(LLM_ScoRecord* record, const LLM_SyncParamBlock& block, const LLM_VoiceConfig& voice);
void LLM_postSyncRemoveJob(LLM_ScoRecord* record, uint8_t reason);
void LLM_updateSyncLoad(void);
void LLM_updateSyncFlags(void);
extern uint8_t LLM_syncLoadLevel;
extern uint8_t LLM_controllerActivityFlags;  // bits 0-1 synchronous (bits 2+ the LE jobs')
extern LLM_LinkRecord* LLM_scoHv1Owner;
uint16_t LLM_syncAclPacketTypes(const LLM_LinkRecord* link);
void LLM_scoReportComplete(LLM_LinkRecord* parent, LLM_ScoRecord* record, uint8_t link_type, uint8_t status,
                           bool legacy);
void LLM_scoReportChanged(LLM_ScoRecord* record, uint8_t status, bool legacy);
void LLM_scoDisconnect(LLM_ScoRecord* record, uint8_t reason, bool report_to_host);
// The synchronous link's part of a coexistence link report (the link-table
// entry's record): the state bits 0 (a synchronous record) and 1 (eSCO), and the
// link bytes A to C: the interval, 2 x the packet's slots + the window, the
// window (slots). Zeros for a link that is not one.
void LLM_scoCoexReport(const LLM_LinkRecord* link, uint8_t out[4]);
// This device removes the link (HCI Disconnect of a synchronous handle).
void LLM_syncRemoveLink(LLM_ScoRecord* record, uint8_t reason);
// The removal job (kind 24) has run: the link at `index` is disconnected.
void LLM_syncRemoveJobRan(uint8_t index, uint8_t reason);
// The ACL link goes away: its synchronous links are disconnected with the reason.
void LLM_syncParentReleased(LLM_LinkRecord* parent, uint8_t reason);
// HCI Reset: records, patterns and the negotiation cleared.
void LLM_syncReset(void);

// --- Negotiation ---------------------------------------------------------------------------
enum : uint8_t {
  LMP_PROCsSCO_PARAM_CHANGE_W4_RESP = 23, LMP_PROCsADD_SCO = 24, LMP_PROCs_eSCO_PARAM_CHANGE_W4_RESP = 25,
  LMP_PROCsADD_eSCO = 26, LMP_PROCs_eSCO_CQDDR_PARAM_CHANGE_W4_RESP = 39,
};
enum : uint8_t {
  LMP_PROCeHCI_ADD_SCO_CONNECTION = 23,
  LMP_PROCeHCI_ACCEPT_CONNECTION_REQUEST = 24, LMP_PROCeHCI_REJECT_CONNECTION_REQUEST = 25,
  LMP_PROCeHCI_CHANGE_SCO_PACKET_TYPE = 26, LMP_PROCeHCI_ENHANCED_SETUP_SYNCHRONOUS_CONNECTION = 27,
  LMP_PROCeHCI_ENHANCED_SETUP_SYNCHRONOUS_CONNECTION_CHANGE = 28,
  LMP_PROCeHCI_ENHANCED_ACCEPT_SYNCHRONOUS_CONNECTION_REQ = 29,
  LMP_PROCeHCI_SETUP_SYNCHRONOUS_CONNECTION = 30, LMP_PROCeHCI_SETUP_SYNCHRONOUS_CONNECTION_CHANGE = 31,
  LMP_PROCeHCI_ACCEPT_SYNCHRONOUS_CONNECTION_REQ = 32, LMP_PROCeHCI_REJECT_SYNCHRONOUS_CONNECTION_REQ = 33,
  LMP_PROCeLMP_eSCO_LINK_REQ = 34, LMP_PROCeLMP_ACCEPT_eSCO_LINK_REQ = 35,
  LMP_PROCeLMP_NOT_ACCEPT_eSCO_LINK_REQ = 36,
  LMP_PROCeLMP_ACCEPT_SCO_LINK_REQ = 101, LMP_PROCeLMP_NOT_ACCEPT_SCO_LINK_REQ = 102,
  LMP_PROCeLMP_SCO_LINK_REQ = 103, LMP_PROCeEDR_ESCO_CQDDR_CHANGE = 130,
};
struct LLM_ScoNegotiation {
  LLM_ScoRecord* record;
  LLM_SyncParamBlock params;
  LLM_VoiceConfig voice;
  uint8_t handle, lt_addr, timing_flags, enhanced;
  uint32_t candidates;
  uint16_t allowed_types;
  uint8_t tid, flags, state;
  uint8_t* saved_request;
  uint8_t nego_state, exchanges;
  int8_t entry, position;
  uint8_t latency_limit;
};
extern LLM_ScoNegotiation LLM_scoNeg;
enum : uint8_t { LLM_NEG_F_ACK_WAIT = 0x01, LLM_NEG_F_MASTER_FINAL = 0x02, LLM_NEG_F_ACTIVE = 0x04 };

uint8_t LLM_syncProcedure(LLM_LinkRecord* link, uint8_t event, uint8_t* message);
// The message of event 130: the channel-quality logic asks for other eSCO packet
// types. It travels in the deferred queue, whose entries start with the event and
// the ACL link's index.
struct LLM_SyncQualityChange {
  uint8_t event;  // LMP_PROCeEDR_ESCO_CQDDR_CHANGE
  uint8_t index;  // the parent ACL link's index
  LLM_ScoRecord* record;
  uint16_t types;  // one internal type bit
};
constexpr uint8_t LLM_SYNC_ADAPT_ACTIVE = 0x20, LLM_SYNC_ADAPT_COUNTING = 0x40;
void LLM_syncRunDeferred(void);
void LLM_syncResetContext(uint8_t state);
// The HCI synchronous commands (set-up, accept, reject and their enhanced forms);
// true when the buffer was kept.
bool LLM_syncHciCommand(uint16_t opcode, uint8_t* cmd);
// Accept or Reject Connection Request for a pending synchronous request on the
// link with that address; false when no such request is pending.
bool LLM_syncHostAnswer(uint16_t opcode, const uint8_t* params);
// HCI Disconnect of a synchronous handle; false when the handle is none.
bool LLM_syncHciDisconnect(uint16_t handle, uint8_t reason);
