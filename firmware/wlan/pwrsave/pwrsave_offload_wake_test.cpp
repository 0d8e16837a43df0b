// Wake decisions and the group-key rekey of a BSS in BMPS whose host sleeps, through
// the started firmware: frames into work queue 7, the wake indication (message 534
// and its reason), what reaches host queue 24 and message 2 on work queue 6.
#include "pwrsave_doze_test_support.h"
#include "pwrsave_offload_test_support.h"
#include "pwrsave_rxframes.h"
#include "slm_test_support.h"

using namespace offload_test;

namespace {

constexpr uint32_t kUff = 1u << 1, kNwf = 1u << 3, kMpf = 1u << 4, kEap = 1u << 13, k4Way = 1u << 14,
                   kGtk = 1u << 15;

struct Sleep : doze_test::Doze {
  explicit Sleep(sim::Chip& c) : Doze(c, 2) {
    on([&] {
      sta(kAp).bssIdx = 0;
      sta(kSelf).bssIdx = 0;
      std::memcpy(sta(kAp).bssid, kApMac, 6);
      PwrSave_GtkOffloadInitBss(&bss(0));
      cliLogSetLevel(CLI_LOG_MODULE_OFFLOAD, 4);
    });
    gHalFwConfig.appsAwake = 0;
    gHalPowerParams.bss[0].keyState[1] = 1;
    bmu().take_host_frames();
    tx.take();
  }
  PwrSaveOffloadBss& off() { return *PwrSave_GetOffloadBss(0); }
  uint32_t& flags() { return bss(0).psParams.uPsFeatures; }
  void pattern(uint32_t i, uint8_t start, const std::vector<uint8_t>& positions, const Bytes& values) {
    uint8_t* e = off().wowlPatterns[i];
    std::memset(e, 0, PWRSAVE_WOWL_ENTRY_LEN);
    e[1] = start;
    e[2] = static_cast<uint8_t>(positions.size());
    std::copy(positions.begin(), positions.end(), e + 4);
    std::copy(values.begin(), values.end(), e + 260);
    off().wowlActiveMask |= 1u << (8 + i);
  }
  // Receives the frame; the wake reason and argument (0, 0 when none) and the frames
  // that reached the host.
  struct Outcome {
    uint32_t reason, arg;
    std::vector<sim::WlanHostFrame> host;
  };
  Outcome rx_frame(const Bytes& frame, sim::RxFields f = {}) {
    eng().uWakeState = 0;
    std::memset(eng().wakeMsg, 0, 32);
    receive_on(*this, frame, f);
    ms(1);
    Outcome o{0, 0, bmu().take_host_frames()};
    if (eng().uWakeState & 1) {
      o.reason = eng().wakeMsg[8];
      o.arg = eng().wakeMsg[12];
    }
    return o;
  }
  std::vector<sim::TxFrame> sent() {
    std::vector<sim::TxFrame> out;
    for (sim::TxFrame& f : tx.take())
      if (f.queue == 6) out.push_back(f);
    return out;
  }
};

Bytes magic(const uint8_t* mac) {
  Bytes m(6, 0xff);
  for (int i = 0; i < 16; ++i) append(m, mac, 6);
  return m;
}
Bytes filler(size_t n, uint8_t seed = 0x30) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i % 7);
  return b;
}

}  // namespace

// Patterns: a broadcast frame holding pattern 3 wakes with reason 2 and goes to the
// host; the same bytes in a unicast frame without UFF are dropped; with MPF only, a
// 300-byte unicast frame with the magic sequence at offset 60 wakes with reason 1,
// argument 22; a QoS frame matches like the plain one and is forwarded unchanged; a
// pattern reaching past the end of a short frame does not match even though the
// buffer still holds the longer frame's bytes there.
FW_TEST(PwrSaveOffloadWake, PatternsAndTheMagicPacket) {
  Sleep N(chip);
  const Bytes sig = {0xde, 0xad, 0xbe, 0xef};
  N.pattern(3, 10, {30, 31, 32, 33}, sig);
  N.flags() |= kNwf;
  Bytes body = filler(40);
  std::copy(sig.begin(), sig.end(), body.begin() + 20);  // frame bytes 44-47
  Sleep::Outcome o = N.rx_frame(data_frame(kBcast, kApMac, body));
  EXPECT_EQ(o.reason, 2u);
  EXPECT_EQ(o.arg, 3u);
  EXPECT_EQ(o.host.size(), 1u);
  o = N.rx_frame(data_frame(kMe, kApMac, body));
  EXPECT_EQ(o.reason, 0u) << "unicast without UFF";
  EXPECT_TRUE(o.host.empty());
  N.flags() |= kUff;
  EXPECT_EQ(N.rx_frame(data_frame(kMe, kApMac, body)).reason, 2u) << "unicast with UFF";
  // QoS: the same pattern, the frame forwarded with its frame control.
  sim::RxFields qos;
  qos.header_length = 26;
  o = N.rx_frame(data_frame(kBcast, kApMac, body, true), qos);
  EXPECT_EQ(o.reason, 2u) << "QoS frame";
  ASSERT_EQ(o.host.size(), 1u);
  EXPECT_EQ(o.host[0].frame.at(3), 0x88) << "frame control unchanged (stored order)";
  // Every byte of the pattern counts, the first one too.
  Bytes near = body;
  near[20] = 0xdf;
  o = N.rx_frame(data_frame(kBcast, kApMac, near));
  EXPECT_EQ(o.reason, 0u) << "first pattern byte differs";
  EXPECT_TRUE(o.host.empty());
  // Past the end: a pattern at 30..33 cannot match a 40-byte frame whose buffer still
  // holds the earlier frame's bytes there.
  o = N.rx_frame(data_frame(kBcast, kApMac, filler(16)));
  EXPECT_EQ(o.reason, 0u) << "short frame";
  EXPECT_TRUE(o.host.empty());
  // The magic packet with MPF only.
  N.flags() &= ~(kNwf | kUff);
  N.flags() |= kMpf;
  N.pattern(PWRSAVE_WOWL_MAGIC, 0, [] {
    std::vector<uint8_t> p;
    for (int i = 0; i < 102; ++i) p.push_back(static_cast<uint8_t>(i));
    return p;
  }(), magic(kMe));
  Bytes big = filler(276);
  const Bytes m = magic(kMe);
  std::copy(m.begin(), m.end(), big.begin() + 36);  // frame offset 60
  ASSERT_EQ(data_frame(kMe, kApMac, big).size(), 300u);
  o = N.rx_frame(data_frame(kMe, kApMac, big));
  EXPECT_EQ(o.reason, 1u);
  EXPECT_EQ(o.arg, 22u);
  EXPECT_EQ(o.host.size(), 1u);
  EXPECT_EQ(N.rx_frame(data_frame(kBcast, kApMac, body)).reason, 0u) << "MPF only: patterns are not tried";
  EXPECT_EQ(N.bmu().check_ownership(), "");
}

// EAPOL wake reasons: EAP Identity with EAP set gives reason 3 (body length 4 does
// not); pairwise message 1 with 4WAY gives reason 4.
FW_TEST(PwrSaveOffloadWake, EapolWakeReasons) {
  Sleep N(chip);
  N.flags() |= kEap | k4Way;
  // EAP Request, Identity; the body length field as given.
  auto eap = [](uint16_t len) {
    Bytes body = snap(0x888e);
    body.insert(body.end(), {1, 0});
    put16(body, len);
    body.insert(body.end(), {1, 1, 0, 5, 1});
    return data_frame(kMe, kApMac, body);
  };
  Sleep::Outcome o = N.rx_frame(eap(5));
  EXPECT_EQ(o.reason, 3u);
  EXPECT_EQ(o.host.size(), 1u);
  o = N.rx_frame(eap(4));
  EXPECT_EQ(o.reason, 0u) << "body length 4";
  EXPECT_TRUE(o.host.empty());
  N.flags() &= ~kEap;
  o = N.rx_frame(eap(5));
  EXPECT_EQ(o.reason, 0u) << "EAP clear: the Identity request wakes nobody";
  EXPECT_TRUE(o.host.empty());
  N.flags() |= kEap;
  const GtkKeys k = test_keys();
  M1 pw;
  pw.info = 0x008a;  // version 2, pairwise, Key Ack
  o = N.rx_frame(eapol_frame(eapol_m1(k, pw)));
  EXPECT_EQ(o.reason, 4u);
  EXPECT_EQ(o.host.size(), 1u);
  EXPECT_EQ(N.bmu().check_ownership(), "");
}

// --- The group-key rekey -------------------------------------------------------------------
namespace {
constexpr uint64_t kCounter = 41;

void configure(Sleep& N, const GtkKeys& k) {
  const Bytes cfg = gtk_config(k, kCounter);
  N.on([&] { PwrSave_GtkOffloadConfigure(cfg.data(), 0); });
}
Bytes rsn_plain(const GtkKeys& k) { return gtk_kde(1, 1, k.gtk, 16); }
}  // namespace

// The fixture message 1 (RSN, counter r + 1, GTK index 1): the keys go to the HAL in
// message 537, message 2 goes out on queue 6 with key information 0x0302, key-data
// length 0, EAPOL body 95 and a MIC that OpenSSL recomputes; nothing reaches the
// host and the statistics count one message 2 and one install.
FW_TEST(PwrSaveOffloadGtk, MessageOneIsAnswered) {
  Sleep N(chip);
  const GtkKeys k = test_keys();
  configure(N, k);
  EXPECT_TRUE(N.rec().dpuRxRouting & 0x10) << "the firmware sees the BSS's data frames";
  M1 m;
  m.counter = kCounter + 1;
  m.plain = rsn_plain(k);
  const uint32_t mark = slm_test::history_mark();
  Sleep::Outcome o = N.rx_frame(eapol_frame(eapol_m1(k, m)));
  EXPECT_EQ(o.reason, 0u);
  EXPECT_TRUE(o.host.empty()) << "answered by the firmware";
  const std::vector<uint32_t> toHal = slm_test::history_since(mark, HAL_MSG_HISTORY_SLM);
  EXPECT_EQ(std::count(toHal.begin(), toHal.end(), PWRSAVE_INSTALL_KEYS_MSG), 1);
  const GtkOffloadState& g = N.off().gtk;
  EXPECT_EQ(g.uLastStatus, 0u);
  EXPECT_EQ(g.gtkKeyId, 1);
  EXPECT_EQ(g.gtkKeyLen, 16);
  EXPECT_TRUE(std::equal(k.gtk, k.gtk + 16, g.aGtk));
  std::vector<sim::TxFrame> sent = N.sent();
  ASSERT_EQ(sent.size(), 1u);
  const Bytes& f = sent[0].frame;
  ASSERT_EQ(f.size(), 24u + 107u);
  EXPECT_EQ(f[1] & 0x41, 0x41) << "To DS, Protected";
  EXPECT_TRUE(std::equal(f.begin() + 4, f.begin() + 10, kApMac));
  const Bytes eapol(f.begin() + 32, f.end());
  EXPECT_EQ(eapol[2] << 8 | eapol[3], 95);
  EXPECT_EQ(eapol[5] << 8 | eapol[6], 0x0302);
  EXPECT_EQ(eapol[97] << 8 | eapol[98], 0) << "key-data length";
  EXPECT_EQ(Bytes(eapol.begin() + 81, eapol.begin() + 97), key_mic(k.kck, eapol, 2));
  if (p2p_test::have_tshark()) {
    EXPECT_EQ(dissect(f, "-e wlan_rsna_eapol.keydes.key_info -e wlan_rsna_eapol.keydes.data_len -e eapol.len -e wlan_rsna_eapol.keydes.msgnr"), "0x0302,0,95,2");
  }
  uint8_t info[32];
  N.on([&] { PwrSave_GtkOffloadGetInfo(info, 0); });
  uint64_t rc;
  uint32_t m2s, installs;
  std::memcpy(&rc, info + 8, 8);
  std::memcpy(&m2s, info + 16, 4);
  std::memcpy(&installs, info + 20, 4);
  EXPECT_EQ(rc, kCounter + 1);
  EXPECT_EQ(m2s, 1u);
  EXPECT_EQ(installs, 1u);
  EXPECT_EQ(N.bmu().check_ownership(), "");
}

// A replay with the GTK wake flag wakes the host with reason 6, argument 4, and the
// frame goes to the host; with other wake flags only it is dropped.
FW_TEST(PwrSaveOffloadGtk, ReplayWakesOnlyWithTheGtkFlag) {
  Sleep N(chip);
  const GtkKeys k = test_keys();
  configure(N, k);
  M1 m;
  m.counter = kCounter;
  m.plain = rsn_plain(k);
  N.flags() |= kGtk;
  Sleep::Outcome o = N.rx_frame(eapol_frame(eapol_m1(k, m)));
  EXPECT_EQ(o.reason, 6u);
  EXPECT_EQ(o.arg, 4u);
  EXPECT_EQ(o.host.size(), 1u);
  N.flags() = (N.flags() & ~kGtk) | kEap;
  o = N.rx_frame(eapol_frame(eapol_m1(k, m)));
  EXPECT_EQ(o.reason, 0u);
  EXPECT_TRUE(o.host.empty());
  EXPECT_EQ(N.off().gtk.uLastStatus, 4u);
  // With GTK set, the refusals that are no rekey at all (10: a malformed descriptor,
  // 11: not a group message 1) wake nobody and drop the frame, and so does a message 1
  // the offload answers (0, the last row).
  N.flags() = (N.flags() & ~kEap) | kGtk;
  const struct {
    const char* what;
    uint16_t kdLen, info;
  } refusals[] = {{"key-data length past the frame (10)", 200, 0},
                  {"pairwise bit set (11)", 0, 0x038a},
                  {"answered (0)", 0, 0}};
  for (const auto& r : refusals) {
    M1 bad = m;
    bad.counter = kCounter + 1;
    if (r.kdLen) bad.kdLen = r.kdLen;
    if (r.info) bad.info = r.info;
    o = N.rx_frame(eapol_frame(eapol_m1(k, bad)));
    EXPECT_EQ(o.reason, 0u) << r.what;
    EXPECT_TRUE(o.host.empty()) << r.what;
  }
  EXPECT_EQ(N.off().gtk.uLastStatus, 0u) << "the last one answered";
  EXPECT_EQ(N.sent().size(), 1u) << "message 2";
  EXPECT_EQ(N.bmu().check_ownership(), "");
}

// The result codes of message 1, each case on its own configured offload.
FW_TEST(PwrSaveOffloadGtk, ResultCodesTable) {
  Sleep N(chip);
  const GtkKeys k = test_keys();
  const uint8_t igtk[16] = {9, 9, 9};
  Bytes both = rsn_plain(k);
  Bytes ig = {0xdd, 0, 0x00, 0x0f, 0xac, 9, 4, 0, 0, 0, 0, 0, 0, 0};
  append(ig, igtk, 16);
  ig[1] = static_cast<uint8_t>(ig.size() - 2);
  append(both, ig);
  both.push_back(0xdd);  // padding
  while (both.size() % 8) both.push_back(0);
  Bytes big(300, 0x5a);
  struct Case {
    const char* what;
    M1 m;
    bool keys;
    uint32_t result;
  };
  auto m1 = [&](uint8_t type, uint64_t counter, Bytes plain) {
    M1 m;
    m.type = type;
    m.counter = counter;
    m.plain = std::move(plain);
    return m;
  };
  std::vector<Case> cases;
  cases.push_back({"genuine", m1(2, kCounter + 1, rsn_plain(k)), true, 0});
  cases.push_back({"same counter again", m1(2, kCounter, rsn_plain(k)), true, 4});
  {
    M1 m = m1(2, kCounter + 5, rsn_plain(k));
    m.badMic = true;
    cases.push_back({"wrong MIC", m, true, 2});
  }
  cases.push_back({"after a forged high counter, the genuine next one", m1(2, kCounter + 1, rsn_plain(k)), true, 0});
  cases.push_back({"keys not yet installed", m1(2, kCounter + 1, rsn_plain(k)), false, 1});
  cases.push_back({"WPA, RC4 and HMAC-MD5", m1(254, kCounter + 1, Bytes(k.gtk, k.gtk + 16)), true, 0});
  cases.push_back({"GTK and IGTK KDEs", m1(2, kCounter + 1, both), true, 0});
  {
    M1 m = m1(2, kCounter + 1, rsn_plain(k));
    m.corruptWrap = true;
    cases.push_back({"a corrupted wrap", m, true, 3});
  }
  {
    M1 m = m1(2, kCounter + 1, {});
    m.rawKeyData = big;
    cases.push_back({"key-data length 300: 44 bytes unwrapped", m, true, 3});
  }
  {
    M1 m = m1(2, kCounter + 1, rsn_plain(k));
    m.kdLen = 200;
    cases.push_back({"key-data length past the frame", m, true, 10});
  }
  {
    M1 m = m1(2, kCounter + 1, rsn_plain(k));
    m.info = 0x038a;
    cases.push_back({"pairwise bit set", m, true, 11});
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    // The forged message of "wrong MIC" must not have moved the counter: the case
    // after it runs on the same configuration.
    if (i != 3) configure(N, k);
    gHalPowerParams.bss[0].keyState[1] = c.keys ? 1 : 0;
    const Bytes eapol = eapol_m1(k, c.m);
    uint32_t result = 99;
    uint32_t installs = 0, igtk = 0;
    N.on([&] {
      result = PwrSave_HandleGroupKeyM1(kApMac, kApMac, eapol.data(), eapol.data() + 4,
                                        static_cast<uint32_t>(eapol.size() - 4), &N.bss(0));
      installs = N.off().gtk.uGtkInstallCnt;
      igtk = N.off().gtk.uIgtkInstallCnt;
    });
    EXPECT_EQ(result, c.result) << c.what;
    if (c.result == 0) {
      EXPECT_EQ(installs, 1u) << c.what;
      EXPECT_EQ(igtk, 0u) << c.what << ": the IGTK is not installed";
      EXPECT_EQ(N.sent().size(), 1u) << c.what << ": message 2";
    } else {
      EXPECT_EQ(N.sent().size(), 0u) << c.what;
    }
  }
  gHalPowerParams.bss[0].keyState[1] = 1;
  EXPECT_EQ(N.bmu().check_ownership(), "");
}

namespace {
// The statistics the HAL reads from 536's 32 bytes: +4 the last result, +8 the replay
// counter, +16 message-2 count, +20 group-key and +24 management group-key installs.
struct GtkInfo {
  uint32_t head, last;
  uint64_t counter;
  uint32_t m2s, installs, igtk, tail;
};
GtkInfo gtk_info(Sleep& N, uint32_t bssIdx = 0) {
  uint8_t b[32];
  std::memset(b, 0xee, sizeof b);
  GtkInfo g{};
  N.on([&] { EXPECT_EQ(PwrSave_GtkOffloadGetInfo(b, bssIdx), 0u); });
  std::memcpy(&g.head, b, 4);
  std::memcpy(&g.last, b + 4, 4);
  std::memcpy(&g.counter, b + 8, 8);
  std::memcpy(&g.m2s, b + 16, 4);
  std::memcpy(&g.installs, b + 20, 4);
  std::memcpy(&g.igtk, b + 24, 4);
  std::memcpy(&g.tail, b + 28, 4);
  return g;
}
// Key data padded as the key wrap needs it: 0xdd, then zeros to a multiple of 8.
Bytes padded(Bytes b) {
  if (b.size() % 8) b.push_back(0xdd);
  while (b.size() % 8) b.push_back(0);
  return b;
}
}  // namespace

// The configuration loads its 8-byte little-endian counter and clears the statistics
// and the keys; an accepted message 1 moves the counter on and counts; a forged one
// leaves no key behind. A BSS without an offload record answers 0 and all-zero info.
FW_TEST(PwrSaveOffloadGtk, ConfigurationAndStatistics) {
  Sleep N(chip);
  const GtkKeys k = test_keys();
  constexpr uint64_t kBig = 0x0102030405060708ull;
  const Bytes cfg = gtk_config(k, kBig);
  uint32_t r = 9;
  N.on([&] { r = PwrSave_GtkOffloadConfigure(cfg.data(), 0); });
  EXPECT_EQ(r, 0u);
  GtkInfo g = gtk_info(N);
  EXPECT_EQ(g.counter, kBig);
  EXPECT_EQ(g.head | g.last | g.m2s | g.installs | g.igtk | g.tail, 0u);

  M1 m;
  m.counter = kBig + 0x100;  // greater, with the same low byte
  m.plain = rsn_plain(k);
  N.rx_frame(eapol_frame(eapol_m1(k, m)));
  g = gtk_info(N);
  EXPECT_EQ(g.last, 0u);
  EXPECT_EQ(g.counter, kBig + 0x100);
  EXPECT_EQ(g.m2s, 1u);
  EXPECT_EQ(g.installs, 1u);
  EXPECT_EQ(g.igtk, 0u);
  EXPECT_EQ(N.sent().size(), 1u);

  m.counter = kBig + 0x200;
  m.badMic = true;
  N.rx_frame(eapol_frame(eapol_m1(k, m)));
  g = gtk_info(N);
  EXPECT_EQ(g.last, 2u);
  EXPECT_EQ(g.counter, kBig + 0x100) << "a forged message moves nothing";
  EXPECT_EQ(g.m2s, 1u);
  EXPECT_EQ(N.off().gtk.gtkKeyLen, 0);
  const uint8_t zero[32] = {};
  EXPECT_TRUE(std::equal(zero, zero + 32, N.off().gtk.aGtk)) << "the decrypted key is wiped";

  // A good message 1 again, then a new configuration: all back to the start.
  m.badMic = false;
  N.rx_frame(eapol_frame(eapol_m1(k, m)));
  ASSERT_EQ(N.off().gtk.gtkKeyLen, 16);
  EXPECT_EQ(N.sent().size(), 1u);
  N.on([&] { PwrSave_GtkOffloadConfigure(cfg.data(), 0); });
  g = gtk_info(N);
  EXPECT_EQ(g.counter, kBig);
  EXPECT_EQ(g.last | g.m2s | g.installs | g.igtk, 0u);
  EXPECT_EQ(N.off().gtk.gtkKeyLen, 0);
  EXPECT_EQ(N.off().gtk.uM2Len, 0u);
  EXPECT_EQ(N.off().gtkCfg[0], 1);
  EXPECT_EQ(N.eng().ucGtkOffload, 1u);

  N.on([&] { r = PwrSave_GtkOffloadConfigure(cfg.data(), SLM_NUM_BSS); });
  EXPECT_EQ(r, 0u);
  g = gtk_info(N, SLM_NUM_BSS);
  EXPECT_EQ(g.head | g.last | g.counter | g.m2s | g.installs | g.igtk | g.tail, 0u);
  // Disabled: message 1 goes to the host unanswered.
  N.on([&] { r = PwrSave_GtkOffloadConfigure(nullptr, 0); });
  EXPECT_EQ(r, 0u);
  EXPECT_EQ(N.off().gtkCfg[0], 0);
  EXPECT_EQ(N.eng().ucGtkOffload, 0u);
  m.counter = kBig + 0x300;
  N.rx_frame(eapol_frame(eapol_m1(k, m)));
  EXPECT_TRUE(N.sent().empty());
  EXPECT_EQ(N.bmu().check_ownership(), "");
}

// Message 2 byte for byte for both descriptor types: the 802.11 header (Data, To DS,
// Protected; the authenticator, the own address, the access point), the LLC/SNAP
// header and the 99-byte EAPOL-Key frame whose MIC OpenSSL computes with the KCK.
FW_TEST(PwrSaveOffloadGtk, MessageTwoByteForByte) {
  Sleep N(chip);
  const GtkKeys k = test_keys();
  const uint8_t auth[6] = {0x02, 0xa1, 0xa2, 0xa3, 0xa4, 0xa5};
  struct Row {
    uint8_t type, version;
    uint16_t extraInfo;
    uint8_t keyId;
    bool qosPeer;
  };
  for (const Row& c : {Row{2, 2, 0, 2, false}, Row{254, 1, 0x20, 2, false}, Row{254, 1, 0x10, 1, false},
                       Row{2, 2, 0, 2, true}}) {
    configure(N, k);
    N.on([&] {
      uint8_t& flags = hal_table::g_sta[N.bss(0).peerStaIdx].flags;
      flags = static_cast<uint8_t>(c.qosPeer ? flags | 0x10 : flags & ~0x10);
    });
    M1 m;
    m.type = c.type;
    m.counter = 0x1122334455667788ull;
    m.plain = c.type == 2 ? gtk_kde(1, 6, k.gtk, 16) : Bytes(k.gtk, k.gtk + 16);
    m.info = static_cast<uint16_t>(c.version | 0x80 | 0x100 | 0x200 | c.extraInfo);
    Bytes body = snap(0x888e);
    append(body, eapol_m1(k, m));
    const Sleep::Outcome o = N.rx_frame(data_frame(kMe, auth, body));
    EXPECT_EQ(o.reason, 0u) << int{c.type};
    EXPECT_EQ(N.off().gtk.uLastStatus, 0u) << int{c.type};
    EXPECT_EQ(N.off().gtk.gtkKeyId, c.keyId) << int{c.type};
    const std::vector<sim::TxFrame> sent = N.sent();
    ASSERT_EQ(sent.size(), 1u) << int{c.type};
    const Bytes& f = sent[0].frame;
    const size_t hdr = c.qosPeer ? 26 : 24;
    ASSERT_EQ(f.size(), hdr + 107u);
    EXPECT_EQ(f[0], c.qosPeer ? 0x88 : 0x08) << "QoS Data to a QoS peer";
    EXPECT_EQ(f[1] & ~0x10, 0x41) << "To DS, Protected (power management is the hardware's)";
    EXPECT_TRUE(std::equal(f.begin() + 4, f.begin() + 10, auth)) << "address 1: message 1's third";
    EXPECT_TRUE(std::equal(f.begin() + 10, f.begin() + 16, kMe));
    EXPECT_TRUE(std::equal(f.begin() + 16, f.begin() + 22, kApMac)) << "address 3: message 1's second";
    Bytes want = {0xaa, 0xaa, 0x03, 0, 0, 0, 0x88, 0x8e, 1, 3, 0, 95, c.type, 0x03, c.version, 0, 0,
                  0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    want.resize(8 + 99, 0);
    const Bytes mic = key_mic(k.kck, Bytes(want.begin() + 8, want.end()), c.version);
    std::copy(mic.begin(), mic.end(), want.begin() + 8 + 81);
    EXPECT_EQ(Bytes(f.begin() + static_cast<std::ptrdiff_t>(hdr), f.end()), want) << int{c.type};
  }
  N.on([&] { hal_table::g_sta[N.bss(0).peerStaIdx].flags &= static_cast<uint8_t>(~0x10); });
  EXPECT_EQ(N.bmu().check_ownership(), "");
}

// The key data of message 1: the GTK KDE's bounds (length above 20, a key of up to 32
// bytes), the first matching KDE wins, other elements are stepped over, an element past
// the data ends the scan; WPA keys of 1 to 32 bytes.
FW_TEST(PwrSaveOffloadGtk, KeyDataElements) {
  Sleep N(chip);
  const GtkKeys k = test_keys();
  Bytes key32(32);
  for (size_t i = 0; i < key32.size(); ++i) key32[i] = static_cast<uint8_t>(0x60 + i);
  auto kde = [&](size_t n, uint8_t id = 1) { return gtk_kde(1, id, key32.data(), n); };
  auto cat = [](Bytes a, const Bytes& b) {
    append(a, b);
    return a;
  };
  Bytes otherOui = kde(16);
  otherOui[4] = 0xad;
  Bytes notVendor = kde(16);
  notVendor[0] = 0x30;
  const Bytes rsnIe = {0x30, 0x14, 1, 0, 0, 0x0f, 0xac, 4, 1, 0, 0, 0x0f, 0xac, 4, 1, 0, 0, 0x0f, 0xac, 2, 0, 0};
  Bytes long33 = cat(kde(32), {0x61});
  long33[1] = 6 + 33;
  Bytes runsPast = kde(16);
  runsPast[1] = 40;
  struct Row {
    const char* what;
    uint8_t type;
    Bytes plain;
    uint32_t result;
    uint8_t keyLen, keyId;
  };
  const Row rows[] = {
      {"a 32-byte key", 2, kde(32), 0, 32, 1},
      {"a 33-byte key", 2, padded(long33), 3, 0, 0},
      {"element length 21", 2, padded(kde(15, 3)), 0, 15, 3},
      {"element length 20", 2, padded(kde(14)), 3, 0, 0},
      {"another OUI", 2, padded(otherOui), 3, 0, 0},
      {"not a vendor element", 2, padded(notVendor), 3, 0, 0},
      {"an IGTK only", 2, padded(gtk_kde(9, 1, key32.data(), 16)), 3, 0, 0},
      {"an RSN element first", 2, padded(cat(rsnIe, kde(16, 2))), 0, 16, 2},
      {"the first GTK wins", 2, padded(cat(kde(16, 1), gtk_kde(1, 2, k.gtk, 16))), 0, 16, 1},
      {"an element past the data", 2, padded(runsPast), 3, 0, 0},
      {"WPA, 32 bytes", 254, key32, 0, 32, 0},
      {"WPA, 1 byte", 254, Bytes{0x77}, 0, 1, 0},
      {"WPA, 33 bytes", 254, cat(key32, {0x61}), 3, 0, 0},
  };
  for (const Row& c : rows) {
    configure(N, k);
    M1 m;
    m.type = c.type;
    m.counter = kCounter + 1;
    m.plain = c.plain;
    N.rx_frame(eapol_frame(eapol_m1(k, m)));
    const GtkOffloadState& g = N.off().gtk;
    EXPECT_EQ(g.uLastStatus, c.result) << c.what;
    EXPECT_EQ(N.sent().size(), c.result == 0 ? 1u : 0u) << c.what;
    if (c.result == 0) {
      EXPECT_EQ(g.gtkKeyLen, c.keyLen) << c.what;
      EXPECT_EQ(g.gtkKeyId, c.keyId) << c.what;
      const Bytes& key = c.type == 254 ? c.plain : key32;
      EXPECT_TRUE(std::equal(key.begin(), key.begin() + c.keyLen, g.aGtk)) << c.what;
    }
  }
  EXPECT_EQ(N.bmu().check_ownership(), "");
}

// Message 1's framing and key information: each rule on its boundary.
FW_TEST(PwrSaveOffloadGtk, FramingAndKeyInformation) {
  Sleep N(chip);
  const GtkKeys k = test_keys();
  configure(N, k);
  const Bytes kd = aes_wrap(k.kek, rsn_plain(k));
  struct Row {
    const char* what;
    uint16_t info;
    uint32_t kdLen;
    uint8_t type;
    uint32_t result;
  };
  const uint32_t n = static_cast<uint32_t>(kd.size());
  const Row rows[] = {
      {"Secure clear", 0x0182, 0, 2, 11},  {"Key MIC clear", 0x0282, 0, 2, 11},
      {"Key Ack clear", 0x0302, 0, 2, 11}, {"Pairwise set", 0x038a, 0, 2, 11},
      {"descriptor type 1", 0, 0, 1, 10},  {"descriptor type 3", 0, 0, 3, 10},
      {"key data one past the frame", 0, n + 1, 2, 10},
  };
  for (const Row& c : rows) {
    M1 m;
    m.type = c.type;
    m.counter = kCounter + 1;
    m.plain = rsn_plain(k);
    m.info = c.info ? c.info : 0x0382;
    m.kdLen = c.kdLen;
    const Bytes eapol = eapol_m1(k, m);
    uint32_t result = 99;
    N.on([&] {
      result = PwrSave_HandleGroupKeyM1(kApMac, kApMac, eapol.data(), eapol.data() + 4,
                                        static_cast<uint32_t>(eapol.size() - 4), &N.bss(0));
    });
    EXPECT_EQ(result, c.result) << c.what;
  }
  // 95 bytes of descriptor are too short, 96 with one byte of key data are checked on.
  M1 m;
  m.counter = kCounter + 1;
  m.rawKeyData = {0x5a};
  Bytes eapol = eapol_m1(k, m);
  uint32_t shortResult = 99, oneByte = 99, none = 99;
  N.on([&] {
    shortResult = PwrSave_HandleGroupKeyM1(kApMac, kApMac, eapol.data(), eapol.data() + 4, 95, &N.bss(0));
    oneByte = PwrSave_HandleGroupKeyM1(kApMac, kApMac, eapol.data(), eapol.data() + 4, 96, &N.bss(0));
    none = PwrSave_HandleGroupKeyM1(kApMac, kApMac, eapol.data(), eapol.data() + 4, 0, &N.bss(0));
  });
  EXPECT_EQ(shortResult, 10u);
  EXPECT_EQ(oneByte, 3u) << "one byte of key data: too short to unwrap";
  EXPECT_EQ(none, 10u);
  EXPECT_TRUE(N.sent().empty());
}
