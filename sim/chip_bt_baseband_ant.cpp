// The baseband's ANT operations on the air: 0xE1 sends the packet the exchange
// memory holds to the ANT devices listening, 0xE6 opens a receive window and asks
// the devices whether one sends into it. Both start at the next frame boundary of
// the activity clock (the link's clock offset puts the ANT instant there) and end
// with status bit 4; the LE event timer (0x348) waits for their end.
#include <cstring>

#include "chip_bt_baseband.h"

namespace sim {

namespace {
constexpr uint32_t kAntRadioChannel = 0x380;
constexpr uint32_t kAntRxWindow = 0x0b8;
constexpr uint32_t kAntSyncReg = 0x0d0;
constexpr uint32_t kAntRxHeader = 0x134;
constexpr uint32_t kAntRxEnd = 0x018;
constexpr uint32_t kAntLevel = 0x200;
constexpr uint32_t kXmAccess = 0x004, kXmHeader = 0x00c, kXmData = 0x014, kXmRxArea = 0x874;
constexpr uint32_t kStatusOpEnd = 1u << 4;
// One microsecond is 19.2 counter ticks; the result is rounded to the nearest tick, so 1438 us
// (27,609.6) becomes 27,610.
constexpr uint64_t us(double n) { return static_cast<uint64_t>(n * 96.0 / 5.0 + 0.5); }  // counter ticks
constexpr double us_of(uint64_t ticks) { return static_cast<double>(ticks) * 5.0 / 96.0; }
// Integer division gives 38 ticks, about 2 us: an operation armed closer than that to a frame
// boundary takes the following frame.
constexpr uint64_t kSetup = 96 * 2 / 5;
constexpr double kByteUs = 8.0;  // 1 Mb/s
}  // namespace

void BtBaseband::arm_ant() {
  // The pending event is replaced, so re-arming before the boundary leaves one start, not two.
  if (le_event_) clock_.cancel(le_event_);
  regs_[kAbort >> 2] = 0;
  const uint64_t now = clock_.now();
  uint64_t t = (activity_units(now + kSetup) + kTickUnits - 1) / kTickUnits;
  // Rounds up to a multiple of four clock ticks, one 1.25 ms frame: 1 becomes 4, and 4 stays 4.
  t = (t + 3) & ~uint64_t{3};
  // Back from activity units, five to a counter tick, to the counter; adding 4 rounds up, so the
  // start never falls before the boundary.
  const uint64_t at = (t * kTickUnits - activity_units(0) + 4) / 5;
  le_op_start_ = at;
  le_busy_until_ = 0;
  le_busy_open_ = false;
  le_event_ = clock_.schedule_at(
      at,
      [this] {
        // Cleared before dispatch, because the operation stores its own end event here.
        le_event_ = 0;
        const uint32_t op = regs_[kOpA >> 2];
        // Both operation registers read 0 once the operation is taken, so the code is saved first.
        regs_[kOpA >> 2] = regs_[kOpB >> 2] = 0;
        if (op == kOpAntTransmit) {
          ant_transmit();
        } else if (op == kOpAntReceive) {
          ant_receive();
        } else {
          // Any other operation code, such as kOpAntIdle, ends at its start without touching the
          // air.
          status_ |= kStatusOpEnd;
          refresh();
        }
      },
      Clock::Kind::Timer);
}

void BtBaseband::ant_transmit() {
  const uint64_t start = clock_.now();
  AntAir a;
  a.start_us = us_of(start);
  a.rf = static_cast<uint8_t>(regs_[kAntRadioChannel >> 2]);
  const uint8_t* x = exchange(kBtExchangeBase, kXmData + 64);
  if (x) {
    a.sync[0] = x[kXmAccess];
    a.sync[1] = x[kXmAccess + 1];
    const uint32_t n = (x[kXmHeader] | x[kXmHeader + 1] << 8 | x[kXmHeader + 2] << 16) >> 16 & 0xff;
    // The header's count goes up to 255; 64 is the length the exchange() call above covers.
    const uint32_t len = n > 64 ? 64 : n;
    a.bytes.assign(x + kXmData, x + kXmData + len);
  }
  // The two sync bytes count towards air time: 13 data bytes take 15 x 8 = 120 us, or 2304 ticks.
  const uint64_t end = start + us(kByteUs * static_cast<double>(2 + a.bytes.size()));
  le_busy_until_ = end;
  ant_sent_.push_back(a);
  for (AntListener& l : ant_listeners_) l(ant_sent_.back());
  le_event_ = clock_.schedule_at(
      end,
      [this] {
        le_event_ = 0;
        status_ |= kStatusOpEnd;
        refresh();
      },
      Clock::Kind::Timer);
}

void BtBaseband::ant_receive() {
  ++ant_windows_;
  const uint64_t open = clock_.now();
  const uint64_t close = open + us(regs_[kAntRxWindow >> 2]);
  const uint32_t sw = regs_[kAntSyncReg >> 2];
  // The high byte of the register comes first: 0xa5c3 is matched as 0xa5, 0xc3.
  const uint8_t sync[2] = {static_cast<uint8_t>(sw >> 8), static_cast<uint8_t>(sw)};
  const uint8_t rf = static_cast<uint8_t>(regs_[kAntRadioChannel >> 2]);
  AntAir a;
  bool have = false;
  for (AntTalker& t : ant_talkers_) {
    // The first talker with a packet of at most 64 bytes wins and later ones are not asked; a
    // longer packet counts as none.
    if (t(us_of(open), us_of(close), rf, sync, &a) && a.bytes.size() <= 64) {
      have = true;
      break;
    }
  }
  if (!have) {
    le_busy_until_ = close;
    le_event_ = clock_.schedule_at(
        close,
        [this] {
          le_event_ = 0;
          regs_[kRxStatus >> 2] = 0;
          status_ |= kStatusOpEnd;
          refresh();
        },
        Clock::Kind::Timer);
    return;
  }
  const double end_us = a.start_us + kByteUs * static_cast<double>(2 + a.bytes.size());
  // Clamped to the window's opening, so a packet stamped earlier can't schedule an event in the
  // past.
  const uint64_t end = us(end_us) > open ? us(end_us) : open;
  le_busy_until_ = end;
  le_event_ = clock_.schedule_at(
      end,
      [this, a, end] {
        le_event_ = 0;
        const uint32_t n = static_cast<uint32_t>(a.bytes.size());
        if (n)
          if (uint8_t* p = exchange(kBtExchangeBase + kXmRxArea, n)) std::memcpy(p, a.bytes.data(), n);
        regs_[kAntRxHeader >> 2] = n << 16;
        // The end is split into whole clock ticks and a remainder in 1/16 us: 27,610 gives 4 and
        // 3610 x 5 / 6 = 3008.
        regs_[kAntRxEnd >> 2] = static_cast<uint32_t>(end / 6000) & 0x0fffffff;
        regs_[(kAntRxEnd + 4) >> 2] = static_cast<uint32_t>(end % 6000 * 5 / 6);
        // The cast keeps the low byte alone: an RSSI of -40 reads as 0xd8.
        regs_[kAntLevel >> 2] = static_cast<uint8_t>(a.rssi);
        regs_[kRxStatus >> 2] = kRxSync | kRxHeaderTaken;
        status_ |= kStatusOpEnd;
        refresh();
      },
      Clock::Kind::Timer);
}

}  // namespace sim
