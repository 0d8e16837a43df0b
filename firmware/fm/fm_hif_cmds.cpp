#include "fm_hif_cmds.h"

#include <cstring>

#include "fm_ctrl.h"
#include "fm_hci.h"
#include "fm_log.h"
#include "fm_rx_rds.h"
#include "pf_cfg.h"
#include "fm_state_queue.h"
#include "pfal_fm_audio.h"
#include "pfal_fm_core.h"
#include "pfal_fm_sys.h"
#include "tmc.h"

namespace {

constexpr uint32_t kBandBaseKhz = 76000;
constexpr uint32_t kBandSpanKhz = 32000;
constexpr uint16_t kStatusSetupRunning = TMC_MODULE_STATUS_SETUP;

uint32_t limit_khz(const uint8_t* p) { return 100u * (p[0] | p[1] << 8) + kBandBaseKhz; }

void put_u16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

void FM_HIF_CMD_GetRxConfig(uint8_t* status, uint8_t* emphasis, uint8_t* spacing, uint8_t* rds_std,
                            uint8_t* hlsi, uint32_t* low_khz, uint32_t* high_khz) {
  const CTRL_VARS& c = FM_CtrlVars;
  const uint8_t* band = PF_CFG_Item(CFG_FM_BAND);
  *status = FM_STATUS_SUCCESS;
  *emphasis = c.ucRxEmphasis != 0;
  *spacing = c.ucRxChSpacing;
  *rds_std = !c.ucRdsOn ? 2 : c.ucRxRdsStd == 0 ? 0 : 1;
  *hlsi = c.ucRxHlsi;
  *low_khz = limit_khz(band);
  *high_khz = limit_khz(band + 2);
}

void FM_HIF_CMD_SetRxConfig(uint8_t emphasis, uint8_t spacing, uint8_t rds_std, uint8_t side,
                            uint32_t low_khz, uint32_t high_khz, uint8_t* status) {
  *status = FM_STATUS_INVALID;
  if (emphasis > 1 || spacing > 2 || rds_std > 2 || side > 2 || high_khz < low_khz) return;
  if (low_khz - kBandBaseKhz > kBandSpanKhz || high_khz - kBandBaseKhz > kBandSpanKhz) return;
  uint8_t* band = PF_CFG_Item(CFG_FM_BAND);
  put_u16(band, (low_khz - kBandBaseKhz) / 100);
  put_u16(band + 2, (high_khz - kBandBaseKhz) / 100);
  band[4] = band[5] = 0;
  uint8_t event[3] = {0, 0xFF, 0};
  uint8_t reg3 = FM_CTRL_GetReg(3);
  FM_CTRL_PutRxEmphasis(emphasis, &reg3);
  FM_CTRL_PutRxChSpacing(spacing, &reg3);
  FM_CTRL_PutRxHlsi(side, &reg3);
  FM_CTRL_SetReg(3, reg3);
  FM_CTRL_SetMode(reg3, event);
  uint8_t reg10 = FM_CTRL_GetReg(10);
  if (rds_std < 2) {
    FM_CTRL_PutRdsOn(1, &reg10);
    FM_CTRL_PutRxRdsStd(rds_std, &reg10);
  } else {
    FM_CTRL_PutRdsOn(0, &reg10);
  }
  FM_CTRL_SetReg(10, reg10);
  event[0] = 0, event[1] = 0xFF, event[2] = 0;
  FM_CTRL_SetRdsCtrl(reg10, event);
  *status = FM_STATUS_SUCCESS;
}

void FM_HIF_CMD_GetModuleStatus(uint8_t* status, uint8_t* count, uint8_t entries[3 * FM_MODULE_STATUS_MAX]) {
  *status = FM_STATUS_SUCCESS;
  *count = 0;
  for (uint32_t m = 0; m < RADIO_MODULE_COUNT && m < FM_MODULE_STATUS_MAX; ++m) {
    uint16_t s = tmc_chip_GetModuleStatus(m);
    if (s & kStatusSetupRunning) continue;
    uint8_t* e = entries + 3 * (*count)++;
    e[0] = static_cast<uint8_t>(m);
    put_u16(e + 1, s);
  }
}

// --- Calibrations ----------------------------------------------------------------------

namespace {

// Where each calibration datum lives: {item, first byte, bytes}, in the order the
// host carries them.
struct CalPiece {
  uint8_t item;
  uint8_t first;
  uint8_t bytes;
};
constexpr CalPiece kProcess[] = {{32, 0, 2}, {32, 4, 2}, {32, 6, 2}, {32, 2, 2}, {32, 8, 7}, {32, 16, 8}};
constexpr CalPiece kSides[] = {{33, 0, 16}, {34, 0, 16}, {35, 0, 16}};
constexpr CalPiece kQuadrant[] = {{32, 24, 4}};

struct CalLayout {
  const CalPiece* pieces;
  uint32_t count;
};

CalLayout layout(uint8_t selector) {
  switch (selector) {
    case 1: return {kProcess, 6};
    case 2: return {kSides, 3};
    case 3: return {kQuadrant, 1};
    default: return {nullptr, 0};
  }
}

// Copies between the items and the host's data; to_host picks the direction.
uint32_t move_cal(uint8_t selector, uint8_t* data, bool to_host) {
  CalLayout l = layout(selector);
  uint32_t at = 0;
  for (uint32_t i = 0; i < l.count; ++i) {
    uint8_t* item = PF_CFG_Item(l.pieces[i].item) + l.pieces[i].first;
    if (to_host) std::memcpy(data + at, item, l.pieces[i].bytes);
    else std::memcpy(item, data + at, l.pieces[i].bytes);
    at += l.pieces[i].bytes;
  }
  return at;
}

}  // namespace

uint32_t FM_HIF_CalDataLength(uint8_t selector) {
  switch (selector) {
    case 1: return 23;
    case 2: return 48;
    case 3: return 4;
    default: return 0;
  }
}

void FM_HIF_CMD_RunCalibration(uint8_t selector, uint8_t* status, uint8_t* data, uint32_t* length) {
  static const uint8_t kModeBit[4] = {0, PFAL_FM_CAL_PROCESS, PFAL_FM_CAL_SIDES, PFAL_FM_CAL_QUADRANT};
  *length = 0;
  if (FM_HIF_CalDataLength(selector) == 0) {
    *status = FM_STATUS_INVALID;
    return;
  }
  constexpr uint8_t kAll = PFAL_FM_CAL_PROCESS | PFAL_FM_CAL_SIDES | PFAL_FM_CAL_QUADRANT;
  uint8_t& mode = PFAL_FM_CORE_Platform.cal_mode;
  mode = static_cast<uint8_t>((mode & ~kAll) | kModeBit[selector]);
  *status = FM_STATUS_SUCCESS;
  PFAL_FM_CORE_Calibrate();
  *length = move_cal(selector, data, true);
}

void FM_HIF_CMD_SetCalibrationData(uint8_t selector, const uint8_t* data, uint32_t length, uint8_t* status) {
  uint32_t need = FM_HIF_CalDataLength(selector);
  if (need == 0 || length != need) {
    *status = FM_STATUS_INVALID;
    return;
  }
  (void)move_cal(selector, const_cast<uint8_t*>(data), false);
  *status = FM_STATUS_SUCCESS;
}

// --- Control and diagnostic commands -------------------------------------------------

namespace {
bool radio_off(uint8_t* status) {
  if (FM_GetMode() != FM_MODE_OFF) return false;
  *status = FM_STATUS_NOT_ALLOWED;
  return true;
}
}  // namespace

void FM_HIF_CMD_ManualTune(uint32_t khz, uint8_t* status) {
  if (radio_off(status)) return;
  const uint8_t* band = PF_CFG_Item(CFG_FM_BAND);
  uint32_t q = (khz - kBandBaseKhz) / 100;
  uint32_t low = band[0] | band[1] << 8, high = band[2] | band[3] << 8;
  if (khz < kBandBaseKhz || q < low || q > high) {
    *status = FM_STATUS_INVALID;
    return;
  }
  uint16_t ch = FM_CTRL_FreqToChan(khz);
  const uint8_t regs[2] = {static_cast<uint8_t>(ch >> 1),
                           static_cast<uint8_t>(1 | (ch & 1) << 1 | (ch >= 512 ? 4 : 0))};
  FM_CTRL_WriteRegs(4, 2, regs);
  uint8_t event[3] = {0, 0xFF, 0};
  FM_CTRL_Tune(regs[1], event);
  *status = FM_STATUS_SUCCESS;
}

void FM_HIF_CMD_GetItem(uint8_t id, uint8_t length, uint8_t flag, uint8_t parameter, uint8_t* status,
                        uint8_t* data) {
  if (radio_off(status)) return;
  if (length == 0 || length > 250 || !FM_CTRL_IsItemId(id)) {
    *status = FM_STATUS_INVALID;
    return;
  }
  FM_CTRL_GetItem(id, length, data, flag, parameter);
  *status = FM_STATUS_SUCCESS;
}

void FM_HIF_CMD_SetItem(uint8_t id, uint8_t length, const uint8_t* data, uint8_t* status) {
  if (radio_off(status)) return;
  if (length == 0 || length > 250 || !FM_CTRL_IsItemId(id)) {
    *status = FM_STATUS_INVALID;
    return;
  }
  FM_CTRL_SetItem(id, length, data);
  *status = FM_STATUS_SUCCESS;
}

void FM_HIF_CMD_RestoreDefaults(uint8_t* status) {
  if (radio_off(status)) return;
  (void)PF_CFG_RestoreDefaults();
  uint8_t reg3 = static_cast<uint8_t>((FM_CTRL_GetReg(3) & 0xFC) | 3);
  FM_CTRL_SetReg(3, reg3);
  uint8_t event[3] = {0, 0xFF, 0};
  FM_CTRL_SetMode(reg3, event);
  *status = FM_STATUS_SUCCESS;
}

void FM_HIF_CMD_GetInterfaceLevel(uint8_t* status, uint32_t* level) {
  *level = 0;
  if (radio_off(status)) return;
  *level = 7;
  *status = FM_STATUS_SUCCESS;
}

void FM_HIF_CMD_GetStatusFlags(uint8_t* status, uint8_t flags[7]) {
  if (radio_off(status)) return;
  uint8_t r30 = FM_CTRL_GetReg(30);
  for (uint32_t i = 0; i < 4; ++i) flags[i] = r30 >> (i + 1) & 1;
  flags[4] = PFAL_FM_SYS_IsPilotPresent();
  PFAL_FM_SYS_Metrics m;
  PFAL_FM_SYS_GetMetrics(&m);
  flags[5] = m.IoverC;
  flags[6] = m.ucIntfCnt;
  *status = FM_STATUS_SUCCESS;
}

void FM_HIF_CMD_SetToneGenerator(uint8_t tone, uint8_t* status) {
  if (radio_off(status)) return;
  if (tone > 7) {
    FM_MSG("fm_hif_cmds", "FM_HIF_CMD_SetToneGenerator error out of range: tone %d", tone);
    *status = FM_STATUS_INVALID;
    return;
  }
  PFAL_FM_AUDIO_SetTone(tone);
  *status = FM_STATUS_SUCCESS;
}

void FM_HIF_CMD_GetRdsStatistics(uint8_t clear, uint8_t* status, uint32_t counters[FM_RDS_STAT_COUNT]) {
  if (radio_off(status)) return;
  for (uint32_t n = 0; n < FM_RDS_STAT_COUNT; ++n) counters[n] = FM_RX_RDS_GetStat(n);
  if (clear)
    for (uint32_t n = 0; n < FM_RDS_STAT_COUNT; ++n) FM_RX_RDS_ClearStat(n);
  *status = FM_STATUS_SUCCESS;
}
