// The whole image under hostile hosts: it boots as the selvarnfw program boots it
// (the application processor, the modem and the resource-power processor on the
// shared memory), and seeded random packets go to every port it opens: empty ones
// included, lengths 0..8192 (longer than a FIFO holds as a header and then its
// bytes as room frees up), half of them with a header the port's reader would take
// for its own. Before and after, the ports are checked with requests whose answers
// the protocols fix (HCI commands, ACL data in local loopback, an ANT reset, the FM
// module status, the control channel's version, a restart notification, diag),
// every port must hold nothing its reader left, and the Bluetooth and FM buffer
// pools are back at their level.
//
// FW_PORT_HARNESS_PACKETS (default 8000) and FW_PORT_HARNESS_SEED (default: seeds
// 1..3) set the run: the long measurement is FW_PORT_HARNESS_PACKETS=500000.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "boot_harness.h"
#include "bt_buf.h"
#include "diag_host.h"
#include "diagcomm.h"
#include "firmware_test.h"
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

  // A request and the first packet that answers it.
  template <typename Match>
  bool ask(int k, const Bytes& request, Match match) {
    rx[k].clear();
    if (!run_until([&] { return peer_of[k]->write_packet(port[k], request.data(), uint32_t(request.size())); }))
      return false;
    return run_until([&] {
      for (const Bytes& p : rx[k])
        if (match(p)) return true;
      return false;
    });
  }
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
    // FM: the module status command completes with status 0 and the five modules.
    EXPECT_TRUE(ask(kFm, {0x09, 0xFC, 0x00}, [](const Bytes& r) {
      return r.size() == 22 && r[0] == 0x0F && r[1] == 20 && r[3] == 0x09 && r[4] == 0xFC && r[5] == 0 && r[6] == 5;
    })) << "FM module status unanswered";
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
