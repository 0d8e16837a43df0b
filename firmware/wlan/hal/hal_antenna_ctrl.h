// HAL antenna control ("halAntCtrl"): the antenna-diversity description from the NV
// image, the antennas' switch lines (PMIC GPIOs or pin-controller lines), antenna 0 at
// start, the host's forced antenna, and the select operation the adaptive antenna
// selection, the production test and the dump commands use.
#pragma once

#include <cstdint>

struct tHalMacContext;
struct DalDeviceHandle;

struct tAntennaDesc {
  uint8_t CtrlType;  // 0 PMIC GPIO, 1 TLMM GPIO, other values invalid
  uint8_t PosType;
  uint8_t GpioNum;
  uint8_t PG[5];  // PG0 .. PG4, only reported
};
struct tAntennaDivCfg {
  uint8_t nvAntennaDiversity;
  uint8_t numberOfantennas;
  tAntennaDesc ant[2];
};
struct tAntennaPmicGpio {
  uint32_t device, gpio;
  uint8_t pull;
  uint8_t out[5];  // digital-output parameters 1..5
};
struct tAntennaTlmmGpio {
  DalDeviceHandle* handle;
  uint32_t pin;
};
struct tHalAntCtrlState {
  tAntennaDivCfg cfg;
  tAntennaPmicGpio pmic[2];
  tAntennaTlmmGpio tlmm[2];
  uint8_t antennaEnabled[2];
  uint8_t diversityAllowed;  // cfgAntennaDiversity as the open copied it
};
extern tHalAntCtrlState halAntCtrl;

uint32_t halAntennaCtrl_Open(tHalMacContext* pMac, void* parameter);
uint32_t halAntennaCtrl_Start(tHalMacContext* pMac, void* parameter);
// 0, or 5 when the NV image declares no diversity or the id is not 0 or 1.
uint32_t halAntennaCtrl_SelectAntenna(uint32_t antennaId);
void halAntennaCtrl_ConfigureGpio(uint32_t antennaId);
bool halAntennaCtrl_IsDiversityActive(void);
uint32_t halAntennaCtrl_DumpConfig(tHalMacContext* pMac);
