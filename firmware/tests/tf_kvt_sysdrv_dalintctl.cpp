// The interrupt-controller suite of the system-driver tests: registering and
// unregistering an ISR on a host-chosen interrupt, the software trigger, the
// enabled, pending and status queries and the clear; and a list of the
// interrupts already enabled, to help the host pick a free one.
#include "dal_interrupt.h"
#include "dalsys.h"
#include "tf_kvt_sysdrv.h"
#include "tf_suite_seams.h"

namespace {

// Seven of the nine tests go through Framed, which parses the interrupt number into g_id, attaches
// the controller, runs one check and detaches; ParamGen and AttachTest do without it. The checks
// register an ISR, trigger the interrupt or do both, then judge the driver by what it answers or
// by whether the ISR ran. The ISRs report back through g_isr_called and g_pending.
enum Slot { kParamGen, kAttach, kRegister, kUnregister, kTrigger, kEnabled, kStatus, kPending, kClear, kSlots };
// Set by the ISRs and polled by Wait; without volatile the compiler could read it once and miss
// the change.
volatile uint8_t g_isr_called;
volatile uint32_t g_pending;
DalDeviceHandle* g_handles[kSlots];
DALInterruptID g_id;

constexpr DALInterruptID kPendingQueryId = 21;  // the pending ISR always asks about this one
constexpr uint32_t kIsrFlags = 4;

// Wrappers: -1 without a call for a missing handle.
#define INTC(op, h, ...) ((h) ? DalInterruptController_##op(h, ##__VA_ARGS__) : -1)

void PlainIsr(void*) {
  SYSDRV_KVT("[KVT]The ISR for the interrupt is called");
  g_isr_called = 1;
}
// ctx is the controller handle, because the checks pass h as the ISR's argument too. When the
// query fails, neither global is touched.
void PendingIsr(void* ctx) {
  uint32_t state = 0;
  if (INTC(IsInterruptPending, static_cast<DalDeviceHandle*>(ctx), kPendingQueryId, &state) != 0) {
    SYSDRV_KVT("[KVT]API not returning success");
    return;
  }
  g_pending = state;
  SYSDRV_KVT("[KVT]Interrupt has been called");
  g_isr_called = 1;
}

// Busy waits of 10 µs while the flag is clear: short 11 steps, long 101.
void Wait(uint32_t steps) {
  // The flag is tested before each step: 11 steps take about 110 µs and 101 about 1 ms, and with
  // the flag already set it returns at once.
  for (uint32_t i = 0; i < steps && !g_isr_called; ++i) DALSYS_BusyWait(10);
}

bool Attach(Slot s) {
  const DALResult r = DAL_DeviceAttach(DALDEVICEID_INTERRUPTCONTROLLER, &g_handles[s]);
  if (r != DAL_SUCCESS) {
    SYSDRV_KVT("[KVT]DAL_DeviceAttach: Failed due to Dal result %d", r);
    return false;
  }
  if (!g_handles[s]) {
    SYSDRV_KVT("[KVT]Null pointer exception on hDalIntctl handle");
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
// A failed query or a missing handle gives 0, the same as a disabled interrupt.
uint32_t Enabled(DalDeviceHandle* h, DALInterruptID id) {
  uint32_t state = 0;
  if (INTC(IsInterruptEnabled, h, id, &state) != 0) state = 0;
  return state;
}

// The driver's return values are ignored and the enabled state decides: 0 while registered fails,
// and so does 1 after unregistering. not_gone is the log text for the second case and needs one
// conversion for the interrupt number.
bool RegisterCheck(DalDeviceHandle* h, DALISR isr, bool pause, const char* not_gone) {
  INTC(RegisterISR, h, g_id, isr, h, kIsrFlags);
  const uint32_t state1 = Enabled(h, g_id);
  // Done before state1 is judged, so the early return does not skip the unregistering.
  INTC(Unregister, h, g_id);
  if (state1 == 0) {
    SYSDRV_KVT("[KVT]ISR is not registered for the interrupt %d", g_id);
    return false;
  }
  const uint32_t state2 = Enabled(h, g_id);
  if (pause) Wait(101);
  if (state2 == 1) {
    SYSDRV_KVT(not_gone, g_id);
    return false;
  }
  return true;
}
bool TriggerCheck(DalDeviceHandle* h, DALISR isr) {
  // Cleared before the ISR is registered, since a 1 left by an earlier test would look like a
  // delivered interrupt.
  g_isr_called = 0;
  INTC(RegisterISR, h, g_id, isr, h, kIsrFlags);
  INTC(InterruptTrigger, h, g_id);
  Wait(11);
  if (!g_isr_called) {
    SYSDRV_KVT("[KVT]ISR is not registered for the interrupt %d", g_id);
    INTC(Unregister, h, g_id);
    return false;
  }
  INTC(Unregister, h, g_id);
  const uint32_t state = Enabled(h, g_id);
  Wait(101);
  if (state == 1) {
    SYSDRV_KVT("[KVT]ISR is not unregistered for the interrupt %d", g_id);
    return false;
  }
  return true;
}
bool EnabledCheck(DalDeviceHandle* h, DALISR isr) {
  INTC(RegisterISR, h, g_id, isr, h, kIsrFlags);
  const uint32_t state = Enabled(h, g_id);
  INTC(Unregister, h, g_id);
  if (state == 0) {
    SYSDRV_KVT("[KVT]The interrupt %d is currently not enabled", g_id);
    return false;
  }
  return true;
}
// No ISR is registered; the unnamed parameter only fits the signature that Framed calls.
// InterruptStatus is taken to return 0 for a triggered interrupt, so anything but 0 is an error
// after the trigger, and 0 is one after the clear. Both halves run, so one test can log both
// errors.
bool StatusCheck(DalDeviceHandle* h, DALISR) {
  bool ok = true;
  INTC(InterruptTrigger, h, g_id);
  DALSYS_BusyWait(10000);
  if (INTC(InterruptStatus, h, g_id) != 0) {
    SYSDRV_KVT("[KVT]DalInterruptController_InterruptStatus API is not showing the triggered interrupt %d", g_id);
    ok = false;
  }
  INTC(InterruptClear, h, g_id);
  if (INTC(InterruptStatus, h, g_id) == 0) {
    SYSDRV_KVT("[KVT]DalInterruptController_InterruptStatus API is not showing the cleared interrupt %d", g_id);
    ok = false;
  }
  return ok;
}
bool PendingCheck(DalDeviceHandle* h, DALISR isr) {
  g_isr_called = 0;
  // Filled by PendingIsr; a 1 from an earlier run would otherwise fail this one.
  g_pending = 0;
  INTC(RegisterISR, h, g_id, isr, h, kIsrFlags);
  INTC(InterruptTrigger, h, g_id);
  bool ok = true;
  if (g_pending == 1) {
    SYSDRV_KVT("[KVT]Interrupt pending was queried but deassertion did not happen successfully %d", g_id);
    ok = false;
  } else {
    SYSDRV_KVT("[KVT]Interrupt pending was queried and deassertion happened successfully!! %d", g_id);
  }
  INTC(Unregister, h, g_id);
  return ok;
}
bool ClearCheck(DalDeviceHandle* h, DALISR) {
  INTC(InterruptTrigger, h, g_id);
  (void)INTC(InterruptStatus, h, g_id);
  INTC(InterruptClear, h, g_id);
  // Only the status after the clear decides, and 0 means the interrupt still shows as triggered.
  if (INTC(InterruptStatus, h, g_id) == 0) {
    SYSDRV_KVT("[KVT] DalInterruptController_InterruptClear did not clear the interrupt %d", g_id);
    return false;
  }
  return true;
}

// check is a plain function pointer, to which the lambdas below convert because they capture
// nothing. A wrong count or an unreadable number returns before the attach. name is used only for
// the log.
uint32_t Framed(const char* name, Slot s, DALISR isr, uint32_t argc, const char* argv[],
                bool (*check)(DalDeviceHandle*, DALISR)) {
  SYSDRV_KVT("[KVT]Entering %s function", name);
  if (argc != 1) {
    SYSDRV_KVT("[KVT]Number of input parameters incorrect: exp %d got %d", 1, argc);
    return TF_RESULT_BAD_PARAMS;
  }
  long v = 0;
  if (!sysdrv_strtol(argv[0], &v)) {
    SYSDRV_KVT("[KVT]Bad Parameter on intrID");
    return TF_RESULT_BAD_PARAMS;
  }
  // No range: the driver judges the id.
  g_id = static_cast<DALInterruptID>(v);
  SYSDRV_KVT("[KVT]Interrupt ID Entered: %u", g_id);
  if (!Attach(s)) return TF_RESULT_FAIL;
  bool ok = true;
  if (!isr) {
    SYSDRV_KVT("[KVT]Null pointer exception on ISR function pointer");
    ok = false;
  } else {
    ok = check(g_handles[s], isr);
  }
  // Stored first, so that the detach also runs after a failed check.
  const bool detached = Detach(s);
  if (!ok || !detached) return TF_RESULT_FAIL;
  SYSDRV_KVT("[KVT]Test Passed");
  return TF_RESULT_PASS;
}

uint32_t ParamGen(uint32_t, const char*[]) {
  SYSDRV_KVT("[KVT]Entering sysdrvDalIntctlParamGen function");
  DalDeviceHandle* h = nullptr;
  // A failed attach does not end the test: h stays null, INTC skips the calls and all 500 numbers
  // count as not enabled. The listing returns a pass in either case.
  if (DAL_DeviceAttach(DALDEVICEID_INTERRUPTCONTROLLER, &g_handles[kParamGen]) == DAL_SUCCESS)
    h = g_handles[kParamGen];
  uint32_t enabled = 0, free = 0;
  // Covers 0 to 499, so the two counts add up to 500.
  for (DALInterruptID id = 0; id < 500; ++id) {
    if (Enabled(h, id))
      SYSDRV_KVT("[KVT]Enabled interrupt number = %d \n", enabled++);
    else
      SYSDRV_KVT("[KVT]Non enabled interrupt number = %d \n", free++);
  }
  SYSDRV_KVT("[KVT]Number of non-Enabled Interrupts which can be tested: %d", free);
  SYSDRV_KVT("[KVT]Number of Enabled Interrupts which are not going to be tested: %d", enabled);
  SYSDRV_KVT(" ");
  if (h) DAL_DeviceDetach(h);
  g_handles[kParamGen] = nullptr;
  return TF_RESULT_PASS;
}
uint32_t AttachTest(uint32_t, const char*[]) {
  SYSDRV_KVT("[KVT]Entering sysdrvDalIntctlAttach function");
  if (!Attach(kAttach)) return TF_RESULT_FAIL;
  if (!Detach(kAttach)) return TF_RESULT_FAIL;
  SYSDRV_KVT("[KVT]Test Passed");
  return TF_RESULT_PASS;
}
// Shares RegisterCheck with Unregister; the two differ in the pause after unregistering and in the
// error text.
uint32_t Register(uint32_t c, const char* v[]) {
  return Framed("sysdrvDalIntctlRegisterISR", kRegister, PlainIsr, c, v, [](DalDeviceHandle* h, DALISR isr) {
    return RegisterCheck(h, isr, false, "[KVT]ISR is not deregistered for the interrupt %d");
  });
}
uint32_t Unregister(uint32_t c, const char* v[]) {
  return Framed("sysdrvDalIntctlUnregister", kUnregister, PlainIsr, c, v, [](DalDeviceHandle* h, DALISR isr) {
    return RegisterCheck(h, isr, true, "[KVT]ISR is not unregistered for the interrupt %d");
  });
}
uint32_t Trigger(uint32_t c, const char* v[]) {
  return Framed("sysdrvDalIntctlTriggerInterrupt", kTrigger, PlainIsr, c, v, TriggerCheck);
}
uint32_t IsEnabled(uint32_t c, const char* v[]) {
  return Framed("sysdrvDalIntctlIsInterruptEnabled", kEnabled, PlainIsr, c, v, EnabledCheck);
}
// PlainIsr is passed although StatusCheck does not use it, because Framed fails a test whose ISR
// is null.
uint32_t Status(uint32_t c, const char* v[]) {
  return Framed("sysdrvDalIntctlInterruptStatus", kStatus, PlainIsr, c, v, StatusCheck);
}
uint32_t Pending(uint32_t c, const char* v[]) {
  return Framed("sysdrvDalIntctlIsInterruptPending", kPending, PendingIsr, c, v, PendingCheck);
}
uint32_t Clear(uint32_t c, const char* v[]) {
  return Framed("sysdrvDalIntctlInterruptClear", kClear, PlainIsr, c, v, ClearCheck);
}

const TF_ParamDesc kIdParam[] = {{"2", "InterruptID", "intrID: 0 - 500 \n"}};
const TF_TestHelp hParamGen = {"sysdrvDalIntctlParamGen", 0, nullptr};
const TF_TestHelp hAttach = {"sysdrvDalIntctlAttach", 0, nullptr};
// One parameter, matching the argc of 1 that Framed insists on.
#define HELP1(var, text) const TF_TestHelp var = {text, 1, kIdParam}
HELP1(hRegister, "sysdrvDalIntctlRegisterISR");
HELP1(hUnregister, "sysdrvDalIntctlUnregister");
HELP1(hTrigger, "sysdrvDalIntctlTriggerInterrupt");
HELP1(hEnabled, "sysdrvDalIntctlIsInterruptEnabled");
HELP1(hStatus, "sysdrvDalIntctlInterruptStatus");
HELP1(hPending, "sysdrvDalIntctlIsInterruptPending");
HELP1(hClear, "sysdrvDalIntctlInterruptClear");

SYSDRV_TEST(tParamGen, "[KVT]sysdrvDalIntctlParamGen", ParamGen, hParamGen);
SYSDRV_TEST(tAttach, "[KVT]sysdrvDalIntctlAttach", AttachTest, hAttach);
SYSDRV_TEST(tRegister, "[KVT]sysdrvDalIntctlRegisterISR", Register, hRegister);
SYSDRV_TEST(tUnregister, "[KVT]sysdrvDalIntctlUnregister", Unregister, hUnregister);
SYSDRV_TEST(tTrigger, "[KVT]sysdrvDalIntctlTriggerInterrupt", Trigger, hTrigger);
SYSDRV_TEST(tEnabled, "[KVT]sysdrvDalIntctlIsInterruptEnabled", IsEnabled, hEnabled);
SYSDRV_TEST(tStatus, "[KVT]sysdrvDalIntctlInterruptStatus", Status, hStatus);
SYSDRV_TEST(tPending, "[KVT]sysdrvDalIntctlIsInterruptPending", Pending, hPending);
SYSDRV_TEST(tClear, "[KVT]sysdrvDalIntctlInterruptClear", Clear, hClear);

const TF_TestCase* const kList[] = {&tParamGen, &tAttach, &tRegister, &tUnregister, &tTrigger,
                                    &tEnabled,  &tStatus, &tPending,  &tClear};

}  // namespace

const tf_test_list tf_list_sysdrv_dalintctl = {kList, sizeof kList / sizeof kList[0]};
