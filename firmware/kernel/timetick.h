// Time ticks: the "SystemTimer" device that reads the 19.2 MHz KTIMER counter,
// converts between ticks and time units and drives the counter's compare
// register; and the legacy slow-clock API that shows the time in 32768 Hz units.
#pragma once

#include <cstdint>

#include "dal_device.h"
#include "dalsys.h"

// Time units of every conversion.
typedef enum {
  T_TICK = 0,
  T_USEC = 1,
  T_MSEC = 2,
  T_SEC = 3,
  T_MIN = 4,
  T_HOUR = 5,
  T_NONE = 6
} timer_unit_type;

constexpr DALDEVICEID DALDEVICEID_SYSTEMTIMER = 0x02000151;
// 19,200,000 / 32768 is 585.9375, so the rounded factor makes this clock run slightly slow. A
// nominal second of 32768 slow-clock ticks spans 32768 * 586 = 19,202,048 counter ticks, 2048 more
// than a true second.
constexpr uint32_t TIMETICK_SCLK_FREQ = 32768;
// 19.2 MHz counter ticks per slow-clock tick, rounded.
constexpr uint32_t TIMETICK_XO_PER_SCLK = 586;

// The driver's own operations, after the common slots.
struct DalTimetickInterface {
  // Must stay the first member, because DalTimetick_Vtbl reinterprets the handle's pVtbl as this
  // struct. Slots are found by position, so adding, removing or swapping one shifts the operations
  // for code built against the old layout.
  DalDevice common;
  DALResult (*Reserved1)(DalDeviceHandle* h, uint32_t* out);
  // A 32-bit tick count spans about 223.7 s at 19.2 MHz. 3 min is 3,456,000,000 ticks and fits,
  // while 4 min needs 4,608,000,000 and calls for CvtToTimetick64.
  DALResult (*CvtToTimetick32)(DalDeviceHandle* h, uint32_t value, timer_unit_type unit, uint32_t* out);
  // Rounding depends on the unit. Milliseconds round to nearest (9600 ticks give 1, 9599 give 0)
  // and microseconds move in steps of 100 (2880 ticks, 150 us, give 200, and 2879 give 100).
  // Seconds and minutes truncate, so 38,399,999 ticks are 1 s.
  DALResult (*CvtFromTimetick32)(DalDeviceHandle* h, uint32_t ticks, timer_unit_type unit, uint32_t* out);
  DALResult (*GetTimetick)(DalDeviceHandle* h, uint32_t* out);
  DALResult (*GetTimetickSafe)(DalDeviceHandle* h, uint32_t* out);
  // Milliseconds round here too: 9,609,600 ticks after start are 500.5 ms and come out as 501.
  DALResult (*GetElapsed)(DalDeviceHandle* h, uint32_t start, timer_unit_type unit, uint32_t* out);
  DALResult (*Diff)(DalDeviceHandle* h, uint32_t start, uint32_t end, timer_unit_type unit, uint32_t* out);
  DALResult (*Reserved8)(DalDeviceHandle* h);
  DALResult (*GetTimetick64)(DalDeviceHandle* h, uint64_t* out);
  DALResult (*GetMs)(DalDeviceHandle* h, uint32_t* out);
  DALResult (*UpdateFreq)(DalDeviceHandle* h, uint32_t freq);
  DALResult (*Reserved12)(DalDeviceHandle* h);
  DALResult (*Reserved13)(DalDeviceHandle* h, uint32_t* out);
  DALResult (*SetMatchValue)(DalDeviceHandle* h, uint32_t value, uint32_t ignored, uint32_t* out);
  DALResult (*Enable)(DalDeviceHandle* h, uint32_t flag);
  DALResult (*GetFreq)(DalDeviceHandle* h, uint32_t* out);
  DALResult (*CvtToTimetick64)(DalDeviceHandle* h, uint64_t value, timer_unit_type unit, uint64_t* out);
  // Finer than the 32-bit form in microseconds: 192 ticks give 10. For milliseconds, whole seconds
  // are taken out first and the rest is rounded, so 3 s plus 9600 ticks give 3001.
  DALResult (*CvtFromTimetick64)(DalDeviceHandle* h, uint64_t ticks, timer_unit_type unit, uint64_t* out);
  DALResult (*SetOffset)(DalDeviceHandle* h, uint32_t offset);
  // The result is 64 bits wide because 2 hours are already 7,200,000,000 us. An invalid unit hands
  // the value back as given.
  DALResult (*CvtToUsec)(DalDeviceHandle* h, uint32_t value, timer_unit_type unit, uint64_t* out);
  // Truncates, so 2999 us are 2 ms. An invalid unit gives 0 here, unlike CvtToUsec, which returns
  // its input.
  DALResult (*CvtFromUsec)(DalDeviceHandle* h, uint64_t us, timer_unit_type unit, uint32_t* out);
  DALResult (*GetMatchValue)(DalDeviceHandle* h, uint32_t* out);
  DALResult (*TicksToUs)(DalDeviceHandle* h, uint32_t ticks, uint64_t* out);
  // The compare register is 56 bits wide, a 24-bit high word and a 32-bit low word. It also holds
  // the kernel's next expiry, so a caller that borrows it has to read the old value first and
  // write it back at once.
  DALResult (*SetMatchValue64)(DalDeviceHandle* h, uint64_t value, uint64_t* out);
  DALResult (*GetMatchValue64)(DalDeviceHandle* h, uint64_t* out);
  DALResult (*RegFreqChangeEvent)(DalDeviceHandle* h, DALSYSCallbackFunc cb, void* ctx);
};

// h has to come from a successful attach, as it is dereferenced here without a null test.
inline const DalTimetickInterface* DalTimetick_Vtbl(DalDeviceHandle* h) {
  return reinterpret_cast<const DalTimetickInterface*>(h->pVtbl);
}
// Uses h twice, to find the table and as the operation's first argument, so h should be an
// expression without side effects. The wrappers below pass their plain parameter.
#define DAL_TIMETICK_CALL(op, h, ...) DalTimetick_Vtbl(h)->op(h, ##__VA_ARGS__)
inline DALResult DalTimetick_CvtToTimetick32(DalDeviceHandle* h, uint32_t v, timer_unit_type u, uint32_t* o) { return DAL_TIMETICK_CALL(CvtToTimetick32, h, v, u, o); }
inline DALResult DalTimetick_CvtFromTimetick32(DalDeviceHandle* h, uint32_t v, timer_unit_type u, uint32_t* o) { return DAL_TIMETICK_CALL(CvtFromTimetick32, h, v, u, o); }
inline DALResult DalTimetick_GetTimetick(DalDeviceHandle* h, uint32_t* o) { return DAL_TIMETICK_CALL(GetTimetick, h, o); }
inline DALResult DalTimetick_GetTimetickSafe(DalDeviceHandle* h, uint32_t* o) { return DAL_TIMETICK_CALL(GetTimetickSafe, h, o); }
inline DALResult DalTimetick_GetElapsed(DalDeviceHandle* h, uint32_t s, timer_unit_type u, uint32_t* o) { return DAL_TIMETICK_CALL(GetElapsed, h, s, u, o); }
inline DALResult DalTimetick_Diff(DalDeviceHandle* h, uint32_t s, uint32_t e, timer_unit_type u, uint32_t* o) { return DAL_TIMETICK_CALL(Diff, h, s, e, u, o); }
inline DALResult DalTimetick_GetTimetick64(DalDeviceHandle* h, uint64_t* o) { return DAL_TIMETICK_CALL(GetTimetick64, h, o); }
inline DALResult DalTimetick_GetMs(DalDeviceHandle* h, uint32_t* o) { return DAL_TIMETICK_CALL(GetMs, h, o); }
inline DALResult DalTimetick_UpdateFreq(DalDeviceHandle* h, uint32_t f) { return DAL_TIMETICK_CALL(UpdateFreq, h, f); }
inline DALResult DalTimetick_SetMatchValue(DalDeviceHandle* h, uint32_t v, uint32_t i, uint32_t* o) { return DAL_TIMETICK_CALL(SetMatchValue, h, v, i, o); }
inline DALResult DalTimetick_Enable(DalDeviceHandle* h, uint32_t f) { return DAL_TIMETICK_CALL(Enable, h, f); }
inline DALResult DalTimetick_GetFreq(DalDeviceHandle* h, uint32_t* o) { return DAL_TIMETICK_CALL(GetFreq, h, o); }
inline DALResult DalTimetick_CvtToTimetick64(DalDeviceHandle* h, uint64_t v, timer_unit_type u, uint64_t* o) { return DAL_TIMETICK_CALL(CvtToTimetick64, h, v, u, o); }
inline DALResult DalTimetick_CvtFromTimetick64(DalDeviceHandle* h, uint64_t v, timer_unit_type u, uint64_t* o) { return DAL_TIMETICK_CALL(CvtFromTimetick64, h, v, u, o); }
inline DALResult DalTimetick_SetOffset(DalDeviceHandle* h, uint32_t v) { return DAL_TIMETICK_CALL(SetOffset, h, v); }
inline DALResult DalTimetick_CvtToUsec(DalDeviceHandle* h, uint32_t v, timer_unit_type u, uint64_t* o) { return DAL_TIMETICK_CALL(CvtToUsec, h, v, u, o); }
inline DALResult DalTimetick_CvtFromUsec(DalDeviceHandle* h, uint64_t v, timer_unit_type u, uint32_t* o) { return DAL_TIMETICK_CALL(CvtFromUsec, h, v, u, o); }
inline DALResult DalTimetick_GetMatchValue(DalDeviceHandle* h, uint32_t* o) { return DAL_TIMETICK_CALL(GetMatchValue, h, o); }
inline DALResult DalTimetick_TicksToUs(DalDeviceHandle* h, uint32_t t, uint64_t* o) { return DAL_TIMETICK_CALL(TicksToUs, h, t, o); }
inline DALResult DalTimetick_SetMatchValue64(DalDeviceHandle* h, uint64_t v, uint64_t* o) { return DAL_TIMETICK_CALL(SetMatchValue64, h, v, o); }
inline DALResult DalTimetick_GetMatchValue64(DalDeviceHandle* h, uint64_t* o) { return DAL_TIMETICK_CALL(GetMatchValue64, h, o); }
inline DALResult DalTimetick_RegFreqChangeEvent(DalDeviceHandle* h, DALSYSCallbackFunc cb, void* ctx) { return DAL_TIMETICK_CALL(RegFreqChangeEvent, h, cb, ctx); }
#undef DAL_TIMETICK_CALL

extern const DALREG_DriverInfo DALTimetick_DriverInfo;

// --- Legacy slow-clock API ------------------------------------------------------------
uint32_t timetick_get(void);  // the counter / 586
uint32_t timetick_get_safe(void);
// Counts whole 32768-tick seconds, then truncates the rest: 100,000 ticks are 3 s and 1696 ticks
// (51.76 ms), giving 3051. It lags timetick_get_ms_checked because of the 586 factor: at
// slow-clock count 393,281 this gives 12001 where the counter / 19200 is 12003.
uint32_t timetick_get_ms(void);
// Milliseconds since start-up from the 64-bit counter (no 32-bit wrap).
void timetick_get_ms_checked(uint64_t* out);
uint32_t timetick_get_elapsed(uint32_t start, timer_unit_type unit);
uint32_t timetick_cvt_from_sclk(uint32_t sclk, timer_unit_type unit);
uint32_t timetick_cvt_to_sclk(uint32_t time, timer_unit_type unit);
uint64_t timetick_cvt_from_sclk64(uint64_t sclk, timer_unit_type unit);
uint64_t timetick_cvt_to_sclk64(uint64_t time, timer_unit_type unit);
// The upper part stays 0 until the slow-clock count wraps, so repeated calls without a wrap do not
// add to it.
uint64_t timetick_get_sclk64(void);

// The rules of the conversions, at frequency freq (shared by the driver and the
// slow-clock API). ok is false for an invalid unit (the value comes back unchanged).
uint64_t timetick_to_ticks(uint64_t value, timer_unit_type unit, uint32_t freq, bool* ok);
uint32_t timetick_from_ticks32(uint32_t ticks, timer_unit_type unit, uint32_t freq, bool* ok);
uint64_t timetick_from_ticks64(uint64_t ticks, timer_unit_type unit, uint32_t freq, bool* ok);
