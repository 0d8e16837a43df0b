// The enhanced test mode: vendor command 0xFC04 sets up a test link to a
// production tester without LMP, runs transmit or receive test sequences through
// the platform's test engine (jobs 31 and 32 on the test packet context), counts
// what arrives per step of a sequence and reports the counters in vendor events.
// Every 0xFC04 is answered exactly once.
#pragma once

#include <cstdint>

struct SLC_TestPktCtx;
struct LLM_LinkRecord;

constexpr uint16_t LLM_EPTM_OPCODE = 0xFC04;
constexpr uint32_t LLM_EPTM_MAX_STEPS = 21;
// The statistics event carries 28 bytes a step behind a one-byte length.
constexpr uint32_t LLM_EPTM_REPORT_STEPS = 9;
constexpr uint32_t LLM_EPTM_COUNTERS = 7;
constexpr uint32_t LLM_EPTM_RESULT_BYTES = 140;

// One step of a receive sequence (6 bytes in the command).
struct LLM_EptmStep {
  uint8_t type;      // the packet TYPE the step expects
  uint8_t pattern;   // payload pattern index
  uint16_t length;   // payload bytes
  uint16_t packets;  // packets per step
};
// Counters of a step: received, flag A, flag B, typed, sent, payload good, bit errors.
enum : uint32_t {
  LLM_EPTM_RX = 0, LLM_EPTM_FLAG_A, LLM_EPTM_FLAG_B, LLM_EPTM_TYPED, LLM_EPTM_SENT, LLM_EPTM_PAYLOAD_GOOD,
  LLM_EPTM_BIT_ERRORS
};

struct LLM_EptmRecord {
  // Test record.
  uint8_t table_index;  // predefined step table of a transmit sequence (0-2)
  uint8_t mode;         // 1 transmit sequence, 2 receive sequence with statistics
  uint8_t option;
  uint8_t stats_fresh;
  uint8_t loop_flag;
  uint8_t count_limited;
  uint16_t packet_limit;
  uint32_t packet_counter;
  // Run record.
  uint8_t pattern_index;
  uint16_t packets_sent;
  uint16_t repeat_counter, repeats_per_pattern;
  uint16_t loop_count;
  uint8_t channel;
  uint8_t steps;
  uint8_t current_step;
  uint32_t counting_started;
  uint16_t packets_in_step;
  uint8_t waiting_first_good;
  uint8_t step_change_pending;
  uint8_t sequence_done;
  LLM_EptmStep table[LLM_EPTM_MAX_STEPS];
  uint32_t stats[LLM_EPTM_MAX_STEPS][LLM_EPTM_COUNTERS];
  uint8_t* result;  // 140-byte result buffer: five 28-byte records
  uint8_t job_kind;
  // The test link: its context goes when the link is released (free at test end);
  // the flow word it took over (restored then); the test configuration an
  // enhanced set-up after an LE test copied, and the pointer to it (null: none).
  LLM_LinkRecord* link;
  uint8_t free_at_end;
  uint16_t saved_flow;
  uint8_t config[12];
  const uint8_t* test_config;
};
extern LLM_EptmRecord LLM_eptm;

// The vendor dispatcher hands 0xFC04 here and frees the buffer afterwards.
void LLM_eptmCommand(const uint8_t* cmd);
void LLM_eptmReportStats(void);
// The test link is released: the context marked to be freed at test end goes, and
// the scans are no longer blocked.
void LLM_eptmLinkReleased(LLM_LinkRecord* link);
// LE Test End: the test link's context goes when it is marked to be freed at test
// end (the link stays until its release).
void LLM_eptmTestEnd(void);
// The controller reset: the test link is forgotten (the scheduler's reset freed
// the context) and the scans unblocked.
void LLM_eptmReset(void);

// The counting with what the receive and transmit paths found.
void LLM_eptmRx(uint8_t flag_a);
void LLM_eptmRxResult(uint8_t flag_a, uint8_t flag_b, uint8_t rx_type);
void LLM_eptmTx(uint8_t sent, uint8_t tx_type);
void LLM_eptmPayload(const uint8_t* payload, uint16_t length, uint8_t rx_type);
void LLM_eptmHeader(const uint8_t* payload, uint8_t rx_type);
// The expected payload of the current step (the test packet context's pattern buffer).
uint8_t* LLM_eptmExpected(uint16_t* length);

// The baseband's entries (the frame interrupt's test frames): each reads the frame
// and calls the counting above.
void LLM_eptmOnRxDone(SLC_TestPktCtx* c);
void LLM_eptmCountRx(SLC_TestPktCtx* c);
void LLM_eptmCountRxResult(SLC_TestPktCtx* c);
void LLM_eptmCountTx(SLC_TestPktCtx* c);
uint32_t LLM_eptmCheckRxHeader(SLC_TestPktCtx* c);
uint32_t LLM_eptmCheckRxPayload(SLC_TestPktCtx* c);
void LLM_eptmStepPattern(SLC_TestPktCtx* c);
void LLM_eptmSendComplete(SLC_TestPktCtx* c);
