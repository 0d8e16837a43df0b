// Small shared utilities of the controller: sync words and access codes, LE
// access addresses, the 16-bit LFSR, the baseband CRC, bit helpers, level to dB,
// voice settings, flow credits, packet types, the activity and energy report,
// advertising channels, clock-wrap counting and the debug ring.
#pragma once

#include <cstdint>

struct LLM_LinkTableEntry;
struct LLM_LmRecord;

// Access-code record.
struct SYS_AccessCode {
  uint8_t sync_word[8];  // bit 0 of byte 0 first
  uint32_t threshold;
  uint8_t threshold_param;
  uint8_t marker;  // 90
  uint8_t preamble;  // 0x55 or 0xAA
  uint8_t trailer;   // 5 or 10
};
// LE sync context.
struct SYS_LeSyncContext {
  uint32_t access_address;
  uint32_t crc_init;
  uint32_t threshold;
  uint8_t threshold_param;
  uint8_t marker;
};
constexpr uint32_t SYS_LE_ADV_ACCESS_ADDRESS = 0x8E89BED6;
constexpr uint32_t SYS_LE_TEST_ACCESS_ADDRESS = 0x71764129;

void SYS_SyncWordParity(const uint8_t info[4], uint8_t parity[5]);
void SYS_SyncWordFromLap(const uint8_t lap[3], uint8_t parity[5]);
void SYS_BuildAccessCode(const uint8_t lap[3], SYS_AccessCode* out);
uint32_t SYS_LeAccessAddressCandidate(void);
uint32_t SYS_AaValid(uint32_t aa);
uint32_t SYS_LeNewAccessAddress(SYS_LeSyncContext* ctx);
// The threshold word and parameter of an LE sync context for its access address.
void SYS_LeSyncThreshold(SYS_LeSyncContext* ctx);
extern uint32_t SYS_leLfsrState;  // seeded by the link manager
uint16_t SYS_Lfsr16Next(uint32_t* state);
uint16_t SYS_Crc16Ccitt(uint16_t init, const uint8_t* bytes, uint32_t count, uint32_t reverse);
void SYS_ReverseBits(uint8_t* bytes, uint32_t n);
uint32_t SYS_PopCount(const uint8_t* bytes, uint32_t n);
uint16_t SYS_LinearToDb(uint32_t value);
int8_t SYS_LevelToDb(uint32_t value);
// round(100 * log10 n) for n = 0..99 (0 for 0 and 1).
extern const uint8_t SYS_log10Table[100];

struct SYS_VoiceSetting {
  uint8_t input_coding;
  uint8_t input_data_format;
  uint16_t input_sample_size;
  uint8_t pcm_bit_position;
  uint8_t air_coding;
  uint8_t enhanced;
};
void SYS_VoiceSettingDecode(SYS_VoiceSetting* out, const uint8_t setting[2]);
// The parameters of an enhanced synchronous set-up (an HCI command buffer with its
// 3-byte header): the voice-setting fields derived from it, references to its four
// coding formats (5 bytes each) and copies of bytes 23-34 (codec frame sizes,
// bandwidths) and 45-56 (coded data sizes, PCM formats and positions, data paths,
// transport unit sizes).
struct SYS_SyncParams {
  SYS_VoiceSetting voice;
  const uint8_t* tx_coding;
  const uint8_t* rx_coding;
  const uint8_t* input_coding;
  const uint8_t* output_coding;
  uint8_t frames_and_bandwidths[12];
  uint8_t data_and_paths[12];
};
constexpr uint32_t SYS_ENHANCED_SYNC_LENGTH = 57;  // header and parameters
void SYS_SyncParamsFromEnhanced(SYS_SyncParams* out, const uint8_t* cmd);
// An LE connection's parameters as its link record holds them.
struct SYS_LeConnParams {
  uint32_t access_address;
  uint8_t crc_init[3];
  uint8_t window_size;
  uint16_t window_offset, interval, latency, timeout;
  uint8_t channel_map[5];
  uint8_t hop;  // 5 bits
  uint8_t sca;  // 3 bits
};
// The 22 bytes of CONNECT_REQ link-layer data, little-endian in air order.
void SYS_LeConnReqData(uint8_t out[22], const SYS_LeConnParams* link);

struct SYS_FlowRecord {
  uint16_t rate;  // bytes per second
  uint8_t extra;
};
struct SYS_FlowCredit {
  uint16_t credit;
  uint16_t half_slot_credit;
  uint16_t buffer_need;
  uint16_t packets_per_interval;
};
uint16_t SYS_BytesPerInterval(const SYS_FlowRecord* flow, uint32_t slots);
uint32_t SYS_FlowCreditUpdate(uint32_t interval, const SYS_FlowRecord* flow, SYS_FlowCredit* credit,
                              uint32_t packet_size, uint32_t packet_limit, uint16_t* out);

// RSSI monitoring of a link: its class (1 low, 2 between, 3 high, 4 suspended),
// whether a level may be reported, and one monitor step (the vendor RSSI event).
uint8_t SYS_RssiClass(const LLM_LmRecord* lm, int8_t db);
uint32_t SYS_RssiReportable(int8_t db, const LLM_LmRecord* lm);
void SYS_RssiMonitorStep(LLM_LmRecord* lm);

void SYS_PacketTypesToHci(uint8_t out[2], uint16_t mask);
uint8_t SYS_HalfClamp255(uint32_t v);
uint32_t SYS_LinkIsAnt(const LLM_LinkTableEntry* e);
uint32_t SYS_LinkIsSync(const LLM_LinkTableEntry* e);
uint32_t SYS_SameAddress(uint8_t type_a, uint8_t type_b, const uint8_t* a, const uint8_t* b);

// Activity counters, by packet-type index.
struct SYS_ActivityCounters {
  uint32_t start;  // native clock
  uint32_t words[3];  // the third: sleep half-slots
  uint32_t listen_slots;
  uint32_t tx[18];
  uint32_t rx[18];
};
static_assert(sizeof(SYS_ActivityCounters) == 164, "164 counter bytes");
extern SYS_ActivityCounters SYS_activity;
void SYS_ActivityEnergyReport(uint32_t* tx_ms, uint32_t* rx_ms, uint32_t* idle_ms, uint32_t* energy);

uint32_t SYS_LeNextAdvChannel(uint8_t current, uint8_t* out, const uint8_t list[3]);
void SYS_LeChannelListFromMap(uint8_t map, uint8_t list[3]);

struct SYS_ClockWrap {
  uint8_t tracking;
  uint16_t count;  // 11 bits
  uint32_t last;
};
void SYS_ClockWrapStart(uint32_t clock, SYS_ClockWrap* r, uint32_t flag);
uint32_t SYS_ClockWrapTrack(uint32_t clock, SYS_ClockWrap* r);

struct SYS_DebugRing {
  uint32_t entries[31][3];
  uint8_t index;
};
extern SYS_DebugRing SYS_debugRing;
void SYS_DebugRingPut(uint32_t a, uint32_t b, uint32_t c);
