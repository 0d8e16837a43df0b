// The transmit protocol engine (TPE): access to its hardware rate table through the
// command and data registers. Part of the HAL library.
#pragma once

#include <cstdint>

struct tHalMacContext;

constexpr uint32_t HAL_TPE_RATE_CMD = 0xfb082040;   // bit 31 ready, row at 21, low half at 3
constexpr uint32_t HAL_TPE_RATE_DATA = 0xfb082044;  // the 10-bit high half
constexpr uint32_t HAL_TPE_INDOOR_NAV = 0xfb08203c;
constexpr uint32_t HAL_TPE_RATE_READY = 1u << 31;

// Writes one row (bits 0-17 and 18-27 of its hardware word); 5 when the engine was
// not ready on entry or did not take the command.
uint32_t halTpe_RateTableWrite(tHalMacContext* pMac, uint32_t row, uint32_t low18, uint32_t high10);
// Reads one row back; 5 when the engine was not ready or did not answer.
uint32_t halTpe_RateTableRead(tHalMacContext* pMac, uint32_t row, uint32_t* low18, uint32_t* high10);
