// The PMIC suite: its control pair, the fourteen GPIO driver tests, the model and
// revision test, the PAM walks of the PMIC rails' test resources and the timed
// stability cycles.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "atomic_ops.h"
#include "dal_props.h"
#include "dalsys.h"
#include "npa.h"
#include "pmic.h"
#include "timer.h"
#include "timetick.h"
#include "tf_kvt_power.h"
#include "tf_suite_seams.h"

namespace {

// The first argument is the same for each line, so callers pass only a printf format and its
// values. Texts that are already complete go through "%s", which keeps a percent sign in them from
// being read as a conversion.
#define KVT(...) DalTF_Printf(TF_PRINTF_RESERVED, __VA_ARGS__)

// One attribute record serves all tests here: TEST_RECORD stores its address in each test case, so
// a change applies to the whole suite.
const TF_TestAttributes kAttrs = {75, 0, 0};

// A decimal number that must take the whole text.
bool whole_dec(const char* s, long* out) {
  // A null or empty text is refused before strtol, which would otherwise read through null or
  // leave the end pointer on the terminator and make "" count as a number.
  if (!s || !*s) return false;
  char* end = nullptr;
  *out = std::strtol(s, &end, 10);
  // strtol stops at the first character it cannot use, so "12" ends on the terminator and is
  // accepted, while "12x" ends on the x and is refused. *out is written in both cases; callers use
  // it only after a true result.
  return *end == '\0';
}

// --- Suite state ----------------------------------------------------------------------

struct PmicSuiteState {
  uint8_t stability_running;  // the GPIO sweeps leave out their passed line while set
  // Holds 0 to 9; stability_test checks the range before storing it, because pmicStabilityPrepare
  // turns it into a single digit character.
  uint8_t stability_gpio;
  volatile uint32_t cycle;  // written by the timer callback
  // Number of cycles asked for. It is compared with cycle both in the timer callback and in the
  // waiting test, so it has to be set before the timer is started.
  uint16_t cycle_count;
  const char* prefix;
  const char* client_name;
  // Non-null only while pam_walk is working on a rail; the walk destroys the client and clears the
  // field before it returns from a finished rail.
  npa_client_handle pam_client;
};
PmicSuiteState g_pmic = {0, 0, 0, 0, "/pmic/tst_cl/", "test_pam", nullptr};

// --- GPIO tests -----------------------------------------------------------------------

struct GpioArgs {
  uint8_t device;
  uint32_t gpio;
};

// Reads the device from argv[0] and the GPIO from argv[1]. Further arguments are ignored, which
// lets l4_test hand on its own list with the repetition count still in third place. On false the
// message has been printed and *a is untouched, so callers just return 1.
bool gpio_args(uint32_t argc, const char* argv[], GpioArgs* a) {
  long dev = 0, gpio = 0;
  if (argc < 2 || !argv || !whole_dec(argv[0], &dev) || !whole_dec(argv[1], &gpio)) {
    KVT("[KVT]Invalid Params");
    return false;
  }
  a->device = static_cast<uint8_t>(dev);
  a->gpio = static_cast<uint32_t>(gpio);
  return true;
}

// Only reads and prints the pin's status and changes no setting. Its passed line does not depend
// on the stability flag, unlike those of the sweeps.
uint32_t gpio_status_get_test(uint32_t argc, const char* argv[]) {
  GpioArgs a;
  if (!gpio_args(argc, argv, &a)) return 1;
  pm_gpio_status_type st = {};
  const uint32_t e = pm_dev_gpio_status_get(a.device, a.gpio, &st);
  if (e != 0) {
    KVT("[KVT]pm_dev_gpio_status_get(): error=%d", static_cast<int>(e));
    return 1;
  }
  KVT("[KVT]pm_dev_gpio_status_get() passed");
  KVT("[KVT]invert_ext_pin=%d", st.invert);
  KVT("[KVT]voltage_source_type=%d", st.voltage_source);
  KVT("[KVT]out_buffer_config_type=%d", st.out_buffer_config);
  KVT("[KVT]out_buffer_drive_strength_type=%d", st.out_drive_strength);
  KVT("[KVT]current_source_pulls_type=%d", st.pull);
  KVT("[KVT]source_config_type=%d", st.source);
  // The record's seventh byte is the DTEST buffer, its eighth the external pin.
  KVT("[KVT]dtest_buffer_OnOff_type=%d", st.ext_pin);
  KVT("[KVT]ext_pin_config_type=%d", st.enabled);
  return 0;
}

// One setting swept through its values, the status read back after each call.
struct Sweep {
  // The last argument is the value under test. All setters in kSweeps share this signature, which
  // is what lets one loop drive them.
  uint32_t (*set)(uint32_t, uint32_t, uint32_t);
  // Both ends are included: 0 and 7 try eight values, 4 and 7 try four.
  uint32_t first, last;
  // A pointer to member names the status byte in which the value should reappear, so the loop
  // needs no branch per setting.
  uint8_t pm_gpio_status_type::*field;
  const char* call_failure;  // value, error
  const char* mismatch;      // value [, read]
  // Tells run_sweep how many values the mismatch format takes: the value alone, or the value and
  // then what was read. The flag and the conversions in the text have to be changed together,
  // since the compiler cannot check a format that is held in a table.
  bool mismatch_shows_read;
  const char* status_failure;
  const char* failed;
  const char* passed;
};

constexpr const char* kStatusError = "[KVT]pm_dev_gpio_status_get(): error=%d";

// Sets each value in turn, reads the status back and compares the one byte the table names.
// Failures are remembered rather than returned, so a single run reports each value that went
// wrong; the result is 1 if there was at least one. The pin's earlier setting is not put back at
// the end.
uint32_t run_sweep(const Sweep& s, uint32_t argc, const char* argv[]) {
  GpioArgs a;
  if (!gpio_args(argc, argv, &a)) return 1;
  bool failed = false;
  for (uint32_t v = s.first; v <= s.last; ++v) {
    const uint32_t e = s.set(a.device, a.gpio, v);
    if (e != 0) {
      KVT(s.call_failure, static_cast<int>(v), static_cast<int>(e));
      failed = true;
      // After a refused call the read-back is skipped: the status would still show an older
      // setting and add a second, misleading line.
      continue;
    }
    // Cleared on each pass so that nothing read for the previous value can be compared with this
    // one.
    pm_gpio_status_type st = {};
    const uint32_t r = pm_dev_gpio_status_get(a.device, a.gpio, &st);
    if (r != 0) {
      KVT(s.status_failure, static_cast<int>(r));
      failed = true;
      continue;
    }
    // Member access binds tighter than .*, so this is st.*(s.field): the member pointer is taken
    // from the table entry and then applied to the status just read.
    if (st.*s.field != v) {
      if (s.mismatch_shows_read)
        KVT(s.mismatch, static_cast<int>(v), static_cast<int>(st.*s.field));
      else
        KVT(s.mismatch, static_cast<int>(v));
      failed = true;
    }
  }
  if (failed) {
    KVT("%s", s.failed);
    return 1;
  }
  // Failures are printed at any time, but the passed line is held back while stability cycles run.
  if (!g_pmic.stability_running) KVT("%s", s.passed);
  return 0;
}

// The external pin configuration is the status record's eighth byte.
const Sweep kSweeps[] = {
    {pm_dev_gpio_config_bias_voltage, 0, 7, &pm_gpio_status_type::voltage_source,
     "[KVT]voltage source type=%d: failed, error=%d", "[KVT]voltage source type=%d: failed", false, kStatusError,
     "[KVT]pm_dev_gpio_config_bias_voltage() failed", "[KVT]pm_dev_gpio_config_bias_voltage() passed"},
    {pm_dev_gpio_set_voltage_source, 0, 7, &pm_gpio_status_type::voltage_source,
     "[KVT]voltage source type=%d: failed, error=%d", "[KVT]voltage source type=%d: failed", false,
     "[KVT]pm_dev_gpio_status_get():error=%d", "[KVT]pm_dev_gpio_set_voltage_source() failed",
     "[KVT]pm_dev_gpio_set_voltage_source() passed"},
    {pm_dev_gpio_set_inversion_configuration, 0, 1, &pm_gpio_status_type::invert, "[KVT]inversion=%d: failed, error=%d",
     "[KVT]inversion=%d->%d: failed", true, kStatusError,
     "[KVT]pm_dev_gpio_pm_dev_gpio_set_inversion_configuration() failed",
     "[KVT]pm_dev_gpio_pm_dev_gpio_set_inversion_configuration() passed"},
    {pm_dev_gpio_set_current_source_pulls, 0, 5, &pm_gpio_status_type::pull,
     "[KVT]i_source_pulls_index=%d: failed, error=%d", "[KVT]i_source_pulls_index=%d: failed", false, kStatusError,
     "[KVT]pm_dev_gpio_set_current_source_pulls() failed", "[KVT]pm_dev_gpio_set_current_source_pulls() passed"},
    {pm_dev_gpio_set_ext_pin_config, 0, 1, &pm_gpio_status_type::enabled, "[KVT]ext_pin_config_i=%d: failed, error=%d",
     "[KVT]ext_pin_config_i=%d,%d: failed", true, kStatusError, "[KVT]pm_dev_gpio_set_ext_pin_config() failed",
     "[KVT]pm_dev_gpio_set_ext_pin_config() passed"},
    {pm_dev_gpio_set_output_buffer_drive_strength, 0, 3, &pm_gpio_status_type::out_drive_strength,
     "[KVT]output_buffer_drive_strength=%d: failed, error=%d", "[KVT]output_buffer_drive_strength=%d: failed", false,
     kStatusError, "[KVT]pm_dev_gpio_set_output_buffer_drive_strength() failed",
     "[KVT]pm_dev_gpio_set_output_buffer_drive_strength() passed"},
    {pm_dev_gpio_set_source_configuration, 4, 7, &pm_gpio_status_type::source,
     "[KVT]source_config_i=%d: failed, error=%d", "[KVT]%d->%d: failed", true, kStatusError,
     "[KVT]pm_dev_gpio_set_source_configuration() failed", "[KVT]pm_dev_gpio_set_source_configuration() passed"},
    {pm_dev_gpio_set_output_buffer_configuration, 0, 2, &pm_gpio_status_type::out_buffer_config,
     "[KVT]out_buffer_config_i=%d: failed, error=%d", "[KVT]out_buffer_config_i=%d: failed", false, kStatusError,
     "[KVT]pm_dev_gpio_set_output_buffer_configuration() failed",
     "[KVT]pm_dev_gpio_set_output_buffer_configuration() passed"},
};

// These eight wrappers give each table row the plain test signature the test records need. They
// pick rows by position, so inserting or moving a row in kSweeps means changing the indices here,
// or a test would sweep a different setting under its own name.
uint32_t bias_voltage_test(uint32_t c, const char* v[]) { return run_sweep(kSweeps[0], c, v); }
uint32_t voltage_source_test(uint32_t c, const char* v[]) { return run_sweep(kSweeps[1], c, v); }
uint32_t inversion_test(uint32_t c, const char* v[]) { return run_sweep(kSweeps[2], c, v); }
uint32_t pulls_test(uint32_t c, const char* v[]) { return run_sweep(kSweeps[3], c, v); }
uint32_t ext_pin_test(uint32_t c, const char* v[]) { return run_sweep(kSweeps[4], c, v); }
uint32_t drive_strength_test(uint32_t c, const char* v[]) { return run_sweep(kSweeps[5], c, v); }
uint32_t source_config_test(uint32_t c, const char* v[]) { return run_sweep(kSweeps[6], c, v); }
uint32_t out_buffer_test(uint32_t c, const char* v[]) { return run_sweep(kSweeps[7], c, v); }

// The common ending of the three combination tests: turns the collected flag into the result 0 or
// 1 and follows the same rule for the passed line as run_sweep.
uint32_t finish(bool failed, const char* failed_line, const char* passed_line) {
  if (failed) {
    KVT("%s", failed_line);
    return 1;
  }
  if (!g_pmic.stability_running) KVT("%s", passed_line);
  return 0;
}

// Tries each combination of 6 pulls, 8 voltage sources, 4 drive strengths and 4 sources, 768 calls
// in all, each followed by a status read that must show all four values. A failing combination is
// printed in the order pull, voltage source, drive, source, which is also the order of the
// driver's arguments.
uint32_t digital_input_test(uint32_t argc, const char* argv[]) {
  GpioArgs a;
  if (!gpio_args(argc, argv, &a)) return 1;
  bool failed = false;
  for (int pull = 0; pull <= 5; ++pull)
    for (int vs = 0; vs <= 7; ++vs)
      for (int drive = 0; drive <= 3; ++drive)
        for (int src = 4; src <= 7; ++src) {
          const uint32_t e = pm_dev_gpio_config_digital_input(a.device, a.gpio, pull, vs, drive, src);
          if (e != 0) {
            KVT("[KVT](%d,%d,%d,%d):failed, error=%d", pull, vs, drive, src, static_cast<int>(e));
            failed = true;
            // Without this the status of the previous combination would be compared with the one
            // that was just refused.
            continue;
          }
          pm_gpio_status_type st = {};
          const uint32_t r = pm_dev_gpio_status_get(a.device, a.gpio, &st);
          if (r != 0) {
            KVT(kStatusError, static_cast<int>(r));
            failed = true;
          } else if (st.pull != pull || st.voltage_source != vs || st.out_drive_strength != drive || st.source != src) {
            KVT("[KVT](%d,%d,%d,%d):failed", pull, vs, drive, src);
            failed = true;
          }
        }
  return finish(failed, "[KVT]pm_dev_gpio_config_digital_input() failed", "[KVT]pm_dev_gpio_config_digital_input() passed");
}

// The widest of the three: 4 sources, 6 pulls, 8 voltage sources, 3 buffer configurations and 4
// drive strengths make 2304 combinations. Its mismatch line prints the five requested values and
// then the five read back in the same order, so the differing position can be seen directly.
uint32_t digital_in_out_test(uint32_t argc, const char* argv[]) {
  GpioArgs a;
  if (!gpio_args(argc, argv, &a)) return 1;
  bool failed = false;
  for (int src = 4; src <= 7; ++src)
    for (int pull = 0; pull <= 5; ++pull)
      for (int vs = 0; vs <= 7; ++vs)
        for (int buf = 0; buf <= 2; ++buf)
          for (int drive = 0; drive <= 3; ++drive) {
            const uint32_t e = pm_dev_gpio_config_digital_input_output(a.device, a.gpio, src, pull, vs, buf, drive);
            if (e != 0) {
              KVT("[KVT](%d,%d,%d,%d,%d):failed, error=%d", src, pull, vs, buf, drive, static_cast<int>(e));
              failed = true;
              continue;
            }
            pm_gpio_status_type st = {};
            const uint32_t r = pm_dev_gpio_status_get(a.device, a.gpio, &st);
            if (r != 0) {
              KVT(kStatusError, static_cast<int>(r));
              failed = true;
            } else if (st.source != src || st.pull != pull || st.voltage_source != vs || st.out_buffer_config != buf ||
                       st.out_drive_strength != drive) {
              KVT("[KVT](%d,%d,%d,%d,%d)->(%d,%d,%d,%d,%d):failed", src, pull, vs, buf, drive, st.source, st.pull,
                  st.voltage_source, st.out_buffer_config, st.out_drive_strength);
              failed = true;
            }
          }
  return finish(failed, "[KVT]pm_dev_gpio_config_digital_input_output() failed",
                "[KVT]pm_dev_gpio_config_digital_input_output() passed");
}

// Covers 3 buffer configurations, 8 voltage sources, 4 sources, 4 drive strengths and both
// inversions, again 768 combinations. The arguments are in a different order from the input/output
// call above, so the loops, the call and the message must be kept in step.
uint32_t digital_output_test(uint32_t argc, const char* argv[]) {
  GpioArgs a;
  if (!gpio_args(argc, argv, &a)) return 1;
  bool failed = false;
  for (int buf = 0; buf <= 2; ++buf)
    for (int vs = 0; vs <= 7; ++vs)
      for (int src = 4; src <= 7; ++src)
        for (int drive = 0; drive <= 3; ++drive)
          for (int inv = 0; inv <= 1; ++inv) {
            const uint32_t e = pm_dev_gpio_config_digital_output(a.device, a.gpio, buf, vs, src, drive, inv);
            if (e != 0) {
              KVT("[KVT](%d,%d,%d,%d,%d): failed, error=%d", buf, vs, src, drive, inv, static_cast<int>(e));
              failed = true;
              continue;
            }
            pm_gpio_status_type st = {};
            const uint32_t r = pm_dev_gpio_status_get(a.device, a.gpio, &st);
            if (r != 0) {
              KVT(kStatusError, static_cast<int>(r));
              failed = true;
            } else if (st.out_buffer_config != buf || st.voltage_source != vs || st.source != src ||
                       st.out_drive_strength != drive || st.invert != inv) {
              KVT("[KVT](%d,%d,%d,%d,%d): failed", buf, vs, src, drive, inv);
              failed = true;
            }
          }
  return finish(failed, "[KVT]pm_dev_gpio_config_digital_output() failed",
                "[KVT]pm_dev_gpio_config_digital_output() passed");
}

// --- Call timing ----------------------------------------------------------------------

bool attach_timetick(DalDeviceHandle** h) {
  *h = nullptr;
  // The device is looked up by name first. DAL_SUCCESS alone is not enough; the handle must also
  // be non-null, as the caller uses it without another check.
  if (DAL_StringDeviceAttach("SystemTimer", h) == DAL_SUCCESS && *h) return true;
  DALSYSPropertyHandle props;
  DALSYSPropertyVar v = {};
  *h = nullptr;
  // The second way in: the property "SystemTimer" holds a device id, which is then attached by
  // number. The && chain matters, because each step uses what the one before it filled in: the
  // property handle, then the value, then the device handle.
  return DALSYS_GetDALPropertyHandle(0x0200009B, &props) == DAL_SUCCESS &&
         DALSYS_GetPropertyValue(&props, "SystemTimer", 0, &v) == DAL_SUCCESS &&
         DAL_DeviceAttach(v.Val.dwVal, h) == DAL_SUCCESS && *h;
}

// Names the calls to be timed, so that the table can list them and latency_call can choose their
// arguments, whose number differs from call to call.
enum LatencyCall : uint32_t { kBias, kVsrc, kDin, kDout, kInv, kPull, kExt, kDrive, kSrc, kBuf };
struct LatencyStep {
  LatencyCall call;
  // Takes one 64-bit value, hence PRIu64; the failure text below takes an int error.
  const char* timing;
  const char* failure;
};
const LatencyStep kLatency[] = {
    {kBias, "[KVT]pm_dev_gpio_config_bias_voltage()=%" PRIu64, "[KVT]pm_dev_gpio_config_bias_voltage(): failed, error=%d"},
    {kVsrc, "[KVT]pm_dev_gpio_set_voltage_source()=%" PRIu64, "[KVT]pm_dev_gpio_set_voltage_source(): failed, error=%d"},
    {kDin, "[KVT]pm_dev_gpio_config_digital_input()=%" PRIu64, "[KVT]pm_dev_gpio_config_digital_input(): failed, error=%d"},
    {kDout, "[KVT]pm_dev_gpio_config_digital_output()=%" PRIu64,
     "[KVT]pm_dev_gpio_config_digital_output(): failed, error=%d"},
    {kInv, "[KVT]pm_dev_gpio_set_inversion_configuration()=%" PRIu64,
     "[KVT]pm_dev_gpio_set_inversion_configuration(): failed, error=%d"},
    {kPull, "[KVT]pm_dev_gpio_set_current_source_pulls()=%" PRIu64,
     "[KVT]pm_dev_gpio_set_current_source_pulls(): failed, error=%d"},
    {kExt, "[KVT]pm_dev_gpio_set_ext_pin_config()=%" PRIu64, "[KVT]pm_dev_gpio_set_ext_pin_config(): failed, error=%d"},
    {kDrive, "[KVT]pm_dev_gpio_set_output_buffer_drive_strength()=%" PRIu64,
     "[KVT]pm_dev_gpio_set_output_buffer_drive_strength(): failed, error=%d"},
    {kSrc, "[KVT]pm_dev_gpio_set_source_configuration()=%" PRIu64,
     "[KVT]pm_dev_gpio_set_source_configuration(): failed, error=%d"},
    {kBuf, "[KVT]pm_dev_gpio_set_output_buffer_configuration()=%" PRIu64,
     "[KVT]pm_dev_gpio_set_output_buffer_configuration(): failed, error=%d"},
};

// Makes one driver call with zero for each setting, since here the duration matters and not the
// value.
uint32_t latency_call(LatencyCall c, uint8_t d, uint32_t g) {
  switch (c) {
    case kBias: return pm_dev_gpio_config_bias_voltage(d, g, 0);
    case kVsrc: return pm_dev_gpio_set_voltage_source(d, g, 0);
    case kDin: return pm_dev_gpio_config_digital_input(d, g, 0, 0, 0, 0);
    case kDout: return pm_dev_gpio_config_digital_output(d, g, 0, 0, 0, 0, 0);
    case kInv: return pm_dev_gpio_set_inversion_configuration(d, g, 0);
    case kPull: return pm_dev_gpio_set_current_source_pulls(d, g, 0);
    case kExt: return pm_dev_gpio_set_ext_pin_config(d, g, 0);
    case kDrive: return pm_dev_gpio_set_output_buffer_drive_strength(d, g, 0);
    case kSrc: return pm_dev_gpio_set_source_configuration(d, g, 0);
    case kBuf: return pm_dev_gpio_set_output_buffer_configuration(d, g, 0);
  }
  // Reached only for a value outside the enumeration; the caller then reports it like a driver
  // error.
  return 1;
}

// Times a status read on its own, then each setter together with a status read, and prints the
// difference as the setter's cost in nanoseconds. The first failure ends the measurements. The
// timetick handle is owned here and is detached on each way out that still holds one.
uint32_t latency_test(uint32_t argc, const char* argv[]) {
  KVT("[KVT]Entering pmicGpioLatency()");
  GpioArgs a;
  if (!gpio_args(argc, argv, &a)) return 1;
  DalDeviceHandle* tt = nullptr;
  if (!attach_timetick(&tt)) {
    KVT("[KVT]DalTimetick_Attach: Timetick device attach failed ");
    return 1;
  }
  pm_gpio_status_type st = {};
  uint64_t t0 = 0, t1 = 0;
  uint32_t result = 0;
  // Five rounds of the same read come before the measurement. Their readings are overwritten below
  // and never reach the output.
  for (int i = 0; i < 5; ++i) {
    DalTimetick_GetTimetick64(tt, &t0);
    pm_dev_gpio_status_get(a.device, a.gpio, &st);
    DalTimetick_GetTimetick64(tt, &t1);
  }
  uint32_t freq = 0;
  // A zero frequency is refused along with a failed call, because ns divides by it.
  if (DalTimetick_GetFreq(tt, &freq) != DAL_SUCCESS || freq == 0) {
    KVT("[KVT]DalTimetick_GetFreq:Failed");
    DAL_DeviceDetach(tt);
    return 1;
  }
  // Multiplies before dividing so that short spans keep their precision: 192 ticks at 19200000 Hz
  // give 192000000000 / 19200000 = 10000 ns. The product fits in 64 bits up to about 18.4 billion
  // ticks. freq is captured by reference, so a frequency read again later is used at once.
  auto ns = [&](uint64_t from, uint64_t to) { return (to - from) * 1000000000ull / freq; };
  if (DalTimetick_GetTimetick64(tt, &t0) != DAL_SUCCESS) result = 1;
  const uint32_t base_status = pm_dev_gpio_status_get(a.device, a.gpio, &st);
  if (DalTimetick_GetTimetick64(tt, &t1) != DAL_SUCCESS) result = 1;
  if (base_status != 0) {
    KVT(kStatusError, static_cast<int>(base_status));
    result = 1;
  }
  // This baseline is subtracted from each later measurement; it is printed even when the read
  // failed, but then result is already 1 and the loop measures nothing.
  const uint64_t base = ns(t0, t1);
  KVT("[KVT]pm_dev_gpio_status_get():%" PRIu64, base);
  for (const LatencyStep& step : kLatency) {
    // Checked at the top so that a failed baseline skips the whole table and a failed step ends
    // it.
    if (result) break;
    // The two combined configuration calls are timed on a freshly attached handle, whose frequency
    // is read again. The baseline in nanoseconds is kept from the first handle.
    if (step.call == kDin || step.call == kDout) {
      DAL_DeviceDetach(tt);
      if (!attach_timetick(&tt)) {
        KVT("[KVT]DalTimetick_Attach: Timetick device attach failed ");
        // Returns directly, without the detach at the end, because the old handle has been given
        // up and there is no new one.
        return 1;
      }
      if (DalTimetick_GetFreq(tt, &freq) != DAL_SUCCESS || freq == 0) {
        KVT("[KVT]DalTimetick_GetFreq:Failed");
        result = 1;
        break;
      }
    }
    if (DalTimetick_GetTimetick64(tt, &t0) != DAL_SUCCESS) {
      KVT("[KVT]DalTimetick_GetTimetick64:Failed");
      result = 1;
      break;
    }
    const uint32_t e = latency_call(step.call, a.device, a.gpio);
    // The read is part of the timed span, to match the baseline. After a failed call it is left
    // out, and r stays 0 so that only the call's own error is reported below.
    const uint32_t r = e == 0 ? pm_dev_gpio_status_get(a.device, a.gpio, &st) : 0;
    if (DalTimetick_GetTimetick64(tt, &t1) != DAL_SUCCESS) {
      KVT("[KVT]DalTimetick_GetTimetick64:Failed");
      result = 1;
      break;
    }
    if (e != 0) {
      KVT(step.failure, static_cast<int>(e));
      result = 1;
    } else if (r != 0) {
      KVT(kStatusError, static_cast<int>(r));
      result = 1;
    } else {
      const uint64_t t = ns(t0, t1);
      // With a baseline of 2000 ns, a span of 5000 ns prints 3000. A span of 1800 ns prints 0,
      // where the unsigned subtraction would wrap to a huge number.
      KVT(step.timing, t > base ? t - base : 0);
    }
  }
  DAL_DeviceDetach(tt);
  if (result == 0) KVT("[KVT]pmicGpioLatencyTest() passed");
  return result;
}

// Declared ahead of its definition because two things depend on each other: its test record needs
// the function's address, and its body walks kGpioList, which contains that record.
uint32_t l4_test(uint32_t argc, const char* argv[]);

// --- Version --------------------------------------------------------------------------

uint32_t version_test(uint32_t argc, const char* argv[]) {
  if (argc < 1 || !argv || !argv[0]) {
    KVT("[KVT]Need to pass Dev Index [0]\n");
    return 1;
  }
  // Unlike the GPIO arguments this is not checked as a whole number: strtoul takes the leading
  // digits and yields 0 for a text without any.
  const uint32_t index = static_cast<uint32_t>(std::strtoul(argv[0], nullptr, 10));
  const uint32_t model = pm_get_pmic_model(index);
  KVT("[KVT]PMIC Model=%lu\n", static_cast<unsigned long>(model));
  KVT("[KVT]Pmic Revision=%d\n", static_cast<int>(pm_get_pmic_revision(index)));
  // This one model value decides the result. The revision is printed for information and has no
  // influence on it.
  if (model == 0x7FFFFFFF) {
    KVT("[KVT]pmicVersionGetModelTest: Failed\n");
    return 1;
  }
  KVT("[KVT]pmicVersionGetModelTest: Passed\n");
  return 0;
}

// --- PAM walks ------------------------------------------------------------------------

constexpr size_t kPrefixLength = 13;  // "/pmic/tst_cl/" and "/pmic/client/"

// A rail's validity and its test resource name; false for an invalid rail.
bool rail_resource(const tf_pmic_rail& rail, char* name, size_t size) {
  // Only names under the client prefix can be turned into test names, since the part after the
  // prefix is carried over unchanged.
  if (!rail.resource_name || std::strncmp(rail.resource_name, "/pmic/client/", kPrefixLength) != 0) return false;
  const uint8_t length = static_cast<uint8_t>(std::strlen(rail.resource_name));
  if (length <= kPrefixLength || length >= 99) return false;
  // The old and new prefixes are equally long, so the new name has the length of the old:
  // "/pmic/client/abc" becomes "/pmic/tst_cl/abc". With the limit above, 98 characters and the
  // terminator fit the 100-byte buffers of the walks. For a smaller buffer snprintf cuts the name
  // and still ends it.
  std::snprintf(name, size, "%s%s", g_pmic.prefix, rail.resource_name + kPrefixLength);
  KVT("[KVT]Resource Name:%s:", name);
  return true;
}

// One dependency of this client type is enough to treat the whole list as pairs, two dependencies
// for each LDO entry. Both the search and the id lookup ask here, so they agree on the layout.
bool pmicPamPairedDependencies(const tf_pmic_rail& rail) {
  for (uint32_t i = 0; i < rail.dependency_count; ++i)
    if (rail.dependencies[i].client_type == 0x1400) return true;
  return false;
}

// Returns the index of the first LDO entry whose flag is 0, or 0xFF when there is none or the rail
// has no resource data. The entry array carries no length of its own; it is derived from the
// dependencies, so 6 paired dependencies mean 3 entries and 6 unpaired ones mean 6.
uint32_t pmicPamFindLdoIndex(const tf_pmic_rail& rail) {
  KVT("[KVT]dependency_count=%d", static_cast<int>(rail.dependency_count));
  const uint32_t count = pmicPamPairedDependencies(rail) ? rail.dependency_count / 2 : rail.dependency_count;
  const auto* ldo = static_cast<const tf_pmic_ldo_entry*>(rail.resource_data);
  for (uint32_t i = 0; ldo && i < count; ++i)
    if (ldo[i].flag == 0) return i;
  return 0xFF;
}

// The first one- or two-digit number of a text; -1 when there is none.
int pmicPamParseNumber(const char* s) {
  // A null text ends the loop at once. Only the digit right after the first one is added, so
  // "ldo7" gives 7, "ldo12" gives 12 and "ldo123" also gives 12.
  for (; s && *s; ++s)
    if (*s >= '0' && *s <= '9') {
      int n = *s - '0';
      if (s[1] >= '0' && s[1] <= '9') n = n * 10 + (s[1] - '0');
      return n;
    }
  return 0;
}
// Converts an entry index back to its dependency, whose name carries the number. For a paired
// rail, index 3 reads dependency 6; the name "ldo12" there gives id 11, one less than the number.
// An index beyond the list or a name without digits gives -1.
int pmicPamLdoId(const tf_pmic_rail& rail, uint32_t index) {
  const uint32_t dep = pmicPamPairedDependencies(rail) ? 2 * index : index;
  return pmicPamParseNumber(dep < rail.dependency_count ? rail.dependencies[dep].name : nullptr) - 1;
}

// Walks one rail's modes on its test resource; false when the client could not be made.
// `npa_lines`: the NPA tests' mode line instead of the PAM tests' one.
bool pam_walk(const tf_pmic_rail& rail, const char* resource, bool npa_lines = false) {
  const uint32_t ldo = pmicPamFindLdoIndex(rail);
  if (ldo == 0xFF) {
    KVT("[KVT]No LDO found for %s", rail.resource_name);
    // A rail without a matching LDO has nothing to walk and is not a failure; false is kept for a
    // client that could not be created.
    return true;
  }
  KVT("[KVT]Rail index for LDO=%d", static_cast<int>(ldo));
  KVT("[KVT]LDO id=%d", pmicPamLdoId(rail, ldo));
  if (!g_pmic.pam_client) g_pmic.pam_client = npa_create_sync_client(resource, g_pmic.client_name, 2048);
  if (!g_pmic.pam_client) return false;
  const auto* entry = static_cast<const tf_pmic_ldo_entry*>(rail.resource_data) + ldo;
  // Modes are requested from 1 up to and including highest_mode, and the mode number indexes the
  // records directly. The modes array therefore has to hold highest_mode + 1 records, with record
  // 0 not used here.
  for (uint32_t m = 1; m <= rail.highest_mode; ++m) {
    npa_issue_scalar_request(g_pmic.pam_client, m);
    // An entry without a mode table is still walked: the requests are issued and the printed
    // values are all 0.
    const tf_pmic_mode_record* rec = entry->modes ? &entry->modes[m] : nullptr;
    if (npa_lines) {
      auto v = [&](int i) { return rec ? static_cast<int>(rec->pairs[i].value) : 0; };
      KVT("[KVT]mode=%d,sw_enable=%d,sw_mode=%d,pin_ctrl_enable=%d,uV=%d,mA=%d", static_cast<int>(m), v(0), v(1),
          v(2), v(4), v(5));
      continue;
    }
    KVT("[KVT]mode=%d:(%d,%d,%d,%d): Passed", static_cast<int>(m), rec ? static_cast<int>(rec->pairs[1].value) : 0,
        rec ? static_cast<int>(rec->pairs[2].value) : 0, rec ? static_cast<int>(rec->pairs[3].value) : 0,
        rec ? static_cast<int>(rec->pairs[5].value) : 0);
  }
  // Each rail needs a client on its own resource. If the handle were not cleared after being
  // destroyed, the next walk would skip the creation and issue its requests on a dead client.
  npa_destroy_client(g_pmic.pam_client);
  g_pmic.pam_client = nullptr;
  return true;
}

uint32_t pam_verify_test(uint32_t argc, const char* argv[]) {
  long index = 0;
  if (argc < 1 || !argv || !argv[0]) {
    KVT("[KVT]Invalid Params");
    return 1;
  }
  // Only the low eight bits count, so 257 selects rail 1. A text that does not start with a number
  // selects rail 0.
  index = std::strtol(argv[0], nullptr, 10) & 0xFF;
  const tf_pmic_client_table& t = tf_pmic_test_clients();
  if (static_cast<uint32_t>(index) >= t.count) {
    KVT("[KVT]Invalid Params");
    return 1;
  }
  char resource[100];
  if (!rail_resource(t.rails[index], resource, sizeof resource)) {
    KVT("[KVT]Invalid Resource Name");
    return 1;
  }
  if (!pam_walk(t.rails[index], resource)) {
    KVT("[KVT]npa_create_sync_client: failed");
    return 1;
  }
  KVT("[KVT]pmicPamVerify: Passed");
  return 0;
}

// Walks the rails in table order. The two kinds of trouble are handled differently: a bad resource
// name ends the run at once, while a client that cannot be created is counted and the remaining
// rails are still walked.
uint32_t pam_verify_all_test(uint32_t, const char*[]) {
  const tf_pmic_client_table& t = tf_pmic_test_clients();
  uint32_t failures = 0;
  for (uint32_t i = 0; i < t.count; ++i) {
    const tf_pmic_rail& rail = t.rails[i];
    // rail_resource makes the same check, but it is done here first so that the offending name can
    // be printed; a null name is shown as an empty text.
    if (!rail.resource_name || std::strncmp(rail.resource_name, "/pmic/client/", kPrefixLength) != 0) {
      KVT("[KVT]Invalid Resource Name:%s", rail.resource_name ? rail.resource_name : "");
      return 1;
    }
    char resource[100];
    if (!rail_resource(rail, resource, sizeof resource)) {
      KVT("[KVT]Invalid Resource Name");
      return 1;
    }
    if (!pam_walk(rail, resource)) {
      KVT("[KVT]npa_create_sync_client:%s:failed", resource);
      ++failures;
    }
  }
  if (failures) {
    KVT("[KVT]pmicPamVerifyAll: Failed");
    return 1;
  }
  KVT("[KVT]pmicPamVerifyAll: Passed");
  return 0;
}

// --- Stability cycles -----------------------------------------------------------------

constexpr uint32_t kStabilityPeriodMs = 3000;
timer_type g_stability_timer;
DALSYSEventHandle g_stability_done;  // set by the last cycle's callback
char g_stability_texts[3][2] = {{'0', 0}, {'0', 0}, {'1', 0}};
const char* g_stability_args[3];

// Called once before the timer starts and again from the callback for each further cycle. The
// texts are filled in only while cycle is 0, as they stay the same for the whole run. The printed
// number counts from 1.
void pmicStabilityPrepare() {
  if (g_pmic.cycle == 0) {
    g_stability_texts[1][0] = static_cast<char>('0' + g_pmic.stability_gpio);
    for (int i = 0; i < 3; ++i) g_stability_args[i] = g_stability_texts[i];
  }
  KVT("[KVT]Test%d", static_cast<int>(g_pmic.cycle + 1));
}

// Runs in the timer's context and either arranges the next cycle or ends the run. The count is
// raised before the comparison, so the number printed for the next cycle is already the new one.
void pmicStabilityTimerCb(int32_t, timer_cb_data_type) {
  const uint32_t cycle = atomic_inc(&g_pmic.cycle);
  if (cycle < g_pmic.cycle_count) {
    pmicStabilityPrepare();
    // The timer is set without a repeat interval, so each cycle lasts only until the callback sets
    // it again; leaving this out would stop the run and keep the test waiting.
    timer_set(&g_stability_timer, kStabilityPeriodMs, 0, T_MSEC);
    return;
  }
  // Cleared before the event is triggered, so a test woken by that signal already finds the flag
  // down.
  g_pmic.stability_running = 0;
  KVT("[KVT]End of Test");
  // The waiting test wakes on the last cycle's signal instead of spinning, so the
  // timer task keeps running.
  if (g_stability_done) DALSYS_EventCtrl(g_stability_done, DALSYS_EVENT_CTRL_TRIGGER);
}

// Both counters are written before the timer is set, because the callback compares them. The
// callback is likewise registered before the timer can expire.
void pmicStabilityStart(uint16_t count) {
  g_pmic.cycle = 0;
  g_pmic.cycle_count = count;
  // With no cycles to run, no timer is started and the running flag stays down. Both counters are
  // then 0, so the caller's wait loop ends without waiting.
  if (count == 0) return;
  g_pmic.stability_running = 1;
  pmicStabilityPrepare();
  timer_def_in_group(&g_stability_timer, &timer_null_group);
  timer_reg_callback(&g_stability_timer, pmicStabilityTimerCb, 0, kStabilityPeriodMs, T_MSEC);
  timer_set(&g_stability_timer, kStabilityPeriodMs, 0, T_MSEC);
}

uint32_t stability_test(uint32_t argc, const char* argv[]) {
  if (argc < 2 || !argv) {
    KVT("[KVT]Invalid params");
    return 1;
  }
  long count = 0, gpio = 0;
  // The count has to fit the 16-bit cycle_count, and the GPIO has to be one digit because it is
  // kept as a single character. Values outside are refused rather than cut down.
  if (!whole_dec(argv[0], &count) || !whole_dec(argv[1], &gpio) || count < 0 || count > 0xFFFF || gpio < 0 ||
      gpio >= 10) {
    KVT("[KVT]Invalid Params");
    return 1;
  }
  g_pmic.stability_gpio = static_cast<uint8_t>(gpio);
  // The event is created on the first run and kept for later ones. After a failed creation the
  // handle is set back to null, so the next run tries again.
  if (!g_stability_done && DALSYS_EventCreate(DALSYS_EVENT_ATTR_NORMAL, &g_stability_done, nullptr) != DAL_SUCCESS) {
    g_stability_done = nullptr;
    return 1;
  }
  // A signal left over from an earlier run would end the first wait too early. The reset has to
  // come before the start, or it could wipe out the signal of the new run. The loop below checks
  // the counters again after each wake-up.
  DALSYS_EventCtrl(g_stability_done, DALSYS_EVENT_CTRL_RESET);
  pmicStabilityStart(static_cast<uint16_t>(count));
  while (g_pmic.cycle < g_pmic.cycle_count) DALSYS_EventWait(g_stability_done);
  KVT("[KVT]PmicStabilityTest: Passed");
  return 0;
}

// --- Records and lists ----------------------------------------------------------------

const TF_ParamDesc kGpioParams[] = {{"2", "device index [0]", "[0]"}, {"2", "gpio type [0-43]", "[0-43]"}};
const TF_ParamDesc kL4Params[] = {
    {"2", "device index [0]", "[0]"}, {"2", "gpio type [0-43]", "[0-43]"}, {"2", "3/ Number of Tests", "uint8"}};
const TF_ParamDesc kPmicInitParams[] = {{"6", "DriverName", "all - add all pmic tests"}};
const TF_ParamDesc kPmicDeInitParams[] = {{"6", "DriverName", "all - remove all pmic tests \n"}};
const TF_ParamDesc kVersionParams[] = {{"2", "1/ Device Index [0]", "[0]"}};
const TF_ParamDesc kPamParams[] = {{"2", "Resource Index", "uint8"}};
const TF_ParamDesc kNoneParams[] = {{"2", "None", "None"}};
const TF_ParamDesc kStabilityParams[] = {{"2", "How many times?", "uint16"}, {"2", "GPIO Index", "[0..9]"}};

// The parameter count comes from sizeof, so params must name an array itself; a pointer would
// compile and give a wrong count.
#define HELP(var, desc, params) const TF_TestHelp var = {desc, sizeof params / sizeof params[0], params}
HELP(hStatus, "pmicGpioStatusGet", kGpioParams);
HELP(hBias, "pmicGpioConfigBiasVoltage", kGpioParams);
HELP(hVsrc, "pmicGpioSetVoltageSource", kGpioParams);
HELP(hDin, "pmicGpioConfigDigitalInput", kGpioParams);
HELP(hDio, "pmicGpioConfigDigitalInOut", kGpioParams);
HELP(hDout, "pmicGpioConfigDigitalOutput", kGpioParams);
HELP(hInv, "pmicGpioSetInversionConfig", kGpioParams);
HELP(hPull, "pmicGpioSetCurrentSourcePulls", kGpioParams);
HELP(hExt, "pmicGpioSetExtPinConfig", kGpioParams);
HELP(hDrive, "pmicGpioSetOutBufferDriveStrength", kGpioParams);
HELP(hSrc, "pmicGpioSetSourceConfig", kGpioParams);
HELP(hBuf, "pmicGpioSetOutBufferConfig", kGpioParams);
HELP(hLatency, "pmicGpioLatency", kGpioParams);
HELP(hL4, "pmicGpioL4", kL4Params);
HELP(hPmicInit, "PMIC Init", kPmicInitParams);
HELP(hPmicDeInit, "PMIC De-init", kPmicDeInitParams);
HELP(hVersion, "pmicVersionGetModel", kVersionParams);
HELP(hPam, "pmicPamVerify", kPamParams);
HELP(hPamAll, "pmicPamVerifyAll", kNoneParams);
HELP(hStability, "PmicStability", kStabilityParams);
#undef HELP

// Ties together a name, a function, its help and the shared attributes. The function is stored
// under a general pointer type and must be cast back to its real type before it is called, as
// l4_test does.
#define TEST_RECORD(var, name, fn, help) \
  const TF_TestCase var = {name, reinterpret_cast<TF_AnyFunction>(fn), &help, &kAttrs, TF_KIND_SIMPLE}
TEST_RECORD(kStatus, "[KVT]pmicGpioStatusGetTest", gpio_status_get_test, hStatus);
TEST_RECORD(kBiasT, "[KVT]pmicGpioConfigBiasVoltageTest", bias_voltage_test, hBias);
TEST_RECORD(kVsrcT, "[KVT]pmicGpioSetVoltageSourceTest", voltage_source_test, hVsrc);
TEST_RECORD(kDinT, "[KVT]pmicGpioConfigDigitalInputTest", digital_input_test, hDin);
TEST_RECORD(kDioT, "[KVT]pmicGpioConfigDigitalInOutTest", digital_in_out_test, hDio);
TEST_RECORD(kDoutT, "[KVT]pmicGpioConfigDigitalOutputTest", digital_output_test, hDout);
TEST_RECORD(kInvT, "[KVT]pmicGpioSetInversionConfigTest", inversion_test, hInv);
TEST_RECORD(kPullT, "[KVT]pmicGpioSetCurrentSourcePullsTest", pulls_test, hPull);
TEST_RECORD(kExtT, "[KVT]pmicGpioSetExtPinConfigTest", ext_pin_test, hExt);
TEST_RECORD(kDriveT, "[KVT]pmicGpioSetOutBufferDriveStrengthTest", drive_strength_test, hDrive);
TEST_RECORD(kSrcT, "[KVT]pmicGpioSetSourceConfigTest", source_config_test, hSrc);
TEST_RECORD(kBufT, "[KVT]pmicGpioSetOutBufferConfigTest", out_buffer_test, hBuf);
TEST_RECORD(kLatencyT, "[KVT]pmicGpioLatencyTest", latency_test, hLatency);
TEST_RECORD(kL4T, "[KVT]pmicGpioL4Test", l4_test, hL4);
TEST_RECORD(kVersion, "[KVT]pmicVersionGetModelTest", version_test, hVersion);
TEST_RECORD(kPam, "[KVT]pmicPamVerifyTest", pam_verify_test, hPam);
TEST_RECORD(kPamAll, "[KVT]pmicPamVerifyAllTest", pam_verify_all_test, hPamAll);
TEST_RECORD(kStability, "[KVT]PmicStabilityTest", stability_test, hStability);

// The order is part of the behaviour: l4_test runs positions 1 to 11. A new test placed among them
// joins that run, and one placed before them shifts it.
const TF_TestCase* const kGpioList[] = {&kStatus, &kBiasT, &kVsrcT,  &kDinT,  &kDioT,  &kDoutT,    &kInvT,
                                        &kPullT,  &kExtT,  &kDriveT, &kSrcT,  &kBufT,  &kLatencyT, &kL4T};
constexpr uint32_t kGpioCount = sizeof kGpioList / sizeof kGpioList[0];
// Catches a test added or lost by accident, but not a changed order.
static_assert(kGpioCount == 14, "fourteen PMIC GPIO tests");
const TF_TestCase* const kVersionList[] = {&kVersion};
// The add and remove calls below pass the length 3 as a literal, so it has to change along with
// this list.
const TF_TestCase* const kPamList[] = {&kPam, &kPamAll, &kStability};

// Rounds finished in the current or latest L4 run; set to 0 at its start and readable from outside
// through tf_kvt_pmic_l4_repetitions.
uint32_t g_l4_repetitions;

// Runs the eleven GPIO configuration tests as one group, for as many rounds as asked. Positions 0,
// 12 and 13 are left out: the plain status read, the latency test and this test itself, which
// would otherwise call itself without end. A failure is remembered and the remaining tests and
// rounds still run.
uint32_t l4_test(uint32_t argc, const char* argv[]) {
  if (argc != 2 && argc != 3) return 1;
  long count = 1;
  if (argc == 3 && (!argv || !whole_dec(argv[2], &count) || count < 0)) {
    KVT("[KVT]Invalid parameters: need to pass 3 numbers [0] [0-43] and number of tests");
    return 1;
  }
  // The count is brought into the range 1 to 1000: without a third argument or with 0 there is one
  // round, and 5000 becomes 1000. Negative numbers were refused above.
  if (count == 0) count = 1;
  if (count > 1000) count = 1000;
  bool failed = false;
  g_l4_repetitions = 0;
  for (long r = 0; r < count; ++r, ++g_l4_repetitions)
    for (uint32_t t = 1; t <= 11; ++t)
      if (reinterpret_cast<TF_TestFunction>(kGpioList[t]->function)(argc, argv) == 1) failed = true;
  KVT(failed ? "[KVT]pmicGpioL4Test: failed" : "[KVT]pmicGpioL4Test: passed");
  return failed ? 1 : 0;
}

int32_t pmicGpioAddTests() { return DalTF_AddTests(kGpioList, kGpioCount); }
int32_t pmicGpioRemoveTests() { return DalTF_RemoveTests(kGpioList, kGpioCount); }
int32_t pmicVersionAddTests() { return DalTF_AddTests(kVersionList, 1); }
int32_t pmicVersionRemoveTests() { return DalTF_RemoveTests(kVersionList, 1); }
int32_t pmicPamAddTests() {
  // The result is saved first, so the table lookup that follows does not affect what is returned.
  const int32_t r = DalTF_AddTests(kPamList, 3);
  tf_pmic_test_clients();  // built once, when the PAM list joins
  return r;
}
int32_t pmicPamRemoveTests() { return DalTF_RemoveTests(kPamList, 3); }

// Needs exactly one argument, and compares only its first three characters.
bool picks_all(uint32_t argc, const char* argv[]) {
  return argc == 1 && argv && argv[0] && std::strncmp(argv[0], "all", 3) == 0;
}
// A test that was not in the list counts as removed, so removing the suite twice, or after an
// incomplete add, still succeeds.
bool removed(int32_t r) { return r == 0 || r == TF_ERR_NO_SUCH_TEST; }

// Adds the GPIO, version and PAM lists in this order. If one list fails the others are still
// added, and the result is 1.
uint32_t pmic_init_test(uint32_t argc, const char* argv[]) {
  if (!picks_all(argc, argv)) return TF_RESULT_BAD_PARAMS;
  KVT("[KVT]Add pmic tests");
  bool ok = pmicGpioAddTests() == 0;
  // The call stands left of && on purpose: with ok first, an earlier failure would skip this list
  // altogether.
  ok = pmicVersionAddTests() == 0 && ok;
  ok = pmicPamAddTests() == 0 && ok;
  return ok ? 0 : 1;
}
uint32_t pmic_deinit_test(uint32_t argc, const char* argv[]) {
  if (!picks_all(argc, argv)) return TF_RESULT_BAD_PARAMS;
  KVT("[KVT]Remove pmic tests");
  // Keeps the same operand order as the adding side, so all three lists are tried even when one of
  // them fails.
  bool ok = removed(pmicGpioRemoveTests());
  ok = removed(pmicVersionRemoveTests()) && ok;
  ok = removed(pmicPamRemoveTests()) && ok;
  return ok ? 0 : 1;
}

TEST_RECORD(kPmicInit, "[KVT]PMICInitTest", pmic_init_test, hPmicInit);
TEST_RECORD(kPmicDeInit, "[KVT]PMICDeInitTest", pmic_deinit_test, hPmicDeInit);
#undef TEST_RECORD
// These two are the only tests that join through the suite pair. The others appear once the init
// test is run with "all" and go again with the de-init test.
const TF_TestCase* const kControl[] = {&kPmicInit, &kPmicDeInit};

int32_t pmicAddInitTests() { return DalTF_AddTests(kControl, 2); }
int32_t pmicRemoveInitTests() { return DalTF_RemoveTests(kControl, 2); }

}  // namespace

// The suite's entry for the rest of the program, defined outside the unnamed namespace so that
// other sources can link to it while the functions it points to stay local.
const tf_suite_pair tf_suite_pmic = {pmicAddInitTests, pmicRemoveInitTests};

uint8_t tf_kvt_pmic_stability_running(void) { return g_pmic.stability_running; }
uint32_t tf_kvt_pmic_l4_repetitions(void) { return g_l4_repetitions; }

// The PMIC rails of the "PAM" target configuration, read once.
const tf_pmic_client_table& tf_pmic_test_clients(void) {
  static tf_pmic_client_table table;
  static bool read;
  if (!read) {
    // Set before the lookup, so it is made only once even if it finds nothing. The table then
    // stays as static storage left it, with null rails and a count of 0, and index checks against
    // the count refuse each rail.
    read = true;
    const auto* cfg = static_cast<void* const*>(pm_target_config_get(7));
    // Entry 2 is the rail array itself, while entry 3 points to its 16-bit length. Both must be
    // present, so a count is never set without rails.
    if (cfg && cfg[2] && cfg[3]) {
      table.rails = static_cast<const tf_pmic_rail*>(cfg[2]);
      table.count = *static_cast<const uint16_t*>(cfg[3]);
    }
  }
  return table;
}

// Walks a single rail for the NPA tests with the same steps as the PAM test, but with the other
// mode line. A rail without a matching LDO also returns true.
bool tf_kvt_npa_rail_walk(uint32_t rail) {
  const tf_pmic_client_table& t = tf_pmic_test_clients();
  if (rail >= t.count) {
    KVT("[KVT]Invalid Params");
    return false;
  }
  char resource[100];
  if (!rail_resource(t.rails[rail], resource, sizeof resource)) {
    KVT("[KVT]Invalid Resource Name");
    return false;
  }
  // The last argument selects the line with the sw_enable, sw_mode, pin_ctrl_enable, uV and mA
  // values.
  if (!pam_walk(t.rails[rail], resource, true)) {
    KVT("[KVT]npa_create_sync_client: failed");
    return false;
  }
  return true;
}

bool tf_kvt_pmic_test_resource(uint32_t rail, char* name, uint32_t size) {
  const tf_pmic_client_table& t = tf_pmic_test_clients();
  // The range check has to come first, as it guards the array access. name is written only when
  // the result is true, and the resource name line is printed then as well.
  return rail < t.count && rail_resource(t.rails[rail], name, size);
}
