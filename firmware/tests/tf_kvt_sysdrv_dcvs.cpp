// Two one-test suites of the system-driver tests: the processor frequency raised
// through "/clk/cpu" and read back, and the driver layer's busy wait measured
// against the free-running 19.2 MHz counter.
#include "chip_io.h"
#include "dal_hwio.h"
#include "dalsys.h"
#include "npa.h"
#include "tf_kvt_sysdrv.h"
#include "tf_suite_seams.h"

namespace {

// Holds two separate tests, each published as a suite with one case. DcvsFreq creates an NPA
// client, requests a CPU frequency above the present one, reads it back through QueryCpu and
// destroys the client. Busywait attaches the timetick device and passes the wait time to
// BusywaitRun, which maps the hardware counter, times a series of waits with ReadCounter and
// releases the devices.
constexpr uint32_t kMaxCpuKhz = 240000;

// --- Frequency scaling ----------------------------------------------------------------
npa_client_handle g_client;

// Leaves *khz alone when the query fails, so callers must look at the result first.
bool QueryCpu(uint32_t* khz) {
  npa_query_type q{};
  const uint32_t r = npa_query_by_name("/clk/cpu", 0, &q);
  if (r != 0) {
    SYSDRV_KVT("[KVT]npa_query_by_name: Failed due to NPA error %d", r);
    return false;
  }
  *khz = q.data.state;
  return true;
}

uint32_t DcvsFreq(uint32_t argc, const char* argv[]) {
  SYSDRV_KVT("[KVT]Entering sysdrvDcvsFreq function");
  if (argc != 1) {
    SYSDRV_KVT("[KVT]#of input parameters incorrect: exp %d, got %d", 1, argc);
    return TF_RESULT_BAD_PARAMS;
  }
  long f = 0;
  if (!sysdrv_strtol(argv[0], &f)) {
    SYSDRV_KVT("[KVT]Bad Parameter on DcvsFreq");
    return TF_RESULT_BAD_PARAMS;
  }
  // The limit is cast to signed so that a negative number does not become a huge unsigned one; it
  // passes here and ends at the comparison with the current frequency.
  if (f > static_cast<long>(kMaxCpuKhz)) {
    SYSDRV_KVT("[KVT]Requested Freq higher than Max frequency");
    return TF_RESULT_BAD_PARAMS;
  }
  g_client = npa_create_sync_client("/clk/cpu", "DCVS_TEST", 0x40);
  SYSDRV_KVT("[KVT]Create NPA CPU resource handle");
  if (!g_client) {
    SYSDRV_KVT("[KVT]Resource unavailabe");
    return TF_RESULT_FAIL;
  }
  bool ok = true;
  uint32_t now = 0;
  if (!QueryCpu(&now)) {
    ok = false;
  } else {
    SYSDRV_KVT("[KVT]Current CPU Frequency: %d", now);
    SYSDRV_KVT("[KVT]Requested CPU Frequency: %d", static_cast<int>(f));
    // Only a raise can be tested. With the CPU at 160000, a request for 80000 is logged as
    // untestable and passes, while one for 200000 is issued and has to read back as exactly
    // 200000.
    if (now == kMaxCpuKhz) {
      SYSDRV_KVT("[KVT]Cannot be tested as CPU frequency is already MAX");
    } else if (f <= static_cast<long>(now)) {
      SYSDRV_KVT("[KVT]Cannot be tested: Current CPU Freq >= Requested CPU Freq");
    } else {
      npa_issue_scalar_request(g_client, static_cast<npa_resource_state>(f));
      uint32_t set = 0;
      if (!QueryCpu(&set)) {
        ok = false;
      } else {
        SYSDRV_KVT("[KVT]Set CPU Frequency: %d", set);
        if (set != static_cast<uint32_t>(f)) {
          SYSDRV_KVT("[KVT]Requested frequency not set");
          ok = false;
        }
      }
    }
  }
  // Every path on which the client was created comes through here, failed queries included.
  npa_destroy_client(g_client);
  SYSDRV_KVT("[KVT]Destroy NPA CPU resource handle");
  // Destroying leaves the stored handle as it was.
  if (g_client) SYSDRV_KVT("[KVT]Resource still availabe");
  SYSDRV_KVT(ok ? "[KVT]Passed!" : "[KVT]Failed!");
  return ok ? TF_RESULT_PASS : TF_RESULT_FAIL;
}

// --- Busy wait ------------------------------------------------------------------------
uint32_t g_counter;  // mapped address of the counter's low word
// Attached by Busywait and normally detached by BusywaitRun; null tells Busywait that nothing is
// left to detach.
DalDeviceHandle* g_timetick;
DalDeviceHandle* g_hwio;
// Microseconds taken off the wait that is requested while the expected time stays the same, so the
// measured wait comes out short.
uint32_t g_shorten_us;
constexpr uint32_t kIterations = 10;

// The high word is read again to notice a carry between the two reads. If it goes from 1 to 2 as
// the low word wraps to 0, pairing 1 with 0 would be 2^32 ticks too small, so the loop reads anew.
// The mask keeps 56 bits in all. Without a mapped address the result is previous, which makes the
// measured difference 0.
uint64_t ReadCounter(uint64_t previous) {
  if (!g_counter) return previous;
  uint32_t hi = 0, lo = 0, again = 0;
  do {
    hi = in_dword(g_counter + 4);
    lo = in_dword(g_counter);
    again = in_dword(g_counter + 4);
  } while (hi != again);
  return uint64_t{hi & 0xFFFFFF} << 32 | lo;
}

bool BusywaitRun(long t) {
  using ull = unsigned long long;
  DALResult r = DAL_DeviceAttach(DALDEVICEID_HWIO, &g_hwio);
  uint32_t base = 0;
  if (r == DAL_SUCCESS) r = DalHWIO_MapRegionAtBase(g_hwio, 0xFB000000, &base);
  // Covers a failed attach and a failed mapping, hence the check for a handle before detaching.
  // g_timetick stays attached for Busywait to release.
  if (r != DAL_SUCCESS) {
    SYSDRV_KVT("[KVT]DAL_DeviceAttach: Failed due to Dal result %d", r);
    if (g_hwio) DAL_DeviceDetach(g_hwio);
    g_hwio = nullptr;
    return false;
  }
  g_counter = base + 0x212000;
  // A quarter of the wait, rounded down, but the whole wait below 5 µs: 4 allows 4, 10 allows 2
  // and 1000 allows 250.
  const int64_t tolerance = t < 5 ? t : static_cast<int64_t>(static_cast<double>(t) / 4);
  SYSDRV_KVT("[KVT]Iterations: %d", kIterations);
  SYSDRV_KVT(" ");
  bool ok = true;
  uint32_t successes = 0;
  uint64_t sum = 0;
  // The <= gives eleven rounds. Round 0 is logged but neither judged nor summed, so the average
  // below divides by the ten that count.
  for (uint32_t i = 0; i <= kIterations; ++i) {
    SYSDRV_KVT("[KVT]Iteration %d", i);
    const uint64_t ticks1 = ReadCounter(0);
    DALSYS_BusyWait(static_cast<uint32_t>(t) > g_shorten_us ? static_cast<uint32_t>(t) - g_shorten_us : 0);
    const uint64_t ticks2 = ReadCounter(ticks1);
    const uint64_t d = ticks2 - ticks1;
    // 19.2 ticks make one microsecond, so 19200 ticks are 1000 µs; a fraction is dropped.
    const uint64_t observed = static_cast<uint64_t>(static_cast<double>(d) / 19.2);
    const uint64_t expected = static_cast<uint64_t>(t);
    SYSDRV_KVT("[KVT]ticks1 is %llu", static_cast<ull>(ticks1));
    SYSDRV_KVT("[KVT]ticks2 is %llu", static_cast<ull>(ticks2));
    SYSDRV_KVT("[KVT]Ticks Difference %d", static_cast<int>(d));
    SYSDRV_KVT("[KVT]Ticks Difference %lx", static_cast<unsigned long>(d));
    SYSDRV_KVT("[KVT]Expected wait Time: %llu", static_cast<ull>(expected));
    SYSDRV_KVT("[KVT]Observed wait Time %llu", static_cast<ull>(observed));
    // The unsigned subtraction wraps when the wait ran long, and the cast turns that into a
    // negative number. Only short waits can exceed the tolerance: for 100 µs, 70 observed gives
    // 30, above 25, and fails, while 130 gives -30 and passes.
    const int64_t error = static_cast<int64_t>(expected - observed);
    SYSDRV_KVT("[KVT]Error: %d microseconds", static_cast<int>(error));
    if (i == 0) {
      SYSDRV_KVT("[KVT]Test result: IGNORED");
    } else {
      if (error <= tolerance) {
        SYSDRV_KVT("[KVT]Test result: PASSED");
        ++successes;
      } else {
        SYSDRV_KVT("[KVT]Test result: FAILED");
        ok = false;
      }
      sum += observed;
    }
    SYSDRV_KVT(" ");
  }
  SYSDRV_KVT("[KVT]Average wait time: %d microseconds", static_cast<int>(sum / kIterations));
  SYSDRV_KVT("[KVT]Success rate: %d of %d", successes, kIterations);
  SYSDRV_KVT(" ");
  if (DAL_DeviceDetach(g_timetick) != 0) {
    SYSDRV_KVT("[KVT]DAL_DeviceDetach:Failed to detach from Timetick DAL Device \n");
    ok = false;
  }
  // Cleared even after a failed detach, which keeps Busywait from detaching a second time.
  g_timetick = nullptr;
  const uint32_t dh = DAL_DeviceDetach(g_hwio);
  g_hwio = nullptr;
  if (dh != 0) {
    SYSDRV_KVT("[KVT]DAL_DeviceDetach:Failed due to Dal result %d", dh);
    ok = false;
  }
  return ok;
}

uint32_t Busywait(uint32_t argc, const char* argv[]) {
  SYSDRV_KVT("[KVT]Entering sysdrvBusywait function");
  if (argc != 1) {
    SYSDRV_KVT("[KVT]#of input parameters incorrect: exp %d, got %d", 1, argc);
    return TF_RESULT_BAD_PARAMS;
  }
  long t = 0;
  if (!sysdrv_strtol(argv[0], &t)) {
    SYSDRV_KVT("[KVT]Bad Parameter on BusywaitTime");
    return TF_RESULT_BAD_PARAMS;
  }
  SYSDRV_KVT("[KVT]Input Params");
  if (t < 0) {
    SYSDRV_KVT("[KVT]Bad Parameter on BusywaitTime");
    return TF_RESULT_BAD_PARAMS;
  }
  SYSDRV_KVT("[KVT]Time to wait: %d microseconds", static_cast<int>(t));
  if (sysdrv_attach_timetick(&g_timetick) != DAL_SUCCESS || !g_timetick) {
    SYSDRV_KVT("[KVT]DalTimetick_Attach: Timetick device attach failed \n");
    return TF_RESULT_FAIL;
  }
  const bool ok = BusywaitRun(t);
  // Holds only when BusywaitRun returned before its own detach, because HWIO could not be attached
  // or mapped.
  if (!ok && g_timetick) {
    DAL_DeviceDetach(g_timetick);
    g_timetick = nullptr;
  }
  SYSDRV_KVT(ok ? "[KVT]Test result: PASSED" : "[KVT]Test result: FAILED");
  SYSDRV_KVT(ok ? "[KVT]TEST SUCCESSFUL!" : "[KVT]TEST FAILED!");
  return ok ? TF_RESULT_PASS : TF_RESULT_FAIL;
}

const TF_ParamDesc kDcvsParam[] = {{"2", "DcvsFreq", "uint32(Frequency in KHz)"}};
const TF_ParamDesc kBusywaitParam[] = {{"2", "BusywaitTime", "(usecs)(eg.1,10,100,1000,10000 us)"}};
const TF_TestHelp hDcvs = {"sysdrvDcvsFreq", 1, kDcvsParam};
const TF_TestHelp hBusywait = {"sysdrvBusywait", 1, kBusywaitParam};
SYSDRV_TEST(tDcvs, "[KVT]sysdrvDcvsFreq", DcvsFreq, hDcvs);
SYSDRV_TEST(tBusywait, "[KVT]sysdrvBusywait", Busywait, hBusywait);
const TF_TestCase* const kDcvsList[] = {&tDcvs};
const TF_TestCase* const kBusywaitList[] = {&tBusywait};

}  // namespace

// The value stays in force until the next call, so pass 0 to get full waits again.
void tf_sysdrv_shorten_busywait(uint32_t us) { g_shorten_us = us; }

const tf_test_list tf_list_sysdrv_dcvs = {kDcvsList, 1};
const tf_test_list tf_list_sysdrv_busywait = {kBusywaitList, 1};
