// The RAM log plug-in's request check: a pure function of the request bytes, so
// that a fuzz target drives it without a chip.
#pragma once

#include <cstdint>

#include "ulog.h"

struct ulog_diag_request {
  uint32_t op;      // low byte of the subsystem command
  uint16_t code;    // the subsystem command
  uint32_t arg[2];  // the two argument words (0 when absent)
  char name[ULOG_MAX_NAME + 1];  // op 1: the log name, bounded by the request
};

// 0 when the request may be served, else the diag error code to answer with:
// 21 (a request shorter than its operation reads) or 20 (an operation that does not exist).
uint8_t ulog_diag_check(const uint8_t* request, uint32_t length, ulog_diag_request* out);
