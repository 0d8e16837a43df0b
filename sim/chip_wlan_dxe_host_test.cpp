// The DXE's host channels and the host driver that feeds them: a transmit frame made
// into the driver's BD (type 25, header at 44, data offset, MPDU length, TID, queue,
// rate choice, station and DPU index; the frame in the BD's word order) and moved onto
// its work queue as a chain; received BDs of the host queues moved into the host's
// ring and back into air order; the channels' state bits, and back-pressure both ways.
#include <gtest/gtest.h>

#include <vector>

#include "chip.h"
#include "chip_wlan.h"
#include "chip_wlan_bmu.h"
#include "chip_wlan_dxe_host.h"
#include "clock_test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;
using sim::WlanHostDriver;

constexpr uint32_t kBds = 0xfb29a000;  // BDs 300-339
constexpr uint32_t kFirstBd = 300, kBdCount = 40;
constexpr uint64_t kUs = 19;  // counter ticks (19.2 a microsecond, rounded down)

uint32_t ld32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
void st32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
// Each 32-bit word byte-reversed, as the WLAN hardware keeps frames.
Bytes swapped(Bytes b) {
  b.resize((b.size() + 3) & ~size_t{3}, 0);
  for (size_t i = 0; i < b.size(); i += 4) {
    std::swap(b[i], b[i + 3]);
    std::swap(b[i + 1], b[i + 2]);
  }
  return b;
}
Bytes frame(uint8_t fc0, size_t n) {
  Bytes f(n);
  for (size_t i = 0; i < n; ++i) f[i] = static_cast<uint8_t>(0x10 + i);
  f[0] = fc0;
  f[1] = 0;
  return f;
}
uint32_t state(sim::Chip& chip, uint32_t ch) { return chip.memory().read(sim::kDxeHostChBase + 0x40 * ch + 4, 4); }

struct Rig {
  sim::Chip chip;
  sim::BmuModel& bmu = chip.wlan().bmu();
  WlanHostDriver driver{chip, 3};
  Rig() {
    chip.memory().hw_set(sim::kBmuDdrBase, kBds - (kFirstBd - sim::kBmuCmemBds) * 128);
    for (uint32_t bd = kFirstBd; bd < kFirstBd + kBdCount; ++bd) bmu.hw_push(0, bd);
  }
  void run(uint64_t ticks) { sim_test::run_events_for(chip.clock(), ticks); }
};

// The driver's BD of a frame: the header from byte 44 in word order (a QoS header's 26
// bytes padded to 28, the body after the pad), at least 128 bytes.
TEST(WlanHostDriver, TxImageIsTheDriversBd) {
  struct Row {
    const char* what;
    uint8_t fc0;
    size_t n;
    uint32_t hdr_len, rate_bit;
  };
  const Row rows[] = {{"data", 0x08, 60, 24, 0},
                      {"QoS data", 0x88, 61, 26, 0},
                      {"management", 0x40, 40, 24, 1},
                      {"control", 0xb4, 16, 24, 1},
                      {"data with protocol version bits", 0x09, 30, 24, 0},
                      {"QoS data with protocol version bits", 0x89, 40, 26, 0},
                      {"a long QoS data frame", 0x88, 300, 26, 0}};
  WlanHostDriver::TxMeta meta;
  meta.sta = 3;
  meta.dpu = 0x15;
  meta.tid = 0x1a;  // 4 bits taken
  meta.queue_id = 0x2b;  // 5 bits taken
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const Bytes f = frame(row.fc0, row.n);
    const Bytes img = WlanHostDriver::tx_image(f, meta);
    const uint32_t padded = (row.hdr_len + 3) & ~3u;
    Bytes stored(f.begin(), f.begin() + std::min<size_t>(row.hdr_len, f.size()));
    stored.resize(padded, 0);
    if (f.size() > row.hdr_len) stored.insert(stored.end(), f.begin() + row.hdr_len, f.end());
    Bytes want(44, 0);
    const Bytes w = swapped(stored);
    want.insert(want.end(), w.begin(), w.end());
    if (want.size() < 128) want.resize(128, 0);
    want[3] = 25;
    st32(want.data() + 12, (44 + padded) << 7 | 44u << 16 | row.hdr_len << 24);
    st32(want.data() + 16, static_cast<uint32_t>(row.n) << 16 | 0xau << 8 | 1u << 12);
    st32(want.data() + 20, 0xbu << 7 | row.rate_bit << 12 | 3u << 16 | 0x15u << 24);
    EXPECT_EQ(img, want);
  }
  EXPECT_EQ(WlanHostDriver::tx_image({}, meta).size(), 128u);
  EXPECT_EQ(WlanHostDriver::tx_image({0x88}, meta)[15], 24) << "one byte is no QoS header";
}

// A data frame on the data ring: the channel (unmasked by the send) takes it a
// microsecond later onto the descriptor's work queue as the image's chain, marks the
// descriptor done and follows the ring; the driver reaps it and masks the channel.
TEST(WlanHostDriver, TransmitMovesTheImageOntoItsQueue) {
  Rig r;
  EXPECT_EQ(state(r.chip, sim::kDxeChTxData), 0x9u) << "enabled and masked while empty";
  EXPECT_EQ(state(r.chip, sim::kDxeChTxMgmt), 0x9u);
  WlanHostDriver::TxMeta meta;
  meta.wq = 9;
  meta.sta = 1;
  const Bytes f = frame(0x08, 400);  // the image: 44 + 24 + 376 = 444 bytes
  ASSERT_TRUE(r.driver.send(f, meta, false));
  EXPECT_EQ(state(r.chip, sim::kDxeChTxData) & 0x29, 0x21u) << "unmasked, a descriptor waiting";
  EXPECT_EQ(r.driver.tx_pending(), 1u);
  r.run(kUs - 1);
  EXPECT_EQ(state(r.chip, sim::kDxeChTxData) & 0x1, 0x1u);
  EXPECT_EQ(r.bmu.wq(9).nr, 0u);
  r.run(2);
  ASSERT_EQ(r.bmu.wq(9).nr, 1u);
  EXPECT_EQ(r.driver.channels().moved(sim::kDxeChTxData), 1u);
  EXPECT_EQ(r.driver.tx_done(), 1u);
  EXPECT_EQ(r.driver.tx_pending(), 0u);
  EXPECT_EQ(state(r.chip, sim::kDxeChTxData), 0x9u) << "masked again";
  const Bytes img = WlanHostDriver::tx_image(f, meta);
  const Bytes flat = r.bmu.take_chain(r.bmu.hw_pop(9));
  ASSERT_EQ(flat.size(), 128u + 3 * 124);  // 316 bytes after the BD: three PDUs
  EXPECT_EQ(Bytes(flat.begin() + 13, flat.begin() + 128), Bytes(img.begin() + 13, img.begin() + 128));
  EXPECT_EQ(Bytes(flat.begin() + 128, flat.begin() + img.size()), Bytes(img.begin() + 128, img.end()));

  // Management on its own channel and ring.
  WlanHostDriver::TxMeta mgmt;
  mgmt.wq = 10;
  ASSERT_TRUE(r.driver.send(frame(0x40, 30), mgmt, true));
  r.run(2 * kUs);
  EXPECT_EQ(r.bmu.wq(10).nr, 1u);
  EXPECT_EQ(r.driver.channels().moved(sim::kDxeChTxMgmt), 1u);
  EXPECT_EQ(r.driver.channels().moved(sim::kDxeChTxData), 1u);

  // An image over the 2,304-byte transmit buffer is refused.
  EXPECT_FALSE(r.driver.send(frame(0x08, 2300), meta, false));
  EXPECT_TRUE(r.driver.send(frame(0x08, 2236), meta, false)) << "44 + 24 + 2,212 bytes fit";
  r.run(2 * kUs);
  EXPECT_EQ(r.driver.tx_pending(), 0u);
  EXPECT_EQ(r.bmu.wq(9).nr, 1u);
  r.bmu.take_chain(r.bmu.hw_pop(9));
  r.run(40 * kUs);
  // Two frames back to back: one a microsecond.
  ASSERT_TRUE(r.driver.send(frame(0x08, 30), meta, false));
  ASSERT_TRUE(r.driver.send(frame(0x08, 31), meta, false));
  r.run(kUs + 1);
  EXPECT_EQ(r.bmu.wq(9).nr, 1u);
  r.run(kUs + 1);
  EXPECT_EQ(r.bmu.wq(9).nr, 2u);
  EXPECT_EQ(r.driver.tx_done(), 5u);
}

// The idle lists cannot hold the frame: it waits in the ring (a stall) and goes once
// units come back, on the channel's next try 20 us later.
TEST(WlanHostDriver, TransmitWaitsForIdleUnits) {
  Rig r;
  while (r.bmu.wq(0).nr > 2) r.bmu.hw_pop(0);  // one BD and one PDU left
  WlanHostDriver::TxMeta meta;
  meta.wq = 9;
  ASSERT_TRUE(r.driver.send(frame(0x08, 400), meta, false));
  r.run(2 * kUs);
  EXPECT_EQ(r.bmu.wq(9).nr, 0u);
  EXPECT_EQ(r.driver.channels().stalls(sim::kDxeChTxData), 1u);
  EXPECT_EQ(r.driver.tx_pending(), 1u);
  r.run(2 * kUs);
  EXPECT_EQ(r.bmu.wq(0).nr, 2u);
  for (uint32_t bd = 330; bd < 334; ++bd) r.bmu.hw_push(0, bd);
  r.run(20 * kUs);
  EXPECT_EQ(r.bmu.wq(9).nr, 1u);
  EXPECT_EQ(r.driver.tx_pending(), 0u);
  EXPECT_GE(r.driver.channels().stalls(sim::kDxeChTxData), 1u);
}

// A received BD on work queue 3 goes to the low ring, on 4, 11 or 24 to the high one:
// whole words of the frame the BD describes (header offset byte 14, MPDU length word
// 4 bits 16-31), the source queue in descriptor word 4, the chain back idle; the
// driver gives the frame back in air order with the header pad taken out.
TEST(WlanHostDriver, ReceiveMovesHostQueueBdsIntoTheRing) {
  Rig r;
  struct Row {
    uint32_t wq, channel;
    uint32_t hdr_len, mpdu;
    bool pad;  // the body at the next word after the header
  };
  const Row rows[] = {{3, sim::kDxeChRxLow, 24, 40, false}, {4, sim::kDxeChRxHigh, 26, 100, false},
                      {11, sim::kDxeChRxHigh, 26, 40, true}, {24, sim::kDxeChRxHigh, 24, 300, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.wq);
    const Bytes air = frame(row.hdr_len == 26 ? 0x88 : 0x08, row.mpdu);
    // The receive BD: the header at 76, the body after it (or after its pad).
    const uint32_t stored_hdr = row.pad ? (row.hdr_len + 3) & ~3u : row.hdr_len;
    const uint32_t data_off = 76 + stored_hdr;
    Bytes stored(air.begin(), air.begin() + row.hdr_len);
    stored.resize(stored_hdr, 0);
    stored.insert(stored.end(), air.begin() + row.hdr_len, air.end());
    Bytes flat(76, 0);
    const Bytes w = swapped(stored);
    flat.insert(flat.end(), w.begin(), w.end());
    if (flat.size() < 128) flat.resize(128, 0);
    flat[14] = 76;
    flat[15] = static_cast<uint8_t>(row.hdr_len);
    st32(flat.data() + 12, ld32(flat.data() + 12) | data_off << 7);
    st32(flat.data() + 16, row.mpdu << 16);
    const uint32_t free_before = r.bmu.free_count();
    const uint32_t bd = r.bmu.make_chain(flat);
    ASSERT_NE(bd, 0u);
    r.bmu.hw_push(row.wq, bd);
    EXPECT_EQ(state(r.chip, row.channel) & 0x1, 0x1u) << "a frame moving";
    r.run(kUs + 1);
    EXPECT_EQ(state(r.chip, row.channel) & 0x1, 0u);
    EXPECT_EQ(r.bmu.wq(row.wq).nr, 0u);
    EXPECT_GT(r.driver.channels().moved(row.channel), 0u);
    r.run(20 * kUs);
    EXPECT_EQ(r.bmu.free_count(), free_before) << "the chain back idle";
    const std::vector<WlanHostDriver::Rx> got = r.driver.take_received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].queue, row.wq);
    EXPECT_EQ(got[0].channel, row.channel);
    ASSERT_EQ(got[0].bd.size(), 128u);
    EXPECT_EQ(Bytes(got[0].bd.begin(), got[0].bd.begin() + 8), Bytes(flat.begin(), flat.begin() + 8));
    EXPECT_EQ(Bytes(got[0].bd.begin() + 13, got[0].bd.end()), Bytes(flat.begin() + 13, flat.begin() + 128))
        << "the BD as it was, its chain links aside";
    EXPECT_EQ(got[0].frame, air);
  }
  EXPECT_EQ(r.driver.rx_errors(), 0u);
  EXPECT_TRUE(r.driver.take_received().empty());
}

// No buffer in the ring (held by the host): the BD waits in its queue and moves when
// buffers come back; a frame bigger than a buffer ends its descriptor in error; a
// queue whose dequeue is disabled is left alone.
TEST(WlanHostDriver, ReceiveBackPressureAndErrors) {
  Rig r;
  auto push_frame = [&](uint32_t wq, uint32_t mpdu) {
    Bytes flat(128, 0);
    flat[14] = 76;
    flat[15] = 24;
    st32(flat.data() + 12, ld32(flat.data() + 12) | 100u << 7);
    st32(flat.data() + 16, mpdu << 16);
    const Bytes body(mpdu > 52 ? mpdu - 52 : 0, 0x77);
    flat.insert(flat.end(), body.begin(), body.end());
    const uint32_t bd = r.bmu.make_chain(flat);
    ASSERT_NE(bd, 0u);
    r.bmu.hw_push(wq, bd);
  };
  r.driver.hold_buffers(true);
  for (int i = 0; i < 4; ++i) push_frame(3, 60);
  r.run(10 * kUs);
  EXPECT_EQ(r.bmu.wq(3).nr, 1u) << "three buffers on the ring, then none";
  EXPECT_GE(r.driver.channels().stalls(sim::kDxeChRxLow), 1u);
  EXPECT_EQ(r.driver.take_received().size(), 3u);
  r.run(10 * kUs);
  EXPECT_EQ(r.bmu.wq(3).nr, 1u) << "the host still holds its buffers";
  r.driver.hold_buffers(false);
  r.run(10 * kUs);
  EXPECT_EQ(r.bmu.wq(3).nr, 0u);
  EXPECT_EQ(r.driver.take_received().size(), 1u);

  // Larger than the 2,424-byte buffer (76 + 2,346 in whole words).
  push_frame(3, 2400);
  r.run(50 * kUs);
  EXPECT_EQ(r.bmu.wq(3).nr, 0u);
  EXPECT_EQ(r.driver.rx_errors(), 1u);
  EXPECT_TRUE(r.driver.take_received().empty());

  r.chip.memory().write(sim::kBmuDequeueDisable, 4, 1u << 3);
  push_frame(3, 60);
  r.run(10 * kUs);
  EXPECT_EQ(r.bmu.wq(3).nr, 1u);
  r.chip.memory().write(sim::kBmuDequeueDisable, 4, 0);
  r.run(10 * kUs);
  EXPECT_EQ(r.bmu.wq(3).nr, 0u);
  EXPECT_EQ(r.driver.take_received().size(), 1u);

  // Suspended (bit 19 of the channel's word): nothing moves until it is cleared.
  r.chip.memory().write(sim::kDxeHostChBase + 0x40 * sim::kDxeChRxHigh, 4, 1u | 1u << 19);
  push_frame(4, 60);
  r.run(10 * kUs);
  EXPECT_EQ(r.bmu.wq(4).nr, 1u);
  r.chip.memory().write(sim::kDxeHostChBase + 0x40 * sim::kDxeChRxHigh, 4, 1u);
  r.run(10 * kUs);
  EXPECT_EQ(r.bmu.wq(4).nr, 0u);
}

// A channel whose next descriptor lies outside the host's memory (or runs past its
// end) has nothing waiting and moves nothing.
TEST(WlanHostDriver, DescriptorsOutsideHostMemoryAreNotFollowed) {
  Rig r;
  const uint32_t list = sim::kDxeHostChBase + 0x40 * sim::kDxeChTxData + 0x1c;
  for (uint32_t bus : {0u, 0x10000000u, sim::kAppsDdrBase + sim::kAppsDdrSize - 16}) {
    r.chip.memory().write(list, 4, bus);
    EXPECT_EQ(state(r.chip, sim::kDxeChTxData) & 0x20, 0u) << std::hex << bus;
  }
  r.chip.memory().write(list, 4, sim::kAppsDdrBase + sim::kAppsDdrSize - 32);
  uint8_t* d = static_cast<uint8_t*>(r.chip.memory().to_host(sim::kAppsDdrBase + sim::kAppsDdrSize - 32, 32));
  st32(d, 1);
  EXPECT_EQ(state(r.chip, sim::kDxeChTxData) & 0x20, 0x20u) << "the last 32 bytes hold one";
}

}  // namespace
