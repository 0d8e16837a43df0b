// The clock driver's state dump into a RAM log and its self-test.
#include "clock_driver.h"
#include "hw_wait.h"

namespace {

// Default in bytes, used when the driver context gives a size of 0.
constexpr uint32_t kBistLogSize = 65536;

// Up to 150 polls 1 us apart for the clock's on state to become `on`.
bool WaitOn(ClockNodeType* c, bool on) {
  // The callback captures nothing, so the clock and the wanted state travel through its void
  // pointer. The struct lives on this stack frame and is valid only until the wait returns.
  struct Want {
    ClockNodeType* c;
    bool on;
  } want = {c, on};
  return hw_wait_polls([](void* p) {
    auto* w = static_cast<Want*>(p);
    return HAL_clk_IsClockOn(w->c->hal) == w->on;
  }, &want, 1, 149);
}

// Subtracts the smaller from the larger, because an unsigned 99 - 100 would wrap to a huge value
// instead of giving 1.
uint32_t Abs(uint32_t a, uint32_t b) { return a > b ? a - b : b - a; }

}  // namespace

// Writes comma-separated rows, first for the clocks and then for the power domains. It changes no
// clock state and stops at the first row that the log refuses.
DALResult Clock_LogState(ClockDrvCtxt& drv, ULogHandle log, uint32_t flags) {
  if (!log) return DAL_ERROR;
  for (uint32_t i = 0; i < drv.clock_count; ++i) {
    ClockNodeType& c = drv.clocks[i];
    // In these three columns -1 means that the clock cannot report the state, as distinct from 0
    // for a plain no.
    int32_t on = HAL_clk_IsClockSupported(c.hal, HAL_CLK_CLOCK_API_ISON) ? HAL_clk_IsClockOn(c.hal) : -1;
    int32_t enabled = HAL_clk_IsClockSupported(c.hal, HAL_CLK_CLOCK_API_ISENABLED) ? HAL_clk_IsClockEnabled(c.hal) : -1;
    int32_t reset = HAL_clk_IsClockSupported(c.hal, HAL_CLK_CLOCK_API_RESET_STATE) ? HAL_clk_IsClockReset(c.hal) : -1;
    // A clock may lack a domain, and a domain may lack a current row or source; each such gap is
    // logged as 0.
    uint32_t freq = c.domain && c.domain->row ? c.domain->row->freq_hz : 0;
    uint32_t voltage = c.domain ? c.domain->vote.level : 0;
    uint32_t source = c.domain && c.domain->source ? c.domain->source->id : 0;
    ULogResult r;
    // The frequency is measured only if bit 0 of flags is set and this clock supports it. The
    // choice is made per clock, which is why the column header is printed again before each row.
    if ((flags & 1) && HAL_clk_IsClockSupported(c.hal, HAL_CLK_CLOCK_API_CALCFREQ)) {
      ULogFront_RealTimePrintf(log, 0, ",CLOCK,ON,ENABLED,RESET,REF COUNT,FREQ CONFIG,FREQ CALC,VOLTAGE,SOURCE");
      // The count must match the conversions in the format; the name goes through ulog_address to
      // be passed as an argument.
      r = ULogFront_RealTimePrintf(log, 9, ",%s,%d,%d,%d,%ld,%lu,%lu,%ld,%ld", ulog_address(c.name), on, enabled, reset,
                                   c.ref, freq, HAL_clk_CalcClockFreq(c.hal), voltage, source);
    } else {
      ULogFront_RealTimePrintf(log, 0, ",CLOCK,ON,ENABLED,RESET,REF COUNT,FREQ CONFIG,VOLTAGE,SOURCE");
      r = ULogFront_RealTimePrintf(log, 8, ",%s,%d,%d,%d,%ld,%lu,-1,%ld,%ld", ulog_address(c.name), on, enabled, reset,
                                   c.ref, freq, voltage, source);
    }
    // Only the result of the data row is checked, not that of its header.
    if (r != 0) return DAL_ERROR;
  }
  ULogFront_RealTimePrintf(log, 0, "");
  ULogFront_RealTimePrintf(log, 0, "");
  ULogFront_RealTimePrintf(log, 0, ",POWER DOMAIN,ON,ENABLED,REF COUNT");
  for (uint32_t i = 0; i < drv.power_domain_count; ++i) {
    ClockPowerDomainNodeType& pd = drv.power_domains[i];
    if (ULogFront_RealTimePrintf(log, 4, ",%s,%d,%d,%d", ulog_address(pd.name), HAL_clk_IsPowerDomainOn(pd.hal),
                                 pd.enabled, pd.ref) != 0)
      return DAL_ERROR;
  }
  return DAL_SUCCESS;
}

void Clock_RunBIST(ClockDrvCtxt& drv) {
  // The log is created on the first run and its handle kept in the driver context, so later runs
  // add to the same log.
  if (!drv.bist_log) {
    ULogFront_RealTimeInit(&drv.bist_log, "Clock BIST Log", drv.bist_log_size ? drv.bist_log_size : kBistLogSize,
                           ULOG_MEMORY_DEFAULT, ULOG_LOCK_OS);
    ULogCore_HeaderSet(drv.bist_log, "Content-Type: text/tagged-log-1.0;");
  }
  uint32_t failed = 0;
  // A failing clock does not end the run; every clock is tested and the failures are counted for
  // the summary.
  for (uint32_t i = 0; i < drv.clock_count; ++i)
    if (!Clock_TestClock(drv, &drv.clocks[i])) ++failed;
  if (failed == 0) ULogFront_RealTimePrintf(drv.bist_log, 0, "Clock BIST Passed!");
  else ULogFront_RealTimePrintf(drv.bist_log, 2, "Clock BIST Failed %d out of %d tests!", failed, drv.clock_count);
}

// A clock already enabled is only observed, since others may depend on it. A disabled one is
// switched on, stepped through its frequency plan and switched off again. Results go to
// drv.bist_log, which Clock_RunBIST opens beforehand.
bool Clock_TestClock(ClockDrvCtxt& drv, ClockNodeType* c) {
  ULogHandle log = drv.bist_log;
  if (!c) {
    ULogFront_RealTimePrintf(log, 0, "   INVALID CONFIGURATION DETECTED -- test aborted");
    return false;
  }
  // Operations go through the driver's own device interface, as a client's would, while the HAL
  // calls tell what the hardware supports and whether the clock runs.
  DalDeviceHandle* h = drv.self;
  ClockIdType id = Clock_Id(c);
  ULogFront_RealTimePrintf(log, 1, "Testing %s...", ulog_address(c->name));
  bool ok = true;
  uint8_t enabled = 0, on = 0;
  if (DalClock_IsClockEnabled(h, id, &enabled) != DAL_SUCCESS) {
    ULogFront_RealTimePrintf(log, 0, "   IsClockEnabled: ERROR");
    ok = false;
  } else if (enabled) {
    ULogFront_RealTimePrintf(log, 1, "   IsClockEnabled: %d", enabled);
    if (!HAL_clk_IsClockSupported(c->hal, HAL_CLK_CLOCK_API_ISON)) {
      ULogFront_RealTimePrintf(log, 0, "   IsClockOn: NOT SUPPORTED");
    } else if (DalClock_IsClockOn(h, id, &on) != DAL_SUCCESS || !on) {
      // A failed query and a clock that is enabled but not running are logged alike, and both fail
      // the test.
      ULogFront_RealTimePrintf(log, 0, "   IsClockOn: ERROR");
      ok = false;
    } else {
      ULogFront_RealTimePrintf(log, 1, "   IsClockOn: %d", on);
    }
    uint32_t hz = 0;
    if (!HAL_clk_IsClockSupported(c->hal, HAL_CLK_CLOCK_API_CALCFREQ)) {
      // A missing capability is noted but does not count as a failure.
      ULogFront_RealTimePrintf(log, 0, "   CalcClockFrequency: NOT SUPPORTED");
    } else if (DalClock_CalcClockFrequency(h, id, &hz) != DAL_SUCCESS) {
      ULogFront_RealTimePrintf(log, 0, "   CalcClockFrequency: ERROR");
      ok = false;
    } else {
      // Logged for information only; a running clock's frequency is not compared with its
      // configuration.
      ULogFront_RealTimePrintf(log, 1, "   CalcClockFrequency: %d Hz", hz);
    }
  } else if (HAL_clk_IsClockSupported(c->hal, HAL_CLK_CLOCK_API_ENABLE)) {
    // The hardware runs although the driver does not count the clock as enabled. The test leaves
    // it alone and returns true, so the summary does not count it as failed and no verdict line is
    // written for it.
    if (HAL_clk_IsClockOn(c->hal)) {
      ULogFront_RealTimePrintf(log, 0, "   IsClockOn: status mismatch -- test aborted");
      return true;
    }
    if (DalClock_EnableClock(h, id) != DAL_SUCCESS) {
      ULogFront_RealTimePrintf(log, 0, "   EnableClock: ERROR");
      ok = false;
    } else {
      ULogFront_RealTimePrintf(log, 0, "   EnableClock: SUCCESS");
    }
    const ClockMuxConfigType* plan = c->domain ? c->domain->plan : nullptr;
    if (!plan) ULogFront_RealTimePrintf(log, 0, "   SetClockFrequency: NOT SUPPORTED");
    // The plan ends at a row with frequency 0. A clock without a plan skips the loop and is tested
    // for enable and disable only.
    for (const ClockMuxConfigType* r = plan; r && r->freq_hz; ++r) {
      // Rows that Clock_RowPasses rejects are skipped without affecting the result.
      if (!Clock_RowPasses(drv, r)) continue;
      uint32_t got = 0, hz = 0;
      if (DalClock_SetClockFrequency(h, id, r->freq_hz, CLOCK_FREQUENCY_HZ_AT_LEAST, &got) != DAL_SUCCESS) {
        ULogFront_RealTimePrintf(log, 0, "   SetClockFrequency: ERROR");
        ok = false;
        continue;
      }
      ULogFront_RealTimePrintf(log, 1, "   SetClockFrequency:  %d Hz", got);
      // The request is for at least this frequency, yet since it names a row's exact value, any
      // other answer is a failure.
      if (got != r->freq_hz) {
        ULogFront_RealTimePrintf(log, 2, "   Frequency mismatch -- wanted: %d Hz vs got: %d Hz", r->freq_hz, got);
        ok = false;
      }
      // A timeout here is logged but does not fail the test; the measurement below still takes
      // place.
      if (!WaitOn(c, true)) ULogFront_RealTimePrintf(log, 1, "   Unable to turn ON clock: %s.", ulog_address(c->name));
      // If the frequency cannot be measured, the row is left without a comparison and without a
      // failure.
      if (DalClock_CalcClockFrequency(h, id, &hz) != DAL_SUCCESS) continue;
      // Two limits apply, and meeting either is enough: a fixed 1000 Hz, then one percent of the
      // row. At 120 MHz the margin is 1200000 Hz, so an error of 500000 Hz passes. At 32768 Hz it
      // is only 327 Hz, and the fixed limit decides.
      uint32_t error = Abs(hz, r->freq_hz), margin = r->freq_hz / 100;
      if (error <= 1000) {
        ULogFront_RealTimePrintf(log, 2, "   Frequency error %d Hz is within error tolerance of %d Hz", error, 1000);
      } else if (error <= margin) {
        ULogFront_RealTimePrintf(log, 2, "   Frequency error %d Hz is within error margin of %d Hz", error, margin);
      } else {
        ULogFront_RealTimePrintf(log, 2, "   Frequency error %d Hz exceeds error margin of %d Hz", error, margin);
        ok = false;
      }
    }
    // Gives back the enable made above, so the clock's reference count ends where it began when
    // both calls succeed.
    if (DalClock_DisableClock(h, id) != DAL_SUCCESS) {
      ULogFront_RealTimePrintf(log, 0, "   DisableClock: ERROR");
      ok = false;
    } else {
      ULogFront_RealTimePrintf(log, 0, "   DisableClock: SUCCESS");
    }
    // Only clocks that can report their state are waited for, and one that stays on is logged
    // without failing the test.
    if (HAL_clk_IsClockSupported(c->hal, HAL_CLK_CLOCK_API_ISON) && !WaitOn(c, false))
      ULogFront_RealTimePrintf(log, 1, "   Unable to turn OFF clock: %s.", ulog_address(c->name));
  } else {
    // Nothing was exercised, but ok is still true, so such a clock is reported as passed.
    ULogFront_RealTimePrintf(log, 0, "   EnableClock: NOT SUPPORTED");
  }
  ULogFront_RealTimePrintf(log, 1, ok ? "   Clock %s BIST Passed!" : "   Clock %s BIST Failed!", ulog_address(c->name));
  return ok;
}
