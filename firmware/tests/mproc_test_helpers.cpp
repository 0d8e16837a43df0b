// Inter-processor test helpers (see mproc_test_helpers.h).
#include "mproc_test_helpers.h"

#include <cstring>

#include "daltf.h"

namespace {
#define MPROC_PRINT(...) DalTF_Printf(TF_PRINTF_RESERVED, __VA_ARGS__)
constexpr const char* kNullResult = "Result structure passed is NULL";
}  // namespace

uint32_t mprocTestComputePerf(uint32_t transfers, uint32_t bytes, float duration_ms, float cpu_sum,
                              mproc_perf_result* out) {
  if (out == nullptr) {
    MPROC_PRINT("%s", kNullResult);
    return 1;
  }
  // Both directions count.
  const float kbytes = static_cast<float>(2.0 * transfers * bytes) * (1.0f / 1024.0f);
  out->duration_ms = duration_ms;
  out->bytes_per_transfer = bytes;
  out->transfers = transfers;
  out->latency_ms = duration_ms / static_cast<float>(transfers);
  out->kbytes = kbytes;
  out->rate_kbytes_per_s = kbytes / duration_ms * 1000.0f;
  out->cpu_percent = cpu_sum / static_cast<float>(transfers) * 100.0f;
  return 0;
}

uint32_t mprocTestPrintPerf(const mproc_perf_result* r, uint32_t format) {
  if (r == nullptr) {
    MPROC_PRINT("%s", kNullResult);
    return 1;
  }
  switch (format) {
    case 0:
      MPROC_PRINT("Test Duration          :%f ms\n", static_cast<double>(r->duration_ms));
      MPROC_PRINT("Num of SMD Transfer completed:%d\n", static_cast<int>(r->transfers));
      MPROC_PRINT("Latency per Transfer  :%f ms\n", static_cast<double>(r->latency_ms));
      MPROC_PRINT("Num of Forward bytes per transfer :%d\n", static_cast<int>(r->bytes_per_transfer));
      MPROC_PRINT("Num of Returned bytes per transfer :%d\n", static_cast<int>(r->bytes_per_transfer));
      MPROC_PRINT("Num bytes transferred  :%f KBytes\n", static_cast<double>(r->kbytes));
      MPROC_PRINT("Data Transfer Rate     :%f KBytes/sec\n", static_cast<double>(r->rate_kbytes_per_s));
      MPROC_PRINT("Average CPU Utilization :%f%%\n", static_cast<double>(r->cpu_percent));
      break;
    case 1:
      MPROC_PRINT("Test(ms) #Transfer  Latency(ms)/Trsfr FwdBytes  RetBytes  TotKBytes   DataRate(Kbytes/sec)  CpuUtil(%%)");
      break;
    case 2:
      MPROC_PRINT("%5.2f    %5d   %5.2f  %5d   %5d   %5.2f    %5.2f     %5.2f%%\n", static_cast<double>(r->duration_ms),
                  static_cast<int>(r->transfers), static_cast<double>(r->latency_ms),
                  static_cast<int>(r->bytes_per_transfer), static_cast<int>(r->bytes_per_transfer),
                  static_cast<double>(r->kbytes), static_cast<double>(r->rate_kbytes_per_s),
                  static_cast<double>(r->cpu_percent));
      break;
    default:
      MPROC_PRINT("Invalid print format");
      break;
  }
  return 0;
}

uint32_t mprocTestDecimalText(uint32_t value, char* out) {
  if (out == nullptr) {
    MPROC_PRINT("Destination Buffer Null");
    return 1;
  }
  char digits[11];
  uint32_t n = 0;
  for (; value != 0; value /= 10) digits[n++] = static_cast<char>('0' + value % 10);
  for (uint32_t i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
  out[n] = 0;
  return 0;
}

uint32_t mprocTestDigitCount(int32_t value) {
  uint32_t n = 0;
  for (int64_t v = value; v != 0; v /= 10) ++n;
  return n;
}

uint32_t mprocTestCreateBuffer(uint32_t** out, uint32_t bytes, uint32_t words) {
  void* mem = nullptr;
  // The words filled must lie in the buffer.
  if (out == nullptr || static_cast<uint64_t>(words) * 4 > bytes || DALSYS_Malloc(bytes, &mem) != DAL_SUCCESS ||
      mem == nullptr) {
    MPROC_PRINT("Error allocating local buffer, malloc returned");
    return 1;
  }
  auto* w = static_cast<uint32_t*>(mem);
  for (uint32_t i = 0; i < words; ++i) w[i] = i;
  *out = w;
  return 0;
}

uint32_t mprocTestDestroyBuffer(uint32_t* buffer) {
  if (buffer == nullptr) {
    MPROC_PRINT("Buffer to be destroyed is NULL");
    return 1;
  }
  DALSYS_Free(buffer);
  return 0;
}

uint32_t mprocTestClockMax(npa_client_handle* out) {
  *out = npa_create_sync_client("/core/cpu", "TEST", NPA_CLIENT_REQUIRED);
  if (*out == nullptr) {
    MPROC_PRINT("[KVT]NPA Resource unavailable, running the test on default frequency");
    return 0;
  }
  MPROC_PRINT("[KVT]Running clock on max frequency");
  npa_issue_scalar_request(*out, 0xFFFFFFFF);
  return 0;
}

uint32_t mprocTestClockRelease(npa_client_handle client) {
  if (client == nullptr) {
    MPROC_PRINT("NPA Handle to be destroyed is NULL, no resource to destroy");
    return 0;
  }
  npa_destroy_client(client);
  return 0;
}

uint32_t mprocTestCreateEventObj(DALSYSEventHandle* events, const uint32_t* attributes, uint32_t count) {
  if (events == nullptr || attributes == nullptr) {
    MPROC_PRINT("Null pointer exception in mprocTestCreateEventObj");
    return 1;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const DALResult r = DALSYS_EventCreate(attributes[i], &events[i], nullptr);
    if (r != DAL_SUCCESS) {
      for (uint32_t k = 0; k < i; ++k) DALSYS_DestroyObject(events[k]);
      MPROC_PRINT("DalSys Event Create Failed with error code : %d ", static_cast<int>(r));
      return 1;
    }
  }
  return 0;
}

uint32_t mprocTestDestroyEventObj(DALSYSEventHandle* events, uint32_t count) {
  if (events == nullptr) {
    MPROC_PRINT("dalTestEvent Handle to be destroyed is NULL");
    return 1;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const DALResult r = DALSYS_DestroyObject(events[i]);
    if (r != DAL_SUCCESS) {
      MPROC_PRINT("Destroy Object Failed : %d ", static_cast<int>(r));
      return 1;
    }
  }
  return 0;
}

// A bounded comparison with no bound is the plain one.
int32_t mprocTestCompareText(const char* a, const char* b) { return std::strcmp(a, b); }
