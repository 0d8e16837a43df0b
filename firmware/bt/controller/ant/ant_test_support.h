// Test support of the ANT tests: the firmware booted with the host's ANT ports
// open, ANT messages in and out as bytes.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "ant.h"
#include "bt_hci_fixture.h"
#include "firmware_test.h"
#include "llm_test_task.h"

namespace ant_test {

using namespace bt_test;


// A port packet: the count byte, then the messages.
inline Bytes packet(const std::vector<Bytes>& msgs) {
  Bytes p = {0};
  for (const Bytes& m : msgs) p.insert(p.end(), m.begin(), m.end());
  p[0] = static_cast<uint8_t>(p.size() - 1);
  return p;
}

// The firmware booted with the test task above the link-manager workloop (work on
// it runs before the workloop reads anything), the host's ports open.
struct Booted {
  explicit Booted(sim::Chip& chip)
      : apps((diag_test::boot(chip, 240), *hostcomm_test::apps_peer())), host(chip, apps, snoop_file()) {
    host.open();
  }
  sim::SmemPeer& apps;
  BtHost host;
};

struct Ant {
  explicit Ant(sim::Chip& c) : chip(c), bt(c) {}
  // Sends one command message and returns the messages that came back on the
  // command port (without their count bytes).
  std::vector<Bytes> cmd(const Bytes& msg) {
    bt.host.ant_events.clear();
    EXPECT_TRUE(bt.host.ant_command(packet({msg})));
    settle();
    return events();
  }
  void data(const std::vector<Bytes>& msgs) {
    EXPECT_TRUE(bt.host.ant_data(packet(msgs)));
    settle();
  }
  // The host reads what came. While ANT windows run the chip is never idle: it
  // runs in 1 ms steps until 3 ms bring nothing new.
  void settle() {
    if (!ant_engine.running && ant_bb.state == 0) return bt.host.settle();
    for (int i = 0, quiet = 0; i < 400 && quiet < 3; ++i) {
      chip.run_for(kTicksPerMs);
      quiet = bt.host.collect() ? 0 : quiet + 1;
    }
  }
  static constexpr uint64_t kTicksPerMs = 19200;
  std::vector<Bytes> events() { return strip(bt.host.ant_events); }
  std::vector<Bytes> data_in() { return strip(bt.host.ant_data_in); }
  static std::vector<Bytes> strip(const std::vector<Bytes>& in) {
    std::vector<Bytes> out;
    for (const Bytes& b : in) out.emplace_back(b.begin() + 1, b.end());
    return out;
  }
  void on_task(std::function<void()> work) {
    llm_test::on_task(chip, std::move(work));
    settle();
  }
  sim::Chip& chip;
  Booted bt;
};

inline Bytes response(uint8_t ch, uint8_t id, uint8_t code) { return {0x03, 0x40, ch, id, code}; }
inline Bytes event(uint8_t ch, uint8_t code) { return {0x03, 0x40, ch, 0x01, code}; }
inline const Bytes kFlowGo = {0x01, 0xC9, 0x00};
inline const Bytes kFlowStop = {0x01, 0xC9, 0x80};

inline Bytes burst_msg(uint8_t channel_byte, uint8_t fill) {
  Bytes m = {0x09, 0x50, channel_byte};
  for (uint8_t i = 0; i < 8; ++i) m.push_back(static_cast<uint8_t>(fill + i));
  return m;
}


}  // namespace ant_test
