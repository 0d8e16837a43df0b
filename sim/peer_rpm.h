// The resource-power processor as a harness peer: the other side of the port
// "rpm_requests" (edge 18). It decodes every "req" message field by field,
// keeps the key values per set and {type, id}, and acknowledges each message
// with "msg#"; tests can hold acknowledgements, release them in any order, refuse
// a message with an "err" text, or send raw packets. Its sleep side: when the
// core powers down with the resource-power handshake, it applies the sleep set,
// wakes the core at the tick the firmware left at 0xFC429FD0 (or early, when a
// test asks for it) with the active set restored, and reports the wake in its
// sleep record at 0xFC429F50. The two regulators the connectivity processor votes for
// (LDO 11 and 19) follow their active set in the PMIC's registers.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "peer_smem.h"

namespace sim {

class RpmPeer : public SmemPeer {
 public:
  static constexpr uint32_t kEdge = 18;
  static constexpr uint32_t kFifo = 1024;
  static constexpr uint32_t kReq = 0x00716572;  // "req"
  static constexpr uint32_t kMsgKey = 0x2367736D;  // "msg#"
  static constexpr uint32_t kErrKey = 0x00727265;  // "err"

  struct Entry {
    uint32_t key;
    std::vector<uint8_t> value;  // empty: the key is invalidated
  };
  struct Message {
    uint32_t msg_id, set, type, id, data_length;
    std::vector<Entry> entries;
  };

  RpmPeer();
  const char* name() const override { return "rpm"; }
  void attach(PeerBus& bus) override;
  bool quiescent(PeerBus& bus) override;
  void interrupt_from_core(PeerBus& bus, uint32_t bits) override;

  // Opens the port (the shared memory must be laid out first). The channel lives
  // in this processor's message RAM, placed there when the peer joins the chip.
  void open();
  bool is_open() { return port_ >= 0 && port_open(port_); }
  int port() const { return port_; }  // its "rpm_requests" port, for write_packet and room

  // The value the firmware votes for key in the set; none when absent.
  std::optional<uint32_t> state(uint32_t set, uint32_t type, uint32_t id, uint32_t key) const;
  bool has_resource(uint32_t set, uint32_t type, uint32_t id) const;
  const std::vector<Message>& messages() const { return messages_; }
  // What the peer refused, one line each.
  const std::vector<std::string>& log() const { return log_; }

  void hold_acks(bool on) { hold_ = on; }
  std::vector<uint32_t> held() const { return held_; }
  void ack(uint32_t msg_id);
  void ack_with_error(uint32_t msg_id, const std::string& text);
  void send_raw(const std::vector<uint8_t>& packet);
  // In virtual time: after `ticks`, stops holding and acknowledges what it held
  // (the firmware may be spinning on the port meanwhile).
  void ack_held_after(uint64_t ticks);
  // Acknowledgements go out this many ticks after the message was read (0: at once).
  void set_ack_delay(uint64_t ticks) { ack_delay_ = ticks; }

  // The memory clock ('clk2' 0, key "KHz", active set) drives main memory while this
  // is on: a request that sets it to 0 puts main memory into self-refresh before the
  // acknowledgement goes out, one that sets another value takes it out. Off by
  // default: main memory is shared with the application processor, whose own votes
  // this model does not keep, so a test turns it on where that processor lets the
  // memory go (a low-power stay).
  void set_memory_follows_clock(bool on) { memory_follows_clock_ = on; }
  static constexpr uint32_t kMemoryClockType = 0x326B6C63;  // "clk2"
  static constexpr uint32_t kKHz = 0x007A484B;              // "KHz"

  // --- Sleep side ---------------------------------------------------------------------------
  static constexpr uint32_t kSleepRecord = 0xfc429f50;  // +0x20 wake time u64, +0x28 reason u16
  static constexpr uint32_t kWakeTimeRequest = 0xfc429fd0;
  static constexpr uint32_t kWakeLine = 57;
  static constexpr uint16_t kReasonTimer = 0;
  static constexpr uint16_t kReasonRude = 1;
  // The next wakes come this many ticks before the requested time ("Rude").
  void set_wake_early(uint64_t ticks) { wake_early_ = ticks; }
  struct Sleep {
    uint64_t requested;  // the tick read at 0xFC429FD0
    uint64_t woke;       // when the peer woke the core
    uint16_t reason;
    // The key values in force while the core slept: the sleep set over the active set.
    std::map<std::tuple<uint32_t, uint32_t, uint32_t>, uint32_t> applied;
  };
  const std::vector<Sleep>& sleeps() const { return sleeps_; }
  bool core_asleep() const { return asleep_; }

 private:
  void place_channel();
  uint8_t* ram_at(uint32_t chip_addr);
  bool service();
  void take(const std::vector<uint8_t>& packet);
  void apply_regulator(uint32_t type, uint32_t id);
  void send_ack(uint32_t msg_id, const std::string& error);
  bool sleep_side();
  void wake_core(uint16_t reason);

  int port_ = -1;
  bool hold_ = false;
  bool placed_ = false;
  uint64_t ack_delay_ = 0;
  bool memory_follows_clock_ = false;
  std::vector<uint32_t> held_;
  std::vector<Message> messages_;
  std::vector<std::string> log_;
  std::map<std::tuple<uint32_t, uint32_t, uint32_t>, std::map<uint32_t, std::vector<uint8_t>>> sets_;
  PeerBus* bus_ = nullptr;
  uint64_t wake_early_ = 0;
  bool asleep_ = false;
  bool woke_ = false;  // this sleep's record is written
  Clock::EventId wake_event_ = 0;
  std::vector<Sleep> sleeps_;
};

}  // namespace sim
