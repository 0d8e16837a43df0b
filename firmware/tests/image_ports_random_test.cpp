// The whole image under hostile hosts: it boots as the selvarnfw program boots it
// (the application processor, the modem and the resource-power processor on the
// shared memory), and seeded random packets go to every port it opens: empty ones
// included, lengths 0..8192 (longer than a FIFO holds as a header and then its
// bytes as room frees up), half of them with a header the port's reader would take
// for its own. Before and after, the ports are checked with requests whose answers
// the protocols fix (HCI commands, ACL data in local loopback, an ANT reset, ANT data
// on an open channel, the FM module status, a WLAN configuration update, the control
// channel's version, a restart notification, diag, the router's HELLO, the modem's
// state info as a diag log, a request the resource-power processor acknowledges),
// every port must hold nothing its reader left, and the Bluetooth and FM buffer
// pools are back at their level.
//
// FW_PORT_HARNESS_PACKETS (default 8000) and FW_PORT_HARNESS_SEED (default: seeds
// 1..3) set the run: the long measurement is FW_PORT_HARNESS_PACKETS=500000.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "boot_harness.h"
#include "daltf_test_support.h"
#include "bt_buf.h"
#include "diag_host.h"
#include "diagcomm.h"
#include "firmware_test.h"
#include "peer_router.h"
#include "peer_rpm.h"
#include "peer_smem_layout.h"
#include "pfal_os.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint64_t kStep = sim::Clock::kTicksPerSecond / 1000;  // 1 ms
constexpr uint32_t kMaxLength = 8192;

uint32_t env(const char* name, uint32_t fallback) {
  const char* v = std::getenv(name);
  return v && *v ? static_cast<uint32_t>(std::strtoul(v, nullptr, 10)) : fallback;
}

enum Kind { kHciCmd, kHciAcl, kAntCmd, kAntData, kFm, kWlan, kSelvarn, kSysMon, kDiagCtrl, kDiagData, kRouter,
            kCoex, kRpm, kKinds };

struct PortSpec {
  const char* name;
  uint32_t edge, fifo;
  int peer;  // 0 application processor, 1 modem, 2 resource-power processor
};
const PortSpec kSpecs[kKinds] = {
    {"APPS_PYXA_BT_CMD", 6, 8192, 0},  {"APPS_PYXA_BT_ACL", 6, 8192, 0}, {"APPS_PYXA_ANT_CMD", 6, 1024, 0},
    {"APPS_PYXA_ANT_DATA", 6, 2048, 0}, {"APPS_FM", 6, 8192, 0},         {"WLAN_CTRL", 6, 8192, 0},
    {"SELVARN_CTRL", 6, 8192, 0},       {"sys_mon", 6, 1024, 0},          {"APPS_PYXA_CTRL", 6, 8192, 0},
    {"APPS_PYXA_DATA", 6, 8192, 0},     {"IPCRTR", 6, 8192, 0},           {"CXM_HXP_PORT", 7, 4096, 1},
    {"rpm_requests", 18, 1024, 2}};

struct Image {
  sim::Chip& chip;
  sim::SmemPeer* apps = nullptr;
  sim::SmemPeer* modem = nullptr;
  sim::RpmPeer* rpm = nullptr;
  sim::SmemPeer* peer_of[kKinds] = {};
  int port[kKinds] = {};
  std::vector<Bytes> rx[kKinds];
  sim::DiagHost diag;

  explicit Image(sim::Chip& c) : chip(c) {}

  // Takes everything the firmware wrote to the host side of each port.
  void drain() {
    for (int k = 0; k < kKinds; ++k) {
      if (k == kRpm) continue;  // the peer itself reads and answers that port
      for (Bytes& p : peer_of[k]->read_packets(port[k])) {
        if (k == kDiagData) diag.Feed(p.data(), p.size());
        if (rx[k].size() < 64) rx[k].push_back(std::move(p));
      }
    }
  }
  template <typename Pred>
  bool run_until(Pred done, int steps = 3000) {
    for (int i = 0; i < steps; ++i) {
      if (done()) return true;
      chip.run_for(kStep);
      drain();
      if (chip.core().halted()) return false;
    }
    return done();
  }
  void idle(int steps) {
    run_until([] { return false; }, steps);
  }
  // The firmware has taken every byte the host put into the port.
  bool taken_all(int k) { return peer_of[k]->room(port[k]) == kSpecs[k].fifo - 4 - sim::smem::kPacketHeader; }

  void boot() {
    apps = &boot_harness::power_on(chip);
    auto m = std::make_unique<sim::SmemPeer>(1);
    modem = m.get();
    chip.add_peer(std::move(m));
    auto r = std::make_unique<sim::RpmPeer>();
    rpm = r.get();
    chip.add_peer(std::move(r));
    rpm->open();
    ASSERT_EQ(boot_harness::run_boot(chip), sim::Core::Stop::Limit);
    for (int k = 0; k < kKinds; ++k) {
      peer_of[k] = kSpecs[k].peer == 0 ? apps : kSpecs[k].peer == 1 ? modem : rpm;
      port[k] = k == kRpm ? rpm->port() : peer_of[k]->open_port(kSpecs[k].name, kSpecs[k].edge, kSpecs[k].fifo);
    }
    ASSERT_TRUE(run_until([&] {
      for (int k = 0; k < kKinds; ++k)
        if (!peer_of[k]->port_open(port[k])) return false;
      return true;
    })) << "the ports did not open";
    idle(200);
  }

  // --- Known requests ---------------------------------------------------------------------------

  // One packet to port k, written once the FIFO has room.
  bool put(int k, const Bytes& b) {
    return run_until([&] { return peer_of[k]->write_packet(port[k], b.data(), static_cast<uint32_t>(b.size())); });
  }
  // A request and the first packet that answers it.
  template <typename Match>
  bool ask(int k, const Bytes& request, Match match) {
    return ask(k, request, k, match);
  }
  // ... the answer coming on port `answer_port`.
  template <typename Match>
  bool ask(int k, const Bytes& request, int answer_port, Match match) {
    rx[answer_port].clear();
    if (!put(k, request)) return false;
    return run_until([&] {
      for (const Bytes& p : rx[answer_port])
        if (match(p)) return true;
      return false;
    });
  }
  // A diag request on the data port; the response the diag host decoded for it.
  Bytes diag_ask(const Bytes& request) {
    const size_t before = diag.responses.size();
    if (!put(kDiagData, request)) return {};
    run_until([&] { return diag.responses.size() > before; }, 200);
    return diag.responses.size() > before ? diag.responses.back() : Bytes{};
  }
  // Runs a test of the firmware's test framework once, as its host tool does over
  // diag, and waits up to 2 virtual seconds for its end: its result, or -1.
  int run_test(const std::string& name, const std::vector<std::string>& args) {
    using daltf_test::get16;
    using daltf_test::Req;
    int index = -1;
    for (Bytes r = diag_ask(Req(8)); index < 0 && r.size() > 11 && get16(r, 8) == 1; r = diag_ask(Req(9))) {
      const auto end = std::find(r.begin() + 10, r.end(), 0);
      if (end != r.end() && std::string(r.begin() + 10, end) == name) index = get16(r, size_t(end - r.begin()) + 1);
    }
    if (index < 0) return -1;
    const uint32_t inst = instance++ % 8, idx = static_cast<uint32_t>(index);
    const Bytes started = diag_ask(daltf_test::RunReq(inst, idx, 1, 50, 0, args));
    if (started.size() < 9 || started[8] != 1) return -1;
    for (int waited = 0; waited <= 2000; waited += 50) {
      Bytes st = diag_ask(Req(4, {inst, idx}));
      if (daltf_test::Error(st).first == 9) {  // the run changed the list: list again
        diag_ask(Req(1));
        st = diag_ask(Req(4, {inst, idx}));
      }
      if (st.size() == 40 && st[16] == 0 && daltf_test::get32(st, 20) >= 1) return int(daltf_test::get32(st, 36));
      idle(50);
    }
    return -1;
  }
  uint32_t instance = 0;
  bool power_tests = false;
  // The Bluetooth Core's HCI Command Complete for `opcode` with status 0.
  static bool command_complete(const Bytes& e, uint16_t opcode) {
    return e.size() == 6 && e[0] == 0x0E && e[1] == 4 && e[3] == (opcode & 0xFF) && e[4] == opcode >> 8 &&
           e[5] == 0;
  }
  // Every port answers, or takes what it is given.
  void check_ports(const char* when) {
    SCOPED_TRACE(when);
    // Out of any loopback mode a random command set, HCI Reset, then a command
    // only the large command buffers hold: Write Local Name (248 bytes of name).
    EXPECT_TRUE(ask(kHciCmd, {0x02, 0x18, 0x01, 0x00}, [](const Bytes& e) { return command_complete(e, 0x1802); }))
        << "Write Loopback Mode unanswered";
    EXPECT_TRUE(ask(kHciCmd, {0x03, 0x0C, 0x00}, [](const Bytes& e) { return command_complete(e, 0x0C03); }))
        << "HCI Reset unanswered";
    Bytes name(3 + 248, 0);
    name[0] = 0x13, name[1] = 0x0C, name[2] = 248;
    std::memcpy(&name[3], "hostile", 7);
    EXPECT_TRUE(ask(kHciCmd, name, [](const Bytes& e) { return command_complete(e, 0x0C13); }))
        << "Write Local Name unanswered";
    // Local loopback: the controller's own link (handle 1) sends an ACL packet back as
    // it was written, then loopback ends.
    EXPECT_TRUE(ask(kHciCmd, {0x02, 0x18, 0x01, 0x01}, [](const Bytes& e) { return command_complete(e, 0x1802); }))
        << "Write Loopback Mode (local) unanswered";
    const Bytes acl = {0x01, 0x20, 0x05, 0x00, 'e', 'c', 'h', 'o', '!'};
    EXPECT_TRUE(ask(kHciAcl, acl, [&](const Bytes& p) { return p == acl; })) << "ACL data not looped back";
    EXPECT_TRUE(ask(kHciCmd, {0x02, 0x18, 0x01, 0x00}, [](const Bytes& e) { return command_complete(e, 0x1802); }))
        << "Write Loopback Mode (off) unanswered";
    // ANT: a reset answers with the start-up message, reason 0x20 (command reset).
    EXPECT_TRUE(ask(kAntCmd, {0x03, 0x01, 0x4A, 0x00}, [](const Bytes& r) { return r == Bytes{0x03, 0x01, 0x6F, 0x20}; }))
        << "ANT reset unanswered";
    // ANT data: channel 0 assigned as a master on network 0 and opened, each answered
    // with success; a data packet of one broadcast message on it runs and ends with
    // the data port's flow control "send again" (0xC9 {0x00}). A reset closes the
    // channel again.
    const Bytes ok_assign = {0x05, 0x03, 0x40, 0x00, 0x42, 0x00}, ok_open = {0x05, 0x03, 0x40, 0x00, 0x4B, 0x00};
    EXPECT_TRUE(ask(kAntCmd, {0x05, 0x03, 0x42, 0x00, 0x10, 0x00}, [&](const Bytes& r) { return r == ok_assign; }))
        << "ANT assign channel unanswered";
    EXPECT_TRUE(ask(kAntCmd, {0x03, 0x01, 0x4B, 0x00}, [&](const Bytes& r) { return r == ok_open; }))
        << "ANT open channel unanswered";
    EXPECT_TRUE(ask(kAntData, {0x0B, 0x09, 0x4E, 0x00, 'h', 'o', 's', 't', 'i', 'l', 'e', '!'}, kAntCmd,
                    [](const Bytes& r) { return r == Bytes{0x03, 0x01, 0xC9, 0x00}; }))
        << "ANT broadcast data not taken";
    EXPECT_TRUE(ask(kAntCmd, {0x03, 0x01, 0x4A, 0x00}, [](const Bytes& r) { return r == Bytes{0x03, 0x01, 0x6F, 0x20}; }))
        << "ANT reset after the data unanswered";
    // FM: the module status command completes with status 0 and the five modules.
    EXPECT_TRUE(ask(kFm, {0x09, 0xFC, 0x00}, [](const Bytes& r) {
      return r.size() == 22 && r[0] == 0x0F && r[1] == 20 && r[3] == 0x09 && r[4] == 0xFC && r[5] == 0 && r[6] == 5;
    })) << "FM module status unanswered";
    // WLAN: a configuration update with an empty list is answered by its 12-byte
    // response (type 49) with status 0, in any state of the HAL.
    EXPECT_TRUE(ask(kWlan, {48, 0, 0, 0, 12, 0, 0, 0, 0, 0, 0, 0}, [](const Bytes& r) {
      return r == Bytes{49, 0, 0, 0, 12, 0, 0, 0, 0, 0, 0, 0};
    })) << "WLAN_CTRL configuration update unanswered";
    // Router: the application processor's router says BYE and HELLO again; the
    // firmware's router (node 7) greets it back on its control port.
    auto control = [](uint32_t type) {
      Bytes p = sim::RouterPeer::header_v1(type, 1, sim::RouterPeer::kControlPort, 0, 20,
                                           sim::RouterPeer::kFirmwareNode, sim::RouterPeer::kControlPort);
      p.insert(p.end(), {uint8_t(type), 0, 0, 0});
      p.resize(p.size() + 16, 0);
      return p;
    };
    Bytes hello_back = sim::RouterPeer::header_v1(sim::RouterPeer::kHello, sim::RouterPeer::kFirmwareNode,
                                                  sim::RouterPeer::kControlPort, 0, 20, 1, sim::RouterPeer::kControlPort);
    hello_back.insert(hello_back.end(), {2, 0, 0, 0});
    hello_back.resize(hello_back.size() + 16, 0);
    EXPECT_TRUE(put(kRouter, control(sim::RouterPeer::kBye)));
    EXPECT_TRUE(ask(kRouter, control(sim::RouterPeer::kHello), [&](const Bytes& r) { return r == hello_back; }))
        << "IPCRTR: no HELLO back";
    // The control channel's version request: a 12-byte version reply.
    EXPECT_TRUE(ask(kSelvarn, {0x00, 0, 0, 0x01, 8, 0, 0, 0},
                    [](const Bytes& r) { return r.size() == 12 && r[0] == 0x01 && r[3] == 0x01; }))
        << "SELVARN_CTRL silent";
    // A restart notification comes back as it was sent.
    const std::string restart = "ssr:modem:before_shutdown";
    EXPECT_TRUE(ask(kSysMon, Bytes(restart.begin(), restart.end()),
                    [&](const Bytes& r) { return std::string(r.begin(), r.end()).rfind(restart, 0) == 0; }))
        << "sys_mon silent";
    // The diag host sets its mode and masks, then sees the monitor's report of a
    // message it does not know.
    for (const auto& m : {sim::DiagHost::Mode(0, 0xffffffffu, 10, 200, 1000), sim::DiagHost::MsgMaskAll(1, 0, 100, 0x1f)})
      EXPECT_TRUE(apps->write_packet(port[kDiagCtrl], m.data(), static_cast<uint32_t>(m.size())));
    idle(20);
    diag.messages.clear();
    EXPECT_TRUE(apps->write_packet(port[kSysMon], "info:what"));
    EXPECT_TRUE(run_until([&] {
      for (const auto& m : diag.messages)
        if (m.format == " SELVARN: smdl msg unknown message") return true;
      return false;
    })) << "diag silent";
    // Coexistence: the modem's state-info indication reaches the diag host as log
    // 0x1592 (the message id, then the record), once the host turned the code on.
    Bytes record(44);
    for (size_t i = 0; i < record.size(); ++i) record[i] = uint8_t(i * 7 + 1);
    Bytes state_info = {2, 0x34, 0x12, 34, 0, 47, 0, 0x01, 44, 0};
    state_info.insert(state_info.end(), record.begin(), record.end());
    std::vector<uint8_t> mask(0x592 / 8 + 1, 0);
    mask[0x592 / 8] = 1 << (0x592 % 8);
    EXPECT_TRUE(put(kDiagCtrl, sim::DiagHost::LogMask(1, 3, 1, mask)));
    idle(20);
    diag.logs.clear();
    EXPECT_TRUE(put(kCoex, state_info));
    Bytes log_payload = {34};
    log_payload.insert(log_payload.end(), record.begin(), record.end());
    EXPECT_TRUE(run_until([&] {
      for (const auto& l : diag.logs)
        if (l.code == 0x1592 && l.payload == log_payload) return true;
      return false;
    })) << "CXM_HXP_PORT: state info not logged";
    // The resource-power processor: a request on the active set (regulator smpa 1)
    // reaches it, and the framework's post-request test passes only once the
    // firmware took the acknowledgement that ends its wait.
    if (!power_tests) {
      EXPECT_EQ(run_test("[KVT]PowerInitTest", {"all"}), 0) << "the framework's power tests not added";
      power_tests = true;
    }
    const size_t sent = rpm->messages().size();
    EXPECT_EQ(run_test("[KVT]Test_RPMPostRequestTest", {"0", "1", "0"}), 0) << "rpm_requests: no acknowledgement taken";
    bool reached = false;
    for (size_t i = sent; i < rpm->messages().size(); ++i) {
      const sim::RpmPeer::Message& m = rpm->messages()[i];
      reached |= m.set == 0 && m.type == 0x61706D73 && m.id == 1 && !m.entries.empty();  // "smpa"
    }
    EXPECT_TRUE(reached) << "rpm_requests: the request did not reach the peer";
    idle(50);
    for (int k = 0; k < kKinds; ++k) EXPECT_TRUE(taken_all(k)) << kSpecs[k].name << " holds data the firmware never took";
  }

  // --- Random packets ---------------------------------------------------------------------------

  static uint32_t length(std::mt19937& rng) {
    switch (rng() % 8) {
      case 0: return 0;
      case 1: return 1 + rng() % 8;
      case 2: case 3: return rng() % 64;
      case 4: case 5: return rng() % 400;
      default: return rng() % (kMaxLength + 1);
    }
  }
  // What the port's reader takes for a header: lengths that agree with the packet.
  static void plausible(int k, Bytes& b, std::mt19937& rng) {
    uint32_t n = static_cast<uint32_t>(b.size());
    auto put16 = [&](size_t at, uint32_t v) {
      if (at + 1 < n) b[at] = uint8_t(v), b[at + 1] = uint8_t(v >> 8);
    };
    auto put32 = [&](size_t at, uint32_t v) {
      put16(at, v);
      put16(at + 2, v >> 16);
    };
    static const uint16_t kOpcodes[] = {0x0C03, 0x0C13, 0x0C31, 0x0C33, 0x0C35, 0x1001, 0x1801, 0x1802,
                                        0x2008, 0x200A, 0x0405, 0x0406, 0xFC00, 0xFC0B, 0xFC0C, 0xFC11,
                                        0xFD54, 0xFD56};
    switch (k) {
      case kHciCmd:
        if (n >= 3) {
          uint16_t op = rng() % 2 ? kOpcodes[rng() % (sizeof kOpcodes / 2)] : uint16_t(rng());
          put16(0, op), b[2] = uint8_t(n - 3);
        }
        break;
      case kFm:
        if (n >= 3) b[2] = uint8_t(n - 3);
        break;
      case kHciAcl: put16(0, rng() % 4), put16(2, n - 4); break;
      case kAntCmd:
      case kAntData:
        if (n) b[0] = uint8_t(n - 1);
        break;
      case kWlan:
      case kSelvarn:
        put16(0, rng() % 200), put32(4, n);
        break;
      case kRpm: put32(0, rng() % 2 ? 0x716572 : 0x6B636100 | (rng() & 0xFF)), put32(4, n - 8); break;
      case kDiagCtrl:
      case kDiagData:
        if (n) b[n - 1] = 0x7E;
        break;
      default: break;
    }
  }
  // The host's debug tools may stop the firmware on purpose (vendor 0xFFFF sub 11
  // with bit 7); that is no fault of a reader.
  static bool asks_for_crash(int k, const Bytes& p) {
    if (k != kHciCmd || p.size() < 5 || p[0] != 0xFF || p[1] != 0xFF) return false;
    uint8_t sub = p[3] >= 0xF0 ? p[3] & 0x0F : p[3];
    return sub == 11 && (p[4] & 0x80);
  }

  // One packet; what the FIFO cannot hold goes in as its header and then its
  // bytes as the firmware makes room.
  void send(int k, const Bytes& b) {
    sim::SmemPeer& peer = *peer_of[k];
    uint32_t len = static_cast<uint32_t>(b.size());
    if (len + sim::smem::kPacketHeader + 4 <= kSpecs[k].fifo) {
      run_until([&] { return peer.write_packet(port[k], b.data(), len); });
      return;
    }
    Bytes raw(sim::smem::kPacketHeader, 0);
    sim::smem::st32(raw.data(), len);
    raw.insert(raw.end(), b.begin(), b.end());
    uint32_t sent = 0;
    run_until([&] {
      sent += peer.write_raw(port[k], raw.data() + sent, static_cast<uint32_t>(raw.size()) - sent);
      return sent == raw.size();
    });
  }
  void random_packets(uint32_t seed, uint32_t count) {
    std::mt19937 rng(seed);
    for (uint32_t i = 0; i < count && !chip.core().halted(); ++i) {
      int k = static_cast<int>(rng() % kKinds);
      Bytes b(length(rng));
      for (uint8_t& x : b) x = static_cast<uint8_t>(rng());
      if (rng() % 2) plausible(k, b, rng);
      if (asks_for_crash(k, b)) continue;
      send(k, b);
      if (rng() % 4 == 0) idle(1 + static_cast<int>(rng() % 3));
    }
  }
};

struct PoolLevels {
  uint8_t bt[BT_POOL_STATIC_COUNT], fm[FM_POOL_COUNT];
  static PoolLevels now() {
    PoolLevels l{};
    for (uint32_t i = 0; i < BT_POOL_STATIC_COUNT; ++i) l.bt[i] = BT_StaticPools[i].free_count;
    for (uint32_t i = 0; i < FM_POOL_COUNT; ++i) l.fm[i] = FM_Pools[i].free_count;
    return l;
  }
};

uint32_t g_seed, g_packets;

void hostile_host(sim::Chip& chip) {
  Image img(chip);
  img.boot();
  if (::testing::Test::HasFatalFailure()) return;
  img.check_ports("before");
  const PoolLevels before = PoolLevels::now();
  img.random_packets(g_seed, g_packets);
  ASSERT_FALSE(chip.core().halted()) << chip.halt().message;
  img.idle(500);
  img.check_ports("after");
  img.idle(200);
  const PoolLevels after = PoolLevels::now();
  for (uint32_t i = 0; i < BT_POOL_STATIC_COUNT; ++i)
    EXPECT_EQ(after.bt[i], before.bt[i]) << "Bluetooth pool " << i << " lost buffers";
  for (uint32_t i = 0; i < FM_POOL_COUNT; ++i) EXPECT_EQ(after.fm[i], before.fm[i]) << "FM pool " << i << " lost buffers";
  EXPECT_FALSE(chip.core().halted());
}

}  // namespace

TEST(ImagePortsRandom, EveryPortSurvivesRandomPacketsAndItsBuffersComeBack) {
  g_packets = env("FW_PORT_HARNESS_PACKETS", 8000);
  uint32_t only = env("FW_PORT_HARNESS_SEED", 0);
  for (g_seed = only ? only : 1; g_seed <= (only ? only : 3); ++g_seed) {
    SCOPED_TRACE("seed " + std::to_string(g_seed));
    sim::testing::run_isolated(hostile_host);
  }
}
