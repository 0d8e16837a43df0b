// The HCI tests' fixture: the firmware booted with the diag service, the test
// host's ports open, and the helpers that build packets and read traces back.
// Included by tests only.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "bt_host_test_support.h"
#include "diag_test_support.h"

namespace bt_test {

constexpr uint64_t kMs = 19200;
constexpr uint64_t kBound = 3000 * kMs;

// Named by test and process: two runs of one program (two build trees) never share a file.
inline std::string snoop_file() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return ::testing::TempDir() + "bt_" + info->test_suite_name() + "_" + info->name() + "." +
         std::to_string(getpid()) + ".btsnoop";
}

// The firmware booted, the host's ports open.
struct Bt {
  explicit Bt(sim::Chip& chip)
      : apps((diag_test::boot(chip), *hostcomm_test::apps_peer())), host(chip, apps, snoop_file()) {
    host.open();
  }
  sim::SmemPeer& apps;
  BtHost host;
};

// Both decoders read the trace without a complaint; tshark's opcode, status and
// credit of every Command Complete, one "opcode,status,credit" line each.
inline std::vector<std::string> decoded_completes(BtHost& host) {
  host.flush_snoop();
  const std::string& f = host.snoop_path();
  std::string btmon = run_tool("btmon -r " + f);
  EXPECT_EQ(btmon.find("invalid"), std::string::npos) << btmon;
  EXPECT_EQ(btmon.find("malformed"), std::string::npos) << btmon;
  // The link manager's stand-in answers every command it gets with status 0x01 and
  // no further return bytes; tshark's dissectors want the full return parameters
  // of some opcodes even then, so those answers are left out of this check.
  std::string bad = run_tool(
      "tshark -r " + f + " -Y '_ws.malformed && !(bthci_evt.status == 0x01)' -T fields -e frame.number",
      false);
  EXPECT_EQ(bad, "") << bad;
  std::string out = run_tool("tshark -r " + f +
                                      " -Y bthci_evt.code==0x0e -T fields -E separator=, "
                                      "-e bthci_evt.opcode -e bthci_evt.status "
                                      "-e bthci_evt.num_command_packets",
                                      false);
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < out.size()) {
    size_t nl = out.find('\n', at);
    if (nl == std::string::npos) nl = out.size();
    if (nl > at) lines.push_back(out.substr(at, nl - at));
    at = nl + 1;
  }
  return lines;
}


inline Bytes cc(uint16_t opcode, std::initializer_list<uint8_t> ret) {
  Bytes b = {0x0E, static_cast<uint8_t>(3 + ret.size()), 0x01, static_cast<uint8_t>(opcode),
             static_cast<uint8_t>(opcode >> 8)};
  for (uint8_t r : ret) b.push_back(r);
  return b;
}

// Sends one command and returns the events it brought.
inline std::vector<Bytes> exchange(Bt& bt, const Bytes& cmd, size_t events = 1) {
  bt.host.events.clear();
  EXPECT_TRUE(bt.host.command(cmd));
  bt.host.wait_events(events, kBound);
  bt.host.settle();
  return bt.host.events;
}

// A start fragment holding one whole L2CAP frame (length, channel 0x0040, bytes).
// The events of one code among those the host received.
inline std::vector<Bytes> of_code(const std::vector<Bytes>& events, uint8_t code) {
  std::vector<Bytes> out;
  for (const Bytes& e : events)
    if (!e.empty() && e[0] == code) out.push_back(e);
  return out;
}

inline Bytes acl_packet(uint16_t handle, uint8_t fill, uint16_t len) {
  uint16_t total = static_cast<uint16_t>(len + 4);
  Bytes b = {static_cast<uint8_t>(handle), static_cast<uint8_t>(0x20 | handle >> 8),
             static_cast<uint8_t>(total), static_cast<uint8_t>(total >> 8),
             static_cast<uint8_t>(len), static_cast<uint8_t>(len >> 8), 0x40, 0x00};
  for (uint16_t i = 0; i < len; ++i) b.push_back(static_cast<uint8_t>(fill + i));
  return b;
}

constexpr uint8_t kLoopHandle = 1;


}  // namespace bt_test
