// The clock-regime suite of the system-driver tests: the clock driver attached, a
// named clock set to a frequency and read back as set, as read and as measured,
// with the clock and its power domain switched on for the test and off again when
// the test switched them on; and the state of every clock dumped into a RAM log.
#include <cstdlib>

#include "dal_clock.h"
#include "dalsys.h"
#include "tf_kvt_sysdrv.h"
#include "tf_suite_seams.h"
#include "ulog.h"

namespace {

// Three tests work on the clock driver, with one stored handle for each. Frequency parses a clock
// name and a frequency, looks the clock up and hands it to FrequencyCheck, which switches the
// clock on if it is not already running, sets and reads the frequency, compares the results and
// switches off only what it switched on itself. LogState creates a log and has the driver write
// the clock states into it. Failures travel up as false and become test results in the outermost
// functions, which also do the detaching.
enum Slot { kAttach, kFrequency, kLogState, kSlots };
// Looked up again by both SwitchOnSteps and SwitchOff right before use, so neither depends on the
// other having run.
ClockPowerDomainIdType g_domain;
DalDeviceHandle* g_handles[kSlots];
constexpr uint32_t kDumpFlags = 0;
// The frequency in Hz, the plan's closest row (the driver refuses rule 3).
constexpr uint32_t kMatchMode = CLOCK_FREQUENCY_HZ_CLOSEST;

bool Attach(Slot s) {
  const DALResult r = DAL_DeviceAttach(DALDEVICEID_CLOCK, &g_handles[s]);
  if (r != DAL_SUCCESS) {
    SYSDRV_KVT("[KVT]DAL_DeviceAttach: Failed due to Dal result %d", r);
    return false;
  }
  return true;
}
bool Detach(Slot s) {
  const uint32_t d = DAL_DeviceDetach(g_handles[s]);
  g_handles[s] = nullptr;
  if (d != 0) SYSDRV_KVT("[KVT]DAL_DeviceDetach:Failed due to Dal result %d", d);
  return d == 0;
}

// Returns false from the function that uses it, so it fits only functions whose result can be
// false, and text needs one conversion for the result. Nothing done by earlier calls is undone
// here; SwitchOn and FrequencyCheck clean up after their helpers.
#define CALL_OR_FAIL(call, text)   \
  do {                             \
    const DALResult r_ = (call);   \
    if (r_ != DAL_SUCCESS) {       \
      SYSDRV_KVT(text, r_);        \
      return false;                \
    }                              \
  } while (0)

// Both outputs are zeroed and the driver's results ignored, so a query that fails without writing
// reads as not enabled or not on.
void Flags(DalDeviceHandle* h, ClockIdType id, uint8_t* enabled, uint8_t* on) {
  *enabled = *on = 0;
  DalClock_IsClockEnabled(h, id, enabled);
  DalClock_IsClockOn(h, id, on);
}

bool SwitchOff(DalDeviceHandle* h, ClockIdType id) {
  if (!h) {
    SYSDRV_KVT("[KVT]Null pointer exception on hClkrgm handle");
    return false;
  }
  // The clock goes off before the power domain, the reverse of SwitchOnSteps. The first failing
  // call ends the function, so the later steps and the flag check are then not run.
  CALL_OR_FAIL(DalClock_DisableClock(h, id), "[KVT]DalClock_DisableClock: Failed due to Dal result %d");
  CALL_OR_FAIL(DalClock_GetPowerDomainId(h, "VDD_WLAN", &g_domain),
               "[KVT]DalClock_GetPowerDomainId: Failed due to Dal result %d");
  CALL_OR_FAIL(DalClock_DisablePowerDomain(h, g_domain), "[KVT]DalClock_DisablePowerDomain: Failed due to Dal result %d");
  uint8_t enabled = 0, on = 0;
  Flags(h, id, &enabled, &on);
  bool ok = true;
  if (enabled) {
    SYSDRV_KVT("[KVT]Clock not getting Disabled");
    ok = false;
  }
  if (on) {
    SYSDRV_KVT("[KVT]Clock not getting turned Off");
    ok = false;
  }
  if (ok) SYSDRV_KVT("[KVT]Disabled and turned Off");
  return ok;
}
bool SwitchOnSteps(DalDeviceHandle* h, ClockIdType id) {
  CALL_OR_FAIL(DalClock_GetPowerDomainId(h, "VDD_WLAN", &g_domain),
               "[KVT]DalClock_GetPowerDomainId: Failed due to Dal result %d");
  // The domain is powered before the clock is enabled. It is the same VDD_WLAN domain whichever
  // clock was named.
  CALL_OR_FAIL(DalClock_EnablePowerDomain(h, g_domain), "[KVT]DalClock_EnablePowerDomain: Failed due to Dal result %d");
  CALL_OR_FAIL(DalClock_EnableClock(h, id), "[KVT]DalClock_EnableClock: Failed due to Dal result %d");
  uint8_t enabled = 0, on = 0;
  Flags(h, id, &enabled, &on);
  bool ok = true;
  if (!enabled) {
    SYSDRV_KVT("[KVT]Clock not getting Enabled");
    ok = false;
  }
  if (!on) {
    SYSDRV_KVT("[KVT]Clock not getting turned On");
    ok = false;
  }
  if (ok) SYSDRV_KVT("[KVT]Enabled and turned On");
  return ok;
}
bool SwitchOn(DalDeviceHandle* h, ClockIdType id) {
  if (!h) {
    SYSDRV_KVT("[KVT]Null pointer exception on hClkrgm handle");
    return false;
  }
  // The steps can fail with the domain or the clock already on, so a failure is answered by
  // switching off. The result of that is ignored because the test has failed anyway.
  if (SwitchOnSteps(h, id)) return true;
  (void)SwitchOff(h, id);
  return false;
}

// The frequency must be set before the other two values are read. set is what the driver says it
// chose, get what it reports afterwards and calc what it measured; use them only when this returns
// true.
bool ReadFrequencies(DalDeviceHandle* h, ClockIdType id, uint32_t f, uint32_t* set, uint32_t* get, uint32_t* calc) {
  CALL_OR_FAIL(DalClock_SetClockFrequency(h, id, f, kMatchMode, set),
               "[KVT]DalClock_SetClockFrequency: Failed due to Dal result %d");
  CALL_OR_FAIL(DalClock_GetClockFrequency(h, id, get), "[KVT]DalClock_GetClockFrequency: Failed due to Dal result %d");
  CALL_OR_FAIL(DalClock_CalcClockFrequency(h, id, calc),
               "[KVT]DalClock_CalcClockFrequency: Failed due to Dal result %d");
  return true;
}

bool FrequencyCheck(DalDeviceHandle* h, ClockIdType id, uint32_t f) {
  if (!h) {
    SYSDRV_KVT("[KVT]Null pointer exception on hClkrgm handle");
    return false;
  }
  uint8_t enabled0 = 0, on0 = 0;
  Flags(h, id, &enabled0, &on0);
  // Gives the clock up to 1000 waits of 10 µs, about 10 ms, to come on by itself. Only the on flag
  // is read again; enabled0 keeps its first value.
  for (uint32_t i = 0; i < 1000 && !on0; ++i) {
    DALSYS_BusyWait(10);
    DalClock_IsClockOn(h, id, &on0);
  }
  // Both flags are required: a clock that is enabled but still off after the wait goes through
  // SwitchOn and is switched off again at the end.
  const bool already = enabled0 == 1 && on0 == 1;
  if (already)
    SYSDRV_KVT("[KVT]Already Enabled Clock!!!");
  else if (!SwitchOn(h, id))
    return false;
  uint32_t set = 0, get = 0, calc = 0;
  // A failing step fails the check; a clock the test switched on goes off again.
  if (!ReadFrequencies(h, id, f, &set, &get, &calc)) {
    if (!already) (void)SwitchOff(h, id);
    return false;
  }
  SYSDRV_KVT("[KVT]SetFrequency: %u", set);
  SYSDRV_KVT("[KVT]GetFrequency: %u", get);
  SYSDRV_KVT("[KVT]CalcFrequency: %u", calc);
  bool ok = true;
  // An exact comparison: when the closest row of the plan is not the frequency asked for, the test
  // fails here.
  if (f != set) {
    SYSDRV_KVT("[KVT]InputFrequency != SetFrequency");
    ok = false;
  }
  if (set != get) {
    SYSDRV_KVT("[KVT]SetFrequency != GetFrequency");
    ok = false;
  }
  // Larger minus smaller, because a negative difference would wrap to a huge unsigned number.
  const uint32_t err = f > calc ? f - calc : calc - f;
  // 100 Hz for each whole MHz, and the larger of margin and floor decides. For 19200000 Hz the
  // margin is 19 * 100 = 1900 Hz and the floor 4000, so errors up to 4000 Hz pass. For 120000000
  // Hz it is 12000 Hz against a floor of 1000, so errors up to 12000 Hz pass.
  const uint32_t margin = (f / 1000000) * 100;
  const uint32_t floor = f > 100000000 ? 1000 : 4000;
  if (err > floor && err > margin) {
    SYSDRV_KVT("[KVT]CalcFrequency !=~ InputFrequency");
    SYSDRV_KVT("[KVT]Frequency error %d Hz exceeds error margin of %d Hz", err, margin);
    ok = false;
  }
  // Runs after a failed comparison too, and a failing switch-off fails the test as well.
  if (!already && !SwitchOff(h, id)) ok = false;
  return ok;
}

uint32_t AttachTest(uint32_t, const char*[]) {
  SYSDRV_KVT("[KVT]Entering sysdrvClkrgmAttach function");
  if (!Attach(kAttach) || !Detach(kAttach)) return TF_RESULT_FAIL;
  SYSDRV_KVT("[KVT]Test Passed");
  return TF_RESULT_PASS;
}

uint32_t Frequency(uint32_t argc, const char* argv[]) {
  if (argc != 2) {
    SYSDRV_KVT("[KVT]Number of input parameters incorrect: exp %d got %d", 2, argc);
    return TF_RESULT_BAD_PARAMS;
  }
  long v = 0;
  if (!sysdrv_strtol(argv[1], &v)) {
    SYSDRV_KVT("[KVT]Bad Parameter on ClockFreq");
    return TF_RESULT_BAD_PARAMS;
  }
  const uint32_t f = static_cast<uint32_t>(v);
  SYSDRV_KVT("[KVT]Clock: %s", argv[0]);
  SYSDRV_KVT("[KVT]InputFrequency: %u", f);
  if (!Attach(kFrequency)) return TF_RESULT_FAIL;
  DalDeviceHandle* h = g_handles[kFrequency];
  ClockIdType id = 0;
  // A name the driver does not know counts as a pass, so one list of clock names can serve chips
  // that lack some of them. The result of the detach is not looked at on this path.
  if (DalClock_GetClockId(h, argv[0], &id) != DAL_SUCCESS) {
    Detach(kFrequency);
    SYSDRV_KVT("[KVT]Clock not valid for this processor");
    return TF_RESULT_PASS;
  }
  const bool ok = FrequencyCheck(h, id, f);
  // Stored before the results are combined, so that the detach also happens after a failed check.
  const bool detached = Detach(kFrequency);
  if (!ok || !detached) return TF_RESULT_FAIL;
  SYSDRV_KVT("[KVT]TEST PASSED!!!");
  return TF_RESULT_PASS;
}

// Logs a text for the code and returns the code unchanged, so it can wrap the create call. Codes
// without a case of their own, 0 among them, take the default text.
ULogResult ErrorCodeMatch(ULogResult code) {
  const char* text = nullptr;
  switch (code) {
    case 1: text = "[KVT]ULogErrorCodeMatch: The name provided is invalid. errorCode be: %u"; break;
    case 2: text = "[KVT]ULogErrorCodeMatch: The parameter provided is invalid. errorCode be: %u"; break;
    case 3: text = "[KVT]ULogErrorCodeMatch: The DAL handle is already connected to a log. errorCode be: %u"; break;
    case 4: text = "[KVT]ULogErrorCodeMatch: The log has already been created. errorCode be: %u"; break;
    case 5: text = "[KVT]ULogErrorCodeMatch: The DAL handle is not connected to a log. errorCode be: %u"; break;
    case 6: text = "[KVT]ULogErrorCodeMatch: The DAL handle already enabled. errorCode be: %u"; break;
    case 7: text = "[KVT]ULogErrorCodeMatch: The log initiation is not completed. errorCode be: %u"; break;
    case 8: text = "[KVT]ULogErrorCodeMatch: The log is read only. errorCode be: %u"; break;
    case 9: text = "[KVT]ULogErrorCodeMatch: The DAL handle is invalid. errorCode be: %u"; break;
    case 10: text = "[KVT]ULogErrorCodeMatch: The memory allocation failed. errorCode be: %u"; break;
    case 11: text = "[KVT]ULogErrorCodeMatch: The error setting memory in the ULog. errorCode be: %u"; break;
    case 14:
      text = "[KVT]ULogErrorCodeMatch: The errors that don't fit the other categories. errorCode be: %u";
      break;
    default:
      text = "[KVT]ULogErrorCodeMatch: No error code return from the log create function. errorCode be: %d";
      break;
  }
  SYSDRV_KVT(text, code);
  return code;
}

uint32_t LogState(uint32_t, const char*[]) {
  if (!Attach(kLogState)) return TF_RESULT_FAIL;
  ULogHandle log = nullptr;
  const ULogResult code = ErrorCodeMatch(ULogCore_LogCreate(&log, "Clock_dump", 1024, ULOG_MEMORY_DEFAULT, 0));
  // The code only chooses what is logged. Whether the test goes on depends on log being non-null,
  // so an existing log whose handle was handed back is still used for the dump.
  if (code == ULOG_R_EXISTS)
    SYSDRV_KVT("[KVT]ULogCreateULogHandleTest: ULog create success to handle create exist ULog name.");
  else if (code != 0)
    SYSDRV_KVT("[KVT]ULogCreateULogHandleTest: ULog create ***failed*** to handle ULog handle with new log name.");
  if (!log) {
    SYSDRV_KVT("[KVT]ULogCreateULogHandleTest: ***failed*** to handle ULog handle with new log name handle be NULL\n.");
    Detach(kLogState);
    return TF_RESULT_FAIL;
  }
  bool ok = true;
  DalDeviceHandle* h = g_handles[kLogState];
  if (!h) {
    SYSDRV_KVT("[KVT]Null pointer exception on kULog handle");
    ok = false;
  } else if (const DALResult r = DalClock_LogState(h, log, kDumpFlags); r != DAL_SUCCESS) {
    SYSDRV_KVT("[KVT]Could not dump the clocks %d", r);
    ok = false;
  }
  if (!Detach(kLogState)) ok = false;
  return ok ? TF_RESULT_PASS : TF_RESULT_FAIL;
}

// The rows follow the order in which Frequency reads argv: the name first, then the frequency.
const TF_ParamDesc kFrequencyParams[] = {{"6", "ClockName", "string"}, {"2", "ClockFreq", "uint32"}};
const TF_TestHelp hAttach = {"sysdrvClkrgmAttach", 0, nullptr};
const TF_TestHelp hFrequency = {"sysdrvClkrgmClockFrequency", 2, kFrequencyParams};
const TF_TestHelp hLogState = {"sysdrvClkrgmClockLogState", 0, nullptr};
SYSDRV_TEST(tAttach, "[KVT]sysdrvClkrgmAttach", AttachTest, hAttach);
SYSDRV_TEST(tFrequency, "[KVT]sysdrvClkrgmClockFrequency", Frequency, hFrequency);
SYSDRV_TEST(tLogState, "[KVT]sysdrvClkrgmClockLogState", LogState, hLogState);
const TF_TestCase* const kList[] = {&tAttach, &tFrequency, &tLogState};

}  // namespace

const tf_test_list tf_list_sysdrv_clkrgm = {kList, sizeof kList / sizeof kList[0]};
