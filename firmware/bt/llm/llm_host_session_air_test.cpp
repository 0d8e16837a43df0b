// A whole host session through the host's ports with a remote device on the
// simulated air, recorded as the host's btsnoop trace: Reset and the local
// reads a host stack makes at start, an inquiry that finds the remote, a page
// with the inquiry's clock offset, PIN pairing, encryption, ACL data both ways,
// Read RSSI, Read Encryption Key Size and the disconnection. Each answer is
// judged where the host sees it, the data where the remote sees it (and as an
// eavesdropper on the air would), and btmon and tshark must read the whole trace
// without an unknown, invalid or malformed packet. A second session pairs with
// Secure Simple Pairing; a third connects, encrypts and carries data over LE. The
// last tests write host data at every step of an encryption start (ten runs) and
// through a refused one.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bt_hci_fixture.h"
#include "chip_bt_e0.h"
#include "firmware_test.h"
#include "llm_activity_test_support.h"
#include "llm_air_remote_test_support.h"
#include "llm_sec.h"
#include "llm_le_peer_test_support.h"
#include "llm_sec_test_support.h"
#include "peer_bt_le.h"

using bt_test::Bytes;
using namespace activity_test;
using air_remote::AirRemote;

namespace {
const uint8_t kRemote[6] = {0x5C, 0x4B, 0x3A, 0x29, 0x18, 0x07};
constexpr uint32_t kRemoteClass = 0x5A020C;

Bytes cmd(uint16_t opcode, Bytes params = {}) {
  params.insert(params.begin(), {static_cast<uint8_t>(opcode), static_cast<uint8_t>(opcode >> 8),
                                 static_cast<uint8_t>(params.size())});
  return params;
}
Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
Bytes addr_bytes(const uint8_t* a) { return Bytes(a, a + 6); }

// The Command Complete of this opcode among the host's events: its return
// parameters (empty: none came).
Bytes complete_of(const std::vector<Bytes>& events, uint16_t opcode) {
  for (const Bytes& e : events)
    if (e[0] == 0x0E && e.size() >= 6 && (e[3] | e[4] << 8) == opcode) return Bytes(e.begin() + 5, e.end());
  return {};
}
Bytes answer(sim::Chip& chip, bt_test::Bt& bt, const Bytes& c) {
  const uint16_t opcode = static_cast<uint16_t>(c[0] | c[1] << 8);
  bt.host.events.clear();
  EXPECT_TRUE(bt.host.command(c));
  Bytes found;
  chip.run_until(
      [&] {
        bt.host.collect();
        found = complete_of(bt.host.events, opcode);
        return !found.empty();
      },
      300 * bt_test::kMs);
  return found;
}
// The Command Status of a command that a later event completes: its status (0xFF: none).
uint8_t status_of(sim::Chip& chip, bt_test::Bt& bt, const Bytes& c) {
  bt.host.events.clear();
  EXPECT_TRUE(bt.host.command(c));
  carry_until(chip, bt, 0x0F, 300);
  const auto s = of_code(bt.host.events, 0x0F);
  return s.empty() ? 0xFF : s[0][2];
}

// Authentication Requested on the link, the Link Key Request answered with no key.
void ask_authentication_without_key(sim::Chip& chip, bt_test::Bt& bt, const Bytes& h) {
  EXPECT_EQ(status_of(chip, bt, cmd(0x0411, h)), 0x00);
  ASSERT_TRUE(carry_until(chip, bt, 0x17)) << "Link Key Request";
  EXPECT_EQ(answer(chip, bt, cmd(0x040C, addr_bytes(kRemote))), cat({0}, addr_bytes(kRemote)));
}

// The remote device, slave of `local`, pairing with `pin`: its role answers pairing and
// authentication, and it turns E0 on when it takes LMP_start_encryption_req, with the
// key of its own values (E3 over its link key, the EN_RAND and the ACO). With
// `g_refuse_encryption` it refuses the encryption mode instead (0x25).
sec_test::LegacyPeerRole g_role;
bool g_refuse_encryption;
std::unique_ptr<sim::BtPeerDevice> legacy_remote(sim::Chip& chip, AirRemote& remote, const std::array<uint8_t, 6>& local,
                                                 double clock_at_zero, std::vector<uint8_t> pin) {
  remote.on(51, lmp_test::op(3, 0, {51}));
  remote.on(49, lmp_test::op(49, 1));
  sim::BtPeerDevice::Config cfg;
  cfg.bd_addr = llm_air::addr64(kRemote);
  cfg.master_addr = llm_air::addr64(local.data());
  cfg.role = sim::BtPeerDevice::Role::Slave;
  cfg.lt_addr = 0;
  cfg.clock_at_zero = clock_at_zero;  // ticks: any phase, any fraction
  cfg.class_of_device = kRemoteClass;
  auto device = std::make_unique<sim::BtPeerDevice>(chip.bt_baseband(), chip.clock(), cfg);
  remote.attach(*device);
  g_role = sec_test::LegacyPeerRole{};
  g_role.pin = std::move(pin);
  std::copy(kRemote, kRemote + 6, g_role.own.begin());
  g_role.other = local;
  sim::BtPeerDevice* dev = device.get();
  remote.set_role([dev, local](const lmp_test::Pdu& p) -> std::optional<std::vector<lmp_test::Pdu>> {
    if (g_refuse_encryption && p[0] >> 1 == 15) return std::vector<lmp_test::Pdu>{lmp_test::op(4, p[0] & 1, {15, 0x25})};
    auto answers = g_role(p);
    if (p.size() >= 17 && p[0] >> 1 == 17) {
      uint8_t kc[16];
      LLM_E3(g_role.key.data(), sec_test::params16(p).data(), g_role.aco.data(), kc);
      sim::btair::E0Cipher c{};
      std::copy(kc, kc + 16, c.kc);
      std::copy(local.begin(), local.end(), c.master);
      dev->set_e0(c, true, true);
    }
    return answers;
  });
  return device;
}

// The chip's payloads since `from` that an eavesdropper without the key stream reads
// (good CRC) other than LMP, which is in the clear until the start; `longest`: the
// longest run of `host` bytes among them.
size_t readable_host_payloads(sim::Chip& chip, size_t from, const std::vector<Bytes>& host, size_t* longest) {
  size_t readable = 0;
  const auto& sent = chip.bt_baseband().sent();
  for (size_t i = from; i < sent.size(); ++i) {
    const auto& p = sent[i];
    if (p.type <= 1 || p.id) continue;
    uint64_t sync = 0;
    for (int b = 7; b >= 0; --b) sync = sync << 8 | p.access_code[b];
    const auto d = sim::btair::decode_sync(p.air, sync, p.uap, p.activity_clock, 0, p.edr);
    if (!d.crc_ok || d.payload.empty() || d.llid == 3) continue;
    ++readable;
    for (const Bytes& l : host) *longest = std::max(*longest, sec_test::longest_common_run(l, d.payload));
  }
  return readable;
}

// Create Connection to the remote in page scan: the link's handle (empty: none), once
// the exchanges after Connection Complete are done.
Bytes page_remote(sim::Chip& chip, bt_test::Bt& bt) {
  EXPECT_EQ(status_of(chip, bt, cmd(0x0405, cat(addr_bytes(kRemote), {0x18, 0xCC, 1, 0, 0, 0, 0}))), 0x00);
  if (!carry_until(chip, bt, 0x03, 6000)) return ADD_FAILURE() << "Connection Complete", Bytes{};
  const Bytes conn = of_code(bt.host.events, 0x03)[0];
  if (conn[2] != 0x00) return ADD_FAILURE() << "Connection Complete status " << int(conn[2]), Bytes{};
  carry_for(chip, bt, 200);
  return {conn[3], conn[4]};
}

// Authentication with no stored key: the host answers the PIN Code Request with the
// remote's PIN, and both sides derive the combination key.
void pair_with_pin(sim::Chip& chip, bt_test::Bt& bt, const Bytes& h) {
  ask_authentication_without_key(chip, bt, h);
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(carry_until(chip, bt, 0x16)) << "PIN Code Request";
  Bytes pin = {static_cast<uint8_t>(g_role.pin.size())};
  pin.insert(pin.end(), g_role.pin.begin(), g_role.pin.end());
  pin.resize(17, 0);
  EXPECT_EQ(answer(chip, bt, cmd(0x040D, cat(addr_bytes(kRemote), pin))), cat({0}, addr_bytes(kRemote)));
  ASSERT_TRUE(carry_until(chip, bt, 0x06)) << "Authentication Complete";
}

// The lines of btmon's reading of the trace that show a packet it could not
// read: unknown opcodes or events, invalid or malformed ones.
std::vector<std::string> btmon_complaints(const std::string& out) {
  std::vector<std::string> bad;
  size_t at = 0;
  while (at < out.size()) {
    size_t nl = out.find('\n', at);
    if (nl == std::string::npos) nl = out.size();
    const std::string line = out.substr(at, nl - at);
    for (const char* word : {"invalid", "malformed", "Unknown", "unknown", "too short", "short packet"})
      if (line.find(word) != std::string::npos) bad.push_back(line);
    at = nl + 1;
  }
  return bad;
}
// btmon reads the host's whole trace without a complaint and shows these
// titles; tshark finds no malformed packet.
void expect_decoded(bt_test::Bt& bt, const std::vector<const char*>& titles) {
  bt.host.flush_snoop();
  const std::string f = bt.host.snoop_path();
  const std::string btmon = bt_test::run_tool("btmon -r " + f);
  EXPECT_EQ(btmon_complaints(btmon), std::vector<std::string>{}) << btmon;
  for (const char* title : titles) EXPECT_NE(btmon.find(title), std::string::npos) << title;
  EXPECT_EQ(bt_test::run_tool("tshark -r " + f + " -Y _ws.malformed -T fields -e frame.number", false), "");
}
}  // namespace

FW_TEST(HostSession, BrEdrFromResetToDisconnectOnTheAir) {
  bt_test::Bt bt(chip);

  // Reset and the local reads, each answered with status 0 at the size the host reads.
  const struct {
    Bytes command;
    size_t reply_size;
  } kStart[] = {
      {cmd(0x0C03), 1},                                                      // Reset
      {cmd(0x1001), 9},                                                      // Read Local Version Information
      {cmd(0x1002), 65},                                                     // Read Local Supported Commands
      {cmd(0x1003), 9},                                                      // Read Local Supported Features
      {cmd(0x1004, {1}), 11},                                                // Read Local Extended Features, page 1
      {cmd(0x1005), 8},                                                      // Read Buffer Size
      {cmd(0x1009), 7},                                                      // Read BD_ADDR
      {cmd(0x0C14), 249},                                                    // Read Local Name
      {cmd(0x0C01, {0xFF, 0xFF, 0xFF, 0xFF, 0x07, 0xF8, 0xBF, 0x3D}), 1},    // Set Event Mask: every event named
      {cmd(0x0C17), 3},                                                      // Read Page Timeout
      {cmd(0x2002), 4},                                                      // LE Read Buffer Size
  };
  for (const auto& s : kStart) {
    const Bytes a = answer(chip, bt, s.command);
    SCOPED_TRACE(std::to_string(s.command[0] | s.command[1] << 8));
    ASSERT_EQ(a.size(), s.reply_size);
    EXPECT_EQ(a[0], 0x00);
  }
  EXPECT_EQ(answer(chip, bt, cmd(0x0C17)), (Bytes{0x00, 0x00, 0x20})) << "the page timeout a reset leaves: 5.12 s";
  const Bytes own = answer(chip, bt, cmd(0x1009));
  std::array<uint8_t, 6> local{};
  std::copy(own.begin() + 1, own.end(), local.begin());

  // The remote device: inquiry scan first, its native clock anywhere.
  AirRemote remote(::testing::TempDir() + "host_session_remote");
  auto device = legacy_remote(chip, remote, local, 10875841.7, {'2', '4', '6', '0'});
  sec_test::LegacyPeerRole& role = g_role;
  device->start_inquiry_scan();

  // Inquiry: general, 5.12 s, one response.
  EXPECT_EQ(status_of(chip, bt, cmd(0x0401, {0x33, 0x8B, 0x9E, 4, 1})), 0x00);
  ASSERT_TRUE(carry_until(chip, bt, 0x01, 6000)) << "Inquiry Complete";
  const auto results = of_code(bt.host.events, 0x02);
  ASSERT_EQ(results.size(), 1u);
  const Bytes& r = results[0];
  ASSERT_EQ(r.size(), 17u);
  EXPECT_EQ(Bytes(r.begin() + 3, r.begin() + 9), addr_bytes(kRemote));
  EXPECT_EQ(r[12] | r[13] << 8 | r[14] << 16, static_cast<int>(kRemoteClass));
  EXPECT_EQ(of_code(bt.host.events, 0x01)[0], (Bytes{0x01, 0x01, 0x00}));

  // Page with what the inquiry gave: repetition mode and clock offset (bit 15: valid).
  device->stop_inquiry_scan();
  device->start_page_scan();
  const Bytes create = cmd(0x0405, cat(addr_bytes(kRemote), {0x18, 0xCC, r[9], 0, r[15], static_cast<uint8_t>(r[16] | 0x80), 0}));
  EXPECT_EQ(status_of(chip, bt, create), 0x00);
  ASSERT_TRUE(carry_until(chip, bt, 0x03, 6000)) << "Connection Complete";
  const Bytes conn = of_code(bt.host.events, 0x03)[0];
  ASSERT_EQ(conn.size(), 13u);
  EXPECT_EQ(conn[2], 0x00);
  EXPECT_EQ(Bytes(conn.begin() + 5, conn.begin() + 11), addr_bytes(kRemote));
  EXPECT_EQ(conn[11], 0x01) << "an ACL link";
  const Bytes h = {conn[3], conn[4]};
  carry_for(chip, bt, 200);

  // PIN pairing: no stored key, the PIN; the remote derives the same combination key.
  pair_with_pin(chip, bt, h);
  if (::testing::Test::HasFatalFailure()) return;
  EXPECT_EQ(of_code(bt.host.events, 0x06)[0], cat({0x06, 0x03, 0x00}, h));
  const auto note = of_code(bt.host.events, 0x18);
  ASSERT_EQ(note.size(), 1u);
  EXPECT_EQ(Bytes(note[0].begin() + 8, note[0].begin() + 24), Bytes(role.key.begin(), role.key.end()))
      << "the remote's combination key";

  // Encryption: E0 with the full key size. The host writes data at the Command
  // Status and every 2 ms until Encryption Change: none of it is readable on the air,
  // all of it reaches the remote once encryption is on (every slot of the start: the
  // encryption-start hold test).
  const size_t asked = chip.bt_baseband().sent().size();
  EXPECT_EQ(status_of(chip, bt, cmd(0x0413, cat(h, {1}))), 0x00);
  std::vector<Bytes> during;
  for (int i = 0; i < 40 && of_code(bt.host.events, 0x08).empty(); ++i) {
    Bytes l2cap = {20, 0, 0x40, 0};
    for (int k = 0; k < 20; ++k) l2cap.push_back(static_cast<uint8_t>(0x90 + i * 3 + k * 11));
    Bytes acl = {conn[3], static_cast<uint8_t>(conn[4] | 0x20), static_cast<uint8_t>(l2cap.size()), 0};
    acl.insert(acl.end(), l2cap.begin(), l2cap.end());
    EXPECT_TRUE(bt.host.acl(acl));
    during.push_back(l2cap);
    carry_for(chip, bt, 2);
  }
  const bool changed = carry_until(chip, bt, 0x08);
  ASSERT_TRUE(changed) << "Encryption Change";
  EXPECT_EQ(of_code(bt.host.events, 0x08)[0], cat(cat({0x08, 0x04, 0x00}, h), {0x01}));
  EXPECT_GE(during.size(), 1u);
  for (int i = 0; i < 100 && device->l2cap_received().size() < during.size(); ++i) carry_for(chip, bt, 5);
  EXPECT_EQ(device->l2cap_received(), during) << "every packet written during the start, in order";
  size_t longest = 0;
  const size_t clear_host_payloads = readable_host_payloads(chip, asked, during, &longest);
  std::printf("host payloads readable during the encryption start: %zu (longest run of host bytes %zu)\n",
              clear_host_payloads, longest);
  EXPECT_EQ(clear_host_payloads, 0u);
  EXPECT_LT(longest, 4u);
  EXPECT_EQ(answer(chip, bt, cmd(0x1408, h)), cat(cat({0}, h), {16}));
  carry_for(chip, bt, 50);

  // The host's data reaches the remote exactly, never readable on the air.
  const size_t from = chip.bt_baseband().sent().size();
  const Bytes l2cap = sec_test::host_l2cap_to(bt, chip, *device);
  ASSERT_FALSE(device->l2cap_received().empty()) << "the remote took the host's packet";
  EXPECT_EQ(device->l2cap_received().back(), l2cap);
  const sec_test::AirSecrecy air = sec_test::air_secrecy(chip, from, l2cap);
  EXPECT_GT(air.payloads, 0u);
  EXPECT_EQ(air.enciphered, air.payloads);
  EXPECT_EQ(air.readable, 0u);
  EXPECT_LT(air.longest, 4u);
  // The remote's data reaches the host exactly, on the link's handle, as a start fragment.
  Bytes back = {40, 0, 0x41, 0};
  for (int i = 0; i < 40; ++i) back.push_back(static_cast<uint8_t>(0xA0 ^ (i * 13)));
  bt.host.acl_in.clear();
  device->send_l2cap(back);
  Bytes got;
  for (int i = 0; i < 200 && got.size() < back.size(); ++i) {
    carry_for(chip, bt, 5);
    got.clear();
    for (const Bytes& a : bt.host.acl_in) {
      ASSERT_GE(a.size(), 4u);
      EXPECT_EQ(a[0] | (a[1] & 0x0F) << 8, h[0] | h[1] << 8);
      got.insert(got.end(), a.begin() + 4, a.end());
    }
  }
  ASSERT_FALSE(bt.host.acl_in.empty());
  EXPECT_EQ(bt.host.acl_in[0][1] >> 4 & 3, 2) << "a start fragment";
  EXPECT_EQ(got, back);

  // Read RSSI: status 0 on the link.
  const Bytes rssi = answer(chip, bt, cmd(0x1405, h));
  ASSERT_EQ(rssi.size(), 4u);
  EXPECT_EQ(Bytes(rssi.begin(), rssi.begin() + 3), cat({0}, h));

  // Disconnect: the remote user ended it; the host sees the local host's termination.
  EXPECT_EQ(status_of(chip, bt, cmd(0x0406, cat(h, {0x13}))), 0x00);
  ASSERT_TRUE(carry_until(chip, bt, 0x05)) << "Disconnection Complete";
  EXPECT_EQ(of_code(bt.host.events, 0x05)[0], cat(cat({0x05, 0x04, 0x00}, h), {0x16}));

  // Both decoders read every packet of the session.
  expect_decoded(bt, {"Inquiry Result", "Connection Complete", "Link Key Notification", "Encryption Change",
                      "ACL Data TX", "ACL Data RX", "Disconnect Complete"});
}

// Secure Simple Pairing in a host session: the host turns Simple Pairing on,
// pages the remote (its host and controller support it; P-192), asks for
// authentication, has no key, gives NoInputNoOutput; the User Confirmation
// Request shows g of the values on the air (libcrypto's SHA-256 at the remote),
// the host confirms, and the link key the host is told is the remote's f2 key
// (libcrypto's ECDH and HMAC-SHA-256). The trace reads clean.
FW_TEST(HostSession, SimplePairingFromTheHostOnTheAir) {
  bt_test::Bt bt(chip);
  EXPECT_EQ(answer(chip, bt, cmd(0x0C03)), Bytes{0});
  EXPECT_EQ(answer(chip, bt, cmd(0x0C01, {0xFF, 0xFF, 0xFF, 0xFF, 0x07, 0xF8, 0xBF, 0x3D})), Bytes{0});
  EXPECT_EQ(answer(chip, bt, cmd(0x0C56, {1})), Bytes{0});  // Write Simple Pairing Mode
  const Bytes own = answer(chip, bt, cmd(0x1009));
  ASSERT_EQ(own.size(), 7u);
  std::array<uint8_t, 6> local{};
  std::copy(own.begin() + 1, own.end(), local.begin());

  sec_test::SspPeerRole role;  // outlives the remote that answers with it
  std::copy(kRemote, kRemote + 6, role.own.begin());
  role.other = local;
  AirRemote remote(::testing::TempDir() + "host_session_ssp_remote");
  remote.on(51, lmp_test::op(3, 0, {51}));
  remote.on(49, lmp_test::op(49, 1));
  remote.set_role([&role](const lmp_test::Pdu& p) { return role(p); });
  const auto device = air_remote::scanning_device(chip, kRemote, remote);
  const Bytes h = page_remote(chip, bt);
  ASSERT_EQ(h.size(), 2u);

  ask_authentication_without_key(chip, bt, h);
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(carry_until(chip, bt, 0x31)) << "IO Capability Request";
  EXPECT_EQ(answer(chip, bt, cmd(0x042B, cat(addr_bytes(kRemote), {3, 0, 0}))), cat({0}, addr_bytes(kRemote)));
  ASSERT_TRUE(carry_until(chip, bt, 0x33)) << "User Confirmation Request";
  EXPECT_EQ(of_code(bt.host.events, 0x32)[0], cat(cat({0x32, 0x09}, addr_bytes(kRemote)), {3, 0, 0}))
      << "the remote's IO capabilities";
  const uint32_t value = sec_test::ssl_g(role.x_of(role.theirs), role.x_of(role.ecc.pub), role.na, role.nb);
  EXPECT_EQ(of_code(bt.host.events, 0x33)[0],
            cat(cat({0x33, 0x0A}, addr_bytes(kRemote)),
                {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)}));
  EXPECT_EQ(answer(chip, bt, cmd(0x042C, addr_bytes(kRemote))), cat({0}, addr_bytes(kRemote)));
  ASSERT_TRUE(carry_until(chip, bt, 0x06)) << "Authentication Complete";
  EXPECT_EQ(of_code(bt.host.events, 0x06)[0], cat({0x06, 0x03, 0x00}, h));
  EXPECT_EQ(of_code(bt.host.events, 0x36)[0], cat({0x36, 0x07, 0x00}, addr_bytes(kRemote)));
  const auto note = of_code(bt.host.events, 0x18);
  ASSERT_EQ(note.size(), 1u);
  EXPECT_EQ(note[0], cat(cat(cat({0x18, 0x17}, addr_bytes(kRemote)), Bytes(role.key.begin(), role.key.end())), {4}))
      << "the remote's f2 key, unauthenticated P-192";
  EXPECT_TRUE(role.check_ok) << "the remote accepted the link manager's DHKey check";

  EXPECT_EQ(status_of(chip, bt, cmd(0x0406, cat(h, {0x13}))), 0x00);
  ASSERT_TRUE(carry_until(chip, bt, 0x05)) << "Disconnection Complete";
  expect_decoded(bt, {"IO Capability Request", "User Confirmation Request", "Simple Pairing Complete",
                      "Link Key Notification", "Disconnect Complete"});
}

namespace {
// The LE meta event of this subevent among the host's events (empty: none came).
Bytes le_meta_of(const std::vector<Bytes>& events, uint8_t subevent) {
  for (const Bytes& e : events)
    if (e[0] == 0x3E && e.size() > 2 && e[2] == subevent) return e;
  return {};
}
}  // namespace

// The LE leg of a host session: Reset and the LE reads, LE Create Connection to
// the remote advertiser on the air, LE Start Encryption (the remote's half of the
// session key from libcrypto's AES, AES-CCM both ways), the host's data sealed on
// the air and exact at the remote, the remote's data exact at the host, Disconnect
// with LL_TERMINATE_IND; btmon and tshark read the whole trace.
FW_TEST(HostSession, LeFromResetToDisconnectOnTheAir) {
  bt_test::Bt bt(chip);
  const Bytes le_mask = {0xFF, 0xFF, 0xFF, 0xFF, 0x07, 0xF8, 0xBF, 0x3D};
  for (const Bytes& c : {cmd(0x0C03), cmd(0x0C01, le_mask), cmd(0x2001, {0x1F, 0, 0, 0, 0, 0, 0, 0}), cmd(0x2002),
                         cmd(0x2003), cmd(0x1009)}) {
    const Bytes a = answer(chip, bt, c);
    SCOPED_TRACE(std::to_string(c[0] | c[1] << 8));
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a[0], 0x00);
  }

  const std::array<uint8_t, 6> peer_addr = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
  sim::BtLeDevice remote(chip.bt_baseband(), {peer_addr, false, ::testing::TempDir() + "host_session_le.pcap"});
  remote.advertise(sim::bleair::kAdvInd, {2, 1, 6});
  remote.accept_connections(true);
  // LE Create Connection: scan 10 ms of 10 ms, the remote's public address, 30 ms
  // interval, no latency, 1 s supervision.
  Bytes create = {0x10, 0x00, 0x10, 0x00, 0x00, 0x00};
  create.insert(create.end(), peer_addr.begin(), peer_addr.end());
  create.insert(create.end(), {0x00, 24, 0, 24, 0, 0, 0, 100, 0, 0, 0, 0, 0});
  EXPECT_EQ(status_of(chip, bt, cmd(0x200D, create)), 0x00);
  Bytes complete;
  chip.run_until(
      [&] {
        bt.host.collect();
        complete = le_meta_of(bt.host.events, 0x01);
        return !complete.empty();
      },
      2000 * bt_test::kMs);
  ASSERT_EQ(complete.size(), 21u) << "LE Connection Complete";
  EXPECT_EQ(complete[3], 0x00);
  EXPECT_EQ(complete[6], 0x00) << "the chip is master";
  EXPECT_EQ(Bytes(complete.begin() + 8, complete.begin() + 14), Bytes(peer_addr.begin(), peer_addr.end()));
  const Bytes h = {complete[4], complete[5]};
  remote.stop_advertising();

  // LE Start Encryption: Rand, EDIV, LTK (least significant octet first).
  const std::array<uint8_t, 16> ltk_lso = {0x3C, 0x19, 0xE2, 0x7B, 0x05, 0xA8, 0x6F, 0xD1,
                                           0x42, 0x9E, 0x33, 0xC0, 0x7D, 0x18, 0xB6, 0x54};
  Bytes start = h;
  for (int i = 0; i < 8; ++i) start.push_back(static_cast<uint8_t>(0x31 * (i + 1)));
  start.insert(start.end(), {0x74, 0x24});
  start.insert(start.end(), ltk_lso.begin(), ltk_lso.end());
  // The host writes a packet at each step of the start: at the Command Status, once
  // LL_ENC_REQ is out, once the remote's LL_START_ENC_REQ is in; each is held until
  // Encryption Change and then goes out sealed.
  std::vector<Bytes> held;
  auto write_held = [&] {
    Bytes l2cap = {0x08, 0x00, 0x04, 0x00, 0x52, 0x12, 0x00};
    for (int k = 0; k < 5; ++k) l2cap.push_back(static_cast<uint8_t>(0xD0 + held.size() * 5 + k));
    Bytes acl = {h[0], static_cast<uint8_t>(h[1] | 0x20), static_cast<uint8_t>(l2cap.size()), 0};
    acl.insert(acl.end(), l2cap.begin(), l2cap.end());
    EXPECT_TRUE(bt.host.acl(acl));
    held.push_back(l2cap);
  };
  EXPECT_EQ(status_of(chip, bt, cmd(0x2019, start)), 0x00);
  write_held();
  Bytes enc_req;
  for (int i = 0; i < 100 && enc_req.empty(); ++i) {
    carry_for(chip, bt, 10);
    for (const Bytes& c : le_peer_test::control_heard(remote))
      if (c.size() == 23 && c[0] == 0x03) enc_req = c;
  }
  ASSERT_FALSE(enc_req.empty()) << "LL_ENC_REQ";
  write_held();
  EXPECT_EQ(Bytes(enc_req.begin() + 1, enc_req.begin() + 9), Bytes(start.begin() + 2, start.begin() + 10)) << "Rand";
  // The remote's half (SKDs, IVs) and SK = e(LTK, SKDm || SKDs) from libcrypto.
  const Bytes skds = {0x19, 0x28, 0x37, 0x46, 0x55, 0x64, 0x73, 0x82}, ivs = {0x0D, 0xF0, 0xAD, 0x8B};
  Bytes rsp = {0x04};
  rsp.insert(rsp.end(), skds.begin(), skds.end());
  rsp.insert(rsp.end(), ivs.begin(), ivs.end());
  std::array<uint8_t, 16> ltk{}, skd{};
  for (int i = 0; i < 16; ++i) ltk[i] = ltk_lso[15 - i];
  for (int i = 0; i < 8; ++i) skd[15 - i] = enc_req[11 + i];
  for (int i = 0; i < 8; ++i) skd[7 - i] = skds[i];
  const std::array<uint8_t, 16> sk = le_peer_test::aes(ltk, skd);
  std::array<uint8_t, 8> iv{};
  for (int i = 0; i < 4; ++i) iv[i] = enc_req[19 + i], iv[4 + i] = ivs[i];
  remote.send_data(3, rsp);
  remote.send_data(3, {0x05});  // LL_START_ENC_REQ, in the clear
  remote.encrypt_receive_only(sk, iv);
  write_held();
  bool start_rsp = false;
  for (int i = 0; i < 100 && !start_rsp; ++i) {
    carry_for(chip, bt, 10);
    for (const auto& c : remote.controls_received()) start_rsp |= c == std::vector<uint8_t>{0x06};
  }
  ASSERT_TRUE(start_rsp) << "the chip's LL_START_ENC_RSP, opened with the remote's SK";
  remote.encrypt_transmit();
  remote.send_data(3, {0x06});
  ASSERT_TRUE(carry_until(chip, bt, 0x08, 1000)) << "Encryption Change";
  EXPECT_EQ(of_code(bt.host.events, 0x08)[0], cat(cat({0x08, 0x04, 0x00}, h), {0x01}));

  // The host's L2CAP packet (an ATT Write Command of 5 bytes to handle 0x0011)
  // reaches the remote exactly, sealed on the air.
  const Bytes l2cap = {0x08, 0x00, 0x04, 0x00, 0x52, 0x11, 0x00, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
  Bytes acl = {h[0], static_cast<uint8_t>(h[1] | 0x20), static_cast<uint8_t>(l2cap.size()), 0};
  acl.insert(acl.end(), l2cap.begin(), l2cap.end());
  ASSERT_TRUE(bt.host.acl(acl));
  chip.run_until([&] { return remote.received().size() > held.size(); }, 500 * bt_test::kMs);
  ASSERT_EQ(remote.received().size(), held.size() + 1);
  for (size_t i = 0; i < held.size(); ++i)
    EXPECT_EQ(remote.received()[i].payload, held[i]) << "held packet " << i << ", in order";
  EXPECT_EQ(remote.received().back().payload, std::vector<uint8_t>(l2cap.begin(), l2cap.end()));
  EXPECT_EQ(remote.mic_failures(), 0u);
  size_t sealed = 0;
  std::vector<Bytes> host_packets = held;
  host_packets.push_back(l2cap);
  for (const auto& x : remote.heard()) {
    if (!x.crc_ok || x.channel >= 37 || (x.pdu[0] & 3) != 2) continue;
    sealed += x.pdu[1] == l2cap.size() + 4;
    for (const Bytes& host : host_packets)
      for (size_t i = 0; i + 4 <= host.size(); ++i)
        EXPECT_EQ(std::search(x.pdu.begin(), x.pdu.end(), host.begin() + static_cast<long>(i),
                              host.begin() + static_cast<long>(i) + 4),
                  x.pdu.end())
            << "the host's bytes in the clear on the air";
  }
  EXPECT_GT(sealed, 0u) << "the packet with its 4-byte MIC";
  // The remote's L2CAP packet (an ATT notification of handle 0x0015) reaches the
  // host exactly, on the link's handle.
  const Bytes back = {0x07, 0x00, 0x04, 0x00, 0x1B, 0x15, 0x00, 0xC1, 0xC2, 0xC3, 0xC4};
  bt.host.acl_in.clear();
  remote.send_data(2, back);
  ASSERT_TRUE(bt.host.wait_acl(1, 500 * bt_test::kMs));
  EXPECT_EQ(bt.host.acl_in.back(), cat({h[0], static_cast<uint8_t>(h[1] | 0x20), static_cast<uint8_t>(back.size()), 0}, back));

  // Disconnect: LL_TERMINATE_IND with the host's reason; the host sees its own termination.
  EXPECT_EQ(status_of(chip, bt, cmd(0x0406, cat(h, {0x13}))), 0x00);
  ASSERT_TRUE(carry_until(chip, bt, 0x05, 2000)) << "Disconnection Complete";
  EXPECT_EQ(of_code(bt.host.events, 0x05)[0], cat(cat({0x05, 0x04, 0x00}, h), {0x16}));
  bool terminate = false;
  for (const auto& c : remote.controls_received()) terminate |= c == std::vector<uint8_t>{0x02, 0x13};
  EXPECT_TRUE(terminate) << "LL_TERMINATE_IND, reason 0x13, opened with SK";
  remote.accept_connections(false);

  expect_decoded(bt, {"LE Connection Complete", "LE Start Encryption", "Encryption Change", "ACL Data TX",
                      "ACL Data RX", "Disconnect Complete"});
}

namespace {
// Host data written while encryption starts: the host pages the remote, pairs with a
// PIN, asks for encryption and writes an L2CAP packet every slot while it has buffers,
// from a start 1.1 slots later in each of ten runs (so the writes fall in every step of
// the start's LMP exchange, at every phase of a slot), until Encryption Change. An
// eavesdropper without the key stream reads none of the host's packets on the air
// (no payload of the chip's other than LMP with a good CRC), and the remote takes
// every packet, in order, once the link is enciphered.
constexpr uint64_t kSlot = bt_test::kMs * 625 / 1000;
constexpr int kRuns = 10;
int g_run;  // each run is its own process: the figures are printed per run

void encryption_start_run(sim::Chip& chip) {
  bt_test::Bt bt(chip);
  ASSERT_EQ(answer(chip, bt, cmd(0x0C03)), Bytes{0});
  const Bytes own = answer(chip, bt, cmd(0x1009));
  ASSERT_EQ(own.size(), 7u);
  const Bytes local(own.begin() + 1, own.end());
  const Bytes buffers = answer(chip, bt, cmd(0x1005));
  ASSERT_EQ(buffers.size(), 8u);
  const size_t acl_buffers = buffers[4] | buffers[5] << 8;

  AirRemote remote(::testing::TempDir() + "enc_hold_remote_" + std::to_string(g_run));
  std::array<uint8_t, 6> addr{};
  std::copy(local.begin(), local.end(), addr.begin());
  auto device = legacy_remote(chip, remote, addr, 3311771.3 + 977.1 * g_run, {'7', '3', '1', '9'});
  device->start_page_scan();

  const Bytes h = page_remote(chip, bt);
  ASSERT_EQ(h.size(), 2u);

  pair_with_pin(chip, bt, h);
  if (::testing::Test::HasFatalFailure()) return;
  carry_for(chip, bt, 50);

  // Set Connection Encryption; from this run's start (1.1 slots later each run) a
  // packet every slot while the host has buffers, until Encryption Change.
  const size_t asked = chip.bt_baseband().sent().size();
  const size_t before = device->l2cap_received().size();
  bt.host.events.clear();
  ASSERT_TRUE(bt.host.command(cmd(0x0413, cat(h, {1}))));
  const uint64_t asked_at = chip.clock().now();
  chip.run_for(static_cast<uint64_t>(g_run) * kSlot * 11 / 10);
  const uint64_t start = chip.clock().now();
  std::vector<Bytes> written;
  size_t completed = 0;
  bool changed = false;
  for (int slot = 0; slot < 3200 && !changed; ++slot) {
    bt.host.collect();
    completed = 0;
    for (const Bytes& e : of_code(bt.host.events, 0x13))
      for (size_t i = 0; i < e[2]; ++i) completed += e[5 + 4 * i] | e[6 + 4 * i] << 8;
    changed = !of_code(bt.host.events, 0x08).empty();
    if (!changed && written.size() - completed < acl_buffers) {
      Bytes l2cap = {24, 0, 0x40, 0};
      for (int k = 0; k < 24; ++k) l2cap.push_back(static_cast<uint8_t>(0x51 + written.size() * 29 + k * 7));
      Bytes acl = {h[0], static_cast<uint8_t>(h[1] | 0x20), static_cast<uint8_t>(l2cap.size()), 0};
      acl.insert(acl.end(), l2cap.begin(), l2cap.end());
      EXPECT_TRUE(bt.host.acl(acl));
      written.push_back(l2cap);
    }
    if (!changed) chip.run_for(kSlot);
  }
  ASSERT_TRUE(changed) << "Encryption Change";
  // Refused: the link stays in the clear and the held data goes out on it as it is.
  const Bytes change = g_refuse_encryption ? cat(cat({0x08, 0x04, 0x25}, h), {0x00}) : cat(cat({0x08, 0x04, 0x00}, h), {0x01});
  EXPECT_EQ(of_code(bt.host.events, 0x08)[0], change);
  for (int i = 0; i < 200 && device->l2cap_received().size() < before + written.size(); ++i) carry_for(chip, bt, 5);
  const std::vector<Bytes> got(device->l2cap_received().begin() + static_cast<long>(before),
                               device->l2cap_received().end());
  EXPECT_EQ(got, written) << "every packet written during the start, in order";
  size_t longest = 0;
  const size_t readable = readable_host_payloads(chip, asked, written, &longest);
  std::printf("run %d: from %.2f slots on, %zu packets written during the start, %zu delivered, %zu readable "
              "without the key (longest run %zu)\n",
              g_run, static_cast<double>(start - asked_at) / kSlot, written.size(), got.size(), readable, longest);
  EXPECT_GE(written.size(), 3u) << "the start spans several slots";
  if (g_refuse_encryption) {
    EXPECT_GT(readable, 0u) << "sent in the clear once refused";
    return;
  }
  EXPECT_EQ(readable, 0u);
  EXPECT_LT(longest, 4u);

  // Asked again on the enciphered link: answered, and data written meanwhile still arrives.
  bt.host.events.clear();
  ASSERT_TRUE(bt.host.command(cmd(0x0413, cat(h, {1}))));
  Bytes again = {24, 0, 0x40, 0};
  for (int k = 0; k < 24; ++k) again.push_back(static_cast<uint8_t>(0xE1 + k * 3));
  Bytes acl = {h[0], static_cast<uint8_t>(h[1] | 0x20), static_cast<uint8_t>(again.size()), 0};
  acl.insert(acl.end(), again.begin(), again.end());
  EXPECT_TRUE(bt.host.acl(acl));
  const size_t had = device->l2cap_received().size();
  for (int i = 0; i < 200 && device->l2cap_received().size() == had; ++i) carry_for(chip, bt, 5);
  ASSERT_GT(device->l2cap_received().size(), had) << "data after a second Set Connection Encryption";
  EXPECT_EQ(device->l2cap_received().back(), again);
  EXPECT_FALSE(of_code(bt.host.events, 0x08).empty()) << "its Encryption Change";
}
}  // namespace

TEST(EncryptionStartHold, HostDataWrittenAtEveryStepStaysUnreadableAndArrives) {
  for (g_run = 0; g_run < kRuns; ++g_run) {
    SCOPED_TRACE("run " + std::to_string(g_run));
    sim::testing::run_isolated(encryption_start_run);
  }
}

// The remote refuses the encryption mode: Encryption Change with its reason, and the
// data held since the command goes out, all of it in order, on the link as it stands.
TEST(EncryptionStartHold, HeldDataGoesOutWhenTheRemoteRefuses) {
  g_refuse_encryption = true;
  g_run = 3;
  sim::testing::run_isolated(encryption_start_run);
  g_refuse_encryption = false;
}
