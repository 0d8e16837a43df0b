// The pin-control suite of the system-driver tests: a pin configured as a GPIO
// output through the pin-control driver, an ISR registered for it with the GPIO
// interrupt driver, and the pin's own output, driven through the pin-control
// driver, interrupting it.
#include "dal_tlmm.h"
#include "gpioint.h"
#include "tf_kvt_sysdrv.h"
#include "tf_suite_seams.h"

namespace {

// Each trigger test runs through Framed: it parses a GPIO number, attaches the two drivers, lets
// TriggerCheck toggle the pin, then detaches. The ISR and the test meet in g_isr_called, which
// TriggerCheck clears before it drives the pin and tests once the wait ends. The TLMM handle is
// shared by the tests, while a GPIO interrupt handle belongs to the test's slot, so a run must be
// detached before the next one attaches. The attach test runs only the first and last of these
// steps.
enum Slot { kAttach, kHigh, kLow, kRising, kFalling, kSlots };
volatile uint8_t g_isr_called;
DalDeviceHandle* g_tlmm;
DalDeviceHandle* g_gpioint[kSlots];
bool g_fail_next_detach;

// The pin number sits in bits 4 to 13 and the other bits are fixed, so pin 5 gives 0x20004050. The
// mask keeps a larger number from spilling into the fixed bit 14.
uint32_t Cfg(uint32_t n) { return 0x20004000 | ((n & 0x3FF) << 4); }

// The ISR drives the pin back to its start level and names the pin.
void IsrDriving(uint32_t cfg, uint32_t level) {
  // Set before the driver calls, so the flag records that the ISR ran even when one of them fails;
  // those failures are printed but do not change the test's result.
  g_isr_called = 1;
  DALResult r = DalTlmm_GpioOut(g_tlmm, cfg, level);
  if (r != DAL_SUCCESS) SYSDRV_KVT("[KVT]DalTlmm_GpioOut: Failed due to Dal result %d", r);
  uint32_t n = 0;
  r = DalTlmm_GetGpioNumber(g_tlmm, cfg, &n);
  if (r != DAL_SUCCESS) SYSDRV_KVT("[KVT]DalTlmm_GetGpioNumber: Failed due to Dal result %d", r);
  SYSDRV_KVT("[KVT]The ISR for the interrupt %d is called", n);
}
void DrivesLowIsr(uint32_t cfg) { IsrDriving(cfg, 0); }
void DrivesHighIsr(uint32_t cfg) { IsrDriving(cfg, 1); }

// On failure this returns with whatever was attached so far still held. The caller must run Detach
// in either case, and Detach copes with a handle that is still null.
bool Attach(Slot s) {
  DALResult r = DAL_DeviceAttach(DALDEVICEID_TLMM, &g_tlmm);
  if (r != DAL_SUCCESS) {
    SYSDRV_KVT("[KVT]DAL_DeviceAttach TLMM: Failed due to Dal result %d", r);
    return false;
  }
  r = DAL_DeviceAttach(DALDEVICEID_GPIOINT, &g_gpioint[s]);
  if (r != DAL_SUCCESS) {
    SYSDRV_KVT("[KVT]DAL_DeviceAttach GPIOINT: Failed due to Dal result %d", r);
    return false;
  }
  if (!g_gpioint[s]) {
    SYSDRV_KVT("[KVT]Null pointer exception on hGpioIntctl handle");
    return false;
  }
  return true;
}
// Both handles are released, whichever step fails.
bool Detach(Slot s) {
  bool ok = true;
  if (!g_tlmm) {
    SYSDRV_KVT("[KVT]Null pointer exception on hTlmm handle");
    ok = false;
  } else {
    uint32_t d = DAL_DeviceDetach(g_tlmm);
    // The real detach has already happened here, so the forced error changes only the reported
    // result and leaks no handle. The flag is dropped at once, which limits it to one detach.
    if (g_fail_next_detach) d = static_cast<uint32_t>(DAL_ERROR);
    g_fail_next_detach = false;
    g_tlmm = nullptr;
    if (d != 0) {
      SYSDRV_KVT("[KVT]DAL_DeviceDetach TLMM:Failed due to Dal result %d", d);
      ok = false;
    }
  }
  if (!g_gpioint[s]) {
    SYSDRV_KVT("[KVT]Null pointer exception on hGpioIntctl handle");
    return false;
  }
  const uint32_t d = DAL_DeviceDetach(g_gpioint[s]);
  // Clearing the handle lets a later Attach or Detach on this slot tell a new handle from an old
  // one by its null check.
  g_gpioint[s] = nullptr;
  if (d != 0) {
    SYSDRV_KVT("[KVT]DAL_DeviceDetach GPIOINT:Failed due to Dal result %d", d);
    ok = false;
  }
  return ok;
}

bool TriggerCheck(Slot s, uint32_t n, GPIOINTISR isr, uint32_t start, uint32_t trigger) {
  DalDeviceHandle* h = g_gpioint[s];
  const uint32_t cfg = Cfg(n);
  g_isr_called = 0;
  if (!isr) {
    SYSDRV_KVT("[KVT]Null pointer exception on ISR function pointer");
    return false;
  }
  DALResult r = DalTlmm_ConfigGpio(g_tlmm, cfg, 1);
  if (r != DAL_SUCCESS) {
    SYSDRV_KVT("[KVT]DalTlmm_ConfigGpio: Failed due to Dal result %d", r);
    return false;
  }
  if ((r = DalTlmm_GpioOut(g_tlmm, cfg, start)) != DAL_SUCCESS) {
    SYSDRV_KVT("[KVT]DalTlmm_GpioOut: Failed due to Dal result %d", r);
    return false;
  }
  // Registration comes after the pin has been set to its start level, so the change that follows
  // is what meets the trigger. The pin's configuration word is handed over as the ISR's parameter,
  // which is how the ISR knows which pin to drive back.
  GPIOInt_Vtbl(h)->RegisterIsr(h, n, trigger, isr, cfg);
  // Flipping bit 0 gives the opposite level: start 0 drives 1 for the high and rising tests, start
  // 1 drives 0 for the low and falling ones.
  if ((r = DalTlmm_GpioOut(g_tlmm, cfg, start ^ 1)) != DAL_SUCCESS) {
    SYSDRV_KVT("[KVT]DalTlmm_GpioOut: Failed due to Dal result %d", r);
    GPIOInt_Vtbl(h)->DeregisterIsr(h, n, isr);
    return false;
  }
  sysdrv_wait_flag(&g_isr_called);
  GPIOInt_Vtbl(h)->DeregisterIsr(h, n, isr);
  // The start level is restored here as well, because the ISR does that only if it ran. The flag
  // is tested afterwards, so a missing interrupt still leaves the pin at its start level.
  if ((r = DalTlmm_GpioOut(g_tlmm, cfg, start)) != DAL_SUCCESS) {
    SYSDRV_KVT("[KVT]DalTlmm_GpioOut: Failed due to Dal result %d", r);
    return false;
  }
  if (!g_isr_called) {
    SYSDRV_KVT("[KVT]ISR is not registered for the interrupt %d", n);
    return false;
  }
  return true;
}

uint32_t Framed(const char* name, Slot s, uint32_t argc, const char* argv[], GPIOINTISR isr, uint32_t start,
                uint32_t trigger) {
  SYSDRV_KVT("[KVT]Entering %s function", name);
  uint32_t n = 0;
  // A parse error is returned as it is, before anything is attached, so there is nothing to detach
  // on this path.
  if (const uint32_t r = sysdrv_parse_gpio(argc, argv, &n)) return r;
  bool ok = Attach(s) && TriggerCheck(s, n, isr, start, trigger);
  // Detach is called outside the && chain so that it also runs after a failed attach or check. A
  // failed detach turns an otherwise good run into a failure.
  if (!Detach(s)) ok = false;
  if (!ok) return TF_RESULT_FAIL;
  SYSDRV_KVT("[KVT]Test Passed");
  return TF_RESULT_PASS;
}

uint32_t AttachTest(uint32_t, const char*[]) {
  SYSDRV_KVT("[KVT]Entering sysdrvTlmmAttach function");
  bool ok = Attach(kAttach);
  if (!Detach(kAttach)) ok = false;
  if (!ok) return TF_RESULT_FAIL;
  SYSDRV_KVT("[KVT]Test Passed");
  return TF_RESULT_PASS;
}
uint32_t High(uint32_t c, const char* v[]) {
  return Framed("sysdrvTlmmTriggerHigh", kHigh, c, v, DrivesLowIsr, 0, GPIOINT_TRIGGER_HIGH);
}
uint32_t Low(uint32_t c, const char* v[]) {
  return Framed("sysdrvTlmmTriggerLow", kLow, c, v, DrivesHighIsr, 1, GPIOINT_TRIGGER_LOW);
}
uint32_t Rising(uint32_t c, const char* v[]) {
  return Framed("sysdrvTlmmTriggerRising", kRising, c, v, DrivesLowIsr, 0, GPIOINT_TRIGGER_RISING);
}
// The falling test registers the level-low trigger, as the low test does.
uint32_t Falling(uint32_t c, const char* v[]) {
  return Framed("sysdrvTlmmTriggerFalling", kFalling, c, v, DrivesHighIsr, 1, GPIOINT_TRIGGER_LOW);
}

const TF_ParamDesc kGpioParam[] = {{"2", "GpioNum", "GPIOs: 0 - 172 \n"}};
const TF_TestHelp hAttach = {"sysdrvTlmmAttach", 0, nullptr};
const TF_TestHelp hHigh = {"sysdrvTlmmTriggerHigh", 1, kGpioParam};
const TF_TestHelp hLow = {"sysdrvTlmmTriggerLow", 1, kGpioParam};
const TF_TestHelp hRising = {"sysdrvTlmmTriggerRising", 1, kGpioParam};
const TF_TestHelp hFalling = {"sysdrvTlmmTriggerFalling", 1, kGpioParam};

SYSDRV_TEST(tAttach, "[KVT]sysdrvTlmmAttach", AttachTest, hAttach);
SYSDRV_TEST(tHigh, "[KVT]sysdrvTlmmTriggerHigh", High, hHigh);
SYSDRV_TEST(tLow, "[KVT]sysdrvTlmmTriggerLow", Low, hLow);
SYSDRV_TEST(tRising, "[KVT]sysdrvTlmmTriggerRising", Rising, hRising);
SYSDRV_TEST(tFalling, "[KVT]sysdrvTlmmTriggerFalling", Falling, hFalling);

const TF_TestCase* const kList[] = {&tAttach, &tHigh, &tLow, &tRising, &tFalling};

}  // namespace

// The request stays pending until a Detach finds a TLMM handle to release; a Detach with a null
// handle does not use it up.
void tf_sysdrv_fail_next_tlmm_detach(void) { g_fail_next_detach = true; }

const tf_test_list tf_list_sysdrv_tlmm = {kList, sizeof kList / sizeof kList[0]};
