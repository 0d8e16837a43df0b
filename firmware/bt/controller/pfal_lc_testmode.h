// The link controller's side of the Bluetooth test modes: the transmitter's
// fixed-channel set-up with its test header, the loopback of a received payload,
// the synchronous test reception and its hand-over of payload chunks, the
// task-level bit-error count against the expected pattern, the fixed-channel
// set-ups of a test, and the channel power measurement of the vendor command.
#pragma once

#include <cstdint>

#include "bt_buf.h"

// The test record the link manager's test mode keeps (one; null while no test
// runs): what the receive side compares against and where the chunks go.
struct PFAL_LC_TestRecord {
  uint8_t scenario;          // 4 PRBS9, any other a repeated pattern byte
  uint8_t pattern;           // the pattern byte
  uint16_t expected_length;  // payload bytes a test packet carries
  uint8_t row;               // packet-type table row of the test packets
  uint8_t link_index;        // the test link's index into the statistics
  uint8_t loopback_mode;     // 2: loopback (no synchronous counting)
  uint8_t packet_code;       // the test packet's TYPE
  uint32_t packet_length;    // the synchronous receive length word (register 0x0D8)
  BT_BufQueue rx_queue;            // payload chunks for the bit-error count
};
extern PFAL_LC_TestRecord* PFAL_LC_testRecord;

// Per test link index, seven words: word 4 payload bit errors (and missing bits),
// word 5 errors of the first payload byte, word 6 of the last byte.
constexpr uint32_t PFAL_LC_TEST_STAT_WORDS = 7;
constexpr uint32_t PFAL_LC_TEST_STAT_LINKS = 32;
extern uint32_t (*PFAL_LC_testStats)[PFAL_LC_TEST_STAT_WORDS];

// The chunk header of a queued test payload: {u8 marker (2 first, 1 continuation),
// u8 test link index, u16 length}, then the bytes.
constexpr uint8_t PFAL_LC_CHUNK_FIRST = 2, PFAL_LC_CHUNK_NEXT = 1;
constexpr uint32_t PFAL_LC_CHUNK_HEADER = 4;

// Bits set in a byte (the nibble table).
uint32_t PFAL_LC_PopCount8(uint8_t v);

void PFAL_LC_StartTestMode(uint32_t code, uint32_t channel_index, uint32_t radio_channel, uint32_t pattern_word,
                           uint32_t length);
void PFAL_LC_SetupTestTxHeader(uint32_t code, uint32_t pattern_word, uint32_t length);
extern uint32_t PFAL_LC_testRadioChannel;  // the radio channel the transmitter test was started on
// A loopback's echo: the received payload (a DV's data part) from the receive
// area, and the received voice part (a DV's voice field) from the voice area.
void PFAL_LC_AddLoopbackPayload(uint32_t length);
void PFAL_LC_AddLoopbackVoice(uint32_t length);
// The voice part of a synchronous test type lands in the voice area; so does a
// DV's voice field in a loopback.
void PFAL_LC_SetupTestSyncRx(void);
void PFAL_LC_QueueSyncTestRx(void);
void PFAL_LC_TestRxBitErrors(void);
// The test's transmit (receive) channel of a single-frequency test (the test-mode
// packet context), else nothing.
void PFAL_LC_SetupFixedChannelTx(void);
void PFAL_LC_SetupFixedChannelRx(void);
// The mean level of `count / 2` pairs of samples (at least one) on a channel, in dB.
int32_t PFAL_LC_MeasureChannelPower(uint8_t channel, uint8_t count);
