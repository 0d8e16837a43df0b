// The probe-request template on a hand-built module: the ordered element table and how
// an element is stored in it, the rates and extra elements prepared at a scan start,
// and the template assembled for the current channel.
#include <cstring>
#include <vector>

#include "firmware_test.h"
#include "wlan_scan.h"
#include "wlan_scan_test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes stored(const ScanProbeIe& e) { return Bytes(e.buffer, e.buffer + e.length); }

// An element with its header: id, length, then `n` bytes counting up from `first`.
Bytes element(uint8_t id, uint8_t n, uint8_t first = 1) {
  Bytes b = {id, n};
  for (uint8_t i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(first + i));
  return b;
}

constexpr uint8_t kBssid[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
constexpr uint8_t kSelf[6] = {0x02, 0x00, 0x00, 0x00, 0x5c, 0x01};

// A module on the firmware's element table with one supported channel whose flags are
// `chan_flags`, scanned at position 0.
struct Module {
  ScanModule m{};
  explicit Module(uint32_t chan_flags) {
    m.pProbeReqOrderedIeInfo = WLANSCAN_ProbeIeTable();
    m.num_channels = 1;
    m.channels[0].mhz = 2412;
    m.channels[0].flags = chan_flags;
    m.chan_count = 1;
    m.chan_map[0] = 0;
    m.cur_chan = 0;
  }
  Bytes assemble(uint32_t size = SCAN_PROBE_TEMPLATE_MAX, uint32_t* rc = nullptr) {
    Bytes out(SCAN_PROBE_TEMPLATE_MAX + 8, 0xee);
    uint32_t len = 0xdead;
    const uint32_t r = WLANSCAN_AssembleProbeTemplate(&m, out.data(), &len, size);
    if (rc) *rc = r;
    if (r != 0) return {};
    out.resize(len);
    return out;
  }
};

}  // namespace

// The six entries in frame order with their capacities; an element is stored when it
// fits (header included), with its header written when the data has none; one that
// does not fit keeps the entry's previous element; the enabled flag always follows
// the argument.
FW_TEST(ScanProbeTemplate, ElementTable) {
  ScanProbeIe* t = WLANSCAN_ProbeIeTable();
  const std::pair<uint8_t, uint16_t> order[] = {{0, 34}, {1, 10}, {50, 18}, {45, 28}, {191, 14}, {221, 256}};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(t[i].id, order[i].first) << i;
    EXPECT_EQ(t[i].capacity, order[i].second) << i;
    EXPECT_NE(t[i].buffer, nullptr) << i;
  }
  // Without a header: 8 bytes fill the 10-byte rates entry; 9 do not fit.
  const Bytes eight = {0x82, 0x84, 0x8b, 0x96, 0x0c, 0x12, 0x18, 0x24};
  WLANSCAN_SetProbeReqIe(t, 1, eight.data(), 8, 0, 1);
  Bytes want = {1, 8};
  want.insert(want.end(), eight.begin(), eight.end());
  EXPECT_EQ(stored(t[1]), want);
  EXPECT_EQ(t[1].enabled, 1);
  const Bytes nine(9, 0x30);
  WLANSCAN_SetProbeReqIe(t, 1, nine.data(), 9, 0, 0);
  EXPECT_EQ(stored(t[1]), want);
  EXPECT_EQ(t[1].enabled, 0);
  // With a header: a 28-byte HT element fills its entry as given; 29 bytes do not fit.
  const Bytes ht = element(45, 26);
  WLANSCAN_SetProbeReqIe(t, 45, ht.data(), static_cast<uint32_t>(ht.size()), 1, 1);
  EXPECT_EQ(stored(t[3]), ht);
  EXPECT_EQ(t[3].enabled, 1);
  const Bytes ht_long = element(45, 27, 9);
  WLANSCAN_SetProbeReqIe(t, 45, ht_long.data(), static_cast<uint32_t>(ht_long.size()), 1, 1);
  EXPECT_EQ(stored(t[3]), ht);
  // Without a header the same 26 bytes need 28: they fit as well.
  WLANSCAN_SetProbeReqIe(t, 45, ht.data() + 2, 26, 0, 1);
  EXPECT_EQ(stored(t[3]), ht);
  // A VHT element of 14 bytes fits, and so does a 256-byte vendor entry.
  const Bytes vht = element(191, 12, 40);
  WLANSCAN_SetProbeReqIe(t, 191, vht.data(), 14, 1, 1);
  EXPECT_EQ(stored(t[4]), vht);
  const Bytes vendor = element(221, 254, 0x10);
  WLANSCAN_SetProbeReqIe(t, 221, vendor.data(), 256, 1, 1);
  EXPECT_EQ(stored(t[5]), vendor);
  const Bytes vendor_long = element(221, 255);
  WLANSCAN_SetProbeReqIe(t, 221, vendor_long.data(), 257, 1, 1);
  EXPECT_EQ(stored(t[5]), vendor);
  WLANSCAN_SetProbeReqIe(t, 221, vendor_long.data() + 2, 255, 0, 1);
  EXPECT_EQ(stored(t[5]), vendor);
  WLANSCAN_SetProbeReqIe(t, 221, vendor_long.data() + 2, 254, 0, 1);
  EXPECT_EQ(stored(t[5]), element(221, 254)) << "the header written for 254 bytes";
  // No data: the element stays, the flag follows; an unknown id changes nothing.
  WLANSCAN_SetProbeReqIe(t, 191, nullptr, 0, 1, 0);
  EXPECT_EQ(stored(t[4]), vht);
  EXPECT_EQ(t[4].enabled, 0);
  WLANSCAN_SetProbeReqIe(t, 7, vht.data(), 14, 1, 0);
  EXPECT_EQ(t[3].enabled, 1);
  EXPECT_EQ(t[5].enabled, 1);
  WLANSCAN_SetProbeReqIe(nullptr, 45, ht.data(), 28, 1, 1);
}

// The rate entries at a scan start: 11b then OFDM rates, 8 in Supported Rates and the
// rest in Extended Supported Rates; the request's extra elements as they are.
FW_TEST(ScanProbeTemplate, RatesAndExtraElementsAtTheStart) {
  const Bytes b11 = {0x02, 0x04, 0x0B, 0x16};
  const Bytes ofdm = {0x0C, 0x12, 0x18, 0x24, 0x30, 0x48, 0x60, 0x6C};
  struct Row {
    uint32_t add11b, addOfdm;
    Bytes rates, ext;  // element bodies; ext empty when left out
  };
  const Row rows[] = {
      {1, 1, {0x02, 0x04, 0x0B, 0x16, 0x0C, 0x12, 0x18, 0x24}, {0x30, 0x48, 0x60, 0x6C}},
      {0, 1, ofdm, {}},
      {1, 0, b11, {}},
      {0, 0, {}, {}},
  };
  Module s(0);
  for (const Row& r : rows) {
    WLANSCAN_PrepareProbeTemplate(&s.m, kBssid, kSelf, nullptr, 0, r.add11b, r.addOfdm);
    Bytes want = {0x40, 0x00, 0, 0};
    want.insert(want.end(), kBssid, kBssid + 6);
    want.insert(want.end(), kSelf, kSelf + 6);
    want.insert(want.end(), kBssid, kBssid + 6);
    want.insert(want.end(), {0, 0});
    EXPECT_EQ(s.m.probe_header_len, 24u);
    EXPECT_EQ(Bytes(s.m.probe_header, s.m.probe_header + 24), want);
    want.push_back(1);
    want.push_back(static_cast<uint8_t>(r.rates.size()));
    want.insert(want.end(), r.rates.begin(), r.rates.end());
    if (!r.ext.empty()) {
      want.push_back(50);
      want.push_back(static_cast<uint8_t>(r.ext.size()));
      want.insert(want.end(), r.ext.begin(), r.ext.end());
    }
    EXPECT_EQ(s.assemble(), want) << "11b=" << r.add11b << " ofdm=" << r.addOfdm;
  }
  // Extra elements: sent as given; a scan without them sends none; 256 bytes fit,
  // 257 do not.
  ScanProbeIe* t = WLANSCAN_ProbeIeTable();
  const Bytes extra = {221, 3, 0x00, 0x50, 0xf2};
  WLANSCAN_PrepareProbeTemplate(&s.m, kBssid, kSelf, extra.data(), 5, 0, 1);
  Bytes got = s.assemble();
  ASSERT_GE(got.size(), 5u);
  EXPECT_EQ(Bytes(got.end() - 5, got.end()), extra);
  EXPECT_EQ(got.size(), 24u + 10 + 5);
  WLANSCAN_PrepareProbeTemplate(&s.m, kBssid, kSelf, extra.data(), 0, 0, 1);
  EXPECT_EQ(s.assemble().size(), 24u + 10);
  WLANSCAN_PrepareProbeTemplate(&s.m, kBssid, kSelf, extra.data(), 5, 0, 1);
  WLANSCAN_PrepareProbeTemplate(&s.m, kBssid, kSelf, nullptr, 5, 0, 1);
  EXPECT_EQ(s.assemble().size(), 24u + 10);
  const Bytes big(257, 0xdd);
  WLANSCAN_PrepareProbeTemplate(&s.m, kBssid, kSelf, big.data(), 256, 0, 1);
  EXPECT_EQ(t[5].enabled, 1);
  EXPECT_EQ(s.assemble().size(), 24u + 10 + 256);
  WLANSCAN_PrepareProbeTemplate(&s.m, kBssid, kSelf, big.data(), 257, 0, 1);
  EXPECT_EQ(t[5].enabled, 0);
  EXPECT_EQ(s.assemble().size(), 24u + 10);
}

// HT and VHT capabilities go out only on a channel whose flags allow them (bits 11 and
// 12), in table order; a buffer too small for the next element fails the assembly.
FW_TEST(ScanProbeTemplate, AssemblyFollowsTheChannel) {
  ScanProbeIe* t = WLANSCAN_ProbeIeTable();
  const Bytes ht = element(45, 26), vht = element(191, 12, 40), extra = {221, 1, 7};
  struct Row {
    uint32_t flags;
    bool ht, vht;
  };
  const Row rows[] = {{0, false, false},
                      {1u << 11, true, false},
                      {1u << 12, false, true},
                      {(1u << 11) | (1u << 12), true, true},
                      {0xffffffffu & ~((1u << 11) | (1u << 12)), false, false}};
  for (const Row& r : rows) {
    Module s(r.flags);
    WLANSCAN_PrepareProbeTemplate(&s.m, kBssid, kSelf, extra.data(), 3, 0, 1);
    WLANSCAN_SetProbeReqIe(t, 45, ht.data(), 28, 1, 1);
    WLANSCAN_SetProbeReqIe(t, 191, vht.data(), 14, 1, 1);
    Bytes want(s.m.probe_header, s.m.probe_header + 24);
    want.push_back(1);
    want.push_back(8);
    want.insert(want.end(), {0x0C, 0x12, 0x18, 0x24, 0x30, 0x48, 0x60, 0x6C});
    if (r.ht) want.insert(want.end(), ht.begin(), ht.end());
    if (r.vht) want.insert(want.end(), vht.begin(), vht.end());
    want.insert(want.end(), extra.begin(), extra.end());
    EXPECT_EQ(s.assemble(), want) << std::hex << r.flags;
  }
  // Outside a channel visit no channel allows them.
  Module out((1u << 11) | (1u << 12));
  out.m.cur_chan = 0xff;
  WLANSCAN_PrepareProbeTemplate(&out.m, kBssid, kSelf, nullptr, 0, 0, 1);
  EXPECT_EQ(out.assemble().size(), 24u + 10);
  out.m.cur_chan = 1;  // the position past the last
  EXPECT_EQ(out.assemble().size(), 24u + 10);
  // A disabled element is left out.
  out.m.cur_chan = 0;
  WLANSCAN_SetProbeReqIe(t, 45, ht.data(), 28, 1, 0);
  EXPECT_EQ(out.assemble().size(), 24u + 10 + 14);

  // The buffer: exactly the template fits; a byte less fails on the last element; a
  // buffer below the header fails at once.
  uint32_t rc = 0;
  EXPECT_EQ(out.assemble(48, &rc).size(), 48u);
  EXPECT_EQ(rc, 0u);
  out.assemble(47, &rc);
  EXPECT_EQ(rc, 1u);
  out.assemble(34, &rc);
  EXPECT_EQ(rc, 1u);
  out.assemble(24, &rc);
  EXPECT_EQ(rc, 1u);
  out.assemble(23, &rc);
  EXPECT_EQ(rc, 1u);
}

// Entries never given an element send nothing when they are enabled without data.
FW_TEST(ScanProbeTemplate, EntriesEnabledWithoutAnElementSendNothing) {
  ScanProbeIe* t = WLANSCAN_ProbeIeTable();
  Module s((1u << 11) | (1u << 12));
  WLANSCAN_PrepareProbeTemplate(&s.m, kBssid, kSelf, nullptr, 0, 0, 1);
  // The extended rates too: the start cleared the entry when 8 rates fitted the first.
  for (uint8_t id : {uint8_t{0}, uint8_t{50}, uint8_t{45}, uint8_t{191}, uint8_t{221}})
    WLANSCAN_SetProbeReqIe(t, id, nullptr, 0, 1, 1);
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(t[i].enabled, 1) << i;
  EXPECT_EQ(s.assemble().size(), 24u + 10);
}

// The transmit descriptor of a probe request as the transmit reader takes it: the
// header and data offsets, the MPDU length, the self station, queue 10, and the band
// bits 3 off 2.4 GHz or for a P2P vdev (subtypes 1 to 3).
FW_TEST(ScanProbeTemplate, TransmitDescriptorOfAProbeRequest) {
  scan_test::Rig S(chip);
  S.on([] { WLAN_LogSetMask(WLAN_MODULE_SRM, 4, 1); });  // the cycle's line is a level-4 trace
  struct Row {
    const char* what;
    uint32_t mhz;
    uint8_t subtype, sta;
    uint32_t band;
  };
  const Row rows[] = {
      {"2.4 GHz", 2412, 0, 0, 0},       {"5 GHz", 5180, 0, 0, 3},        {"P2P subtype 1", 2412, 1, 0, 3},
      {"P2P subtype 3", 2412, 3, 0, 3}, {"subtype 4", 2412, 4, 0, 0},    {"self station 2", 2437, 0, 2, 0},
  };
  for (const Row& r : rows) {
    S.tx.take();
    S.client.events.clear();
    ScanRequestParams p = scan_test::params({r.mhz}, {"abc"});
    p.vdev_subtype = r.subtype;
    p.self_sta_idx = r.sta;
    const uint8_t self[6] = {0x02, 0x21, 0x32, 0x43, 0x54, 0x65};
    std::memcpy(p.self_mac, self, 6);
    ASSERT_NE(S.start(p), 0u) << r.what;
    S.run_events(3);
    const sim::TxFrame* probe = nullptr;
    const std::vector<sim::TxFrame> frames = S.tx.take();
    for (const sim::TxFrame& f : frames)
      if (f.queue == 6 && !probe) probe = &f;
    ASSERT_NE(probe, nullptr) << r.what;
    const Bytes& bd = probe->bd_bytes;
    ASSERT_GE(bd.size(), 24u) << r.what;
    const auto word = [&](size_t o) {
      return uint32_t{bd[o]} | uint32_t{bd[o + 1]} << 8 | uint32_t{bd[o + 2]} << 16 | uint32_t{bd[o + 3]} << 24;
    };
    EXPECT_EQ(bd[3], 0x19) << r.what;
    EXPECT_EQ(word(12) >> 16 & 0xff, 44u) << r.what;
    EXPECT_EQ(word(12) >> 24, 24u) << r.what;
    EXPECT_EQ(word(12) >> 7 & 0x1ff, 68u) << r.what;
    EXPECT_EQ(word(16) >> 12 & 3, 1u) << r.what;
    // Header 24, SSID element 2 + 3, rates 10, extended rates 6.
    EXPECT_EQ(word(16) >> 16, 24u + 5 + 10 + 6) << r.what;
    EXPECT_EQ(probe->frame.size(), 24u + 5 + 10 + 6) << r.what;
    EXPECT_EQ(word(20) >> 16 & 0xff, r.sta) << r.what;
    EXPECT_EQ(word(20) >> 7 & 0x1f, 10u) << r.what;
    EXPECT_EQ(word(20) >> 12 & 3, r.band) << r.what;
    // Each cycle names the request's own address, every byte of it.
    EXPECT_TRUE(wlan_test::logged("WLANSCAN_SM_SendAllProbeRequest: selfMac=02:21:32:43:54:65 ucNumSsid=")) << r.what;
  }
}
