// Interim answers to the HAL's scan, indoor-navigation and TDLS requests.
#include "slm_scan_answers.h"

#include <cstring>

#include "hal_antenna_sel.h"
#include "hal_ath.h"
#include "hal_context.h"
#include "hal_internal.h"
#include "hal_slm_if.h"

SlmScanAnswers slmScanAnswers = {1, 0, 0, 0, 0, 0, 0, 0};

namespace {

using hal_bytes::ld16;
using hal_bytes::st16;
using hal_bytes::st32;

// Posts the SLM-to-HAL message `id` of `length` bytes whose body `fill` writes.
template <typename Fill>
void post_answer(uint16_t id, uint32_t length, Fill fill) {
  uint8_t job[SLM_JOB_LEN] = {};
  job[0] = 12;
  uint8_t* m = job + 4;
  st16(m, id);
  st16(m + 2, static_cast<uint16_t>(length));
  fill(m);
  slmJobPost(job, 1);
}

uint32_t scan_start(void*, uint32_t, uint8_t* freeFlag) {
  *freeFlag = 1;
  ++slmScanAnswers.scanStarts;
  wlanAntennaCtrl_ProcessEvent(0);
  ath_SuspendForScan(halGetMacContext());
  if (slmScanAnswers.answer)
    post_answer(RWLANFW_FW2HOST_SCAN_START_RSP, SLM_SCAN_RSP_LEN, [](uint8_t* m) { st32(m + 8, slmScanAnswers.scanStartStatus); });
  return 0;
}

uint32_t scan_stop(void*, uint32_t, uint8_t* freeFlag) {
  *freeFlag = 1;
  ++slmScanAnswers.scanStops;
  wlanAntennaCtrl_ProcessEvent(1);
  ath_ResumeAfterScan(halGetMacContext());
  if (slmScanAnswers.answer)
    post_answer(RWLANFW_FW2HOST_SCAN_STOP_RSP, SLM_SCAN_RSP_LEN, [](uint8_t* m) { st32(m + 8, slmScanAnswers.scanStopStatus); });
  return 0;
}

uint32_t tdls_cmd(void* msg, uint32_t, uint8_t* freeFlag) {
  *freeFlag = 1;
  ++slmScanAnswers.tdlsCmds;
  slmScanAnswers.lastTdlsType = ld16(static_cast<uint8_t*>(msg) + 10);
  return slmScanAnswers.tdlsStatus;
}

}  // namespace

void slmScanAnswersAddRows(SlmMsgHandler* handler, uint16_t* minLength) {
  const struct {
    uint16_t id;
    SlmMsgHandler fn;
    uint16_t min;
  } rows[] = {
      {RWLANFW_HOST2FW_SCAN_START_REQ, scan_start, SLM_MSG_HEADER_LEN},
      {RWLANFW_HOST2FW_SCAN_STOP_REQ, scan_stop, SLM_MSG_HEADER_LEN},
      {RWLANFW_TDLS_CMD, tdls_cmd, 12},
  };
  for (const auto& r : rows) {
    handler[r.id - SLM_MSG_BASE] = r.fn;
    minLength[r.id - SLM_MSG_BASE] = r.min;
  }
}
