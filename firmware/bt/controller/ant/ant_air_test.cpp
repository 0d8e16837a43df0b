// ANT on the air: the engine's windows carried out by the chip's baseband (window jobs,
// the ANT chain, the baseband's ANT operations) with simulated ANT devices on virtual time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ant.h"
#include "ant_baseband.h"
#include "ant_air_support.h"
#include "ant_test_support.h"
#include "bt_air_link_test_support.h"
#include "bt_air_test_support.h"
#include "bt_trace.h"
#include "diag_test_support.h"
#include "peer_bt_device.h"
#include "peer_ant_device.h"
#include "pfal_lc_states.h"
#include "pfal_lc_le.h"
#include "pfal_lc_regs.h"

using namespace ant_test;

namespace {

// Every engine step ran on the test task in time.
struct CheckedAir : Air {
  using Air::Air;
  ~CheckedAir() { EXPECT_TRUE(ok); }
};

const uint8_t kData[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
const uint8_t kOtherData[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};

// Two devices on the air, the first sending from 20 ms on, the second from 30 ms on.
void start_two(Air& air, sim::AntDevice& first, sim::AntDevice& second) {
  air.add(&first);
  air.add(&second);
  first.start(air.now_us() + 20000);
  second.start(air.now_us() + 30000);
}

sim::AntDevice::Config device_config(bool master, uint16_t period) {
  sim::AntDevice::Config c;
  c.master = master;
  c.rf = 66;
  c.network = ant_engine.networks[0];
  c.device_number = 0x1234;
  c.device_type = 0x05;
  c.transmission_type = 0x01;
  c.period = period;
  return c;
}

// Channel 0 assigned (type 0x00 slave, 0x10 master) with the device's id and period.
void set_up_channel(Ant& ant, uint8_t type, uint16_t period) {
  ant.cmd({0x01, 0x4A, 0x00});  // a host stack resets ANT first
  ant.cmd({0x03, 0x42, 0x00, type, 0x00});
  ant.cmd({0x05, 0x51, 0x00, 0x34, 0x12, 0x05, 0x01});
  ant.cmd({0x03, 0x43, 0x00, static_cast<uint8_t>(period), static_cast<uint8_t>(period >> 8)});
}

// A slave channel 0 that only searches (no device on the air): the search time-out in
// 2.5 s units, no low-priority search.
void set_up_search(Ant& ant, uint8_t timeout) {
  set_up_channel(ant, 0x00, 8192);
  ant.cmd({0x02, 0x63, 0x00, 0x00});
  ant.cmd({0x02, 0x44, 0x00, timeout});
}

std::vector<Bytes> of_id(const std::vector<Bytes>& msgs, uint8_t id) {
  std::vector<Bytes> out;
  for (const Bytes& m : msgs)
    if (m.size() >= 2 && m[1] == id) out.push_back(m);
  return out;
}

// Slave channel 0 (period 8192) on the air with the device, a master sending
// kData; `track` opens the channel, lets the device start 30 ms on, and is true
// once the channel tracks it.
struct SlaveOnDevice {
  explicit SlaveOnDevice(sim::Chip& chip)
      : ant(chip), assigned((set_up_channel(ant, 0x00, 8192), true)), dev(device_config(true, 8192)),
        air(chip, [this] { ant.settle(); }) {
    dev.set_data(0x00, kData);
    air.add(&dev);
  }
  bool track() {
    dev.start(air.now_us() + 30000);
    ant.cmd({0x01, 0x4B, 0x00});
    air.run(3 * dev.period_us());
    return ant_state(ant_channels[0]) == ANT_STATE_TRACKING;
  }
  Ant ant;
  bool assigned;  // the host reset (the network values) comes before the device
  sim::AntDevice dev;
  CheckedAir air;
};

// Opens master channel 0 with a broadcast of zeros and lets it start sending;
// true when the channel tracks.
bool start_master(Ant& ant, Air& air) {
  ant.data({{0x09, 0x4E, 0x00, 0, 0, 0, 0, 0, 0, 0, 0}});
  EXPECT_EQ(ant.cmd({0x01, 0x4B, 0x00}).front(), response(0, 0x4B, 0));
  air.run(2 * 250000.0);
  return ant_state(ant_channels[0]) == ANT_STATE_TRACKING;
}

// Master channel 0 (period 8192) with advanced burst on (maximum size 3,
// frequency hopping as an optional feature) and a device that takes advanced
// bursts of up to 3 entries; `start` opens the channel and is true once it sends.
struct AdvancedBurstMaster {
  explicit AdvancedBurstMaster(sim::Chip& chip)
      : ant(chip), assigned((set_up_channel(ant, 0x10, 8192), true)), dev(device()),
        air(chip, [this] { ant.settle(); }) {
    air.add(&dev);
  }
  static sim::AntDevice::Config device() {
    sim::AntDevice::Config cfg = device_config(false, 8192);
    cfg.adv_max_size = 3;
    return cfg;
  }
  bool start() {
    EXPECT_EQ(ant.cmd({0x09, 0x78, 0x00, 0x01, 0x03, 0, 0, 0, 0x01, 0, 0}), std::vector<Bytes>{response(0, 0x78, 0)});
    return start_master(ant, air);
  }
  // The bytes of every burst the device received, in order.
  std::vector<uint8_t> received() const {
    std::vector<uint8_t> got;
    for (const std::vector<uint8_t>& d : dev.burst_received()) got.insert(got.end(), d.begin(), d.end());
    return got;
  }
  Ant ant;
  bool assigned;  // the host reset (the network values) comes before the device
  sim::AntDevice dev;
  CheckedAir air;
};

}  // namespace

// The channel events of channel 0 in order (data messages left out).
std::vector<uint8_t> event_codes(const std::vector<Bytes>& msgs) {
  std::vector<uint8_t> out;
  for (const Bytes& m : msgs)
    if (m.size() >= 5 && m[1] == 0x40 && m[3] == 0x01) out.push_back(m[4]);
  return out;
}

// A slave channel finds the device (whose clock runs 40 ppm fast), delivers its
// broadcasts on the data port, and, with the device silent, reports misses and
// goes back to search after as many as its period allows.
FW_TEST(AntAir, SlaveTracksBroadcastsAndReturnsToSearchByPeriod) {
  const struct {
    uint16_t period;
    size_t misses_before_search;
  } kCases[] = {{8192, 7}, {0x8000, 3}};
  Ant ant(chip);
  for (const auto& c : kCases) {
    set_up_channel(ant, 0x00, c.period);
    sim::AntDevice dev(device_config(true, c.period));
    dev.set_data(0x00, kData);
    CheckedAir air(chip, [&] { ant.settle(); });
    air.add(&dev);
    dev.start(air.now_us() + 30000, 40);
    EXPECT_EQ(ant.cmd({0x01, 0x4B, 0x00}).front(), response(0, 0x4B, 0));
    air.run(12 * dev.period_us());
    const std::vector<Bytes> data = of_id(ant.data_in(), 0x4E);
    ASSERT_GE(data.size(), 8u) << "period " << c.period << ", windows " << air.windows;
    EXPECT_EQ(data.back(), (Bytes{0x09, 0x4E, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}));
    EXPECT_EQ(ant_state(ant_channels[0]), ANT_STATE_TRACKING) << "period " << c.period;
    EXPECT_TRUE(event_codes(ant.events()).empty()) << "a drifting master is tracked without a miss";

    ant.bt.host.ant_events.clear();
    dev.set_silent(true);
    air.run((static_cast<double>(c.misses_before_search) + 1.5) * dev.period_us());
    std::vector<uint8_t> expected(c.misses_before_search, ANT_EV_RX_FAILED);
    expected.push_back(ANT_EV_RX_FAIL_GO_TO_SEARCH);
    EXPECT_EQ(event_codes(ant.events()), expected) << "period " << c.period;
    EXPECT_EQ(ant_state(ant_channels[0]), ANT_STATE_SEARCHING);
  }
}

// A master channel transmits at its period on its RF channel with its network's
// sync word; the device decodes every packet. Acknowledged data the device
// acknowledges completes the transfer; a device that stays silent fails it.
FW_TEST(AntAir, MasterTransmitsAndAcknowledgedDataCompletesOrFails) {
  Ant ant(chip);
  set_up_channel(ant, 0x10, 8192);
  ant.cmd({0x02, 0x45, 0x00, 57});  // 2457 MHz
  sim::AntDevice::Config cfg = device_config(false, 8192);
  cfg.rf = 57;
  sim::AntDevice dev(cfg);
  CheckedAir air(chip, [&] { ant.settle(); });
  air.add(&dev);
  ant.data({{0x09, 0x4E, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}});
  EXPECT_EQ(ant.cmd({0x01, 0x4B, 0x00}).front(), response(0, 0x4B, 0));
  air.run(10 * 250000.0);
  ASSERT_GE(air.sent.size(), 9u);
  ASSERT_EQ(dev.heard().size(), air.sent.size()) << "every packet decodes with its CRC";
  EXPECT_EQ(dev.bad_crc(), 0u);
  for (size_t i = 1; i < air.sent.size(); ++i) {
    EXPECT_NEAR(air.sent[i].start_us - air.sent[i - 1].start_us, 250000.0, 40.0) << "packet " << i;
    EXPECT_EQ(air.sent[i].rf, 57);
  }
  const uint8_t sync[2] = {ant_radio.sync[0], ant_radio.sync[1]};
  EXPECT_EQ(std::vector<uint8_t>(sync, sync + 2), dev.sync_word());
  const std::vector<uint8_t>& rec = dev.heard().back();
  EXPECT_EQ(std::vector<uint8_t>(rec.begin(), rec.begin() + 4), (std::vector<uint8_t>{0x34, 0x12, 0x05, 0x01}));
  EXPECT_EQ(std::vector<uint8_t>(rec.begin() + 5, rec.end()), std::vector<uint8_t>(kData, kData + 8));
  EXPECT_EQ(rec[4] & 0x80, 0) << "broadcast";
  const std::vector<uint8_t> codes = event_codes(ant.events());
  EXPECT_GE(std::count(codes.begin(), codes.end(), ANT_EV_TX), 8);

  ant.bt.host.ant_events.clear();
  ant.data({{0x09, 0x4F, 0x00, 1, 2, 3, 4, 5, 6, 7, 8}});
  air.run(2 * 250000.0);
  EXPECT_EQ(dev.acks_sent(), 1u);
  const size_t acked = static_cast<size_t>(std::count_if(dev.heard().begin(), dev.heard().end(), [](const auto& r) {
    return (r[4] & 0xA0) == 0xA0 && r[5] == 1;
  }));
  EXPECT_EQ(acked, 1u) << "the acknowledged packet went out once";
  std::vector<uint8_t> got = event_codes(ant.events());
  EXPECT_EQ(std::count(got.begin(), got.end(), ANT_EV_TRANSFER_TX_COMPLETED), 1);
  EXPECT_EQ(std::count(got.begin(), got.end(), ANT_EV_TRANSFER_TX_FAILED), 0);

  ant.bt.host.ant_events.clear();
  dev.set_mute(true);
  ant.data({{0x09, 0x4F, 0x00, 9, 9, 9, 9, 9, 9, 9, 9}});
  air.run(2 * 250000.0);
  got = event_codes(ant.events());
  EXPECT_EQ(std::count(got.begin(), got.end(), ANT_EV_TRANSFER_TX_FAILED), 1);
  EXPECT_EQ(std::count(got.begin(), got.end(), ANT_EV_TRANSFER_TX_COMPLETED), 0);
  EXPECT_EQ(ant_state(ant_channels[0]), ANT_STATE_TRACKING);
}

// A tracking slave acknowledges the device's acknowledged data (the host gets
// 0x4F) and drops a packet with one wrong CRC bit as a receive failure.
FW_TEST(AntAir, SlaveAcknowledgesDataAndDropsABadCrc) {
  SlaveOnDevice s(chip);
  ASSERT_TRUE(s.track());
  Ant& ant = s.ant;
  sim::AntDevice& dev = s.dev;
  CheckedAir& air = s.air;

  ant.bt.host.ant_data_in.clear();
  const uint8_t acked[8] = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8};
  dev.set_data(0xA0, acked);
  air.run(dev.period_us());
  dev.set_data(0x00, kData);
  EXPECT_EQ(dev.acks_received(), 1u);
  EXPECT_EQ(of_id(ant.data_in(), 0x4F),
            (std::vector<Bytes>{{0x09, 0x4F, 0x00, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8}}));

  ant.bt.host.ant_events.clear();
  ant.bt.host.ant_data_in.clear();
  dev.flip_crc_bits(1);
  air.run(2 * dev.period_us());
  EXPECT_EQ(event_codes(ant.events()), std::vector<uint8_t>{ANT_EV_RX_FAILED});
  EXPECT_EQ(of_id(ant.data_in(), 0x4E).size(), 1u) << "the packet after the bad one is delivered";
}

// A network key (0x76) gives the network the chain's value: a slave channel on
// that network receives the device whose packets carry that value, and not one
// on the built-in value.
FW_TEST(AntAir, SlaveOnAKeyedNetworkHearsItsDevice) {
  Ant ant(chip);
  ant.cmd({0x01, 0x4A, 0x00});
  const uint8_t key[16] = {0xC1, 0x02, 0xE3, 0x44, 0x05, 0x96, 0x77, 0x08,
                           0x19, 0xAA, 0x3B, 0x0C, 0x5D, 0x0E, 0x7F, 0x10};
  Bytes msg = {0x11, 0x76, 0x01};
  msg.insert(msg.end(), key, key + 16);
  EXPECT_EQ(ant.cmd(msg), std::vector<Bytes>{response(1, 0x76, 0)});
  const uint16_t value = ant_network_from_key(key, ant_key_chain_init());
  EXPECT_EQ(ant_engine.networks[1], value);
  ant.cmd({0x03, 0x42, 0x00, 0x00, 0x01});  // slave on network 1
  ant.cmd({0x05, 0x51, 0x00, 0x34, 0x12, 0x05, 0x01});
  sim::AntDevice::Config wrong = device_config(true, 8192);  // on network 0's value
  sim::AntDevice::Config right = wrong;
  right.network = value;
  right.device_number = 0x1234;
  wrong.device_number = 0x1234;
  sim::AntDevice stranger(wrong), dev(right);
  stranger.set_data(0x00, kOtherData);
  dev.set_data(0x00, kData);
  CheckedAir air(chip, [&] { ant.settle(); });
  ant.cmd({0x02, 0x6E, 0x00, 0xE0});  // channel id, RSSI and time stamp follow the data
  start_two(air, stranger, dev);
  ant.cmd({0x01, 0x4B, 0x00});
  air.run(6 * 250000.0);
  const std::vector<Bytes> data = of_id(ant.data_in(), 0x4E);
  ASSERT_FALSE(data.empty());
  for (const Bytes& m : data) EXPECT_EQ(m[3], 0x11) << "only the device on the keyed network";
  // The extended data: the device's id, the RSSI (the radio's -60 and offset 0) and
  // a time stamp that moves on by one period from packet to packet.
  ASSERT_GE(data.size(), 3u);
  for (size_t i = 0; i < data.size(); ++i) {
    const Bytes& m = data[i];
    ASSERT_EQ(m.size(), 21u);
    EXPECT_EQ(Bytes(m.begin() + 11, m.begin() + 18), (Bytes{0xE0, 0x34, 0x12, 0x05, 0x01, 0x20, 0xC4}));
    if (i == 0) continue;
    const uint16_t stamp = static_cast<uint16_t>(m[19] | m[20] << 8);
    const uint16_t before = static_cast<uint16_t>(data[i - 1][19] | data[i - 1][20] << 8);
    EXPECT_NEAR(static_cast<uint16_t>(stamp - before), 8192, 2) << "message " << i;
  }
}

// Which of two devices with the slave's device number it finds, A (data 0x11,
// sending from 20 ms on) or B (data 0xEE, from 30 ms on, the one a search finds
// when both match): the device type matches without its pairing bit (bit 7) and
// with any type when the channel's transmission type is 0 as well; the
// transmission type must match unless the extended assignment's bit 1 says it is
// not compared (background scanning, bit 0, does not).
FW_TEST(AntAir, TheChannelIdMatchesTypeAndTransmissionType) {
  struct Row {
    const char* what;
    uint8_t ext;           // extended assignment flags
    uint8_t transmission;  // of the channel id (device type 5)
    uint8_t a_type, a_transmission, b_type, b_transmission;
    uint8_t data;  // of the device found
  };
  static const Row rows[] = {
      {"pairing bit left out, other type refused", 0, 0x01, 0x85, 0x01, 0x06, 0x01, 0x11},
      {"other type refused under a wildcard transmission type", 0, 0x00, 0x05, 0x01, 0x06, 0x01, 0x11},
      {"other transmission type refused", 0, 0x01, 0x05, 0x01, 0x05, 0x03, 0x11},
      {"background scanning compares it too", 1, 0x01, 0x05, 0x01, 0x05, 0x03, 0x11},
      {"transmission type not compared", 2, 0x01, 0x06, 0x01, 0x05, 0x03, 0xEE},
  };
  Ant ant(chip);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    ant.cmd({0x01, 0x4A, 0x00});
    EXPECT_EQ(ant.cmd({0x04, 0x42, 0x00, 0x00, 0x00, r.ext}).front(), response(0, 0x42, 0));
    ant.cmd({0x05, 0x51, 0x00, 0x34, 0x12, 0x05, r.transmission});
    sim::AntDevice::Config ca = device_config(true, 8192), cb = ca;
    ca.device_type = r.a_type;
    ca.transmission_type = r.a_transmission;
    cb.device_type = r.b_type;
    cb.transmission_type = r.b_transmission;
    sim::AntDevice a(ca), b(cb);
    a.set_data(0x00, kData);
    b.set_data(0x00, kOtherData);
    CheckedAir air(chip, [&] { ant.settle(); });
    start_two(air, a, b);
    ant.bt.host.ant_data_in.clear();
    ant.cmd({0x01, 0x4B, 0x00});
    air.run(6 * 250000.0);
    const std::vector<Bytes> data = of_id(ant.data_in(), 0x4E);
    ASSERT_FALSE(data.empty());
    for (const Bytes& m : data) EXPECT_EQ(m[3], r.data);
    ant.cmd({0x01, 0x4C, 0x00});
    air.run(0.5e6);
  }
}

// The collision-correction marker: with the channel's marker bit (bit 2 of its
// flags byte) set, the next packet is the marker (flags 0x0C, the four id bytes
// XORed with 0x55) and the bit is cleared; the packet after it is the plain one.
FW_TEST(AntAir, TheMarkerPacketGoesOutOnce) {
  Ant ant(chip);
  set_up_channel(ant, 0x10, 8192);
  sim::AntDevice dev(device_config(false, 8192));
  CheckedAir air(chip, [&] { ant.settle(); });
  air.add(&dev);
  ASSERT_TRUE(start_master(ant, air));
  const size_t before = dev.heard().size();
  static uint8_t flags_after;
  ant.on_task([] { ant_channels[0].data[0] |= 0x04; });
  air.run(3 * 250000.0);
  ant.on_task([] { flags_after = ant_channels[0].data[0]; });
  EXPECT_EQ(flags_after & 0x04, 0);
  const std::vector<Bytes> id = {{0x34, 0x12, 0x05, 0x01}, {0x34 ^ 0x55, 0x12 ^ 0x55, 0x05 ^ 0x55, 0x01 ^ 0x55}};
  size_t markers = 0;
  ASSERT_GE(dev.heard().size(), before + 3);
  for (size_t i = before; i < dev.heard().size(); ++i) {
    SCOPED_TRACE(i);
    const std::vector<uint8_t>& rec = dev.heard()[i];
    const bool marker = rec[4] == 0x0C;
    markers += marker;
    EXPECT_EQ(Bytes(rec.begin(), rec.begin() + 4), id[marker]);
  }
  EXPECT_EQ(markers, 1u);
}

// A slave that finds nothing searches for its time-out (no low-priority search,
// one 2.5 s unit of high-priority search), then reports the time-out and the
// close, and the engine stops with no channel open.
FW_TEST(AntAir, SearchTimesOutAndClosesTheChannel) {
  Ant ant(chip);
  set_up_search(ant, 0x01);  // search time-out: 2.5 s
  CheckedAir air(chip, [&] { ant.settle(); });
  ant.cmd({0x01, 0x4B, 0x00});
  air.run(2.0e6);
  EXPECT_TRUE(event_codes(ant.events()).empty()) << "still searching after 2 s";
  air.run(1.0e6);
  EXPECT_EQ(event_codes(ant.events()), (std::vector<uint8_t>{ANT_EV_SEARCH_TIMEOUT, ANT_EV_CHANNEL_CLOSED}));
  EXPECT_EQ(ant_state(ant_channels[0]), ANT_STATE_ASSIGNED);
  EXPECT_FALSE(ant_engine.running);
}

// The scheduling option on a searching slave (every window is a search window, mode
// 1): after each run of four windows on the radio the fifth and the three after it are
// stepped through without it, so half the search windows reach the baseband; without
// the option every one does.
FW_TEST(AntAir, TheSchedulingOptionGivesHalfTheSearchWindowsBack) {
  Ant ant(chip);
  set_up_search(ant, 0x0A);  // search time-out: 25 s
  CheckedAir air(chip, [&] { ant.settle(); });
  ant.cmd({0x01, 0x4B, 0x00});
  air.run(0.2e6);
  auto windows_in = [&](double us) {
    const uint32_t before = chip.bt_baseband().ant_windows();
    air.run(us);
    return chip.bt_baseband().ant_windows() - before;
  };
  const uint32_t off = windows_in(1.0e6);
  ant.on_task([] { ant_bb.sched_option = 1; });
  const uint32_t on = windows_in(1.0e6);
  ant.on_task([] { ant_bb.sched_option = 0; });
  ASSERT_GT(off, 100u) << "a search opens a window every few milliseconds";
  EXPECT_NEAR(static_cast<double>(on) / off, 0.5, 0.05) << on << " of " << off;
  EXPECT_EQ(ant_state(ant_channels[0]), ANT_STATE_SEARCHING);
}

namespace {
// The baseband's registers and exchange words as an ANT operation starts (or at
// any moment between windows).
struct Regs {
  uint32_t r1a0, mode, rf, sync_lo, sync_hi, le_rx_ctrl, rx_window, rx_ctrl, r37c, r348, r0c0, r1e4, gather_ptr, r048;
  uint32_t gather[3], header, access;
};
Regs regs_of(sim::Chip& chip) {
  const sim::BtBaseband& bb = chip.bt_baseband();
  auto xm = [&](uint32_t off) { return static_cast<uint32_t>(chip.memory().read(PFAL_BB_EXCHANGE + off, 4)); };
  return {bb.latch(BB_REG_1A0),  bb.latch(BB_MODE),        bb.latch(BB_LE_RADIO_CHANNEL), bb.latch(BB_SYNC_WORD_LO),
          bb.latch(BB_SYNC_WORD_HI), bb.latch(BB_LE_RX_CTRL), bb.latch(BB_RX_WINDOW),     bb.latch(BB_RX_CTRL),
          bb.latch(0x37C),       bb.latch(0x348),          bb.latch(BB_REG_0C0),          bb.latch(BB_LE_REG_1E4),
          bb.latch(BB_TX_GATHER_PTR), bb.latch(0x048),
          {xm(BB_XM_TX_GATHER), xm(BB_XM_TX_GATHER + 4), xm(BB_XM_TX_GATHER + 8)},
          xm(BB_XM_TX_HEADER),   xm(BB_XM_ACCESS_CODE)};
}
// Once the channel is closed the radio is the scheduler's again: the ANT bits of
// 0x1A0 and BB_MODE clear, the ANT bits of 0x37C clear, the gather table pointer
// on the exchange memory's table.
void expect_handed_back(const Regs& r) {
  EXPECT_EQ(r.r1a0 & 0x58, 0u);
  EXPECT_EQ(r.mode & 0x40, 0u);
  EXPECT_EQ(r.r37c & 0x7F, 0u);
  EXPECT_EQ(r.gather_ptr, PFAL_BB_EXCHANGE + BB_XM_TX_GATHER);
}
}  // namespace

// What the ANT chain and slot operations leave in the baseband: for a transmit
// window the radio channel, the ANT mode bits, the event timer and a gather table
// of the access word (4 bytes at 0x004) and the packet (at 0x014) ended by a zero
// entry, with the raw header giving the length; for a receive window the sync
// word (first byte high, upper half 0), the receive window length, the receive
// enable; and between windows everything handed back.
FW_TEST(AntAir, WindowsProgramTheBasebandAndHandItBack) {
  Ant ant(chip);
  set_up_channel(ant, 0x10, 8192);
  ant.cmd({0x02, 0x45, 0x00, 57});
  sim::AntDevice dev(device_config(false, 8192));
  CheckedAir air(chip, [&] { ant.settle(); });
  air.add(&dev);
  static std::vector<std::pair<Regs, size_t>> tx;
  static std::vector<std::pair<Regs, uint32_t>> rx;  // with the window length asked for
  tx.clear();
  rx.clear();
  chip.bt_baseband().add_ant_listener([&](const sim::BtBaseband::AntAir& a) { tx.emplace_back(regs_of(chip), a.bytes.size()); });
  ASSERT_TRUE(start_master(ant, air));
  air.run(3 * 250000.0);
  ant.cmd({0x01, 0x4C, 0x00});  // close
  air.run(0.5e6);
  expect_handed_back(regs_of(chip));
  ASSERT_GE(tx.size(), 3u);
  for (size_t i = 0; i < tx.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& [r, n] = tx[i];
    EXPECT_EQ(r.rf, 57u);
    EXPECT_EQ(r.r1a0 & 0x18, 0x18u);
    EXPECT_EQ(r.mode & 0x40, 0x40u);
    EXPECT_EQ(r.r37c & 0xFF, 0x6Fu);
    EXPECT_EQ(r.r348, 0x280u);
    EXPECT_EQ(r.r048, 0u);
    EXPECT_EQ(r.r1e4, 0x380u);
    EXPECT_EQ(r.r0c0, 0u);
    EXPECT_EQ(r.gather[0], 4u | BB_XM_ACCESS_CODE << 16);
    EXPECT_EQ(r.gather[1], n | BB_XM_TX_DATA << 16);
    EXPECT_EQ(r.gather[2], 0u);
    EXPECT_EQ(r.header, n << 16);
    EXPECT_EQ(r.access & 0xFFFF, uint32_t{ant_radio.sync[0]} | uint32_t{ant_radio.sync[1]} << 8);
  }

  // A slave searching with no device on the air: receive windows only.
  chip.bt_baseband().add_ant_talker([&](double, double, uint8_t, const uint8_t*, sim::BtBaseband::AntAir*) {
    rx.emplace_back(regs_of(chip), ant_radio.rx_window_us);
    return false;
  });
  set_up_search(ant, 0x0A);
  ant.cmd({0x01, 0x4B, 0x00});
  air.run(0.3e6);
  ant.cmd({0x01, 0x4C, 0x00});
  air.run(0.5e6);
  expect_handed_back(regs_of(chip));
  ASSERT_GE(rx.size(), 3u);
  const uint32_t sync = uint32_t{ant_radio.sync[0]} << 8 | ant_radio.sync[1];
  for (size_t i = 0; i < rx.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& [r, window] = rx[i];
    EXPECT_EQ(r.rf, 66u);
    EXPECT_EQ(r.sync_lo, sync);
    EXPECT_EQ(r.sync_hi, 0u);
    EXPECT_EQ(r.rx_window, window);
    EXPECT_EQ(r.le_rx_ctrl & 1, 1u);
    EXPECT_EQ(r.rx_ctrl & 0x40, 0u);
    EXPECT_EQ(r.r1a0 & 0x18, 0x18u);
    EXPECT_EQ(r.mode & 0x40, 0x40u);
    EXPECT_EQ(r.r348, 0x280u);
  }
}

// A BR/EDR master link with data both ways and an ANT master channel share the
// radio: the ANT packets keep their period and the device decodes each, while
// the host's packets reach the remote and the remote's reach the host.
FW_TEST(AntAir, BrEdrLinkKeepsFlowingBesideAnOpenChannel) {
  Ant ant(chip);
  const bt_air_link::AirLink l = bt_air_link::master_link(chip, 1);
  ASSERT_NE(l.conn, nullptr);
  sim::BtPeerDevice peer(chip.bt_baseband(), chip.clock(), bt_air_link::slave_of(l));
  set_up_channel(ant, 0x10, 8192);
  sim::AntDevice dev(device_config(false, 8192));
  CheckedAir air(chip, [&] { ant.settle(); });
  air.add(&dev);
  ant.data({{0x09, 0x4E, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}});
  EXPECT_EQ(ant.cmd({0x01, 0x4B, 0x00}).front(), response(0, 0x4B, 0));
  ant.bt.host.acl_in.clear();
  constexpr size_t kPackets = 8;
  for (size_t i = 0; i < kPackets; ++i) {
    ASSERT_TRUE(ant.bt.host.acl(bt_test::acl_packet(1, static_cast<uint8_t>(i), 20)));
    peer.send_l2cap(bt_air_test::l2cap(20));
    air.run(250000.0);
  }
  air.run(500000.0);
  EXPECT_EQ(peer.l2cap_received().size(), kPackets) << "every host packet reached the remote";
  EXPECT_GE(ant.bt.host.acl_in.size(), kPackets) << "the remote's packets reached the host";
  // A window the link's frames overran is left out, never sent late.
  ASSERT_GE(air.sent.size(), kPackets);
  for (size_t i = 1; i < air.sent.size(); ++i) {
    const double gap = air.sent[i].start_us - air.sent[i - 1].start_us;
    EXPECT_NEAR(gap, 250000.0 * std::round(gap / 250000.0), 40.0) << "packet " << i;
  }
  EXPECT_EQ(dev.heard().size(), air.sent.size());
  EXPECT_EQ(dev.bad_crc(), 0u);
}

namespace {

// The RF receive test of 4 payload bytes of pattern 3 on 2420 MHz, 10 ms apart,
// stopping after `windows` windows.
Bytes rf_receive_test(uint8_t windows) {
  return {0x10, 0xF2, 0x1D, 0x00, 20, 10, 0, windows, 0, 4, 1, 2, 3, 4, 5, 6, 7, 3};
}
const Bytes kTestEnded = {0x02, 0xF2, 0x1B, 0x00};

// Starts the receive test, lets it run `ms`, and checks that it started and ended
// once (the messages since the command).
void run_receive_test(Ant& ant, uint8_t windows, uint64_t ms) {
  (void)ant.cmd(rf_receive_test(windows));
  ant.chip.run_for(ms * Ant::kTicksPerMs);
  ant.settle();
  const std::vector<Bytes> all = ant.events();
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.front(), (Bytes{0x02, 0xF2, 0x1D, 0x00}));
  EXPECT_EQ(std::count(all.begin(), all.end(), kTestEnded), 1);
}

}  // namespace

// The RF receive test on the air: a test transmitter sends the expected packet
// (its sync word first) into every window, the third time with one payload bit
// flipped. Identical packets count no error; the flipped bit adds one to the
// payload sum and the total and none to the CRC errors (the received CRC is the
// expected one); the fifth window stops the test with one 0x1B.
FW_TEST(AntAir, RfReceiveTestCountsBitErrorsAndStopsAtItsWindowLimit) {
  Ant ant(chip);
  ant.cmd({0x01, 0x4A, 0x00});
  size_t sent = 0;
  chip.bt_baseband().add_ant_talker(
      [&](double open, double, uint8_t rf, const uint8_t sync[2], sim::BtBaseband::AntAir* out) {
        // The transmitter sends the test's packet as the test command built it.
        if (!ant_radio.rf_test) return false;
        const std::vector<uint8_t> expected(ant_radio.packet, ant_radio.packet + ant_radio.packet_length);
        if (expected.size() < 9 || rf != 20 || sync[0] != expected[0] || sync[1] != expected[1]) return false;
        out->start_us = open + 100;
        out->rf = rf;
        out->sync[0] = sync[0];
        out->sync[1] = sync[1];
        out->bytes.assign(expected.begin() + 2, expected.end());
        if (++sent == 3) out->bytes[5] ^= 0x01;  // the first payload byte
        return true;
      });
  run_receive_test(ant, 5, 200);
  EXPECT_EQ(ant_bb.state, 0);
  EXPECT_EQ(ant_test_counters.windows, 5);
  // Counters: good packets 4, packets with errors 1, payload bits 1, CRC errors 0, total 1.
  EXPECT_EQ(ant.cmd({0x01, 0xF2, 0x1C}),
            (std::vector<Bytes>{{0x0E, 0xF2, 0x1C, 0x00, 4, 0, 1, 0, 1, 0, 0, 0, 1, 0, 0, 0}}));
  chip.bt_baseband().clear_ant_devices();
}

// A receive test that never hears its packet stops after as many windows as the
// search limit (configuration item 148, 100), with one 0x1B.
FW_TEST(AntAir, RfReceiveTestStopsAfterTheSearchLimit) {
  Ant ant(chip);
  ant.cmd({0x01, 0x4A, 0x00});
  const uint32_t before = chip.bt_baseband().ant_windows();
  run_receive_test(ant, 0, 400);
  EXPECT_EQ(chip.bt_baseband().ant_windows() - before, 100u);
  EXPECT_EQ(ant_bb.state, 0);
  EXPECT_EQ(ant_radio.rf_test, 0);
}

// A receive test of three windows whose second packet has one bit flipped: the
// bit counts in its field (4 header bytes after the sync word, the flag byte, the
// payload) and in the total, the packet as one with errors; a flipped CRC bit
// counts only as a CRC error.
FW_TEST(AntAir, RfReceiveTestCountsABitErrorInItsField) {
  Ant ant(chip);
  ant.cmd({0x01, 0x4A, 0x00});
  enum Where { kHeaderFirst, kHeaderLast, kFlag, kPayloadFirst, kPayloadLast, kCrc };
  struct Row {
    const char* what;
    Where where;
    uint32_t header, flag, payload, crc_errors;
  };
  static const Row rows[] = {
      {"first header byte", kHeaderFirst, 1, 0, 0, 0}, {"last header byte", kHeaderLast, 1, 0, 0, 0},
      {"flag byte", kFlag, 0, 1, 0, 0},                {"first payload byte", kPayloadFirst, 0, 0, 1, 0},
      {"last payload byte", kPayloadLast, 0, 0, 1, 0}, {"CRC byte", kCrc, 0, 0, 0, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    size_t sent = 0;
    chip.bt_baseband().add_ant_talker(
        [&](double open, double, uint8_t rf, const uint8_t sync[2], sim::BtBaseband::AntAir* out) {
          if (!ant_radio.rf_test) return false;
          const std::vector<uint8_t> expected(ant_radio.packet, ant_radio.packet + ant_radio.packet_length);
          out->start_us = open + 100;
          out->rf = rf;
          out->sync[0] = sync[0];
          out->sync[1] = sync[1];
          out->bytes.assign(expected.begin() + 2, expected.end());
          // The air bytes after the sync word: header 0-3, flag 4, payload, CRC 2.
          const size_t n = out->bytes.size();
          const size_t at[] = {0, 3, 4, 5, n - 3, n - 1};
          if (++sent == 2) out->bytes[at[r.where]] ^= 0x10;
          return true;
        });
    run_receive_test(ant, 3, 200);
    const AntTestCounters& t = ant_test_counters;
    EXPECT_EQ(t.received, 3);
    EXPECT_EQ(t.sync_bits, 0u);
    EXPECT_EQ(t.header_bits, r.header);
    EXPECT_EQ(t.flag_bits, r.flag);
    EXPECT_EQ(t.payload_bits, r.payload);
    EXPECT_EQ(t.total, r.header + r.flag + r.payload);
    EXPECT_EQ(t.errors, r.header + r.flag + r.payload);
    EXPECT_EQ(t.crc_errors, r.crc_errors);
    chip.bt_baseband().clear_ant_devices();
  }
}

// A receive test that hears its packet in the first windows and then loses it,
// with misses of a running test counted (item 148 byte 36: bit 7, the limit in
// bits 0-6): the limit-th miss after the last good window sends it back to its
// search, whose miss counter starts again, and the search limit (100) then stops
// it. The windows run: the good ones, the misses up to the limit, a hundred
// misses. Once the packet was heard, each window follows the one before by the
// 10 ms interval (160000 units of 1/16 us) less 1/4096 of it, and 800 units less
// still after a miss (spans of several windows, the air's start times being
// exact to a counter tick).
FW_TEST(AntAir, RfReceiveTestThatLosesItsPacketSearchesAgain) {
  Ant ant(chip);
  ant.cmd({0x01, 0x4A, 0x00});
  struct Row {
    size_t good;
    uint8_t limit;
  };
  for (const Row& r : {Row{1, 3}, Row{5, 10}}) {
    SCOPED_TRACE(r.good);
    static uint8_t limit;
    limit = r.limit;
    ant.on_task([] { BT_CFG_ItemForWrite(148)[ANT_CFG_RF_TEST] = static_cast<uint8_t>(0x80 | limit); });
    size_t answered = 0;
    std::vector<double> opens;
    chip.bt_baseband().add_ant_talker(
        [&](double open, double, uint8_t rf, const uint8_t sync[2], sim::BtBaseband::AntAir* out) {
          if (ant_radio.rf_test) opens.push_back(open);
          if (!ant_radio.rf_test || answered == r.good) return false;
          ++answered;
          const std::vector<uint8_t> expected(ant_radio.packet, ant_radio.packet + ant_radio.packet_length);
          out->start_us = open + 100;
          out->rf = rf;
          out->sync[0] = sync[0];
          out->sync[1] = sync[1];
          out->bytes.assign(expected.begin() + 2, expected.end());
          return true;
        });
    const uint32_t before = chip.bt_baseband().ant_windows();
    run_receive_test(ant, 0, 800);
    EXPECT_EQ(answered, r.good);
    EXPECT_EQ(chip.bt_baseband().ant_windows() - before, r.good + r.limit + 100);
    EXPECT_EQ(ant_bb.state, 0);
    ASSERT_GE(opens.size(), r.good + r.limit);
    const double heard = (160000 - 160000 / 4096) / 16.0, missed = heard - 800 / 16.0;
    EXPECT_NEAR(opens[r.good] - opens[1], static_cast<double>(r.good - 1) * heard, 0.1);
    EXPECT_NEAR(opens[r.good + r.limit - 1] - opens[r.good], (r.limit - 1) * missed, 0.1);
    chip.bt_baseband().clear_ant_devices();
  }
}

// The slot state machine's states, window after window: a master's transmit
// windows run the window wait (0x82), the window's frame (0x83) and the exit
// (0x1); a receive test's windows before its packet is heard run the
// receive-test start (0x81) instead of the wait.
FW_TEST(AntAir, TheChainRunsItsStatesInOrder) {
  Ant ant(chip);
  diag_test::Host diag(chip);
  diag.connect();
  diag.enable_messages(0x1f);
  // The states traced while `run` runs.
  auto states = [&](const std::function<void()>& run) {
    ant.on_task([] { PF_DBG_FlushTrace(); });
    diag.pump();
    diag.decoder.messages.clear();
    PFAL_LC_traceFlags = 0x02;
    run();
    PFAL_LC_traceFlags = 0;
    ant.on_task([] { PF_DBG_FlushTrace(); });
    diag.pump();
    std::string all;
    for (const sim::DiagMessage& m : diag.decoder.messages)
      if (m.text.rfind("State: ", 0) == 0) all += m.text.substr(7) + " ";
    return all;
  };
  auto twice = [](const std::string& all, const std::string& window) {
    const size_t first = all.find(window);
    return first != std::string::npos && all.find(window, first + window.size()) != std::string::npos;
  };
  set_up_channel(ant, 0x10, 8192);
  {
    sim::AntDevice dev(device_config(false, 8192));
    CheckedAir air(chip, [&] { ant.settle(); });
    air.add(&dev);
    ASSERT_TRUE(start_master(ant, air));
    const std::string tx = states([&] { air.run(3 * 250000.0); });
    EXPECT_TRUE(twice(tx, "0x82 0x83 0x1 ")) << tx;
  }
  ant.cmd({0x01, 0x4A, 0x00});
  const std::string rx = states([&] { run_receive_test(ant, 0, 400); });
  EXPECT_TRUE(twice(rx, "0x81 0x83 0x1 ")) << rx;
}

namespace {

// The host's burst of `packets` 8-byte packets (sequence 0, 1, 2, 3, 1, ..., the
// last with bit 7), packet i filled from fill + 8 i.
std::vector<Bytes> host_burst(size_t packets, uint8_t fill) {
  std::vector<Bytes> msgs;
  uint8_t seq = 0;
  for (size_t i = 0; i < packets; ++i) {
    const uint8_t last = i + 1 == packets ? 0x80 : 0;
    msgs.push_back(burst_msg(static_cast<uint8_t>(seq << 5 | last), static_cast<uint8_t>(fill + 8 * i)));
    seq = seq == 3 ? 1 : static_cast<uint8_t>(seq + 1);
  }
  return msgs;
}

std::vector<std::vector<uint8_t>> burst_data(const std::vector<Bytes>& msgs) {
  std::vector<std::vector<uint8_t>> out;
  for (const Bytes& m : msgs) out.emplace_back(m.begin() + 3, m.begin() + 11);
  return out;
}

}  // namespace

// A master channel sends the host's burst to the device: every packet reaches it
// once and in order, with a lost acknowledgement answered by a repeat, and the
// host gets events 10 and 5. A burst whose second packet carries sequence 2
// answers 0x20: the packet sent alone runs out of data and fails with event 6, and
// the host's next burst from sequence 0 goes through; a burst whose first
// acknowledgement is lost fails without sending that packet again.
FW_TEST(AntAir, MasterSendsTheHostsBurst) {
  Ant ant(chip);
  set_up_channel(ant, 0x10, 8192);
  sim::AntDevice dev(device_config(false, 8192));
  CheckedAir air(chip, [&] { ant.settle(); });
  air.add(&dev);
  ASSERT_TRUE(start_master(ant, air));

  const std::vector<Bytes> burst = host_burst(6, 0x10);
  ant.bt.host.ant_events.clear();
  dev.flip_crc_mask(1u << 2);  // the third acknowledgement
  ant.data(burst);
  air.run(250000.0);
  EXPECT_EQ(dev.burst_received(), burst_data(burst));
  EXPECT_EQ(dev.bursts_completed(), 1u);
  EXPECT_EQ(dev.acks_sent(), 7u) << "six packets and one repeat";
  std::vector<uint8_t> got = event_codes(ant.events());
  got.erase(std::remove(got.begin(), got.end(), ANT_EV_TX), got.end());
  EXPECT_EQ(got, (std::vector<uint8_t>{ANT_EV_TRANSFER_TX_START, ANT_EV_TRANSFER_TX_COMPLETED}));

  ant.bt.host.ant_events.clear();
  ant.data({burst_msg(0x00, 0x70), burst_msg(0x40, 0x78)});
  EXPECT_EQ(ant.events().front(), response(0, 0x50, ANT_SEQUENCE_ERROR));
  air.run(250000.0);
  got = event_codes(ant.events());
  got.erase(std::remove(got.begin(), got.end(), ANT_EV_TX), got.end());
  EXPECT_EQ(got, (std::vector<uint8_t>{ANT_EV_TRANSFER_TX_START, ANT_EV_TRANSFER_TX_FAILED}));

  const std::vector<Bytes> again = host_burst(3, 0x90);
  ant.bt.host.ant_events.clear();
  ant.data(again);
  air.run(250000.0);
  got = event_codes(ant.events());
  EXPECT_EQ(got.back(), ANT_EV_TRANSFER_TX_COMPLETED);
  std::vector<std::vector<uint8_t>> expected = burst_data(burst);
  expected.push_back(burst_data({burst_msg(0, 0x70)}).front());
  for (const auto& d : burst_data(again)) expected.push_back(d);
  EXPECT_EQ(dev.burst_received(), expected);
  EXPECT_EQ(dev.bursts_completed(), 2u);

  // A transfer's first packet goes out once: with its acknowledgement lost the
  // transfer fails at once, where a later packet's lost one is answered by a repeat.
  const std::vector<Bytes> third = host_burst(3, 0xC0);
  const std::vector<uint8_t> first = burst_data(third).front();
  const size_t heard_before = dev.heard().size();
  ant.bt.host.ant_events.clear();
  dev.flip_crc_mask(1u << 0);
  ant.data(third);
  air.run(250000.0);
  const size_t sent = static_cast<size_t>(std::count_if(
      dev.heard().begin() + static_cast<std::ptrdiff_t>(heard_before), dev.heard().end(),
      [&](const auto& r) { return (r[4] & 0x80) && std::vector<uint8_t>(r.begin() + 5, r.end()) == first; }));
  EXPECT_EQ(sent, 1u) << "the first packet is never retried";
  got = event_codes(ant.events());
  got.erase(std::remove(got.begin(), got.end(), ANT_EV_TX), got.end());
  EXPECT_EQ(got, (std::vector<uint8_t>{ANT_EV_TRANSFER_TX_START, ANT_EV_TRANSFER_TX_FAILED}));
}

// A slave channel receives the device's burst: the host gets each packet once as
// burst data (0x50) numbered 0, 1, 2, 3, 1 with bit 7 on the last. The first
// packet with one wrong CRC bit is dropped as a receive failure (event 2) and
// sent again at the next period; a later one is dropped in the transfer and
// repeated after the chip's repeated acknowledgement.
FW_TEST(AntAir, SlaveReceivesTheDevicesBurst) {
  SlaveOnDevice s(chip);
  ASSERT_TRUE(s.track());

  std::vector<uint8_t> data;
  for (uint8_t i = 0; i < 40; ++i) data.push_back(static_cast<uint8_t>(0xC0 + i));
  s.ant.bt.host.ant_events.clear();
  s.ant.bt.host.ant_data_in.clear();
  s.dev.flip_crc_mask(1u << 0 | 1u << 3);
  s.dev.send_burst(data);
  s.air.run(3 * s.dev.period_us());
  EXPECT_TRUE(s.dev.burst_done());
  EXPECT_EQ(s.dev.burst_packets_sent(), 7u) << "five packets, two of them twice";
  const std::vector<Bytes> got = of_id(s.ant.data_in(), 0x50);
  ASSERT_EQ(got.size(), 5u);
  const uint8_t channel_bytes[5] = {0x00, 0x20, 0x40, 0x60, 0xA0};
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i][2], channel_bytes[i]) << "packet " << i;
    EXPECT_EQ(Bytes(got[i].begin() + 3, got[i].end()), Bytes(data.begin() + 8 * i, data.begin() + 8 * i + 8))
        << "packet " << i;
  }
  EXPECT_EQ(event_codes(s.ant.events()), std::vector<uint8_t>{ANT_EV_RX_FAILED});
  EXPECT_GE(of_id(s.ant.data_in(), 0x4E).size(), 1u) << "the broadcasts after the burst";
}

// An advanced burst with hopping from a master channel: the device answers the
// first packet with its capabilities, the chip offers size 3 with hopping and
// sends the hop list it built; then the agreed 30-byte packets (whitened) carry
// the host's data and move over the list's six channels, one per exchange, while
// the device follows on its own hop counter. Every byte arrives once, in order,
// and the host gets events 10 and 5.
FW_TEST(AntAir, AdvancedBurstNegotiatesAndHopsOverSixChannels) {
  AdvancedBurstMaster s(chip);
  ASSERT_TRUE(s.start());

  // Seven messages of 32 bytes (sequences 0, 1, 2, 3, 1, 2, 3 and the last bit).
  std::vector<uint8_t> data;
  std::vector<Bytes> msgs;
  uint8_t seq = 0;
  for (int m = 0; m < 7; ++m) {
    Bytes msg = {33, 0x72, static_cast<uint8_t>(seq << 5 | (m == 6 ? 0x80 : 0))};
    for (int i = 0; i < 32; ++i) {
      data.push_back(static_cast<uint8_t>(m * 32 + i));
      msg.push_back(data.back());
    }
    msgs.push_back(msg);
    seq = seq == 3 ? 1 : static_cast<uint8_t>(seq + 1);
  }
  s.ant.bt.host.ant_events.clear();
  const size_t before = s.air.sent.size();
  // Two messages to a data packet (the port's buffers hold 90 bytes).
  for (size_t m = 0; m < msgs.size(); m += 2)
    s.ant.data(std::vector<Bytes>(msgs.begin() + static_cast<long>(m), msgs.begin() + static_cast<long>(std::min(m + 2, msgs.size()))));
  s.air.run(250000.0);

  EXPECT_EQ(s.received(), data);
  EXPECT_EQ(s.dev.bursts_completed(), 1u);
  EXPECT_EQ(s.dev.adv_agreed_size(), 3);
  EXPECT_TRUE(s.dev.adv_hopping());
  const std::vector<uint8_t> list(ant_transfer.hop_list, ant_transfer.hop_list + 6);
  EXPECT_EQ(s.dev.hop_list(), list);
  std::vector<uint8_t> codes = event_codes(s.ant.events());
  codes.erase(std::remove(codes.begin(), codes.end(), ANT_EV_TX), codes.end());
  EXPECT_EQ(codes, (std::vector<uint8_t>{ANT_EV_TRANSFER_TX_START, ANT_EV_TRANSFER_TX_COMPLETED}));

  // The chip's transfer packets: the first burst packet, the offer, the hop list
  // and the first long packet on the channel's own 2466 MHz; then the long
  // packets over the list's channels in order, one each.
  std::vector<uint8_t> long_rf;
  size_t short_on_own = 0;
  for (size_t i = before; i < s.air.sent.size(); ++i) {
    const sim::AntDevice::AirPacket& p = s.air.sent[i];
    if (p.air.size() == 32) long_rf.push_back(p.rf);
    else if (p.rf == 66 && long_rf.empty()) ++short_on_own;
  }
  EXPECT_GE(short_on_own, 3u);
  ASSERT_EQ(long_rf.size(), 9u) << "216 bytes in packets of 24";
  EXPECT_EQ(long_rf[0], 66);
  for (size_t i = 1; i < long_rf.size(); ++i) EXPECT_EQ(long_rf[i], list[(i - 1) % 6]) << "long packet " << i;
}

// The device's advanced burst to a slave channel with advanced burst on: the chip
// answers the first packet with its capabilities, the offer and the device's hop
// list; the agreed 24-byte packets then come over the list's channels, the chip
// answering each on the same channel. The host gets the first 8 bytes as burst
// data (0x50) and each packet's 24 bytes as advanced burst data (0x72), the last
// with bit 7, every byte once and in order.
FW_TEST(AntAir, SlaveReceivesTheDevicesAdvancedBurst) {
  SlaveOnDevice s(chip);
  EXPECT_EQ(s.ant.cmd({0x09, 0x78, 0x00, 0x01, 0x03, 0, 0, 0, 0x01, 0, 0}), std::vector<Bytes>{response(0, 0x78, 0)});
  ASSERT_TRUE(s.track());

  std::vector<uint8_t> data;
  for (int i = 0; i < 8 + 7 * 24; ++i) data.push_back(static_cast<uint8_t>(i));
  const std::vector<uint8_t> hops = {3, 20, 35, 50, 62, 77};
  s.ant.bt.host.ant_data_in.clear();
  s.ant.bt.host.ant_events.clear();
  const size_t before = s.air.sent.size();
  s.dev.send_advanced_burst(data, 3, true, hops);
  s.air.run(2 * s.dev.period_us());
  EXPECT_TRUE(s.dev.burst_done());
  EXPECT_EQ(s.dev.adv_agreed_size(), 3);
  EXPECT_TRUE(s.dev.adv_hopping());

  std::vector<uint8_t> got;
  std::vector<uint8_t> ids, channel_bytes;
  for (const Bytes& m : s.ant.data_in()) {
    if (m[1] != 0x50 && m[1] != 0x72) continue;
    ids.push_back(m[1]);
    channel_bytes.push_back(m[2]);
    got.insert(got.end(), m.begin() + 3, m.end());
  }
  EXPECT_EQ(got, data);
  EXPECT_EQ(ids, (std::vector<uint8_t>{0x50, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72}));
  EXPECT_EQ(channel_bytes, (std::vector<uint8_t>{0x00, 0x20, 0x40, 0x60, 0x20, 0x40, 0x60, 0xA0}));
  EXPECT_TRUE(event_codes(s.ant.events()).empty()) << "no transfer failed";
  // The chip's answers to the long packets: on 2466 MHz for the first, then on
  // the list's channels in order.
  std::vector<uint8_t> rf;
  for (size_t i = before; i < s.air.sent.size(); ++i) rf.push_back(s.air.sent[i].rf);
  ASSERT_GE(rf.size(), 7u + 3u);
  const std::vector<uint8_t> tail(rf.end() - 6, rf.end());
  EXPECT_EQ(tail, hops);
}

// A device that falls silent halfway through its burst to a slave channel fails
// the transfer once (event 4, the packets that came delivered) and the channel
// keeps tracking; the device's next burst arrives whole.
FW_TEST(AntAir, ABurstWhoseSenderFallsSilentFailsOnce) {
  SlaveOnDevice s(chip);
  ASSERT_TRUE(s.track());
  std::vector<uint8_t> data;
  for (uint8_t i = 0; i < 48; ++i) data.push_back(static_cast<uint8_t>(0x40 + i));
  s.ant.bt.host.ant_events.clear();
  s.ant.bt.host.ant_data_in.clear();
  s.dev.send_burst(data);
  for (int i = 0; i < 2000 && s.dev.burst_packets_sent() < 3; ++i) chip.run_for(Ant::kTicksPerMs / 4);
  ASSERT_EQ(s.dev.burst_packets_sent(), 3u);
  s.dev.set_silent(true);
  s.air.run(1.5 * s.dev.period_us());
  // The transfer fails, then the silent device's next broadcast is missed.
  EXPECT_EQ(event_codes(s.ant.events()), (std::vector<uint8_t>{ANT_EV_TRANSFER_RX_FAILED, ANT_EV_RX_FAILED}));
  EXPECT_EQ(ant_state(ant_channels[0]), ANT_STATE_TRACKING);
  const std::vector<Bytes> got = of_id(s.ant.data_in(), 0x50);
  ASSERT_EQ(got.size(), 3u) << "the packets that came";
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i][2], static_cast<uint8_t>(i << 5)) << "packet " << i;
    EXPECT_EQ(Bytes(got[i].begin() + 3, got[i].end()), Bytes(data.begin() + 8 * i, data.begin() + 8 * i + 8));
  }

  s.ant.bt.host.ant_events.clear();
  s.ant.bt.host.ant_data_in.clear();
  s.dev.set_silent(false);
  s.dev.send_burst(std::vector<uint8_t>(data.begin(), data.begin() + 24));
  s.air.run(2 * s.dev.period_us());
  EXPECT_TRUE(s.dev.burst_done());
  EXPECT_EQ(of_id(s.ant.data_in(), 0x50).size(), 3u) << "the next burst arrives whole";
  EXPECT_TRUE(event_codes(s.ant.events()).empty());
}

// A device that stops acknowledging a master channel's burst halfway fails it
// once (events 10 and 6) and the channel keeps tracking; the next burst completes.
FW_TEST(AntAir, ABurstWhoseReceiverFallsSilentFailsOnce) {
  Ant ant(chip);
  set_up_channel(ant, 0x10, 8192);
  sim::AntDevice dev(device_config(false, 8192));
  CheckedAir air(chip, [&] { ant.settle(); });
  air.add(&dev);
  ASSERT_TRUE(start_master(ant, air));
  ant.bt.host.ant_events.clear();
  EXPECT_TRUE(ant.bt.host.ant_data(packet(host_burst(8, 0x20))));
  for (int i = 0; i < 1000 && dev.burst_received().size() < 3; ++i) chip.run_for(Ant::kTicksPerMs / 2);
  ASSERT_EQ(dev.burst_received().size(), 3u);
  dev.set_mute(true);
  air.run(250000.0);
  std::vector<uint8_t> got = event_codes(ant.events());
  got.erase(std::remove(got.begin(), got.end(), ANT_EV_TX), got.end());
  EXPECT_EQ(got, (std::vector<uint8_t>{ANT_EV_TRANSFER_TX_START, ANT_EV_TRANSFER_TX_FAILED}));
  EXPECT_EQ(ant_state(ant_channels[0]), ANT_STATE_TRACKING);

  dev.set_mute(false);
  ant.bt.host.ant_events.clear();
  ant.data(host_burst(3, 0x90));
  air.run(250000.0);
  got = event_codes(ant.events());
  got.erase(std::remove(got.begin(), got.end(), ANT_EV_TX), got.end());
  EXPECT_EQ(got, (std::vector<uint8_t>{ANT_EV_TRANSFER_TX_START, ANT_EV_TRANSFER_TX_COMPLETED}));
  EXPECT_EQ(dev.bursts_completed(), 1u);
}

// An advanced burst with hopping whose acknowledgement of the second long packet
// is lost: the chip sends that packet again on the next channel of the list (both
// ends move their hop counters on a repeat too) and every byte arrives once.
FW_TEST(AntAir, AdvancedBurstRepeatsAPacketWhoseAcknowledgementIsLost) {
  AdvancedBurstMaster s(chip);
  ASSERT_TRUE(s.start());

  // Four messages of 24 bytes: the first 8 bytes go in the burst packet, the rest
  // in four long packets.
  std::vector<uint8_t> data;
  std::vector<Bytes> msgs;
  for (uint8_t m = 0; m < 4; ++m) {
    Bytes msg = {25, 0x72, static_cast<uint8_t>((m == 0 ? 0 : (m - 1) % 3 + 1) << 5 | (m == 3 ? 0x80 : 0))};
    for (uint8_t i = 0; i < 24; ++i) {
      data.push_back(static_cast<uint8_t>(0x80 + m * 24 + i));
      msg.push_back(data.back());
    }
    msgs.push_back(msg);
  }
  s.ant.bt.host.ant_events.clear();
  const size_t before = s.air.sent.size();
  // The acknowledgements: the first packet (capabilities), the offer, the hop list
  // (0x24), the first long packet, then the second long packet's, lost.
  s.dev.flip_crc_mask(1u << 4);
  s.ant.data({msgs[0], msgs[1]});
  s.ant.data({msgs[2], msgs[3]});
  s.air.run(250000.0);

  EXPECT_EQ(s.received(), data);
  EXPECT_EQ(s.dev.bursts_completed(), 1u);
  std::vector<uint8_t> codes = event_codes(s.ant.events());
  codes.erase(std::remove(codes.begin(), codes.end(), ANT_EV_TX), codes.end());
  EXPECT_EQ(codes, (std::vector<uint8_t>{ANT_EV_TRANSFER_TX_START, ANT_EV_TRANSFER_TX_COMPLETED}));
  const std::vector<uint8_t> list(ant_transfer.hop_list, ant_transfer.hop_list + 6);
  std::vector<uint8_t> long_rf;
  for (size_t i = before; i < s.air.sent.size(); ++i)
    if (s.air.sent[i].air.size() == 32) long_rf.push_back(s.air.sent[i].rf);
  ASSERT_EQ(long_rf.size(), 5u) << "four long packets, one of them twice";
  EXPECT_EQ(long_rf[0], 66);
  for (size_t i = 1; i < long_rf.size(); ++i) EXPECT_EQ(long_rf[i], list[(i - 1) % 6]) << "long packet " << i;
}
