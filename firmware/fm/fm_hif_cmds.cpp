#include "fm_hif_cmds.h"

#include "fm_ctrl.h"
#include "fm_hci.h"
#include "pf_cfg.h"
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
