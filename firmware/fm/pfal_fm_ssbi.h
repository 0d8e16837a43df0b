// The FM radio block's serial register bus (15-bit addresses of 8-bit registers,
// reached through the bus master's command and status words), the write-through
// stores into the host register file, and the register-write log.
#pragma once

#include <cstdint>

// Result codes of the bus operations.
constexpr int8_t PFAL_FM_SSBI_OK = 0;
constexpr int8_t PFAL_FM_SSBI_BUSY = -1;     // a transaction was in progress before ours
constexpr int8_t PFAL_FM_SSBI_TIMEOUT = -2;
constexpr int8_t PFAL_FM_SSBI_DENIED = -3;

constexpr uint32_t PFAL_FM_SSBI_CMD_REG = 0xFB1C0000;
constexpr uint32_t PFAL_FM_SSBI_STATUS_REG = 0xFB1C0004;

// Reads one register into *value (left as it was when the read fails).
int8_t PFAL_FM_SSBI_Read(uint16_t address, uint8_t* value);
int8_t PFAL_FM_SSBI_Write(uint16_t address, uint8_t value);
// Read, OR in (clear) the mask, write back; a failed read writes nothing.
int8_t PFAL_FM_SSBI_SetBits(uint16_t address, uint8_t mask);
int8_t PFAL_FM_SSBI_ClearBits(uint16_t address, uint8_t mask);

// Stores into the host register file FM_REG: registers 64 and up are dropped.
void PFAL_I2C_EDL_WriteRegs(uint8_t first, uint8_t count, const uint8_t* bytes);
void PFAL_I2C_EDL_WriteReg(uint8_t reg, uint8_t value);
void PFAL_I2C_EDL_SetReg(uint8_t reg, uint8_t value);

// The register-write log (platform variants 3 and 8): a 64-byte ring keeping one
// slot free, records 0x5A, address high, address low, value.
void PFAL_FM_RegLog(uint16_t address, uint8_t value);
struct PFAL_FM_RegLogRing {
  uint8_t bytes[64];
  uint8_t write;
  uint8_t read;
  uint8_t empty;
};
extern PFAL_FM_RegLogRing PFAL_FM_RegLogState;
void PFAL_FM_RegLogReset(void);
