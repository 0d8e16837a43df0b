// The baseband's LE operations on the air: 0xD1 sends the PDU the exchange
// memory holds, 0xD6 and 0xD2 open receive windows (in a window, or at the
// turnaround after the last packet). Sent packets go to the LE devices on the
// air, whose answers come 150 us after the packet's end; a receive window that
// opens without an answer pending asks the talkers (advertisers) whether they
// send into it. Packets travel as bits: whitened by the channel index, with the
// CRC-24 of the programmed initialisation, found by the receiver's access address.
#include <algorithm>
#include <cstring>

#include "chip_bt_baseband.h"
#include "chip_bt_ccm.h"

namespace sim {

namespace {
constexpr uint32_t kAddrLo = 0x060;  // CRC initialisation in bits 0-23
constexpr uint32_t kChannelIndex = 0x094;
constexpr uint32_t kRadioChannel = 0x380;
constexpr uint32_t kRxWindow = 0x0b8;
constexpr uint32_t kRxSyncLo = 0x0d0;
constexpr uint32_t kTxGather = 0x150;
constexpr uint32_t kRxLeHeader = 0x134;
constexpr uint32_t kRxTimestamp = 0x018;
constexpr uint32_t kLevel = 0x200;
constexpr uint32_t kTestCtrl = 0x370, kTestCount = 0x374;
constexpr uint32_t kTestMode = 0x1a0;  // bits 3-4: the direct test mode
constexpr uint32_t kXmRxArea = 0x874;
constexpr uint32_t kStatusWindowEnd = 1u << 2;
constexpr uint32_t kStatusPacketEnd = 1u << 4;
constexpr uint64_t kUs = 96;  // counter ticks per 5 us: t(us) = us * 96 / 5
constexpr uint64_t us(uint64_t n) { return n * kUs / 5; }
constexpr uint64_t kIfs = us(150);
constexpr uint64_t kSetup = us(2);
constexpr uint64_t kIfsSearch = us(30);  // the turnaround window: 150 +- a few us
constexpr uint64_t kTestPoll = us(625);   // an open window asks the talkers again
constexpr Clock::Kind kLeEvent = Clock::Kind::Timer;

uint32_t u32_at(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
}  // namespace

void BtBaseband::arm_le() {
  if (le_event_) clock_.cancel(le_event_);
  regs_[kAbort >> 2] = 0;
  const uint64_t now = clock_.now();
  const uint32_t op = regs_[kOpA >> 2];
  uint64_t at;
  if (le_last_end_ && now < le_last_end_ + kIfs) {
    // After a packet the next one (either way) follows at the turnaround.
    const uint64_t turn = op == kOpLeReceiveIfs ? le_last_end_ + kIfs - us(5) : le_last_end_ + kIfs;
    at = std::max(now + kSetup, turn);
  } else {
    // An event or window starts at the next frame boundary of the activity clock.
    uint64_t t = (activity_units(now + kSetup) + kTickUnits - 1) / kTickUnits;
    t = (t + 3) & ~uint64_t{3};
    at = (t * kTickUnits - activity_units(0) + 4) / 5;
  }
  le_op_start_ = at;
  le_event_ = clock_.schedule_at(
      at,
      [this] {
        le_event_ = 0;
        const uint32_t a = regs_[kOpA >> 2], b = regs_[kOpB >> 2];
        regs_[kOpA >> 2] = regs_[kOpB >> 2] = 0;
        run_le(a, b);
      },
      kLeEvent);
}

void BtBaseband::run_le(uint32_t op, uint32_t next_op) {
  if (op == kOpLeTransmit) {
    const uint64_t end = le_transmit();
    le_busy_until_ = end;
    le_busy_open_ = false;
    if (next_op) le_op_start_ = next_op == kOpLeTransmit ? end + kIfs : end + kIfs - us(5);
    if (next_op)
      le_event_ = clock_.schedule_at(
          next_op == kOpLeTransmit ? end + kIfs : end + kIfs - us(5),
          [this, next_op] {
            le_event_ = 0;
            run_le(next_op, 0);
          },
          kLeEvent);
  } else if (op == kOpLeReceiveIfs || op == kOpLeReceiveWindow) {
    le_receive(op, next_op);
  } else if (op) {
    unknown_ops_.push_back(op);
  }
}

uint64_t BtBaseband::le_transmit() {
  const uint64_t start = clock_.now();
  LeSent s{};
  s.start = start;
  s.native_us = start * 5 / kUs;
  const uint8_t* x = exchange(kBtExchangeBase, 0x14);
  const uint32_t header = u32_at(x + 0x00c);
  const uint32_t length = header >> 16 & 0xff;
  s.packet.access_address = u32_at(x + 0x004);
  s.packet.crc_init = regs_[kAddrLo >> 2] & 0xffffff;
  s.packet.channel = static_cast<uint8_t>(regs_[kChannelIndex >> 2] & 0x3f);
  s.rf = regs_[kRadioChannel >> 2];
  // The payload: gather entries 2 on, as far as the header's length reaches.
  std::vector<uint8_t> payload;
  const uint32_t table = regs_[kTxGather >> 2];
  for (uint32_t i = 2; i < 8 && payload.size() < length; ++i) {
    const uint8_t* e = exchange(table + 4 * i, 4);
    if (!e) break;
    uint32_t len = e[0] | e[1] << 8, off = e[2] | e[3] << 8;
    if (!len) break;
    len = std::min<uint32_t>(len, length - static_cast<uint32_t>(payload.size()));
    if (const uint8_t* p = exchange(kBtExchangeBase + off, len)) payload.insert(payload.end(), p, p + len);
  }
  payload.resize(length, 0);
  s.packet.pdu = {static_cast<uint8_t>(header), static_cast<uint8_t>(length)};
  s.packet.pdu.insert(s.packet.pdu.end(), payload.begin(), payload.end());
  // The direct test mode (0x1A0 bits 3-4) sends its packets unwhitened.
  s.packet.whitened = (regs_[kTestMode >> 2] & 0x18) != 0x18;
  s.air = bleair::encode(s.packet);
  const uint64_t end = start + us(s.air.size());
  le_last_end_ = end;
  le_sent_.push_back(s);
  clock_.schedule_at(
      end,
      [this] {
        status_ |= kStatusPacketEnd;
        refresh();
      },
      kLeEvent);
  le_answer_pending_ = false;
  for (LeScript& peer : le_peers_) {
    LeAnswer a;
    if (peer(le_sent_.back(), &a)) {
      if (!a.start) a.start = end + kIfs;
      le_answer_ = a;
      le_answer_pending_ = true;
      break;
    }
  }
  return end;
}

void BtBaseband::le_receive(uint32_t op, uint32_t next_op) {
  const uint64_t open = clock_.now();
  const uint32_t window = regs_[kRxWindow >> 2];
  const uint64_t close = op == kOpLeReceiveIfs ? open + kIfsSearch : window ? open + us(window) : 0;
  const uint32_t rf = regs_[kRadioChannel >> 2];
  auto inside = [&](const LeAnswer& a) {
    return a.rf == rf && a.start >= open && (close == 0 || a.start <= close);
  };
  le_busy_until_ = close;
  le_busy_open_ = close == 0;
  LeAnswer a;
  bool have = le_answer_pending_ && inside(le_answer_);
  if (have) a = le_answer_;
  le_answer_pending_ = false;
  for (size_t i = 0; !have && i < le_talkers_.size(); ++i) {
    LeAnswer t;
    if (!le_talkers_[i]({open, close, rf}, &t)) continue;
    if (!t.start) t.start = open + us(100);
    if (inside(t)) {
      a = t;
      have = true;
    }
  }
  bleair::Decoded d;
  if (have) {
    const uint32_t sync = regs_[kRxSyncLo >> 2];
    d = bleair::decode(a.air, sync, regs_[kAddrLo >> 2] & 0xffffff,
                       static_cast<uint8_t>(regs_[kChannelIndex >> 2] & 0x3f), 255,
                       (regs_[kTestMode >> 2] & 0x18) != 0x18);
    have = d.sync;
  }
  if (!have) {
    if (close) {
      le_event_ = clock_.schedule_at(
          close,
          [this] {
            le_event_ = 0;
            regs_[kRxStatus >> 2] = 0;
            status_ |= kStatusWindowEnd;
            refresh();
          },
          kLeEvent);
    } else {
      // An open-ended window (the receiver test) listens on until cancelled.
      le_event_ = clock_.schedule_at(
          open + kTestPoll,
          [this, op] {
            le_event_ = 0;
            le_receive(op, 0);
          },
          kLeEvent);
    }
    return;
  }
  const uint64_t start = a.start;
  const uint64_t end = start + us(a.air.size());
  le_last_end_ = end;
  le_busy_until_ = std::max(close, end);
  le_busy_open_ = false;
  le_event_ = clock_.schedule_at(
      start,
      [this, a, d, start, end, op, next_op, close] {
        regs_[kRxStatus >> 2] = kRxSync;
        le_event_ = clock_.schedule_at(
            end,
            [this, a, d, start, op, next_op, close] {
              le_event_ = 0;
              le_land(a, d, start);
              if (next_op) {
                le_event_ = clock_.schedule_at(
                    clock_.now() + kIfs,
                    [this, next_op] {
                      le_event_ = 0;
                      run_le(next_op, 0);
                    },
                    kLeEvent);
                le_op_start_ = clock_.now() + kIfs;
              } else if (!close) {
                le_receive(op, 0);  // the receiver test goes on listening
              }
            },
            kLeEvent);
      },
      kLeEvent);
}

void BtBaseband::le_engine_reset() {
  ++le_engine_resets_;
  le_landed_ = nullptr;
  memory_.hw_set(kBtCcmStatus, memory_.hw_value(kBtCcmStatus) & ~BtCcm::kBusy);
}

void BtBaseband::le_timer_arm(uint32_t v) {
  if (le_timer_event_) clock_.cancel(le_timer_event_);
  le_timer_event_ = 0;
  if (!v) return;
  const uint64_t now = clock_.now();
  const uint64_t from = le_op_start_ > now ? le_op_start_ : now;
  le_timer_event_ = clock_.schedule_at(from + uint64_t{v} * kUs / 10, [this] { le_timer_fire(); }, kLeEvent);
}

void BtBaseband::le_timer_fire() {
  le_timer_event_ = 0;
  const uint64_t now = clock_.now();
  // The timer ends after the operation: its end (event 4) comes first.
  if (le_busy_open_ || le_busy_until_ >= now || le_op_start_ > now) {
    const uint64_t later = le_busy_open_ ? now + kTestPoll : std::max(le_busy_until_, le_op_start_) + us(1);
    le_timer_event_ = clock_.schedule_at(later, [this] { le_timer_fire(); }, kLeEvent);
    return;
  }
  status_ |= 1u << 1;
  refresh();
}

void BtBaseband::le_land(const LeAnswer& a, const bleair::Decoded& d, uint64_t start) {
  uint32_t status = kRxSync | kRxHeaderTaken;
  if (d.pdu.size() >= 2) {
    regs_[kRxLeHeader >> 2] = d.pdu[0] | uint32_t{d.pdu[1]} << 16;
    const size_t n = d.pdu.size() - 2;
    if (n) {
      if (uint8_t* p = exchange(kBtExchangeBase + kXmRxArea, static_cast<uint32_t>(n)))
        std::memcpy(p, d.pdu.data() + 2, n);
      status |= kRxPayload;
    }
  }
  if (!d.crc_ok) status |= kRxCrcError;
  if (le_landed_ && d.pdu.size() >= 2) {
    LeLanded hook = std::move(le_landed_);
    le_landed_ = nullptr;
    if (d.crc_ok) hook(d.pdu[0], static_cast<uint32_t>(d.pdu.size() - 2), kXmRxArea);
  }
  regs_[kRxTimestamp >> 2] = static_cast<uint32_t>(start / 6000) & 0x0fffffff;
  regs_[(kRxTimestamp + 4) >> 2] = static_cast<uint32_t>(start % 6000 * 5 / 6);
  regs_[kLevel >> 2] = a.level;
  regs_[kRxStatus >> 2] = status;
  regs_[kAbort >> 2] |= kAbortPayloadDone;
  if (d.crc_ok && regs_[kTestCtrl >> 2] == 0xffff) ++regs_[kTestCount >> 2];
  status_ |= kStatusPacketEnd;
  refresh();
}

}  // namespace sim
