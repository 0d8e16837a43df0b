// The GPIO interrupt suite of the system-driver tests: registering and
// deregistering an ISR on a host-chosen pin, the enabled and pending queries, the
// software trigger, and real interrupts at the four triggers, provoked by
// driving the pin's own output through its registers.
#include "chip_io.h"
#include "dal_hwio.h"
#include "dal_tlmm.h"
#include "gpioint.h"
#include "tf_kvt_sysdrv.h"
#include "tf_suite_seams.h"

namespace {

// Runs ten host-started tests against the GPIO interrupt driver. Apart from the attach test, each
// goes through one frame: parse the pin, attach the drivers and map the pin registers, store the
// test's ISR, run a check, then release everything. The checks register that ISR, provoke it by
// software or by driving the pin, and judge the driver's answers or what the ISR left in shared
// flags. Handles sit in per-test slots, so an ISR can find its handle from the single word it
// receives. The register helpers work only between set-up and release, while the mapped base is
// valid.
enum Slot { kAttach, kRegister, kDeregister, kEnabled, kTrigger, kPending, kHigh, kLow, kRising, kFalling, kSlots };
// Volatile because the ISR writes it while test code waits on it. Every check that waits on it
// clears it first, or a 1 left by an earlier test would count as a call.
volatile uint8_t g_isr_called;
// Stays 0 when the ISR's query fails, so a failed query is not taken for a pending interrupt.
volatile uint32_t g_pending;
DalDeviceHandle* g_gpioint[kSlots];
DalDeviceHandle* g_tlmm[kSlots];
// Registration and deregistration both pass this pointer, so it must not change while a check
// runs.
GPIOINTISR g_isr;
uint32_t g_tlmm_base;
DalDeviceHandle* g_hwio;

constexpr uint32_t kPendingQueryPin = 25;  // the pending ISR always asks about this pin

// GPIO interrupt wrappers: -1 without a call for a missing handle.
bool Ours(DalDeviceHandle* h) { return h != nullptr; }
DALResult RegisterIsr(DalDeviceHandle* h, uint32_t n, uint32_t t, GPIOINTISR isr, uint32_t arg) {
  return Ours(h) ? GPIOInt_Vtbl(h)->RegisterIsr(h, n, t, isr, arg) : -1;
}
DALResult DeregisterIsr(DalDeviceHandle* h, uint32_t n, GPIOINTISR isr) {
  return Ours(h) ? GPIOInt_Vtbl(h)->DeregisterIsr(h, n, isr) : -1;
}
DALResult IsEnabled(DalDeviceHandle* h, uint32_t n, uint32_t* s) {
  return Ours(h) ? GPIOInt_Vtbl(h)->IsInterruptEnabled(h, n, s) : -1;
}
DALResult IsPending(DalDeviceHandle* h, uint32_t n, uint32_t* s) {
  return Ours(h) ? GPIOInt_Vtbl(h)->IsInterruptPending(h, n, s) : -1;
}
DALResult Trigger(DalDeviceHandle* h, uint32_t n) { return Ours(h) ? GPIOInt_Vtbl(h)->TriggerInterrupt(h, n) : -1; }

// The pin's registers in the mapped "TLMM" region.
uint32_t CfgReg(uint32_t n) { return g_tlmm_base + 0x11000 + 16 * n; }
// Each pin has a 16-byte block: for pin 5 the configuration is at offset 0x11050 and the in/out
// register at 0x11054.
uint32_t InOutReg(uint32_t n) { return g_tlmm_base + 0x11004 + 16 * n; }
// Overwrites the whole register: only bit 9, output enable, is set, and the pull, function and
// drive fields become 0.
void MakeOutput(uint32_t n) { out_dword(CfgReg(n), 0x200); }
// Bit 1 is the output level and bit 0 is written back as read: 0 becomes 2, 1 becomes 3.
void DriveHigh(uint32_t n) { out_dword(InOutReg(n), (in_dword(InOutReg(n)) & 3) | 2); }
// The mask keeps bit 0 and clears the output bit: 3 becomes 1, 2 becomes 0.
void DriveLow(uint32_t n) { out_dword(InOutReg(n), in_dword(InOutReg(n)) & 1); }

void Called(uint32_t n) {
  SYSDRV_KVT("[KVT]The ISR for the interrupt %d is called", n);
  g_isr_called = 1;
}
void PlainIsr(uint32_t n) { Called(n); }
// Driving the pin low ends the high level that raised the interrupt; a level trigger left asserted
// would remain active after the handler returns.
void DrivesLowIsr(uint32_t n) {
  Called(n);
  DriveLow(n);
}
void DrivesHighIsr(uint32_t n) {
  Called(n);
  DriveHigh(n);
}
// The ISR parameter is a word: it carries the slot of the test's handle.
void PendingIsr(uint32_t slot) {
  uint32_t state = 0;
  // A slot out of range becomes a null handle, which IsPending answers with -1, so the ISR reports
  // a failure and leaves both flags alone.
  if (IsPending(slot < kSlots ? g_gpioint[slot] : nullptr, kPendingQueryPin, &state) != 0) {
    SYSDRV_KVT("[KVT]API not returning success");
    return;
  }
  g_pending = state;
  SYSDRV_KVT("[KVT]Interrupt has been called");
  g_isr_called = 1;
}

// On failure it undoes the attaches that had succeeded, so a caller that gets false must not call
// Release.
bool SetUp(Slot s) {
  DALResult r = DAL_DeviceAttach(DALDEVICEID_GPIOINT, &g_gpioint[s]);
  if (r != DAL_SUCCESS) {
    SYSDRV_KVT("[KVT]DAL_DeviceAttach: Failed due to Dal result %d", r);
    return false;
  }
  r = DAL_DeviceAttach(DALDEVICEID_HWIO, &g_hwio);
  if (r != DAL_SUCCESS) {
    SYSDRV_KVT("[KVT]DAL_DeviceAttach: Failed due to Dal result %d", r);
    DAL_DeviceDetach(g_gpioint[s]);
    g_gpioint[s] = nullptr;
    return false;
  }
  // A zero base counts as a failure too, since the register helpers would then compute addresses
  // from 0.
  if (DalHWIO_MapRegion(g_hwio, "TLMM", &g_tlmm_base) != DAL_SUCCESS || !g_tlmm_base) {
    SYSDRV_KVT("[KVT]DalHWIO_MapRegion failed\n");
    DAL_DeviceDetach(g_hwio);
    DAL_DeviceDetach(g_gpioint[s]);
    g_hwio = g_gpioint[s] = nullptr;
    return false;
  }
  return true;
}
// Carries on after a failed step, so a detach error does not leave the region mapped or stale
// handles behind; the failure only shows in the result.
bool Release(Slot s) {
  bool ok = true;
  const uint32_t d = DAL_DeviceDetach(g_gpioint[s]);
  g_gpioint[s] = nullptr;
  if (d != 0) {
    SYSDRV_KVT("[KVT]DAL_DeviceDetach:Failed due to Dal result %d", d);
    ok = false;
  }
  // The region goes back through the HWIO handle, so this has to come before that handle is
  // detached.
  if (DalHWIO_ReleaseRegion(g_hwio, g_tlmm_base) != DAL_SUCCESS) {
    SYSDRV_KVT("[KVT]DalHWIO_MapRegion failed\n");
    ok = false;
  }
  DAL_DeviceDetach(g_hwio);
  g_hwio = nullptr;
  g_tlmm_base = 0;
  return ok;
}

// The pin as a GPIO through the pin-control driver.
bool ConfigurePin(Slot s, uint32_t n) {
  if (!g_isr) {
    SYSDRV_KVT("[KVT]Null pointer exception on ISR function pointer");
    return false;
  }
  DALResult r = DAL_DeviceAttach(DALDEVICEID_TLMM, &g_tlmm[s]);
  if (r != DAL_SUCCESS) {
    SYSDRV_KVT("[KVT]DAL_DeviceAttach: Failed due to Dal result %d", r);
    return false;
  }
  // The pin number occupies bits 4 to 13 of the word: pin 9 gives 0x20008090.
  r = DalTlmm_ConfigGpio(g_tlmm[s], 0x20008000 | ((n & 0x3FF) << 4), 1);
  // A failed configuration is remembered rather than returned at once, so that the pin-control
  // handle is still detached below.
  bool ok = true;
  if (r != DAL_SUCCESS) {
    SYSDRV_KVT("[KVT]DalTlmm_ConfigGpio: Failed due to Dal result %d", r);
    ok = false;
  }
  if (!g_tlmm[s]) {
    SYSDRV_KVT("[KVT]Null pointer exception on hTlmm handle");
    return false;
  }
  const uint32_t d = DAL_DeviceDetach(g_tlmm[s]);
  g_tlmm[s] = nullptr;
  if (d != 0 && ok) {
    SYSDRV_KVT("[KVT]DAL_DeviceDetach:Failed due to Dal result %d", d);
    ok = false;
  }
  return ok;
}

// Asks whether the interrupt is enabled once while registered and once after deregistration.
// Driver return codes are not looked at: the states start at 0, so a registration that did not
// take shows up as state1 still being 0.
bool RegisterCheck(Slot s, uint32_t n, const char* not_deregistered) {
  DalDeviceHandle* h = g_gpioint[s];
  if (!ConfigurePin(s, n)) return false;
  uint32_t state1 = 0, state2 = 0;
  RegisterIsr(h, n, GPIOINT_TRIGGER_HIGH, g_isr, n);
  IsEnabled(h, n, &state1);
  // Deregisters before judging state1, so the early return below cannot leave the ISR installed.
  DeregisterIsr(h, n, g_isr);
  if (state1 == 0) {
    SYSDRV_KVT("[KVT]ISR is not registered for the interrupt %d", n);
    return false;
  }
  IsEnabled(h, n, &state2);
  if (state2 == 1) {
    // The caller's text is used as the format string, so it must hold exactly one integer
    // conversion, for the pin.
    SYSDRV_KVT(not_deregistered, n);
    return false;
  }
  return true;
}
bool EnabledCheck(Slot s, uint32_t n) {
  DalDeviceHandle* h = g_gpioint[s];
  if (!ConfigurePin(s, n)) return false;
  uint32_t state = 0;
  RegisterIsr(h, n, GPIOINT_TRIGGER_HIGH, g_isr, n);
  IsEnabled(h, n, &state);
  DeregisterIsr(h, n, g_isr);
  if (state == 0) {
    SYSDRV_KVT("[KVT]Enabled interrupt %d is not shown by the API", n);
    return false;
  }
  return true;
}
bool Flagged(uint32_t n) {
  if (g_isr_called) return true;
  SYSDRV_KVT("[KVT]ISR is not registered for the interrupt %d", n);
  return false;
}
bool SoftwareTriggerCheck(Slot s, uint32_t n) {
  DalDeviceHandle* h = g_gpioint[s];
  g_isr_called = 0;
  if (!ConfigurePin(s, n)) return false;
  RegisterIsr(h, n, GPIOINT_TRIGGER_RISING, g_isr, n);
  Trigger(h, n);
  sysdrv_wait_flag(&g_isr_called);
  // Removed whether or not the wait saw the flag; the verdict comes afterwards.
  DeregisterIsr(h, n, g_isr);
  return Flagged(n);
}
// The verdict rests on g_pending and on the interrupt being disabled at the end, not on the ISR
// having run. A pin the driver does not register, such as 172, therefore passes.
bool PendingCheck(Slot s, uint32_t n) {
  DalDeviceHandle* h = g_gpioint[s];
  g_isr_called = 0;
  g_pending = 0;
  if (!ConfigurePin(s, n)) return false;
  // Passes the slot, not the pin, as the ISR's word, because PendingIsr uses it to look up the
  // handle.
  RegisterIsr(h, n, GPIOINT_TRIGGER_RISING, g_isr, s);
  Trigger(h, n);
  bool ok = true;
  if (g_pending == 1) {
    SYSDRV_KVT("[KVT]Interrupt pending was queried but deassertion did not happen successfully %d", n);
    ok = false;
  }
  DeregisterIsr(h, n, g_isr);
  uint32_t state = 0;
  IsEnabled(h, n, &state);
  if (state) {
    SYSDRV_KVT("[KVT]ISR is not deregistered for the interrupt %d", n);
    ok = false;
  }
  return ok;
}
// Level and edge tests: start level, trigger, provoking level; the ISR drives
// the start level again, and the test leaves the pin there.
bool PinCheck(Slot s, uint32_t n, uint32_t trigger, bool start_high) {
  DalDeviceHandle* h = g_gpioint[s];
  g_isr_called = 0;
  auto to_start = [n, start_high] { start_high ? DriveHigh(n) : DriveLow(n); };
  auto provoke = [n, start_high] { start_high ? DriveLow(n) : DriveHigh(n); };
  // For a falling edge the ISR is registered first and the edge is then made by driving high and
  // low. The other triggers set the idle level before registering, so that a level left over from
  // earlier cannot fire the ISR early.
  if (trigger == GPIOINT_TRIGGER_FALLING) {
    RegisterIsr(h, n, trigger, g_isr, n);
    MakeOutput(n);
    DriveHigh(n);
    DriveLow(n);
  } else {
    MakeOutput(n);
    to_start();
    RegisterIsr(h, n, trigger, g_isr, n);
    provoke();
  }
  sysdrv_wait_flag(&g_isr_called);
  DeregisterIsr(h, n, g_isr);
  // Needed when the ISR never ran, as the pin would otherwise stay at the provoking level. It
  // follows deregistration, so this change does not reach the ISR.
  to_start();
  return Flagged(n);
}

uint32_t Attach(uint32_t, const char*[]) {
  SYSDRV_KVT("[KVT]Entering sysdrvGpioIntctlAttach function");
  if (!SetUp(kAttach)) return TF_RESULT_FAIL;
  if (!Release(kAttach)) return TF_RESULT_FAIL;
  SYSDRV_KVT("[KVT]Test Passed");
  return TF_RESULT_PASS;
}

// Bad arguments return the parser's own code before anything is attached. The ISR pointer is set
// before the check because ConfigurePin refuses a null one.
template <typename Check>
uint32_t Framed(const char* name, Slot s, GPIOINTISR isr, uint32_t argc, const char* argv[], Check check) {
  SYSDRV_KVT("[KVT]Entering %s function", name);
  uint32_t n = 0;
  if (const uint32_t r = sysdrv_parse_gpio(argc, argv, &n)) return r;
  if (!SetUp(s)) return TF_RESULT_FAIL;
  g_isr = isr;
  const bool ok = check(s, n);
  // Kept as a separate statement so that release also happens after a failed check; joining the
  // two calls with && would skip it.
  const bool released = Release(s);
  if (!ok || !released) return TF_RESULT_FAIL;
  SYSDRV_KVT("[KVT]Test Passed");
  return TF_RESULT_PASS;
}

uint32_t Register(uint32_t c, const char* v[]) {
  return Framed("sysdrvGpioIntctlRegisterISR", kRegister, PlainIsr, c, v, [](Slot s, uint32_t n) {
    return RegisterCheck(s, n, "[KVT]ISR is not deregistered for the interrupt %d");
  });
}
// Runs the same check with the same message as the register test; only the slot and the printed
// name differ.
uint32_t Deregister(uint32_t c, const char* v[]) {
  return Framed("sysdrvGpioIntctlDeregisterISR", kDeregister, PlainIsr, c, v, [](Slot s, uint32_t n) {
    return RegisterCheck(s, n, "[KVT]ISR is not deregistered for the interrupt %d");
  });
}
uint32_t Enabled(uint32_t c, const char* v[]) {
  return Framed("sysdrvGpioIntctlIsInterruptEnabled", kEnabled, PlainIsr, c, v, EnabledCheck);
}
uint32_t SoftwareTrigger(uint32_t c, const char* v[]) {
  return Framed("sysdrvGpioIntctlTriggerInterrupt", kTrigger, PlainIsr, c, v, SoftwareTriggerCheck);
}
uint32_t Pending(uint32_t c, const char* v[]) {
  return Framed("sysdrvGpioIntctlIsInterruptPending", kPending, PendingIsr, c, v, PendingCheck);
}
// The ISR and the start level must agree in these four tests: a low start goes with DrivesLowIsr,
// a high start with DrivesHighIsr, so the handler takes the pin back to where it began.
uint32_t High(uint32_t c, const char* v[]) {
  return Framed("sysdrvGpioIntctlTriggerHigh", kHigh, DrivesLowIsr, c, v,
                [](Slot s, uint32_t n) { return PinCheck(s, n, GPIOINT_TRIGGER_HIGH, false); });
}
uint32_t Low(uint32_t c, const char* v[]) {
  return Framed("sysdrvGpioIntctlTriggerLow", kLow, DrivesHighIsr, c, v,
                [](Slot s, uint32_t n) { return PinCheck(s, n, GPIOINT_TRIGGER_LOW, true); });
}
uint32_t Rising(uint32_t c, const char* v[]) {
  return Framed("sysdrvGpioIntctlTriggerRising", kRising, DrivesLowIsr, c, v,
                [](Slot s, uint32_t n) { return PinCheck(s, n, GPIOINT_TRIGGER_RISING, false); });
}
uint32_t Falling(uint32_t c, const char* v[]) {
  return Framed("sysdrvGpioIntctlTriggerFalling", kFalling, DrivesHighIsr, c, v,
                [](Slot s, uint32_t n) { return PinCheck(s, n, GPIOINT_TRIGGER_FALLING, true); });
}

// Only help text; the limit is enforced when Framed parses the argument, where 173 is refused.
const TF_ParamDesc kGpioParam[] = {{"2", "GpioNum", "GPIOs: 0 - 172 \n"}};
const TF_TestHelp hAttach = {"sysdrvGpioIntctlAttach", 0, nullptr};
#define HELP1(var, text) const TF_TestHelp var = {text, 1, kGpioParam}
HELP1(hRegister, "sysdrvGpioIntctlRegisterISR");
HELP1(hDeregister, "sysdrvGpioIntctlDeregisterISR");
HELP1(hEnabled, "sysdrvGpioIntctlIsInterruptEnabled");
HELP1(hTrigger, "sysdrvGpioIntctlTriggerInterrupt");
HELP1(hPending, "sysdrvGpioIntctlIsInterruptPending");
HELP1(hHigh, "sysdrvGpioIntctlTriggerHigh");
HELP1(hLow, "sysdrvGpioIntctlTriggerLow");
HELP1(hRising, "sysdrvGpioIntctlTriggerRising");
HELP1(hFalling, "sysdrvGpioIntctlTriggerFalling");

SYSDRV_TEST(tAttach, "[KVT]sysdrvGpioIntctlAttach", Attach, hAttach);
SYSDRV_TEST(tRegister, "[KVT]sysdrvGpioIntctlRegisterISR", Register, hRegister);
SYSDRV_TEST(tDeregister, "[KVT]sysdrvGpioIntctlDeregisterISR", Deregister, hDeregister);
SYSDRV_TEST(tEnabled, "[KVT]sysdrvGpioIntctlIsInterruptEnabled", Enabled, hEnabled);
SYSDRV_TEST(tTrigger, "[KVT]sysdrvGpioIntctlTriggerInterrupt", SoftwareTrigger, hTrigger);
SYSDRV_TEST(tPending, "[KVT]sysdrvGpioIntctlIsInterruptPending", Pending, hPending);
SYSDRV_TEST(tHigh, "[KVT]sysdrvGpioIntctlTriggerHigh", High, hHigh);
SYSDRV_TEST(tLow, "[KVT]sysdrvGpioIntctlTriggerLow", Low, hLow);
SYSDRV_TEST(tRising, "[KVT]sysdrvGpioIntctlTriggerRising", Rising, hRising);
SYSDRV_TEST(tFalling, "[KVT]sysdrvGpioIntctlTriggerFalling", Falling, hFalling);

// The suite's test expects the attach test first and ten entries in all, so adding or moving one
// shifts the positions it checks.
const TF_TestCase* const kList[] = {&tAttach, &tRegister, &tDeregister, &tEnabled, &tTrigger,
                                    &tPending, &tHigh,     &tLow,        &tRising,  &tFalling};

}  // namespace

// The count is computed from the array, so a new test only has to be added to kList.
const tf_test_list tf_list_sysdrv_gpiointctl = {kList, sizeof kList / sizeof kList[0]};
