// The legacy timer suite ("time" of the services tests): signal and callback
// timers with pause and resume, a group disabled and enabled, a very large and a
// small timer together, repeat timers on 32-bit and 64-bit values, and six tasks
// that run timers at once while they keep the watchdog fed.
//
// The timer record keeps no expiry time of its own: a timer's expiry is the
// timetick count at which its signal or callback arrives (the timer task runs
// at once on the chip's virtual time).
#include <cstdlib>
#include <cstring>

#include "dal_device.h"
#include "dal_props.h"
#include "dog.h"
#include "err.h"
#include "fw_malloc.h"
#include "oru_timer.h"
#include "tf_kvt_shared.h"
#include "tf_suite_seams.h"
#include "time_conv.h"
#include "timer.h"
#include "timetick.h"

// The tests arm timers, block on task signals and compare the measured time with the requested
// one. A signal timer wakes the task directly, while a callback timer first stores the time or a
// flag and then sets the signal. Timers under test share this one group, so a test has to leave it
// enabled and its own timers stopped for the next. The repeat and concurrency tests measure in
// timeticks and must attach the timetick device first; the others measure in milliseconds. The
// concurrency test hands its work to six tasks and polls until they are done.
timer_group_type tf_kvt_timer_group;

namespace {

#define KVT(...) DalTF_Printf(TF_PRINTF_RESERVED, __VA_ARGS__)

// These are separate bits, so a delay can wait on its own signal while a test's signal arrives and
// stays pending.
constexpr oru_sigs_type kSig1 = 0x1, kSig2 = 0x2, kSigDelay = 0x4;
constexpr uint32_t kLateTicks = 38400;

struct SuiteState {
  volatile uint8_t fired1, fired2;
  ORU_TCB* task;
  DalDeviceHandle* timetick;
  uint32_t freq;
  volatile uint64_t cb_time_ms;
  volatile uint64_t cb_ticks;  // timetick count of the last timer-2 callback
  uint32_t group_cleared;
};
SuiteState g;
timer_type sgtTimer1, sgtTimer2, g_delay_timer;
timer_group_type g_delay_group;
uint32_t g_forced_lateness;  // test seam: added to the concurrency test's lateness

uint64_t now_ms() {
  uint64_t ms = 0;
  timetick_get_ms_checked(&ms);
  return ms;
}
// Gives 0 while no timetick device is attached, so legacyTimeSetupTimetick has to run before a
// result is used for measuring.
uint64_t now_ticks() {
  uint64_t t = 0;
  if (g.timetick) DalTimetick_GetTimetick64(g.timetick, &t);
  return t;
}
// Text that does not start with a number gives 0, so a mistyped argument is not rejected here.
uint32_t dec(const char* s) { return static_cast<uint32_t>(std::strtol(s, nullptr, 10)); }

// Returns 0 when the argument count is right, so a test goes on only after a zero result and may
// then index argv up to the wanted count.
uint32_t begin(const char* name, uint32_t argc, uint32_t want, bool line_end = true) {
  KVT(line_end ? "[KVT]Executing %s.\n" : "[KVT]Executing %s.", name);
  if (argc == want) return 0;
  KVT("[KVT]#of input parameters incorrect: exp %d, got %d", static_cast<int>(want), static_cast<int>(argc));
  return TF_RESULT_BAD_PARAMS;
}
uint32_t end(bool pass) {
  KVT(pass ? "[KVT]Test passed.\n" : "[KVT]Test failed.\n");
  return pass ? TF_RESULT_PASS : TF_RESULT_FAIL;
}

// The signal is cleared after the wait; left set, it would let the next wait on it return at once.
// A signal is one bit, so two expiries before the wait count as one.
void wait_clear(oru_sigs_type sig) {
  oru_wait(sig);
  oru_clr_sigs(oru_self(), sig);
}

// Blocks the calling task for a number of milliseconds in mode 1 and of seconds in other modes, so
// 3 in mode 2 waits 3000 ms. The delay timer has its own group and signal: the group test calls
// this while the suite's group is disabled, and a delay timer in that group would be held up with
// it.
void legacyTimeWait(uint32_t value, uint32_t mode) {
  g.task = oru_self();
  oru_clr_sigs(g.task, kSigDelay);
  timer_def(&g_delay_timer, &g_delay_group, g.task, kSigDelay, nullptr, 0);
  timer_set(&g_delay_timer, mode == 1 ? value : value * 1000, 0, T_MSEC);
  oru_wait(kSigDelay);
  oru_clr_sigs(g.task, kSigDelay);
  timer_clr(&g_delay_timer, T_MSEC);
}

// Returns 1 when the end lies close enough to start + expected, early or late. The limit is
// strict: in mode 2, start 1000 and expected 150 pass with an end of 1165 (15 ms off) and fail
// with 1170 (20 ms off). Other modes allow anything under 2000 ms.
uint32_t legacyTimeCheckOnTime(uint64_t start, uint32_t expected, uint64_t end_ms, uint32_t mode) {
  const int64_t diff = static_cast<int64_t>(start + expected) - static_cast<int64_t>(end_ms);
  const uint64_t d = static_cast<uint64_t>(diff < 0 ? -diff : diff);
  if (d < (mode == 2 ? 20u : 2000u)) return 1;
  KVT("[KVT]Timer failed to fire on time.  Delay %d msec.\n", static_cast<int>(static_cast<uint32_t>(d)));
  return 0;
}

// Attaches by name first and falls back to the device id stored in the DAL properties. The handle
// is kept in g, so later calls skip the attach and only read the frequency again. If both ways
// fail, the handle stays null and now_ticks gives 0.
void legacyTimeSetupTimetick() {
  if (!g.timetick && DAL_StringDeviceAttach("SystemTimer", &g.timetick) != DAL_SUCCESS) {
    g.timetick = nullptr;
    DALSYSPropertyHandle props;
    DALSYSPropertyVar v = {};
    if (DALSYS_GetDALPropertyHandle(0x0200009B, &props) == DAL_SUCCESS &&
        DALSYS_GetPropertyValue(&props, "SystemTimer", 0, &v) == DAL_SUCCESS)
      DAL_DeviceAttach(v.Val.dwVal, &g.timetick);
  }
  if (!g.timetick) {
    KVT("[KVT]DalTimetick_Attach failed.\n");
    return;
  }
  if (DalTimetick_GetFreq(g.timetick, &g.freq) != DAL_SUCCESS) KVT("[KVT]DALTimetick_GetFreq failed.\n");
}

void legacyTimeTimer2Callback(int32_t, timer_cb_data_type data) {
  ORU_TCB* task = reinterpret_cast<ORU_TCB*>(data);
  if (!task) return;
  // Both times are stored before the signal is set, so the task that wakes on it reads the values
  // of this expiry and its own wake-up delay is not counted.
  g.cb_time_ms = now_ms();
  g.cb_ticks = now_ticks();
  oru_set_sigs(task, kSig2);
}

void legacyTimeGroupCallback(int32_t, timer_cb_data_type number) {
  KVT("[KVT]Timer# %d fired.\n", static_cast<int>(number));
  if (number == 1) {
    // The flag goes up before the signal, so the group test finds it set once its wait returns.
    // The task comes from g.task, which that test fills in before it registers the timers.
    g.fired1 = 1;
    oru_set_sigs(g.task, kSig1);
  } else if (number == 2) {
    g.fired2 = 1;
    oru_set_sigs(g.task, kSig2);
  }
}

// The callback data is the watchdog id, so the timer can report for a task that is itself blocked
// in a wait.
void legacyTimeDogCallback(int32_t, timer_cb_data_type dog) { dog_report(static_cast<int32_t>(dog)); }

// --- TimerDefTest and TimerDef2Test ---------------------------------------------------
uint32_t timer_def_test(uint32_t argc, const char* argv[]) {
  if (begin("[KVT]TimerDefTest", argc, 2)) return TF_RESULT_BAD_PARAMS;
  const uint32_t t = dec(argv[0]), p = dec(argv[1]);
  ORU_TCB* self = oru_self();
  oru_clr_sigs(self, kSig1);
  timer_def(&sgtTimer1, &tf_kvt_timer_group, self, kSig1, nullptr, 0);
  KVT("[KVT]Timer is defined.\n");
  const uint64_t start = now_ms();
  // The reload equals the first interval, so the timer runs on after its first expiry and there is
  // a remaining time to read and clear below.
  timer_set(&sgtTimer1, t, t, T_MSEC);
  KVT("[KVT]Timer is set to %d milliseconds.\n", static_cast<int>(t));
  timer_pause(&sgtTimer1);
  legacyTimeWait(p, 1);
  KVT("[KVT]Timer is paused for %d milliseconds.\n", static_cast<int>(p));
  timer_resume(&sgtTimer1);
  KVT("[KVT]Timer resumed.\n");
  wait_clear(kSig1);
  const uint64_t end_ms = now_ms();
  KVT("[KVT]Timer expired and took %d milliseconds.\n", static_cast<int>(static_cast<uint32_t>(end_ms - start)));
  const uint32_t remaining = timer_get(&sgtTimer1, T_TICK);
  const uint32_t cleared = timer_clr(&sgtTimer1, T_TICK);
  KVT("[KVT]Remaining ticks in Repeat Timer is %d.\n", static_cast<int>(remaining));
  KVT("[KVT]Repeat Timer was cleared.  Remaining ticks is %d.\n", static_cast<int>(cleared));
  // The pause must push the expiry back by its full length: 100 ms paused for 50 ms is expected at
  // 150 ms, give or take less than 20. The two tick readings are subtracted unsigned, so a cleared
  // value above the earlier reading wraps to a huge number and fails too.
  return end(remaining - cleared < kLateTicks && legacyTimeCheckOnTime(start, t + p, end_ms, 2));
}

uint32_t timer_def2_test(uint32_t argc, const char* argv[]) {
  if (begin("[KVT]TimerDef2Test", argc, 2)) return TF_RESULT_BAD_PARAMS;
  const uint32_t t = dec(argv[0]), p = dec(argv[1]);
  ORU_TCB* self = oru_self();
  oru_clr_sigs(self, kSig2);
  timer_def_in_group(&sgtTimer2, &tf_kvt_timer_group);
  KVT("[KVT]Timer2 is defined.\n");
  const uint64_t start = now_ms();
  // The callback registration arms once; the reload comes with the set after it.
  timer_reg_callback(&sgtTimer2, legacyTimeTimer2Callback, reinterpret_cast<timer_cb_data_type>(self), t, T_MSEC);
  timer_set(&sgtTimer2, t, t, T_MSEC);
  KVT("[KVT]Timer2 is registered to %d milliseconds.\n", static_cast<int>(t));
  timer_pause(&sgtTimer2);
  legacyTimeWait(p, 1);
  KVT("[KVT]Timer2 is paused for %d milliseconds.\n", static_cast<int>(p));
  timer_resume(&sgtTimer2);
  KVT("[KVT]Timer2 resumed.\n");
  wait_clear(kSig2);
  // Taken from the callback rather than read here, so the result shows when the timer fired and
  // not when this task got to run again.
  const uint64_t end_ms = g.cb_time_ms;
  KVT("[KVT]Timer2 expired and took %d milliseconds.\n", static_cast<int>(static_cast<uint32_t>(end_ms - start)));
  const uint32_t remaining = timer_get(&sgtTimer2, T_TICK);
  const uint32_t cleared = timer_clr(&sgtTimer2, T_TICK);
  KVT("[KVT]Remaining ticks in Repeat Timer2 is %d.\n", static_cast<int>(remaining));
  KVT("[KVT]Repeat Timer2 was cleared.  Remaining ticks is %d.\n", static_cast<int>(cleared));
  return end(remaining - cleared < kLateTicks && legacyTimeCheckOnTime(start, t + p, end_ms, 2));
}

// --- TimerGroupTest -------------------------------------------------------------------
uint32_t timer_group_test(uint32_t argc, const char* argv[]) {
  if (begin("[KVT]TimerGroupTest", argc, 1)) return TF_RESULT_BAD_PARAMS;
  const uint32_t t = dec(argv[0]);
  g.task = oru_self();
  oru_clr_sigs(g.task, kSig1 | kSig2);
  g.fired1 = g.fired2 = 0;
  timer_def_in_group(&sgtTimer1, &tf_kvt_timer_group);
  timer_def_in_group(&sgtTimer2, &tf_kvt_timer_group);
  KVT("[KVT]Two Type 2 timers are defined.\n");
  timer_reg_callback(&sgtTimer1, legacyTimeGroupCallback, 1, t, T_MSEC);
  timer_reg_callback(&sgtTimer2, legacyTimeGroupCallback, 2, t, T_MSEC);
  KVT("[KVT]Timers are set to %d milliseconds.\n", static_cast<int>(t));
  // The timers are already armed at this point. Waiting their full interval with the group
  // disabled shows that they are held, since either flag would be set had its callback run.
  timer_group_disable(&tf_kvt_timer_group);
  KVT("[KVT]Timer group is disabled.\n");
  legacyTimeWait(t, 1);
  KVT("[KVT]Time elapsed %d milliseconds after timer group disabled.\n", static_cast<int>(t));
  KVT("[KVT]Timer1Ticks remaining is %d milliseconds.\n", static_cast<int>(timer_get(&sgtTimer1, T_TICK)));
  KVT("[KVT]Timer2Ticks remaining is %d milliseconds.\n", static_cast<int>(timer_get(&sgtTimer2, T_TICK)));
  if (g.fired1 || g.fired2) {
    KVT("[KVT]Test failed. Timer 1 and 2 should not fire when disabled.\n");
    // This early exit stops both timers and enables the group again, because the other tests use
    // the same group and would wait on timers that cannot fire.
    timer_clr(&sgtTimer1, T_TICK);
    timer_clr(&sgtTimer2, T_TICK);
    timer_group_enable(&tf_kvt_timer_group);
    return TF_RESULT_FAIL;
  }
  timer_group_enable(&tf_kvt_timer_group);
  KVT("[KVT]Timer group is enabled.\n");
  // With the group enabled the held timers can expire. These waits have no time limit, so a timer
  // that never fires blocks the test here instead of failing it.
  wait_clear(kSig1);
  wait_clear(kSig2);
  return end(g.fired1 == 1 && g.fired2 == 1);
}

// --- TimersLargeSmallTest -------------------------------------------------------------
uint32_t large_small_test(uint32_t argc, const char* argv[]) {
  if (begin("[KVT]TimersLargeSmallTest", argc, 1)) return TF_RESULT_BAD_PARAMS;
  const uint32_t s = dec(argv[0]);
  // The complement makes the two values add up to 0xFFFFFFFF: a small value of 32768 pairs with
  // 4294934527. A small argument thus puts the other timer near the top of the 32-bit range.
  const uint32_t large = ~s;
  ORU_TCB* self = oru_self();
  oru_clr_sigs(self, kSig1 | kSig2);
  timer_def(&sgtTimer1, &tf_kvt_timer_group, self, kSig1, nullptr, 0);
  KVT("[KVT]Small Timer is defined.\n");
  timer_def(&sgtTimer2, &tf_kvt_timer_group, self, kSig2, nullptr, 0);
  KVT("[KVT]Large Timer is defined.\n");
  const uint32_t ticks_now = timetick_get_safe();
  // The large timer is armed first, so the small one has to expire ahead of a timer that was
  // already waiting.
  timer_set(&sgtTimer2, large, 0, T_TICK);
  const uint32_t large_left = timer_get(&sgtTimer2, T_TICK);
  timer_set(&sgtTimer1, s, 0, T_TICK);
  const uint32_t small_left = timer_get(&sgtTimer1, T_TICK);
  const uint64_t start = now_ms();
  wait_clear(kSig1);
  const uint64_t end_ms = now_ms();
  timer_clr(&sgtTimer1, T_TICK);
  // The large timer is normally far from its expiry here and would otherwise stay active on a
  // record the next test defines again.
  timer_clr(&sgtTimer2, T_TICK);
  KVT("[KVT]timeticks now is %u.\n", ticks_now);
  KVT("[KVT]ticks set in small Timer is %u.\n", s);
  KVT("[KVT]Remaining ticks in small Timer is %u.\n", small_left);
  KVT("[KVT]The small timer expired and took %u milliseconds.\n", static_cast<uint32_t>(end_ms - start));
  KVT("[KVT]ticks set in large Timer is %u.\n", large);
  KVT("[KVT]Remaining ticks in large Timer is %u.\n", large_left);
  // Converts ticks to milliseconds at 32768 ticks per second, so 32768 gives 1000. The product is
  // 32 bits wide and holds for values up to 4294967.
  const uint32_t expected = static_cast<uint32_t>(s * 1000u) / 32768u;
  return end(legacyTimeCheckOnTime(start, expected, end_ms, 2));
}

// --- Repeat tests ---------------------------------------------------------------------
struct RepeatNames {
  const char* test;   // "TimerType1RepeatTest"
  const char* timer;  // "sgtTimer1"
};

// Checks one expiry; prints the lines of a late or early one and answers false.
bool repeat_on_time(const RepeatNames& n, uint32_t k, uint64_t start, uint64_t expiry, uint64_t init_ms,
                    uint64_t repeat_ms, uint64_t exp_init, uint64_t exp_repeat) {
  const uint32_t expected = static_cast<uint32_t>(k == 0 ? exp_init : exp_repeat);
  // Only the low 32 bits are compared, which stays right when the count wraps between the two
  // readings. With start 0xFFFFFF00, expiry 0x00000100 and 0x1F0 expected, the distance is 0x200
  // and the result is 16 ticks late. A negative result means early, and both directions are held
  // to the same limit.
  int32_t d = static_cast<int32_t>(static_cast<uint32_t>(expiry) - static_cast<uint32_t>(start) - expected);
  const uint32_t diff = static_cast<uint32_t>(d < 0 ? -d : d);
  if (diff <= kLateTicks) return true;
  KVT("[KVT]%s: Iteration# %d.", n.test, static_cast<int>(k));
  if (k == 0)
    KVT("[KVT]%s: Initial timer is different from expected for %d ticks.", n.test, static_cast<int>(diff));
  else
    KVT("[KVT]%s: Repeat timer is different from expected for %d ticks.", n.test, static_cast<int>(diff));
  KVT("[KVT]%s: u64LocalStartTime = 0x%016llX.", n.test, static_cast<unsigned long long>(start));
  KVT("[KVT]%s: %s.last_expiry = 0x%016llX.", n.test, n.timer, static_cast<unsigned long long>(expiry));
  if (k == 0)
    KVT("[KVT]%s: u64TimerInitValue = 0x%016llX.", n.test, static_cast<unsigned long long>(init_ms));
  else
    KVT("[KVT]%s: u64TimerRepeatValue = 0x%016llX.", n.test, static_cast<unsigned long long>(repeat_ms));
  KVT("[KVT]%s: u64TimerFreq = 0x%016llX.", n.test, static_cast<unsigned long long>(g.freq));
  if (k == 0)
    KVT("[KVT]%s: expected u64TimerInitValue*u64TimerFreq/1000 = 0x%016llX.", n.test,
        static_cast<unsigned long long>(exp_init));
  else
    KVT("[KVT]%s: expected u64TimerRepeatValue*u64TimerFreq/1000 = %d.", n.test, static_cast<int>(exp_repeat));
  return false;
}

uint32_t type1_repeat_test(uint32_t argc, const char* argv[]) {
  static const RepeatNames kNames = {"TimerType1RepeatTest", "sgtTimer1"};
  if (begin("[KVT]TimerType1RepeatTest", argc, 3, false)) return TF_RESULT_BAD_PARAMS;
  const uint64_t i0 = dec(argv[0]), r = dec(argv[1]);
  const uint32_t n = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
  legacyTimeSetupTimetick();
  const uint64_t f = g.freq;
  std::memset(&sgtTimer1, 0, sizeof sgtTimer1);
  // The group stays on the timer service's ring of groups: clearing its record
  // would cut the ring, so the first run only notes that it has run.
  if (!g.group_cleared) g.group_cleared = 1;
  ORU_TCB* self = oru_self();
  oru_clr_sigs(self, kSig1);
  timer_def(&sgtTimer1, &tf_kvt_timer_group, self, kSig1, nullptr, 0);
  timer_set_64(&sgtTimer1, i0, r, T_MSEC);
  uint64_t start = now_ticks();
  // One initial expiry plus n repeats, so 9 repeats make 10 waits. For n = 4294967295 the sum
  // wraps to 0, the loop is skipped and the final percentage takes its 100 branch instead of
  // dividing by 0.
  const uint32_t m = n + 1;
  // Milliseconds become ticks in 64 bits: at a frequency of 19200000, 100 ms gives 1920000.
  const uint64_t exp_init = i0 * f / 1000, exp_repeat = r * f / 1000;
  uint32_t k = 0;
  while (k < m) {
    wait_clear(kSig1);
    const uint64_t expiry = now_ticks();
    if (!repeat_on_time(kNames, k, start, expiry, i0, r, exp_init, exp_repeat)) break;
    ++k;
    // The next interval is measured from this expiry and not from the test's start, so the limit
    // applies to one interval at a time and small delays do not add up over a long run.
    start = expiry;
    if (k > 1) {
      // The product is formed in 64 bits because k * 100 can pass 32 bits on long runs. With 10
      // waits in all, k = 3 gives 30 and prints; with 1000 waits a line can repeat, since k = 100
      // to 109 all round down to 10.
      const uint32_t percent = static_cast<uint32_t>(uint64_t{k} * 100 / m);
      if (percent % 10 == 0) KVT("[KVT]Timer test completes %d percent.", static_cast<int>(percent));
    }
  }
  timer_clr_64(&sgtTimer1, T_MSEC);
  if (k != m) return end(false);
  KVT("[KVT]Timer test completes %d percent.", static_cast<int>(m ? uint64_t{k} * 100 / m : 100));
  return end(true);
}

uint32_t type2_repeat_test(uint32_t argc, const char* argv[]) {
  static const RepeatNames kNames = {"TimerType2RepeatTest", "sgtTimer2"};
  if (begin("[KVT]TimerType2RepeatTest", argc, 3, false)) return TF_RESULT_BAD_PARAMS;
  const uint32_t i0 = dec(argv[0]), r = dec(argv[1]);
  const uint32_t n = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
  legacyTimeSetupTimetick();
  const uint64_t f = g.freq;
  ORU_TCB* self = oru_self();
  oru_clr_sigs(self, kSig2);
  timer_def_in_group(&sgtTimer2, &tf_kvt_timer_group);
  timer_reg_callback(&sgtTimer2, legacyTimeTimer2Callback, reinterpret_cast<timer_cb_data_type>(self), i0, T_MSEC);
  timer_set(&sgtTimer2, i0, r, T_MSEC);
  uint64_t start = now_ticks();
  const uint32_t m = n + 1;
  const uint64_t exp_init = uint64_t{i0} * f / 1000, exp_repeat = uint64_t{r} * f / 1000;
  uint32_t k = 0;
  while (k < m) {
    wait_clear(kSig2);
    // The callback's own count is used, unlike the type 1 test, which reads the counter after the
    // task has woken.
    const uint64_t expiry = g.cb_ticks;
    if (!repeat_on_time(kNames, k, start, expiry, i0, r, exp_init, exp_repeat)) break;
    ++k;
    start = expiry;
    if (k > 1) {
      const uint32_t percent = static_cast<uint32_t>(uint64_t{k} * 100 / m);
      if (percent % 10 == 0) KVT("[KVT]Timer test completes %d percent.", static_cast<int>(percent));
    }
  }
  timer_clr(&sgtTimer2, T_MSEC);
  return end(k == m);
}

// --- TimerConcurrencyTest -------------------------------------------------------------
struct TimerTestThread {
  ORU_TCB tcb;
  uint32_t priority;
  uint8_t stack[1024];
  uint32_t stack_size;
  volatile uint8_t done;
  uint32_t value_ms;
  uint32_t iterations;
  volatile uint32_t completed;
  volatile uint64_t fired_ticks;  // timetick count of the last callback expiry
};
TimerTestThread g_threads[6];
const char kThreadNames[6][32] = {"timer_test1", "timer_test2", "timer_test3",
                                  "timer_test4", "timer_test5", "timer_test6"};

void legacyTimeThreadCallback(int32_t, timer_cb_data_type data) {
  TimerTestThread* t = reinterpret_cast<TimerTestThread*>(data);
  if (!t) return;
  t->fired_ticks = now_ticks();
  oru_set_sigs(&t->tcb, kSig2);
}

void thread_body(TimerTestThread* t, bool callback_body) {
  // The name is found from the record's position, so t has to point into g_threads.
  const char* name = kThreadNames[t - g_threads];
  timer_type* dog_timer = static_cast<timer_type*>(malloc(sizeof(timer_type)));
  if (!dog_timer) {
    // Done is set even though nothing ran, or the test's polling loop would not end. The completed
    // count stays 0, which is what fails the test for a nonzero iteration count.
    t->done = 1;
    return;
  }
  std::memset(dog_timer, 0, sizeof *dog_timer);
  const int32_t dog = dog_register(&t->tcb, 60000, 0);
  const uint32_t period = dog_get_report_period(dog);
  timer_def_in_group(dog_timer, &tf_kvt_timer_group);
  // The report timer is armed only for a nonzero period, but it is defined either way, so clearing
  // it at the end works on a defined record.
  if (period) {
    timer_reg_callback(dog_timer, legacyTimeDogCallback, static_cast<timer_cb_data_type>(dog), period, T_MSEC);
    timer_set(dog_timer, period, period, T_MSEC);
  }
  timer_type* timer = static_cast<timer_type*>(malloc(sizeof(timer_type)));
  if (timer) {
    std::memset(timer, 0, sizeof *timer);
    legacyTimeSetupTimetick();
    if (callback_body) {
      timer_def_in_group(timer, &tf_kvt_timer_group);
      oru_clr_sigs(&t->tcb, kSig2);
    } else {
      timer_def(timer, &tf_kvt_timer_group, &t->tcb, kSig1, nullptr, 0);
    }
    const uint64_t expected = uint64_t{t->value_ms} * g.freq / 1000;
    while (t->completed < t->iterations) {
      uint64_t start = now_ticks(), expiry = 0;
      if (callback_body) {
        // Registering the callback again arms the timer for one more expiry, as timer_set without
        // a reload does in the other branch. Start is read just before, so the time taken to arm
        // counts towards the measured interval.
        timer_reg_callback(timer, legacyTimeThreadCallback, reinterpret_cast<timer_cb_data_type>(t), t->value_ms,
                           T_MSEC);
        wait_clear(kSig2);
        expiry = t->fired_ticks;
      } else {
        timer_set(timer, t->value_ms, 0, T_MSEC);
        wait_clear(kSig1);
        expiry = now_ticks();
      }
      const int32_t d = static_cast<int32_t>(static_cast<uint32_t>(expiry) - static_cast<uint32_t>(start) -
                                             static_cast<uint32_t>(expected));
      // The absolute difference counts early expiries too. The forced amount is added on top, so
      // any value above 38400 takes the fatal path below even for a punctual timer.
      const uint32_t diff = static_cast<uint32_t>(d < 0 ? -d : d) + g_forced_lateness;
      if (diff > kLateTicks) {
        static const msg_const_record kLate = {
            static_cast<uint16_t>(__LINE__), 0, 0x10,
            "TimerConcurrencyTest: Timer Callback Late: %d ticksin Thread %s Iteration# %d Timer failed.\n",
            "services_daltf_legacy_time_tests"};
        err_fatal(&kLate, diff, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(name)), t->completed + 1);
      }
      t->completed = t->completed + 1;
      // Prints at whole tenths of the run: 20 iterations print at 2, 4 and so on up to 20, while 7
      // iterations print only at the last. The divisor cannot be 0, as the loop is not entered for
      // 0 iterations.
      if ((t->completed * 10) % t->iterations == 0) {
        KVT("[KVT]Thread %s completes %d percent.\n", name,
            static_cast<int>(uint64_t{t->completed} * 100 / t->iterations));
        KVT("[KVT]The last timer start ticks %d.\nThe last timer expiry ticks %d.\n",
            static_cast<int>(static_cast<uint32_t>(start)), static_cast<int>(static_cast<uint32_t>(expiry)));
      }
    }
    // The timer has no reload and its last expiry has been waited for, so it is no longer running
    // when its memory goes back.
    free(timer);
  }
  dog_deregister(dog);
  // The report timer reloads itself, so it must be stopped before its record is freed, or the
  // timer service would go on using freed memory.
  timer_clr(dog_timer, T_MSEC);
  free(dog_timer);
  // Set last, because the test kills the task once all six are done; any earlier and the kill
  // could come before the memory is freed.
  t->done = 1;
}
void signal_entry(oru_task_param_type p) { thread_body(reinterpret_cast<TimerTestThread*>(p), false); }
void callback_entry(oru_task_param_type p) { thread_body(reinterpret_cast<TimerTestThread*>(p), true); }

uint32_t concurrency_test(uint32_t argc, const char* argv[]) {
  if (begin("[KVT]TimerConcurrencyTest", argc, 13)) {
    KVT("[KVT]Test failed.\n");
    return TF_RESULT_BAD_PARAMS;
  }
  const uint32_t n = dec(argv[0]);
  for (int i = 0; i < 6; ++i) {
    TimerTestThread& t = g_threads[i];
    std::memset(&t, 0, sizeof t);
    // After the iteration count the arguments come in pairs of priority and timer value: task 0
    // reads argv[1] and argv[2], task 5 reads argv[11] and argv[12], which makes 13 in all.
    t.priority = dec(argv[2 * i + 1]);
    t.value_ms = dec(argv[2 * i + 2]);
    t.iterations = n;
    t.stack_size = sizeof t.stack;
  }
  for (int i = 0; i < 6; ++i) {
    TimerTestThread& t = g_threads[i];
    // Even indexes run the callback form and odd ones the signal form, three tasks each. The
    // record was cleared beforehand, since clearing it now would wipe a live control block and
    // stack.
    oru_def_task(&t.tcb, t.stack, t.stack_size, t.priority, i % 2 == 0 ? callback_entry : signal_entry,
                 reinterpret_cast<oru_task_param_type>(&t), kThreadNames[i], 0);
  }
  for (;;) {
    bool all = true;
    for (const TimerTestThread& t : g_threads) all = all && t.done;
    if (all) break;
    // Sleeping between polls gives up the processor, so tasks of a lower priority than this one
    // can finish as well.
    oru_sleep(10);
  }
  bool pass = true;
  // Done alone does not prove a full run, as a task that got no memory sets it too, so the
  // completed counts are compared with the request.
  for (const TimerTestThread& t : g_threads) pass = pass && t.completed == n;
  for (TimerTestThread& t : g_threads) oru_kill_task(&t.tcb);
  return end(pass);
}

// --- Time-format helpers --------------------------------------------------------------
// Formats: 0 time stamp (bits 16 and up in 1.25 ms units), 1 ms, 2 s, 3 julian.
uint64_t stamp_to_ms(uint64_t stamp) { return ((stamp >> 16) * 5 + (stamp & 0xFFFF) / 9831 + 2) >> 2; }

// --- Records --------------------------------------------------------------------------
const TF_TestAttributes kAttrs = {75, 0, 0};
const TF_ParamDesc kDefParams[] = {
    {"2", "timer value [ms]", "Timer Value in Milliseconds [0 through 4294967296]"},
    {"2", "timer pause value [ms]", "Timer Pause Value in Milliseconds [0 through 4294967296]"}};
const TF_ParamDesc kGroupParams[] = {{"2", "timer value [ms]", nullptr}};
const TF_ParamDesc kLargeSmallParams[] = {
    {"2", "Small timer value [ticks]", "Small Timer Value in ticks [0 through 4294967295]"}};
const TF_ParamDesc kRepeatParams[] = {
    {"2", "timer initial value [ms]", "Timer Initial Value in Milliseconds [0 through 4294967296]"},
    {"2", "timer repeat value [ms]", "Timer Repeat Value in Milliseconds [0 through 4294967296]"},
    {"2", "timer repeat iterations [ms]", "Timer Repeat Iterations"}};
#define KVT_THREAD(n)                                                                           \
  {"2", "Timer test thread " #n " priority", "Timer concurrent test thread priority [0 through 256]"}, \
  {                                                                                             \
    "2", "timer value for thread " #n " [ms]", "Timer " #n " Initial Value in Milliseconds [0 through 4294967296]" \
  }
const TF_ParamDesc kConcurrencyParams[] = {
    {"2", "timer concurrency test iterations", "Timer Concurrency Test Iterations [1+]"},
    KVT_THREAD(1), KVT_THREAD(2), KVT_THREAD(3), KVT_THREAD(4), KVT_THREAD(5), KVT_THREAD(6)};
// One iteration count plus two entries for each of six tasks. The same 13 is the count that
// concurrency_test demands and that its help record states, so the three have to change together.
static_assert(sizeof kConcurrencyParams / sizeof kConcurrencyParams[0] == 13, "13 parameters");

const TF_TestHelp kDefHelp = {"Test Timer Def", 2, kDefParams};
const TF_TestHelp kDef2Help = {"Test Timer Def 2", 2, kDefParams};
const TF_TestHelp kGroupHelp = {"Test Timer Group Enable/Disable", 1, kGroupParams};
const TF_TestHelp kLargeSmallHelp = {"Test Large and Small Timers Set together", 1, kLargeSmallParams};
const TF_TestHelp kType1Help = {"Test Type 1 Timer Repetition", 3, kRepeatParams};
const TF_TestHelp kType2Help = {"Test Type 2 Timer Repetition", 3, kRepeatParams};
const TF_TestHelp kConcurrencyHelp = {"Test timer concurrency", 13, kConcurrencyParams};

// The cast drops the function's type, so an entry must have the same argc and argv signature as
// the others here; the compiler no longer checks it.
#define KVT_TEST(var, name, fn, help) \
  const TF_TestCase var = {name, reinterpret_cast<TF_AnyFunction>(fn), &help, &kAttrs, TF_KIND_SIMPLE}
KVT_TEST(tDef, "[KVT]TimerDefTest", timer_def_test, kDefHelp);
KVT_TEST(tDef2, "[KVT]TimerDef2Test", timer_def2_test, kDef2Help);
KVT_TEST(tGroup, "[KVT]TimerGroupTest", timer_group_test, kGroupHelp);
KVT_TEST(tLargeSmall, "[KVT]TimersLargeSmallTest", large_small_test, kLargeSmallHelp);
KVT_TEST(tType1, "[KVT]TimerType1RepeatTest", type1_repeat_test, kType1Help);
KVT_TEST(tType2, "[KVT]TimerType2RepeatTest", type2_repeat_test, kType2Help);
KVT_TEST(tConcurrency, "[KVT]TimerConcurrencyTest", concurrency_test, kConcurrencyHelp);
const TF_TestCase* const kList[] = {&tDef, &tDef2, &tGroup, &tLargeSmall, &tType1, &tType2, &tConcurrency};

}  // namespace

// The count 7 is written out here and in the two functions below, so a test added to kList needs
// all three changed.
const tf_test_list tf_list_legacy_time = {kList, 7};

int32_t legacyTimeAddTests(void) { return DalTF_AddTests(kList, 7); }
int32_t legacyTimeRemoveTests(void) { return DalTF_RemoveTests(kList, 7); }

// Second-based values are scaled to stamps first: 52428800 is 800 units of 1.25 ms shifted up by
// 16, so 2 s becomes 1600 units and then 2000 ms. Format 3 also reads *out, as seconds added to
// the julian time, so the caller must set it beforehand. An unknown format leaves *out unchanged.
void legacyTimeToMs(uint64_t value, const clk_julian_type* julian, uint32_t format, uint64_t* out) {
  switch (format) {
    case 0: *out = stamp_to_ms(value); break;
    case 1: *out = value; break;
    case 2: *out = stamp_to_ms(value * 52428800ull); break;
    case 3: *out = stamp_to_ms((*out + (julian ? clk_julian_to_secs(julian) : 0)) * 52428800ull); break;
    default: break;
  }
}

// The julian record is filled whenever one is passed, whatever the format, from whole seconds.
// Formats other than 0 and 2 return the milliseconds unchanged.
void legacyTimeFromMs(uint64_t ms, uint32_t format, uint64_t* out, clk_julian_type* julian) {
  if (julian) clk_secs_to_julian(static_cast<uint32_t>(ms / 1000), julian);
  *out = ms;
  if (format == 0 || format == 2) *out = (ms * 4 / 5) << 16;
  // Shifting by 21 removes the 16 stamp bits and divides by 32, and 32 * 25 is the 800 units in a
  // second. Fractions are dropped: 2000 ms gives 1600, 50 and then 2, while 1999 ms gives 1.
  if (format == 2) *out = (*out >> 21) / 25;
}

// The amount stays in force for later runs until it is set again; 0 restores the plain
// measurement.
void tf_kvt_timer_force_lateness(uint32_t ticks) { g_forced_lateness = ticks; }
