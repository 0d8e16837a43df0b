// The radio manager: the serial register interface to the Bluetooth/FM radio
// chip, its self-test at start, the configuration sequence that loads its
// register settings (at start, at HCI reset and after every wake), the clock-level
// votes that move the radio between its low-clock and high-clock states, and the
// sequencer port through which the link controller changes channel, power and
// mode. Calibration, temperature compensation and the correlator thresholds are
// in pfal_rm_cal.h.
#pragma once

#include <cstdint>

struct SYS_AccessCode;

// Register access results.
constexpr int PFAL_RM_HW_OK = 0;
constexpr int PFAL_RM_HW_BUSY = -1;
constexpr int PFAL_RM_HW_TIMEOUT = -2;
constexpr int PFAL_RM_HW_ERROR = -3;
constexpr uint32_t PFAL_RM_HW_STATUS_POLLS = 500;

// Hardware blocks.
constexpr uint32_t PFAL_RM_SERIAL_CMD = 0xFB480000;
constexpr uint32_t PFAL_RM_SERIAL_STATUS = 0xFB480004;
constexpr uint32_t PFAL_RM_SEQ_BASE = 0xFB4A0000;  // +0 mode, +4, +8, +0xA0 control, +0xA4 table
constexpr uint32_t PFAL_RM_SEQ_PORT = 0xFB4AFFFC;
constexpr uint32_t PFAL_RM_CLOCK_CTRL = 0xFB440080 + 0x20;

// The sequencer port register that takes the radio channel: the set-ups pass the
// channel their hop selection (with its AFH remap) chose.
constexpr uint32_t PFAL_RM_HW_CHANNEL_PORT_REG = 0x01;

// Item 35: Tx power codes of slots 0-9 (bytes 0-9), trims for registers 370-389
// (bytes 10-29) and 364-367 (30-33), register 0x244 (byte 34). Its tail record
// starts at byte 10: the enabled-slot mask at tail bytes 10-11 and the eight
// selected slots at tail bytes 12-19 share their bytes with trims 20-29.
constexpr uint32_t PFAL_RM_ITEM35_TAIL = 10;

constexpr uint32_t PFAL_RM_VOTE_CLIENTS = 5;
constexpr uint32_t PFAL_RM_SLOTS = 10;
constexpr uint32_t PFAL_RM_SNAPSHOT_WORDS = 255;

// The radio state record.
struct PFAL_RM_HW_State {
  uint8_t configured;
  uint8_t calibrated_once;
  uint8_t chip_variant;
  uint8_t power_managed;
  uint8_t fixups;  // the chip fix-ups of the configuration sequence are wanted
  uint16_t chip_id;
  const uint32_t* reg_table;  // {count, count × {u16 register, u8 value, u8 0}}
  void* gpio;                 // pin-control device handle
  void* clock;                // clock device handle
  uint32_t clock_id;
  void* intc;
  void* radio_event;
  uint8_t slots[PFAL_RM_SLOTS];
  uint8_t slot_count;
  uint8_t selected_pos[8];  // list positions of the eight selected slots
  uint8_t reg608;           // saved register-608 image
  uint8_t votes[PFAL_RM_VOTE_CLIENTS];
  uint8_t level;
  uint32_t self_test_mask;
  // Statistics of the vendor status command.
  uint32_t config_runs[3];    // by reason
  uint32_t access_faults[3];  // busy, timeout, error
  uint32_t clock_ups, clock_downs;
  uint16_t power_mode;  // the last power-mode code voted
};
extern PFAL_RM_HW_State PFAL_RM_HW_state;
extern uint32_t PFAL_RM_HW_snapshots[4][PFAL_RM_SNAPSHOT_WORDS];

// Register blocks A, B, C of the host's configuration ({u8 count, 3 bytes, count
// {register, value} pairs}, written at bases 0x200, 0x100, 0 when item 39 bits 1, 5,
// 6 ask), and the host's hardware-word list ({count, count {address, value}}): null
// while the host gave none.
extern const uint8_t* PFAL_RM_HW_regBlocks[3];
extern const uint32_t* PFAL_RM_HW_hostWords;
constexpr uint32_t PFAL_RM_HOST_WORDS_MAX = 64;

// Register access.
int PFAL_RM_HW_RegAccess(uint32_t read, uint16_t reg, uint8_t* value);
uint8_t PFAL_RM_HW_RegRead(uint16_t reg);
void PFAL_RM_HW_RegWrite(uint16_t reg, uint8_t value);
// n registers base + pairs[2i] = pairs[2i + 1], under the database lock.
void PFAL_RM_HW_WriteRegList(uint32_t n, const uint8_t* pairs, uint16_t base);

// Life cycle.
void PFAL_RM_HW_Init(void);
void PFAL_RM_HW_StartConfig(void);
void PFAL_RM_HW_ResetConfig(void);
void PFAL_RM_HW_RunConfigSeq(void);
void PFAL_RM_HW_ConfigSequence(uint32_t reason);
void PFAL_RM_HW_MapEnabledSlots(void);
void PFAL_RM_HW_DebugSnapshot(uint32_t k);
void PFAL_RM_HW_ChipFixups(void);
void PFAL_RM_HW_SelectChipItems(void);
void PFAL_RM_HW_ApplyRegImage(void);
uint32_t PFAL_RM_HW_SelfTest(void);
const uint32_t* PFAL_RM_HW_TableForChip(uint16_t chip_id);

// Clock levels.
void PFAL_VoteClockLevel(uint32_t client, uint32_t level);
void PFAL_VoteClockMax(void);
void PFAL_RM_HW_ClockDown(void);
void PFAL_RM_HW_ClockUp(void);
void PFAL_RM_HW_AttachIrq(void);
void PFAL_RM_HW_Isr(void* context);
void PFAL_RM_HW_SeqInit(void);
extern const uint16_t PFAL_RM_HW_seqTable[32];
extern const uint16_t PFAL_RM_HW_powerModes[6];

// Sequencer port operations.
void PFAL_RM_HW_SeqWriteBlock(const uint8_t p[14]);
void PFAL_RM_HW_SeqWrite(uint32_t word);
void PFAL_RM_HW_SeqSetPower(uint32_t slot_index);
void PFAL_RM_HW_SeqSetPowerDirect(uint32_t slot);
void PFAL_RM_HW_SeqSetMode(uint32_t mode);
// LE test record: test channel, a non-zero byte, two bytes, the per-channel
// byte, and a u16.
struct PFAL_RM_LeTestRecord {
  uint8_t channel;
  uint8_t mode;
  uint8_t b3, b4;
  uint8_t per_channel;
  uint16_t word;
};
void PFAL_RM_HW_SeqLeTest(const PFAL_RM_LeTestRecord* r);
// The 14-byte radio block of an access code: its sync word, threshold word
// (least significant byte first), threshold parameter and marker.
void PFAL_RM_HW_LoadAccessCode(const SYS_AccessCode* code);
void PFAL_RM_HW_SetChannel(uint32_t channel);

// Single-register helpers.
void PFAL_RM_HW_Reg608Off(void);
void PFAL_RM_HW_Reg608Restore(void);
void PFAL_RM_HW_SetReg474(void);
void PFAL_RM_HW_WriteTrimRegs(void);
uint16_t PFAL_RM_HW_Measure(uint32_t selector);
uint32_t PFAL_RM_HW_Identity(uint32_t value);

// The statistics record of the vendor status command (83 bytes).
constexpr uint32_t PFAL_RM_STATS_BYTES = 83;
void PFAL_RM_ReadStatistics(uint8_t* out, uint32_t n);
