// The resource-power processor's side of "rpm_requests": the request decoder,
// the per-set key values and the acknowledgements.
#include "peer_rpm.h"

#include <algorithm>
#include <cstring>

#include "chip_spm.h"

namespace sim {

namespace {

uint32_t ld(const std::vector<uint8_t>& v, size_t at) {
  uint32_t w;
  std::memcpy(&w, v.data() + at, 4);
  return w;
}
void put(std::vector<uint8_t>& v, uint32_t w) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(w >> (8 * i)));
}
void put_entry(std::vector<uint8_t>& v, uint32_t key, const void* data, uint32_t len) {
  put(v, key);
  put(v, len);
  const auto* p = static_cast<const uint8_t*>(data);
  v.insert(v.end(), p, p + len);
  while (v.size() % 4) v.push_back(0);
}

}  // namespace

RpmPeer::RpmPeer() : SmemPeer(6) {}

// The channel's table entry in the legacy table, its header and FIFOs at their
// fixed places in the message RAM (unless the firmware made them elsewhere first).
void RpmPeer::place_channel() {
  if (placed_ || smem::ld32(ram_at(smem::kBase + smem::kHeapInfo)) != 1) return;  // not laid out yet
  const int index = channel_entry("rpm_requests", kEdge, false, false);
  if (index < 0) return;
  uint32_t offset = 0, size = 0;
  take_spinlock(3);
  if (!heap_entry(smem::kChannelHeaderBase + index, &offset, &size))
    place_in_secondary(smem::kChannelHeaderBase + index, smem::kRpmHeaderOffset, 2 * smem::kWordHalf);
  if (!heap_entry(smem::kChannelFifoBase + index, &offset, &size))
    place_in_secondary(smem::kChannelFifoBase + index, smem::kRpmFifoOffset, 2 * kFifo);
  release_spinlock(3);
  placed_ = true;
}

void RpmPeer::open() {
  place_channel();
  port_ = open_port("rpm_requests", kEdge, kFifo);
}

bool RpmPeer::quiescent(PeerBus& bus) {
  bus_ = &bus;
  bool acted = SmemPeer::quiescent(bus);
  acted = service() || acted;
  return sleep_side() || acted;
}

// The firmware may spin on the port (polling for acknowledgements): answer in
// virtual time too, shortly after each interrupt.
void RpmPeer::interrupt_from_core(PeerBus& bus, uint32_t bits) {
  bus_ = &bus;
  SmemPeer::interrupt_from_core(bus, bits);
  bus.schedule_in(192, [this] {
    if (bus_) SmemPeer::quiescent(*bus_);
    service();
  });
}

bool RpmPeer::service() {
  if (port_ < 0) return false;
  bool acted = false;
  for (const auto& pkt : read_packets(port_)) {
    take(pkt);
    acted = true;
  }
  return acted;
}

void RpmPeer::take(const std::vector<uint8_t>& p) {
  auto refuse = [&](const std::string& why) { log_.push_back("rejected: " + why); };
  if (p.size() < 28) return refuse("short packet of " + std::to_string(p.size()) + " bytes");
  if (ld(p, 0) != kReq) return refuse("unknown service");
  if (ld(p, 4) != p.size() - 8) return refuse("length does not match the packet");
  Message m{ld(p, 8), ld(p, 12), ld(p, 16), ld(p, 20), ld(p, 24), {}};
  if (m.set > 2) return refuse("set " + std::to_string(m.set));
  if (m.data_length != p.size() - 28) return refuse("data length does not match the packet");
  for (size_t at = 28; at < p.size();) {
    if (p.size() - at < 8) return refuse("truncated key-value entry");
    const uint32_t key = ld(p, at), len = ld(p, at + 4);
    const size_t padded = (static_cast<size_t>(len) + 3) & ~size_t{3};
    if (padded > p.size() - at - 8) return refuse("key-value entry past the packet");
    m.entries.push_back({key, std::vector<uint8_t>(p.begin() + at + 8, p.begin() + at + 8 + len)});
    at += 8 + padded;
  }
  auto& values = sets_[{m.set, m.type, m.id}];
  if (m.data_length == 0) values.clear();
  for (const Entry& e : m.entries) {
    if (e.value.empty()) values.erase(e.key);
    else values[e.key] = e.value;
  }
  if (values.empty()) sets_.erase({m.set, m.type, m.id});
  if (m.set == 0) apply_regulator(m.type, m.id);
  if (memory_follows_clock_ && bus_ && m.set == 0 && m.type == kMemoryClockType && m.id == 0) {
    const auto khz = state(0, kMemoryClockType, 0, kKHz);
    if (khz) bus_->set_main_memory_self_refresh(*khz == 0);
  }
  messages_.push_back(m);
  if (hold_) {
    held_.push_back(m.msg_id);
  } else if (ack_delay_ && bus_) {
    const uint32_t id = m.msg_id;
    bus_->schedule_in(ack_delay_, [this, id] { send_ack(id, ""); });
  } else {
    send_ack(m.msg_id, "");
  }
}

// The regulators the connectivity processor votes for run on the active set: their
// voltage step (second byte of the voltage control pair at +0x40) and the enabled bit
// (bit 5 of the status register at +0x09) of their PMIC peripheral follow "uv" and "swen".
void RpmPeer::apply_regulator(uint32_t type, uint32_t id) {
  static constexpr uint32_t kLdoa = 0x616F646C;  // "ldoa"
  static constexpr uint32_t kSwen = 0x6E657773, kUv = 0x7675;
  struct Ldo {
    uint32_t id, base, base_uv, step_uv;
  };
  static constexpr Ldo kLdos[] = {{11, 0x4A00, 750000, 12500}, {19, 0x5200, 1750000, 50000}};
  if (type != kLdoa || !bus_) return;
  for (const Ldo& l : kLdos) {
    if (l.id != id) continue;
    const auto value = [&](uint32_t key) { return state(0, type, id, key).value_or(0); };
    const uint32_t uv = value(kUv);
    const uint32_t steps = uv > l.base_uv ? (uv - l.base_uv) / l.step_uv : 0;
    bus_->set_pmic_reg(1, l.base + 0x41, static_cast<uint8_t>(steps > 0xFF ? 0xFF : steps));
    bus_->set_pmic_reg(1, l.base + 0x09, value(kSwen) ? 0x20 : 0);
  }
}

void RpmPeer::send_ack(uint32_t msg_id, const std::string& error) {
  std::vector<uint8_t> body;
  put_entry(body, kMsgKey, &msg_id, 4);
  if (!error.empty()) put_entry(body, kErrKey, error.data(), static_cast<uint32_t>(error.size()));
  std::vector<uint8_t> pkt;
  put(pkt, kReq);
  put(pkt, static_cast<uint32_t>(body.size()));
  pkt.insert(pkt.end(), body.begin(), body.end());
  write_packet(port_, pkt.data(), static_cast<uint32_t>(pkt.size()));
}

void RpmPeer::attach(PeerBus& bus) {
  SmemPeer::attach(bus);
  bus_ = &bus;
  place_channel();
  // An interrupt that wakes the core before this processor does makes a "Rude" wake.
  // Every wake ends the sleep here: the core may power down again before the peers
  // are next polled, and that is a new sleep.
  bus.on_core_wake([this] {
    if (!asleep_) return;
    if (!woke_) {
      if (wake_event_) bus_->cancel(wake_event_);
      wake_core(kReasonRude);
    }
    asleep_ = false;
  });
}

uint8_t* RpmPeer::ram_at(uint32_t chip_addr) { return static_cast<uint8_t*>(bus_->ram(chip_addr, 4)); }

void RpmPeer::ack_held_after(uint64_t ticks) {
  bus_->schedule_in(ticks, [this] {
    hold_ = false;
    const std::vector<uint32_t> ids = held_;
    held_.clear();
    for (uint32_t id : ids) send_ack(id, "");
  });
}

void RpmPeer::ack(uint32_t msg_id) {
  held_.erase(std::remove(held_.begin(), held_.end(), msg_id), held_.end());
  send_ack(msg_id, "");
}

void RpmPeer::ack_with_error(uint32_t msg_id, const std::string& text) {
  held_.erase(std::remove(held_.begin(), held_.end(), msg_id), held_.end());
  send_ack(msg_id, text);
}

void RpmPeer::send_raw(const std::vector<uint8_t>& packet) {
  write_packet(port_, packet.data(), static_cast<uint32_t>(packet.size()));
}

std::optional<uint32_t> RpmPeer::state(uint32_t set, uint32_t type, uint32_t id, uint32_t key) const {
  auto r = sets_.find({set, type, id});
  if (r == sets_.end()) return std::nullopt;
  auto k = r->second.find(key);
  if (k == r->second.end() || k->second.size() < 4) return std::nullopt;
  uint32_t v;
  std::memcpy(&v, k->second.data(), 4);
  return v;
}

bool RpmPeer::has_resource(uint32_t set, uint32_t type, uint32_t id) const {
  return sets_.count({set, type, id}) != 0;
}

// The core powered down and hands its wake-up to this processor: the sleep set
// takes effect now, the wake at the requested tick.
bool RpmPeer::sleep_side() {
  const uint32_t status = bus_->read(Spm::kStatus);
  const bool handshake = (status & Spm::kStatusPoweredDown) && (status & Spm::kStatusRpmHandshake);
  if (!handshake) asleep_ = false;  // the core is up again
  if (!handshake || asleep_) return false;
  asleep_ = true;
  Sleep s{};
  s.requested = uint64_t{bus_->read(kWakeTimeRequest)} | uint64_t{bus_->read(kWakeTimeRequest + 4)} << 32;
  for (const auto& [where, values] : sets_) {
    if (std::get<0>(where) != 0) continue;
    for (const auto& [key, value] : values)
      if (value.size() >= 4) s.applied[{std::get<1>(where), std::get<2>(where), key}] = ld(value, 0);
  }
  for (const auto& [where, values] : sets_) {
    if (std::get<0>(where) != 1) continue;
    for (const auto& [key, value] : values)
      if (value.size() >= 4) s.applied[{std::get<1>(where), std::get<2>(where), key}] = ld(value, 0);
  }
  sleeps_.push_back(s);
  woke_ = false;
  const uint64_t now = bus_->now();
  uint64_t at = s.requested > wake_early_ ? s.requested - wake_early_ : 0;
  const uint16_t reason = wake_early_ ? kReasonRude : kReasonTimer;
  auto wake = [this, reason] {
    wake_event_ = 0;
    wake_core(reason);
  };
  // The wake at the requested tick is the firmware's own deadline; an early one is
  // this processor's doing.
  const uint64_t in = at > now ? at - now : 1;
  wake_event_ = wake_early_ ? bus_->schedule_in(in, wake) : bus_->schedule_deadline_in(in, wake);
  return true;
}

// The active set is back in force; the record tells the core when and why it woke.
void RpmPeer::wake_core(uint16_t reason) {
  const uint64_t now = bus_->now();
  Sleep& s = sleeps_.back();
  woke_ = true;
  s.woke = now;
  s.reason = reason;
  for (uint32_t field = 0; field < 3; ++field) {  // wake-up indication, bring-up request and acknowledgement
    bus_->write(kSleepRecord + 8 * field, static_cast<uint32_t>(now));
    bus_->write(kSleepRecord + 8 * field + 4, static_cast<uint32_t>(now >> 32));
  }
  bus_->write(kSleepRecord + 0x18, 0);  // sleep and wake transition times
  bus_->write(kSleepRecord + 0x1c, 0);
  bus_->write(kSleepRecord + 0x20, static_cast<uint32_t>(now));
  bus_->write(kSleepRecord + 0x24, static_cast<uint32_t>(now >> 32));
  bus_->write(kSleepRecord + 0x28, reason, 2);
  bus_->pulse(kWakeLine);
}

}  // namespace sim
