// Test builds only: the link manager's scenarios with the remote on the simulated
// air. `AirRemote` is the scripted remote link manager of a peer device: every
// PDU the device takes from the air goes to it and is answered from its script
// (or by its role, as the security tests' remote computes its values), and what
// it hears and sends is kept per direction for tshark. The helpers put a device
// in page scan where the chip's page finds it in its first train, and start a
// device that pages the chip.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chip.h"
#include "llm_air_test_support.h"
#include "llm_lmp_test_support.h"
#include "llm_lmp_tshark.h"
#include "llm_test_task.h"
#include "peer_bt_device.h"
#include "peer_bt_lmp.h"

namespace air_remote {

using Pdu = lmp_test::Pdu;

class AirRemote {
 public:
  // `prefix` + "_tx.pcap" gets what the firmware sent, "_rx.pcap" what the remote sent.
  explicit AirRemote(std::string prefix) : prefix_(std::move(prefix)) {}
  ~AirRemote() { save(); }
  AirRemote(const AirRemote&) = delete;
  AirRemote& operator=(const AirRemote&) = delete;

  void on(uint16_t opcode, Pdu reply) { script_.on(opcode, std::move(reply)); }
  void silent(uint16_t opcode) { script_.silent(opcode); }
  void features_page(uint8_t page, std::vector<uint8_t> bytes) { script_.features_page(page, std::move(bytes)); }
  // The answers to a received PDU with their own tids (an empty list is
  // silence); none, and the script answers with the request's tid.
  using Role = std::function<std::optional<std::vector<Pdu>>(const Pdu&)>;
  void set_role(Role role) { role_ = std::move(role); }
  // Held: what the device hears is only recorded; the test answers with `send`.
  void hold(bool on) { held_ = on; }
  const sim::BtLmpScript& script() const { return script_; }

  // The device whose LMP this remote is. It is read on each look and must live
  // until the last one; the files hold what was seen then.
  void attach(sim::BtPeerDevice& device) {
    device_ = &device;
    device.set_lmp_handler([this](const Pdu& p) { return answer(p); });
  }
  // A PDU of the remote's own, sent on the air.
  void send(const Pdu& p) {
    rx_.push_back(p);
    if (device_) device_->send_lmp(p);
  }

  // What the firmware sent since the last look.
  std::vector<Pdu> take_new() {
    sync();
    std::vector<Pdu> out(tx_.begin() + static_cast<long>(seen_), tx_.end());
    seen_ = tx_.size();
    return out;
  }
  // By the firmware: every PDU the device took, also those its own procedures
  // answer (the role switch's).
  const std::vector<Pdu>& transmitted() const {
    sync();
    return tx_;
  }
  const std::vector<Pdu>& received() const { return rx_; }     // by the firmware
  std::string tx_path() const { return prefix_ + "_tx.pcap"; }
  std::string rx_path() const { return prefix_ + "_rx.pcap"; }
  void save() const {
    lmp_test::write_pcap(tx_path(), tx_);
    lmp_test::write_pcap(rx_path(), rx_);
  }

 private:
  void sync() const {
    if (device_) tx_ = device_->lmp_received();
  }
  std::vector<Pdu> answer(const Pdu& p) {
    sync();
    std::vector<Pdu> out;
    if (held_ || p.empty()) return out;
    std::optional<std::vector<Pdu>> answers = role_ ? role_(p) : std::nullopt;
    if (!answers) {
      answers.emplace();
      if (std::optional<Pdu> reply = script_.answer(p); reply && !reply->empty()) {
        (*reply)[0] = static_cast<uint8_t>(((*reply)[0] & 0xFE) | (p[0] & 1));  // the request's tid
        answers->push_back(*reply);
      }
    }
    for (const Pdu& a : *answers) {
      if (a.empty()) continue;
      out.push_back(a);
      rx_.push_back(a);
    }
    return out;
  }

  std::string prefix_;
  sim::BtLmpScript script_;
  Role role_;
  bool held_ = false;
  sim::BtPeerDevice* device_ = nullptr;
  mutable std::vector<Pdu> tx_;
  std::vector<Pdu> rx_;
  size_t seen_ = 0;
};

// The test as the remote of a link on the air (its remote held): the PDUs the
// firmware sent since the last look, once the air has been quiet for 15 ms (at
// most 60 ms waited for the first).
inline std::vector<Pdu> heard(sim::Chip& chip, AirRemote& remote) {
  constexpr uint64_t kStep = 19200;  // 1 ms
  uint64_t quiet = 0, waited = 0;
  size_t count = remote.transmitted().size();
  const size_t before = count;
  while (waited < 300 && (count == before ? waited < 60 : quiet < 15)) {
    chip.run_for(kStep);
    ++waited;
    ++quiet;
    if (remote.transmitted().size() != count) count = remote.transmitted().size(), quiet = 0;
  }
  return remote.take_new();
}
// A PDU of the remote's, sent on the air and given time to arrive: the slave's
// waits for its master's next poll (`poll_slots` apart).
inline void send(sim::Chip& chip, AirRemote& remote, const Pdu& p, uint32_t poll_slots = 40) {
  remote.send(p);
  chip.run_for((5 + uint64_t{poll_slots} * 3 / 2 * 625 / 1000) * 19200);
}

// The LMP opcodes (escaped ones as 127/ext) the remote heard, decoded by tshark.
inline std::vector<std::string> heard_opcodes(const AirRemote& remote) {
  remote.save();
  std::string malformed;
  const auto lines = lmp_test::decode_lmp(remote.tx_path(), &malformed);
  EXPECT_EQ(malformed, "");
  std::vector<std::string> out;
  for (const std::string& l : lines) {
    const auto a = l.find(','), b = l.find(',', a + 1), c = l.find(',', b + 1);
    const std::string escaped = l.substr(b + 1, c - b - 1);
    out.push_back(escaped.empty() ? l.substr(0, a) : l.substr(0, a) + "/" + escaped);
  }
  return out;
}

using llm_air::addr64;
using llm_air::own_address;  // the chip's own address (0 when it cannot be read)

// A device at `addr` in page scan, its scan phase that of the second ID of the
// chip's train A for a page that starts within the next frames (the page's clock
// estimate 0): the page finds it at once. Its LMP is `remote`'s. Without `scan`
// the test starts its page scan (`start_page_scan`) once the page runs.
inline std::unique_ptr<sim::BtPeerDevice> scanning_device(sim::Chip& chip, const uint8_t* addr, AirRemote& remote,
                                                          bool scan = true, const std::string& pcap = {}) {
  const uint64_t own = own_address(chip);
  EXPECT_NE(own, 0u);
  // Far enough from the next phase change that the page starts in this one.
  while ((chip.bt_baseband().native().word & 0xFFF) > 0x400) chip.run_for(20 * 19200);
  const uint32_t c = chip.bt_baseband().native().word >> 12 & 0x1F;
  const uint32_t x = (c + 24 + ((2 * 2 - c) & 0xF)) & 0x1F;
  sim::BtPeerDevice::Config cfg;
  cfg.bd_addr = addr64(addr);
  cfg.master_addr = own;
  cfg.role = sim::BtPeerDevice::Role::Slave;
  cfg.lt_addr = 0;  // the master's FHS gives it
  cfg.clock_at_zero =
      static_cast<double>(0x31u << 17 | x << 12 | 0x40) - static_cast<double>(chip.clock().now()) / 6000.0;
  cfg.pcap_path = pcap;
  auto device = std::make_unique<sim::BtPeerDevice>(chip.bt_baseband(), chip.clock(), cfg);
  remote.attach(*device);
  if (scan) device->start_page_scan();
  return device;
}

// A device at `addr` that pages the chip (the chip's clock estimate exact) and is
// its master once the chip's page scan answers; `lt_addr` is the one its FHS gives.
inline std::unique_ptr<sim::BtPeerDevice> paging_device(sim::Chip& chip, const uint8_t* addr, AirRemote& remote,
                                                        uint8_t lt_addr = 3) {
  EXPECT_NE(own_address(chip), 0u);
  auto device = std::make_unique<sim::BtPeerDevice>(chip.bt_baseband(), chip.clock(), llm_air::pager(addr, lt_addr));
  remote.attach(*device);
  llm_air::page_chip(*device, chip);
  return device;
}

}  // namespace air_remote
