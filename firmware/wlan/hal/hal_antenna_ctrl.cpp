// HAL antenna control: unpacks the antenna description of the NV image's hardware
// calibration values, sets up each antenna's switch line by its control type and keeps
// exactly one antenna marked enabled.
#include "hal_antenna_ctrl.h"

#include "dal_device.h"
#include "dal_tlmm.h"
#include "err.h"
#include "hal_cfg.h"
#include "hal_context.h"
#include "pmic.h"
#include "wlan_log.h"

tHalAntCtrlState halAntCtrl;

namespace {

constexpr const char* kLogSource = "halAntennaCtrl";
constexpr uint32_t kCfgAntennaDiversity = 112;
constexpr uint32_t kHwCalValues = 29752;  // hwCalValues in nvCache: validBmap, then hwParam3 at +16

uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

uint32_t tlmm_word(uint32_t pin) { return 0x20024000u | (pin & 0x3ffu) << 4; }

void tlmm_fatal() { ERR_FATAL_FILE("halAntennaCtrl", "Antenna Diversity could not register with DAL", 0, 0, 0); }

void tlmm_drive(uint32_t id, uint32_t enable, uint32_t level) {
  const tAntennaTlmmGpio& t = halAntCtrl.tlmm[id];
  const uint32_t word = tlmm_word(t.pin);
  (void)DalTlmm_ConfigGpio(t.handle, word, enable);
  if (DalTlmm_GpioOut(t.handle, word, level) != DAL_SUCCESS) tlmm_fatal();
}

void pmic_invert(uint32_t id, uint32_t value, const char* failure) {
  const tAntennaPmicGpio& g = halAntCtrl.pmic[id];
  const uint32_t r = pm_dev_gpio_set_inversion_configuration(g.device, g.gpio, value);
  if (r != 0) WLAN_LOG(WLAN_MODULE_HAL, 2, failure, id, r);
}

void drive(uint32_t id, bool enable) {
  switch (halAntCtrl.cfg.ant[id].CtrlType) {
    case 0:
      pmic_invert(id, enable ? 1 : 0,
                  enable ? "[AntennaCtrl] Error Encountered while enabling AntennaId %d, error 0x%x"
                         : "[AntennaCtrl] Error Encountered while disabling AntennaId %d, error 0x%x");
      break;
    case 1: tlmm_drive(id, enable ? 1 : 0, enable ? 1 : 0); break;
    default: WLAN_LOG(WLAN_MODULE_HAL, 2, "[AntennaCtrl] Error detected in configuration, for Ant ID 0x%x", id); break;
  }
}

// Both antennas on one line: the line's level names the antenna.
void drive_shared(uint32_t id) {
  switch (halAntCtrl.cfg.ant[id].CtrlType) {
    case 0: pmic_invert(id, id, "[AntennaCtrl] Error Encountered while enabling AntennaId %d, error 0x%x"); break;
    case 1: tlmm_drive(id, 1, id); break;
    default: WLAN_LOG(WLAN_MODULE_HAL, 2, "[AntennaCtrl] Error detected in configuration, for Ant ID 0x%x", id); break;
  }
}

bool shared_line() { return halAntCtrl.cfg.ant[0].GpioNum == halAntCtrl.cfg.ant[1].GpioNum; }

void unpack(const uint8_t* hw) {
  tAntennaDivCfg& c = halAntCtrl.cfg;
  for (uint32_t id = 0; id < 2; ++id) {
    const uint32_t a = le32(hw + 16 + 8 * id), b = le32(hw + 20 + 8 * id);
    tAntennaDesc& d = c.ant[id];
    d.CtrlType = static_cast<uint8_t>(a >> 22 & 3);
    d.PosType = static_cast<uint8_t>(a >> 16 & 0xf);
    d.GpioNum = static_cast<uint8_t>(a >> 8);
    d.PG[0] = static_cast<uint8_t>(a);
    for (uint32_t k = 0; k < 4; ++k) d.PG[1 + k] = static_cast<uint8_t>(b >> (24 - 8 * k));
    if (id == 0) c.numberOfantennas = static_cast<uint8_t>(a >> 24 & 0x7f);
  }
}

}  // namespace

uint32_t halAntennaCtrl_Open(tHalMacContext* pMac, void*) {
  halAntCtrl.diversityAllowed = static_cast<uint8_t>(halCfg_Value(pMac, kCfgAntennaDiversity));
  return 0;
}

void halAntennaCtrl_ConfigureGpio(uint32_t id) {
  if (halAntCtrl.cfg.ant[id].CtrlType == 0) {
    const tAntennaPmicGpio& g = halAntCtrl.pmic[id];
    uint32_t r = pm_dev_gpio_set_current_source_pulls(g.device, g.gpio, g.pull);
    if (r != 0) {
      WLAN_LOG(WLAN_MODULE_HAL, 2, "[AntennaCtrl] Error Encountered while setting pull for PMIC GPIO %d, error 0x%x",
               g.gpio, r);
      return;
    }
    r = pm_dev_gpio_config_digital_output(g.device, g.gpio, g.out[0], g.out[1], g.out[2], g.out[3], g.out[4]);
    if (r != 0)
      WLAN_LOG(WLAN_MODULE_HAL, 2,
               "[AntennaCtrl] Error Encountered while configuring digital output properties on PMIC GPIO %d, error 0x%x",
               g.gpio, r);
  } else if (halAntCtrl.cfg.ant[id].CtrlType == 1) {
    DalDeviceHandle* h = nullptr;
    if (DAL_DeviceAttach(DALDEVICEID_TLMM, &h) != DAL_SUCCESS || !h) tlmm_fatal();
    (void)DalDevice_Open(h, 0);
    halAntCtrl.tlmm[id].handle = h;
    drive(id, false);
  }
}

uint32_t halAntennaCtrl_SelectAntenna(uint32_t id) {
  if (!halAntCtrl.cfg.nvAntennaDiversity || id > 1) return 5;
  if (halAntCtrl.antennaEnabled[id] == 1) {
    WLAN_LOG(WLAN_MODULE_HAL, 4, "[AntennaCtrl] AntennaId %d is already enabled so returning without processing request",
             id);
    return 0;
  }
  const uint32_t other = id ^ 1;
  if (shared_line()) {
    if (halAntCtrl.antennaEnabled[other]) {
      halAntCtrl.antennaEnabled[other] = 0;
      WLAN_LOG(WLAN_MODULE_HAL, 4, "[AntennaCtrl] AntennaId %d is now disabled", other);
    }
    drive_shared(id);
  } else {
    if (halAntCtrl.antennaEnabled[other]) {
      drive(other, false);
      halAntCtrl.antennaEnabled[other] = 0;
      WLAN_LOG(WLAN_MODULE_HAL, 4, "[AntennaCtrl] AntennaId %d is now disabled", other);
    }
    drive(id, true);
  }
  halAntCtrl.antennaEnabled[id] = 1;
  WLAN_LOG(WLAN_MODULE_HAL, 4, "[AntennaCtrl] AntennaId %d is now enabled", id);
  return 0;
}

uint32_t halAntennaCtrl_Start(tHalMacContext* pMac, void*) {
  const uint32_t cfg = halCfg_Value(pMac, kCfgAntennaDiversity);
  halAntCtrl.diversityAllowed = static_cast<uint8_t>(cfg);
  const uint8_t* hw = pMac->hphy.nvCache + kHwCalValues;
  halAntCtrl.cfg.nvAntennaDiversity = (le32(hw) >> 6) & 1;
  if (halAntCtrl.cfg.nvAntennaDiversity) {
    unpack(hw);
    halAntCtrl.pmic[0] = {0, 20, 5, {0, 0, 0, 3, 0}};
    halAntCtrl.pmic[1] = {0, 31, 5, {0, 0, 0, 3, 0}};
    for (uint32_t id = 0; id < 2; ++id) {
      const tAntennaDesc& d = halAntCtrl.cfg.ant[id];
      if (d.CtrlType == 0) {
        halAntCtrl.pmic[0].gpio = halAntCtrl.cfg.ant[0].GpioNum - 1u;
        halAntCtrl.pmic[1].gpio = halAntCtrl.cfg.ant[1].GpioNum - 1u;
      } else if (d.CtrlType == 1) {
        halAntCtrl.tlmm[0].pin = halAntCtrl.cfg.ant[0].GpioNum;
        halAntCtrl.tlmm[1].pin = halAntCtrl.cfg.ant[1].GpioNum;
      } else {
        WLAN_LOG(WLAN_MODULE_HAL, 2, "[AntennaCtrl] Error found in configuration");
      }
    }
    for (uint32_t id = 0; id < 2; ++id) halAntennaCtrl_ConfigureGpio(id);
    halAntCtrl.antennaEnabled[0] = halAntCtrl.antennaEnabled[1] = 0;
    if (shared_line()) {
      halAntennaCtrl_SelectAntenna(0);
    } else {
      drive(0, false);
      drive(1, false);
      drive(0, true);
    }
    halAntCtrl.antennaEnabled[0] = 1;
    WLAN_LOG(WLAN_MODULE_HAL, 4, "[AntennaCtrl] Initialize Default Values for Antennas, Enable  AntID 0,  disabled AntID 1");
    if (cfg == 1 || cfg == 2) {
      WLAN_LOG(WLAN_MODULE_HAL, 4, "[AntennaCtrl] User Enabled AntID %d", cfg - 1);
      halAntennaCtrl_SelectAntenna(cfg - 1);
    }
  }
  WLAN_LOG(WLAN_MODULE_HAL, 4, "[AntennaCtrl] cfgAntennaDiversity 0x%X, nvAntennaDiversity 0x%X", cfg,
           halAntCtrl.cfg.nvAntennaDiversity);
  return 0;
}

bool halAntennaCtrl_IsDiversityActive(void) {
  return halAntCtrl.diversityAllowed != 0 && halAntCtrl.cfg.nvAntennaDiversity != 0;
}

uint32_t halAntennaCtrl_DumpConfig(tHalMacContext*) {
  const tAntennaDivCfg& c = halAntCtrl.cfg;
  WLAN_LOG(WLAN_MODULE_HAL, 4, "[AntennaCtrl] cfgAntennaDiversity 0x%X, nvAntennaDiversity 0x%X, isAntDivSupported 0x%X",
           halAntCtrl.diversityAllowed, c.nvAntennaDiversity, halAntennaCtrl_IsDiversityActive() ? 1 : 0);
  WLAN_LOG(WLAN_MODULE_HAL, 4, "[AntennaCtrl] numberOfantennas 0x%X", c.numberOfantennas);
  static const char* const kLines[2] = {
      "[AntennaCtrl] Ant ID0 CtrlType 0x%X, PosType  0x%X, GpioNum 0x%X, PG0 0x%X,PG1 0x%X,PG2 0x%X,PG3 0x%X,PG4 0x%X,",
      "[AntennaCtrl] Ant ID1 CtrlType 0x%X, PosType  0x%X, GpioNum 0x%X, PG0 0x%X,PG1 0x%X,PG2 0x%X,PG3 0x%X,PG4 0x%X,"};
  for (uint32_t id = 0; id < 2; ++id) {
    const tAntennaDesc& d = c.ant[id];
    WLAN_LOG(WLAN_MODULE_HAL, 4, kLines[id], d.CtrlType, d.PosType, d.GpioNum, d.PG[0], d.PG[1], d.PG[2], d.PG[3],
             d.PG[4]);
  }
  return 0;
}
