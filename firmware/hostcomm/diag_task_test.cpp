// The diag task's own services seen from a component task: listener records, the
// four-voter sleep arbiter on "/core/cpu/vdd" and the heaps' free-block pre-check.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "diag.h"
#include "diag_internal.h"
#include "diag_test_support.h"
#include "event.h"
#include "firmware_test.h"
#include "diagcomm.h"
#include "diaglog.h"
#include "msg.h"
#include "oru.h"
#include "npa.h"
#include "sys_heap.h"

namespace {

using diag_test::Host;

size_t Count(const Host& host, const std::string& format) {
  size_t n = 0;
  for (const sim::DiagMessage& m : host.decoder.messages) n += m.format == format;
  return n;
}

// At most 18 listener records live at once; freeing one (not a null pointer) makes
// room for the next. Every record goes back to the system heap.
FW_TEST(DiagTask, ListenerRecordsAtMostEighteenAliveAndTheSystemHeapGetsThemBack) {
  diag_test::boot(chip);
  Host host(chip);
  host.connect();
  host.enable_messages();
  std::vector<void*> records;
  void* refused[3] = {};
  void* again = nullptr;
  void* too_big = reinterpret_cast<void*>(1);
  uint32_t used_before = 0, used_after = 0;
  host.component([&] {
    used_before = sys_mem_heap.used_bytes;
    for (int i = 0; i < 18; ++i) records.push_back(diag_listener_alloc(40));
    refused[0] = diag_listener_alloc(40);
    diag_listener_free(nullptr);  // not a record: the count stays
    refused[1] = diag_listener_alloc(40);
    diag_listener_free(records.back());
    records.back() = again = diag_listener_alloc(40);
    refused[2] = diag_listener_alloc(40);
    for (void* r : records) diag_listener_free(r);
    used_after = sys_mem_heap.used_bytes;
    too_big = diag_listener_alloc(0x40000000u);
  });
  for (size_t i = 0; i < records.size(); ++i) EXPECT_NE(records[i], nullptr) << i;
  EXPECT_NE(again, nullptr);
  EXPECT_EQ(refused[0], nullptr);
  EXPECT_EQ(refused[1], nullptr);
  EXPECT_EQ(refused[2], nullptr);
  EXPECT_EQ(used_after, used_before);
  EXPECT_EQ(too_big, nullptr);
  EXPECT_EQ(Count(host, "Limit on active listeners reached, dropping the listeners"), 3u);
  EXPECT_EQ(Count(host, "Unable to allocate memory from system heap"), 1u);
}

// The sleep arbiter: voters 0 to 3, each a bit of the vote mask. Before any host
// request nothing is voted; after one, the first vote against sleep holds the supply
// and only the last release lets it go. Voter 4 does not exist, and with voting off
// nothing is ever requested.
FW_TEST(DiagTask, SleepVotesHoldTheSupplyUntilTheLastVoterReleases) {
  diag_test::boot(chip);
  Host host(chip);
  host.connect();
  struct Step {
    const char* what;
    uint32_t mask;
    uint8_t state;
    uint32_t vdd;  // the supply's state, and diag's own request on it
  };
  std::vector<Step> seen;
  std::vector<uint32_t> requested;
  host.component([&] {
    npa_resource* vdd = npa_find_resource("/core/cpu/vdd");
    ASSERT_NE(vdd, nullptr);
    npa_client* own = vdd->clients;
    while (own && std::string(own->name) != "DIAG_NPA_CLIENT") own = own->next;
    ASSERT_NE(own, nullptr);
    auto note = [&](const char* what) {
      const diag_sleep_state_type* s = diag_sleep_state();
      seen.push_back({what, s->vote_mask & 0x1e, s->npa_state, vdd->active_state});
      requested.push_back(npa_active_request(own).state);
    };
    note("start");
    diag_sleep_vote(1, false);
    note("against before a request");
    diag_sleep_vote(1, true);
    note("released before a request");
    diag_note_request_received();
    diag_sleep_vote(1, false);
    note("1 against");
    diag_sleep_vote(2, false);
    note("1 and 2 against");
    diag_sleep_vote(1, true);
    note("2 against");
    diag_sleep_vote(2, true);
    note("all released");
    diag_sleep_vote(3, false);
    note("3 against");
    diag_sleep_vote(3, true);
    note("3 released");
    diag_sleep_vote(4, false);
    note("voter 4");
    diag_sleep_voting_set(0);
    diag_sleep_vote(2, false);
    note("voting off");
    diag_sleep_voting_set(1);
    diag_sleep_vote(2, true);
    note("voting on again");
  });
  const std::vector<Step> want = {
      {"start", 0x0, 1, 0},
      {"against before a request", 0x2, 1, 0},
      {"released before a request", 0x0, 1, 0},
      {"1 against", 0x2, 2, 1},
      {"1 and 2 against", 0x6, 2, 1},
      {"2 against", 0x4, 2, 1},
      {"all released", 0x0, 1, 0},
      {"3 against", 0x8, 2, 1},
      {"3 released", 0x0, 1, 0},
      {"voter 4", 0x0, 1, 0},
      {"voting off", 0x0, 1, 0},
      {"voting on again", 0x0, 1, 0},
  };
  ASSERT_EQ(seen.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(want[i].what);
    EXPECT_EQ(seen[i].mask, want[i].mask);
    EXPECT_EQ(seen[i].state, want[i].state);
    EXPECT_EQ(seen[i].vdd, want[i].vdd);
    EXPECT_EQ(requested[i], want[i].vdd);
  }
}


// The free-block pre-check on the (otherwise idle) stream-2 event heap. The heap is
// filled with 16-byte blocks, then two holes are opened: 64 bytes (56 usable, three
// 16-byte chunks) and above it 128 bytes (120 usable, seven chunks). After a failed
// allocation the two holes are cached in whole chunks of their usable size; while
// that holds, a request of n bytes needs ceil((n + 8) / 16) chunks, placed best-fit,
// and one that does not fit fails without the heap being asked, even where the heap
// itself had room. Any free drops the cache.
FW_TEST(DiagTask, HeapPreCheckPlacesRequestsBestFitIntoTheCachedBlocks) {
  diag_test::boot(chip);
  Host host(chip);
  host.connect();
  constexpr diag_heap_id kHeap = DIAG_HEAP_EVENT_SEC;
  auto need = [](uint32_t n) { return (n + 8 + 15) / 16; };
  const uint32_t small = (64 - 8) / 16, big = (128 - 8) / 16;
  host.component([&] {
    std::vector<void*> blocks;
    while (void* p = diag_heap_alloc(kHeap, 8)) blocks.push_back(p);
    ASSERT_GT(blocks.size(), 40u);
    for (size_t i = 1; i < blocks.size(); ++i)
      ASSERT_EQ(static_cast<uint8_t*>(blocks[i]) - static_cast<uint8_t*>(blocks[i - 1]), 16) << i;
    for (int i = 10; i < 14; ++i) diag_heap_free(kHeap, blocks[i]);
    for (int i = 30; i < 38; ++i) diag_heap_free(kHeap, blocks[i]);
    void* p1 = nullptr;
    void* p2 = nullptr;

    // 40 bytes fit the small hole exactly (best fit), which leaves the big one to 100 bytes.
    ASSERT_TRUE(need(40) <= small && need(100) <= big && need(100) > big - need(40));
    EXPECT_EQ(diag_heap_alloc(kHeap, 500), nullptr);
    EXPECT_TRUE(diag_heap_alloc2(kHeap, 40, &p1, 100, &p2));
    EXPECT_EQ(p1, blocks[10]);
    EXPECT_EQ(p2, blocks[30]);
    diag_heap_free(kHeap, p2);
    diag_heap_free(kHeap, p1);

    // Single requests against the seven-chunk block: 104 bytes need 7, 105 and 120 need 8.
    EXPECT_EQ(diag_heap_alloc(kHeap, 500), nullptr);
    for (uint32_t n : {120u, 105u}) {
      SCOPED_TRACE(n);
      ASSERT_GT(need(n), big);
      EXPECT_EQ(diag_heap_alloc(kHeap, n), nullptr);
    }
    ASSERT_EQ(need(104), big);
    void* p = diag_heap_alloc(kHeap, 104);
    EXPECT_EQ(p, blocks[30]);
    diag_heap_free(kHeap, p);
    // The free dropped the cache: the heap itself gives the whole 128-byte hole to 120 bytes.
    p = diag_heap_alloc(kHeap, 120);
    EXPECT_EQ(p, blocks[30]);
    diag_heap_free(kHeap, p);

    // A pair the heap cannot hold: the first is given back, nothing is handed out, and
    // the holes are cached again; freeing a null pointer keeps that cache.
    p1 = p2 = reinterpret_cast<void*>(1);
    EXPECT_FALSE(diag_heap_alloc2(kHeap, 100, &p1, 100, &p2));
    EXPECT_EQ(p1, nullptr);
    EXPECT_EQ(p2, nullptr);
    diag_heap_free(kHeap, nullptr);
    EXPECT_EQ(diag_heap_alloc(kHeap, 120), nullptr);
    // Both still fit the cache as it was: the big hole is whole again.
    p = diag_heap_alloc(kHeap, 100);
    EXPECT_EQ(p, blocks[30]);
  });
}

const msg_const_record kNote = {88, 5, MSG_LEGACY_HIGH, "note %d", "task_file"};

// Signals 0x4000 and 0x2000 wake the task and are only cleared: the service goes on.
FW_TEST(DiagTask, SignalsWithNothingToDoAreClearedAndTheServiceGoesOn) {
  diag_test::boot(chip);
  Host host(chip);
  host.connect();
  host.enable_messages();
  for (oru_sigs_type sig : {oru_sigs_type{0x4000}, oru_sigs_type{0x2000}, oru_sigs_type{0x6000}}) {
    SCOPED_TRACE(sig);
    const size_t before = Count(host, "note %d");
    oru_sigs_type left = ~oru_sigs_type{0};
    host.component([&] { diag_set_sigs(sig); });
    host.component([&] {
      left = oru_get_sigs(diag_task_tcb()) & 0x6000;
      msg_send_args_1(&kNote, 1);
    });
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(Count(host, "note %d"), before + 1);
  }
}

constexpr uint64_t kTicksPerMs = sim::Clock::kTicksPerSecond / 1000;

// Log records of code 0x1005 only: nothing else of the firmware's traffic goes out.
void EnableLog(Host& host) {
  std::vector<uint8_t> mask(258, 0);
  mask[0] = 1 << 5;  // item 5 of equipment 1
  host.ctrl(sim::DiagHost::LogMask(1, 3, 1, mask));
}

// One small log record (far below the commit threshold), committed on the component
// task without the host pumping: what the firmware has written to the data port after
// each of the given times (in tenths of a millisecond after the commit).
std::vector<uint32_t> WrittenAfter(sim::Chip& chip, Host& host, const std::vector<uint64_t>& tenths) {
  diag_test::component_work() = [] {
    if (void* rec = diaglog_alloc(0x1005, 20)) diaglog_commit(rec);
  };
  chip.interrupts().pulse(diag_test::kComponentLine);
  std::vector<uint32_t> written;
  uint64_t at = 0;
  for (uint64_t t : tenths) {
    chip.run_for((t - at) * kTicksPerMs / 10);
    at = t;
    written.push_back(host.data_waiting());
  }
  return written;
}

// The start settings: a commit below the 1024-byte threshold is drained by the
// 200 ms drain timer, not before; with no bytes between pauses yet, the packet
// queued then is followed by the 10 ms pause before it is written to the port.
FW_TEST(DiagTask, CommitBelowTheThresholdWaitsForTheTwoHundredMsDrainTimer) {
  diag_test::boot(chip);
  Host host(chip);
  host.open();
  EnableLog(host);
  host.hold(true);
  const std::vector<uint32_t> written = WrittenAfter(chip, host, {10, 1995, 2095, 2105});
  EXPECT_EQ(written, (std::vector<uint32_t>{0, 0, 0, written[3]}));
  EXPECT_GT(written[3], 0u);
  host.hold(false);
  host.pump();
  EXPECT_EQ(host.decoder.logs.size(), 1u);
}

// A drain timer period of 0 means never: below the threshold nothing goes out on its
// own; a later period of 30 ms drains the next commit.
FW_TEST(DiagTask, DrainTimerPeriodZeroNeverDrains) {
  diag_test::boot(chip);
  Host host(chip);
  host.open();
  host.ctrl(sim::DiagHost::Mode(0x100000, 0xffffffffu, 10, 0, 1000));
  EnableLog(host);
  host.hold(true);
  EXPECT_EQ(WrittenAfter(chip, host, {20000}), std::vector<uint32_t>{0});
  host.hold(false);
  host.ctrl(sim::DiagHost::Mode(0x100000, 0xffffffffu, 10, 30, 1000));
  host.hold(true);
  const std::vector<uint32_t> written = WrittenAfter(chip, host, {290, 310});
  EXPECT_EQ(written[0], 0u);
  EXPECT_GT(written[1], 0u);
  host.hold(false);
  host.pump();
  EXPECT_EQ(host.decoder.logs.size(), 2u);
}

// Runs `work` on the component task without the host pumping, then lets the given
// tenths of a millisecond pass: the bytes written to the data port by then.
uint32_t RunThenWritten(sim::Chip& chip, Host& host, std::function<void()> work, uint64_t tenths) {
  diag_test::component_work() = std::move(work);
  chip.interrupts().pulse(diag_test::kComponentLine);
  chip.run_for(tenths * kTicksPerMs / 10);
  return host.data_waiting();
}

// A new drain period restarts an armed drain timer with it; a period of 0 stops it.
FW_TEST(DiagTask, NewDrainPeriodRestartsTheArmedTimer) {
  diag_test::boot(chip);
  Host host(chip);
  host.open();
  host.ctrl(sim::DiagHost::Mode(0x100000, 0xffffffffu, 10, 200, 1000));  // no pauses
  EnableLog(host);
  host.hold(true);
  auto commit = [] {
    if (void* rec = diaglog_alloc(0x1005, 20)) diaglog_commit(rec);
  };
  EXPECT_EQ(RunThenWritten(chip, host, commit, 500), 0u);
  EXPECT_EQ(RunThenWritten(chip, host, [] { diag_set_drain_period(30); }, 290), 0u);
  EXPECT_GT(RunThenWritten(chip, host, [] {}, 20), 0u);  // 30 ms after the change, not 200 after the commit
  host.hold(false);
  host.pump();
  ASSERT_EQ(host.decoder.logs.size(), 1u);
  host.hold(true);
  EXPECT_EQ(RunThenWritten(chip, host, commit, 100), 0u);
  EXPECT_EQ(RunThenWritten(chip, host, [] { diag_set_drain_period(0); }, 3000), 0u);
}

// Signal 0x1000 closes the control port and then the data port (flushing first, and
// voting for sleep again); the service goes on.
FW_TEST(DiagTask, CloseSignalTakesThePortsDownAndVotingBackOn) {
  diag_test::boot(chip);
  Host host(chip);
  host.connect();
  host.enable_messages();
  bool open[2] = {};
  uint32_t voting = 0;
  host.component([&] {
    open[0] = diagcomm_port_open(DIAGCOMM_PORT_DATA);
    diag_sleep_voting_set(0);
    diag_set_sigs(DIAG_CLOSE_SIG);
  });
  host.component([&] {
    open[1] = diagcomm_port_open(DIAGCOMM_PORT_DATA);
    voting = diag_sleep_state()->sleep_voting;
  });
  EXPECT_FALSE(chip.core().halted()) << chip.halt().message;
  EXPECT_TRUE(open[0]);
  EXPECT_FALSE(open[1]);
  EXPECT_EQ(voting, 1u);
}

// Stream 2: its events are reported on the control port, as HDLC frames of code 96.
FW_TEST(DiagTask, StreamTwoEventReportGoesOutOnTheControlPort) {
  diag_test::boot(chip);
  Host host(chip);
  host.connect();
  host.ctrl(sim::DiagHost::EventMask(2, 2, 1, {}));
  const size_t before = host.ctrl_packets.size();
  host.component([] {
    event_send(100);
    event_report_request(2);
  });
  sim::DiagHost ctrl;
  for (size_t i = before; i < host.ctrl_packets.size(); ++i)
    ctrl.Feed(host.ctrl_packets[i].data(), host.ctrl_packets[i].size());
  size_t got = 0;
  for (const sim::DiagEvent& e : ctrl.events) got += e.id == 100;
  EXPECT_EQ(got, 1u);
}

// Closing (0x1000) then reopening (0x800) with the host's ports open: the
// ports come back and a request on the data port is answered again.
FW_TEST(DiagTask, ReopenAfterCloseAnswersRequestsAgain) {
  diag_test::boot(chip);
  Host host(chip);
  host.connect();
  host.enable_messages();
  host.component([] { diag_set_sigs(DIAG_CLOSE_SIG); });
  bool open_after_close[2] = {true, true};
  host.component([&] {
    open_after_close[0] = diagcomm_port_open(DIAGCOMM_PORT_CTRL);
    open_after_close[1] = diagcomm_port_open(DIAGCOMM_PORT_DATA);
    diag_set_sigs(DIAG_REOPEN_SIG);
  });
  ASSERT_FALSE(chip.core().halted()) << chip.halt().message;
  EXPECT_FALSE(open_after_close[0]);
  EXPECT_FALSE(open_after_close[1]);
  bool open_after_reopen[2] = {};
  host.component([&] {
    open_after_reopen[0] = diagcomm_port_open(DIAGCOMM_PORT_CTRL);
    open_after_reopen[1] = diagcomm_port_open(DIAGCOMM_PORT_DATA);
  });
  EXPECT_TRUE(open_after_reopen[0]);
  EXPECT_TRUE(open_after_reopen[1]);
  const size_t before = host.decoder.responses.size();
  // The close's flush turned the masks off: the host sends them again, over the
  // reopened control port, before it is answered.
  host.enable_messages();
  host.request({250});
  ASSERT_FALSE(chip.core().halted()) << chip.halt().message;
  ASSERT_EQ(host.decoder.responses.size(), before + 1);
  EXPECT_EQ(host.decoder.responses.back(), (std::vector<uint8_t>{19, 250}));
}

}  // namespace
