// The commands of a connection handle through the host's command port, on a link
// the chip paged on the simulated air: each status, policy and test command's
// answer in the form the host stack reads (btmon judges every reply's size), and a
// sweep over every command Read Local Supported Commands lists, none of which may
// answer Unknown HCI Command on a valid handle (except those that must).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bt_hci_fixture.h"
#include "firmware_test.h"
#include "llm_activity_test_support.h"
#include "llm_air_remote_test_support.h"
#include "llm_hci_cmd_table.h"

using bt_test::Bytes;
using namespace activity_test;
using air_remote::AirRemote;

namespace {
const uint8_t kPeer[6] = {0x21, 0x43, 0x65, 0x87, 0xA9, 0xCB};

Bytes cmd(uint16_t opcode, Bytes params = {}) {
  params.insert(params.begin(), {static_cast<uint8_t>(opcode), static_cast<uint8_t>(opcode >> 8),
                                 static_cast<uint8_t>(params.size())});
  return params;
}
Bytes lo_hi(uint16_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }
Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The return parameters of the command's Command Complete, or {status} of its
// Command Status; empty when the command got no answer within 300 ms.
Bytes answer_of(sim::Chip& chip, bt_test::Bt& bt, const Bytes& c) {
  const uint16_t opcode = static_cast<uint16_t>(c[0] | c[1] << 8);
  bt.host.events.clear();
  EXPECT_TRUE(bt.host.command(c));
  Bytes found;
  auto done = [&] {
    bt.host.collect();
    for (const Bytes& e : bt.host.events) {
      if (e[0] == 0x0E && e.size() >= 6 && (e[3] | e[4] << 8) == opcode) return found.assign(e.begin() + 5, e.end()), true;
      if (e[0] == 0x0F && e.size() >= 6 && (e[4] | e[5] << 8) == opcode) return found.assign({e[2]}), true;
    }
    return false;
  };
  chip.run_until(done, 300 * kMs);
  return found;
}

// The host, and a link the chip made by paging the remote device: its handle (0
// when none).
struct PagedLink {
  PagedLink(sim::Chip& chip, const std::string& name) : bt(chip), remote(::testing::TempDir() + name) {
    remote.on(51, lmp_test::op(3, 0, {51}));
    remote.on(49, lmp_test::op(49, 1));
    device = air_remote::scanning_device(chip, kPeer, remote);
    const auto status = bt_test::exchange(bt, create_connection(0xCC18, kPeer));
    if (status.empty() || status[0][2] != 0 || !carry_until(chip, bt, 0x03, 6000)) return;
    const auto complete = of_code(bt.host.events, 0x03);
    if (complete.empty() || complete[0][2] != 0) return;
    chip.run_for(200 * kMs);  // the exchanges after Connection Complete
    handle = static_cast<uint16_t>(complete[0][3] | complete[0][4] << 8);
  }
  bt_test::Bt bt;
  AirRemote remote;
  std::unique_ptr<sim::BtPeerDevice> device;
  uint16_t handle = 0;
};

// The packets btmon complains about in the host's trace: the packet's header line,
// and for an event the line of the command it answers.
std::vector<std::string> btmon_complaints(bt_test::BtHost& host) {
  host.flush_snoop();
  const std::string out = bt_test::run_tool("btmon -r " + host.snoop_path());
  std::vector<std::string> bad;
  std::string title;
  bool event_header = false;
  size_t at = 0;
  while (at < out.size()) {
    size_t nl = out.find('\n', at);
    if (nl == std::string::npos) nl = out.size();
    const std::string line = out.substr(at, nl - at);
    if (line.rfind("< ", 0) == 0 || line.rfind("> ", 0) == 0) {
      title = line;
      event_header = line.rfind("> HCI Event", 0) == 0;
    } else if (event_header) {
      title += " |" + line;
      event_header = false;
    }
    if (line.find("invalid") != std::string::npos || line.find("malformed") != std::string::npos) bad.push_back(title);
    at = nl + 1;
  }
  return bad;
}
}  // namespace

// Each command of a handle answers as the host stack reads it: the values a
// freshly paged, unencrypted master link must have, the writes read back, and the
// refusals of bad parameters and of a handle without a link.
FW_TEST(HciLinkCommands, EachHandleCommandAnswersTheLinksState) {
  PagedLink link(chip, "hci_link_cmds");
  bt_test::Bt& bt = link.bt;
  const uint16_t h = link.handle;
  ASSERT_NE(h, 0u);
  const Bytes hb = lo_hi(h), none = lo_hi(static_cast<uint16_t>(h + 7));
  const struct {
    Bytes command;
    Bytes reply;
  } kCases[] = {
      {cmd(0x0809, hb), cat(cat({0}, hb), {0x00})},                    // Role Discovery: master
      {cmd(0x080D, cat(hb, {0x05, 0x00})), cat({0}, hb)},               // role switch and sniff
      {cmd(0x080C, hb), cat(cat({0}, hb), {0x05, 0x00})},
      {cmd(0x080D, cat(hb, {0x10, 0x00})), cat({0x12}, hb)},            // no such policy bit
      {cmd(0x0C7B, hb), cat(cat({0}, hb), lo_hi(3000))},                // 30 s by default
      {cmd(0x0C7C, cat(hb, lo_hi(10000))), cat({0}, hb)},
      {cmd(0x0C7B, hb), cat(cat({0}, hb), lo_hi(10000))},
      {cmd(0x0C7C, cat(hb, lo_hi(0))), cat({0x12}, hb)},
      {cmd(0x1401, hb), cat(cat({0}, hb), {0, 0})},
      {cmd(0x1402, hb), cat({0}, hb)},
      {cmd(0x1408, hb), cat(cat({0x2F}, hb), {0})},                     // not encrypted
      {cmd(0x180A, cat(hb, {1, 0})), cat({0}, hb)},
      {cmd(0x180A, cat(hb, {2, 0})), cat({0x12}, hb)},
      {cmd(0x0420, hb), cat(cat({0x02}, hb), {0, 0, 0, 0, 0})},         // an ACL handle
      {cmd(0x0C2D, cat(hb, {2})), cat(cat({0x12}, hb), {0})},
      {cmd(0x0C68, cat(hb, {2})), cat(cat({0x12}, hb), {0, 0, 0, 0})},
      {cmd(0x1407, cat(hb, {2})), cat(cat({0x12}, hb), {0, 0, 0, 0, 0, 0})},
      {cmd(0x0809, none), cat(cat({0x02}, none), {0})},
      {cmd(0x1405, none), cat(cat({0x02}, none), {0})},
      {cmd(0x1408, none), cat(cat({0x02}, none), {0})},
      {cmd(0x1403, none), cat(cat({0x02}, none), {0})},
      {cmd(0x0C7B, none), cat(cat({0x02}, none), {0, 0})},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(answer_of(chip, bt, c.command), c.reply) << std::hex << (c.command[0] | c.command[1] << 8);

  // The readings whose value is the radio's: status 0 and the handle, in range.
  const Bytes rssi = answer_of(chip, bt, cmd(0x1405, hb));
  ASSERT_EQ(rssi.size(), 4u);
  EXPECT_EQ(Bytes(rssi.begin(), rssi.begin() + 3), cat({0}, hb));
  const Bytes quality = answer_of(chip, bt, cmd(0x1403, hb));
  ASSERT_EQ(quality.size(), 4u);
  EXPECT_EQ(quality[0], 0);
  const Bytes now = answer_of(chip, bt, cmd(0x0C2D, cat(hb, {0}))), max = answer_of(chip, bt, cmd(0x0C2D, cat(hb, {1})));
  ASSERT_EQ(now.size(), 4u);
  ASSERT_EQ(max.size(), 4u);
  EXPECT_EQ(now[0] | max[0], 0);
  EXPECT_LE(static_cast<int8_t>(now[3]), static_cast<int8_t>(max[3])) << "the current power is within the maximum";
  const Bytes enhanced = answer_of(chip, bt, cmd(0x0C68, cat(hb, {1})));
  ASSERT_EQ(enhanced.size(), 7u);
  EXPECT_EQ(enhanced[0], 0);
  EXPECT_EQ(enhanced[4], max[3]) << "GFSK at most is the maximum power";
  EXPECT_LE(static_cast<int8_t>(enhanced[5]), static_cast<int8_t>(enhanced[4]));
  EXPECT_LE(static_cast<int8_t>(enhanced[6]), static_cast<int8_t>(enhanced[5]));
  // The native clock and the own piconet's run together: the master's clocks are exact.
  const Bytes native = answer_of(chip, bt, cmd(0x1407, cat(hb, {0})));
  const Bytes piconet = answer_of(chip, bt, cmd(0x1407, cat(hb, {1})));
  ASSERT_EQ(native.size(), 9u);
  ASSERT_EQ(piconet.size(), 9u);
  EXPECT_EQ(native[0] | piconet[0], 0);
  EXPECT_EQ(piconet[7] | piconet[8] << 8, 0) << "accuracy of the own piconet's clock";
  const uint32_t n = native[3] | native[4] << 8 | native[5] << 16 | uint32_t{native[6]} << 24;
  const uint32_t p = piconet[3] | piconet[4] << 8 | piconet[5] << 16 | uint32_t{piconet[6]} << 24;
  EXPECT_LT(n, 1u << 28);
  EXPECT_LT(p, 1u << 28);
  EXPECT_LT((p - n) & 0x0FFFFFFF, 100u) << "the own piconet's clock is the native clock";

  // btmon reads every reply at the size the host stack expects, except Read
  // Enhanced Transmit Power Level, which carries its type byte before the levels.
  for (const std::string& event : btmon_complaints(bt.host))
    EXPECT_NE(event.find("(0x03|0x0068)"), std::string::npos) << event;
}

// Every command in the supported-commands list, sent with a valid handle in its
// first parameter bytes, is answered, and none but Park State, Exit Park State
// and Create New Unit Key (which this controller refuses by design) with 0x01.
FW_TEST(HciLinkCommands, NoListedCommandIsUnknownOnAValidHandle) {
  PagedLink link(chip, "hci_link_sweep");
  bt_test::Bt& bt = link.bt;
  const uint16_t h = link.handle;
  ASSERT_NE(h, 0u);
  const Bytes list = answer_of(chip, bt, cmd(0x1002));
  ASSERT_EQ(list.size(), 65u);
  ASSERT_EQ(list[0], 0);

  // Parameters of the variable-length commands that their checks accept.
  const std::map<uint16_t, Bytes> kVariable = {
      {0x0C05, {0}}, {0x0C11, cat({1}, Bytes(22, 0x11))}, {0x0C13, {'n', 0}}, {0x0C35, {0}},
      {0x0C3A, {1, 0x33, 0x8B, 0x9E}}, {0x0C78, {0, 0, 0}}};
  // Commands left out: Reset and Disconnect would end the link the others need.
  const std::set<uint16_t> kLeftOut = {0x0C03, 0x0406};
  const std::set<uint16_t> kUnknownByDesign = {0x0805, 0x0806, 0x0C0B};
  std::vector<uint16_t> unknown, silent;
  uint32_t listed = 0, swept = 0;
  for (uint32_t ogf = 1; ogf <= 8; ++ogf) {
    for (uint32_t ocf = 1; ocf < 0x80; ++ocf) {
      const uint16_t opcode = static_cast<uint16_t>(ogf << 10 | ocf);
      const LLM_HCI_CmdEntry* e = LLM_HCI_FindCommand(opcode);
      if (!e || e->bit == 0xFFFF || !(list[1 + e->bit / 8] >> (e->bit % 8) & 1)) continue;
      ++listed;
      if (kLeftOut.count(opcode)) continue;
      Bytes params;
      if (auto v = kVariable.find(opcode); v != kVariable.end()) params = v->second;
      else params.assign(e->length, 0);
      if (params.size() >= 2 && !kVariable.count(opcode)) params[0] = static_cast<uint8_t>(h), params[1] = static_cast<uint8_t>(h >> 8);
      const Bytes a = answer_of(chip, bt, cmd(opcode, params));
      ++swept;
      if (a.empty()) silent.push_back(opcode);
      else if (a[0] == 0x01) unknown.push_back(opcode);
    }
  }
  EXPECT_GT(listed, 150u);
  std::vector<uint16_t> expected_unknown(kUnknownByDesign.begin(), kUnknownByDesign.end());
  EXPECT_EQ(unknown, expected_unknown);
  // A command that waits behind a procedure the sweep started (the synchronous
  // set-ups wait for the authentication it asked for, which the host never
  // answers) is answered when that procedure ends; Host Number Of Completed
  // Packets is answered only when it is wrong.
  bt.host.events.clear();
  chip.run_for(60000 * kMs);
  bt.host.collect();
  std::vector<uint16_t> never;
  for (uint16_t opcode : silent) {
    bool answered = false;
    for (const Bytes& e : bt.host.events) {
      answered |= e[0] == 0x0E && (e[3] | e[4] << 8) == opcode && e[5] != 0x01;
      answered |= e[0] == 0x0F && (e[4] | e[5] << 8) == opcode && e[2] != 0x01;
    }
    if (!answered) never.push_back(opcode);
  }
  EXPECT_EQ(never, std::vector<uint16_t>{0x0C35}) << "every command is answered";
  // The controller still answers.
  EXPECT_EQ(answer_of(chip, bt, cmd(0x1009)).size(), 7u);

  // btmon reads the whole trace: every command of the sweep decoded, and nothing it
  // calls invalid or malformed but what is known and kept: the sweep's own zeroed
  // parameters where btmon reads a value (Write Local Name of 2 bytes, which this
  // controller accepts from 1 to 248; Write Class of Device's format type), Read Enhanced
  // Transmit Power Level's reply (its type byte), and the broadcast commands, whose
  // opcodes this controller's command table gives other layouts than btmon reads
  // (0x0441, 0x0442, 0x0C76, 0x0C77, 0x0C78).
  const std::vector<std::string> kKnown = {"(0x03|0x0013) plen 2", "(0x03|0x0024)", "(0x03|0x0068)", "(0x01|0x0041)",
                                           "(0x01|0x0042)", "(0x03|0x0076)", "(0x03|0x0077)", "(0x03|0x0078)"};
  const std::vector<std::string> complaints = btmon_complaints(bt.host);
  const std::string trace = bt_test::run_tool("btmon -r " + bt.host.snoop_path());
  size_t commands = 0;
  for (size_t at = trace.find("< HCI Command:"); at != std::string::npos; at = trace.find("< HCI Command:", at + 1))
    ++commands;
  std::printf("btmon decoded %zu commands (the sweep sent %u), %zu complaints\n", commands, swept, complaints.size());
  EXPECT_GE(commands, swept);
  for (const std::string& packet : complaints) {
    bool known = false;
    for (const std::string& k : kKnown) known |= packet.find(k) != std::string::npos;
    EXPECT_TRUE(known) << packet;
  }
}

// HCI Reset on a live link: the chip pages a remote and, at 72 instants spread over
// the link's first 360 ms (the exchanges after Connection Complete, then the polled
// link), the host resets. Every Reset is answered, Read BD_ADDR after it, and the
// next remote is paged and connected again.
FW_TEST(BtResetStates, ResetOnALiveLinkAnswers) {
  bt_test::Bt bt(chip);
  constexpr int kInstants = 72;
  constexpr uint64_t kSpan = 360 * kMs;
  int connected = 0, answered = 0, working = 0;
  for (int i = 0; i < kInstants; ++i) {
    SCOPED_TRACE(testing::Message() << "live link, reset " << i);
    AirRemote remote(::testing::TempDir() + "reset_live_link");
    remote.on(51, lmp_test::op(3, 0, {51}));
    remote.on(49, lmp_test::op(49, 1));
    uint8_t addr[6];
    std::memcpy(addr, kPeer, 6);
    addr[0] = static_cast<uint8_t>(addr[0] + i);  // a new device each time: the last one still thinks it is linked
    const auto device = air_remote::scanning_device(chip, addr, remote);
    const auto status = bt_test::exchange(bt, create_connection(0xCC18, addr));
    ASSERT_FALSE(status.empty());
    ASSERT_EQ(status[0][2], 0x00) << "Create Connection";
    ASSERT_TRUE(carry_until(chip, bt, 0x03, 6000)) << "Connection Complete";
    const bool up = of_code(bt.host.events, 0x03)[0][2] == 0x00;
    connected += up;
    ASSERT_TRUE(up);
    chip.run_for(kSpan * static_cast<uint64_t>(i) / kInstants);
    const std::vector<Bytes> r = bt_test::exchange(bt, cmd(0x0C03));
    const bool ok = !r.empty() && r.back() == bt_test::cc(0x0C03, {0x00});
    answered += ok;
    ASSERT_TRUE(ok) << "Reset unanswered";
    const std::vector<Bytes> a = bt_test::exchange(bt, cmd(0x1009));
    const bool works = !a.empty() && a.back().size() == 12 && a.back()[5] == 0x00;
    working += works;
    ASSERT_TRUE(works) << "Read BD_ADDR unanswered after the Reset";
  }
  std::printf("live link: %d of %d links up, %d Resets answered, controller working after %d\n", connected, kInstants,
              answered, working);
}

// Host broadcast data on a master link: each packet goes out on LT_ADDR 0, where the
// slave hears it, and comes back to the host as one completed packet of its handle.
FW_TEST(HciLinkCommands, BroadcastDataIsSentAndCompleted) {
  PagedLink link(chip, "hci_link_bcast");
  bt_test::Bt& bt = link.bt;
  ASSERT_NE(link.handle, 0u);
  bt.host.events.clear();
  const size_t heard_before = link.device->heard().size();
  for (uint8_t i = 0; i < 6; ++i) {
    ASSERT_TRUE(bt.host.acl({0x01, 0x60, 5, 0, 0xB0, 1, 2, 3, i}));  // handle 1, PB 2, BC 1
    chip.run_for(100 * kMs);
  }
  chip.run_until([&] { bt.host.collect(); return false; }, 1000 * kMs);
  unsigned completed = 0;
  for (const Bytes& e : of_code(bt.host.events, 0x13))
    for (unsigned k = 0; k < e[2]; ++k) {
      EXPECT_EQ(e[3 + 4 * k] | e[4 + 4 * k] << 8, 1);
      completed += e[5 + 4 * k] | e[6 + 4 * k] << 8;
    }
  EXPECT_EQ(completed, 6u);
  std::set<uint8_t> heard;
  for (size_t i = heard_before; i < link.device->heard().size(); ++i) {
    const auto& h = link.device->heard()[i];
    if (h.crc_ok && h.header.lt_addr == 0 && h.payload.size() == 5 && h.payload[0] == 0xB0) heard.insert(h.payload[4]);
  }
  EXPECT_EQ(heard, (std::set<uint8_t>{0, 1, 2, 3, 4, 5}));
}
