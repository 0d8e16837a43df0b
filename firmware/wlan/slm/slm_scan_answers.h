// Interim answers of the link manager to the HAL's scan and TDLS requests, until the
// scan and TDLS parts of the link manager are built: 0x104 -> 516 and 0x105 -> 517
// with a test-set status, 0x13D recorded. Each answer is posted as job 12, so it reaches the HAL
// from the workloop after the request's sender has returned.
#pragma once

#include <cstdint>

#include "slm_main.h"

struct SlmScanAnswers {
  uint32_t answer;  // 0: only record the requests
  uint32_t scanStartStatus, scanStopStatus;
  uint32_t tdlsStatus;
  // What came.
  uint32_t scanStarts, scanStops, tdlsCmds, lastTdlsType;
};
extern SlmScanAnswers slmScanAnswers;

// Puts the three rows into the link manager's message table.
void slmScanAnswersAddRows(SlmMsgHandler* handler, uint16_t* minLength);
