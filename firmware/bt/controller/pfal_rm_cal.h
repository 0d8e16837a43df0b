// Radio calibration (run at the end of every configuration sequence), the
// periodic temperature compensation of the link manager's radio-service event,
// and the correlator thresholds of BR/EDR sync words, LE access addresses and ANT
// sync words. Registers are written and read through the radio manager.
#pragma once

#include <cstdint>

struct SYS_AccessCode;
struct SYS_LeSyncContext;

// Item 85 (90 bytes), the calibration record: word 0 the enables, then the
// search limits and thresholds this calibration reads.
enum : uint32_t {
  PFAL_RM_CAL_PROCESS = 1u << 0,
  PFAL_RM_CAL_SECOND = 1u << 1,
  PFAL_RM_CAL_SWEEP = 1u << 17,
  PFAL_RM_CAL_OFFSET = 1u << 18,
  PFAL_RM_CAL_REGULATOR = 1u << 19,
};
constexpr uint32_t PFAL_RM_I85_SOURCE = 4;        // bit 0: corner and fine index from bytes 5, 6
constexpr uint32_t PFAL_RM_I85_CORNER = 5;
constexpr uint32_t PFAL_RM_I85_FINE = 6;
constexpr uint32_t PFAL_RM_I85_RING_THRESH = 8;   // eight ascending u16 ring counts
constexpr uint32_t PFAL_RM_I85_SECOND_THRESH = 24;  // four u16 (selector 1), two u16 (selector 0)
constexpr uint32_t PFAL_RM_I85_STEP_MASK = 36;    // u16: the sweep's steps
constexpr uint32_t PFAL_RM_I85_SWEEP_FIRST = 38;  // search range and step
constexpr uint32_t PFAL_RM_I85_SWEEP_LAST = 39;
constexpr uint32_t PFAL_RM_I85_SWEEP_STEP = 40;
constexpr uint32_t PFAL_RM_I85_FLAGS = 41;        // bit 1: keep register 112
constexpr uint32_t PFAL_RM_I85_MEASURE = 42;      // bits 4-6 of register 0xA0 in a measurement
constexpr uint32_t PFAL_RM_I85_SELECTOR_A = 44;   // five entries
constexpr uint32_t PFAL_RM_I85_SELECTOR_B = 49;   // three entries

constexpr uint32_t PFAL_RM_MEASURE_POLLS = 100;
constexpr uint32_t PFAL_RM_TONE_TRIES = 40;
constexpr uint32_t PFAL_RM_REGULATOR_POLLS = 900;
constexpr uint32_t PFAL_RM_TICKS_PER_SECOND = 3200;

// Registers of the saved-register record, in its order.
constexpr uint16_t PFAL_RM_SAVED_REGS[18] = {339, 368, 369, 341, 295, 296, 329, 345, 499,
                                             362, 363, 564, 360, 361, 516, 515, 563, 608};

struct PFAL_RM_CalState {
  uint8_t saved[18];
  uint32_t saved_words[8];  // registers 700-731, four a word, least significant first
  uint8_t saved_extra[5];   // registers 574, 573, 475, 476, 477
  uint8_t saved_565[8];     // registers 565-572
  uint8_t corner, corner_fine;
  uint32_t index_a, index_b;
  uint8_t selector_a, selector_b;
  const uint8_t* correction;  // item 87's sub-table of the corner
  int8_t temp_offset;
  uint8_t started, pending;
  uint16_t raw;
  uint16_t filtered;  // × 8
  uint8_t temp_code, band, half_band;
  uint32_t next_time;
  uint8_t regulator[3];
  uint8_t regulator_ok;
  uint8_t reg112;  // kept when item 85's flag byte asks
  uint32_t faults;
};
extern PFAL_RM_CalState PFAL_RM_cal;

// Installed by the radio manager's init.
extern void (*PFAL_RM_HW_calibrateHook)(uint32_t reason);
extern void (*PFAL_RM_HW_serviceHook)(void);

void PFAL_RM_HW_Calibrate(uint32_t reason);  // 0 start, 1 HCI reset, 2 wake
void PFAL_RM_HW_ServiceRadio(void);
uint16_t PFAL_RM_HW_TempFilter(int32_t x, int32_t y, int32_t a, int32_t n);
// The measurement engine: the 24-bit signed result, or INT32_MIN after 100 polls.
int32_t PFAL_RM_HW_MeasureEngine(void);
// Smallest measurement of `reg` over [first, last] in `step`; the best value.
uint8_t PFAL_RM_HW_SweepSearch(uint16_t reg, uint8_t first, uint8_t last, uint8_t step);
void PFAL_RM_HW_SweepCalibration(void);

int32_t PFAL_RM_HW_RoundShift(int32_t x, uint8_t s);
// The threshold word of a sync word of `bits` bits (bit 0 of byte 0 first) with the
// seven parameter words `params` and the configured word whose bits 24-29 it keeps;
// kind 0 BR/EDR, 1 LE, 2 ANT.
uint32_t PFAL_RM_HW_CorrThreshold(const uint8_t* word, uint32_t bits, const uint8_t* params, uint32_t configured,
                                  uint32_t kind);
void PFAL_RM_HW_BrCorrThreshold(SYS_AccessCode* r, uint32_t bits);
void PFAL_RM_HW_LeCorrThreshold(SYS_LeSyncContext* ctx, uint32_t bits);
// ANT sync record: the sync word, its parameter block and configuration word and
// byte, and what the computation gives.
struct PFAL_RM_AntSync {
  uint8_t sync_word[8];
  const uint8_t* params;
  uint32_t configured;
  uint8_t config_byte;
  uint32_t threshold;
  uint8_t param;
  uint8_t marker;
};
void PFAL_RM_HW_AntCorrThreshold(PFAL_RM_AntSync* r, uint32_t bits);
