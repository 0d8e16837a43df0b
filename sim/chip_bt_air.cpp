// The baseband's slot engine and the air: per slot it runs the programmed
// operations (0x41 transmit, 0x42 receive in the next slot), hands sent packets
// to the scripted peers and leaves their answers in the receive registers and
// the exchange memory as the hardware does.
#include <cstring>

#include "chip_bt_baseband.h"

namespace sim {

namespace {
constexpr uint64_t kSlot = 12000;  // counter ticks in 625 us
constexpr uint32_t kSlotCount = 0x00c;
constexpr uint32_t kMode = 0x068;
constexpr uint32_t kFixedChannel = 0x070;
constexpr uint32_t kRxGatherPayload = 0x0e4;  // pointer to the payload's receive gather table
constexpr uint32_t kTxGather = 0x150;
constexpr uint32_t kRxLeHeader = 0x134, kRxHeader = 0x138, kRxPayloadHeader = 0x13c;
constexpr uint32_t kLevel = 0x200, kLevel1 = 0x204;
constexpr uint32_t kAfhChannel0 = 0x088, kAfhChannel1 = 0x08c;
constexpr uint32_t kEnergyFloor = 0x10;
constexpr uint32_t kStatusWindowEnd = 1u << 2;
constexpr uint32_t kStatusMultiSlotEnd = 1u << 4;
constexpr uint32_t kXmAccessCode = 0x004, kXmHeader = 0x00c, kXmPayloadHeader = 0x010;

uint32_t u32_at(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
}  // namespace

void BtBaseband::add_peer(uint64_t access_code, uint32_t channel, Script script) {
  peers_.push_back({access_code, channel, std::move(script)});
}

uint64_t BtBaseband::access_code_of(const SentPacket& p) const {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p.access_code[i];
  return v;
}

uint8_t* BtBaseband::exchange(uint32_t chip_address, uint32_t len) {
  // Pointers and gather entries come from the firmware: outside the exchange
  // memory the hardware reads and writes nothing.
  if (chip_address < kBtExchangeBase || uint64_t{chip_address} + len > uint64_t{kBtExchangeBase} + kBtExchangeSize)
    return nullptr;
  return static_cast<uint8_t*>(memory_.to_host(chip_address, len ? len : 1));
}

uint64_t BtBaseband::next_slot_start() const {
  uint64_t t = activity_tick(clock_.now()) + 1;
  if (t & 1) ++t;
  return (t * kTickUnits - activity_units(0) + 4) / 5;
}

void BtBaseband::arm_slot() {
  if (slot_event_) clock_.cancel(slot_event_);
  regs_[kAbort >> 2] = 0;
  slot_event_ = clock_.schedule_at(next_slot_start(), [this] { run_slot(); });
}

void BtBaseband::run_slot() {
  slot_event_ = 0;
  uint64_t start = clock_.now();
  uint32_t op_a = regs_[kOpA >> 2], op_b = regs_[kOpB >> 2];
  regs_[kOpA >> 2] = regs_[kOpB >> 2] = 0;
  uint64_t after_a = start + kSlot;  // where op B starts
  auto run = [this](uint32_t op, uint64_t at) {
    if (op == kOpTransmit) {
      transmit(at);
    } else if (op == kOpReceiveNext) {
      uint64_t window = at + kSlot;
      clock_.schedule_at(window, [this, window] { receive_window(window); });
    } else if (op == kOpMeasure) {
      measure(at, kAfhChannel0);
    } else if (op) {
      unknown_ops_.push_back(op);
    }
  };
  run(op_a, start);
  if (op_a == kOpTransmit) after_a = start + kSlot * sent_.back().slots;
  if (op_b == kOpTransmit)
    clock_.schedule_at(after_a, [this, after_a] { transmit(after_a); });
  else if (op_b == kOpReceiveNext)
    clock_.schedule_at(after_a, [this, after_a] { receive_window(after_a); });
  else if (op_b == kOpMeasure)
    clock_.schedule_at(after_a, [this, after_a] { measure(after_a, kAfhChannel1); });
  else if (op_b)
    unknown_ops_.push_back(op_b);
}

void BtBaseband::gather_out(uint32_t table, std::vector<uint8_t>* out) {
  for (uint32_t i = 0; i < 8; ++i) {
    const uint8_t* e = exchange(table + 4 * i, 4);
    if (!e) return;
    uint32_t len = e[0] | e[1] << 8, off = e[2] | e[3] << 8;
    if (!len) return;
    if (i < 2) continue;  // entries 0 and 1: the access code and the header
    if (const uint8_t* p = exchange(kBtExchangeBase + off, len)) out->insert(out->end(), p, p + len);
  }
}

void BtBaseband::scatter_in(uint32_t table, const std::vector<uint8_t>& bytes) {
  size_t at = 0;
  for (uint32_t i = 0; i < 8 && at < bytes.size(); ++i) {
    const uint8_t* e = exchange(table + 4 * i, 4);
    if (!e) return;
    uint32_t len = e[0] | e[1] << 8, off = e[2] | e[3] << 8;
    if (!len) return;
    uint32_t n = static_cast<uint32_t>(bytes.size() - at < len ? bytes.size() - at : len);
    if (uint8_t* p = exchange(kBtExchangeBase + off, n)) std::memcpy(p, bytes.data() + at, n);
    at += n;
  }
}

void BtBaseband::transmit(uint64_t start) {
  SentPacket p{};
  p.native_us = start * 10 / 192;
  p.activity_clock = static_cast<uint32_t>(activity_tick(start)) & 0x0fffffff;
  const uint8_t* x = exchange(kBtExchangeBase, 0x14);
  std::memcpy(p.access_code, x + kXmAccessCode, 8);
  p.header = u32_at(x + kXmHeader);
  p.lt_addr = static_cast<uint8_t>(p.header & 0xff);
  p.type = static_cast<uint8_t>(p.header >> 8 & 0xf);
  p.edr = p.header >> 12 & 1;
  p.flow = p.header >> 16 & 1;
  p.arqn = p.header >> 17 & 1;
  p.seqn = p.header >> 18 & 1;
  p.payload_header = u32_at(x + kXmPayloadHeader);
  gather_out(regs_[kTxGather >> 2], &p.payload);
  uint32_t mode = regs_[kMode >> 2];
  if (mode & 0x40) {
    p.channel = regs_[kFixedChannel >> 2] - 2;
  } else {
    const int c = channel_source_ ? channel_source_() : -1;
    p.channel = c >= 0 ? static_cast<uint32_t>(c) : kHopChannel;
  }
  p.encrypted = mode & 0x80;
  p.slots = (regs_[kSlotCount >> 2] & 0xf) + 1;
  sent_.push_back(p);
  if (p.slots > 1)
    clock_.schedule_at(start + kSlot * p.slots, [this] {
      status_ |= kStatusMultiSlotEnd;
      refresh();
    });
  uint64_t code = access_code_of(p);
  for (Peer& peer : peers_) {
    if (peer.access_code != code || (peer.channel != kAnyChannel && peer.channel != p.channel)) continue;
    Answer a;
    if (peer.script(sent_.back(), &a)) {
      answer_ = a;
      answer_pending_ = true;
      break;
    }
  }
}

void BtBaseband::receive_window(uint64_t start) {
  uint32_t slots = answer_pending_ ? (answer_.slots ? answer_.slots : 1) : 1;
  uint64_t end = start + kSlot * slots;
  clock_.schedule_at(end, [this] {
    regs_[kRxStatus >> 2] = 0;
    if (answer_pending_) land(answer_);
    answer_pending_ = false;
    status_ |= kStatusWindowEnd;
    refresh();
  });
}

// The energy on a channel over one slot. The result block holds the newest result
// first: each measurement moves the previous word from 0x200 to 0x204, so with two
// channels in one window 0x200 holds the second channel's and 0x204 the first's.
// The result is there when the measurement starts; the window ends a slot later.
void BtBaseband::measure(uint64_t start, uint32_t channel_reg) {
  const uint32_t channel = regs_[channel_reg >> 2];
  measured_.push_back(channel);
  regs_[kLevel1 >> 2] = regs_[kLevel >> 2];
  regs_[kLevel >> 2] = channel < 79 ? (energy_[channel] ? energy_[channel] : kEnergyFloor) : 0;
  clock_.schedule_at(start + kSlot, [this] {
    status_ |= kStatusWindowEnd;
    refresh();
  });
}

void BtBaseband::land(const Answer& a) {
  if (a.kind == Answer::Kind::HecError) {
    regs_[kRxStatus >> 2] = kRxSync | kRxHeaderTaken | kRxHecError;
    return;
  }
  regs_[kRxHeader >> 2] = a.lt_addr | a.type << 8 | a.flow << 16 | a.arqn << 17 | a.seqn << 18;
  uint32_t len = static_cast<uint32_t>(a.payload.size() & 0x3ff);
  regs_[kRxPayloadHeader >> 2] = a.llid | a.payload_flow << 2 | len << 16;
  regs_[kRxLeHeader >> 2] = a.le_header;
  regs_[kLevel >> 2] = a.level;
  uint32_t status = kRxSync | kRxHeaderTaken;
  if (a.kind == Answer::Kind::CrcError) status |= kRxCrcError;
  if (!a.payload.empty()) {
    scatter_in(regs_[kRxGatherPayload >> 2], a.payload);
    status |= kRxPayload;
  }
  regs_[kRxStatus >> 2] = status;
  regs_[kAbort >> 2] |= kAbortPayloadDone;
}

}  // namespace sim
