// Per-packet services the baseband's frame-interrupt and scheduling code call for
// a connection: programming the transmit hardware for its next packet, keeping its
// received-signal measures, the transmit-state byte, and the statistics record
// fetched at start-up. They run in the caller's context and take no lock.
#pragma once

#include <cstdint>

#include "bt_llm.h"

// The measure flag byte: the measures hold a first sample.
constexpr uint8_t LLM_TXP_FIRST_SAMPLE = 0x10;

// Transmit slot indices the statistics count (larger ones are not counted).
constexpr uint32_t PF_TXP_SLOT_INDICES = 16;

void PF_TXP_SubmitPacket(LLM_LmRecord* conn, uint32_t slot_index);
void PF_TXP_UpdateLinkAverages(LLM_LmRecord* conn);
uint32_t PF_TXP_ReadMeasurement(void);
uint32_t PF_TXP_AverageStep(uint32_t sample, uint32_t average, uint32_t shift);
uint32_t LLM_smoothMeasureLe(uint32_t sample, uint32_t average);
void PFAL_LC_SetLinkTxPowerIndex(LLM_LmRecord* conn, uint8_t value);

// The power-control parameter record: the scales of the received level register's
// range codes 3 (byte 16) and 1 (byte 17).
enum : uint32_t { LLM_PC_SCALE_RANGE3 = 16, LLM_PC_SCALE_RANGE1 = 17, LLM_PC_PARAMS_SIZE = 32 };
extern uint8_t LLM_powerControlParams[LLM_PC_PARAMS_SIZE];
