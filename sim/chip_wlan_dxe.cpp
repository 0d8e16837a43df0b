// The DXE's firmware channel: a copy starts when the control word is written with
// bits 0 and 13-15 set (bit 10 set: memory to BD/PDU chain, clear: chain to
// memory), keeps the channel busy for about a microsecond per 128 bytes and then
// sets the done bit.
#include "chip_wlan_dxe.h"

#include <algorithm>
#include <cstring>

#include "chip.h"

namespace sim {

namespace {
constexpr uint32_t kBusy = 1u << 0, kDone = 1u << 2, kError = 1u << 5, kErrorInt = 1u << 14;
constexpr uint32_t kPduData = 124;
constexpr uint32_t kFlatMax = 2048;

uint32_t ld32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
void st32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
}  // namespace

void DxeChannelModel::build() {
  AddressSpace& m = chip_.memory();
  Register& st = m.reg(kDxeChStatus);
  st.writable = 0;
  // Writing 1 clears done, both error bits and the source field (0x7c0, bits 6-10). Busy is left
  // out, so a register write cannot end a copy.
  st.w1c = kDone | kError | kErrorInt | 0x7c0;
  m.reg(kDxeChCtrl).on_write = [this](uint32_t, uint32_t written) {
    if ((written & 0xe001) == 0xe001) start(written);
  };
  Register& avail = m.reg(kDxeQueueDataAvail);
  avail.writable = 0;
  // The q < 32 bound keeps the shift inside the 32-bit word.
  avail.compute = [this] {
    uint32_t bits = 0;
    for (uint32_t q = 0; q < 32 && q < kBmuWqs; ++q)
      if (chip_.wlan().bmu().wq(q).nr) bits |= 1u << q;
    return bits;
  };
}

void DxeChannelModel::start(uint32_t control) {
  AddressSpace& m = chip_.memory();
  control_ = last_control_ = control;
  pending_ = true;
  // Done drops as busy rises, so a poll cannot mistake the previous copy's done for this one's.
  // Error bits stay until written back.
  m.hw_set(kDxeChStatus, (m.hw_value(kDxeChStatus) & ~kDone) | kBusy);
  // A chain's length isn't read until the copy finishes, so that direction is timed as 512 bytes:
  // 1 + 512 / 128 = 5 microseconds.
  const uint32_t bytes = (control & 0x400) ? m.hw_value(kDxeChSize) : kFlatMax / 4;
  const uint64_t ticks = (1 + bytes / 128) * (Clock::kTicksPerSecond / 1000000);
  chip_.clock().schedule_in(ticks, [this] {
    if (!held_) finish();
  });
}

void DxeChannelModel::finish() {
  // Both the timer and hold_busy(false) can get here; whichever comes second finds nothing pending
  // and returns.
  if (!pending_) return;
  pending_ = false;
  AddressSpace& m = chip_.memory();
  ++copies_;
  if (control_ & 0x400)
    mem_to_chain();
  else
    chain_to_mem();
  uint32_t s = (m.hw_value(kDxeChStatus) & ~kBusy) | kDone;
  // The flag may come from fail_next() or from the copy just made. It is used up here, so it marks
  // one copy; source 3 gives 3 << 6 = 0xc0.
  if (fail_) {
    s |= kErrorInt | (fail_source_ << 6 & 0x7c0);
    fail_ = false;
  }
  m.hw_set(kDxeChStatus, s);
}

void DxeChannelModel::mem_to_chain() {
  AddressSpace& m = chip_.memory();
  BmuModel& bmu = chip_.wlan().bmu();
  const uint32_t len = std::min(m.hw_value(kDxeChSize), kFlatMax);
  const uint32_t wq = m.hw_value(kDxeChDst);
  const uint8_t* src = static_cast<const uint8_t*>(m.to_host(m.hw_value(kDxeChSrc), len ? len : 1));
  // Takes a unit from queue 0 first, then from queue 27; 0 means both were empty.
  auto alloc = [&bmu] {
    uint32_t bd = bmu.hw_pop(0);
    return bd ? bd : bmu.hw_pop(27);
  };
  const uint32_t bd = src && wq < kBmuWqs ? alloc() : 0;
  if (!bd) {
    fail_ = true;
    fail_source_ = 1;
    return;
  }
  uint8_t* b = bmu.bd_bytes(bd);
  std::memset(b, 0, 128);
  std::memcpy(b, src, std::min<uint32_t>(len, 128));
  uint32_t head = 0, tail = 0, count = 0;
  uint8_t* prev = nullptr;
  // A 300-byte image leaves 172 bytes after the BD: one PDU takes 124, the next 48, and count ends
  // at 2.
  for (uint32_t at = 128; at < len; at += kPduData) {
    const uint32_t pdu = alloc();
    if (!pdu) {
      fail_ = true;
      fail_source_ = 2;
      break;
    }
    uint8_t* p = bmu.bd_bytes(pdu);
    std::memset(p, 0, 128);
    std::memcpy(p, src + at, std::min(kPduData, len - at));
    if (prev) st32(prev + kPduData, pdu);
    if (!head) head = pdu;
    tail = pdu;
    prev = p;
    ++count;
  }
  st32(b + 8, head << 16 | tail);
  // Only the low 7 bits are replaced by the PDU count; the image's other bits in this word stay.
  st32(b + 12, (ld32(b + 12) & ~0x7fu) | (count & 0x7f));
  // Queued last, when the links and count are already in place.
  bmu.hw_push(wq, bd);
}

void DxeChannelModel::chain_to_mem() {
  AddressSpace& m = chip_.memory();
  BmuModel& bmu = chip_.wlan().bmu();
  const uint32_t wq = m.hw_value(kDxeChSrc);
  // An empty source queue is no error: nothing is copied and finish() still sets done.
  if (wq >= kBmuWqs || bmu.wq(wq).nr == 0) return;
  uint8_t* dst = static_cast<uint8_t*>(m.to_host(m.hw_value(kDxeChDst), kFlatMax));
  if (!dst) {
    fail_ = true;
    fail_source_ = 3;
    return;
  }
  const uint32_t bd = bmu.hw_pop(wq);
  const uint8_t* b = bmu.bd_bytes(bd);
  // The channel moves whole 32-bit words: a frame ending inside a word brings all of
  // that word (the frame is stored word-reversed, so its last bytes lie at the word's
  // start).
  const uint32_t total = std::min(kFlatMax, (((ld32(b + 12) >> 16) & 0xff) + (ld32(b + 16) >> 16) + 3) & ~3u);
  std::memcpy(dst, b, 128);
  uint32_t pdu = ld32(b + 8) >> 16, count = ld32(b + 12) & 0x7f;
  // Stops at a zero index, a used-up count or the frame's end, whichever comes first.
  for (uint32_t at = 128; pdu && count && at < total; at += kPduData, --count) {
    const uint8_t* p = bmu.bd_bytes(pdu);
    std::memcpy(dst + at, p, std::min(kPduData, total - at));
    // The link is read before the release gives the PDU back.
    const uint32_t next = ld32(p + kPduData) & 0x7ff;
    bmu.hw_release(pdu);
    pdu = next;
  }
  bmu.hw_release(bd);
}

void DxeChannelModel::hold_busy(bool held) {
  held_ = held;
  // A copy whose time ran out while held completes here at once.
  if (!held && pending_) finish();
}

void DxeChannelModel::raise_error() { chip_.memory().hw_set_bits(kDxeChStatus, kError); }

// The next copy still moves its data; a failure of its own replaces this source.
void DxeChannelModel::fail_next(uint32_t source) {
  fail_ = true;
  fail_source_ = source;
}

}  // namespace sim
