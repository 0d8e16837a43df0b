/*
 * Carries out the transmitter commands, each handler reporting its outcome through *status. Power
 * and configuration handlers edit copies of registers 3 and 10 and write them back through the
 * FM_CTRL calls. Raw groups go into the shared ring of FM_TX_RawGroups, whose mode field decides
 * which of adding, starting, stopping and clearing is allowed next. RadioText and programme
 * service are first stored in configuration items (names in FM_TX_PsRecord), then an event is
 * posted to the transmit state machine, so the data is in place before the event goes out.
 */
#include "fm_hif_tx_cmds.h"

#include <cstring>

#include "fm_ctrl.h"
#include "fm_hci.h"
#include "fm_log.h"
#include "fm_tx_state.h"
#include "pf_cfg.h"

namespace {

constexpr const char* kMod = "fm_hif_tx_cmds";
constexpr uint32_t kBandBase = 76000;
constexpr uint32_t kBandSpan = 32000;
constexpr uint8_t kMaxGroupsPerCommand = 31;
constexpr uint8_t kBufferSizeAnswer = 62;

// Writes *status only when it returns true, so a caller that goes on must set the status itself.
bool radio_off(uint8_t* status) {
  if (FM_GetMode() != FM_MODE_OFF) return false;
  *status = FM_STATUS_NOT_ALLOWED;
  return true;
}

void post(uint8_t id, uint8_t p1 = 0) {
  const uint8_t event[3] = {id, p1, 0};
  (void)FM_TX_STATE_PostEvent(event);
}

// Register 10's RDS fields for a transmit RDS standard (2: RDS off).
void put_rds_std(uint8_t rds_std, uint8_t* reg10) {
  if (rds_std == 2) {
    FM_CTRL_PutRdsOn(0, reg10);
    return;
  }
  FM_CTRL_PutRdsOn(1, reg10);
  FM_CTRL_PutTxRdsStd(rds_std, reg10);
}

// Writes register 3 first, then hands the same value to the mode change with an event whose second
// byte is 0xFF.
void set_mode(uint8_t reg3) {
  FM_CTRL_SetReg(3, reg3);
  uint8_t event[3] = {0, 0xFF, 0};
  FM_CTRL_SetMode(reg3, event);
}

// 100 kHz steps above 76 MHz, rounded down: 87500 gives 115, 87550 also 115, 108000 gives 320. The
// limits must be range-checked before, as a value below the base would wrap.
uint16_t band_khz_steps(uint32_t khz) { return static_cast<uint16_t>((khz - kBandBase) / 100); }

// True once the ring holds more than one group's bytes, so a single 8-byte group is not enough to
// start sending.
bool two_groups_waiting() { return PF_RingCount(&FM_TX_RawGroups.ring) > FM_TX_RAW_GROUP_BYTES; }

}  // namespace

void FM_HIF_CMD_EnableTransmitter(uint8_t* status) {
  *status = FM_STATUS_SUCCESS;
  // Bit 1 of register 3 is the transmitter's enable bit; DisableTransmitter clears the same bit
  // and leaves the others.
  uint8_t reg3 = static_cast<uint8_t>(FM_CTRL_GetReg(3) | 2);
  FM_CTRL_PutTxEmphasis(FM_CtrlVars.ucTxEmphasis ? 1 : 0, &reg3);
  FM_CTRL_SetReg(3, reg3);
  uint8_t reg10 = FM_CTRL_GetReg(10);
  if (FM_CtrlVars.ucTxRdsStd > 2) {
    FM_AssertFailed("fm_hif_tx_cmds.c", 150);
    return;
  }
  put_rds_std(FM_CtrlVars.ucTxRdsStd, &reg10);
  FM_CTRL_SetReg(10, reg10);
  set_mode(reg3);
}

void FM_HIF_CMD_DisableTransmitter(uint8_t* status) {
  *status = FM_STATUS_SUCCESS;
  set_mode(static_cast<uint8_t>(FM_CTRL_GetReg(3) & ~2));
  // Leaving a cyclic mode here lets AddTxRdsGroups accept groups again.
  FM_TX_RawGroups.mode = FM_TX_RAW_NONE;
}

// Reads the limits back from the first four bytes of the band item, low byte first: 115 becomes
// 87500 kHz. Any non-zero standard is reported as 1, and RDS off as 2 whatever the stored standard
// is.
void FM_HIF_CMD_GetTxConfig(uint8_t* status, uint8_t* emphasis, uint8_t* rds_std, uint32_t* low_khz,
                            uint32_t* high_khz) {
  const uint8_t* band = PF_CFG_Item(CFG_FM_BAND);
  *status = FM_STATUS_SUCCESS;
  *emphasis = FM_CtrlVars.ucTxEmphasis ? 1 : 0;
  *rds_std = !FM_CtrlVars.ucRdsOn ? 2 : FM_CtrlVars.ucTxRdsStd == 0 ? 0 : 1;
  *low_khz = static_cast<uint32_t>(band[0] | band[1] << 8) * 100u + kBandBase;
  *high_khz = static_cast<uint32_t>(band[2] | band[3] << 8) * 100u + kBandBase;
}

// All checks run before the first write, so a refused command leaves the band item and the
// registers as they were.
void FM_HIF_CMD_SetTxConfig(uint8_t emphasis, uint8_t rds_std, uint32_t low_khz, uint32_t high_khz,
                            uint8_t* status) {
  *status = FM_STATUS_INVALID;
  if (emphasis > 1) {
    FM_MSG(kMod, "FM_HIF_CMD_SetTxConfig error: emphasis %d", emphasis);
    return;
  }
  if (rds_std > 2) {
    FM_MSG(kMod, "FM_HIF_CMD_SetTxConfig error: rdsStd %d", rds_std);
    return;
  }
  if (high_khz < low_khz) {
    FM_MSG(kMod, "FM_HIF_CMD_SetTxConfig error: bandLoLimit %d bandHiLimit %d", low_khz, high_khz);
    return;
  }
  // The subtraction is unsigned, so one comparison covers both ends: 75000 wraps to a huge value
  // and is refused, while 76000 gives 0 and 108000 gives 32000, both accepted.
  if (low_khz - kBandBase > kBandSpan) {
    FM_MSG(kMod, "FM_HIF_CMD_SetTxConfig error out of range: bandLoLimit %d", low_khz);
    return;
  }
  if (high_khz - kBandBase > kBandSpan) {
    FM_MSG(kMod, "FM_HIF_CMD_SetTxConfig error out of range: bandHiLimit %d", high_khz);
    return;
  }
  uint8_t* band = PF_CFG_Item(CFG_FM_BAND);
  uint16_t low = band_khz_steps(low_khz), high = band_khz_steps(high_khz);
  const uint8_t bytes[6] = {static_cast<uint8_t>(low), static_cast<uint8_t>(low >> 8), static_cast<uint8_t>(high),
                            static_cast<uint8_t>(high >> 8), 0, 0};
  std::memcpy(band, bytes, sizeof bytes);
  uint8_t reg3 = FM_CTRL_GetReg(3);
  FM_CTRL_PutTxEmphasis(emphasis, &reg3);
  set_mode(reg3);
  uint8_t reg10 = FM_CTRL_GetReg(10);
  put_rds_std(rds_std, &reg10);
  FM_CTRL_SetReg(10, reg10);
  uint8_t event[3] = {0, 0xFF, 0};
  FM_CTRL_SetRdsCtrl(reg10, event);
  *status = FM_STATUS_SUCCESS;
}

// The ring may take fewer groups than offered; *accepted then tells the host how many whole groups
// went in, with a success status.
void FM_HIF_CMD_AddTxRdsGroups(uint8_t n, const uint8_t* groups, uint8_t* status, uint8_t* accepted) {
  *accepted = 0;
  if (radio_off(status)) return;
  if (n > kMaxGroupsPerCommand) {
    *status = FM_STATUS_INVALID;
    return;
  }
  uint8_t mode = FM_TX_RawGroups.mode;
  // A cyclic buffer cannot be extended, even when stopped; it must first be cleared by action 3 or
  // by disabling the transmitter. The one-pass modes do accept more groups.
  if (mode == FM_TX_RAW_CYCLIC || mode == FM_TX_RAW_CYCLIC_STOPPED) {
    *status = FM_STATUS_NOT_ALLOWED;
    return;
  }
  FM_TX_RDS_InitRawRing();
  *status = FM_STATUS_SUCCESS;
  if (n == 0) return;
  uint16_t taken = PF_RingWrite(&FM_TX_RawGroups.ring, groups, static_cast<uint16_t>(n * FM_TX_RAW_GROUP_BYTES));
  if (taken < FM_TX_RAW_GROUP_BYTES) {
    *status = FM_STATUS_NO_ROOM;
    return;
  }
  *accepted = static_cast<uint8_t>(taken / FM_TX_RAW_GROUP_BYTES);
  FM_TX_LoadedCount = static_cast<uint8_t>(FM_TX_LoadedCount + *accepted);
  FM_CTRL_WriteRdsCounter(FM_TX_LoadedCount);
}

// Actions: 0 stops, 1 sends cyclically, 2 sends in one pass, 3 clears. The status is preset to not
// allowed, so the bare returns below mean the action does not fit the current mode or too few
// groups wait.
void FM_HIF_CMD_TxRdsGroupControl(uint8_t action, uint8_t interval, uint8_t* status) {
  if (radio_off(status)) return;
  *status = FM_STATUS_NOT_ALLOWED;
  uint8_t state = FM_TX_STATE_GetState();
  if (state == FM_TX_RADIO_OFF || state == FM_TX_IDLE) return;
  TX_RAW_GROUPS& r = FM_TX_RawGroups;
  uint8_t s = r.mode;
  switch (action) {
    case 0:
      if (s == FM_TX_RAW_ONE_PASS) r.mode = FM_TX_RAW_ONE_PASS_STOPPED;
      else if (s == FM_TX_RAW_CYCLIC) r.mode = FM_TX_RAW_CYCLIC_STOPPED;
      post(5);
      break;
    case 1:
      // A one-pass buffer, running or stopped, must be cleared before it can be sent cyclically;
      // action 2 applies the mirror rule.
      if (s == FM_TX_RAW_ONE_PASS || s == FM_TX_RAW_ONE_PASS_STOPPED || !two_groups_waiting()) return;
      r.mode = FM_TX_RAW_CYCLIC;
      post(4, 1);
      break;
    case 2:
      if (s == FM_TX_RAW_CYCLIC || s == FM_TX_RAW_CYCLIC_STOPPED || !two_groups_waiting()) return;
      if (interval == 0 || interval > kBufferSizeAnswer) {
        *status = FM_STATUS_INVALID;
        return;
      }
      r.flags |= FM_TX_RAW_STOP_WHEN_EMPTY;
      r.interval = interval;
      r.mode = FM_TX_RAW_ONE_PASS;
      post(4, 2);
      break;
    case 3:
      // Sending must be stopped by action 0 before the buffer can be cleared.
      if (s == FM_TX_RAW_ONE_PASS || s == FM_TX_RAW_CYCLIC) return;
      FM_TX_STATE_ResetRaw();
      FM_CTRL_WriteRdsCounter(FM_TX_LoadedCount);
      r.mode = FM_TX_RAW_NONE;
      break;
    default: *status = FM_STATUS_INVALID; return;
  }
  *status = FM_STATUS_SUCCESS;
}

void FM_HIF_CMD_GetTxRdsGroupBufferSize(uint8_t* status, uint8_t* size) {
  *status = FM_STATUS_SUCCESS;
  *size = kBufferSizeAnswer;
}

void FM_HIF_CMD_SetTxRadioText(uint8_t mode, uint16_t pi, uint8_t pty, uint8_t length, const uint8_t* text,
                               uint32_t available, uint8_t* status) {
  if (radio_off(status)) return;
  *status = FM_STATUS_INVALID;
  if (mode == 0) {
    post(8);
    *status = FM_STATUS_SUCCESS;
    return;
  }
  // The length must fit both the four 16-byte items and the bytes that actually arrived.
  if (mode != 1 || length == 0 || length > 64 || length > available) return;
  uint8_t* header = PF_CFG_Item(8);
  header[0] = length;
  header[1] = pty;
  header[2] = static_cast<uint8_t>(pi);
  header[3] = static_cast<uint8_t>(pi >> 8);
  // Each piece is zeroed before its share is copied, so no old text remains. A length of 20 puts
  // 16 bytes in item 9, 4 in item 10 and leaves items 11 and 12 zero.
  for (uint32_t i = 0; i < 4; ++i) {
    uint8_t* piece = PF_CFG_Item(9 + i);
    std::memset(piece, 0, 16);
    uint32_t at = 16 * i;
    if (at < length) std::memcpy(piece, text + at, length - at < 16 ? length - at : 16);
  }
  post(7);
  *status = FM_STATUS_SUCCESS;
}

void FM_HIF_CMD_SetTxProgramService(uint8_t mode, uint16_t pi, uint8_t pty, uint8_t repetitions, uint8_t count,
                                    const uint8_t* names, uint32_t available, uint8_t* status) {
  if (radio_off(status)) return;
  *status = FM_STATUS_INVALID;
  uint8_t* header = PF_CFG_Item(1);
  if (mode == 0) {
    // Bit 7 of this byte marks the programme service as on; the repetitions and names stay stored.
    header[4] &= 0x7F;
    post(10);
    *status = FM_STATUS_SUCCESS;
    return;
  }
  if (mode != 1 || count == 0 || count > FM_TX_PS_NAMES || repetitions == 0 || repetitions > 15) return;
  uint32_t bytes = uint32_t{count} * FM_TX_PS_NAME_BYTES;
  if (bytes > available) return;
  TX_PS_RECORD& ps = FM_TX_PsRecord;
  std::memset(ps.names, 0, sizeof ps.names);
  ps.name_count = count;
  ps.pty = pty;
  ps.pi = pi;
  header[0] = count;
  header[1] = pty;
  header[2] = static_cast<uint8_t>(pi);
  header[3] = static_cast<uint8_t>(pi >> 8);
  // Keeps bits 4-6, sets the on bit and puts the repetitions in the low four bits, hence their
  // limit of 15: an old 0x25 with 3 repetitions becomes 0xA3.
  header[4] = static_cast<uint8_t>((header[4] & 0x70) | 0x80 | repetitions);
  std::memcpy(ps.names, names, bytes);
  post(9);
  *status = FM_STATUS_SUCCESS;
}
