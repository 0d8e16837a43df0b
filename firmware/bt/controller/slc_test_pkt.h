// The test-mode packet context: the state the frame interrupt keeps while the
// controller is the device under test (the tester's test-control parameters, the
// payload pattern and buffers, the radio settings applied before each test frame),
// while it runs the enhanced production test, with the test job's timing, and
// while it runs the LE transmitter or receiver test (the pattern and buffers the
// transmitter's payload is refilled from before each packet). One per controller;
// the link manager's LE test takes it as SLC_ANT_AllocContext.
#pragma once

#include <cstdint>

struct LLM_LinkRecord;
struct SLC_DispatchJob;

// One entry of the test packet-type table (8 bytes), by group (0 basic rate, 1 the
// EDR ACL types, 2 the EDR eSCO types) and TYPE.
struct SLC_TestPktType {
  uint16_t max_length;   // the type's largest payload
  uint16_t voice_bytes;  // the synchronous part of the payload (DV 10, HV/EV all, ACL 0)
  uint8_t slots;         // slots the packet covers
  uint8_t type_class;    // SLC_PKT_* kind (0 when the group has no such type)
  uint8_t header_bytes;  // payload header bytes (0, 1 or 2)
  uint8_t rate;          // 0 GFSK, 1 pi/4-DQPSK, 2 8DPSK
};
extern const SLC_TestPktType SLC_TestPktTypeTable[3][16];

constexpr uint32_t SLC_TEST_BUFFERS = 4;
struct SLC_TestPktCtx {
  LLM_LinkRecord* link;
  uint8_t* buffers[SLC_TEST_BUFFERS];
  uint16_t lengths[SLC_TEST_BUFFERS];
  uint8_t count;
  uint8_t scenario;       // 0 pause, 1-4 and 9 transmit, 5-8 loopback, 0xFF exit
  uint8_t hopping;        // 0 single frequency, 1 hopping
  uint8_t tx_freq, rx_freq;  // frequency index + 2
  uint8_t power_control;
  uint8_t poll_period;    // 0 is stored as 1
  uint8_t packet_type;    // low nibble TYPE, high nibble group
  uint16_t length;        // test sequence length, bytes
  uint8_t pattern;
  uint8_t whitening;      // 1 on
  uint8_t s_hopping, s_tx_freq, s_rx_freq, s_whitening;  // copies taken at apply time
  uint8_t max_length_option;  // the payload is 1021 bytes whatever the length
  // The frame interrupt's test timing (test-mode and enhanced-test jobs).
  SLC_DispatchJob* job;
  uint32_t end_instant;   // 28-bit clock; bit 30: kind 31 has run
  uint32_t next_instant;  // the transmitter's next packet
  uint8_t interval;       // units of 4 ticks
  uint8_t test_kind;      // 1 device under test, 2 enhanced production test
  uint8_t end_flag;       // 1: the enhanced test is to end
  // Enhanced production test.
  uint8_t channels[5];        // frequency index + 2
  uint8_t channel_index, start_index;
  uint8_t channel_mode;       // 0 five-channel cycle, 1 fixed
  uint8_t pattern_selector;   // 254: step the pattern sequence
  uint8_t payload_kind, saved_kind;
  uint8_t link_slot;
  uint8_t test_opcode, rate;
  uint8_t record[5];          // the test record's copy in the control payload
  uint8_t mode;               // 1 control exchange, 2 test packets
  // The widened reception a slave's enhanced test starts with: mode (5 test),
  // widening and its base (us), window length, attempts, anchor instant.
  struct {
    uint8_t mode;
    uint32_t widening_us, widening_base_us;
    uint16_t window;
    uint8_t attempts;
    uint32_t anchor;
  } widened;
  // The enhanced test's frame counting: the received level's average, the test
  // count and its limit (0: none).
  uint32_t level_average;
  uint8_t level_seeded;
  uint32_t test_count, test_count_limit;
  // The second set of packet fields, for a re-transmission.
  uint8_t retx_packet_type;
  uint16_t retx_length;
  // The link manager's LE test: a status byte cleared at each start, and its
  // enhanced flag (an enhanced test's transmitter test with hop).
  uint8_t le_status;
  uint8_t le_enhanced;
};
extern SLC_TestPktCtx* SLC_testPkt;  // null while no test runs

// The module's test state (0 off, 1 paused, 2 re-apply, 3 loopback running, 4
// stopped by LMP, 5 transmit running) and flags byte (bit 2 single frequency;
// high nibble 2 while a test-control acknowledgement is pending, then 3).
extern uint8_t SLC_testState;
extern uint8_t SLC_testFlags;
constexpr uint8_t SLC_TEST_OFF = 0, SLC_TEST_PAUSED = 1, SLC_TEST_REAPPLY = 2, SLC_TEST_LOOPBACK = 3,
                  SLC_TEST_STOPPED = 4, SLC_TEST_TRANSMIT = 5;
// The transmitter's period between test packets: 32 half-slots.
constexpr uint32_t SLC_TEST_PERIOD_TICKS = 32;
// The test interval of a new context (units of 4 ticks): every frame. Every frame
// of the test link is then a test frame, so in a single-frequency test the link
// receives and transmits on the test frequencies in all its slots (the hopping
// ordinary frames would miss the tester there, its acknowledgements among them).
// The transmitter still sends its packet once per period; the frames between send
// NULLs.
constexpr uint8_t SLC_TEST_DEFAULT_INTERVAL = 1;

// The frame scheduler's reset: the context and its buffers go.
void SLC_TestModeFree(void);
SLC_TestPktCtx* SLC_TestPkt_AllocContext(void);
void SLC_TestPkt_FreeContext(void);
// The link manager's names of the allocation and the free (its LE test), each
// under the buffer lock: the context (null when the pools are empty), cleared.
SLC_TestPktCtx* SLC_ANT_AllocContext(void);
void SLC_ANT_FreeContext(void);
void SLC_TestPkt_Reset(void);
void SLC_TestPkt_ClearBuffers(SLC_TestPktCtx* c);
// The tester's test-control parameters (a link-manager PDU buffer: byte 3 the
// scenario, 4 hopping, 5 and 6 the frequencies, 7 power control, 8 poll period,
// 9 packet type, 10-11 the length). 0, or 0x1E (invalid parameters: a frequency
// index above 78) with nothing stored and the test left paused.
uint8_t SLC_TestPkt_Configure(LLM_LinkRecord* link, const uint8_t* params);
// The enhanced production test commands (a command buffer, see slc_test_pkt.cpp
// for the layouts): a test link set-up (sub-commands 0, 1, 4, 6) and a test
// sequence (32, 33). 1, or 0 when the link-record slot is above 7.
uint32_t SLC_TestPkt_ConfigureFromTestCmd(LLM_LinkRecord* link, const uint8_t* cmd);
uint32_t SLC_TestPkt_ConfigureFromEptmCmd(LLM_LinkRecord* link, const uint8_t* cmd);
// The default test configuration (12 bytes, see slc_test_pkt.cpp).
constexpr uint32_t SLC_TEST_CONFIG_BYTES = 12;
extern const uint8_t SLC_TestDefaultConfig[SLC_TEST_CONFIG_BYTES];
void SLC_TestPkt_RefreshDispatch(void);
void SLC_TestPkt_Apply(void);
void SLC_TestPkt_Frame(void);
uint32_t SLC_TestPkt_AllocPayload(uint32_t length, SLC_TestPktCtx* c);
void SLC_TestPkt_FillPayload(SLC_TestPktCtx* c);
void SLC_TestPkt_BuildTxDescriptor(LLM_LinkRecord* link, const uint8_t* payload, uint16_t length);
void SLC_TestPkt_Xor55(uint8_t* buffer, uint32_t count);
uint32_t SLC_TestPkt_Match2(const uint8_t* bytes, uint8_t a, uint8_t b);
// The test packet-type entry of the context's packet type.
const SLC_TestPktType& SLC_TestPkt_Type(const SLC_TestPktCtx* c);
