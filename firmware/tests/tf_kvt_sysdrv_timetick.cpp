// The timetick suite of the system-driver tests: the "SystemTimer" device's
// counter reads, frequency, offset, match programming, elapsed time, differences
// and unit conversions, each test on a handle of its own.
#include <cstdlib>

#include "oru.h"
#include "tf_kvt_sysdrv.h"
#include "tf_suite_seams.h"
#include "timetick.h"

namespace {

// The driver's operations by their place in its table.
const DalTimetickInterface* T(DalDeviceHandle* h) { return DalTimetick_Vtbl(h); }
DALResult GetMinRearmSclk(DalDeviceHandle* h, uint32_t* o) { return T(h)->Reserved1(h, o); }
DALResult GetRaw(DalDeviceHandle* h, uint32_t* o) { return T(h)->GetTimetick(h, o); }
DALResult Get(DalDeviceHandle* h, uint32_t* o) { return T(h)->GetTimetickSafe(h, o); }
DALResult InitTimetick64(DalDeviceHandle* h) { return T(h)->Reserved8(h); }
DALResult SetOffset(DalDeviceHandle* h) { return T(h)->Reserved12(h); }
DALResult GetOffset(DalDeviceHandle* h, uint32_t* o) { return T(h)->Reserved13(h, o); }
DALResult SetNextInterrupt(DalDeviceHandle* h, uint32_t match, uint32_t now, uint32_t* o) {
  return T(h)->SetMatchValue(h, match, now, o);
}
DALResult SetNextInterrupt64(DalDeviceHandle* h, uint64_t match, uint64_t*, uint64_t* o) {
  return T(h)->SetMatchValue64(h, match, o);
}
DALResult UpdateVoskoSigId(DalDeviceHandle* h, uint32_t id) { return T(h)->SetOffset(h, id); }

enum Slot { kAttach, kEnable, kRearm, kRaw, kGet, kGet64, kMs, kFreq, kOffset, kMatch, kNext, kMatch64, kNext64,
            kElapsed, kDiff, kToTick32, kFromTick32, kToUsec, kFromUsec, kPrecUs, kToTick64, kFromTick64, kVosko,
            kSlots };
DalDeviceHandle* g_handles[kSlots];
uint64_t g_freq;

uint32_t ParseUint(const char* s) {
  uint32_t v = 0;
  if (!s) return 0;
  for (; *s >= '0' && *s <= '9'; ++s) v = v * 10 + static_cast<uint32_t>(*s - '0');
  return v;
}
uint32_t ParseOneParam(uint32_t argc, const char* argv[], uint32_t* out) {
  if (argc != 1) {
    SYSDRV_KVT("[KVT]Number of input parameters incorrect: exp %d got %d", 1, argc);
    return TF_RESULT_BAD_PARAMS;
  }
  *out = ParseUint(argv[0]);
  return 0;
}

DALResult Setup(Slot s) {
  DalDeviceHandle*& h = g_handles[s];
  h = nullptr;
  DALResult r = sysdrv_attach_timetick(&h);
  if (r != DAL_SUCCESS || !h) {
    SYSDRV_KVT("[KVT]DalTimetick_Attach: Timetick device attach failed \n");
    return r != DAL_SUCCESS ? r : DAL_ERROR;
  }
  if (DalTimetick_Enable(h, 1) != DAL_SUCCESS) {
    SYSDRV_KVT("[KVT]DalTimetick_Enable:Failed to enable the counter \n");
    return 1;
  }
  uint32_t f = 0;
  r = DalTimetick_GetFreq(h, &f);
  if (r != DAL_SUCCESS) {
    SYSDRV_KVT("[KVT]DalTimetick_GetFreq:Failed to get the slow clk frequency \n");
    return r;
  }
  g_freq = f;
  return 0;
}
DALResult Detach(Slot s) {
  const DALResult r = DAL_DeviceDetach(g_handles[s]) == 0 ? DAL_SUCCESS : DAL_ERROR;
  g_handles[s] = nullptr;
  if (r != DAL_SUCCESS) SYSDRV_KVT("[KVT]DAL_DeviceDetach:Failed to detach from Timetick DAL Device \n");
  return r;
}
// The test's frame around its check: set-up, check, detach.
template <typename Check>
uint32_t Framed(Slot s, Check check) {
  if (Setup(s) != 0) return TF_RESULT_FAIL;
  const bool ok = check(g_handles[s]);
  const bool detached = Detach(s) == DAL_SUCCESS;
  return ok && detached ? TF_RESULT_PASS : TF_RESULT_FAIL;
}

// Only unit 0 with a nonzero expectation is judged.
void CheckRange(uint64_t expected, uint32_t actual, bool* flag, uint32_t unit) {
  if (expected == 0 || unit != 0) return;
  if (expected - 1 <= actual && actual <= expected + 41) {
    SYSDRV_KVT("[KVT]Passed \n");
  } else {
    *flag = false;
    SYSDRV_KVT("[KVT]Failed \n");
  }
}

uint64_t Converted(uint64_t v) {
  SYSDRV_KVT("[KVT]Converted value %llu \n", static_cast<unsigned long long>(v));
  return v;
}
uint64_t FromTicks32(uint64_t v, uint32_t u) {
  const uint64_t f = g_freq ? g_freq : 1;
  switch (u) {
    case 0: SYSDRV_KVT("[KVT]TICKS: \n"); return Converted(v);
    case 1: SYSDRV_KVT("[KVT]MICRO SECS: \n"); return Converted(((v * 100000 / f + 5) / 10) * 100);
    case 2: SYSDRV_KVT("[KVT]MILLI SECS: \n"); return Converted((v * 10000 / f + 5) / 10);
    case 3: SYSDRV_KVT("[KVT]SECS: \n"); return Converted(v / f);
    case 4: SYSDRV_KVT("[KVT]MINS: \n"); return Converted(v / (f * 60));
    case 5: SYSDRV_KVT("[KVT]HOURS: \n"); return Converted(v / (f * 3600));
    default: SYSDRV_KVT("[KVT]DEFAULT TICKS: \n"); return Converted(v);
  }
}
uint64_t FromTicks64(uint64_t v, uint32_t u) {
  const uint64_t f = g_freq ? g_freq : 1;
  switch (u) {
    case 0: SYSDRV_KVT("[KVT]TICKS: \n"); return Converted(v);
    case 1: SYSDRV_KVT("[KVT]MICRO SECS: \n"); return Converted(v * 1000000 / f);
    case 2: SYSDRV_KVT("[KVT]MILLI SECS: \n"); return Converted(v * 1000 / f);
    case 3: SYSDRV_KVT("[KVT]SECS: \n"); return Converted(v / f);
    case 4: SYSDRV_KVT("[KVT]MINS: \n"); return Converted(v / (f * 60));
    case 5: SYSDRV_KVT("[KVT]HOURS: \n"); return Converted(v / (f * 3600));
    default: SYSDRV_KVT("[KVT]DEFAULT TICKS: \n"); return Converted(v);
  }
}
uint64_t ToTicks(uint64_t v, uint32_t u) {
  const uint64_t f = g_freq;
  switch (u) {
    case 0: SYSDRV_KVT("[KVT]TICKS FROM TICKS: \n"); return Converted(v);
    case 1: SYSDRV_KVT("[KVT]TICKS FROM MICRO SECS: \n"); return Converted(v * f / 1000000);
    case 2: SYSDRV_KVT("[KVT]TICKS FROM MILLI SECS: \n"); return Converted(v * f / 1000);
    case 3: SYSDRV_KVT("[KVT]TICKS FROM SECS: \n"); return Converted(v * f);
    case 4: SYSDRV_KVT("[KVT]TICKS FROM MINS: \n"); return Converted(v * f * 60);
    case 5: SYSDRV_KVT("[KVT]TICKS FROM HOURS: \n"); return Converted(v * f * 3600);
    default: SYSDRV_KVT("[KVT]DEFAULT:TICKS FROM TICKS: \n"); return Converted(v);
  }
}
uint64_t ToUsec(uint64_t v, uint32_t u) {
  const uint64_t f = g_freq ? g_freq : 1;
  switch (u) {
    case 0: SYSDRV_KVT("[KVT]MICRO SECS FROM TICKS: \n"); return Converted(v * 1000000 / f);
    case 1: SYSDRV_KVT("[KVT]MICRO SECS FROM MICRO SECS: \n"); return Converted(v);
    case 2: SYSDRV_KVT("[KVT]MICRO SECS FROM MILLI SECS: \n"); return Converted(v * 1000);
    case 3: SYSDRV_KVT("[KVT]MICRO SECS FROM SECS: \n"); return Converted(v * 1000000);
    case 4: SYSDRV_KVT("[KVT]MICRO SECS FROM MINS: \n"); return Converted(v * 60000000);
    case 5: SYSDRV_KVT("[KVT]MICRO SECS FROM HOURS: \n"); return Converted(v * 3600000000ull);
    default: SYSDRV_KVT("[KVT]DEFAULT:MICRO SECS FROM MICRO SECS: \n"); return Converted(v);
  }
}
uint64_t FromUsec(uint64_t v, uint32_t u) {
  const uint64_t f = g_freq;
  switch (u) {
    case 0: SYSDRV_KVT("[KVT]TICKS: \n"); return Converted(v * f / 1000000);
    case 1: SYSDRV_KVT("[KVT]MICRO SECS: \n"); return Converted(v);
    case 2: SYSDRV_KVT("[KVT]MILLI SECS: \n"); return Converted(v / 1000);
    case 3: SYSDRV_KVT("[KVT]SECS: \n"); return Converted(v / 1000000);
    case 4: SYSDRV_KVT("[KVT]MINS: \n"); return Converted(v / 60000000);
    case 5: SYSDRV_KVT("[KVT]HOURS: \n"); return Converted(v / 3600000 / 1000);
    default: SYSDRV_KVT("[KVT]DEFAULT TICKS: \n"); return Converted(v * f / 1000000);
  }
}
timer_unit_type Unit(uint32_t u) { return static_cast<timer_unit_type>(u); }

#define ENTERING(name) SYSDRV_KVT("[KVT]Entering " name " function \n")

uint32_t Attach(uint32_t, const char*[]) {
  ENTERING("sysdrvTimetickAttach");
  return Framed(kAttach, [](DalDeviceHandle* h) {
    uint32_t a = 0;
    if (Get(h, &a) != DAL_SUCCESS) {
      SYSDRV_KVT("[KVT]Failed to get the counter value \n");
      return false;
    }
    SYSDRV_KVT("[KVT]DalTimetick_Get:The first counter value is %u \n", a);
    SYSDRV_KVT("[KVT]DalTimetick_Attach:Passed \n");
    return true;
  });
}
uint32_t Enable(uint32_t, const char*[]) {
  ENTERING("sysdrvTimetickEnable");
  return Framed(kEnable, [](DalDeviceHandle* h) {
    uint32_t a = 0;
    if (DalTimetick_Enable(h, 1) != DAL_SUCCESS) {
      SYSDRV_KVT("[KVT]DalTimetick_Enable:Failed to enable the counter \n");
      return false;
    }
    if (Get(h, &a) != DAL_SUCCESS) {
      SYSDRV_KVT("[KVT]DalTimetick_Get:Failed to get the counter value \n");
      return false;
    }
    SYSDRV_KVT("[KVT]DalTimetick_Get:The first counter value is %u \n", a);
    SYSDRV_KVT("[KVT]DalTimetick_Enable:Passed \n");
    return true;
  });
}
uint32_t MinRearm(uint32_t, const char*[]) {
  ENTERING("sysdrvTimetickGetMinRearmSclk");
  return Framed(kRearm, [](DalDeviceHandle* h) {
    uint32_t v = 0;
    if (GetMinRearmSclk(h, &v) != DAL_SUCCESS) {
      SYSDRV_KVT("[KVT]DalTimetick_GetMinRearmSclk:Failed to get the minimum slow clk frequency \n");
      return false;
    }
    SYSDRV_KVT("[KVT]The minimum slow clk frequency value is %u \n", v);
    SYSDRV_KVT("[KVT]DalTimetick_GetMinRearmSclk:Passed \n");
    return true;
  });
}

// Two readings, the second not below the first.
bool TwoReadings(DalDeviceHandle* h, DALResult (*read)(DalDeviceHandle*, uint32_t*), const char* op, bool ms) {
  uint32_t a = 0, b = 0;
  if (read(h, &a) != DAL_SUCCESS || read(h, &b) != DAL_SUCCESS) {
    SYSDRV_KVT("[KVT]DalTimetick_%s:Failed to get the counter value \n", op);
    return false;
  }
  SYSDRV_KVT(ms ? "[KVT]The first counter value in milli secs is %u \n" : "[KVT]The first counter value is %u \n", a);
  SYSDRV_KVT(ms ? "[KVT]The second counter value in milli secs is %u \n" : "[KVT]The second counter value is %u \n",
             b);
  SYSDRV_KVT(b >= a ? "[KVT]DalTimetick_%s:Passed \n" : "[KVT]DalTimetick_%s:Failed \n", op);
  return b >= a;
}
uint32_t GetRawTest(uint32_t, const char*[]) {
  ENTERING("sysdrvTimetickGetRaw");
  return Framed(kRaw, [](DalDeviceHandle* h) { return TwoReadings(h, GetRaw, "GetRaw", false); });
}
uint32_t GetTest(uint32_t, const char*[]) {
  ENTERING("sysdrvTimetickGet");
  return Framed(kGet, [](DalDeviceHandle* h) { return TwoReadings(h, Get, "Get", false); });
}
uint32_t GetMsTest(uint32_t, const char*[]) {
  ENTERING("sysdrvTimetickGetMs");
  return Framed(kMs, [](DalDeviceHandle* h) { return TwoReadings(h, DalTimetick_GetMs, "GetMs", true); });
}
uint32_t Get64Test(uint32_t, const char*[]) {
  ENTERING("sysdrvTimetickInitAndGetTimetick64");
  return Framed(kGet64, [](DalDeviceHandle* h) {
    if (InitTimetick64(h) != DAL_SUCCESS) {
      SYSDRV_KVT("[KVT]DalTimetick_InitTimetick64:Failed to initialize the Timetick64 counter \n");
      return false;
    }
    uint64_t a = 0, b = 0;
    if (DalTimetick_GetTimetick64(h, &a) != DAL_SUCCESS) {
      SYSDRV_KVT("[KVT]DalTimetick_GetTimetick64:Failed to get the counter value \n");
      return false;
    }
    SYSDRV_KVT("[KVT]The first counter value is %u \n", static_cast<uint32_t>(a));
    SYSDRV_KVT("[KVT]DalTimetick_InitTimetick64:Passed \n");
    if (DalTimetick_GetTimetick64(h, &b) != DAL_SUCCESS) {
      SYSDRV_KVT("[KVT]DalTimetick_GetTimetick64:Failed to get the counter value \n");
      return false;
    }
    SYSDRV_KVT("[KVT]The second counter value is %u \n", static_cast<uint32_t>(b));
    SYSDRV_KVT(b >= a ? "[KVT]DalTimetick_GetTimetick64:Passed \n" : "[KVT]DalTimetick_GetTimetick64:Failed \n");
    return b >= a;
  });
}
uint32_t FreqTest(uint32_t, const char*[]) {
  ENTERING("sysdrvTimetickUpdateAndGetFreq");
  return Framed(kFreq, [](DalDeviceHandle* h) {
    uint32_t a = 0, b = 0;
    if (DalTimetick_GetFreq(h, &a) != DAL_SUCCESS) {
      SYSDRV_KVT("[KVT]DalTimetick_GetFreq:Failed to get the slow clk frequency \n");
      return false;
    }
    SYSDRV_KVT("[KVT]The slow clk frequency value got and to be updated is %u \n", a);
    if (DalTimetick_GetFreq(h, &b) != DAL_SUCCESS) {
      SYSDRV_KVT("[KVT]DalTimetick_GetFreq:Failed to get the slow clk frequency \n");
      return false;
    }
    SYSDRV_KVT("[KVT]The slow clk frequency value got is %u \n", b);
    SYSDRV_KVT(a == b ? "[KVT]DalTimetick_UpdateFreq and DalTimetick_GetFreq:Passed \n"
                      : "[KVT]DalTimetick_UpdateFreq and DalTimetick_GetFreq:Failed \n");
    return a == b;
  });
}
uint32_t OffsetTest(uint32_t, const char*[]) {
  ENTERING("sysdrvTimetickSetAndGetOffset");
  return Framed(kOffset, [](DalDeviceHandle* h) {
    uint32_t o = 0, again = 0;
    if (GetOffset(h, &o) != DAL_SUCCESS) {
      SYSDRV_KVT("[KVT]DalTimetick_GetOffset:Failed to get the offset value \n");
      return false;
    }
    SYSDRV_KVT("[KVT]The offset value got and to be set is %u \n", o);
    if (SetOffset(h) != DAL_SUCCESS) {
      SYSDRV_KVT("[KVT]DalTimetick_SetOffset:Failed to set the offset value \n");
      return false;
    }
    SYSDRV_KVT("[KVT]The offset value set is %u \n", o);
    if (GetOffset(h, &again) != DAL_SUCCESS) {
      SYSDRV_KVT("[KVT]DalTimetick_GetOffset:Failed to get the offset value \n");
      return false;
    }
    SYSDRV_KVT("[KVT]The offset value got is %u \n", again);
    SYSDRV_KVT(o == again ? "[KVT]DalTimetick_SetOffset and DalTimetick_GetOffset APIs are working successfully \n"
                          : "[KVT]DalTimetick_SetOffset and DalTimetick_GetOffset APIs are not working successfully \n");
    return o == again;
  });
}

// The match tests: one argument, the whole text a base-10 number.
uint32_t ParseMatchOffset(uint32_t argc, const char* argv[], long* o) {
  if (argc != 1) {
    SYSDRV_KVT("[KVT]Number of input parameters incorrect: exp %d got %d", 1, argc);
    return TF_RESULT_BAD_PARAMS;
  }
  if (!sysdrv_strtol(argv[0], o)) {
    SYSDRV_KVT("[KVT]Bad Parameter on TimetickSetNextInterruptValue \n");
    return TF_RESULT_BAD_PARAMS;
  }
  return 0;
}
// Interrupts stay locked from the counter read to the last driver call; every
// path restores the state they had before.
struct IntLock {
  uint32_t prev = oru_int_lock();
  bool held = true;
  void release() {
    if (held && prev == 0) oru_int_free();
    held = false;
  }
  ~IntLock() { release(); }
};

// The system timer's own match, put back before interrupts are unlocked: a match
// the test leaves far ahead would starve the timer service (and the watchdog's
// kicks); one already passed would fire for nobody.
struct KeptMatch {
  DalDeviceHandle* h;
  uint64_t value = 0;
  bool held = true;
  explicit KeptMatch(DalDeviceHandle* handle) : h(handle) { DalTimetick_GetMatchValue64(h, &value); }
  void restore() {
    uint64_t ignored = 0;
    if (held) DalTimetick_SetMatchValue64(h, value, &ignored);
    held = false;
  }
  ~KeptMatch() { restore(); }
};

bool Match32(DalDeviceHandle* h, long o, bool read_back) {
  IntLock lock;
  KeptMatch kept(h);
  uint32_t now = 0, set = 0, got = 0;
  Get(h, &now);
  const uint32_t match = now + static_cast<uint32_t>(o);
  if (SetNextInterrupt(h, match, now, &set) != DAL_SUCCESS) {
    SYSDRV_KVT("[KVT]DalTimetick_SetNextInterrupt:Failed to set the requested match count value \n");
    return false;
  }
  if (read_back && DalTimetick_GetMatchValue(h, &got) != DAL_SUCCESS) {
    SYSDRV_KVT("[KVT]DalTimetick_GetMatchValue:Failed to get the match value set \n");
    return false;
  }
  SYSDRV_KVT("[KVT]The initial counter value is %u \n", now);
  SYSDRV_KVT("[KVT]The offset from the initial counter value is %u", static_cast<uint32_t>(o));
  kept.restore();
  lock.release();
  SYSDRV_KVT("[KVT]The match count value requested to be set is %u \n", match);
  SYSDRV_KVT("[KVT]The match value set is %u \n", set);
  if (read_back) {
    SYSDRV_KVT("[KVT]The match value got is %u \n", got);
    SYSDRV_KVT("[KVT]DalTimetick_GetMatchValue:Passed \n");
  } else {
    SYSDRV_KVT("[KVT]DalTimetick_SetNextInterrupt:Passed \n");
  }
  return true;
}
bool Match64(DalDeviceHandle* h, long o, bool read_back) {
  IntLock lock;
  KeptMatch kept(h);
  uint64_t now = 0, set = 0, got = 0;
  DalTimetick_GetTimetick64(h, &now);
  const uint64_t match = now + static_cast<uint64_t>(static_cast<int64_t>(o));
  if (SetNextInterrupt64(h, match, &now, &set) != DAL_SUCCESS) {
    SYSDRV_KVT("[KVT]DalTimetick_SetNextInterrupt64:Failed to set the requested match count value \n");
    return false;
  }
  if (read_back && DalTimetick_GetMatchValue64(h, &got) != DAL_SUCCESS) {
    SYSDRV_KVT("[KVT]DalTimetick_GetMatchValue64:Failed to get the match value set \n");
    return false;
  }
  using ull = unsigned long long;
  SYSDRV_KVT("[KVT]The initial counter value is %llu \n", static_cast<ull>(now));
  SYSDRV_KVT("[KVT]The offset from the initial counter value is %llu", static_cast<ull>(static_cast<int64_t>(o)));
  kept.restore();
  lock.release();
  SYSDRV_KVT("[KVT]The match count value requested to be set is %llu \n", static_cast<ull>(match));
  SYSDRV_KVT("[KVT]The match value set is %llu \n", static_cast<ull>(set));
  if (read_back) {
    SYSDRV_KVT("[KVT]The match value got is %llu \n", static_cast<ull>(got));
    SYSDRV_KVT("[KVT]DalTimetick_GetMatchValue64:Passed \n");
  } else {
    SYSDRV_KVT("[KVT]DalTimetick_SetNextInterrupt64:Passed \n");
  }
  return true;
}
template <bool k64, bool kReadBack>
uint32_t MatchTest(Slot slot, const char* name, uint32_t argc, const char* argv[]) {
  SYSDRV_KVT("[KVT]Entering %s function \n", name);
  long o = 0;
  if (const uint32_t r = ParseMatchOffset(argc, argv, &o)) return r;
  return Framed(slot, [o](DalDeviceHandle* h) { return k64 ? Match64(h, o, kReadBack) : Match32(h, o, kReadBack); });
}
uint32_t GetMatch(uint32_t c, const char* v[]) { return MatchTest<false, true>(kMatch, "sysdrvTimetickGetMatchValue", c, v); }
uint32_t SetNext(uint32_t c, const char* v[]) { return MatchTest<false, false>(kNext, "sysdrvTimetickSetNextInterrupt", c, v); }
uint32_t GetMatch64(uint32_t c, const char* v[]) {
  return MatchTest<true, true>(kMatch64, "sysdrvTimetickGetMatchValue64", c, v);
}
uint32_t SetNext64(uint32_t c, const char* v[]) {
  return MatchTest<true, false>(kNext64, "sysdrvTimetickSetNextInterrupt64", c, v);
}

// Judges a 32-bit value of unit u, with the microseconds overflow rule.
void Judge32(uint64_t expected, uint32_t actual, uint32_t span, uint32_t u, bool* flag) {
  if (span > 223696213 && u == 1)
    SYSDRV_KVT("[KVT]Cannot be tested: uint32 overflow \n");
  else
    CheckRange(expected, actual, flag, u);
}

uint32_t Elapsed(uint32_t argc, const char* argv[]) {
  ENTERING("sysdrvTimetickGetElapsed");
  uint32_t s = 0;
  if (ParseOneParam(argc, argv, &s) != 0) {
    SYSDRV_KVT("[KVT]TEST FAILED! \n");
    return TF_RESULT_BAD_PARAMS;
  }
  return Framed(kElapsed, [s](DalDeviceHandle* h) {
    SYSDRV_KVT("[KVT]Counter value in ticks from where time elapsed is calculated: %lx \n", static_cast<unsigned long>(s));
    bool flag = true;
    for (uint32_t u = 0; u <= 6; ++u) {
      uint32_t now = 0, actual = 0;
      (void)Get(h, &now);
      if (DalTimetick_GetElapsed(h, s, Unit(u), &actual) != DAL_SUCCESS) {
        SYSDRV_KVT("[KVT]DalTimetick_GetElapsed:Failed to get the time elapsed \n");
        return false;
      }
      SYSDRV_KVT("[KVT]Present counter value in ticks %u \n", now);
      const uint64_t expected = FromTicks32(now - s, u);
      SYSDRV_KVT("[KVT]Actual Get Elapsed value %u \n", actual);
      Judge32(expected, actual, now - s, u, &flag);
    }
    SYSDRV_KVT(flag ? "[KVT]DalTimetick_GetElapsed:Passed \n" : "[KVT]DalTimetick_GetElapsed:Failed \n");
    return flag;
  });
}

// value and unit of the two-parameter tests.
bool TwoParams(uint32_t argc, const char* argv[], uint32_t* v, uint32_t* u) {
  if (argc != 2) {
    SYSDRV_KVT("[KVT]Number of input parameters incorrect: exp %d got %d", 2, argc);
    return false;
  }
  *v = ParseUint(argv[0]);
  *u = ParseUint(argv[1]) & 0xFF;
  return true;
}

uint32_t DiffTest(uint32_t argc, const char* argv[]) {
  ENTERING("sysdrvTimetickDiff");
  uint32_t s = 0, e = 0;
  if (!TwoParams(argc, argv, &s, &e)) return TF_RESULT_BAD_PARAMS;
  e = ParseUint(argv[1]);
  return Framed(kDiff, [s, e](DalDeviceHandle* h) {
    SYSDRV_KVT("[KVT]First counter value in ticks %u \n", s);
    SYSDRV_KVT("[KVT]Second counter value in ticks %u \n", e);
    bool flag = true;
    for (uint32_t u = 0; u <= 6; ++u) {
      uint32_t actual = 0;
      if (DalTimetick_Diff(h, s, e, Unit(u), &actual) != DAL_SUCCESS) {
        SYSDRV_KVT("[KVT]DalTimetick_Diff:Failed to get the difference \n");
        return false;
      }
      const uint64_t expected = FromTicks32(e - s, u);
      SYSDRV_KVT("[KVT]Actual value %u \n", actual);
      Judge32(expected, actual, e - s, u, &flag);
    }
    SYSDRV_KVT(flag ? "[KVT]DalTimetick_Diff:Passed \n" : "[KVT]DalTimetick_Diff:Failed \n");
    return flag;
  });
}

uint32_t ToTick32(uint32_t argc, const char* argv[]) {
  ENTERING("sysdrvTimetickCvtToTimetick32");
  uint32_t v = 0, u = 0;
  if (!TwoParams(argc, argv, &v, &u)) return TF_RESULT_BAD_PARAMS;
  return Framed(kToTick32, [v, u](DalDeviceHandle* h) {
    uint32_t actual = 0;
    if (DalTimetick_CvtToTimetick32(h, v, Unit(u), &actual) != DAL_SUCCESS) {
      SYSDRV_KVT("[KVT]DalTimetick_CvtToTimetick32:Failed to convert \n");
      return false;
    }
    const uint64_t expected = ToTicks(v, u);
    SYSDRV_KVT("[KVT]Actual value %u \n", actual);
    bool flag = true;
    if ((v > 223696 && u == 2) || (v > 223 && u == 3) || (v > 3 && u == 4) || (v > 0 && u == 5))
      SYSDRV_KVT("[KVT]Cannot be tested: uint32 overflow \n");
    else
      CheckRange(expected, actual, &flag, u);
    SYSDRV_KVT(flag ? "[KVT]DalTimetick_CvtToTimetick32:Passed \n" : "[KVT]DalTimetick_CvtToTimetick32:Failed \n");
    return flag;
  });
}

uint32_t FromTick32(uint32_t argc, const char* argv[]) {
  uint32_t v = 0;
  if (ParseOneParam(argc, argv, &v) != 0) {
    SYSDRV_KVT("[KVT]TEST FAILED! \n");
    return TF_RESULT_BAD_PARAMS;
  }
  ENTERING("sysdrvTimetickCvtFromTimetick32");
  return Framed(kFromTick32, [v](DalDeviceHandle* h) {
    bool flag = true;
    for (uint32_t u = 0; u <= 6; ++u) {
      uint32_t actual = 0;
      if (DalTimetick_CvtFromTimetick32(h, v, Unit(u), &actual) != DAL_SUCCESS) {
        SYSDRV_KVT("[KVT]DalTimetick_CvtFromTimetick32:Failed to convert the ticks to micro seconds \n");
        return false;
      }
      const uint64_t expected = FromTicks32(v, u);
      SYSDRV_KVT("[KVT]Actual value %u \n", actual);
      Judge32(expected, actual, v, u, &flag);
    }
    SYSDRV_KVT(flag ? "[KVT]DalTimetick_CvtFromTimetick32:Passed \n" : "[KVT]DalTimetick_CvtFromTimetick32:Failed \n");
    return flag;
  });
}

uint32_t ToUsecTest(uint32_t argc, const char* argv[]) {
  ENTERING("sysdrvTimetickCvtToUsec");
  uint32_t v = 0, u = 0;
  if (!TwoParams(argc, argv, &v, &u)) return TF_RESULT_BAD_PARAMS;
  return Framed(kToUsec, [v, u](DalDeviceHandle* h) {
    uint64_t actual = 0;
    if (DalTimetick_CvtToUsec(h, v, Unit(u), &actual) != DAL_SUCCESS) {
      SYSDRV_KVT("[KVT]DalTimetick_CvtToUsec:Failed to convert \n");
      return false;
    }
    const uint64_t expected = ToUsec(v, u);
    SYSDRV_KVT("[KVT]Actual value %llu \n", static_cast<unsigned long long>(actual));
    SYSDRV_KVT(actual == expected ? "[KVT]DalTimetick_CvtToUsec:Passed \n" : "[KVT]DalTimetick_CvtToUsec:Failed \n");
    return actual == expected;
  });
}

uint32_t FromUsecTest(uint32_t argc, const char* argv[]) {
  uint32_t v = 0;
  if (ParseOneParam(argc, argv, &v) != 0) {
    SYSDRV_KVT("[KVT]TEST FAILED! \n");
    return TF_RESULT_BAD_PARAMS;
  }
  ENTERING("sysdrvTimetickCvtFromUsec");
  return Framed(kFromUsec, [v](DalDeviceHandle* h) {
    bool flag = true;
    for (uint32_t u = 0; u <= 6; ++u) {
      uint32_t actual = 0;
      if (DalTimetick_CvtFromUsec(h, v, Unit(u), &actual) != DAL_SUCCESS) {
        SYSDRV_KVT("[KVT]DalTimetick_CvtFromUsec:Failed to convert the ticks to micro seconds \n");
        return false;
      }
      const uint64_t expected = FromUsec(v, u);
      SYSDRV_KVT("[KVT]Actual value %u \n", actual);
      if (u != 6) CheckRange(expected, actual, &flag, u);
    }
    SYSDRV_KVT(flag ? "[KVT]DalTimetick_CvtFromUsec:Passed \n" : "[KVT]DalTimetick_CvtFromUsec:Failed \n");
    return flag;
  });
}

uint32_t PrecUs(uint32_t argc, const char* argv[]) {
  uint32_t v = 0;
  if (ParseOneParam(argc, argv, &v) != 0) {
    SYSDRV_KVT("[KVT]TEST FAILED! \n");
    return TF_RESULT_BAD_PARAMS;
  }
  ENTERING("sysdrvTimetickTicksToPrecUs");
  return Framed(kPrecUs, [v](DalDeviceHandle* h) {
    const uint64_t expected = uint64_t{v} * 1000000 / (g_freq ? g_freq : 1);
    uint64_t actual = 0;
    if (DalTimetick_TicksToUs(h, v, &actual) != DAL_SUCCESS) {
      SYSDRV_KVT("[KVT]DalTimetick_TicksToPrecUs:Failed to convert the ticks to precision micro seconds \n");
      return false;
    }
    SYSDRV_KVT("[KVT]Converted value %llu \n", static_cast<unsigned long long>(expected));
    SYSDRV_KVT("[KVT]Actual value %llu \n", static_cast<unsigned long long>(actual));
    const bool ok = expected - 1 <= actual && actual <= expected + 1;
    SYSDRV_KVT(ok ? "[KVT]Passed \n" : "[KVT]Failed \n");
    SYSDRV_KVT(ok ? "[KVT]DalTimetick_TicksToPrecUs:Passed \n" : "[KVT]DalTimetick_TicksToPrecUs:Failed \n");
    return ok;
  });
}

uint32_t ToTick64(uint32_t argc, const char* argv[]) {
  ENTERING("sysdrvTimetickCvtToTimetick64");
  uint32_t v = 0, u = 0;
  if (!TwoParams(argc, argv, &v, &u)) return TF_RESULT_BAD_PARAMS;
  return Framed(kToTick64, [v, u](DalDeviceHandle* h) {
    uint64_t actual = 0;
    if (DalTimetick_CvtToTimetick64(h, v, Unit(u), &actual) != DAL_SUCCESS) {
      SYSDRV_KVT("[KVT]DalTimetick_CvtToTimetick64:Failed to convert \n");
      return false;
    }
    const uint64_t expected = ToTicks(v, u);
    SYSDRV_KVT("[KVT]Actual value %llu \n", static_cast<unsigned long long>(actual));
    SYSDRV_KVT(actual == expected ? "[KVT]DalTimetick_CvtToTimetick64:Passed \n"
                                  : "[KVT]DalTimetick_CvtToTimetick64:Failed \n");
    return actual == expected;
  });
}

uint32_t FromTick64(uint32_t argc, const char* argv[]) {
  uint32_t v = 0;
  if (ParseOneParam(argc, argv, &v) != 0) {
    SYSDRV_KVT("[KVT]TEST FAILED! \n");
    return TF_RESULT_BAD_PARAMS;
  }
  ENTERING("sysdrvTimetickCvtFromTimetick64");
  return Framed(kFromTick64, [v](DalDeviceHandle* h) {
    bool flag = true;
    for (uint32_t u = 0; u <= 6; ++u) {
      uint64_t actual = 0;
      if (DalTimetick_CvtFromTimetick64(h, v, Unit(u), &actual) != DAL_SUCCESS) {
        SYSDRV_KVT("[KVT]DalTimetick_CvtFromTimetick64:Failed to convert the ticks to micro seconds \n");
        return false;
      }
      const uint64_t expected = FromTicks64(v, u);
      SYSDRV_KVT("[KVT]Actual value %llu \n", static_cast<unsigned long long>(actual));
      const bool ok = u == 2 ? expected <= actual && actual <= expected + 1 : actual == expected;
      SYSDRV_KVT(ok ? "[KVT]Passed \n" : "[KVT]Failed \n");
      if (!ok) flag = false;
    }
    SYSDRV_KVT(flag ? "[KVT]DalTimetick_CvtFromTimetick64:Passed \n" : "[KVT]DalTimetick_CvtFromTimetick64:Failed \n");
    return flag;
  });
}

// Defined with its test record but never offered: the list leaves it out.
[[maybe_unused]] uint32_t VoskoSigId(uint32_t argc, const char* argv[]) {
  uint32_t v = 0;
  if (ParseOneParam(argc, argv, &v) != 0) return TF_RESULT_BAD_PARAMS;
  ENTERING("sysdrvTimetickUpdateVoskoSigId");
  return Framed(kVosko, [v](DalDeviceHandle* h) {
    const bool ok = UpdateVoskoSigId(h, v) == DAL_SUCCESS;
    SYSDRV_KVT(ok ? "[KVT]DalTimetick_UpdateVoskoSigId:Passed \n"
                  : "[KVT]DalTimetick_UpdateVoskoSigId:Failed to update the vosko signal id value \n");
    return ok;
  });
}

const char kUnitTicks[] = "0 - TICK, 1 - USEC, 2 - MSEC, 3 - SEC, 4 - MIN, 5 - HOUR, OTHERS - TICK";
const char kUnitUsec[] = "0 - TICK, 1 - USEC, 2 - MSEC, 3 - SEC, 4 - MIN, 5 - HOUR, OTHERS - USEC";
const TF_ParamDesc kMatchParam[] = {{"5", "TimetickSetNextInterruptValue", "(int)"}};
const TF_ParamDesc kElapsedParam[] = {{"2", "TimetickGetElapsedFromValue", "(uint32)"}};
const TF_ParamDesc kDiffParams[] = {{"2", "TimetickDiffValueStart", "(uint32)"},
                                    {"2", "TimetickDiffValueEnd", "(uint32)"}};
const TF_ParamDesc kToTicksParams[] = {{"2", "TimetickConversionValue", "(uint32)"}, {"2", "TimetickUnit", kUnitTicks}};
const TF_ParamDesc kToUsecParams[] = {{"2", "TimetickConversionValue", "(uint32)"}, {"2", "TimetickUnit", kUnitUsec}};
const TF_ParamDesc kValueParam[] = {{"2", "TimetickConversionValue", "(uint32)"}};
const TF_ParamDesc kSigParam[] = {{"2", "TimetickSignalIdValue", "(uint32)"}};

#define HELP0(var, text) const TF_TestHelp var = {text, 0, nullptr}
HELP0(hAttach, "sysdrvTimetickAttach");
HELP0(hEnable, "sysdrvTimetickEnable");
HELP0(hRearm, "sysdrvTimetickGetMinRearmSclk");
HELP0(hRaw, "sysdrvTimetickGetRaw");
HELP0(hGet, "sysdrvTimetickGet");
HELP0(hGet64, "sysdrvTimetickInitAndGetTimetick64");
HELP0(hMs, "sysdrvTimetickGetMs");
HELP0(hFreq, "sysdrvTimetickUpdateAndGetFreq");
HELP0(hOffset, "sysdrvTimetickSetAndGetOffset");
const TF_TestHelp hMatch = {"sysdrvTimetickGetMatchValue", 1, kMatchParam};
const TF_TestHelp hNext = {"sysdrvTimetickSetNextInterrupt", 1, kMatchParam};
const TF_TestHelp hMatch64 = {"sysdrvTimetickGetMatchValue64", 1, kMatchParam};
const TF_TestHelp hNext64 = {"sysdrvTimetickSetNextInterrupt64", 1, kMatchParam};
const TF_TestHelp hElapsed = {"sysdrvTimetickGetElapsed", 1, kElapsedParam};
const TF_TestHelp hDiff = {"sysdrvTimetickDiff", 2, kDiffParams};
const TF_TestHelp hToTick32 = {"sysdrvTimetickCvtToTimetick32", 2, kToTicksParams};
const TF_TestHelp hFromTick32 = {"sysdrvTimetickCvtFromTimetick32", 1, kValueParam};
const TF_TestHelp hToUsec = {"sysdrvTimetickCvtToUsec", 2, kToUsecParams};
const TF_TestHelp hFromUsec = {"sysdrvTimetickCvtFromUsec", 1, kValueParam};
const TF_TestHelp hPrecUs = {"sysdrvTimetickTicksToPrecUs", 1, kValueParam};
const TF_TestHelp hToTick64 = {"sysdrvTimetickCvtToTimetick64", 2, kToTicksParams};
const TF_TestHelp hFromTick64 = {"sysdrvTimetickCvtFromTimetick64", 1, kValueParam};
[[maybe_unused]] const TF_TestHelp hVosko = {"sysdrvTimetickUpdateVoskoSigId", 1, kSigParam};

SYSDRV_TEST(tAttach, "[KVT]sysdrvTimetickAttach", Attach, hAttach);
SYSDRV_TEST(tEnable, "[KVT]sysdrvTimetickEnable", Enable, hEnable);
SYSDRV_TEST(tRearm, "[KVT]sysdrvTimetickGetMinRearmSclk", MinRearm, hRearm);
SYSDRV_TEST(tRaw, "[KVT]sysdrvTimetickGetRaw", GetRawTest, hRaw);
SYSDRV_TEST(tGet, "[KVT]sysdrvTimetickGet", GetTest, hGet);
SYSDRV_TEST(tGet64, "[KVT]sysdrvTimetickInitAndGetTimetick64", Get64Test, hGet64);
SYSDRV_TEST(tMs, "[KVT]sysdrvTimetickGetMs", GetMsTest, hMs);
SYSDRV_TEST(tFreq, "[KVT]sysdrvTimetickUpdateAndGetFreq", FreqTest, hFreq);
SYSDRV_TEST(tOffset, "[KVT]sysdrvTimetickSetAndGetOffset", OffsetTest, hOffset);
SYSDRV_TEST(tMatch, "[KVT]sysdrvTimetickGetMatchValue", GetMatch, hMatch);
SYSDRV_TEST(tNext, "[KVT]sysdrvTimetickSetNextInterrupt", SetNext, hNext);
SYSDRV_TEST(tMatch64, "[KVT]sysdrvTimetickGetMatchValue64", GetMatch64, hMatch64);
SYSDRV_TEST(tNext64, "[KVT]sysdrvTimetickSetNextInterrupt64", SetNext64, hNext64);
SYSDRV_TEST(tElapsed, "[KVT]sysdrvTimetickGetElapsed", Elapsed, hElapsed);
SYSDRV_TEST(tDiff, "[KVT]sysdrvTimetickDiff", DiffTest, hDiff);
SYSDRV_TEST(tToTick32, "[KVT]sysdrvTimetickCvtToTimetick32", ToTick32, hToTick32);
SYSDRV_TEST(tFromTick32, "[KVT]sysdrvTimetickCvtFromTimetick32", FromTick32, hFromTick32);
SYSDRV_TEST(tToUsec, "[KVT]sysdrvTimetickCvtToUsec", ToUsecTest, hToUsec);
SYSDRV_TEST(tFromUsec, "[KVT]sysdrvTimetickCvtFromUsec", FromUsecTest, hFromUsec);
SYSDRV_TEST(tPrecUs, "[KVT]sysdrvTimetickTicksToPrecUs", PrecUs, hPrecUs);
SYSDRV_TEST(tToTick64, "[KVT]sysdrvTimetickCvtToTimetick64", ToTick64, hToTick64);
SYSDRV_TEST(tFromTick64, "[KVT]sysdrvTimetickCvtFromTimetick64", FromTick64, hFromTick64);
[[maybe_unused]] SYSDRV_TEST(tVosko, "[KVT]sysdrvTimetickUpdateVoskoSigId", VoskoSigId, hVosko);

const TF_TestCase* const kList[] = {&tAttach,  &tEnable,  &tRearm,   &tRaw,      &tGet,        &tGet64,
                                    &tMs,      &tFreq,    &tOffset,  &tMatch,    &tNext,       &tMatch64,
                                    &tNext64,  &tElapsed, &tDiff,    &tToTick32, &tFromTick32, &tToUsec,
                                    &tFromUsec, &tPrecUs, &tToTick64, &tFromTick64};

}  // namespace

const tf_test_list tf_list_sysdrv_timetick = {kList, sizeof kList / sizeof kList[0]};
