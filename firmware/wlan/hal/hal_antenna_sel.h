// Adaptive antenna selection ("[wlanAntennaCtrl]"): with two antennas and
// cfgAntennaDiversity 3, a weak link reported by the RSSI monitor starts a cycle
// that measures the link to the access point on the other antenna and on the
// starting one (an RTS whose response the TPE measures) and keeps the better; in
// the access-point roles ("[wlanAsd]") a timer samples the single associated peer
// the same way. Runs on the workloop through SLM jobs 54 (measurement done) and 55
// (controller events). Built into the link manager's library with the ATH module.
#pragma once

#include <cstdint>

#include "corex_timer.h"

struct tHalBssEntry;
struct tHalMacContext;

constexpr uint32_t ANT_JOB_MEAS = 54, ANT_JOB_EVENT = 55;
constexpr uint32_t ANT_PM_SOURCE = 0x1000;
constexpr uint8_t ANT_NO_CLIENT = 2, ANT_NO_PEER = 41;
constexpr uint32_t ANT_REG_RESULT = 0xfb08215c;
constexpr uint32_t ANT_REG_RAW1 = 0xfb081418, ANT_REG_RAW2 = 0xfb08141c;
constexpr uint32_t ANT_REG_RTT_ENABLE = 0xfb016404;

enum tAntCtrlStateId : uint16_t {
  AC_DISABLED = 0,
  AC_IN_PROGRESS = 1,
  AC_IDLE = 2,
  AC_BLOCKED_BY_SCAN = 3,
  AC_BLOCKED_BY_TIMEOUT = 4,
  AC_POST_MEM_JOB = 5,
  AC_INVALID = 6,
};
constexpr uint32_t AC_FLAG_SCAN = 1u << 16, AC_FLAG_TIMEOUT = 1u << 17;

// One antenna's measurement: rssi in dBm + 100 (0 = no result).
struct tAntMeas {
  uint32_t rssi, snr, rtt, raw1, raw2, spare;
};

struct tAntCtrlState {
  uint16_t state;
  uint8_t alertBss;
  uint16_t curAntenna;
  uint32_t flags;
  uint32_t cycleCount;
  int32_t badRssiThreshold;
  uint32_t schedulerPeriod;
  uint32_t rssiDiffThreshold;
  uint32_t cycleStartAntenna;
  uint8_t rssiClient[2];
  tAntMeas antMeas[2];
};
extern tAntCtrlState antCtrlState;

typedef void (*tSigQltyResultCb)(uint32_t rssi, uint32_t snr, uint32_t rtt, uint32_t raw1, uint32_t raw2);
typedef void (*tSigQltyDoneCb)(tHalBssEntry* bss);
struct tSigQltyState {
  tHalBssEntry* bss;
  uint8_t staIdx, index2;
  uint8_t state;  // 0 idle, 1 RTS queued, 2 failed or timed out, 3 response received
  uint8_t descSta;
  uint8_t savedAddr[6];
  uint32_t status;  // bit 20 completion, bit 21 result valid
  uint16_t successes, failures;
  uint32_t timeout;
  CorexTimer timer;
  tSigQltyResultCb resultCb;
  tSigQltyDoneCb doneCb;
};
extern tSigQltyState sigQltyState;

struct tAsdState {
  uint8_t bssIdx;
  uint8_t peer;  // ANT_NO_PEER: none
  uint32_t chosenAntenna, curAntenna;
  int32_t badRssiThreshold;
  uint32_t schedulerPeriod, rssiDiffThreshold;
  uint32_t sampleCount;
  CorexTimer timer;
  tAntMeas asdMeas[2];
};
extern tAsdState asdState;

uint32_t wlanAntennaCtrl_Init(void);
uint32_t wlanAntennaCtrl_IsAdaptiveControlSupported(uint8_t bssIdx);
uint32_t wlanAntennaCtrl_EnableAdaptiveControl(uint8_t bssIdx, uint8_t staIdx);
uint32_t wlanAntennaCtrl_DisableAdaptiveControl(uint8_t bssIdx, uint8_t staIdx);
uint32_t wlanAntennaCtrl_SetMode(uint8_t bssIdx, uint32_t mode);
uint32_t wlanAntennaCtrl_HandleBssEvent(uint8_t bssIdx, uint32_t event);
void wlanAntennaCtrl_ProcessEvent(uint32_t scanEvent);
struct tHalBssEntry;
void wlanAntennaCtrl_RssiAlert(tHalBssEntry* bss, int32_t avgRssi);
void WlanAntennaCtrl_HandleDumpCommands(tHalMacContext* pMac, uint32_t command, uint32_t a1, uint32_t a2,
                                        uint32_t a3);
void wlanAsd_SapHandleDumpCommands(tHalMacContext* pMac, uint32_t sub, uint32_t a1, uint32_t a2, uint32_t a3);
uint32_t wlanAntennaCtrl_EventJob(void* job);

void wlanSigQlty_StartMeasurement(tHalBssEntry* bss, uint8_t staIdx, uint8_t index2, tSigQltyResultCb resultCb,
                                  tSigQltyDoneCb doneCb);
void wlanSigQlty_ConfigRttMode(uint32_t mode);
void wlanSigQlty_RttIsr(uint32_t force);
void wlanSigQlty_Abort(void);
uint32_t wlanSigQlty_MeasJob(void* job);
// The PM-frame sender's report of the RTS's completion.
void slmSigQualityMon_TxComplete(uint32_t status);

void wlanAsd_Init(void);
void wlanAsd_Start(uint8_t bssIdx, uint8_t staIdx);
void wlanAsd_Stop(uint8_t bssIdx, uint8_t staIdx);
