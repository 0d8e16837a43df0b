// Test runs seen from the run manager's side: finished runs wait on the results
// list and their records are recycled (twenty at most kept for reuse), a run's
// argument copies and records go back to the heap, the manager's set-up and
// teardown, and where the framework's reasons for a refused start or stop go.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "apttests.h"
#include "dal_device.h"
#include "daltf_test_support.h"
#include "dalsys_test_support.h"
#include "firmware_test.h"
#include "sys_heap.h"
#include "tf_internal.h"

namespace {

using daltf_test::Bytes;
using daltf_test::Req;
using daltf_test::RunReq;
using daltf_test::Tool;

constexpr uint64_t kMs = sim::Clock::kTicksPerSecond / 1000;
constexpr const char* kOne = "[SAMPLE] Dummy Test Function One";
constexpr const char* kTwo = "[SAMPLE] Dummy Test Function Two";
constexpr const char* kSleep = "[SAMPLE] Test Sleep Function";
constexpr const char* kFailAfterN = "[SAMPLE] Test Fail After N Iters Function";

tf_finished_lists& Finished() { return *tf_the_device()->core.runs.finished; }

// Whether the system layer's event log holds the line.
bool Logged(const std::string& text) { return dalsys_test::logged_recently(text, DALSYS_LOG_SLOTS); }

int LogCount(const std::string& text) {
  int n = 0;
  for (uint32_t age = 0; age < DALSYS_LOG_SLOTS; ++age) {
    const dalsys_log_record* r = dalsys_log_recent(age);
    if (!r) break;
    char buf[256];
    dalsys_log_text(r, buf, sizeof buf);
    n += text == buf;
  }
  return n;
}

bool Printed(const diag_test::Host& host, const std::string& text) {
  const std::vector<std::string> p = daltf_test::TfPrints(host);
  return std::find(p.begin(), p.end(), "daltf:" + text) != p.end();
}

uint32_t Done(const Bytes& status) { return status.size() == 40 ? daltf_test::get32(status, 20) : 0xFFFFFFFFu; }

FW_TEST(TfRuns, FinishedRecordsAreRecycledUpToTwenty) {
  diag_test::boot(chip);
  Tool tool(chip);
  const auto tests = tool.list();
  const std::vector<std::string> names = {kOne, kTwo, kSleep, kFailAfterN,
                                          "[SAMPLE] Dummy Test Function Three",
                                          "[SAMPLE] Dummy Test Function Four"};
  uint32_t start_heap = 0, read_heap = 0;
  tool.host.component([&] { start_heap = sys_mem_heap.used_bytes; });
  // Six tests of four instances each: 24 finished runs, none read yet.
  for (const std::string& n : names) {
    std::vector<Bytes> starts;
    for (uint32_t i = 0; i < 4; ++i) starts.push_back(RunReq(i, tests.at(n), 1, 50, 0, {n.find("Three") == std::string::npos ? "1" : "pass"}));
    for (const Bytes& a : tool.ask_all(starts)) ASSERT_EQ(1, a.at(8)) << n;
    chip.run_for(200 * kMs);
  }
  uint32_t waiting = 0, spare = 0;
  tool.host.component([&] {
    waiting = Finished().results.count;
    spare = Finished().free.count;
  });
  EXPECT_EQ(24u, waiting);
  EXPECT_EQ(0u, spare);
  for (const std::string& n : names)
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(1u, Done(tool.ask(Req(4, {i, tests.at(n)})))) << n << " " << i;
  bool empty = false;
  tool.host.component([&] {
    waiting = Finished().results.count;
    spare = Finished().free.count;
    empty = !Finished().results.head && !Finished().results.tail;
    read_heap = sys_mem_heap.used_bytes;
  });
  // The twenty spare records stay allocated, the four others were freed.
  EXPECT_EQ(20 * sizeof(tf_finished), read_heap - start_heap);
  EXPECT_EQ(0u, waiting);
  EXPECT_TRUE(empty);
  EXPECT_EQ(20u, spare);
  EXPECT_FALSE(Logged("[TF] no empty spot left in the test id map table\n\n"));

  // From here on every run reuses a spare record: runs with arguments, several
  // iterations and status reads by index or for any run leave the heap as it was.
  uint32_t before = 0, after = 0;
  tool.host.component([&] { before = sys_mem_heap.used_bytes; });
  for (int round = 0; round < 2; ++round) {
    std::vector<Bytes> r = tool.ask_all({RunReq(0, tests.at(kTwo), 1, 50, 0, {"ab", "cd"}),
                                         RunReq(1, tests.at(kTwo), 3, 50, 0, {"ab", "cd", "ef"}),
                                         RunReq(0, tests.at(kFailAfterN), 5, 50, 1, {"2"}),
                                         RunReq(0, tests.at(kSleep), 2, 50, 0, {"5"})});
    for (const Bytes& a : r) ASSERT_EQ(1, a.at(8));
    chip.run_for(500 * kMs);
    EXPECT_EQ(1u, Done(tool.ask(Req(4, {0, tests.at(kTwo)}))));
    EXPECT_EQ(3u, Done(tool.ask(Req(4, {1, tests.at(kTwo)}))));
    EXPECT_EQ(3u, Done(tool.ask(Req(4, {0, tests.at(kFailAfterN)}))));
    EXPECT_EQ(2u, Done(tool.ask(Req(4))));  // the sleep run, the one left
  }
  tool.host.component([&] {
    after = sys_mem_heap.used_bytes;
    waiting = Finished().results.count;
    spare = Finished().free.count;
  });
  EXPECT_EQ(before, after);
  EXPECT_EQ(0u, waiting);
  EXPECT_EQ(20u, spare);
}

FW_TEST(TfRuns, ManagerSetUpAndTeardown) {
  diag_test::boot(chip);
  Tool tool(chip);
  tf_run_manager m;
  uint32_t before = 0, one = 0;
  tf_entry* e_one = nullptr;
  tool.host.component([&] {
    // At least one slot and at most 32 (the busy mask's bits); a refused manager
    // is left cleared.
    for (uint32_t slots : {0u, 33u}) {
      std::memset(&m, 0xA5, sizeof m);
      EXPECT_EQ(-1, tf_runs_init(&m, slots)) << slots;
      EXPECT_EQ(nullptr, m.slots) << slots;
      EXPECT_EQ(nullptr, m.finished) << slots;
      EXPECT_EQ(0u, m.valid) << slots;
    }

    before = sys_mem_heap.used_bytes;
    ASSERT_EQ(0, tf_runs_init(&m, 1));
    EXPECT_EQ(1u, m.slot_count);
    EXPECT_EQ(1u, m.valid);
    EXPECT_EQ(0u, m.busy);
    EXPECT_NE(nullptr, m.lock);
    ASSERT_NE(nullptr, m.finished);
    EXPECT_EQ(0u, m.finished->results.count);
    EXPECT_EQ(0u, m.finished->free.count);
    EXPECT_NE(nullptr, m.finished->lock);
    const tf_run_slot& s = m.slots[0];
    EXPECT_EQ(TF_SLOT_IDLE, s.state);
    EXPECT_EQ(0u, s.index);
    EXPECT_EQ(-1, s.claimed_index);
    EXPECT_EQ(&m, s.manager);
    EXPECT_NE(nullptr, s.wl);
    EXPECT_NE(nullptr, s.lock);
    EXPECT_EQ(0xFFFFFFFFu, s.stats.shortest_us);
    EXPECT_EQ(nullptr, s.entry);
    // The new manager takes the runs: one finished run waits on its list at teardown.
    e_one = tf_registry_find_name(&tf_the_device()->core.registry, kOne, &one);
    ASSERT_NE(nullptr, e_one);
    ASSERT_EQ(0, tf_nondal_test_start(e_one, 6, one, 0, nullptr, nullptr, 1, 50, 0));
    EXPECT_EQ(1u, m.busy);
  });
  chip.run_for(200 * kMs);
  tool.host.component([&] {
    EXPECT_EQ(0u, m.busy);
    EXPECT_EQ(1u, m.finished->results.count);
    // A free slot in a state other than idle stops the search.
    m.slots[0].state = TF_SLOT_RUNNING;
    EXPECT_EQ(-1, tf_nondal_test_start(e_one, 5, one, 0, nullptr, nullptr, 1, 50, 0));
    EXPECT_EQ(0u, m.busy);
    m.slots[0].state = TF_SLOT_IDLE;
    tf_runs_deinit(&m);
    EXPECT_EQ(nullptr, m.slots);
    EXPECT_EQ(nullptr, m.finished);
    EXPECT_EQ(0u, m.slot_count);
    EXPECT_EQ(0u, m.valid);
    EXPECT_EQ(before, sys_mem_heap.used_bytes);

    // The framework's four slots and its list runner hold five of the seven
    // workloops, the manager above a sixth: a second slot finds none and the
    // half-built manager is taken down again.
    EXPECT_EQ(-1, tf_runs_init(&m, 2));
    EXPECT_EQ(nullptr, m.slots);
    EXPECT_EQ(before, sys_mem_heap.used_bytes);
  });
  // 32 slots pass the limit and then find no workloop either.
  const int no_workloop = LogCount("[TF] Error creating workloop\n\n");
  tool.host.component([&] { EXPECT_EQ(-1, tf_runs_init(&m, 32)); });
  EXPECT_EQ(no_workloop + 1, LogCount("[TF] Error creating workloop\n\n"));
  EXPECT_TRUE(Logged("[TF] Error creating workloop\n\n"));
  EXPECT_TRUE(Logged("[TF] Inconsistant workloop mngr state\n\n"));
  // With its manager gone the framework refuses starts before it looks for a slot.
  const int no_slot = LogCount("[TF] Error getting a workloop\n\n");
  EXPECT_EQ(1, no_slot);
  EXPECT_EQ(0, tool.ask(RunReq(0, tool.list().at(kOne), 1, 50, 0, {})).at(8));
  EXPECT_EQ(no_slot, LogCount("[TF] Error getting a workloop\n\n"));
}

// A refused start or stop says why: the errors in the system log, the notes as
// the framework's messages.
FW_TEST(TfRuns, RefusedStartsAndStopsSayWhy) {
  diag_test::boot(chip);
  Tool tool(chip);
  const auto tests = tool.list();
  const uint32_t one = tests.at(kOne);
  const uint32_t sleep = tests.at(kSleep);
  // Four finished runs of test One hold its four instances.
  std::vector<Bytes> starts;
  for (uint32_t i = 0; i < 4; ++i) starts.push_back(RunReq(i, one, 1, 50, 0, {}));
  for (const Bytes& a : tool.ask_all(starts)) ASSERT_EQ(1, a.at(8));
  chip.run_for(200 * kMs);
  EXPECT_EQ(0, tool.ask(RunReq(4, one, 1, 50, 0, {})).at(8));
  EXPECT_TRUE(Logged("[TF] can't start the same test more than 4 times concurrently. test id = " +
                     std::to_string(one) + "\n\n"));
  EXPECT_TRUE(Logged("[TF] can't start test [SAMPLE] Dummy Test Function One properly\n\n"));
  EXPECT_TRUE(Printed(tool.host, "TF_StartTestCase:Could not start test " + std::to_string(one) + "\n"));
  EXPECT_TRUE(Printed(tool.host, "tf_nondal_test_start called\n"));
  // A refused start with arguments gives their copies back to the heap.
  uint32_t heap_before = 0, heap_after = 1;
  tool.host.component([&] { heap_before = sys_mem_heap.used_bytes; });
  EXPECT_EQ(0, tool.ask(RunReq(4, one, 1, 50, 0, {"first", "second"})).at(8));
  tool.host.component([&] { heap_after = sys_mem_heap.used_bytes; });
  EXPECT_EQ(heap_before, heap_after);
  // Instance 2 is not stopped: its status is unread.
  EXPECT_EQ(0, tool.ask(RunReq(2, one, 1, 50, 0, {})).at(8));
  EXPECT_TRUE(Logged("[TF] test not in STOPPED state. current state = 2\n\n"));
  for (uint32_t i = 0; i < 4; ++i) tool.ask(Req(4, {i, one}));

  // Five long runs for four slots; a one-iteration run cannot be stopped.
  starts.clear();
  for (uint32_t i = 0; i < 5; ++i) starts.push_back(RunReq(i, sleep, 1, 50, 0, {"1000"}));
  std::vector<Bytes> r = tool.ask_all(starts);
  ASSERT_EQ(5u, r.size());
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(1, r[i].at(8)) << i;  // the refused start gave its slot back
  EXPECT_EQ(0, r[4].at(8));
  EXPECT_TRUE(Logged("[TF] Error getting a workloop\n\n"));
  EXPECT_FALSE(Logged("[TF] Inconsistant workloop mngr state\n\n"));  // only the four slots are looked at
  const Bytes stop = tool.ask(Req(5, {0, sleep}));
  EXPECT_EQ(0, stop.at(8));
  EXPECT_TRUE(Printed(tool.host, "TF_StopTestCase:Error stopping test\n"));
  // A stop or status read of an instance that never ran.
  tool.ask(Req(5, {7, sleep}));
  EXPECT_TRUE(Printed(tool.host, "Test [SAMPLE] Test Sleep Function workloop can not be found\n"));
  tool.ask(Req(4, {7, sleep}));
  EXPECT_TRUE(Printed(tool.host, "Test is already stopped.Did not get test status\n"));
}

// A test handing back a buffer each iteration: chunk k of the table, filled with 'a' + k.
const uint32_t kChunks[] = {512, 0, 513, 3};
uint32_t g_chunk;
uint32_t chunks_test(uint32_t, const char*[], uint32_t, void** buffer, uint32_t* length) {
  const uint32_t k = g_chunk++ % 4;
  void* p = nullptr;
  if (DALSYS_Malloc(kChunks[k] + 1, &p) != DAL_SUCCESS) return 1;
  std::memset(p, 'a' + static_cast<int>(k), kChunks[k] + 1);
  *buffer = p;
  *length = kChunks[k];
  return 0;
}
const TF_TestCase kChunksTest = {"Chunks", reinterpret_cast<TF_AnyFunction>(chunks_test), nullptr, nullptr,
                                 TF_KIND_RETURN_BUFFER};

// Chunks of 1 to 512 bytes are kept in order, others dropped; every buffer the
// test hands back is freed; the whole return buffer is read once the run ended.
FW_TEST(TfRuns, ReturnBufferCollectsTheChunksOfEveryIteration) {
  diag_test::boot(chip);
  Tool tool(chip);
  DalDeviceHandle* h = nullptr;
  uint32_t idx = 0, before = 0;
  int32_t started = -1, running = 0;
  void* buf = reinterpret_cast<void*>(1);
  uint32_t len = 1;
  tool.host.component([&] {
    ASSERT_EQ(DAL_SUCCESS, DAL_DeviceAttach(DALDEVICEID_DALTF, &h));
    const TF_TestCase* list[] = {&kChunksTest};
    ASSERT_EQ(0, DalTF_Vtbl(h)->AddTests(h, list, 1));
    ASSERT_TRUE(tf_registry_find_name(&tf_the_device()->core.registry, "Chunks", &idx));
    tf_client_of(h)->sync = tf_device_of(h)->sync_id;
    started = DalTF_Vtbl(h)->StartTestCase(h, 3, idx, 1, 50, 0, 0, nullptr, 0);
  });
  // A first run read to its end leaves a spare finished-run record.
  ASSERT_EQ(0, started);
  chip.run_for(100 * kMs);
  tool.host.component([&] {
    uint8_t state = 9;
    TF_RunStats st = {};
    ASSERT_EQ(0, DalTF_Vtbl(h)->GetTestCaseStatus(h, 3, idx, &state, &st));
    ASSERT_EQ(1u, st.iterations_done);
    g_chunk = 0;
    before = sys_mem_heap.used_bytes;
    started = DalTF_Vtbl(h)->StartTestCase(h, 0, idx, 4, 50, 0, 0, nullptr, 0);
    running = DalTF_Vtbl(h)->GetReturnBuffer(h, 0, idx, &buf, &len);
  });
  ASSERT_EQ(0, started);
  EXPECT_EQ(-1, running);
  EXPECT_EQ(nullptr, buf);
  EXPECT_EQ(0u, len);
  EXPECT_TRUE(Printed(tool.host, "Test is still running. Cannot get the return buffer\n"));
  chip.run_for(500 * kMs);
  int32_t got = -1, again = -1, never = 0, taken = 0;
  std::string first, second;
  uint8_t state = 9;
  TF_RunStats st = {};
  uint32_t after = 0;
  tool.host.component([&] {
    got = DalTF_Vtbl(h)->GetReturnBuffer(h, 0, idx, &buf, &len);
    if (buf) first.assign(static_cast<const char*>(buf), len);
    again = DalTF_Vtbl(h)->GetReturnBuffer(h, 0, idx, &buf, &len);  // looked up, not taken
    if (buf) second.assign(static_cast<const char*>(buf), len);
    never = DalTF_Vtbl(h)->GetReturnBuffer(h, 1, idx, &buf, &len);
    DalTF_Vtbl(h)->GetTestCaseStatus(h, 0, idx, &state, &st);
    taken = DalTF_Vtbl(h)->GetReturnBuffer(h, 0, idx, &buf, &len);
    after = sys_mem_heap.used_bytes;
  });
  EXPECT_EQ(0, got);
  EXPECT_EQ(std::string(512, 'a') + std::string(3, 'd'), first);
  EXPECT_EQ(0, again);
  EXPECT_EQ(first, second);
  EXPECT_EQ(-1, never);
  EXPECT_TRUE(Printed(tool.host, "Test is already stopped.Did not get return buffer\n"));
  EXPECT_EQ(0, state);
  EXPECT_EQ(4u, st.iterations_done);
  EXPECT_EQ(4u, st.passes);
  EXPECT_EQ(-1, taken);
  EXPECT_EQ(before, after);  // the chunks and the return buffer went back to the heap

  // A run whose chunks are all dropped has no return buffer to give.
  g_chunk = 1;
  tool.host.component([&] { started = DalTF_Vtbl(h)->StartTestCase(h, 2, idx, 2, 50, 0, 0, nullptr, 0); });
  ASSERT_EQ(0, started);
  chip.run_for(300 * kMs);
  tool.host.component([&] {
    got = DalTF_Vtbl(h)->GetReturnBuffer(h, 2, idx, &buf, &len);
    DAL_DeviceDetach(h);
  });
  EXPECT_EQ(TF_ERR_NO_RETURN_BUFFER, got);
  EXPECT_EQ(0u, len);
}

// The framework's interface, synced to the current list.
DalDeviceHandle* Attach() {
  DalDeviceHandle* h = nullptr;
  if (DAL_DeviceAttach(DALDEVICEID_DALTF, &h) != DAL_SUCCESS) return nullptr;
  tf_client_of(h)->sync = tf_device_of(h)->sync_id;
  return h;
}

// Iteration k sleeps kNaps[k] us of virtual time; the second iteration fails.
const uint32_t kNaps[] = {7000, 3000, 11000};
uint32_t g_nap;
uint32_t naps_test(uint32_t, const char*[]) {
  const uint32_t k = g_nap++ % 3;
  apttests_sleep(kNaps[k]);
  return k == 1 ? 1 : 0;
}
const TF_TestCase kNapsTest = {"Naps", reinterpret_cast<TF_AnyFunction>(naps_test), nullptr, nullptr,
                               TF_KIND_SIMPLE};

// Statistics of a run: the shortest and longest iteration, the passes, and a stop
// on failure that only the flag's low byte asks for.
FW_TEST(TfRuns, StatisticsAndStopOnFailureFollowEachIteration) {
  diag_test::boot(chip);
  Tool tool(chip);
  DalDeviceHandle* h = nullptr;
  uint32_t idx = 0;
  tool.host.component([&] {
    const TF_TestCase* list[] = {&kNapsTest};
    ASSERT_EQ(0, DalTF_AddTests(list, 1));
    ASSERT_TRUE(tf_registry_find_name(&tf_the_device()->core.registry, "Naps", &idx));
    h = Attach();
  });
  ASSERT_NE(nullptr, h);
  struct Case {
    uint32_t stop_flag;
    uint32_t done, passes, last, shortest, longest;
  } cases[] = {
      {0x100, 3, 2, 0, 3000, 11000},  // low byte 0: every iteration runs
      {0x101, 2, 1, 1, 3000, 7000},   // low byte 1: the failed second iteration ends it
      {0, 3, 2, 0, 3000, 11000},
  };
  uint32_t instance = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("stop flag " + std::to_string(c.stop_flag));
    int32_t started = -1, status = -1;
    uint8_t state = 9;
    TF_RunStats st = {};
    tool.host.component([&] {
      g_nap = 0;
      started = DalTF_Vtbl(h)->StartTestCase(h, instance, idx, 3, 50, c.stop_flag, 0, nullptr, 0);
    });
    ASSERT_EQ(0, started);
    chip.run_for(500 * kMs);
    tool.host.component([&] { status = DalTF_Vtbl(h)->GetTestCaseStatus(h, instance, idx, &state, &st); });
    ASSERT_EQ(0, status);
    EXPECT_EQ(0, state);
    EXPECT_EQ(3u, st.iterations_requested);
    EXPECT_EQ(50u, st.period_ms);
    EXPECT_EQ(c.stop_flag, st.stop_on_failure);
    EXPECT_EQ(c.done, st.iterations_done);
    EXPECT_EQ(c.passes, st.passes);
    EXPECT_EQ(c.last, st.last_result);
    // Virtual time: each iteration takes its nap and a little more.
    EXPECT_GE(st.shortest_us, c.shortest);
    EXPECT_LT(st.shortest_us, c.shortest + 1000);
    EXPECT_GE(st.longest_us, c.longest);
    EXPECT_LT(st.longest_us, c.longest + 1000);
    ++instance;
  }
  EXPECT_FALSE(Printed(tool.host, "Adjusting min period to 50\n"));
  // A period below 50 ms is raised to 50.
  int32_t started = -1;
  uint8_t state = 9;
  TF_RunStats st = {};
  tool.host.component([&] { started = DalTF_Vtbl(h)->StartTestCase(h, 4, idx, 3, 49, 0, 0, nullptr, 0); });
  EXPECT_EQ(0, started);
  EXPECT_TRUE(Printed(tool.host, "Adjusting min period to 50\n"));
  chip.run_for(500 * kMs);
  tool.host.component([&] { DalTF_Vtbl(h)->GetTestCaseStatus(h, 4, idx, &state, &st); });
  EXPECT_EQ(50u, st.period_ms);
  EXPECT_EQ(3u, st.iterations_done);
  int32_t no_memory = 0, no_status = 0, minus_one = 0;
  uint32_t heap = 0, heap_after = 1;
  tool.host.component([&] {
    // Instance number 0xFFFFFFFF is the mark of a free instance: no run takes it.
    minus_one = DalTF_Vtbl(h)->StartTestCase(h, 0xFFFFFFFFu, idx, 1, 50, 0, 0, nullptr, 0);
    // Argument bytes beyond the heap: the start fails before any is read, and
    // the argument array already taken is freed.
    const uint8_t arg[] = {'1', 0};
    heap = sys_mem_heap.used_bytes;
    no_memory = DalTF_Vtbl(h)->StartTestCase(h, 3, idx, 1, 50, 0, 1, arg, 0x7FFFFFFF);
    heap_after = sys_mem_heap.used_bytes;
    uint8_t state = 9;
    TF_RunStats st = {};
    no_status = DalTF_Vtbl(h)->GetTestCaseStatus(h, 3, idx, &state, &st);
    DAL_DeviceDetach(h);
  });
  EXPECT_EQ(TF_ERR_START_FAILED, minus_one);
  EXPECT_EQ(TF_ERR_NO_MEMORY, no_memory);
  EXPECT_EQ(heap, heap_after);
  EXPECT_TRUE(Logged("[TF] Error allocating memory\n\n"));
  EXPECT_EQ(TF_ERR_NO_STATUS, no_status);  // no start list has run
}

// A run whose period wait fails ends there and says so in the system log; the
// test-id map torn down answers "no run" to every task.
FW_TEST(TfRuns, FailedDelayIsLoggedAndAnEmptyIdMapAnswersNoRun) {
  diag_test::boot(chip);
  Tool tool(chip);
  const uint32_t sleep = tool.list().at(kSleep);
  tool.host.component([] { tf_osal_set_delay_failure(true); });
  ASSERT_EQ(1, tool.ask(RunReq(0, sleep, 3, 50, 0, {"10"})).at(8));
  chip.run_for(100 * kMs);
  EXPECT_TRUE(Logged("[TF] Test [SAMPLE] Test Sleep Function: period delay failed, run ended\n\n"));
  uint32_t after_deinit = 9, after_init = 9;
  int32_t init = -1;
  tool.host.component([&] {
    tf_osal_set_delay_failure(false);
    tf_id_map_deinit();
    after_deinit = tf_id_map_current_instance();
    init = tf_id_map_init(4);
    after_init = tf_id_map_current_instance();
  });
  EXPECT_EQ(0u, after_deinit);
  EXPECT_EQ(0, init);
  EXPECT_EQ(0u, after_init);
}

}  // namespace
