// The remote device's role switch: the LMP side (its acceptance of the chip's
// LMP_switch_req, or its own request), the TDD switch at the instant, the FHS of
// the new piconet, the ID that answers it and the first POLL of the new master.
#include <cmath>

#include "chip_bt_air_code.h"
#include "chip_bt_air_hop.h"
#include "peer_bt_device.h"

namespace sim {

namespace {
constexpr double kCounterPerTick = 6000.0;
constexpr double kWindow = 10.0 / 312.5;  // +-10 us in ticks
constexpr uint64_t kSlotCounter = 12000;
constexpr uint64_t kSwitchSlots = 64;  // the new master's FHS tries, then the old roles hold
constexpr uint8_t kTypeFhs = 2;

void set_bits(std::vector<uint8_t>& out, uint32_t at, uint32_t n, uint64_t value) {
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t& b = out[(at + i) / 8];
    const uint8_t bit = static_cast<uint8_t>(1u << ((at + i) % 8));
    b = static_cast<uint8_t>(value >> i & 1 ? b | bit : b & ~bit);
  }
}
uint64_t get_bits(const std::vector<uint8_t>& in, uint32_t at, uint32_t n) {
  uint64_t v = 0;
  for (uint32_t i = 0; i < n; ++i)
    if (in[(at + i) / 8] >> ((at + i) % 8) & 1) v |= uint64_t{1} << i;
  return v;
}
double nearest_boundary(double clock, double phase) { return std::round((clock - phase) / 4) * 4 + phase; }
uint32_t word_of(double k) { return static_cast<uint32_t>(static_cast<int64_t>(k)) & 0x0FFFFFFF; }
}  // namespace

void BtPeerDevice::request_switch(uint64_t other, uint32_t slots) {
  switch_other_ = other;
  const uint32_t now = word_of(std::floor(piconet_clock(clock_.now())));
  const uint32_t instant = ((now >> 1) + slots) & ~1u;  // slots, on a master slot
  const uint8_t tid = cfg_.role == Role::Master ? 0 : 1;
  if (cfg_.role == Role::Slave) {
    std::vector<uint8_t> off = {static_cast<uint8_t>(52 << 1 | tid), 0, 0};
    for (int i = 0; i < 6; ++i) off.push_back(static_cast<uint8_t>(cfg_.bd_addr >> (8 * i)));
    send_lmp(off);
  }
  send_lmp({static_cast<uint8_t>(19 << 1 | tid), static_cast<uint8_t>(instant), static_cast<uint8_t>(instant >> 8),
            static_cast<uint8_t>(instant >> 16), static_cast<uint8_t>(instant >> 24)});
  arm_switch(2 * instant);
}

void BtPeerDevice::arm_switch(uint32_t instant_ticks) {
  switch_instant_ = instant_ticks & 0x0FFFFFFF;
  switch_stage_ = SwitchStage::Armed;
  if (cfg_.role == Role::Slave) {
    // The coming master keeps the piconet's timing: its native clock becomes the
    // piconet clock.
    const uint64_t now = clock_.now();
    base_clock_ = piconet_clock(now);
    base_counter_ = now;
    cfg_.piconet_offset = 0;
  }
  if (switch_hooked_) return;
  switch_hooked_ = true;
  bb_.add_talker([this, alive = alive_](const BtBaseband::RxSlot& s, BtBaseband::Answer* a) {
    return *alive && on_switch_window(s, a);
  });
  // The new piconet's packets: on the own access code as new master, on the
  // chip's as new slave.
  const uint32_t own_lap = static_cast<uint32_t>(cfg_.bd_addr & 0xFFFFFF);
  const uint32_t other_lap = static_cast<uint32_t>(switch_other_ & 0xFFFFFF);
  const uint32_t lap = cfg_.role == Role::Slave ? own_lap : other_lap;
  bb_.add_peer(btair::sync_word(lap), BtBaseband::kAnyChannel,
               [this, alive = alive_](const BtBaseband::SentPacket& p, BtBaseband::Answer* a) {
                 return *alive && on_switch_packet(p, a);
               });
}

bool BtPeerDevice::switching_at(uint32_t clock) {
  if (switch_stage_ == SwitchStage::None || ((clock - switch_instant_) & 0x0FFFFFFF) > 0x07FFFFFF) return false;
  // The switch that never completed: past its deadline the old roles hold.
  const uint64_t now = clock_.now();
  if (!switch_deadline_) switch_deadline_ = now + kSwitchSlots * kSlotCounter;
  if (now <= switch_deadline_) return true;
  switch_stage_ = SwitchStage::None;
  switch_deadline_ = 0;
  return false;
}

void BtPeerDevice::reset_arq_for_switch() {
  // The new piconet starts the sequence afresh: the first packet either way has SEQN 1.
  if (in_flight_) {
    (flight_.lmp ? lmp_tx_ : tx_).push_front(flight_);
    in_flight_ = false;
  }
  tx_seqn_ = 1;
  rx_seqn_ = 0;
  arqn_ = 0;
}

void BtPeerDevice::become_master() {
  cfg_.role = Role::Master;
  cfg_.master_addr = cfg_.bd_addr;
  master_lap_ = static_cast<uint32_t>(cfg_.bd_addr & 0xFFFFFF);
  master_uap_ = static_cast<uint8_t>(cfg_.bd_addr >> 24);
  hop_address_ = btair::hop_address(cfg_.bd_addr);
  reset_arq_for_switch();
  if (master_talker_) return;
  master_talker_ = true;
  bb_.add_talker([this, alive = alive_](const BtBaseband::RxSlot& s, BtBaseband::Answer* a) {
    return *alive && on_window(s, a);
  });
}

bool BtPeerDevice::on_switch_window(const BtBaseband::RxSlot& slot, BtBaseband::Answer* answer) {
  // The coming master's FHS in a master slot at or after the instant, on its own
  // hop and access code.
  if (switch_stage_ != SwitchStage::Armed || cfg_.role != Role::Slave) return false;
  const double pc = piconet_clock(slot.start);
  const double k = nearest_boundary(pc, 0);
  if (std::fabs(pc - k) > kWindow) return false;
  const uint32_t clock = word_of(k);
  if (((clock - switch_instant_) & 0x0FFFFFFF) > 0x07FFFFFF) return false;  // before the instant
  if (slot.start > switch_deadline_ && switch_deadline_) {
    switch_stage_ = SwitchStage::None;  // the chip never answered: the old roles hold
    return false;
  }
  if (!switch_deadline_) switch_deadline_ = slot.start + kSwitchSlots * kSlotCounter;
  const uint32_t own_lap = static_cast<uint32_t>(cfg_.bd_addr & 0xFFFFFF);
  if (slot.sync != btair::sync_word(own_lap)) return false;
  const uint32_t channel = btair::hop_channel(btair::hop_address(cfg_.bd_addr), clock);
  if (slot.channel != channel) return false;
  std::vector<uint8_t> f = fhs_payload(clock);
  set_bits(f, 58, 1, 0);
  set_bits(f, 112, 3, cfg_.lt_addr & 7);
  BtBaseband::Answer a;
  a.type = kTypeFhs;
  a.lt_addr = cfg_.lt_addr;
  a.payload = f;
  a.level = cfg_.rx_level;
  a.timing = std::llround((k - pc) * kCounterPerTick * 5);
  *answer = a;
  switch_steps_.push_back({slot.start, slot.channel, SwitchStep::What::FhsSent});
  switch_stage_ = SwitchStage::AwaitId;
  return true;
}

bool BtPeerDevice::on_switch_packet(const BtBaseband::SentPacket& p, BtBaseband::Answer* answer) {
  if (switch_stage_ == SwitchStage::AwaitId && p.id) {
    // The new slave's ID answers the FHS: this device is its master now.
    switch_steps_.push_back({p.start, p.channel, SwitchStep::What::IdHeard});
    switch_stage_ = SwitchStage::None;
    switch_deadline_ = 0;
    become_master();
    last_poll_clock_ = (word_of(std::floor(piconet_clock(p.start))) - 4 * cfg_.poll_interval) & 0x0FFFFFFF;
    return false;
  }
  if (switch_stage_ == SwitchStage::Armed && cfg_.role == Role::Master && p.type == kTypeFhs && !p.id) {
    // The chip as new master sends its FHS in a master slot at or after the instant.
    const double pc = piconet_clock(p.start);
    const double k = nearest_boundary(pc, 0);
    const uint32_t clock = word_of(k);
    if (std::fabs(pc - k) > kWindow || ((clock - switch_instant_) & 0x0FFFFFFF) > 0x07FFFFFF) return false;
    if (p.channel != btair::hop_channel(btair::hop_address(switch_other_), clock) || p.payload.size() < 18)
      return false;
    switch_steps_.push_back({p.start, p.channel, SwitchStep::What::FhsHeard});
    if (switch_silent_) {
      if (!switch_deadline_) switch_deadline_ = p.start + kSwitchSlots * kSlotCounter;
      return false;
    }
    // The new piconet: the chip's address, the LT_ADDR and the clock of the FHS.
    const uint8_t lt = static_cast<uint8_t>(get_bits(p.payload, 112, 3));
    const uint32_t clk = static_cast<uint32_t>(get_bits(p.payload, 115, 26) << 2);
    if (lt == 0) return false;
    cfg_.role = Role::Slave;
    cfg_.master_addr = switch_other_;
    cfg_.lt_addr = lt;
    master_lap_ = static_cast<uint32_t>(switch_other_ & 0xFFFFFF);
    master_uap_ = static_cast<uint8_t>(switch_other_ >> 24);
    hop_address_ = btair::hop_address(switch_other_);
    const double native = native_clock(p.start);
    cfg_.piconet_offset = std::round((static_cast<double>(clk) - native) / 4) * 4;
    reset_arq_for_switch();
    switch_stage_ = SwitchStage::None;
    BtBaseband::Answer a;  // the ID
    a.level = cfg_.rx_level;
    *answer = a;
    const uint32_t reply = (clock + 2) & 0x0FFFFFFF;
    switch_steps_.push_back({p.start + kSlotCounter, btair::hop_channel(hop_address_, reply),
                             SwitchStep::What::IdSent});
    return true;
  }
  // After the switch the piconet's packets are the ordinary link's.
  if (switch_stage_ == SwitchStage::None && connected_) return on_chip_packet(p, answer);
  return false;
}

}  // namespace sim
