// The failure-path and stability tests: the stack guard (present, random, and an
// overwrite that stops the firmware), fatal errors after a fixed, a random or a
// timer's delay that lead to a subsystem restart, the other processors' restart
// notification with its failure reason, and a never-ending loop of timers and
// resource-power requests.
//
// Frame guard: the firmware's guard is the CMEM word that stack_protect_init
// fills at boot. A probe keeps an explicit frame record {10-byte buffer, guard
// copy} (the copy at offset 12) and checks the copy against the CMEM word when it
// returns, calling stack_check_fail on a mismatch, which stops the firmware. The
// guard protects every stack, so no line shows its value: the tests print it
// masked, with the offset at which it was found.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "chip_io.h"
#include "dalsys.h"
#include "err.h"
#include "oru_timer.h"
#include "prng.h"
#include "rcevt.h"
#include "rpmclient.h"
#include "smem.h"
#include "smem_layout.h"
#include "tf_kvt_shared.h"
#include "tf_suite_seams.h"
#include "timer.h"
#include "txt.h"
#include "ubsp.h"
#include "ubsp_layout.h"

// The power suite's walk over one resource type's test values; until it is
// linked the timer loop reports its answer as -1.
uint32_t Pmic_Rpm_Test(uint32_t type) __attribute__((weak));

namespace {

#define KVT(...) DalTF_Printf(TF_PRINTF_RESERVED, __VA_ARGS__)
const char kMasked[] = "0x********";

// --- The 16-bit generator and the tables ----------------------------------------------
uint16_t g_lfsr = 0xACE1;
const uint32_t kTimerPeriods[20] = {10000, 120000, 60000, 900,  290,   480,   1300, 10,  200000, 1000,
                                    102,   15000,  54,    24000, 30000, 13000, 730,  20,  7000,   183000};
const uint32_t kRestartDelays[10] = {3000, 4000, 5000, 6000, 7000, 8000, 9000, 10000, 11000, 12000};

const msg_const_record kKeltroFatal = {__LINE__, 0, 16, "DaltfSysFeatureTcxoTest: ERR_FATAL for Time's up for SSR.\n",
                                       "keltro_inject_ssr"};
const msg_const_record kSysFeatureFatal = {__LINE__, 0, 16,
                                           "DaltfSysFeatureTcxoTest: ERR_FATAL for Time's up for SSR.\n",
                                           "systemfeatures_ssr_daltf_tests"};

bool count_ok(uint32_t argc, uint32_t want) {
  if (argc == want) return true;
  KVT("[KVT]#of input parameters incorrect: exp %d, got %d", static_cast<int>(want), static_cast<int>(argc));
  return false;
}
uint32_t dec(const char* s) { return static_cast<uint32_t>(std::strtoul(s ? s : "", nullptr, 10)); }

// --- Stack guard ----------------------------------------------------------------------
struct FrameRecord {
  char buf[10];
  uint32_t guard;
};
constexpr uint32_t kFrameWords = sizeof(FrameRecord) / 4;

uint32_t global_guard() { return in_dword(UBSP_STACK_GUARD_ADDR); }

void check_frame(const FrameRecord& f) {
  if (f.guard != global_guard()) stack_check_fail();
}

void dump_frame(const FrameRecord& f, int guard_offset) {
  const uint32_t* words = reinterpret_cast<const uint32_t*>(&f);
  const uint32_t base = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&f));
  for (uint32_t i = 0; i < kFrameWords; ++i) {
    const int off = static_cast<int>(i * 4);
    if (off == guard_offset)
      KVT("0x%x(callee_sp+%d): %s matching canary", base + i * 4, off, kMasked);
    else
      KVT("0x%x(callee_sp+%d): 0x%x", base + i * 4, off, words[i]);
  }
}

// Mode 0 probes and returns the guard's offset in the frame (-1 when not found);
// mode 1 overwrites the frame's copy, so the check on return stops the firmware.
int32_t guard_probe(int mode, bool detail) {
  FrameRecord frame;
  std::memset(frame.buf, 0, sizeof frame.buf);
  frame.guard = global_guard();
  const uint32_t callee_sp = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&frame));
  const uint32_t caller_sp = callee_sp + static_cast<uint32_t>(sizeof frame);
  KVT("found caller_sp = 0x%x callee_sp = 0x%x", caller_sp, callee_sp);
  KVT("buf starts at 0x%x length=%d", static_cast<uint32_t>(reinterpret_cast<uintptr_t>(frame.buf)),
      static_cast<int>(sizeof frame.buf));
  const uint32_t guard = global_guard();
  int offset = -1;
  const uint32_t* words = reinterpret_cast<const uint32_t*>(&frame);
  for (uint32_t i = 0; i < kFrameWords; ++i)
    if (words[i] == guard) offset = static_cast<int>(i * 4);
  const bool placeholder = guard == UBSP_STACK_GUARD_PLACEHOLDER || guard == 0;
  if (placeholder)
    KVT("err: __stack_chk_guard = %s not a random value, Offset = %d", kMasked, offset);
  else
    KVT("__stack_chk_guard = %s Offset = %d", kMasked, offset);
  if (detail) {
    KVT("the stack before fill buf: %s", frame.buf);
    if (caller_sp > callee_sp)
      dump_frame(frame, offset);
    else
      KVT("cannot log stack becuase callee_sp greater than caller_sp");
  }
  if (mode == 0) {
    txt_strlcpy(frame.buf, "123456789", sizeof frame.buf);
    if (detail) KVT("after fill %d bytes, buf: %s", static_cast<int>(sizeof frame.buf), frame.buf);
    check_frame(frame);
    return placeholder ? -1 : offset;
  }
  frame.guard = ~guard;
  if (frame.guard != guard) {
    KVT("canary value rewritten, should trigger ERR_FALTAL");
    KVT("test passes if going crash...");
  } else {
    KVT("err: canary value unchanged, check test");
  }
  check_frame(frame);
  return -1;
}

bool stack_arg(uint32_t argc, const char* argv[], bool* detail) {
  if (!count_ok(argc, 1)) return false;
  if (std::strcmp(argv[0], "0") != 0 && std::strcmp(argv[0], "1") != 0) {
    KVT("invalid parameter, should be 0 or 1");
    return false;
  }
  *detail = argv[0][0] == '1';
  return true;
}

uint32_t stack_test1(uint32_t argc, const char* argv[]) {
  bool detail = false;
  if (!stack_arg(argc, argv, &detail)) return TF_RESULT_BAD_PARAMS;
  KVT("search for guard in stack value = %s", kMasked);
  KVT(detail ? "will output stack detail" : "will skip output of stack detail");
  const int32_t offset = guard_probe(0, detail);
  if (offset >= 0) {
    KVT("Found guard in stack offset = %d", static_cast<int>(offset));
    return TF_RESULT_PASS;
  }
  KVT("Did not find guard in stack, test fail");
  return TF_RESULT_FAIL;
}

volatile uint32_t g_overflow_failed;
bool g_overflow_detail;
uint32_t overflow_handler(DALSYSEventHandle, void*) {
  KVT("test thread: search for guard and make stack overflow");
  if (guard_probe(1, g_overflow_detail) == -1) {
    KVT("test thread err: Get return from overflow func, test failed");
    g_overflow_failed = 1;
  }
  return 0;
}

uint32_t stack_test2(uint32_t argc, const char* argv[]) {
  bool detail = false;
  if (!stack_arg(argc, argv, &detail)) return TF_RESULT_BAD_PARAMS;
  g_overflow_detail = detail;
  g_overflow_failed = 0;
  DALSYSWorkLoopHandle wl = nullptr;
  DALSYSEventHandle ev = nullptr;
  DALResult r = DALSYS_RegisterWorkLoopEx("SP_testing_thread", 1024, 1, 2, &wl, nullptr);
  if (r != DAL_SUCCESS) {
    KVT("err: failed to register workloop ret=%d", static_cast<int>(r));
    return TF_RESULT_FAIL;
  }
  uint32_t result = TF_RESULT_FAIL;
  r = DALSYS_EventCreate(DALSYS_EVENT_ATTR_WORKLOOP_EVENT, &ev, nullptr);
  if (r != DAL_SUCCESS) {
    KVT("err: failed to create WL event ret=%d", static_cast<int>(r));
  } else if ((r = DALSYS_AddEventToWorkLoop(wl, overflow_handler, nullptr, ev, nullptr)) != DAL_SUCCESS) {
    KVT("err: failed to add event to WL ret=%d", static_cast<int>(r));
  } else {
    DALSYS_EventCtrl(ev, DALSYS_EVENT_CTRL_TRIGGER);
    oru_sleep(10000);
    if (!g_overflow_failed) {
      oru_sleep(100000);
      result = TF_RESULT_PASS;
    }
  }
  if (ev) DALSYS_DestroyObject(ev);
  DALSYS_DestroyObject(wl);
  return result;
}

// --- TimerDef2: timers and resource-power requests for ever ---------------------------
constexpr oru_sigs_type kLoopSig = 0x2;
constexpr uint32_t kRpmTest = 0x74736574;  // "test"
timer_type g_loop_timer;

void loop_timer_cb(int32_t, timer_cb_data_type task) { oru_set_sigs(reinterpret_cast<ORU_TCB*>(task), kLoopSig); }

void rpm_round(uint16_t generated) {
  uint32_t value = generated % 10;
  if (value == 1) value = 2;
  kvp* k = kvp_create(24);
  kvp_put(k, 0x00DDBA11, 4, &value);
  kvp_put(k, 0x00FAB1E5, 4, &value);
  const uint32_t id = rpm_post_request(RPM_ACTIVE_SET, kRpmTest, 0, k);
  rpm_barrier(id);
  KVT("[KVT]RPM test request posted with id#%d", static_cast<int>(id));
  const int32_t response = Pmic_Rpm_Test ? static_cast<int32_t>(Pmic_Rpm_Test(value)) : -1;
  KVT("[KVT]RPM resource request posted with resource value:%d responce:%d", static_cast<int>(value),
      static_cast<int>(response));
  kvp_destroy(k);
  oru_set_sigs(oru_self(), kLoopSig);
}

uint32_t timer_def2(uint32_t argc, const char* argv[]) {
  KVT("[KVT]Executing %s.\n", "[KVT]TimerDef2");
  if (!count_ok(argc, 1)) return TF_RESULT_PASS;
  (void)dec(argv[0]);
  ORU_TCB* self = oru_self();
  oru_clr_sigs(self, kLoopSig);
  timer_def_in_group(&g_loop_timer, &tf_kvt_timer_group);
  for (uint32_t round = 0;; ++round) {
    const uint16_t generated = tf_kvt_lfsr_next();
    const uint32_t period = kTimerPeriods[generated % 20];
    timer_reg_callback(&g_loop_timer, loop_timer_cb, reinterpret_cast<timer_cb_data_type>(self), period, T_MSEC);
    timer_set(&g_loop_timer, period, period, T_MSEC);
    KVT("[KVT] --[%d]-- Timer2 is registered to %d milliseconds.", static_cast<int>(round), static_cast<int>(period));
    oru_wait(kLoopSig);
    timer_clr(&g_loop_timer, T_MSEC);
    oru_clr_sigs(self, kLoopSig);
    KVT("[KVT]KELTRO:In main thread, will be doing RPM test task now");
    rpm_round(generated);
    oru_wait(kLoopSig);
    oru_clr_sigs(self, kLoopSig);
    KVT("[KVT]KELTRO:In main thread, end of loop successfully");
  }
}

// --- Restart tests --------------------------------------------------------------------
uint32_t ssr_fatal(uint32_t argc, const char* argv[]) {
  KVT("[KVT]Executing %s.\n", "[KVT]SsrErrFatalOnKeltro");
  if (!count_ok(argc, 1)) return TF_RESULT_PASS;
  const uint32_t ms = dec(argv[0]);
  KVT("[KVT]Sleeping for %d millisecondss.\n", static_cast<int>(ms));
  if (ms) oru_sleep(ms);
  KVT("[KVT]Triggering the SSR now\n");
  err_fatal(&kKeltroFatal, 0, 0, 0);
}

uint32_t ssr_random(uint32_t argc, const char*[]) {
  KVT("[KVT]Executing %s.\n", "[KVT]SsrErrAtRandIntrvl");
  if (!count_ok(argc, 1)) return TF_RESULT_PASS;
  uint32_t word = 0xDEADD00D;
  if (rng_get_data(reinterpret_cast<uint8_t*>(&word), sizeof word) != 0) KVT("[KVT]Cannot generate random number\n");
  const uint32_t ms = kRestartDelays[word % 10];
  KVT("[KVT]Timer is set to %d millisecondss., random_num: %d:\n", static_cast<int>(ms), static_cast<int>(word));
  oru_sleep(ms);
  KVT("[KVT]Triggering the SSR now\n");
  err_fatal(&kKeltroFatal, 0, 0, 0);
}

timer_type g_tcxo_timer;
uint64_t g_tcxo_armed;  // the timer's start, in system timer ticks
uint32_t tcxo_test(uint32_t argc, const char* argv[]) {
  KVT("[KVT]Executing %s.\n", "[KVT]DaltfSysFeatureTcxoTest");
  if (!count_ok(argc, 1)) return TF_RESULT_BAD_PARAMS;
  const uint32_t ms = dec(argv[0]);
  ORU_TCB* self = oru_self();
  oru_clr_sigs(self, 0x1);
  timer_def(&g_tcxo_timer, nullptr, self, 0x1, nullptr, 0);
  KVT("[KVT]Timer is defined.\n");
  timer_set(&g_tcxo_timer, ms, ms, T_MSEC);
  g_tcxo_armed = timer_get_start_64(&g_tcxo_timer);
  KVT("[KVT]Timer is set to %d milliseconds.\n", static_cast<int>(ms));
  oru_wait(0x1);
  err_fatal(&kSysFeatureFatal, 0, 0, 0);
}

uint32_t ssr_end_to_end(uint32_t argc, const char* argv[]) {
  KVT("[KVT]Executing SSRendToendTestFunc");
  if (!count_ok(argc, 2)) return TF_RESULT_BAD_PARAMS;
  if (!argv || !argv[0] || !argv[1]) {
    KVT("[KVT]Parameter(s) is NULL");
    return TF_RESULT_BAD_PARAMS;
  }
  const uint32_t processor = static_cast<uint32_t>(std::strtoul(argv[0], nullptr, 0));
  const uint32_t type = static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 0));
  static const char* const kLines[3] = {"[KVT]Registered for MODEM restart signal",
                                        "[KVT]Registered for AUDSS restart signal",
                                        "[KVT]Registered for SELVARN restart signal"};
  static const char* const kEvents[3][2] = {{"ssr:modem:before_shutdown", "ssr:modem:after_powerup"},
                                            {"ssr:audss:before_shutdown", "ssr:audss:after_powerup"},
                                            {"ssr:selvarn:before_shutdown", "ssr:selvarn:after_powerup"}};
  if (processor > 2) {
    KVT("[KVT]Invalid Processor number!");
    return TF_RESULT_BAD_PARAMS;
  }
  if (type > 1) {
    KVT("[KVT]Wrong Notification Type");
    return TF_RESULT_BAD_PARAMS;
  }
  DALSYSEventHandle ev[2] = {};
  if (DALSYS_EventCreate(DALSYS_EVENT_ATTR_NORMAL, &ev[0], nullptr) != DAL_SUCCESS) {
    KVT("[KVT]Create Event Failed!");
    return TF_RESULT_FAIL;
  }
  if (DALSYS_EventCreate(DALSYS_EVENT_ATTR_TIMEOUT_EVENT, &ev[1], nullptr) != DAL_SUCCESS) {
    KVT("[KVT]TimeOut Event Create Failed!");
    DALSYS_DestroyObject(ev[0]);
    return TF_RESULT_FAIL;
  }
  KVT("%s", kLines[processor]);
  const char* event = kEvents[processor][type];
  const RCEVT_SIGEX_SIGDAL sig = {ev[0]};
  rcevt_register_signal_name(event, RCEVT_SIGEX_TYPE_SIGDAL, &sig);
  uint32_t idx = 0;
  uint32_t result = TF_RESULT_FAIL;
  const DALResult r = DALSYS_EventMultipleWait(ev, 2, 20000000, &idx);
  if (r == DAL_ERROR_TIMEOUT) {
    KVT("DalSys Wait Failed with TIME OUT:%d, indx:%d", static_cast<int>(r), static_cast<int>(idx));
  } else if (r != DAL_SUCCESS) {
    KVT("[KVT]Invalid Result:%d, Index:%d", static_cast<int>(r), static_cast<int>(idx));
    if (DALSYS_EventCtrl(ev[0], DALSYS_EVENT_CTRL_RESET) != DAL_SUCCESS) KVT("[KVT]DAL Signal Clear Failed!");
  } else {
    DALSYS_EventCtrl(ev[0], DALSYS_EVENT_CTRL_RESET);
    KVT("[KVT]****PROCESSOR RESTARTED SIGNAL RECEIVED****");
    uint32_t size = 0;
    const char* reason = static_cast<const char*>(smem_get_item(SMEM_SSR_REASON_WCNSS0, &size));
    if (!reason) {
      KVT("The buffer was not allocated for smem item: %d", static_cast<int>(SMEM_SSR_REASON_WCNSS0));
    } else {
      char text[81];
      const uint32_t n = size < 80 ? size : 80;
      std::memcpy(text, reason, n);
      text[n] = 0;
      KVT("Subsystem Failure Reason: %s..", text);
      KVT("Buffer Size returned: %d", static_cast<int>(size));
      result = TF_RESULT_PASS;
    }
    rcevt_signal_name("ssr:ack");
    KVT("[KVT]SSR End to End Test Ended");
  }
  // The event leaves the start-up event's list before it is destroyed.
  rcevt_unregister_signal_name(event, RCEVT_SIGEX_TYPE_SIGDAL, &sig);
  DALSYS_DestroyObject(ev[1]);
  DALSYS_DestroyObject(ev[0]);
  return result;
}

// --- Records --------------------------------------------------------------------------
const TF_TestAttributes kAttrs = {75, 0, 0};
const TF_ParamDesc kStackP[] = {{"0", "stack_log", "0 no stack detail, 1 stack detail"}};
const TF_ParamDesc kTimerP[] = {{"2", "timer value [ms]", nullptr}};
const TF_ParamDesc kSsrP[] = {{"3", "Processor", "0 modem, 1 audio subsystem, 2 this subsystem"},
                              {"3", "Type", "0 before shutdown, 1 after power-up"}};
const TF_TestHelp hStack = {"stack protection", 1, kStackP};
const TF_TestHelp hTimer = {"stability", 1, kTimerP};
const TF_TestHelp hSsr = {"SSR end to end", 2, kSsrP};

#define KVT_TEST(var, name, fn, help) \
  const TF_TestCase var = {name, reinterpret_cast<TF_AnyFunction>(fn), &help, &kAttrs, TF_KIND_SIMPLE}
KVT_TEST(tStack1, "[KVT]CM Stack Protection test1 - search guard in stack", stack_test1, hStack);
KVT_TEST(tStack2, "[KVT]CM Stack Protection test2 - search guard and make stack overflow", stack_test2, hStack);
KVT_TEST(tTimerDef2, "[KVT]TimerDef2", timer_def2, hTimer);
KVT_TEST(tSsrFatal, "[KVT]SsrErrFatalOnKeltro", ssr_fatal, hTimer);
KVT_TEST(tSsrRandom, "[KVT]SsrErrAtRandIntrvl", ssr_random, hTimer);
KVT_TEST(tTcxo, "[KVT]DaltfSysFeatureTcxoTest", tcxo_test, hTimer);
KVT_TEST(tSsrE2e, "[KVT]SSRendToendTest", ssr_end_to_end, hSsr);

const TF_TestCase* const kStack[] = {&tStack1, &tStack2};
const TF_TestCase* const kTimerDef2[] = {&tTimerDef2};
const TF_TestCase* const kRestart[] = {&tSsrFatal, &tSsrRandom};
const TF_TestCase* const kSysFeature[] = {&tTcxo, &tSsrE2e};

}  // namespace

const tf_test_list tf_list_stack_protection = {kStack, 2};
const tf_test_list tf_list_timer_def2 = {kTimerDef2, 1};
const tf_test_list tf_list_restart_stability = {kRestart, 2};
const tf_test_list tf_list_sysfeature_restart = {kSysFeature, 2};

uint16_t tf_kvt_lfsr_next(void) {
  const uint16_t s = g_lfsr;
  const uint16_t bit = static_cast<uint16_t>((s ^ (s >> 2) ^ (s >> 3) ^ (s >> 5)) & 1u);
  g_lfsr = static_cast<uint16_t>((s >> 1) | (bit << 15));
  return g_lfsr;
}
void tf_kvt_lfsr_seed(uint16_t seed) { g_lfsr = seed; }
uint64_t tf_kvt_tcxo_armed_ticks(void) { return g_tcxo_armed; }
