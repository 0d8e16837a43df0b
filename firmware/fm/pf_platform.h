// The FM platform's small services: the fault report, the diagnostic packet log,
// the last-error record, the debug switches and pins, the manual-tune flag, the
// byte ring, the platform variant and the chip information the chip layer asks.
#pragma once

#include <cstdint>

// Logs "FaultFile: %s" when a file is given, then "FaultLine: %d" when a line is.
void PFAL_FM_DBG_Fault(const char* file, uint32_t line);

// Packet directions of the log: 0 and 1 the event builders, 2 a command read from
// the port, 3 an event written to it.
constexpr uint32_t PF_LOG_DIR_CMD_RX = 2;
constexpr uint32_t PF_LOG_DIR_EVT_TX = 3;
constexpr uint16_t PF_LOG_CODE_DIR0 = 0x14CC;
constexpr uint16_t PF_LOG_CODE_OTHER = 0x14CD;
constexpr uint16_t PF_LOG_CODE_CMD_RX = 0x158D;
constexpr uint16_t PF_LOG_CODE_EVT_TX = 0x158E;
void PF_LogPacket(uint8_t first, uint32_t direction, const uint8_t* data, uint32_t length);

void PF_SetLastError(uint8_t kind, uint8_t detail1, uint8_t detail2);
void PF_GetLastError(uint8_t out[3]);

void PF_EnableDebugPins(void);
void PF_SetSwitch1(void);
void PF_SetSwitch2(void);
uint8_t PF_GetSwitch1(void);
uint8_t PF_GetSwitch2(void);
uint8_t PF_DebugPinsEnabled(void);
// The debug-pin register byte of the processor's register space.
constexpr uint32_t PF_DEBUG_PIN_ADDR = 0x9404;
void PF_DebugPinsSet(uint32_t mask);
void PF_DebugPinsClear(uint32_t mask);
void PF_DebugDigit(uint32_t value);
void PF_DebugHex16(uint16_t value);

uint32_t PF_GetPlatformVariant(void);

// The chip information record that "tmc" fills at start-up, before any module's
// set-up: the chip (RF) version is its chip id, the digital revision its class.
uint32_t ChipInfo_GetVersion(void);
uint32_t ChipInfo_GetRevision(void);

// Set by a manual tune and a search completion; the tune status event reads and
// clears it.
void PF_SetManualTuneFlag(uint8_t value);
uint8_t PF_GetManualTuneFlag(void);

// A byte ring over a caller's buffer; it holds at most size - 1 bytes.
struct PF_Ring {
  uint8_t* start;
  uint8_t* end;  // the last usable byte
  uint8_t* write;
  uint8_t* read;
};
void PF_RingInit(PF_Ring* ring, uint8_t* buffer, uint16_t size);
void PF_RingReset(PF_Ring* ring);
uint16_t PF_RingCount(const PF_Ring* ring);
uint16_t PF_RingRead(PF_Ring* ring, uint8_t* destination, uint16_t n);
uint16_t PF_RingWrite(PF_Ring* ring, const uint8_t* source, uint16_t n);
