// Test support: the link manager's scan messages answered by the test. Installed
// (slmScanAnswersInstall) in place of the scan notification's handlers, 0x104 and
// 0x105 are counted, tell antenna control and the threshold tuner, and are answered
// with 516 and 517 carrying a test-set status, posted as job 12 so that the answer
// reaches the HAL from the workloop after the request's sender has returned;
// `answer = 0` only counts (the test injects its own answers).
#pragma once

#include <cstdint>

#include "hal_antenna_sel.h"
#include "hal_ath.h"
#include "hal_context.h"
#include "hal_slm_if.h"
#include "slm_main.h"
#include "slm_scan_notify.h"

struct SlmScanAnswers {
  uint32_t answer;
  uint32_t scanStartStatus, scanStopStatus;
  uint32_t scanStarts, scanStops;
};
inline SlmScanAnswers slmScanAnswers = {1, 0, 0, 0, 0};

namespace slm_scan_answers {
inline void post(uint16_t id, uint32_t status) {
  uint8_t job[SLM_JOB_LEN] = {};
  job[0] = 12;
  uint8_t* m = job + 4;
  m[0] = static_cast<uint8_t>(id);
  m[1] = static_cast<uint8_t>(id >> 8);
  m[2] = SLM_SCAN_RSP_LEN;
  for (uint32_t i = 0; i < 4; ++i) m[8 + i] = static_cast<uint8_t>(status >> (8 * i));
  slmJobPost(job, 1);
}
template <bool Start>
uint32_t answer(void*, uint32_t, uint8_t* freeFlag) {
  *freeFlag = 1;
  ++(Start ? slmScanAnswers.scanStarts : slmScanAnswers.scanStops);
  wlanAntennaCtrl_ProcessEvent(Start ? 0 : 1);
  if (Start)
    ath_SuspendForScan(halGetMacContext());
  else
    ath_ResumeAfterScan(halGetMacContext());
  if (slmScanAnswers.answer)
    post(Start ? RWLANFW_FW2HOST_SCAN_START_RSP : RWLANFW_FW2HOST_SCAN_STOP_RSP,
         Start ? slmScanAnswers.scanStartStatus : slmScanAnswers.scanStopStatus);
  return 0;
}
}  // namespace slm_scan_answers

inline void slmScanAnswersInstall() {
  slmMsgSetHandler(RWLANFW_HOST2FW_SCAN_START_REQ, slm_scan_answers::answer<true>);
  slmMsgSetHandler(RWLANFW_HOST2FW_SCAN_STOP_REQ, slm_scan_answers::answer<false>);
}
