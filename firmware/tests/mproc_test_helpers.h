// Helpers the inter-processor test suites share: a port transfer test's performance
// figures and their three print forms, decimal text, test buffers, a processor-clock
// vote for the length of a test, arrays of driver-layer events and text comparison.
#pragma once

#include <cstdint>

#include "dalsys.h"
#include "npa.h"

struct mproc_perf_result {
  float duration_ms;
  uint32_t bytes_per_transfer;
  uint32_t transfers;
  float latency_ms;       // per transfer
  float kbytes;           // both directions
  float rate_kbytes_per_s;
  float cpu_percent;      // average
};

uint32_t mprocTestComputePerf(uint32_t transfers, uint32_t bytes_per_transfer, float duration_ms, float cpu_sum,
                              mproc_perf_result* out);
// Format 0: one line per figure; 1: the table header; 2: one table row.
uint32_t mprocTestPrintPerf(const mproc_perf_result* r, uint32_t format);
uint32_t mprocTestDecimalText(uint32_t value, char* out);
uint32_t mprocTestDigitCount(int32_t value);
uint32_t mprocTestCreateBuffer(uint32_t** out, uint32_t bytes, uint32_t words);
uint32_t mprocTestDestroyBuffer(uint32_t* buffer);
// A "TEST" client of "/core/cpu" asking for the maximum; no client when the resource is absent.
uint32_t mprocTestClockMax(npa_client_handle* out);
uint32_t mprocTestClockRelease(npa_client_handle client);
uint32_t mprocTestCreateEventObj(DALSYSEventHandle* events, const uint32_t* attributes, uint32_t count);
uint32_t mprocTestDestroyEventObj(DALSYSEventHandle* events, uint32_t count);
int32_t mprocTestCompareText(const char* a, const char* b);
