// The diag service suite ("diag" of the services tests): stress tests that run up
// to six tasks sending debug messages, events or log packets through the real diag
// paths at a given rate, the log and message mask reads, and the mask-change
// notifications. The stress tasks share their counters through the kernel's
// atomic operations, so the counts the test checks are exact.
#include <cstdlib>
#include <cstring>

#include "atomic_ops.h"
#include "diaglog.h"
#include "event.h"
#include "msg_const.h"
#include "oru_timer.h"
#include "osal.h"
#include "rcevt.h"
#include "tf_suite_seams.h"

namespace {

// Each test entry point takes its parameters as decimal strings, does its work and ends with a
// pass, fail or bad-parameter result. The three stress tests share one driver, stress(), which
// fills a slot per task in g_threads, registers any listeners, starts the tasks, polls until every
// slot is done, removes the listeners and then compares counts. The tasks run stress_body(), which
// sends one item per iteration and sets its slot's done flag last. Because the slots, listener
// counters and notification records are globals reused by each run, two stress runs must not
// overlap. The tables at the end describe the six tests and their parameters to the test
// framework.
#define KVT(...) DalTF_Printf(TF_PRINTF_RESERVED, __VA_ARGS__)

constexpr uint32_t kThreads = 6;
// Six shared parameters followed by a priority and an id for each of the six slots: 6 + 2 * 6 =
// 18. All 18 must be passed even when fewer threads run, because stress() reads every slot's pair.
constexpr uint32_t kStressParams = 18;
constexpr uint32_t kMaxEventId = 2511;
constexpr uint32_t kEndEvent = 1752;
constexpr uint16_t kSsidDiag = 7;

enum class Kind { Msg, Event, Log };

// One slot per stress task, holding its control block, its settings and its stack. stress() fills
// it before the task starts; from then on the task writes only iteration and done, and the test
// task reads them.
struct StressThread {
  osal_tcb_t tcb;
  uint32_t priority;
  uint32_t id;  // SSID or event id (the log code for the log stress)
  uint32_t test_case, iterations, sleep_ms, burst;
  // Counts from 1 and ends one past the requested number, so 3 iterations leave 4 here. stress()
  // relies on that final value to tell that the loop ran to its end.
  volatile uint32_t iteration;
  // 0 while the task still has work, 1 when it has finished, was never needed or could not be
  // created. stress() waits for all six slots, so each of these paths has to set it.
  volatile uint32_t done;
  uint8_t stack[1024];
};
StressThread g_threads[kThreads];
const char* const kThreadNames[kThreads] = {"DIAG_TEST_1", "DIAG_TEST_2", "DIAG_TEST_3",
                                             "DIAG_TEST_4", "DIAG_TEST_5", "DIAG_TEST_6"};

// Two listener sets: the first serves message case 24, event case 2 and log case
// 8, the second message case 25, event case 3 and log case 9. The diag service
// has event and log listeners only, so the message sets register none.
struct ListenerSet {
  // Raised atomically by the listener callbacks, which may run for several sending tasks, and
  // cleared by stress() at the start of each listener case.
  volatile uint32_t messages, events, logs;
  // How many listeners to register per id, and also the factor for the expected count. It may not
  // exceed 2, the number of Listener records each set has in g_listeners.
  uint32_t message_listeners, event_listeners, log_listeners;
};
ListenerSet g_sets[2] = {{0, 0, 0, 0, 1, 1}, {0, 0, 0, 0, 2, 2}};

// One record per listener, so that the service keeps them apart.
struct Listener {
  ListenerSet* set;
};
// The first index is the set's position in g_sets; listen() picks the row by comparing the set
// pointer, so the two arrays must keep the same order. The first set registers one listener and so
// uses only the first record of its row.
Listener g_listeners[2][2] = {{{&g_sets[0]}, {&g_sets[0]}}, {{&g_sets[1]}, {&g_sets[1]}}};

// The last argument is the Listener record given at registration; it leads to the set whose
// counter is raised. With two listeners on one id, a single event therefore adds 2 to the same
// counter.
void heard_event(uint32_t, uint64_t, const void*, uint8_t, void* l) {
  atomic_inc(&static_cast<Listener*>(l)->set->events);
}
void heard_log(uint16_t, const void*, uint32_t, void* l) { atomic_inc(&static_cast<Listener*>(l)->set->logs); }

// --- Message descriptors --------------------------------------------------------------
#define KVT_MSG_DESC(fmt) {__LINE__, kSsidDiag, 0x4, fmt, "services_daltf_diag_tests"}
// Indexed by message case minus 1, and the entry for case c has c format arguments. __LINE__
// expands where the macro is used, so each record carries the line of its own entry.
const msg_const_record kMsgArgs[9] = {
    KVT_MSG_DESC("MSG_1 Test. Iter: %d"),
    KVT_MSG_DESC("MSG_2 Test. Iter: %d, Requested Iter: %d"),
    KVT_MSG_DESC("MSG_3 Test. Iter: %d, Requested Iter: %d, %d"),
    KVT_MSG_DESC("MSG_4 Test. Iter: %d, Requested Iter: %d, %d, %d"),
    KVT_MSG_DESC("MSG_5 Test. Iter: %d, Requested Iter: %d, %d, %d, %d"),
    KVT_MSG_DESC("MSG_6 Test. Iter: %d, Requested Iter: %d, %d, %d, %d, %d"),
    KVT_MSG_DESC("MSG_7 Test. Iter: %d, Requested Iter: %d, %d, %d, %d, %d, %d"),
    KVT_MSG_DESC("MSG_8 Test. Iter: %d, Requested Iter: %d, %d, %d, %d, %d, %d, %d"),
    KVT_MSG_DESC("MSG_9 Test. Iter: %d, Requested Iter: %d, %d, %d, %d, %d, %d, %d, %d"),
};
// Indexed by message case minus 10. The last entry ends in %s, so case 17 must pass a string as
// its final argument where the others pass integers.
const msg_const_record kMsgSprintf[8] = {
    KVT_MSG_DESC("MSG_SPRINTF_1 Test. Iter: %d"),
    KVT_MSG_DESC("MSG_SPRINTF_2 Test. Iter: %d, Requested Iter: %d"),
    KVT_MSG_DESC("MSG_SPRINTF_3 Test. Iter: %d, Requested Iter: %d, %d"),
    KVT_MSG_DESC("MSG_SPRINTF_4 Test. Iter: %d, Requested Iter: %d, %d, %d"),
    KVT_MSG_DESC("MSG_SPRINTF_5 Test. Iter: %d, Requested Iter: %d, %d, %d, %d"),
    KVT_MSG_DESC("MSG_SPRINTF_6 Test. Iter: %d, Requested Iter: %d, %d, %d, %d, %d"),
    KVT_MSG_DESC("MSG_SPRINTF_7 Test. Iter: %d, Requested Iter: %d, %d, %d, %d, %d, %d"),
    KVT_MSG_DESC("MSG_SPRINTF_8 Test. Iter: %d, Requested Iter: %d, %d, %d, %d, %d, %d, %s"),
};
struct SsidMessages {
  uint16_t ssid;
  msg_const_record high, error;
};
// For the cases that take their SSID from the slot's id. Each SSID has one record with mask 0x4
// and one with 0x8, so an iteration sends two messages, which is where the factor 2 in the
// expected count of stress() comes from.
const SsidMessages kSsidMessages[] = {
    {7,
     {__LINE__, 7, 0x4, "Diag MSG_SSID_DIAG message Iter: %d ", "services_daltf_diag_tests"},
     {__LINE__, 7, 0x8, "Diag MSG_SSID_DIAG message Iter: %d ", "services_daltf_diag_tests"}},
    {6023,
     {__LINE__, 6023, 0x4, "Diag MSG_SSID 6023 message Iter: %d ", "services_daltf_diag_tests"},
     {__LINE__, 6023, 0x8, "Diag MSG_SSID 6023 message Iter: %d ", "services_daltf_diag_tests"}},
    {6502,
     {__LINE__, 6502, 0x4, "Diag MSG_SSID 6502 message Iter: %d ", "services_daltf_diag_tests"},
     {__LINE__, 6502, 0x8, "Diag MSG_SSID 6502 message Iter: %d ", "services_daltf_diag_tests"}},
};

// Sends the message or messages of one iteration. Cases 0, 24 and 25 look up the slot's id as an
// SSID; cases 1 to 17 use fixed descriptors on kSsidDiag and ignore the id. Any other case number
// sends nothing, yet its iterations still count, so such a run can pass.
void send_message(const StressThread& t, uint32_t iter) {
  const uint32_t c = t.test_case, req = t.iterations;
  if (c == 0 || c == 24 || c == 25) {
    for (const SsidMessages& m : kSsidMessages) {
      if (m.ssid != t.id) continue;
      msg_send_args_1(&m.high, iter);
      msg_send_args_1(&m.error, iter);
      return;
    }
    KVT("[KVT]Not supported SSID");
    return;
  }
  if (c == 1) msg_send_args_1(&kMsgArgs[0], iter);
  else if (c == 2) msg_send_args_2(&kMsgArgs[1], iter, req);
  else if (c == 3) msg_send_args_3(&kMsgArgs[2], iter, req, 1);
  else if (c >= 4 && c <= 9) {
    // The count handed to msg_send_var must equal both the number of values after it and the
    // number of %d in the descriptor. Case 5, for example, uses kMsgArgs[4] with iter, req, 1, 2
    // and 3.
    const msg_const_record* d = &kMsgArgs[c - 1];
    switch (c) {
      case 4: msg_send_var(d, 4, iter, req, 1u, 2u); break;
      case 5: msg_send_var(d, 5, iter, req, 1u, 2u, 3u); break;
      case 6: msg_send_var(d, 6, iter, req, 1u, 2u, 3u, 4u); break;
      case 7: msg_send_var(d, 7, iter, req, 1u, 2u, 3u, 4u, 5u); break;
      case 8: msg_send_var(d, 8, iter, req, 1u, 2u, 3u, 4u, 5u, 6u); break;
      default: msg_send_var(d, 9, iter, req, 1u, 2u, 3u, 4u, 5u, 6u, 7u); break;
    }
  } else if (c >= 10 && c <= 17) {
    const msg_const_record* d = &kMsgSprintf[c - 10];
    // The formats use %d, so the unsigned counters are converted to int before they go through the
    // variable argument list.
    const int i = static_cast<int>(iter), r = static_cast<int>(req);
    switch (c) {
      case 10: msg_send_sprintf(d, i); break;
      case 11: msg_send_sprintf(d, i, r); break;
      case 12: msg_send_sprintf(d, i, r, 1); break;
      case 13: msg_send_sprintf(d, i, r, 1, 2); break;
      case 14: msg_send_sprintf(d, i, r, 1, 2, 3); break;
      case 15: msg_send_sprintf(d, i, r, 1, 2, 3, 4); break;
      case 16: msg_send_sprintf(d, i, r, 1, 2, 3, 4, 5); break;
      default: msg_send_sprintf(d, i, r, 1, 2, 3, 4, 5, "text"); break;
    }
  }
}

void send_event(const StressThread& t, uint32_t iter) {
  // An id above the limit is reported and skipped, but the iteration still counts. Without
  // listeners the run can pass; with them it fails, as with id 3000 and 2 iterations, where 0
  // events are heard and 2 expected.
  if (t.id > kMaxEventId) {
    KVT("[KVT]Event ID %u is not supported /n", t.id);
    return;
  }
  // Twelve bytes: the iteration, the task's priority and the requested iterations. Cases 0, 2 and
  // 3 send the bare event, and every other case attaches this payload.
  const uint32_t payload[3] = {iter, t.priority, t.iterations};
  if (t.test_case == 0 || t.test_case == 2 || t.test_case == 3)
    event_send(t.id);
  else
    event_send_payload(t.id, sizeof payload, payload);
}

// Payload size in bytes for a log case, without the 12 bytes that send_log() adds for the record's
// header. 0 marks a case number that has no size, and send_log() then sends nothing.
uint32_t log_bytes(uint32_t test_case) {
  static const uint32_t kSizes[8] = {512, 64, 128, 256, 1024, 2048, 4096, 6144};
  if (test_case < 8) return kSizes[test_case];
  if (test_case == 8 || test_case == 9) return 512;
  return 0;
}

void send_log(const StressThread& t, uint32_t iter) {
  const uint32_t bytes = log_bytes(t.test_case);
  if (!bytes) {
    KVT("[KVT]Invalid test case number:%u", t.test_case);
    return;
  }
  // The record starts with a 12-byte header and the payload follows, so case 1 with 64 bytes
  // allocates 76. When no record is available, this iteration's packet is dropped but still
  // counted as an iteration; a listener case then shows the loss in its total.
  uint8_t* rec = static_cast<uint8_t*>(diaglog_alloc(static_cast<uint16_t>(t.id), bytes + 12));
  if (!rec) return;
  uint8_t* payload = rec + 12;
  const uint32_t head[3] = {iter, t.priority, t.iterations};
  std::memcpy(payload, head, sizeof head);
  // Cases 1 to 7 fill everything after the 12-byte head. The sizes are multiples of 4, so the
  // words reach the exact end: for 64 bytes, 13 words cover offsets 12 to 63. On a little-endian
  // target the bytes read 7E BA AB 7E.
  if (t.test_case >= 1 && t.test_case <= 7) {
    const uint32_t fill = 0x7EABBA7E;
    for (uint32_t at = 12; at + 4 <= bytes; at += 4) std::memcpy(payload + at, &fill, 4);
  }
  // Hands the finished record to the log service, so head and fill must be written before this
  // call.
  diaglog_commit(rec);
}

// Common body of all stress tasks: send in bursts, announce the end with an event, wait, then set
// done. Nothing may touch the slot after done is set, because a later run clears it.
void stress_body(StressThread* t, Kind kind) {
  KVT("[KVT]Iterations: %u, Sleep: %u, Msg before sleep: %u", t->iterations, t->sleep_ms, t->burst);
  uint32_t in_burst = 0;
  for (t->iteration = 1; t->iteration <= t->iterations; t->iteration = t->iteration + 1) {
    if (kind == Kind::Msg) send_message(*t, t->iteration);
    else if (kind == Kind::Event) send_event(*t, t->iteration);
    else send_log(*t, t->iteration);
    // Sleeps after each full burst. With 3 iterations and a burst of 2, the only sleep comes after
    // iteration 2. A burst of 0 never sleeps inside the loop.
    if (t->burst && ++in_burst == t->burst) {
      in_burst = 0;
      oru_sleep(t->sleep_ms);
    }
  }
  oru_sleep(1000);
  // The loop has ended, so this is the requested iterations plus one, sent as the payload of the
  // closing event.
  const uint32_t end_word = t->iteration;
  event_send_payload(kEndEvent, sizeof end_word, &end_word);
  oru_sleep(1000);
  if (kind == Kind::Msg && (t->test_case == 24 || t->test_case == 25)) oru_sleep(10000);
  // Must stay last. stress() removes the listeners and reads the counters once all flags are set,
  // so the sleeps above leave time for items still on their way to be heard.
  atomic_test_and_set(&t->done, 1);
}
// The kernel passes a task one parameter, which carries the slot's address; stress() stores it
// there with the matching cast.
void DalTFDiagMsgTestThread(oru_task_param_type p) { stress_body(reinterpret_cast<StressThread*>(p), Kind::Msg); }
void DalTFDiagEventTestThread(oru_task_param_type p) { stress_body(reinterpret_cast<StressThread*>(p), Kind::Event); }
void DalTFDiagLogStressTestThread(oru_task_param_type p) {
  stress_body(reinterpret_cast<StressThread*>(p), Kind::Log);
}

// A null argument, or text that does not start with a number, reads as 0. The range checks in
// stress() then reject it as a thread count.
uint32_t dec(const char* s) { return static_cast<uint32_t>(std::strtoul(s ? s : "", nullptr, 10)); }
uint32_t end(bool pass) {
  KVT(pass ? "[KVT]Test passed.\n" : "[KVT]Test failed.\n");
  return pass ? TF_RESULT_PASS : TF_RESULT_FAIL;
}
// Prints the failure text itself, so callers return their result directly instead of going through
// end(), which would print it twice.
bool count_ok(uint32_t argc, uint32_t want) {
  if (argc == want) return true;
  KVT("[KVT]#of input parameters incorrect: exp %d, got %d", static_cast<int>(want), static_cast<int>(argc));
  KVT("[KVT]Test failed.\n");
  return false;
}

// The listener set of a case, or null.
ListenerSet* set_of(Kind kind, uint32_t test_case) {
  // The second set always serves the case after the first one. For logs, case 9 is 8 + 1 and gives
  // g_sets[1], while case 7 gives null and runs without listeners.
  const uint32_t first = kind == Kind::Msg ? 24 : kind == Kind::Event ? 2 : 8;
  if (test_case == first) return &g_sets[0];
  if (test_case == first + 1) return &g_sets[1];
  return nullptr;
}

// Registers (or removes) the set's listeners for the ids of the first `threads` slots.
// The removal runs after every thread is done, so it goes by the slots used, not by
// the done flags (which would remove nothing and leave a later run counting twice).
void listen(Kind kind, ListenerSet* set, bool on, uint32_t threads) {
  for (uint32_t t = 0; t < threads && t < kThreads; ++t) {
    const StressThread& th = g_threads[t];
    // Zero for messages, which makes the inner loop do nothing; its else branch is therefore
    // reached for logs only.
    const uint32_t n = kind == Kind::Event ? set->event_listeners : kind == Kind::Log ? set->log_listeners : 0;
    // One registration per listener and id; a second thread with the same id shares them.
    bool seen = false;
    // Looks for the same id in an earlier slot. Two threads on event 100 register once per
    // listener, and each registration hears both threads; registering per slot would double the
    // count.
    for (uint32_t k = 0; k < t; ++k) seen = seen || g_threads[k].id == th.id;
    if (seen) continue;
    for (uint32_t i = 0; i < n; ++i) {
      // The record's address tells the listeners apart, so removal must pass the same callback and
      // address as registration did.
      void* data = &g_listeners[set == &g_sets[0] ? 0 : 1][i];
      if (kind == Kind::Event)
        on ? event_listener_add(th.id, heard_event, data) : event_listener_remove(th.id, heard_event, data);
      else
        on ? diaglog_listener_add(static_cast<uint16_t>(th.id), heard_log, data)
           : diaglog_listener_remove(static_cast<uint16_t>(th.id), heard_log, data);
    }
  }
}

uint32_t stress(const char* name, Kind kind, uint32_t argc, const char* argv[]) {
  KVT("[KVT]Executing %s.\n", name);
  // The stress tests answer a wrong parameter count with a fail, while the status and notification
  // tests answer it with bad parameters. A thread count out of range gives bad parameters here
  // too.
  if (!count_ok(argc, kStressParams)) return TF_RESULT_FAIL;
  uint32_t cores = dec(argv[0]);
  if (cores < 1 || cores > 3) {
    KVT("[KVT]Not supported number of cores. Default to 1 /n");
    cores = 1;
  }
  const uint32_t threads = dec(argv[1]);
  if (threads < 1 || threads > kThreads) {
    KVT("[KVT]Entered number of threads is not supported./n");
    return TF_RESULT_BAD_PARAMS;
  }
  const uint32_t test_case = dec(argv[2]), iterations = dec(argv[3]), sleep_ms = dec(argv[4]), burst = dec(argv[5]);
  ListenerSet* set = set_of(kind, test_case);
  volatile uint32_t* heard = nullptr;
  if (set) {
    // Points at the one counter this kind of run checks. It is cleared before the listeners are
    // registered and the tasks started, so it covers this run only.
    heard = kind == Kind::Msg ? &set->messages : kind == Kind::Event ? &set->events : &set->logs;
    *heard = 0;
    KVT(kind == Kind::Msg ? "[KVT]Messages listened: %d \n" : kind == Kind::Event ? "[KVT]Events listened: %d \n"
                                                                                : "[KVT]Logs listened: %d \n",
        static_cast<int>(*heard));
  }
  for (uint32_t i = 0; i < kThreads; ++i) {
    StressThread& t = g_threads[i];
    std::memset(static_cast<void*>(&t), 0, sizeof t);
    // Slots beyond the thread count start out done, because the wait below looks at all six.
    t.done = i < threads ? 0 : 1;
    // The pairs start at argv[6], so slot 2 reads its priority from argv[10] and its id from
    // argv[11].
    t.priority = dec(argv[6 + 2 * i]);
    t.id = dec(argv[7 + 2 * i]);
    // Log codes are 16 bits wide. Cutting here, before listen() compares ids, makes two ids that
    // differ only in their upper bits count as one code. Event ids are left whole, so 65541 is
    // still refused instead of being sent as event 5.
    if (kind == Kind::Log) t.id &= 0xFFFF;
    t.test_case = test_case;
    t.iterations = iterations;
    t.sleep_ms = sleep_ms;
    t.burst = burst;
  }
  // Registered before any task exists, so that the first item is already heard.
  if (set) listen(kind, set, true, threads);
  const oru_task_func_type entry = kind == Kind::Msg     ? DalTFDiagMsgTestThread
                                   : kind == Kind::Event ? DalTFDiagEventTestThread
                                                         : DalTFDiagLogStressTestThread;
  bool created = true;
  for (uint32_t i = 0; i < threads; ++i) {
    StressThread& t = g_threads[i];
    // Stack and parameter both point into the global slot, which outlives this function's locals
    // while the task runs.
    osal_thread_attr_t attr = {sizeof t.stack, entry, reinterpret_cast<oru_task_param_type>(&t), t.priority,
                               t.stack,        kThreadNames[i], 0, 0};
    // A slot whose task could not be created is marked done, or the wait below would never end.
    // Tasks already started run to completion, and the test fails only after they are finished and
    // the listeners removed.
    if (osal_create_thread(&t.tcb, &attr) != OSAL_SUCCESS) {
      KVT("[KVT]Failed to create thread");
      t.done = 1;
      created = false;
    }
  }
  for (;;) {
    bool all = true;
    for (const StressThread& t : g_threads) all = all && t.done;
    if (all) break;
    oru_sleep(10);
  }
  if (set) listen(kind, set, false, threads);
  if (!created) return end(false);
  bool pass = true;
  for (uint32_t i = 0; i < threads; ++i) {
    KVT("[KVT]Iteration count: %d \n", static_cast<int>(g_threads[i].iteration));
    // The counter stops one past the last iteration, hence the + 1.
    pass = pass && g_threads[i].iteration == iterations + 1;
  }
  if (set) {
    const uint32_t listeners =
        kind == Kind::Msg ? set->message_listeners : kind == Kind::Event ? set->event_listeners : set->log_listeners;
    // Every listener hears every item of every thread: 2 listeners, 4 iterations and 2 threads
    // give 16. Messages count twice per iteration for their two masks, but with no message
    // listeners the product is 0.
    const uint32_t expected = listeners * iterations * threads * (kind == Kind::Msg ? 2 : 1);
    KVT(kind == Kind::Msg     ? "[KVT]Listened messages: %d, expected: %d.\n"
        : kind == Kind::Event ? "[KVT]Listened events: %d, expected: %d.\n"
                              : "[KVT]Listened logs: %d, expected: %d.\n",
        static_cast<int>(*heard), static_cast<int>(expected));
    pass = pass && *heard == expected;
  }
  return end(pass);
}

uint32_t f3_msg_test(uint32_t argc, const char* argv[]) {
  return stress("[KVT]DalTFDiagF3Msg1Test", Kind::Msg, argc, argv);
}
uint32_t event_test(uint32_t argc, const char* argv[]) {
  return stress("[KVT]DalTFDiagEventTest", Kind::Event, argc, argv);
}
uint32_t log_stress_test(uint32_t argc, const char* argv[]) {
  return stress("[KVT]DalTFDiagLogStressTest", Kind::Log, argc, argv);
}

uint32_t log_status_test(uint32_t argc, const char* argv[]) {
  KVT("[KVT]Executing %s.\n", "[KVT]DalTFDiagLogStatusTest");
  if (!count_ok(argc, 2)) return TF_RESULT_BAD_PARAMS;
  const uint32_t test_case = dec(argv[0]);
  const uint16_t code = static_cast<uint16_t>(dec(argv[1]));
  // Any status other than 1 counts as disabled. The test case states which answer is wanted, 1 for
  // enabled and 0 for disabled, so any other case number fails either way.
  if (diaglog_status(code) == 1) {
    KVT("[KVT]Log code 0x%X is enabled.\n", code);
    return end(test_case == 1);
  }
  KVT("[KVT]Log code 0x%X is disabled.\n", code);
  return end(test_case == 0);
}

uint32_t msg_status_test(uint32_t argc, const char* argv[]) {
  KVT("[KVT]Executing %s.\n", "[KVT]DalTFDiagMsgStatusTest");
  if (!count_ok(argc, 3)) return TF_RESULT_BAD_PARAMS;
  const uint32_t test_case = dec(argv[0]);
  const uint16_t ssid = static_cast<uint16_t>(dec(argv[1]));
  // The mask is read as decimal, like all parameters, so "4" asks about mask 0x4. The verdict
  // works as in log_status_test().
  if (msg_status(ssid, dec(argv[2])) == 1) {
    KVT("[KVT]SSID %d, is enabled.\n", ssid);
    return end(test_case == 1);
  }
  KVT("[KVT]SSID %d is disabled.\n", ssid);
  return end(test_case == 0);
}

// Notifications: the log, message and event mask changes on signals of their own.
constexpr oru_sigs_type kLogSig = 0x100, kMsgSig = 0x200, kEventSig = 0x400;
// Global because the event service is given the address of each record, and a registration from
// cases 0 to 3 has to stay valid for a later run that waits in cases 4 to 7.
RCEVT_SIGEX_SIGORU g_notify[3];

// Ties one mask-change event to its own signal on the calling task; the index selects the name,
// the signal and the record together. The waiting cases wait on their own task's signals, so
// registration and wait must run on the same task.
bool register_notify(uint32_t which, const char* fail) {
  static const char* const kNames[3] = {"diag:log_mask_change", "diag:msg_mask_change", "diag:event_mask_change"};
  static const oru_sigs_type kSigs[3] = {kLogSig, kMsgSig, kEventSig};
  g_notify[which] = {oru_self(), kSigs[which]};
  KVT("[KVT]Sigex Mask: 0x%X", static_cast<unsigned>(kSigs[which]));
  if (rcevt_register_signal_name(kNames[which], RCEVT_SIGEX_TYPE_SIGORU, &g_notify[which])) return true;
  KVT("%s", fail);
  return false;
}

uint32_t mask_notify_test(uint32_t argc, const char* argv[]) {
  KVT("[KVT]Executing %s.\n", "[KVT]DalTFDiagMaskChangeNotificationTest");
  if (!count_ok(argc, 1)) return TF_RESULT_BAD_PARAMS;
  const uint32_t test_case = dec(argv[0]);
  switch (test_case) {
    case 0: return end(register_notify(0, "[KVT]Log notification registration failed\n"));
    case 1: return end(register_notify(1, "[KVT]Message mask notification registration failed\n"));
    case 2: return end(register_notify(2, "[KVT]event notification registration failed\n"));
    case 3:
      // Stops at the first registration that fails; the remaining ones are then not attempted.
      return end(register_notify(0, "[KVT]Log mask notification registration failed\n") &&
                 register_notify(1, "[KVT]Message mask notification registration failed\n") &&
                 register_notify(2, "[KVT]Event mask notification registration failed\n"));
    case 4:
    case 5:
    case 6:
    case 7: {
      // This table and kWaitSigs are both indexed by the test case minus 4, so case 5 prints the
      // message text and waits for 0x200. Case 7 waits for any of the three, 0x700.
      static const char* const kWaits[4] = {"[KVT]Waiting for log mask change notification. TC:%u\n",
                                            "[KVT]Waiting for message mask change notification. TC:%u\n",
                                            "[KVT]Waiting for event mask change notification. TC:%u\n",
                                            "[KVT]Waiting for any mask change notification. TC:%u\n"};
      static const oru_sigs_type kWaitSigs[4] = {kLogSig, kMsgSig, kEventSig, kLogSig | kMsgSig | kEventSig};
      KVT(kWaits[test_case - 4], test_case);
      // Blocks without a timeout until a wanted signal is set, and returns at once if the change
      // came before the wait. The mask drops signals that do not belong to the notifications.
      const oru_sigs_type got = oru_wait(kWaitSigs[test_case - 4]) & (kLogSig | kMsgSig | kEventSig);
      KVT("[KVT]Signals: 0x%X", static_cast<unsigned>(got));
      struct Works {
        oru_sigs_type sig;
        const char* text;
      };
      static const Works kWorks[3] = {{kLogSig, "[KVT]Log notification works"},
                                      {kMsgSig, "[KVT]Message notification works"},
                                      {kEventSig, "[KVT]Event notification works"}};
      for (const Works& w : kWorks) {
        if (!(got & w.sig)) continue;
        KVT("%s", w.text);
        // A signal stays set until it is reset. Left set, it would make the next waiting case
        // return without a new mask change.
        KVT("[KVT]osal_reset_sigs return_val= %d", osal_reset_sigs(oru_self(), w.sig, nullptr));
      }
      return end(true);
    }
    default:
      KVT("[KVT]Unsupported test case\n");
      return TF_RESULT_BAD_PARAMS;
  }
}

// --- Records --------------------------------------------------------------------------
const TF_TestAttributes kAttrs = {75, 0, 0};
// Expands to two descriptors per thread, the priority and the id. Adjacent literals join, so
// KVT_THREAD_P(1, "SSID") names them "Thread1 priority" and "Thread1 SSID".
#define KVT_THREAD_P(n, id) {"2", "Thread" #n " priority", nullptr}, {"2", "Thread" #n " " id, nullptr}
const TF_ParamDesc kMsgP[] = {{"2", "Number of cores", "1-3"},
                              {"2", "Number of threads", "1-5"},
                              {"2", "Test case type", "0-17, 18-21 deprecated"},
                              {"2", "Iterations", nullptr},
                              {"2", "Sleep", nullptr},
                              {"2", "Msg/burst", nullptr},
                              KVT_THREAD_P(1, "SSID"),
                              KVT_THREAD_P(2, "SSID"),
                              KVT_THREAD_P(3, "SSID"),
                              KVT_THREAD_P(4, "SSID"),
                              KVT_THREAD_P(5, "SSID"),
                              KVT_THREAD_P(6, "SSID")};
const TF_ParamDesc kEventP[] = {{"2", "Number of cores", "1-3"},
                                {"2", "Number of threads", "1-6"},
                                {"2", "Test case type", "0 no payload, 1 payload, 2 and 3 listeners"},
                                {"2", "Iterations", nullptr},
                                {"2", "Sleep", nullptr},
                                {"2", "Msg/burst", nullptr},
                                KVT_THREAD_P(1, "Event ID"),
                                KVT_THREAD_P(2, "Event ID"),
                                KVT_THREAD_P(3, "Event ID"),
                                KVT_THREAD_P(4, "Event ID"),
                                KVT_THREAD_P(5, "Event ID"),
                                KVT_THREAD_P(6, "Event ID")};
const TF_ParamDesc kLogP[] = {{"2", "Number of cores", "1-3"},
                              {"2", "Number of threads", "1-6"},
                              {"2", "Test case type", "0-8 packet sizes (8: 8.5 KB), 9 and 10 listeners"},
                              {"2", "Iterations", nullptr},
                              {"2", "Sleep", nullptr},
                              {"2", "Logs/burst", nullptr},
                              KVT_THREAD_P(1, "Event ID"),
                              KVT_THREAD_P(2, "Event ID"),
                              KVT_THREAD_P(3, "Event ID"),
                              KVT_THREAD_P(4, "Event ID"),
                              KVT_THREAD_P(5, "Event ID"),
                              KVT_THREAD_P(6, "Event ID")};
const TF_ParamDesc kLogStatusP[] = {{"2", "Test case type", "VerifyMaskIsDisabled [0], VerifyMaskIsEnabled [1]"},
                                    {"2", "Log code", nullptr}};
const TF_ParamDesc kMsgStatusP[] = {{"2", "Test case type", "VerifyMaskIsDisabled [0], VerifyMaskIsEnabled [1]"},
                                    {"2", "SSID", nullptr},
                                    {"2", "Mask", nullptr}};
const TF_ParamDesc kNotifyP[] = {{"2", "Test case type", "0-7"}};
// The number is the length of the parameter table: 6 shared entries plus 12 from the thread macro.
// It has to change together with the table and kStressParams.
const TF_TestHelp hMsg = {"Diag F3 MSG Stress test", 18, kMsgP};
const TF_TestHelp hEvent = {"Diag Event Stress test", 18, kEventP};
const TF_TestHelp hLogStatus = {"Diag Log Status test", 2, kLogStatusP};
const TF_TestHelp hMsgStatus = {"Diag Message Status test", 3, kMsgStatusP};
const TF_TestHelp hNotify = {"Register for diag mask change notification test", 1, kNotifyP};
const TF_TestHelp hLog = {"Diag Log Stress test", 18, kLogP};

// Defines one test record. The function is stored through a generic function pointer type, so it
// must keep the (uint32_t, const char*[]) signature shared by all tests here. The record keeps the
// help's address, so the help must be a global.
#define KVT_TEST(var, name, fn, help) \
  const TF_TestCase var = {name, reinterpret_cast<TF_AnyFunction>(fn), &help, &kAttrs, TF_KIND_SIMPLE}
KVT_TEST(tMsg, "[KVT]DalTFDiagF3Msg1Test", f3_msg_test, hMsg);
KVT_TEST(tEvent, "[KVT]DalTFDiagEventTest", event_test, hEvent);
KVT_TEST(tLogStatus, "[KVT]DalTFDiagLogStatusTest", log_status_test, hLogStatus);
KVT_TEST(tMsgStatus, "[KVT]DalTFDiagMsgStatusTest", msg_status_test, hMsgStatus);
KVT_TEST(tNotify, "[KVT]DalTFDiagMaskChangeNotificationTest", mask_notify_test, hNotify);
KVT_TEST(tLog, "[KVT]DalTFDiagLogStressTest", log_stress_test, hLog);
const TF_TestCase* const kList[] = {&tMsg, &tEvent, &tLogStatus, &tMsgStatus, &tNotify, &tLog};

}  // namespace

// The number must equal the length of kList; a test added there is reached only when it is raised
// too.
const tf_test_list tf_list_diag_service = {kList, 6};
