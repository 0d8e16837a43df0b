// The receive processor's search table and the registers with behaviour.
#include "chip_wlan_rxp.h"

#include <algorithm>

#include "chip.h"
#include "chip_wlan.h"
#include "chip_wlan_mtu.h"

namespace sim {

namespace {
constexpr uint64_t kSearchTicks = 19;  // 1 us
constexpr uint64_t kFlushTicks = 96;   // 5 us
// The TSF modes whose pair follows a beacon of their BSSID: the BSSID's registers, the
// enable bit in the TIM-extract control, the pair.
struct TsfMode {
  uint32_t bssid, enable, pair;
};
constexpr TsfMode kTsfModes[] = {{kRxpBssid1, 1u << 0, 0}, {0xfb080a90, 1u << 28, 1}, {0xfb080b74, 1u << 29, 2}};

uint64_t key_of(uint32_t w0, uint32_t w1) {
  // MAC bytes 0-3 in w0 (byte 0 lowest), bytes 4-5 in w1 bits 0-15.
  const uint32_t hi = (w0 >> 16) | (w1 & 0xffff) << 16;  // bytes 2-5, little-endian
  return static_cast<uint64_t>(hi) << 16 | (w0 & 0xffff);
}
}  // namespace

void RxpModel::build() {
  AddressSpace& m = chip_.memory();
  m.reg(kRxpSearchCmd).on_write = [this](uint32_t, uint32_t written) {
    AddressSpace& mem = chip_.memory();
    Slot& s = slots_[written & 0xff];
    if (written & 0x100) {
      s.word[0] = mem.hw_value(kRxpSearchData0);
      s.word[1] = mem.hw_value(kRxpSearchData1);
      s.word[2] = mem.hw_value(kRxpSearchData2);
      ++writes_;
    } else {
      mem.hw_set(kRxpSearchData0, s.word[0]);
      mem.hw_set(kRxpSearchData1, s.word[1]);
      mem.hw_set(kRxpSearchData2, s.word[2]);
    }
    mem.hw_set(kRxpSearchCmd, (written & 0x1ff) | 0x200);
    chip_.clock().schedule_in(kSearchTicks, [this] {
      if (!search_held_) chip_.memory().hw_set(kRxpSearchCmd, chip_.memory().hw_value(kRxpSearchCmd) & ~0x200u);
    });
  };
  m.reg(kRxpFlushPulse).on_write = [this](uint32_t old_value, uint32_t written) {
    if ((old_value & 1) || !(written & 1)) return;
    ++flushes_;
    chip_.memory().hw_set_bits(kRxpFlushStatus, 1);
    chip_.clock().schedule_in(kFlushTicks, [this] {
      if (!flush_held_) chip_.memory().hw_set(kRxpFlushStatus, chip_.memory().hw_value(kRxpFlushStatus) & ~1u);
    });
  };
  // The status word shares its address with the group's clear register: keep the
  // group's clearing and drop the cleared bits from the status as well.
  Register& st = m.reg(kRxpIntStatus);
  auto group_clear = st.on_write;
  st.compute = [this] { return status_; };
  st.on_write = [this, group_clear](uint32_t old_value, uint32_t written) {
    status_ &= ~written;
    if (group_clear) group_clear(old_value, written);
  };
}

int RxpModel::lookup(uint32_t list, const uint8_t mac[6]) const {
  if (list < 1 || list > 3) return -1;
  const uint32_t bounds = chip_.memory().hw_value(kRxpSearchBounds[list - 1]);
  if (!(bounds >> 16 & 1)) return -1;
  int lo = static_cast<int>(bounds & 0xff), hi = static_cast<int>(bounds >> 8 & 0xff);
  const uint32_t w0 = static_cast<uint32_t>(mac[0]) | static_cast<uint32_t>(mac[1]) << 8 |
                      static_cast<uint32_t>(mac[2]) << 16 | static_cast<uint32_t>(mac[3]) << 24;
  const uint64_t want = key_of(w0, static_cast<uint32_t>(mac[4]) | static_cast<uint32_t>(mac[5]) << 8);
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    const Slot& s = slots_[static_cast<size_t>(mid)];
    const uint64_t k = key_of(s.word[0], s.word[1]);
    if (k == want && s.valid()) return mid;
    if (k < want)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return -1;
}

uint32_t RxpModel::filter(uint32_t index) const {
  return chip_.memory().hw_value(kRxpFilterBase + 4 * (index & 63));
}

uint32_t RxpModel::route(const std::vector<uint8_t>& frame) const {
  if (frame.empty()) return kRxpHostWq;
  const uint32_t type = frame[0] >> 2 & 3, subtype = frame[0] >> 4;
  const uint32_t reg = chip_.memory().hw_value(type == 2 ? kRpeRouteReg : kRxpRouteReg);
  if ((reg & 0xff) == kRxpRpeWq) return kRxpRpeWq;
  return filter(type * 16 + subtype) & kRxpFilterToFirmware ? kRxpFwRxWq : kRxpHostWq;
}

void RxpModel::hold_search_busy(bool held) {
  search_held_ = held;
  AddressSpace& m = chip_.memory();
  if (held)
    m.hw_set_bits(kRxpSearchCmd, 0x200);
  else
    m.hw_set(kRxpSearchCmd, m.hw_value(kRxpSearchCmd) & ~0x200u);
}

void RxpModel::hold_flush(bool held) {
  flush_held_ = held;
  if (!held) chip_.memory().hw_set(kRxpFlushStatus, chip_.memory().hw_value(kRxpFlushStatus) & ~1u);
}

void RxpModel::raise_interrupt(uint32_t source) {
  if (source >= 47 && source <= 78) status_ |= 1u << (source - 47);
  chip_.wlan().raise_source(source);
}

void RxpModel::clear_table() { slots_ = {}; }

uint16_t RxpModel::beacon_aid(uint32_t context) const {
  AddressSpace& m = chip_.memory();
  if (context == 3) return static_cast<uint16_t>(m.hw_value(kRxpP2pAid) >> 5 & 0x7ff);
  return static_cast<uint16_t>(m.hw_value(kRxpTimExtractCtrl) >> 16 & 0x7ff);
}

void RxpModel::receive_beacon(uint32_t context, const std::vector<uint8_t>& frame, int rssi_dbm) {
  const bool p2p = context == 3;
  BeaconContext& c = beacon_[p2p];
  AddressSpace& m = chip_.memory();
  const uint32_t rssi = static_cast<uint32_t>(rssi_dbm + 100) & 0xff;
  m.hw_set(kRxpBeaconRssi, (m.hw_value(kRxpBeaconRssi) & ~0xff0000u) | rssi << 16);
  // A station keeps its TSF to its access point's, and a P2P client to its group
  // owner's: a beacon from the BSSID programmed for an enabled TSF mode sets that mode's
  // TSF pair to its timestamp, so that the TBTTs the firmware computes from the pair
  // are the beacon sender's. Mode 1 (the BSS): BSSID 0xfb080a88/8c, enabled by bit 0 of
  // the TIM-extract control, pair 0; mode 2: 0xfb080a90/94, bit 28, pair 1; mode 3 (the
  // P2P client): 0xfb080b74/78, bit 29, pair 2.
  if (frame.size() >= 32 && frame[0] == 0x80) {
    uint64_t ts = 0;
    for (int i = 7; i >= 0; --i) ts = ts << 8 | frame[24 + static_cast<size_t>(i)];
    const uint32_t ctrl = m.hw_value(kRxpTimExtractCtrl);
    for (const TsfMode& mode : kTsfModes) {
      if (!(ctrl & mode.enable)) continue;
      const uint32_t lo = m.hw_value(mode.bssid), hi = m.hw_value(mode.bssid + 4);
      const uint8_t bssid[6] = {static_cast<uint8_t>(lo),       static_cast<uint8_t>(lo >> 8),
                                static_cast<uint8_t>(lo >> 16), static_cast<uint8_t>(lo >> 24),
                                static_cast<uint8_t>(hi),       static_cast<uint8_t>(hi >> 8)};
      if (std::equal(bssid, bssid + 6, &frame[16])) chip_.wlan().mtu().set_tsf(mode.pair, ts);
    }
  }
  // The elements after the header (24) and the fixed fields (12).
  const uint8_t* tim = nullptr;
  const uint8_t* quiet = nullptr;
  uint8_t timLen = 0;
  bool chanSwitch = false;
  for (size_t at = 36; at + 2 <= frame.size() && at + 2 + frame[at + 1] <= frame.size(); at += 2 + frame[at + 1]) {
    const uint8_t id = frame[at], len = frame[at + 1];
    if (id == 5 && len >= 4) {
      tim = &frame[at + 2];
      timLen = len;
    } else if (id == 37 && len >= 3) {
      chanSwitch = true;
    } else if (id == 40 && len >= 6) {
      quiet = &frame[at + 2];
    }
  }
  const uint32_t timSet = p2p ? 69 : 54, timClear = p2p ? 70 : 55, dtim = p2p ? 67 : 52;
  if (tim) {
    // Partial virtual bitmap from octet (bitmap control & 0xfe).
    const uint16_t aid = beacon_aid(context);
    const uint32_t first = tim[2] & 0xfe, byte = aid / 8u;
    const bool set = byte >= first && byte - first < timLen - 3u && (tim[3 + byte - first] >> (aid % 8) & 1);
    raise_interrupt(set ? timSet : timClear);
    if (tim[0] == 0 && (tim[2] & 1)) raise_interrupt(dtim);
  }
  const uint32_t base = p2p ? 153 : 149;
  if (chanSwitch != c.chanSwitch) chip_.wlan().raise_source(chanSwitch ? base : base + 2);
  c.chanSwitch = chanSwitch;
  if (quiet) {
    m.hw_set(kRxpQuietFields[p2p], uint32_t{quiet[0]} | uint32_t{quiet[1]} << 8 |
                                        (uint32_t{quiet[2]} | uint32_t{quiet[3]} << 8) << 16);
    m.hw_set(kRxpQuietFields[p2p] + 4, uint32_t{quiet[4]} | uint32_t{quiet[5]} << 8);
  }
  if ((quiet != nullptr) != c.quiet) chip_.wlan().raise_source(quiet ? base + 1 : base + 3);
  c.quiet = quiet != nullptr;
}

void RxpModel::receive_data(const std::vector<uint8_t>& frame) {
  if (frame.size() < 2 || (frame[0] >> 2 & 3) != 2) return;
  const bool qos = frame[0] >> 7 & 1;
  if (qos && frame.size() >= 26 && (frame[24] & 0x10)) raise_interrupt(56);
  if (!(frame[1] & 0x20)) raise_interrupt(59);
}

}  // namespace sim
