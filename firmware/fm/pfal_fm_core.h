// The bottom of the FM chip layer: the FM block's power-up and power-down, its
// identification at start-up, the FM core interrupt and the three calibrations
// the host can request (process measurement, quadrant search, side offsets).
#pragma once

#include <cstdint>

#include "dal_device.h"

struct PFAL_FM_CORE_PlatformRec {
  uint8_t cal_mode;     // calibration mode byte
  uint8_t cal_pending;  // a calibration mode was handed over and waits for the chip
  uint32_t clock_id;
  DalDeviceHandle* tlmm;  // pin control
  uint32_t clock_khz;     // the frequency the clock driver reports
  DalDeviceHandle* clock;
};
extern PFAL_FM_CORE_PlatformRec PFAL_FM_CORE_Platform;

struct PFAL_FM_CORE_VarsRec {
  DalDeviceHandle* intc;  // interrupt controller, null while the interrupt is not registered
  uint8_t side;           // injection side, 1 or 2
  uint8_t saved_intf_ctrl;  // saved copy of item 22 byte 9
};
extern PFAL_FM_CORE_VarsRec PFAL_FM_CORE_Vars;

// Calibration mode byte bits.
constexpr uint8_t PFAL_FM_CAL_QUADRANT = 1u << 3;
constexpr uint8_t PFAL_FM_CAL_PROCESS = 1u << 4;
constexpr uint8_t PFAL_FM_CAL_SIDES = 1u << 5;

constexpr uint32_t PFAL_FM_CORE_LINE = 117;
constexpr uint32_t PFAL_FM_POWER_WORD = 0xFB1E0000;
constexpr uint32_t PFAL_FM_DEMOD_BASE = 0xFB190040;
constexpr uint32_t PFAL_FM_ENCODER_BASE = 0xFB180000;
constexpr uint32_t PFAL_FM_RX_FRONT_BASE = 0xFB190000;
constexpr uint32_t PFAL_FM_CORE_BASE = 0xFB1A0000;

// Start-up: 0, 9 (bus test failed), bit 3 set without the clock device.
int PFAL_FM_CORE_PlatformSetup(void);
const char* PFAL_FM_CORE_VersionString(void);
void PFAL_FM_CORE_PowerUpRf(void);
void PFAL_FM_CORE_PowerDownRf(void);
void PFAL_FM_CORE_Init(void);
void PFAL_FM_CORE_Cleanup(void);
void PFAL_FM_CORE_StopBlocks(void);
void PFAL_FM_CORE_ApplyCalibration(void);
void PFAL_FM_CORE_Calibrate(void);
void PFAL_FM_CORE_CalProcess(void);
void PFAL_FM_CORE_CalQuadrantSearch(void);
void PFAL_FM_CORE_CalSideOffsets(void);
bool PFAL_FM_CORE_IsSignalAboveThreshold(void);
int PFAL_FM_CORE_Isr(void);

void PFAL_FM_CORE_MuteAndSettle(void);
void PFAL_FM_CORE_MuteAll(void);
void PFAL_FM_CORE_ApplyMute(void);
void PFAL_FM_CORE_SetEmphasis(uint8_t second);
void PFAL_FM_CORE_ApplyAudioBit6(void);
void PFAL_FM_CORE_EnableDccBit(void);
void PFAL_FM_CORE_DisableDccBit(void);

// The codes of the process measurement from the four counts m0..m3 and the
// nominals n0..n3; each writes its bytes of item 32 (item32 points at its byte 0).
void PFAL_FM_CORE_CalcCode129(float r1, uint8_t* item32);
void PFAL_FM_CORE_CalcCode140(float r1, float r3, uint8_t* item32);
void PFAL_FM_CORE_CalcCode173(float r1, float r2, uint8_t* item32);
uint8_t PFAL_FM_CORE_CalcCode132(float r1, uint8_t* item32);

// Float-to-integer conversions that saturate at the type's range, NaN giving 0.
int32_t PFAL_FM_SatToInt(double v);
uint32_t PFAL_FM_SatToUint(double v);
