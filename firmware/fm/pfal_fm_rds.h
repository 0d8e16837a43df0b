// The chip's RDS units: the receive intake (the demodulator started and stopped,
// coherent or non-coherent, synchronisation watched, blocks checked and gathered
// into groups for the decoder, re-attempts on the FM timers 8 and 9) and the
// transmit encoder (groups latched for the air, started and stopped for the
// transmit state machine).
#pragma once

#include <cstdint>

// Latches one group {A, B, C, D} for the encoder's next transmission.
void PFAL_FM_RDS_TX_LoadGroup(const uint16_t blocks[4]);
void PFAL_FM_RDS_TX_Start(void);
void PFAL_FM_RDS_TX_Stop(void);

constexpr uint32_t PFAL_FM_RDS_BASE = 0xFB190080;

// Intake states.
constexpr uint8_t PFAL_FM_RDS_STARTED = 0;
constexpr uint8_t PFAL_FM_RDS_SYNC = 1;
constexpr uint8_t PFAL_FM_RDS_NO_SYNC = 2;
constexpr uint8_t PFAL_FM_RDS_REATTEMPT = 3;
constexpr uint8_t PFAL_FM_RDS_RISQM_MAX = 31;

struct PFAL_FM_RDS_Vars {
  uint8_t state;
  uint8_t group[4][3];  // blocks A, B, C (or C'), D: low byte, high byte, quality
  uint8_t bre_index, bre_size, bre_threshold, bre_mode;
  uint8_t bre_window[8];
  uint8_t bre_fail;
  uint8_t risqm_size, risqm_index, risqm_stored;
  uint16_t risqm_threshold, risqm_counter, risqm_average;
  uint16_t risqm_samples[PFAL_FM_RDS_RISQM_MAX];
  uint32_t sum1, sum2;
  uint8_t first_flag, exponent, metric_started;
  uint32_t metric_count;
  uint16_t value1, value2, ratio, metric_threshold;
  uint16_t taken, rejected, bre_rejected;
  uint8_t sync_word[2];
  uint8_t sync_phase;
  uint8_t variant;
  uint8_t last_slot;
  uint8_t types[4];  // 1 A, 2 B, 3 C, 4 C', 5 D
};
extern PFAL_FM_RDS_Vars PFAL_FM_RDS;
// Consecutive re-attempts; a start leaves it, a sync and a long re-attempt zero it.
extern uint8_t PFAL_FM_RDS_ReattemptCount;

void PFAL_FM_CORE_RdsSelectMode(void);
void PFAL_FM_RDS_SelectMode(void);
void PFAL_FM_RDS_Start(void);
void PFAL_FM_RDS_Stop(void);
void PFAL_FM_RDS_ResetEngine(void);
void PFAL_FM_RDS_Isr(uint32_t status);
void PFAL_FM_RDS_TimerExpiry(uint8_t timer);
void PFAL_FM_RDS_LoadConfig(void);
void PFAL_FM_RDS_Reattempt(void);
