// Periodic TX patterns from the host port (214, 215) to the simulated air: the HAL's
// checks and its 216 refusals, the 802.3 to 802.11 conversion read by tshark, the
// timing on virtual time, the deletion and the rebuild after a key change.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "firmware_test.h"
#include "hal_life_layouts.h"
#include "hal_ps_txptrn.h"
#include "pwrsave_offload_test_support.h"
#include "pwrsave_txptrn.h"

namespace {

using namespace offload_test;

constexpr uint8_t kDa[6] = {0x02, 0xdd, 0, 0, 0, 0x0d};
constexpr uint8_t kSa[6] = {0x02, 0x55, 0, 0, 0, 0x05};

Bytes eth2(uint16_t type, const Bytes& payload) {
  Bytes b;
  append(b, kDa, 6);
  append(b, kSa, 6);
  put16(b, type);
  append(b, payload);
  return b;
}
Bytes counting(uint32_t n) {
  Bytes b;
  for (uint32_t i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(0x30 + i));
  return b;
}
// What a host keeps sending while it sleeps: a UDP keep-alive (IPv4, `n` payload bytes)
// and an ARP announcement of its address; the Ethernet payloads, without the LLC/SNAP.
Bytes keepalive(uint32_t n) {
  const Bytes b = udp4(40000, 40001, counting(n), 0);
  return Bytes(b.begin() + 8, b.end());
}
Bytes announcement() {
  const uint8_t ip[4] = {192, 168, 1, 10}, none[6] = {};
  const Bytes b = arp(1, kSa, ip, none, ip);
  return Bytes(b.begin() + 8, b.end());
}
Bytes add_msg(uint8_t sta, uint8_t id, const Bytes& pattern, uint32_t intervalMs, int size = -1) {
  const uint32_t n = static_cast<uint32_t>(pattern.size());
  Bytes m = wlan_test::hal_msg(HAL_ADD_PERIODIC_TX_PTRN_IND, 16 + n);
  m[8] = sta;
  m[9] = id;
  const uint16_t s = static_cast<uint16_t>(size >= 0 ? size : static_cast<int>(n));
  std::memcpy(&m[10], &s, 2);
  std::memcpy(&m[12], &intervalMs, 4);
  std::copy(pattern.begin(), pattern.end(), m.begin() + 16);
  return m;
}
Bytes del_msg(uint8_t sta, uint32_t bitmap) {
  Bytes m = wlan_test::hal_msg(HAL_DEL_PERIODIC_TX_PTRN_IND, 16);
  m[8] = sta;
  std::memcpy(&m[12], &bitmap, 4);
  return m;
}

struct Patterns : Offload {
  explicit Patterns(sim::Chip& c) : Offload(c) {
    gHalFwConfig.appsAwake = 1;
    cliLogSetLevel(CLI_LOG_MODULE_PWRSAVE, 4);
  }
  ~Patterns() {
    send(del_msg(kSelf, 0x3f));
  }
  // The host's answers to a message.
  std::vector<Bytes> send(const Bytes& m) {
    rig.send(m);
    chip.run_until_idle();
    return rig.apps.read_packets(rig.wlan);
  }
  void seconds(double s) { chip.run_for(static_cast<uint64_t>(sim::Clock::kTicksPerSecond * s)); }
};

// Two Ethernet II patterns (1000 and 3000 ms): the first goes out every second, the
// second every third expiry; To DS, Address 1 the BSSID, 2 the SA, 3 the DA, then
// AA AA 03 00 00 00 08 00 and the payload.
FW_TEST(PeriodicTxPtrn, TwoPatternsOnTheAir) {
  Patterns N(chip);
  EXPECT_TRUE(N.send(add_msg(kSelf, 0, eth2(0x0800, keepalive(4)), 1000)).empty()) << "no answer on success";
  EXPECT_TRUE(N.send(add_msg(kSelf, 3, eth2(0x0806, announcement()), 3000)).empty());
  N.sent();
  N.seconds(6.05);
  const std::vector<sim::TxFrame> out = N.sent();
  size_t first = 0, second = 0;
  for (const sim::TxFrame& f : out) {
    ASSERT_GE(f.frame.size(), 32u);
    (f.frame[31] == 0x00 ? first : second)++;
  }
  EXPECT_EQ(first, 6u);
  EXPECT_EQ(second, 2u);
  ASSERT_FALSE(out.empty());
  const Bytes& f = out[0].frame;
  EXPECT_EQ(f.size(), 24u + 8 + 20 + 8 + 4);
  EXPECT_EQ(f[1] & 0x03, 0x01) << "To DS";
  EXPECT_EQ(dissect(f, "-e wlan.ra -e wlan.ta -e wlan.da -e llc.type -e udp.dstport"),
            "02:00:00:00:5b:00,02:55:00:00:00:05,02:dd:00:00:00:0d,0x0800,40001");
  const Bytes llc(f.begin() + 24, f.begin() + 32);
  EXPECT_EQ(llc, (Bytes{0xaa, 0xaa, 3, 0, 0, 0, 8, 0}));
  EXPECT_EQ(f[32], 0x45) << "the IPv4 header as the host gave it";
  EXPECT_EQ(f.back(), 0x30 + 3);
}

// The HAL refuses with 216 {BSS, station, status, bitmap}; nothing is stored.
FW_TEST(PeriodicTxPtrn, RefusalsAnswer216) {
  Patterns N(chip);
  Bytes snap8023 = eth2(20 - 14, counting(6));  // 802.3, 20 bytes: no room for its LLC/SNAP header
  struct Case {
    const char* what;
    Bytes msg;
    uint32_t status, bitmap;
  } cases[] = {
      {"pattern id 6", add_msg(kSelf, 6, eth2(0x0800, keepalive(4)), 1000), 6, 1u << 6},
      {"size 1537", add_msg(kSelf, 1, eth2(0x0800, keepalive(4)), 1000, 1537), 6, 1u << 1},
      {"size 14", add_msg(kSelf, 1, eth2(0x0800, {}), 1000), 6, 1u << 1},
      {"an 802.3 pattern of 20 bytes", add_msg(kSelf, 1, snap8023, 1000), 6, 1u << 1},
      {"station 41", add_msg(41, 1, eth2(0x0800, keepalive(4)), 1000), 7, 1u << 1},
      {"delete for station 41", del_msg(41, 3), 7, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<Bytes> answers = N.send(c.msg);
    ASSERT_EQ(answers.size(), 1u);
    const Bytes& a = answers[0];
    ASSERT_GE(a.size(), HAL_PERIODIC_TX_PTRN_FW_IND_LEN);
    EXPECT_EQ(a[0] | a[1] << 8, HAL_PERIODIC_TX_PTRN_FW_IND);
    uint32_t status = 0, bitmap = 0;
    std::memcpy(&status, &a[12], 4);
    std::memcpy(&bitmap, &a[16], 4);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(bitmap, c.bitmap);
    EXPECT_EQ(PeriodicTxPtrnTable.entriesInUse, 0u);
  }
}

// An 802.3 frame keeps its LLC/SNAP header; a persona-1 BSS sends From DS with Address 2
// the BSSID; a key change rebuilds the frame with the Protected bit; deleting the last
// pattern stops the timer.
FW_TEST(PeriodicTxPtrn, ConversionRebuildAndDelete) {
  Patterns N(chip);
  Bytes p8023 = eth2(8 + 6, {});
  const uint8_t llc[8] = {0xaa, 0xaa, 3, 0, 0x0b, 0x0c, 0x88, 0x8e};
  append(p8023, llc, 8);
  for (int i = 0; i < 6; ++i) p8023.push_back(static_cast<uint8_t>(0x70 + i));
  EXPECT_TRUE(N.send(add_msg(kSelf, 2, p8023, 1000)).empty());
  N.seconds(1.02);
  std::vector<sim::TxFrame> out = N.sent();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].frame.size(), 24u + 8 + 6);
  EXPECT_EQ(Bytes(out[0].frame.begin() + 24, out[0].frame.begin() + 32), Bytes(llc, llc + 8));
  EXPECT_EQ(out[0].frame[1] & 0x40, 0) << "no keys yet";
  // Keys installed: the HAL's key path rebuilds the stored frame.
  N.keys_installed(true);
  N.on([] { PwrSave_UpdatePeriodicTxPtrn(kSelf); });
  N.seconds(1.02);
  out = N.sent();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].frame[1] & 0x40, 0x40) << "Protected";
  N.keys_installed(false);
  // Persona 1: From DS, Address 1 the DA, Address 2 the BSSID, Address 3 the SA.
  N.on([&] { N.bss(0).halBssPersona = 1; });
  EXPECT_TRUE(N.send(add_msg(kSelf, 2, eth2(0x0800, keepalive(0)), 1000)).empty()) << "replaces pattern 2";
  N.seconds(1.02);
  out = N.sent();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].frame[1] & 0x03, 0x02);
  EXPECT_EQ(dissect(out[0].frame, "-e wlan.ra -e wlan.ta -e wlan.sa"),
            "02:dd:00:00:00:0d,02:00:00:00:5b:00,02:55:00:00:00:05");
  N.on([&] { N.bss(0).halBssPersona = 0; });
  // Deleting the last pattern: no more frames.
  EXPECT_TRUE(N.send(del_msg(kSelf, 1u << 2)).empty());
  EXPECT_EQ(PeriodicTxPtrnTable.entriesInUse, 0u);
  EXPECT_EQ(PwrSave_FindPeriodicTxPtrnEntry(kSelf), nullptr) << "the entry is no longer valid";
  N.seconds(3);
  EXPECT_TRUE(N.sent().empty());
  EXPECT_EQ(N.bmu().check_ownership(), "");
}

// The host deleting the station's BSS stops its patterns' timer ("Periodic Tx Ptrn timer
// stopped"), and nothing more goes on the air. The pattern's EtherType is the local
// experimental one, so that the frames read clean.
FW_TEST(PeriodicTxPtrn, DeletedStationBssStopsThePatternTimer) {
  Patterns N(chip);
  EXPECT_TRUE(N.send(add_msg(kSelf, 0, eth2(0x88b5, counting(20)), 1000)).empty());
  N.seconds(2.05);
  EXPECT_EQ(N.sent().size(), 2u);
  const uint32_t stops = wlan_test::logged_count("Periodic Tx Ptrn timer stopped");
  Bytes del = wlan_test::hal_msg(18, HAL_DELETE_REQ_LEN);
  del[8] = 0;
  N.send(del);
  EXPECT_EQ(wlan_test::logged_count("Periodic Tx Ptrn timer stopped"), stops + 1);
  N.seconds(3);
  EXPECT_TRUE(N.sent().empty());
}

// Countdowns in beacon intervals for a beacon interval of 100 TU.
FW_TEST(PeriodicTxPtrn, Countdowns) {
  Patterns N(chip);
  EXPECT_EQ(PwrSave_TxPtrnCountdownOf(1050, 100), 10u) << "a remainder of 50 is not above 50";
  EXPECT_EQ(PwrSave_TxPtrnCountdownOf(1060, 100), 11u);
  EXPECT_EQ(PwrSave_TxPtrnCountdownOf(1000, 0), 0u) << "no beacon interval";
  EXPECT_TRUE(N.send(add_msg(kSelf, 4, eth2(0x0800, keepalive(0)), 1060)).empty());
  EXPECT_EQ(PwrSave_TxPtrnCountdown(0, 4), 11u);
  EXPECT_EQ(PwrSave_TxPtrnBssMask(0), 1u << 4);
}

}  // namespace

namespace {

uint32_t bd_word(const uint8_t* bd, uint32_t w) {
  return static_cast<uint32_t>(bd[4 * w]) | static_cast<uint32_t>(bd[4 * w + 1]) << 8 |
         static_cast<uint32_t>(bd[4 * w + 2]) << 16 | static_cast<uint32_t>(bd[4 * w + 3]) << 24;
}
// Byte i of an image stored with every 32-bit word byte-reversed.
uint8_t stored_at(const uint8_t* base, uint32_t i) { return base[(i & ~3u) + 3 - (i & 3)]; }

}  // namespace

// The stored descriptor, word by word: for a QoS or plain station, with or without the
// BSS's keys; the bytes past the 44-byte descriptor are not touched.
FW_TEST(PeriodicTxPtrn, DescriptorWords) {
  Patterns N(chip);
  struct Case {
    bool qos, keys;
  };
  for (const Case& c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
    SCOPED_TRACE(testing::Message() << "qos " << c.qos << " keys " << c.keys);
    uint8_t bd[64];
    std::memset(bd, 0xA5, sizeof bd);
    uint32_t ok = 0, peer = 0;
    N.keys_installed(c.keys);
    N.on([&] {
      tHalStaEntry& s = N.sta(kSelf);
      s.flags = c.qos ? (s.flags | 0x11) : (s.flags & ~0x10u) | 1;
      s.signature = 0x2D;  // DPU signature 5 in bits 0-2
      s.dpuIdx = 0x3D;  // bit 0 set: the byte shares word 5 with the peer's index
      peer = N.bss(0).peerStaIdx;
      ok = PwrSave_PreparePeriodicTxPtrnTxBd(&s, bd, 20);
    });
    ASSERT_EQ(ok, 1u);
    const uint32_t hdr = c.qos ? 26 : 24;
    const uint32_t want[11] = {
        0x19u << 24 | (c.keys ? 5u << 21 : 1u << 3),
        0,
        0,
        hdr << 24 | 44u << 16 | (44 + hdr) << 7,
        (hdr + 8 + 20) << 16 | (c.qos ? 2u : 1u) << 12,
        (c.keys ? 0x3Du << 24 : 0) | peer << 16 | (c.qos ? 0u : 8u) << 7,
        0, 0, 0, 0, 0};
    for (uint32_t w = 0; w < 11; ++w) EXPECT_EQ(bd_word(bd, w), want[w]) << "word " << w;
    for (uint32_t i = 44; i < sizeof bd; ++i) EXPECT_EQ(bd[i], 0xA5) << i;
  }
  N.keys_installed(false);
  // An invalid station fails and leaves the buffer alone.
  uint8_t bd[44];
  std::memset(bd, 0xA5, sizeof bd);
  uint32_t ok = 1;
  N.on([&] {
    tHalStaEntry s = N.sta(kSelf);
    s.flags &= ~1u;
    ok = PwrSave_PreparePeriodicTxPtrnTxBd(&s, bd, 20);
  });
  EXPECT_EQ(ok, 0u);
  EXPECT_EQ(bd[0], 0xA5);
  EXPECT_TRUE(wlan_test::logged("\n(NS) Invalid STA!!!\n"));
}

// The 802.11 header by the BSS's persona (To/From DS and the three addresses), the
// subtype by the station's QoS state, and the body behind it in stored order; an
// unknown persona, an invalid station and null pointers fail.
FW_TEST(PeriodicTxPtrn, ConversionByPersona) {
  Patterns N(chip);
  const Bytes frame = eth2(0x0800, counting(5));
  enum Addr { kBssid, kSrc, kDst };
  struct Case {
    uint8_t persona;
    bool qos;
    uint32_t ok;
    uint8_t fc1;
    Addr a1, a2, a3;
  };
  const Case cases[] = {
      {0, false, 1, 0x01, kBssid, kSrc, kDst}, {3, true, 1, 0x01, kBssid, kSrc, kDst},
      {6, false, 1, 0x01, kBssid, kSrc, kDst}, {1, false, 1, 0x02, kDst, kBssid, kSrc},
      {7, true, 1, 0x02, kDst, kBssid, kSrc},  {2, false, 1, 0x00, kDst, kSrc, kBssid},
      {8, false, 1, 0x00, kDst, kSrc, kBssid}, {4, false, 0, 0, kDst, kDst, kDst},
      {5, false, 0, 0, kDst, kDst, kDst},
  };
  uint8_t bssid[6] = {};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "persona " << unsigned{c.persona} << " qos " << c.qos);
    uint8_t out[80];
    std::memset(out, 0xEE, sizeof out);
    uint32_t ok = 9;
    N.on([&] {
      N.bss(0).halBssPersona = c.persona;
      std::memcpy(bssid, N.bss(0).bssid, 6);
      tHalStaEntry& s = N.sta(kSelf);
      s.flags = c.qos ? (s.flags | 0x11) : (s.flags & ~0x10u) | 1;
      ok = PwrSave_Convert_802_3_to802_11Frame(&s, out, frame.data(), static_cast<uint32_t>(frame.size()));
    });
    ASSERT_EQ(ok, c.ok);
    if (!c.ok) continue;
    const uint32_t hdr = c.qos ? 26 : 24;
    Bytes h(hdr + 8 + 5);
    for (uint32_t i = 0; i < h.size(); ++i) h[i] = stored_at(out, i);
    EXPECT_EQ(h[0], c.qos ? 0x88 : 0x08);
    EXPECT_EQ(h[1], c.fc1);
    const uint8_t* addr[3] = {bssid, kSa, kDa};
    EXPECT_EQ(Bytes(h.begin() + 4, h.begin() + 10), Bytes(addr[c.a1], addr[c.a1] + 6));
    EXPECT_EQ(Bytes(h.begin() + 10, h.begin() + 16), Bytes(addr[c.a2], addr[c.a2] + 6));
    EXPECT_EQ(Bytes(h.begin() + 16, h.begin() + 22), Bytes(addr[c.a3], addr[c.a3] + 6));
    EXPECT_EQ(h[22], 0);
    EXPECT_EQ(h[23], 0);
    if (c.qos) {
      EXPECT_EQ(h[24] | h[25], 0) << "QoS control 0";
    }
    EXPECT_EQ(Bytes(h.begin() + hdr, h.begin() + hdr + 8), (Bytes{0xaa, 0xaa, 3, 0, 0, 0, 8, 0}));
    EXPECT_EQ(Bytes(h.begin() + hdr + 8, h.end()), counting(5));
  }
  N.on([&] {
    N.bss(0).halBssPersona = 0;
    N.sta(kSelf).flags = (N.sta(kSelf).flags & ~0x10u) | 1;
  });
  uint8_t out[80];
  uint32_t r[3] = {9, 9, 9};
  N.on([&] {
    tHalStaEntry s = N.sta(kSelf);
    r[0] = PwrSave_Convert_802_3_to802_11Frame(&s, nullptr, frame.data(), static_cast<uint32_t>(frame.size()));
    r[1] = PwrSave_Convert_802_3_to802_11Frame(&s, out, nullptr, 20);
    s.flags &= ~1u;
    r[2] = PwrSave_Convert_802_3_to802_11Frame(&s, out, frame.data(), static_cast<uint32_t>(frame.size()));
  });
  EXPECT_EQ(r[0], 0u);
  EXPECT_EQ(r[1], 0u);
  EXPECT_EQ(r[2], 0u);
  EXPECT_TRUE(wlan_test::logged("PwrSave_Convert_802_3_to802_11Frame: Invalid input!!!\n"));
  EXPECT_TRUE(wlan_test::logged("PwrSave_Convert_802_3_to802_11Frame: Invalid STA!!!\n"));
}

// The peer turning QoS after the pattern was added: the rebuild lays the frame out again
// with the 26-byte QoS header (a new buffer), and back to 24 bytes when it stops.
FW_TEST(PeriodicTxPtrn, RebuildAfterTheQosStateChanges) {
  Patterns N(chip);
  EXPECT_TRUE(N.send(add_msg(kSelf, 1, eth2(0x88b5, counting(6)), 1000)).empty());
  EXPECT_NE(PwrSave_FindPeriodicTxPtrnEntry(kSelf), nullptr);
  EXPECT_EQ(PwrSave_FindPeriodicTxPtrnEntry(kSelf + 1), nullptr) << "the entry is the self station's alone";
  for (bool qos : {true, false}) {
    SCOPED_TRACE(qos ? "QoS" : "no QoS");
    uint32_t size = 0;
    N.on([&] {
      tHalStaEntry& peer = N.sta(N.bss(0).peerStaIdx);
      peer.flags = qos ? (peer.flags | 0x11) : (peer.flags & ~0x10u);
      PwrSave_UpdatePeriodicTxPtrn(kSelf);
      size = PwrSave_FindPeriodicTxPtrnEntry(kSelf)->slots[1].bufSize;
    });
    const uint32_t hdr = qos ? 26 : 24;
    EXPECT_EQ(size, (1 + (44 + hdr + 8 + 14 + 6) / 4) * 4) << "the buffer for the new header";
    N.seconds(1.02);
    const std::vector<sim::TxFrame> out = N.sent();
    ASSERT_EQ(out.size(), 1u);
    ASSERT_EQ(out[0].frame.size(), hdr + 8 + 6);
    EXPECT_EQ(out[0].frame[0], qos ? 0x88 : 0x08);
    EXPECT_EQ(Bytes(out[0].frame.begin() + hdr, out[0].frame.begin() + hdr + 8),
              (Bytes{0xaa, 0xaa, 3, 0, 0, 0, 0x88, 0xb5}));
    EXPECT_EQ(Bytes(out[0].frame.begin() + hdr + 8, out[0].frame.end()), counting(6));
  }
  EXPECT_EQ(N.bmu().check_ownership(), "");
}

// The firmware's own checks of an added pattern, whatever the HAL let through: an id of
// 6 or a size outside 15-1536 keeps nothing.
FW_TEST(PeriodicTxPtrn, FirmwareRefusesWhatItCannotKeep) {
  Patterns N(chip);
  struct Case {
    const char* what;
    uint8_t id;
    uint32_t n;
    int size;
  };
  for (const Case& c : {Case{"id 6", 6, 6, -1}, Case{"14 bytes", 0, 0, -1}, Case{"1537 bytes", 0, 6, 1537}}) {
    Bytes m = add_msg(kSelf, c.id, eth2(0x0800, counting(c.n)), 1000, c.size);
    m[0] = 0;  // the link manager's form: the handler reads the body only
    uint32_t rc = 99;
    N.on([&] {
      uint8_t freeMsg = 0;
      rc = slmPsAddPeriodicTxPtrnMsgHandler(m.data(), static_cast<uint32_t>(m.size()), &freeMsg);
    });
    EXPECT_EQ(rc, 0u) << c.what;
    EXPECT_EQ(PeriodicTxPtrnTable.entriesInUse, 0u) << c.what;
    EXPECT_EQ(PwrSave_FindPeriodicTxPtrnEntry(kSelf), nullptr) << c.what;
    EXPECT_TRUE(wlan_test::logged("slmPsAddPeriodicTxPtrnMsgHandler: pattern ")) << c.what;
  }
}

// A pattern of 300 bytes (a size with its high byte set) is kept and sent whole, its last
// two bytes too (the frame ends inside a word of the stored, word-reversed copy).
FW_TEST(PeriodicTxPtrn, PatternOfThreeHundredBytes) {
  Patterns N(chip);
  const Bytes body = counting(286);
  EXPECT_TRUE(N.send(add_msg(kSelf, 0, eth2(0x88b5, body), 1000)).empty());
  ASSERT_NE(PwrSave_FindPeriodicTxPtrnEntry(kSelf), nullptr);
  EXPECT_EQ(PwrSave_FindPeriodicTxPtrnEntry(kSelf)->slots[0].ethLen, 300u);
  N.seconds(1.02);
  const std::vector<sim::TxFrame> out = N.sent();
  ASSERT_EQ(out.size(), 1u);
  ASSERT_EQ(out[0].frame.size(), 24u + 8 + 286);
  EXPECT_EQ(Bytes(out[0].frame.begin() + 32, out[0].frame.end()), body) << "the frame ends 2 bytes into a word";
}
