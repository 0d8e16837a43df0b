// Test builds only: what the connection scenarios through the test host share: work
// on the test task, events of one code, the HCI commands that name an address,
// carrying the air with a scripted remote until the host has an event, and the
// check that btmon and tshark find nothing wrong in the host's trace.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bt_hci_fixture.h"
#include "bt_llm.h"
#include "llm_hci_event.h"
#include "llm_lmp_peer.h"
#include "llm_lmp_tshark.h"
#include "llm_test_task.h"

namespace activity_test {

using bt_test::Bytes;
constexpr uint64_t kMs = bt_test::kMs;

inline void on_task(sim::Chip& chip, std::function<void()> work) {
  EXPECT_TRUE(llm_test::run_on_test_task(chip, std::move(work), 100 * kMs));
}
inline std::vector<Bytes> of_code(const std::vector<Bytes>& events, uint8_t code) {
  std::vector<Bytes> out;
  for (const Bytes& e : events)
    if (e[0] == code) out.push_back(e);
  return out;
}
// HCI Create Connection with these packet types (page scan repetition mode 1,
// clock offset 0, role switch allowed).
inline Bytes create_connection(uint16_t types, const uint8_t* addr) {
  Bytes c = {0x05, 0x04, 13};
  c.insert(c.end(), addr, addr + 6);
  c.insert(c.end(), {static_cast<uint8_t>(types), static_cast<uint8_t>(types >> 8), 1, 0, 0, 0, 1});
  return c;
}
inline Bytes with_addr(uint16_t opcode, const uint8_t* addr, std::vector<uint8_t> tail = {}) {
  Bytes c = {static_cast<uint8_t>(opcode), static_cast<uint8_t>(opcode >> 8), static_cast<uint8_t>(6 + tail.size())};
  c.insert(c.end(), addr, addr + 6);
  c.insert(c.end(), tail.begin(), tail.end());
  return c;
}
// The scripted remote the air is carried by (none: nothing is carried).
inline lmp_test::ScriptedPeer*& peer() {
  static lmp_test::ScriptedPeer* p;
  return p;
}
// Carries the air in 5 ms steps until the host has an event of this code.
inline bool carry_until(sim::Chip& chip, bt_test::Bt& bt, uint8_t code, uint64_t bound_ms = 2000) {
  for (uint64_t t = 0; t < bound_ms; t += 5) {
    if (peer()) on_task(chip, [] { (void)peer()->carry(); });
    chip.run_for(5 * kMs);
    bt.host.collect();
    if (!of_code(bt.host.events, code).empty()) return true;
  }
  return false;
}
// An inquiry response as the baseband hands it over: {11, result type, Inquiry
// Result parameters (one response: address ending in `last`, repetition mode, 2
// reserved, class {cls, 0x02, 0x5A}, clock offset)}. Runs on the test task.
inline void hand_over(uint8_t last, uint8_t type, uint8_t cls) {
  uint8_t* item = LLM_HCI_AllocEvent(15);
  ASSERT_NE(item, nullptr);
  const uint8_t bytes[17] = {11, type, 1, last, 0x22, 0x33, 0x44, 0x55, 0x66, 1, 0, 0, cls, 0x02, 0x5A, 0x10, 0x00};
  std::memcpy(item, bytes, sizeof bytes);
  LLM_serverSchedulerMessage(item);
}
// Carries the air in 5 ms steps for this long.
inline void carry_for(sim::Chip& chip, bt_test::Bt& bt, uint64_t ms) {
  for (uint64_t t = 0; t < ms; t += 5) {
    if (peer()) on_task(chip, [] { (void)peer()->carry(); });
    chip.run_for(5 * kMs);
  }
  bt.host.collect();
}
inline void expect_clean_trace(bt_test::Bt& bt) {
  bt.host.flush_snoop();
  const std::string f = bt.host.snoop_path();
  const std::string btmon = bt_test::run_tool("btmon -r " + f);
  EXPECT_NE(btmon.find("HCI Command"), std::string::npos) << "btmon decoded no command: " << btmon;
  EXPECT_EQ(btmon.find("invalid"), std::string::npos) << btmon;
  EXPECT_EQ(bt_test::run_tool("tshark -r " + f + " -Y _ws.malformed -T fields -e frame.number", false), "");
}
// The LMP opcodes (escaped ones as 127/ext) the remote heard, decoded by tshark.
inline std::vector<std::string> heard_opcodes(const lmp_test::ScriptedPeer& p) {
  p.save();
  std::string malformed;
  const auto lines = lmp_test::decode_lmp(p.tx_path(), &malformed);
  EXPECT_EQ(malformed, "");
  std::vector<std::string> out;
  for (const std::string& l : lines) {
    const auto a = l.find(','), b = l.find(',', a + 1), c = l.find(',', b + 1);
    const std::string opcode = l.substr(0, a), escaped = l.substr(b + 1, c - b - 1);
    out.push_back(escaped.empty() ? opcode : opcode + "/" + escaped);
  }
  return out;
}

}  // namespace activity_test
