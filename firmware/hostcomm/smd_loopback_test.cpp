// Loopback requests from the application processor: echo ports, refused
// requests and closing.
#include <gtest/gtest.h>

#include "firmware_test.h"
#include "hostcomm_test_support.h"
#include "memheap.h"
#include "sys_heap.h"
#include "smd.h"
#include "smem.h"

namespace {
void start_smd() {
  smem_init();
  smd_init();
}
sim::SmemPeer& boot_with_table(sim::Chip& chip, uint32_t version = 1) {
  auto& apps = hostcomm_test::boot(chip, [] { start_smd(); });
  apps.set_version(110, version);
  apps.create_loopback_table(4);
  chip.run_until_idle();
  return apps;
}
}  // namespace

FW_TEST(SmdLoopback, EchoesPacketUnchangedOnRequestedPort) {
  sim::SmemPeer& apps = boot_with_table(chip);
  // Entry 1 holds a refused request: opening entry 0 leaves it alone.
  apps.loopback_request(1, 1, "LOOPBACK_Z", 6, 1024, 2, 0);
  chip.run_until_idle();
  ASSERT_EQ(apps.loopback_response(1), 2u);
  apps.loopback_request(0, 1, "LOOPBACK_A", 6, 1024, 2, 1);
  chip.run_until_idle();
  EXPECT_EQ(apps.loopback_response(0), 1u);
  EXPECT_EQ(apps.loopback_response(1), 2u);
  int p = apps.open_port("LOOPBACK_A", 6, 1024);
  chip.run_until_idle();
  ASSERT_TRUE(apps.port_open(p));
  std::vector<uint8_t> pkt(20);
  for (int i = 0; i < 20; i++) pkt[i] = static_cast<uint8_t>(0xA0 + i);
  ASSERT_TRUE(apps.write_packet(p, pkt.data(), 20));
  chip.run_until_idle();
  auto back = apps.read_packets(p);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0], pkt);
  // The largest packet of a 1024-byte port, 1000 bytes, comes back whole.
  std::vector<uint8_t> largest(1000);
  for (size_t i = 0; i < largest.size(); i++) largest[i] = static_cast<uint8_t>(i * 13);
  ASSERT_TRUE(apps.write_packet(p, largest.data(), 1000));
  chip.run_until_idle();
  back = apps.read_packets(p);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0], largest);
  // Opening set DSR, CTS and CD and cleared RI in the entry; a signals request puts
  // the entry's four on the echo port and is answered 3, and open again answers 1.
  const uint8_t* entry = apps.find_item(420);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(entry + 40, entry + 44), (std::vector<uint8_t>{1, 1, 1, 0}));
  EXPECT_EQ(entry[44], 1u);  // entry 1's request, behind entry 0's signals, is as its requester left it
  const uint8_t wanted[4] = {0, 1, 0, 1};
  for (uint32_t s = 0; s < 4; s++) apps.loopback_poke(0, 40 + s, wanted[s]);
  apps.loopback_request(0, 3);
  chip.run_until_idle();
  EXPECT_EQ(apps.loopback_response(0), 3u);
  for (uint32_t s = 0; s < 4; s++) EXPECT_EQ(apps.remote_signal(p, s), wanted[s]) << s;
  apps.loopback_request(0, 1, "LOOPBACK_A", 6, 1024, 2, 1);
  chip.run_until_idle();
  EXPECT_EQ(apps.loopback_response(0), 1u);
  // Closing the request closes the echo port.
  apps.loopback_request(0, 0);
  chip.run_until_idle();
  EXPECT_EQ(apps.remote_state(p), 0u);
  apps.close_port(p);
  chip.run_until_idle();
  EXPECT_EQ(apps.loopback_response(0), 0u);

  // Each open and close of an echo port gives back what its echo record and buffer
  // took: a second and a third round end with the heap as the first left it.
  auto used = [&chip] {
    mem_heap_totals_type t{};
    hostcomm_test::on_core(chip, [&t] { mem_heap_get_totals(&sys_mem_heap, &t); });
    return std::make_pair(t.used_blocks, t.used_bytes);
  };
  const auto after_first = used();
  for (int round = 2; round <= 3; ++round) {
    SCOPED_TRACE(round);
    apps.loopback_request(0, 1, "LOOPBACK_A", 6, 1024, 2, 1);
    chip.run_until_idle();
    ASSERT_EQ(apps.loopback_response(0), 1u);
    int q = apps.open_port("LOOPBACK_A", 6, 1024);
    chip.run_until_idle();
    ASSERT_TRUE(apps.port_open(q));
    apps.loopback_request(0, 0);
    chip.run_until_idle();
    apps.close_port(q);
    chip.run_until_idle();
    EXPECT_EQ(apps.loopback_response(0), 0u);
    EXPECT_EQ(used(), after_first);
  }
}

FW_TEST(SmdLoopback, BadRequestsAreRefusedAndFirmwareKeepsRunning) {
  sim::SmemPeer& apps = boot_with_table(chip);
  struct Case {
    uint8_t kind, transfer;
    uint32_t fifo;
  } cases[] = {{0, 2, 1024}, {2, 2, 1024}, {1, 7, 1024}, {1, 2, 0x4000},
               // FIFO sizes no port can have: the echo buffer would not hold what the port takes.
               {1, 2, 0}, {1, 2, 100}, {1, 1, 1000}, {1, 2, 1030}};
  uint32_t entry = 0;
  for (const Case& c : cases) {
    const size_t interrupts = chip.outgoing_interrupts().size();
    apps.loopback_request(entry % 4, 1, "LOOPBACK_BAD", 6, c.fifo, c.transfer, c.kind);
    chip.run_until_idle();
    EXPECT_EQ(apps.loopback_response(entry % 4), 2u) << int(c.kind) << " " << int(c.transfer) << " " << c.fifo;
    // The refusal is told to the application processor (its port interrupt, bit 6).
    bool told = false;
    for (size_t k = interrupts; k < chip.outgoing_interrupts().size(); k++)
      told = told || (chip.outgoing_interrupts()[k] & 0x40u) != 0;
    EXPECT_TRUE(told);
    apps.loopback_request(entry % 4, 0);
    chip.run_until_idle();
    EXPECT_EQ(apps.loopback_response(entry % 4), 0u);
    entry++;
  }
  EXPECT_FALSE(chip.halt_seen());
  EXPECT_EQ(chip.run_until_idle(), sim::Core::Stop::Idle);
}

FW_TEST(SmdLoopback, OtherVersionIsNeverAnswered) {
  auto& apps = hostcomm_test::boot(chip, [] { start_smd(); });
  apps.set_version(110, 2);
  apps.create_loopback_table(2);
  chip.run_until_idle();
  apps.loopback_request(0, 1, "LOOPBACK_V", 6, 1024, 2, 1);
  chip.run_until_idle();
  EXPECT_EQ(apps.loopback_response(0), 0u);
}
