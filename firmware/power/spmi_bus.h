// The SPMI bus on this processor's channel of the PMIC arbiter: register reads,
// writes, read-modify-writes and bus commands, each polled to completion and
// recorded in a trace ring. It initialises itself on first use.
#pragma once

#include <cstdint>

enum SpmiBus_ResultType : uint32_t {
  SPMI_BUS_SUCCESS = 0,
  SPMI_BUS_FAILURE_INIT_FAILED = 1,
  SPMI_BUS_FAILURE_INVALID_PARAMETER = 2,
  SPMI_BUS_FAILURE_TRANSACTION_DENIED = 4,
  SPMI_BUS_FAILURE_TRANSACTION_FAILED = 5,
  SPMI_BUS_FAILURE_TRANSACTION_DROPPED = 6,
  SPMI_BUS_FAILURE_TRANSACTION_TIMEOUT = 7,
  SPMI_BUS_FAILURE_SERIAL_CLK_IS_OFF = 8,
  SPMI_BUS_FAILURE_AHB_CLK_IS_OFF = 9,
};

uint32_t SpmiBus_Init(void);  // initialise if needed
void SpmiBus_DeInit(void);
uint32_t SpmiBus_ReadLong(uint32_t slave, uint32_t priority, uint32_t address, uint8_t* data, uint32_t length,
                          uint32_t* read);
uint32_t SpmiBus_WriteLong(uint32_t slave, uint32_t priority, uint32_t address, const uint8_t* data,
                           uint32_t length);
uint32_t SpmiBus_ReadModifyWriteLongByte(uint32_t slave, uint32_t priority, uint32_t address, uint32_t value,
                                         uint32_t mask, uint8_t* written);
uint32_t SpmiBus_Command(uint32_t slave, uint32_t priority, uint32_t command);

// The trace ring's entries (10) and the last failing transaction, for crash analysis.
struct SpmiBus_TraceEntry {
  uint8_t in_use, completed, result, type;  // type: 1 read, 2 write, 3 read-modify-write, 4 command
  uint32_t slave, address, length;
  uint64_t start, end;
};
const SpmiBus_TraceEntry* SpmiBus_Trace(uint32_t index);
const SpmiBus_TraceEntry* SpmiBus_LastFailure(void);
