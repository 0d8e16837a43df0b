// Tuning of the FM radio block: a band-relative channel becomes the injection side,
// the local-oscillator code and the synthesizer word, the front-end codes from the
// per-frequency tables, the demodulator's rotation and DC offset, and the
// oscillator gain code measured after each tune.
#pragma once

#include <cstdint>

struct PFAL_FM_SynthWord {
  uint8_t band;       // 0, 1, 2: divider factor 28, 32, 36
  uint8_t low;        // 0..7
  uint8_t high;
  uint32_t fraction;  // 23 bits
};

// The receive table (161 bytes, one per four raw channels) followed by the
// transmit table; item 62 reads and writes them in segments of 15 bytes.
constexpr uint32_t PFAL_FM_FREQ_TABLE_LEN = 161;
extern uint8_t PFAL_FM_FreqTable[2 * PFAL_FM_FREQ_TABLE_LEN];

constexpr uint32_t PFAL_FM_ROTATION_BASE = 0xFB1900C0;

void PFAL_FM_CORE_Tune(uint16_t channel);
uint8_t PFAL_FM_CORE_GetSide(void);
void PFAL_FM_CORE_SetSide(uint8_t side);
int16_t PFAL_FM_CORE_SelectSide(uint16_t raw);
void PFAL_FM_CORE_LoadSideOffsets(void);
void PFAL_FM_CORE_CalcSynth48(PFAL_FM_SynthWord* out, int16_t lo);
void PFAL_FM_CORE_CalcSynth(PFAL_FM_SynthWord* out, int16_t lo);
void PFAL_FM_CORE_SetRotation(uint16_t raw);
void PFAL_FM_CORE_SetFrontEnd(int16_t raw);
void PFAL_FM_CORE_SetTxFrontEnd(int16_t raw);
void PFAL_FM_CORE_CalVco(int16_t lo);
uint8_t PFAL_FM_CORE_WaitVcoDone(void);
void PFAL_FM_CORE_PeriodicVcoCheck(void);
void PFAL_FM_ApplyFilterCodes(void);
void PFAL_FM_TableToItem(void);
void PFAL_FM_ItemToTable(void);

// The divider band of an LO code (10 kHz steps from 76 MHz) and its factor.
uint8_t PFAL_FM_LoBand(int32_t lo);
uint32_t PFAL_FM_BandFactor(uint8_t band);
