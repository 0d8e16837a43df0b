// Point-to-point shared state through the application processor peer: the
// opening handshake in both orders, pending registrations, the entry limit, a
// peer header that claims more entries than the item holds, and the loop-back.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "firmware_test.h"
#include "hostcomm_test_support.h"
#include "smem.h"
#include "smp2p.h"
#include "smp2p_internal.h"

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
