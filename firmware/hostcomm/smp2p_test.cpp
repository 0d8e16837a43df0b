// Point-to-point shared state through the application processor peer: the
// opening handshake in both orders, pending registrations, the entry limit, a
// peer header that claims more entries than the item holds, and the loop-back.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "firmware_test.h"
#include "hostcomm_test_support.h"
#include "memheap.h"
#include "smem.h"
#include "smp2p.h"
#include "smp2p_internal.h"
#include "sys_heap.h"
#include "ubsp.h"
#include "ubsp_layout.h"

namespace {
void start_smp2p() {
  smem_init();
  smp2p_init();
}
}  // namespace

FW_TEST(Smp2p, CreateBeforePeerHeaderIsPendingThenEntryAppears) {
  smp2p_context_type* tx = nullptr;
  int32_t created = 9, early_write = 9;
  auto& apps = hostcomm_test::boot(chip, [&] {
    start_smp2p();
    created = smp2p_create(&tx, 0, "slave-kernel");
    early_write = smp2p_write(tx, 1);
  });
  chip.run_until_idle();
  EXPECT_EQ(created, SMP2P_STATUS_NOT_INIT);
  EXPECT_EQ(early_write, SMP2P_STATUS_NOT_INIT);
  uint32_t v = 0;
  EXPECT_FALSE(apps.smp2p_read("slave-kernel", &v));
  apps.smp2p_open();
  chip.run_until_idle();
  EXPECT_EQ(smp2p_link_state(0), uint32_t{SMP2P_STATE_OPEN});
  int32_t wrote = 9;
  hostcomm_test::on_core(chip, [&] { wrote = smp2p_write(tx, 0x2); });
  EXPECT_EQ(wrote, SMP2P_STATUS_SUCCESS);
  ASSERT_TRUE(apps.smp2p_read("slave-kernel", &v));
  EXPECT_EQ(v, 0x2u);
  // The firmware's header as the peer reads it.
  uint8_t* h = apps.smp2p_inbound();
  EXPECT_EQ(sim::smem::ld32(h), 0x504D5324u);
  EXPECT_EQ(sim::smem::ld32(h + 4), 0x101u);
  EXPECT_EQ(sim::smem::ld16(h + 8), 4u);
  EXPECT_EQ(sim::smem::ld16(h + 10), 0u);
  EXPECT_EQ(sim::smem::ld16(h + 12), 16u);
}

FW_TEST(Smp2p, RegistrationPendsUntilPeerCreatesEntryThenSeesChanges) {
  smp2p_context_type* rx = nullptr;
  int32_t reg = 9;
  auto& apps = hostcomm_test::boot(chip, [&] {
    start_smp2p();
    reg = smp2p_register(&rx, 0, "master-kernel");
  });
  apps.smp2p_open();
  chip.run_until_idle();
  EXPECT_EQ(reg, SMP2P_STATUS_NOT_FOUND);
  uint32_t v = 0;
  int32_t rd = 9;
  hostcomm_test::on_core(chip, [&] { rd = smp2p_read(rx, &v); });
  EXPECT_EQ(rd, SMP2P_STATUS_INVALID_PARAM);  // no index yet
  apps.smp2p_create_entry("master-kernel", 0x7);
  chip.run_until_idle();
  int32_t waited = 9;  // the entry's appearance signals the pending registration
  hostcomm_test::on_core(chip, [&] { waited = smp2p_wait(rx); });
  EXPECT_EQ(waited, SMP2P_STATUS_SUCCESS);
  hostcomm_test::on_core(chip, [&] { rd = smp2p_read(rx, &v); });
  EXPECT_EQ(rd, SMP2P_STATUS_SUCCESS);
  EXPECT_EQ(v, 0x7u);
  apps.smp2p_write("master-kernel", 0x2);
  chip.run_until_idle();
  hostcomm_test::on_core(chip, [&] { rd = smp2p_read(rx, &v); });
  EXPECT_EQ(v, 0x2u);
  EXPECT_GE(smp2p_info[0].changes, 1u);
}

FW_TEST(Smp2p, SeventeenthEntryAndDuplicatesRefused) {
  std::vector<int32_t> results;
  int32_t dup = 9, bad_host = 9, empty = 9;
  auto& apps = hostcomm_test::boot(chip, [] { start_smp2p(); });
  apps.smp2p_open();
  chip.run_until_idle();
  hostcomm_test::on_core(chip, [&] {
    // The loop-back service already holds one entry ("smp2p").
    for (int i = 0; i < 16; i++) {
      char name[16];
      std::snprintf(name, sizeof name, "e%d", i);
      smp2p_context_type* c = nullptr;
      results.push_back(smp2p_create(&c, 0, name));
    }
    smp2p_context_type* c = nullptr;
    dup = smp2p_create(&c, 0, "e0");
    bad_host = smp2p_create(&c, 7, "x");
    empty = smp2p_create(&c, 0, "");
  });
  ASSERT_EQ(results.size(), 16u);
  for (int i = 0; i < 15; i++) EXPECT_EQ(results[i], SMP2P_STATUS_SUCCESS) << i;
  EXPECT_EQ(results[15], SMP2P_STATUS_FAILURE);
  EXPECT_EQ(dup, SMP2P_STATUS_DUPLICATE);
  EXPECT_EQ(bad_host, SMP2P_STATUS_INVALID_PARAM);
  EXPECT_EQ(empty, SMP2P_STATUS_INVALID_PARAM);
  EXPECT_EQ(sim::smem::ld16(apps.smp2p_inbound() + 14), 16u);
}

FW_TEST(Smp2p, CountsScribbledInTheOwnItemAreHeldToTheItem) {
  auto& apps = hostcomm_test::boot(chip, [] { start_smp2p(); });
  apps.smp2p_open();
  chip.run_until_idle();
  int32_t filled = 0, past = 9;
  hostcomm_test::on_core(chip, [&] {
    for (int i = 0; i < 15; i++) {
      char name[16];
      std::snprintf(name, sizeof name, "e%d", i);
      smp2p_context_type* c = nullptr;
      filled += smp2p_create(&c, 0, name) == SMP2P_STATUS_SUCCESS;
    }
  });
  ASSERT_EQ(filled, 15);
  // Another processor raises the total of this processor's full item: the
  // next entry would go past the item's 340 bytes.
  uint8_t* own = apps.smp2p_inbound();
  sim::smem::st16(own + 12, 0xFFFF);
  std::vector<uint8_t> after(own + 340, own + 360);
  hostcomm_test::on_core(chip, [&] {
    smp2p_context_type* c = nullptr;
    past = smp2p_create(&c, 0, "past");
  });
  EXPECT_NE(past, SMP2P_STATUS_SUCCESS);
  EXPECT_EQ(std::vector<uint8_t>(own + 340, own + 360), after);
  EXPECT_EQ(sim::smem::ld16(own + 14), 16u);
}

FW_TEST(Smp2p, PeerClaimingMoreEntriesThanItemHoldsIsRefused) {
  auto& apps = hostcomm_test::boot(chip, [] { start_smp2p(); });
  apps.smp2p_open(true, 17);
  chip.run_until_idle();
  EXPECT_NE(smp2p_link_state(0), uint32_t{SMP2P_STATE_OPEN});
  EXPECT_EQ(sim::smem::ld32(apps.smp2p_inbound() + 4) & 0xFF, 0xFFu);
  // Many entries claimed valid are never scanned: the firmware keeps running.
  apps.smp2p_create_entry("smp2p", 0x81000001);
  chip.run_until_idle();
  int32_t st = 9;
  smp2p_context_type* c = nullptr;
  hostcomm_test::on_core(chip, [&] { st = smp2p_create(&c, 0, "late"); });
  EXPECT_EQ(st, SMP2P_STATUS_NOT_INIT);
}

FW_TEST(Smp2p, PeerItemTooSmallForItsHeaderAndEntriesIsNotTaken) {
  smp2p_context_type* tx = nullptr;
  int32_t created = 9;
  auto& apps = hostcomm_test::boot(chip, [&] {
    start_smp2p();
    created = smp2p_create(&tx, 0, "slave-kernel");
  });
  chip.run_until_idle();
  ASSERT_EQ(created, SMP2P_STATUS_NOT_INIT);
  // A valid identifier and version in an item of 8 bytes: the counts and
  // entries the firmware would read lie past it.
  uint8_t* h = apps.alloc_item(431, 8);
  ASSERT_NE(h, nullptr);
  sim::smem::st32(h, 0x504d5324);
  sim::smem::st32(h + 4, 0x101);
  apps.interrupt_smp2p();
  chip.run_until_idle();
  EXPECT_NE(smp2p_link_state(0), uint32_t{SMP2P_STATE_OPEN});
  int32_t st = 9;
  hostcomm_test::on_core(chip, [&] { st = smp2p_write(tx, 1); });
  EXPECT_EQ(st, SMP2P_STATUS_NOT_INIT);
}

FW_TEST(Smp2p, LoopbackAnswersCommands) {
  struct Case {
    uint32_t request, answer;
  };
  const Case cases[] = {{0x81456789, 0x01456789}, {0x83000010, 0x0300000F}, {0x82000005, 0}};
  auto& apps = hostcomm_test::boot(chip, [] { start_smp2p(); });
  apps.smp2p_open();
  apps.smp2p_create_entry("smp2p", 0);
  chip.run_until_idle();
  for (const Case& c : cases) {
    apps.smp2p_write("smp2p", c.request);
    chip.run_until_idle();
    uint32_t v = 0xdead;
    ASSERT_TRUE(apps.smp2p_read("smp2p", &v));
    EXPECT_EQ(v, c.answer) << std::hex << c.request;
  }
}

FW_TEST(Smp2p, AfterRestartWritesRefusedUntilPeerAcknowledges) {
  using sim::smem::ld32;
  using sim::smem::st16;
  using sim::smem::st32;
  smp2p_context_type* tx = nullptr;
  int32_t created = 9, early = 9;
  sim::SmemPeer* peer = nullptr;
  auto& apps = hostcomm_test::boot(chip, [&] {
    // Both items are left from before this processor restarted.
    uint8_t* mine = peer->alloc_item(451, 340);
    st32(mine, 0x504D5324);
    st32(mine + 4, 0x101);
    st16(mine + 8, 4);
    st16(mine + 10, 0);
    st16(mine + 12, 16);
    st16(mine + 14, 1);
    std::memcpy(mine + 20, "slave-kernel", 12);
    st32(mine + 36, 0x8);
    st32(mine + 56, 0x77);  // the value word of slot 1, not a valid entry
    start_smp2p();
    created = smp2p_create(&tx, 0, "slave-kernel");
    early = smp2p_write(tx, 0x2);
  });
  peer = &apps;
  apps.smp2p_open();
  chip.run_until_idle();
  EXPECT_EQ(created, SMP2P_STATUS_NOT_INIT);
  EXPECT_EQ(early, SMP2P_STATUS_NOT_INIT);
  EXPECT_EQ(smp2p_link_state(0), uint32_t{SMP2P_STATE_RESET_LOCAL});
  uint8_t* fw = apps.smp2p_inbound();
  EXPECT_EQ(ld32(fw + 16) & 1, 1u);  // restart request differs from the peer's acknowledge
  EXPECT_EQ(ld32(fw + 36), 0u);      // old values cleared
  EXPECT_EQ(ld32(fw + 56), 0x77u);   // only those of the valid entries
  // The peer acknowledges.
  uint8_t* own = apps.smp2p_outbound();
  st32(own + 16, ld32(own + 16) | 2);
  apps.interrupt_smp2p();
  chip.run_until_idle();
  EXPECT_EQ(smp2p_link_state(0), uint32_t{SMP2P_STATE_OPEN});
  int32_t wrote = 9;
  hostcomm_test::on_core(chip, [&] { wrote = smp2p_write(tx, 0x2); });
  EXPECT_EQ(wrote, SMP2P_STATUS_SUCCESS);
  uint32_t v = 0;
  ASSERT_TRUE(apps.smp2p_read("slave-kernel", &v));
  EXPECT_EQ(v, 0x2u);
  EXPECT_EQ(ld32(fw + 36), 0x2u);  // the existing slot is reused
}

namespace {

// The log ring oldest first, the records of `host` without the loop-back's steps.
std::vector<smp2p_log_record> link_log(uint32_t host) {
  uint32_t next = 0;
  const smp2p_log_record* r = smp2p_log_records(&next);
  std::vector<smp2p_log_record> out;
  for (uint32_t k = 0; k < SMP2P_LOG_RECORDS; k++) {
    const smp2p_log_record& e = r[(next + k) % SMP2P_LOG_RECORDS];
    if (e.event != 0 && e.host == host && (e.event < SMP2P_LOG_LOOPBACK || e.event == SMP2P_LOG_LINK)) out.push_back(e);
  }
  return out;
}

struct Logged {
  uint8_t state;
  uint16_t event;
  uint32_t a, b;
};

// True when `want` appears in the log in this order (other records may lie between).
::testing::AssertionResult logged_in_order(const std::vector<smp2p_log_record>& log, std::vector<Logged> want) {
  size_t k = 0;
  for (const auto& e : log)
    if (k < want.size() && e.state == want[k].state && e.event == want[k].event && e.a == want[k].a &&
        e.b == want[k].b)
      k++;
  if (k == want.size()) return ::testing::AssertionSuccess();
  auto f = ::testing::AssertionFailure();
  f << "record " << k << " {state " << unsigned(want[k].state) << ", event " << want[k].event << ", " << want[k].a
    << ", 0x" << std::hex << want[k].b << "} missing; log:";
  for (const auto& e : log) f << " {" << unsigned(e.state) << "," << e.event << "," << e.a << ",0x" << e.b << "}";
  return f;
}

size_t raised_to_apps(sim::Chip& chip, size_t from) {
  size_t n = 0;
  const auto& w = chip.outgoing_interrupts();
  for (size_t i = from; i < w.size(); i++) n += (w[i] & 0x20u) != 0;  // processor 4, bit 1
  return n;
}

}  // namespace

// The first opening step, before the peer has any header, writes this processor's
// header and tells the peer with one interrupt; the entry then waits.
FW_TEST(Smp2p, FirstOpeningStepInterruptsThePeerOnce) {
  int32_t created = 9;
  hostcomm_test::boot(chip, [&] {
    start_smp2p();
    static smp2p_context_type* tx;
    created = smp2p_create(&tx, 0, "early");
  });
  chip.run_until_idle();
  EXPECT_EQ(created, SMP2P_STATUS_NOT_INIT);
  EXPECT_EQ(smp2p_link_state(0), uint32_t{SMP2P_STATE_INIT});
  EXPECT_EQ(raised_to_apps(chip, 0), 1u);
}

FW_TEST(Smp2p, ModifyClearsThenSetsAndInterruptsThePeerUnlessAsked) {
  auto& apps = hostcomm_test::boot(chip, [] { start_smp2p(); });
  chip.run_until_idle();
  // The ring fills from its first record.
  EXPECT_NE(smp2p_log_records(nullptr)[0].event, 0u);
  const size_t at_open = chip.outgoing_interrupts().size();
  apps.smp2p_open();
  chip.run_until_idle();
  EXPECT_EQ(smp2p_link_state(0), uint32_t{SMP2P_STATE_OPEN});
  EXPECT_EQ(raised_to_apps(chip, at_open), 1u);  // the opening tells the peer
  static smp2p_context_type* tx;
  int32_t created = 9;
  const size_t before_create = chip.outgoing_interrupts().size();
  hostcomm_test::on_core(chip, [&] { created = smp2p_create(&tx, 0, "bits"); });
  ASSERT_EQ(created, SMP2P_STATUS_SUCCESS);
  EXPECT_EQ(raised_to_apps(chip, before_create), 1u);  // an entry made on an open link tells the peer
  hostcomm_test::on_core(chip, [&] { smp2p_write(tx, 0xF0F0F0F0); });
  struct Step {
    uint32_t clear, set, flags, value;
    size_t interrupts;
  } steps[] = {
      {0xFF00FF00, 0x1, 0, 0x00F000F1, 1},
      {0, 0xE, SMP2P_FLAGS_NO_INTR, 0x00F000FF, 0},
      {0xFFFFFFFF, 0x12345678, SMP2P_FLAGS_LOCKED, 0x12345678, 1},
      {0xF000, 0xF, SMP2P_FLAGS_NO_INTR | SMP2P_FLAGS_LOCKED, 0x1234067F, 0},
  };
  const uint32_t writes = smp2p_info[0].writes;
  for (const Step& s : steps) {
    SCOPED_TRACE(::testing::Message() << std::hex << s.clear << " " << s.set << " " << s.flags);
    const size_t before = chip.outgoing_interrupts().size();
    static Step now;
    now = s;
    int32_t st = 9;
    hostcomm_test::on_core(chip, [&] { st = smp2p_modify(tx, now.clear, now.set, now.flags); });
    EXPECT_EQ(st, SMP2P_STATUS_SUCCESS);
    EXPECT_EQ(raised_to_apps(chip, before), s.interrupts);
    uint32_t v = 0;
    ASSERT_TRUE(apps.smp2p_read("bits", &v));
    EXPECT_EQ(v, s.value);
    const auto log = link_log(0);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().event, SMP2P_LOG_MODIFY);
    EXPECT_EQ(log.back().state, SMP2P_STATE_OPEN);
    EXPECT_EQ(log.back().a, static_cast<uint32_t>(tx->index));
    EXPECT_EQ(log.back().b, s.value);
  }
  EXPECT_EQ(smp2p_info[0].writes, writes + 4);
}

// Reading and registering on an open link: the entry's value at once, the
// context's event already signalled, changes and spurious interrupts counted,
// and each call refused for the other direction.
FW_TEST(Smp2p, RegisteredEntryIsReadAtOnceAndDirectionsAreKeptApart) {
  auto& apps = hostcomm_test::boot(chip, [] { start_smp2p(); });
  apps.smp2p_open();
  apps.smp2p_create_entry("peer", 0x55);
  chip.run_until_idle();
  static smp2p_context_type* rx;
  static smp2p_context_type* tx;
  int32_t reg = 9, dup = 9, waited = 9, read = 9, read_tx = 9, write_rx = 9, no_value = 9, none = 9, dup_out = 9;
  uint32_t v = 0, wrong = 0xAA;
  static mem_heap_totals_type heap[4];
  hostcomm_test::on_core(chip, [&] {
    reg = smp2p_register(&rx, 0, "peer");
    smp2p_context_type* c = nullptr;
    mem_heap_get_totals(&sys_mem_heap, &heap[0]);
    dup = smp2p_register(&c, 0, "peer");
    mem_heap_get_totals(&sys_mem_heap, &heap[1]);
    waited = smp2p_wait(rx);
    read = smp2p_read(rx, &v);
    smp2p_create(&tx, 0, "mine");
    mem_heap_get_totals(&sys_mem_heap, &heap[2]);
    dup_out = smp2p_create(&c, 0, "mine");
    mem_heap_get_totals(&sys_mem_heap, &heap[3]);
    read_tx = smp2p_read(tx, &wrong);
    write_rx = smp2p_write(rx, 1);
    no_value = smp2p_read(rx, nullptr);
    none = smp2p_read(nullptr, &v) == SMP2P_STATUS_INVALID_PARAM && smp2p_write(nullptr, 1) == SMP2P_STATUS_INVALID_PARAM &&
           smp2p_wait(nullptr) == SMP2P_STATUS_INVALID_PARAM;
  });
  EXPECT_EQ(reg, SMP2P_STATUS_SUCCESS);
  EXPECT_EQ(dup, SMP2P_STATUS_DUPLICATE);
  EXPECT_EQ(waited, SMP2P_STATUS_SUCCESS);
  EXPECT_EQ(read, SMP2P_STATUS_SUCCESS);
  EXPECT_EQ(v, 0x55u);
  EXPECT_EQ(dup_out, SMP2P_STATUS_DUPLICATE);
  // A refused context is given back.
  EXPECT_EQ(heap[1].used_bytes, heap[0].used_bytes);
  EXPECT_EQ(heap[3].used_bytes, heap[2].used_bytes);
  EXPECT_EQ(read_tx, SMP2P_STATUS_INVALID_PARAM);
  EXPECT_EQ(wrong, 0xAAu);
  EXPECT_EQ(write_rx, SMP2P_STATUS_INVALID_PARAM);
  EXPECT_EQ(no_value, SMP2P_STATUS_INVALID_PARAM);
  EXPECT_EQ(none, 1);
  uint32_t v2 = 0;
  ASSERT_TRUE(apps.smp2p_read("mine", &v2));
  EXPECT_EQ(v2, 0u);
  EXPECT_TRUE(logged_in_order(link_log(0), {{SMP2P_STATE_OPEN, SMP2P_LOG_REGISTER, 0, 0},
                                            {SMP2P_STATE_OPEN, SMP2P_LOG_REGISTER, 0, 0},
                                            {SMP2P_STATE_OPEN, SMP2P_LOG_READ, static_cast<uint32_t>(rx->index), 0x55},
                                            {SMP2P_STATE_OPEN, SMP2P_LOG_CREATE, 0, 0}}));

  // An interrupt without a change is spurious; a changed value is counted and read.
  const uint32_t spurious = smp2p_info[0].spurious, changes = smp2p_info[0].changes;
  apps.interrupt_smp2p();
  chip.run_until_idle();
  EXPECT_EQ(smp2p_info[0].spurious, spurious + 1);
  EXPECT_EQ(smp2p_info[0].changes, changes);
  EXPECT_EQ(link_log(0).back().event, SMP2P_LOG_INTERRUPT);
  EXPECT_EQ(link_log(0).back().state, SMP2P_STATE_OPEN);
  apps.smp2p_write("peer", 0x66);
  chip.run_until_idle();
  EXPECT_EQ(smp2p_info[0].spurious, spurious + 1);
  EXPECT_EQ(smp2p_info[0].changes, changes + 1);
  // A new peer entry that nobody waits for is not spurious either.
  apps.smp2p_create_entry("other", 1);
  chip.run_until_idle();
  EXPECT_EQ(smp2p_info[0].spurious, spurious + 1);
  hostcomm_test::on_core(chip, [&] { read = smp2p_read(rx, &v); });
  EXPECT_EQ(read, SMP2P_STATUS_SUCCESS);
  EXPECT_EQ(v, 0x66u);
  // The peer's item shrinks under the context: its index is no longer valid.
  sim::smem::st16(apps.smp2p_outbound() + 14, 0);
  hostcomm_test::on_core(chip, [&] { read = smp2p_read(rx, &v); });
  EXPECT_EQ(read, SMP2P_STATUS_INVALID_PARAM);
}

// The peer's restart request is acknowledged by flipping this processor's
// acknowledge bit, and the acknowledge is withdrawn with the request.
FW_TEST(Smp2p, PeerRestartRequestIsAcknowledgedAndWithdrawn) {
  using sim::smem::ld32;
  using sim::smem::st32;
  auto& apps = hostcomm_test::boot(chip, [] { start_smp2p(); });
  apps.smp2p_open();
  chip.run_until_idle();
  uint8_t* own = apps.smp2p_outbound();
  uint8_t* fw = apps.smp2p_inbound();
  ASSERT_EQ(ld32(fw + 16), 0u);
  for (uint32_t request : {1u, 0u}) {
    st32(own + 16, request);
    const size_t before = chip.outgoing_interrupts().size();
    apps.interrupt_smp2p();
    chip.run_until_idle();
    EXPECT_EQ(ld32(fw + 16), request ? 2u : 0u) << request;
    EXPECT_EQ(raised_to_apps(chip, before), 1u) << request;
    // The same request again changes nothing.
    const size_t again = chip.outgoing_interrupts().size();
    apps.interrupt_smp2p();
    chip.run_until_idle();
    EXPECT_EQ(ld32(fw + 16), request ? 2u : 0u) << request;
    EXPECT_EQ(raised_to_apps(chip, again), 0u) << request;
  }
}

// Each opening step leaves its record: waiting for the peer (5), agreeing on
// the next interrupt, or disagreeing on the features (6; 7 after a refused
// header).
FW_TEST(Smp2p, OpeningStepsAreLoggedWithThePeersVersionWord) {
  using sim::smem::st16;
  auto& apps = hostcomm_test::boot(chip, [] { start_smp2p(); });
  chip.run_until_idle();
  // The loop-back's entry found no peer item.
  EXPECT_TRUE(logged_in_order(link_log(0), {{SMP2P_STATE_CLOSED, SMP2P_LOG_CREATE, 0, 0},
                                            {SMP2P_STATE_INIT, SMP2P_LOG_LINK, 5, 0}}));
  apps.smp2p_open(false, 17);  // no restart feature, too many entries
  chip.run_until_idle();
  EXPECT_EQ(smp2p_link_state(0), uint32_t{SMP2P_STATE_INIT});
  EXPECT_EQ(sim::smem::ld32(apps.smp2p_inbound() + 4), 0x1FFu);
  st16(apps.smp2p_outbound() + 12, 16);
  apps.interrupt_smp2p();
  chip.run_until_idle();
  EXPECT_EQ(smp2p_link_state(0), uint32_t{SMP2P_STATE_INIT});
  EXPECT_EQ(sim::smem::ld32(apps.smp2p_inbound() + 4), 0x101u);
  apps.interrupt_smp2p();
  chip.run_until_idle();
  EXPECT_TRUE(logged_in_order(link_log(0), {{SMP2P_STATE_INIT, SMP2P_LOG_INTERRUPT, 0, 0},
                                            {SMP2P_STATE_INIT, SMP2P_LOG_INTERRUPT, 0, 0},
                                            {SMP2P_STATE_INIT, SMP2P_LOG_LINK, 7, 1},
                                            {SMP2P_STATE_INIT, SMP2P_LOG_INTERRUPT, 0, 0},
                                            {SMP2P_STATE_INIT, SMP2P_LOG_LINK, 6, 1}}));
  EXPECT_EQ(smp2p_link_state(0), uint32_t{SMP2P_STATE_INIT});
  EXPECT_EQ(smp2p_link_state(7), 0u);
}

// The modem, the DSP and the sensor processor each have their own items; the
// first two interrupt this processor and are interrupted on their own bits, the
// last is reached only when this processor creates an entry towards it.
FW_TEST(Smp2p, EachPeerProcessorHasItsOwnItemsAndInterrupts) {
  auto& apps = hostcomm_test::boot(chip, [] { start_smp2p(); });
  (void)apps;
  std::vector<sim::SmemPeer*> peers;
  for (uint32_t host : {1u, 2u, 6u}) {
    auto p = std::make_unique<sim::SmemPeer>(host);
    peers.push_back(p.get());
    chip.add_peer(std::move(p));
  }
  chip.run_until_idle();
  struct Peer {
    uint32_t host, raise_bit;
  } cases[] = {{1, 1u << 14}, {2, 1u << 10}};
  for (size_t i = 0; i < 2; i++) {
    const Peer& c = cases[i];
    SCOPED_TRACE(c.host);
    sim::SmemPeer& p = *peers[i];
    EXPECT_EQ(smp2p_link_state(c.host), uint32_t{SMP2P_STATE_INIT});
    p.smp2p_open();
    chip.run_until_idle();
    EXPECT_EQ(smp2p_link_state(c.host), uint32_t{SMP2P_STATE_OPEN});
    uint32_t v = 9;
    EXPECT_TRUE(p.smp2p_read("smp2p", &v));  // the loop-back's entry
    EXPECT_EQ(v, 0u);
    static uint32_t host;
    host = c.host;
    const size_t before = chip.outgoing_interrupts().size();
    int32_t st = 9;
    hostcomm_test::on_core(chip, [&] {
      smp2p_context_type* tx = nullptr;
      st = smp2p_create(&tx, host, "state");
      if (st == SMP2P_STATUS_SUCCESS) st = smp2p_write(tx, 0x5A);
    });
    EXPECT_EQ(st, SMP2P_STATUS_SUCCESS);
    ASSERT_TRUE(p.smp2p_read("state", &v));
    EXPECT_EQ(v, 0x5Au);
    size_t raised = 0;
    for (size_t k = before; k < chip.outgoing_interrupts().size(); k++)
      raised += chip.outgoing_interrupts()[k] == c.raise_bit;
    EXPECT_EQ(raised, 2u);  // the new entry, then its value
  }
  // The sensor processor's item is taken at the first creation towards it.
  peers[2]->smp2p_open();
  chip.run_until_idle();
  int32_t st = 9;
  const size_t before = chip.outgoing_interrupts().size();
  hostcomm_test::on_core(chip, [&] {
    smp2p_context_type* tx = nullptr;
    st = smp2p_create(&tx, 6, "sensor");
  });
  EXPECT_EQ(st, SMP2P_STATUS_SUCCESS);
  EXPECT_EQ(chip.outgoing_interrupts().size(), before);  // the sensor processor has no interrupt
  EXPECT_EQ(smp2p_link_state(6), uint32_t{SMP2P_STATE_OPEN});
  uint32_t v = 9;
  EXPECT_TRUE(peers[2]->smp2p_read("sensor", &v));
}

// Creations wait for a closed link up to sixteen at a time (the loop-back's entry
// is the first); the seventeenth is refused. Opening creates every pending entry.
FW_TEST(Smp2p, SixteenCreationsPendAtMostThenAllAppearAtTheOpening) {
  auto& apps = hostcomm_test::boot(chip, [] { start_smp2p(); });
  chip.run_until_idle();
  std::vector<int32_t> results;
  hostcomm_test::on_core(chip, [&] {
    for (int i = 0; i < 16; i++) {
      char name[16];
      std::snprintf(name, sizeof name, "p%d", i);
      smp2p_context_type* c = nullptr;
      results.push_back(smp2p_create(&c, 0, name));
    }
  });
  ASSERT_EQ(results.size(), 16u);
  for (int i = 0; i < 15; i++) EXPECT_EQ(results[i], SMP2P_STATUS_NOT_INIT) << i;
  EXPECT_EQ(results[15], SMP2P_STATUS_FAILURE);
  apps.smp2p_open();
  chip.run_until_idle();
  EXPECT_EQ(sim::smem::ld16(apps.smp2p_inbound() + 14), 16u);
  uint32_t v = 9;
  EXPECT_TRUE(apps.smp2p_read("p14", &v));
  EXPECT_FALSE(apps.smp2p_read("p15", &v));
}

// The low-power image's record holds the chip addresses of the inbound and the
// outbound entry's values, in that order.
FW_TEST(Smp2p, LowPowerRecordPointsAtTheInboundThenTheOutboundValue) {
  auto& apps = hostcomm_test::boot(chip, [] {
    ubsp_cmem_init(0x600);
    start_smp2p();
  });
  apps.smp2p_open();
  apps.smp2p_create_entry("master-kernel", 0x1234);
  chip.run_until_idle();
  int32_t st = 9, bad = 9, swapped = 9;
  uint32_t rec = 0;
  hostcomm_test::on_core(chip, [&] {
    smp2p_context_type* tx = nullptr;
    smp2p_context_type* rx = nullptr;
    smp2p_create(&tx, 0, "slave-kernel");
    smp2p_write(tx, 0x8765);
    smp2p_register(&rx, 0, "master-kernel");
    bad = smp2p_set_ubsp_addrs(tx, nullptr);
    swapped = smp2p_set_ubsp_addrs(rx, tx);
    st = smp2p_set_ubsp_addrs(tx, rx);
    rec = ubsp_cmem_alloc(8, UBSP_CMEM_ID_SMP2P);  // the id's record, allocated once
  });
  EXPECT_EQ(bad, SMP2P_STATUS_INVALID_PARAM);
  EXPECT_EQ(swapped, SMP2P_STATUS_INVALID_PARAM);
  ASSERT_EQ(st, SMP2P_STATUS_SUCCESS);
  const uint32_t in_value = static_cast<uint32_t>(chip.memory().read(rec, 4));
  const uint32_t out_value = static_cast<uint32_t>(chip.memory().read(rec + 4, 4));
  EXPECT_EQ(chip.memory().read(in_value, 4), 0x1234u);
  EXPECT_EQ(chip.memory().read(out_value, 4), 0x8765u);
}

// A restart seen on the modem's link: both of its items were left from before,
// so the link waits for the modem to acknowledge the restart.
FW_TEST(Smp2p, RestartIsSeenOnTheModemsItemsToo) {
  using sim::smem::ld32;
  using sim::smem::st16;
  using sim::smem::st32;
  static sim::SmemPeer* modem = nullptr;
  hostcomm_test::boot(chip, [] {
    uint8_t* mine = modem->alloc_item(452, 340);
    st32(mine, 0x504D5324);
    st32(mine + 4, 0x101);
    st16(mine + 8, 4);
    st16(mine + 10, 1);
    st16(mine + 12, 16);
    modem->smp2p_open();
    start_smp2p();
  });
  auto p = std::make_unique<sim::SmemPeer>(1);
  modem = p.get();
  chip.add_peer(std::move(p));
  const size_t before = chip.outgoing_interrupts().size();
  chip.run_until_idle();
  EXPECT_EQ(smp2p_link_state(1), uint32_t{SMP2P_STATE_RESET_LOCAL});
  size_t raised = 0;  // processor 2, bit 2: the modem
  for (size_t k = before; k < chip.outgoing_interrupts().size(); k++) raised += chip.outgoing_interrupts()[k] == 1u << 14;
  EXPECT_EQ(raised, 1u);  // the restart request
  EXPECT_EQ(ld32(modem->smp2p_inbound() + 16) & 1, 1u);
}

// Items left from before whose versions differ are no restart: this processor's
// header is written afresh and the link waits for the peer to agree.
FW_TEST(Smp2p, LeftItemsOfAnotherVersionAreNoRestart) {
  using sim::smem::ld16;
  using sim::smem::st16;
  using sim::smem::st32;
  static sim::SmemPeer* peer = nullptr;
  auto& apps = hostcomm_test::boot(chip, [] {
    uint8_t* mine = peer->alloc_item(451, 340);
    st32(mine, 0x504D5324);
    st32(mine + 4, 0x101);
    st16(mine + 8, 4);
    st16(mine + 12, 16);
    st16(mine + 14, 1);
    std::memcpy(mine + 20, "slave-kernel", 12);
    peer->smp2p_open(false);  // version 1 without the restart feature
    start_smp2p();
  });
  peer = &apps;
  chip.run_until_idle();
  EXPECT_EQ(smp2p_link_state(0), uint32_t{SMP2P_STATE_INIT});
  EXPECT_EQ(ld16(apps.smp2p_inbound() + 14), 0u);  // no entry kept from before
}
