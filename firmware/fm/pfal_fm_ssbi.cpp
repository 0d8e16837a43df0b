#include "pfal_fm_ssbi.h"

#include "bt_buf.h"
#include "chip_io.h"
#include "fm_ctrl.h"
#include "fm_log.h"
#include "hw_wait.h"

namespace {

constexpr uint32_t kStatusMask = 0x0F7FFFFF;
constexpr uint32_t kInProgress = 1u << 25;
constexpr uint32_t kDenied = 1u << 26;
constexpr uint32_t kDone = 1u << 27;
constexpr uint32_t kReadBit = 1u << 24;
constexpr uint32_t kPollCount = 100000;  // status reads after the command: kPollCount + 1

uint32_t status() { return in_dword(PFAL_FM_SSBI_STATUS_REG) & kStatusMask; }

// One bus transaction under the buffer library's global lock. The poll counts
// status reads: the master answers within a few, and a master that never does is
// given up after kPollCount + 1 reads.
int8_t transaction(uint32_t command, uint8_t* value) {
  bool read = command & kReadBit;
  int8_t result;
  BT_BufLock();
  uint32_t s = status();
  if (s & kInProgress) {
    if (read) FM_MSG("pfal_fm_ssbi", "PFAL_FM_SSBI_Read: FAILED, 'In Progress' on initial check. statusWord: 0x%x", s);
    else FM_MSG("pfal_fm_ssbi", "PFAL_FM_SSBI_Write: FAILED, 'In Progress' on initial check. statusWord: 0x%x", s);
    result = PFAL_FM_SSBI_BUSY;
  } else {
    out_dword(PFAL_FM_SSBI_CMD_REG, command);
    // The answer comes within a few reads; each read lets the bus master move on.
    if (!hw_wait_polls([](void* p) { return ((*static_cast<uint32_t*>(p) = status()) & (kDone | kDenied)) != 0; },
                       &s, 1, kPollCount)) {
      if (read) FM_MSG("pfal_fm_ssbi", "PFAL_FM_SSBI_Read: FAILED, timeout. statusWord: 0x%x", s);
      else FM_MSG("pfal_fm_ssbi", "PFAL_FM_SSBI_Write: FAILED, timeout. statusWord: 0x%x", s);
      result = PFAL_FM_SSBI_TIMEOUT;
    } else if (s & kDone) {
      if (read) *value = static_cast<uint8_t>(s);
      result = PFAL_FM_SSBI_OK;
    } else {
      if (read) FM_MSG("pfal_fm_ssbi", "PFAL_FM_SSBI_Read: FAILED, denied. statusWord: 0x%x", s);
      else FM_MSG("pfal_fm_ssbi", "PFAL_FM_SSBI_Write: FAILED, denied. statusWord: 0x%x", s);
      result = PFAL_FM_SSBI_DENIED;
    }
  }
  BT_BufUnlock();
  return result;
}

uint32_t address_field(uint16_t address) { return (uint32_t{address} & 0x7FFF) << 8; }

int8_t modify(uint16_t address, uint8_t set, uint8_t clear) {
  uint8_t value = 0;
  int8_t r = PFAL_FM_SSBI_Read(address, &value);
  if (r != PFAL_FM_SSBI_OK) return r;
  return PFAL_FM_SSBI_Write(address, static_cast<uint8_t>((value | set) & ~clear));
}

}  // namespace

int8_t PFAL_FM_SSBI_Read(uint16_t address, uint8_t* value) {
  return transaction(address_field(address) | kReadBit | *value, value);
}

int8_t PFAL_FM_SSBI_Write(uint16_t address, uint8_t value) {
  return transaction(address_field(address) | value, nullptr);
}

int8_t PFAL_FM_SSBI_SetBits(uint16_t address, uint8_t mask) { return modify(address, mask, 0); }
int8_t PFAL_FM_SSBI_ClearBits(uint16_t address, uint8_t mask) { return modify(address, 0, mask); }

void PFAL_I2C_EDL_WriteRegs(uint8_t first, uint8_t count, const uint8_t* bytes) {
  for (uint32_t i = 0; i < count; ++i) PFAL_I2C_EDL_WriteReg(static_cast<uint8_t>(first + i), bytes[i]);
}

void PFAL_I2C_EDL_WriteReg(uint8_t reg, uint8_t value) {
  if (reg < FM_REG_COUNT) FM_CTRL_SetReg(reg, value);
}

void PFAL_I2C_EDL_SetReg(uint8_t reg, uint8_t value) { FM_CTRL_SetReg(reg, value); }

PFAL_FM_RegLogRing PFAL_FM_RegLogState = {{}, 0, 0, 1};

void PFAL_FM_RegLogReset(void) { PFAL_FM_RegLogState = {{}, 0, 0, 1}; }

void PFAL_FM_RegLog(uint16_t address, uint8_t value) {
  const uint8_t record[4] = {0x5A, static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address), value};
  PFAL_FM_RegLogRing& r = PFAL_FM_RegLogState;
  for (uint8_t byte : record) {
    if (static_cast<uint8_t>(r.write - r.read) % 64 == 63) continue;  // full: one slot stays free
    r.bytes[r.write] = byte;
    r.write = static_cast<uint8_t>((r.write + 1) % 64);
    r.empty = 0;
  }
}
