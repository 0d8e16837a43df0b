// The baseband's LE operations with an LE device on the air, driven as the
// firmware drives them: an advertisement sent with 0xD1 on each advertising
// channel and heard by a scanner with its CRC good, an active scanner's
// SCAN_REQ landing in the window that follows at the turnaround, a peer's
// advertisement landing in a scan window, a CRC error marked, the receiver
// test's count, and the capture decoded by tshark.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bt_air_test_support.h"
#include "chip_bt_air_le.h"
#include "peer_bt_le.h"

namespace {

using bt_air_test::B;
using bt_air_test::run;
using bt_air_test::X;
namespace ble = sim::bleair;

constexpr std::array<uint8_t, 6> kPeer = {0x01, 0x02, 0x03, 0x04, 0x05, 0xC6};
const uint8_t kChipAddr[6] = {0xF6, 0xE5, 0xD4, 0xC3, 0xB2, 0xA1};

struct LeAir : bt_air_test::Air {
  // The radio channel, its index and the advertising CRC initialisation.
  void channel(uint8_t index) {
    wr(0x380, ble::rf_of_index(index));
    wr(0x094, index);
    wr(0x060, ble::kAdvCrcInit);
  }
  // An advertising PDU in the exchange memory: access address, header, AdvA and data.
  void adv_pdu(uint8_t type, const std::vector<uint8_t>& data) {
    mem.write(X + 0x004, 4, ble::kAdvAccessAddress);
    mem.write(X + 0x00C, 4, type | static_cast<uint32_t>(6 + data.size()) << 16);
    for (uint32_t i = 0; i < 6; ++i) mem.write(X + 0x014 + i, 1, kChipAddr[i]);
    for (size_t i = 0; i < data.size(); ++i) mem.write(X + 0x01A + static_cast<uint32_t>(i), 1, data[i]);
    mem.write(X + 0x430, 4, 0x00040004);
    mem.write(X + 0x434, 4, 0x000C0002);
    mem.write(X + 0x438, 4, 0x00140000 | static_cast<uint32_t>(6 + data.size()));
    mem.write(X + 0x43C, 4, 0);
    wr(0x150, X + 0x430);
  }
  void listen_adv(uint32_t window_us) {
    wr(0x0D0, ble::kAdvAccessAddress);
    wr(0x0B8, window_us);
  }
  std::vector<uint8_t> rx_payload() { return payload(rd(0x134) >> 16 & 0xFF); }
  void run_us(uint64_t n) { run_to(chip.clock().now() + n * 96 / 5); }
};

TEST(BleAirDevice, ScannerHearsEachChannelAndAnActiveScannerAsksAtTheTurnaround) {
  LeAir air;
  const std::string path = ::testing::TempDir() + "ble_device_test.pcap";
  sim::BtLeDevice dev(air.bb, {kPeer, true, path});
  dev.scan(false);
  const std::vector<uint8_t> data = {2, 1, 6, 7, 9, 'S', 'E', 'L', 'V', 'A', 'R'};
  for (uint8_t ch : {37, 38, 39}) {
    air.channel(ch);
    air.adv_pdu(ble::kAdvInd, data);
    air.wr(0x008, 0x10);
    air.wr(0x0A0, 0xD1);
    air.run_us(1800);
    EXPECT_TRUE(air.rd(0x008) & 0x10) << "the packet's end raises status bit 4";
  }
  ASSERT_EQ(dev.heard().size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(dev.heard()[i].channel, 37 + i);
    EXPECT_TRUE(dev.heard()[i].crc_ok);
    EXPECT_EQ(dev.heard()[i].pdu.size(), 2 + 6 + data.size());
    EXPECT_EQ(dev.heard()[i].pdu[1], 6 + data.size());
  }
  EXPECT_EQ(dev.scan_requests_sent(), 0u);

  // Actively scanning, the device answers the next one with a SCAN_REQ, heard in
  // the window op B opens after the advertisement.
  dev.scan(true);
  air.channel(38);
  air.adv_pdu(ble::kAdvInd, data);
  air.listen_adv(100);
  air.wr(0x100, 0);
  air.wr(0x0A4, 0xD6);
  air.wr(0x0A0, 0xD1);
  air.run_us(2000);
  EXPECT_EQ(dev.scan_requests_sent(), 1u);
  const uint32_t st = air.rd(0x100);
  EXPECT_EQ(st & 0x9C, 0x98u) << std::hex << st;  // sync, header, payload, no CRC error
  EXPECT_EQ(air.rd(0x134) & 0xCF, 0x43u);          // SCAN_REQ, TxAdd random, RxAdd public
  const std::vector<uint8_t> req = air.rx_payload();
  ASSERT_EQ(req.size(), 12u);
  EXPECT_TRUE(std::equal(kPeer.begin(), kPeer.end(), req.begin()));
  EXPECT_TRUE(std::equal(kChipAddr, kChipAddr + 6, req.begin() + 6));
  EXPECT_EQ(run("tshark -r " + path + " -Y '_ws.malformed || btle.crc.incorrect' -T fields -e frame.number 2>/dev/null"),
            "");
  EXPECT_EQ(run("tshark -r " + path + " -T fields -e btle.advertising_header.pdu_type 2>/dev/null"),
            "0x00\n0x00\n0x00\n0x00\n0x03\n");
}

TEST(BleAirDevice, AdvertisementsLandInScanWindowsWithTheirCrcJudged) {
  LeAir air;
  sim::BtLeDevice dev(air.bb, {kPeer, false, ""});
  const std::vector<uint8_t> data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  dev.advertise(ble::kAdvInd, data);
  struct Case {
    const char* what;
    uint8_t channel;  // the window's
    bool corrupt;
    uint32_t status;  // 0x100, sync, header, CRC error and payload bits
  };
  const Case cases[] = {
      {"a good advertisement", 37, false, 0x98},
      {"a CRC error", 39, true, 0x9C},
      {"a data channel: nothing", 5, false, 0x00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.corrupt) dev.corrupt_crc_next();
    air.channel(c.channel);
    air.listen_adv(10000);
    air.wr(0x100, 0);
    air.wr(0x008, 0x14);
    air.wr(0x0A0, 0xD6);
    air.run_us(c.status ? 2500 : 12500);
    EXPECT_EQ(air.rd(0x100) & 0x9C, c.status);
    if (c.status == 0x98) {
      EXPECT_EQ(air.rd(0x134), 0x00100000u);  // ADV_IND, length 16
      std::vector<uint8_t> want(kPeer.begin(), kPeer.end());
      want.insert(want.end(), data.begin(), data.end());
      EXPECT_EQ(air.rx_payload(), want);
    }
    EXPECT_TRUE(air.rd(0x008) & (c.status ? 0x10 : 0x04));
  }
}

TEST(BleAirDevice, TheReceiverTestCountsGoodPacketsUntilCancelled) {
  LeAir air;
  sim::BtLeDevice dev(air.bb, {kPeer, false, ""});
  dev.advertise(ble::kAdvNonconnInd, {0xAA});
  air.channel(38);
  air.listen_adv(0);
  air.wr(0x370, 0xFFFF);
  air.wr(0x0A0, 0xD6);
  air.run_us(625 * 10 + 300);
  const uint32_t n = air.rd(0x374);
  EXPECT_GE(n, 9u);
  air.wr(0x0A8, 1);
  air.run_us(625 * 10);
  EXPECT_EQ(air.rd(0x374), n);
}

// An initiator answers its advertiser's connectable advertisement (ADV_IND or
// ADV_DIRECT_IND, AdvA and TxAdd as asked) with a CONNECT_REQ at the turnaround:
// InitA, AdvA and the 22 LLData bytes, TxAdd its own, RxAdd the advertiser's.
TEST(BleAirDevice, AnInitiatorAnswersOnlyItsAdvertisersConnectableAdvertisement) {
  struct Row {
    const char* what;
    uint8_t header;  // PDU type and TxAdd of the chip's advertisement
    std::vector<uint8_t> data;
    std::array<uint8_t, 6> target;
    bool target_random;
    bool answered;
  };
  std::array<uint8_t, 6> chip_addr;
  std::copy(kChipAddr, kChipAddr + 6, chip_addr.begin());
  std::array<uint8_t, 6> other = chip_addr;
  other[5] ^= 1;
  const std::vector<uint8_t> flags = {2, 1, 6};
  for (const Row& r : {Row{"ADV_IND", ble::kAdvInd, flags, chip_addr, false, true},
                       Row{"ADV_IND without data", ble::kAdvInd, {}, chip_addr, false, true},
                       Row{"ADV_IND from a random address", static_cast<uint8_t>(ble::kAdvInd | 0x40), flags, chip_addr,
                           true, true},
                       Row{"ADV_DIRECT_IND", ble::kAdvDirectInd, {0x01, 0x02, 0x03, 0x04, 0x05, 0xC6}, chip_addr, false,
                           true},
                       Row{"another advertiser", ble::kAdvInd, flags, other, false, false},
                       Row{"public where random was asked", ble::kAdvInd, flags, chip_addr, true, false},
                       Row{"random where public was asked", static_cast<uint8_t>(ble::kAdvInd | 0x40), flags, chip_addr,
                           false, false},
                       Row{"ADV_NONCONN_IND", ble::kAdvNonconnInd, flags, chip_addr, false, false},
                       Row{"ADV_SCAN_IND", ble::kAdvScanInd, flags, chip_addr, false, false}}) {
    SCOPED_TRACE(r.what);
    LeAir air;
    sim::BtLeDevice dev(air.bb, {kPeer, true, ""});
    std::vector<uint8_t> lldata(22);
    for (size_t i = 0; i < lldata.size(); ++i) lldata[i] = static_cast<uint8_t>(0x30 + i);
    dev.initiate(r.target, r.target_random, lldata);
    air.channel(37);
    air.adv_pdu(r.header, r.data);
    air.listen_adv(100);
    air.wr(0x100, 0);
    air.wr(0x0A4, 0xD6);
    air.wr(0x0A0, 0xD1);
    air.run_us(2000);
    EXPECT_EQ(r.answered ? 1u : 0u, dev.connect_requests_sent());
    EXPECT_EQ(!r.answered, dev.initiating());
    if (!r.answered) continue;
    EXPECT_EQ(0x98u, air.rd(0x100) & 0x9C) << "sync, header, payload, no CRC error";
    EXPECT_EQ(0x45u | (r.header & 0x40u) << 1, air.rd(0x134) & 0xCF);  // CONNECT_REQ, TxAdd random
    const std::vector<uint8_t> req = air.rx_payload();
    ASSERT_EQ(34u, req.size());
    EXPECT_TRUE(std::equal(kPeer.begin(), kPeer.end(), req.begin()));
    EXPECT_TRUE(std::equal(kChipAddr, kChipAddr + 6, req.begin() + 6));
    EXPECT_TRUE(std::equal(lldata.begin(), lldata.end(), req.begin() + 12));
  }
}

// An active scanner asks a scannable advertisement with no data as well.
TEST(BleAirDevice, AnActiveScannerAsksAnAdvertisementWithoutData) {
  for (uint8_t type : {ble::kAdvInd, ble::kAdvScanInd}) {
    LeAir air;
    sim::BtLeDevice dev(air.bb, {kPeer, true, ""});
    dev.scan(true);
    air.channel(39);
    air.adv_pdu(type, {});
    air.listen_adv(100);
    air.wr(0x100, 0);
    air.wr(0x0A4, 0xD6);
    air.wr(0x0A0, 0xD1);
    air.run_us(2000);
    EXPECT_EQ(1u, dev.scan_requests_sent()) << int{type};
    EXPECT_EQ(0x43u, air.rd(0x134) & 0xCF) << int{type};
  }
}

// The advertisement's header: its type, TxAdd of the device (public here), RxAdd the
// target's only in an ADV_DIRECT_IND; AdvA, then the data or TargetA.
TEST(BleAirDevice, AdvertisementHeadersCarryTheTargetsAddressTypeOnlyWhenDirected) {
  const std::array<uint8_t, 6> target = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
  const std::vector<uint8_t> data = {2, 1, 6};
  struct Row {
    uint8_t type;
    bool target_random;
    uint32_t header;  // rx header word: PDU header byte, length in bits 16-23
    bool with_target;
  };
  for (const Row& r : {Row{ble::kAdvInd, true, 0x00090000, false}, Row{ble::kAdvScanInd, true, 0x00090006, false},
                       Row{ble::kAdvDirectInd, true, 0x000C0081, true},
                       Row{ble::kAdvDirectInd, false, 0x000C0001, true}}) {
    SCOPED_TRACE(testing::Message() << "type " << int{r.type} << " random target " << r.target_random);
    LeAir air;
    sim::BtLeDevice dev(air.bb, {kPeer, false, ""});
    dev.advertise(r.type, data, target, r.target_random);
    air.channel(38);
    air.listen_adv(10000);
    air.wr(0x100, 0);
    air.wr(0x0A0, 0xD6);
    air.run_us(2500);
    ASSERT_EQ(0x98u, air.rd(0x100) & 0x9C);
    EXPECT_EQ(r.header, air.rd(0x134));
    std::vector<uint8_t> want(kPeer.begin(), kPeer.end());
    if (r.with_target)
      want.insert(want.end(), target.begin(), target.end());
    else
      want.insert(want.end(), data.begin(), data.end());
    EXPECT_EQ(want, air.rx_payload());
  }
}

// An advertiser that takes connections becomes the slave of the chip's CONNECT_REQ:
// it hears the master's first packet on the first event's channel (channel selection
// #1: the hop increment from channel 0, all channels used) in the access address and
// CRC initialisation the request set.
TEST(BleAirDevice, AnAdvertiserFollowsTheChipsConnectRequest) {
  for (bool accept : {true, false}) {
    SCOPED_TRACE(accept ? "accepting" : "not accepting");
    LeAir air;
    sim::BtLeDevice dev(air.bb, {kPeer, true, ""});
    dev.accept_connections(accept);
    dev.advertise(ble::kAdvInd, {2, 1, 6});
    constexpr uint32_t kAa = 0x50654A3B, kCrcInit = 0x123456;
    constexpr uint8_t kHop = 7;
    std::vector<uint8_t> req(kPeer.begin(), kPeer.end());
    const uint8_t lldata[22] = {0x3B, 0x4A, 0x65, 0x50, 0x56, 0x34, 0x12, 2,    0, 0,    24,
                                0,    0,    0,    100,  0,    0xFF, 0xFF, 0xFF, 0xFF, 0x1F, kHop};
    req.insert(req.end(), lldata, lldata + 22);
    // The scan window, the device's ADV_IND in it, the CONNECT_REQ at the turnaround
    // (RxAdd: the device's random address).
    air.channel(37);
    air.adv_pdu(ble::kConnectReq | 0x80, req);
    air.listen_adv(1000);
    air.wr(0x100, 0);
    air.wr(0x0A4, 0xD1);
    air.wr(0x0A0, 0xD6);
    air.run_us(2000);
    EXPECT_FALSE(dev.heard().empty());
    EXPECT_EQ(accept, dev.connected());
    // The master's empty PDU in each of the next events' slots until one is heard.
    uint32_t tries = 0;
    for (; tries < 4 && dev.events_heard() == 0; ++tries) {
      air.wr(0x380, ble::rf_of_index(kHop));
      air.wr(0x094, kHop);
      air.wr(0x060, kCrcInit);
      air.mem.write(bt_air_test::X + 0x004, 4, kAa);
      air.mem.write(bt_air_test::X + 0x00C, 4, 0x01);  // LLID 1, NESN 0, SN 0, length 0
      air.mem.write(bt_air_test::X + 0x430, 4, 0x00040004);
      air.mem.write(bt_air_test::X + 0x434, 4, 0x000C0002);
      air.mem.write(bt_air_test::X + 0x438, 4, 0);
      air.wr(0x150, bt_air_test::X + 0x430);
      air.wr(0x0D0, kAa);
      air.wr(0x0B8, 100);
      air.wr(0x100, 0);
      air.wr(0x0A4, 0xD2);
      air.wr(0x0A0, 0xD1);
      air.run_us(1250);
    }
    EXPECT_EQ(accept ? 1u : 0u, dev.events_heard());
    EXPECT_EQ(0u, dev.wrong_channel());
  }
}

}  // namespace
