// Beacon reception during a wake-up: the WLAN interrupt (line 123) with its event
// register pairs, the beacon engine's verdicts, the receive work queues, the software
// check of a whole beacon and the realignment of the reference TBTT on DTIM beacons.
// Frames and their buffers come from the MAC: every length, index and element is
// checked against the frame before it is read.
#include <cstring>

#include "chip_io.h"
#include "ubsp.h"
#include "ubsp_err.h"
#include "ubsp_runtime.h"
#include "ubsp_ulog.h"
#include "ubsp_wlan_io.h"
#include "ubsp_wlan.h"

using namespace ubsp_wlan_io;

namespace {

constexpr const char* kPwrsave = "lpwr_wlan_pwrsave";
constexpr uint32_t kEventBound = 64;  // events taken in one pass at most
constexpr uint32_t kChainBound = UW_FRAME_MAX / (UW_RXBUF_BYTES - UW_RXBUF_DATA) + 1;
constexpr uint32_t kLongFrame = 0x800;
constexpr uint32_t kHeader = 24;
constexpr uint32_t kFixed = 12;  // timestamp, beacon interval, capability
constexpr uint32_t kP2pNoa = 12;
constexpr uint8_t kP2pOui[4] = {0x50, 0x6F, 0x9A, 0x09};

void bump(uint32_t a) { w32(a, r32(a) + 1); }

uint32_t bss_index(uint32_t bss) { return r16(bss + UB_FLAGS) >> 1 & 7; }
uint32_t bss_bit(uint32_t bss) { return 1u << bss_index(bss); }
uint32_t context(uint32_t bss) { return UW_CONTEXT + bss_index(bss) * 0xCD0; }
uint64_t bi_us(uint32_t bss) { return uint64_t{r16(bss + UB_BI)} * 1024; }
uint32_t listen(uint32_t bss) { return r32(bss + UB_LISTEN); }
void set_listen(uint32_t bss, uint32_t v) { w32(bss + UB_LISTEN, v); }
bool active(uint32_t bss) { return (r16(bss + UB_FLAGS) & 1) != 0; }
bool countdown_used(uint32_t bss) { return (r16(bss + UB_FLAGS) >> 4 & 1) != 0; }
void clear_awaited(uint32_t bss) { w16(rec() + UW_AWAITED, r16(rec() + UW_AWAITED) & ~bss_bit(bss)); }
bool pending_without_beacon() { return r8(rec() + UW_PENDING) && !r16(rec() + UW_AWAITED); }

uint32_t buffer_at(uint32_t b) { return UW_RXBUF_BASE + b * UW_RXBUF_BYTES; }
bool buffer_valid(uint32_t b) { return b >= 1 && b < UW_RXBUF_COUNT; }
uint32_t frame_length(uint32_t b) { return r16(buffer_at(b) + 4); }

void rx_history(uint32_t kind, uint32_t a, uint32_t b) {
  const uint32_t i = r32(UW_COUNTERS + UWN_RX_INDEX) % 50;
  const uint32_t e = UW_RX_HISTORY + 16 * i;
  w8(e, kind);
  w8(e + 1, a);
  w8(e + 2, b);
  w64(e + 8, ubsp_now());
  w32(UW_COUNTERS + UWN_RX_INDEX, (i + 1) % 50);
}

// An event of a pair: the lowest bit set in both enable and status, plus the pair's
// base number. The caller takes it off the status register once it is dealt with.
struct Event {
  uint32_t number = 0, status_reg = 0, bit = 0;
  void clear() const { w32(status_reg, bit); }
};
bool read_event(uint32_t enable_reg, uint32_t status_reg, uint32_t base, Event* event) {
  const uint32_t en = r32(enable_reg), st = r32(status_reg);
  ubsp_ulog_printf(2, "UW:FIS: Int En Reg %08x, Int En %u", enable_reg, en);
  ubsp_ulog_printf(2, "UW:FIS: Int Status Reg %08x, Int Status %u", status_reg, st);
  const uint32_t both = en & st;
  if (!both) return false;
  const uint32_t bit = static_cast<uint32_t>(__builtin_ctz(both));
  *event = {base + bit, status_reg, 1u << bit};
  w32(UW_COUNTERS + 44, event->number);
  return true;
}

uint32_t rssi_raw() { return r32(UW_REG_TSF_CTRL) >> 16 & 0xFF; }

void count_beacon(uint32_t bss) {
  const uint32_t li = ubsp_wlan_listen_interval(bss);
  w64(bss + UB_LAST_BEACON, ubsp_wlan_tsf(bss));
  w32(bss + UB_PENALTY, ubsp_wlan_penalty_limit(li));
  w8(bss + UB_MISSES, 0);
  w8(bss + UB_SINCE_MISS, 0);
  const uint32_t l = listen(bss);
  set_listen(bss, (l & ~(0xFFu << 9)) | (((l >> 9) + 1) & 0xFF) << 9);
  bump(bss + UB_HANDLED);
}

void beacon_by_mac(uint32_t bss) {
  ubsp_ulog_printf(1, "UW:BEACON_DECODING_END: BSS idx = %d", bss_index(bss));
  ubsp_wlan_progress(0x9D);
  ubsp_trace_event(0x37);
  if (!(r32(UW_REG_BET) >> 30 & 1)) {
    ubsp_wlan_ring_add(bss, rssi_raw());
    ubsp_wlan_rssi_add(bss, false);
  }
  bump(context(bss) + UWC_HANDLED);
  ubsp_wlan_stop_miss_timer(bss);
  w8(bss + UB_WINDOW, r8(bss + UB_WINDOW_BASE));
  ubsp_wlan_history_add(bss, false);
  count_beacon(bss);
  ubsp_wlan_arm_tbtt(0, bss);
  ubsp_trace_event(0x57);
  const uint64_t tsf = ubsp_wlan_tsf(bss);
  ubsp_wlan_wake_end(bss, UW_END_HANDLED, tsf);
  clear_awaited(bss);
  if (listen(bss) & UL_FULL_RX) ubsp_wlan_undo_routing();
  else ubsp_wlan_powerdown_step(bss);
}

void beacon_for_host(uint32_t bss, bool handled) {
  ubsp_ulog_printf(1, "UW:BEACON_DECODING_END: BSS idx =%d", bss_index(bss));
  ubsp_wlan_progress(0x9E);
  ubsp_trace_event(0x38);
  clear_awaited(bss);
  if (!handled) {
    ubsp_wlan_progress(0xB2);
    ubsp_trace_event(0x4C);
    ubsp_wlan_jump(UW_REASON_BEACON_HOST, bss_index(bss), 0);
  }
  ubsp_wlan_stop_miss_timer(bss);
  bump(context(bss) + UWC_TO_HOST);
  count_beacon(bss);
  ubsp_wlan_wake_end(bss, UW_END_SOFTWARE, ubsp_wlan_tsf(bss));
  ubsp_wlan_ring_add(bss, rssi_raw());
  ubsp_wlan_rssi_add(bss, false);
  if (handled) ubsp_wlan_history_add(bss, false);
  ubsp_wlan_arm_tbtt(0, bss);
  if (handled && !(listen(bss) & UL_FULL_RX)) ubsp_wlan_powerdown_step(bss);
}

// The beacon engine's events: true when every one was handled.
bool beacon_events() {
  const uint32_t r = rec();
  ubsp_trace_event(0x4F);
  for (uint32_t n = 0; n < kEventBound; ++n) {
    Event event;
    if (!read_event(UW_REG_BEACON_PAIRS[0][0], UW_REG_BEACON_PAIRS[0][1], UW_BEACON_PAIR_BASE[0], &event) &&
        !read_event(UW_REG_BEACON_PAIRS[1][0], UW_REG_BEACON_PAIRS[1][1], UW_BEACON_PAIR_BASE[1], &event))
      return true;
    const uint32_t bss = ubsp_wlan_bss();
    if (!active(bss)) return false;
    switch (event.number) {
      case 0x34:
      case 0x43:
        if (!(r32(r + UW_MODE) & 2) && r32(r + UW_LEVEL) == 3) {
          event.clear();
          beacon_for_host(bss, true);
          break;
        }
        [[fallthrough]];
      case 0x36:
      case 0x45:
        event.clear();
        beacon_for_host(bss, false);
        return true;
      case 0x37:
      case 0x46:
        event.clear();
        beacon_by_mac(bss);
        break;
      default:
        ubsp_wlan_progress(0xB8);
        ubsp_trace_event(0x52);
        return false;
    }
  }
  return false;
}

// Gathers a frame spread over a chain of receive buffers into out; false when the
// chain does not hold the frame's length.
bool gather(uint32_t b, uint8_t* out, uint32_t length, uint32_t* error) {
  uint32_t copied = 0, hops = 0;
  while (copied < length) {
    if (!buffer_valid(b) || hops++ >= kChainBound) {
      *error = b;
      return false;
    }
    const uint32_t n = length - copied < UW_RXBUF_BYTES - UW_RXBUF_DATA ? length - copied : UW_RXBUF_BYTES - UW_RXBUF_DATA;
    for (uint32_t i = 0; i < n; ++i) out[copied + i] = r8(buffer_at(b) + UW_RXBUF_DATA + i);
    copied += n;
    b = r32(buffer_at(b));
  }
  return true;
}

// 0 go on, 0x10 the beacon needs the host, 0x17 not a beacon.
uint32_t frame_check(uint32_t bss, uint32_t b) {
  const uint16_t fc = r16(buffer_at(b) + UW_RXBUF_DATA);
  const uint32_t type = fc >> 2 & 3, subtype = fc >> 4 & 0xF;
  if (frame_length(b) < 2 || type != 0 || subtype != 8) {
    bump(UW_COUNTERS + UWN_FRAMES);
    ubsp_wlan_release(b);
    return 0x17;
  }
  bump(UW_COUNTERS + UWN_BEACONS);
  if (!(listen(bss) & UL_FULL_RX)) {
    ubsp_wlan_release(b);
    return 0;
  }
  return ubsp_wlan_sw_beacon_check(bss, b, 7);
}

uint32_t dpu_frame(uint32_t bss, uint32_t b, uint32_t taken) {
  if (!buffer_valid(b)) {
    bump(UW_COUNTERS + UWN_NOT_MINE);
    ubsp_wlan_release(b);
    return 0;
  }
  const uint32_t length = frame_length(b);
  ubsp_ulog_printf(2, "UW:DPU WQ Pkt Count %u, BD %u", taken + 1, b);
  const uint16_t fc = r16(buffer_at(b) + UW_RXBUF_DATA);
  rx_history(3, fc >> 2 & 3, fc >> 4 & 0xF);
  if (length > kLongFrame) rx_history(4, length & 0xFF, length >> 8 & 0xFF);
  if (!active(bss)) {
    bump(UW_COUNTERS + UWN_NOT_MINE);
    ubsp_wlan_release(b);
    return 0;
  }
  return frame_check(bss, b);
}

// The receive work queue: true when the pass asked for nothing that ends the loop.
bool dpu_queue(uint32_t* hand_back) {
  ubsp_ulog_printf(0, "UW:DPU WQ Handler");
  ubsp_wlan_progress(0xA5);
  ubsp_trace_event(0x3F);
  const uint32_t bss = ubsp_wlan_bss();
  uint32_t result = 0, taken = 0;
  if (r32(UW_REG_WQ_STATUS) >> 7 & 1) {
    for (; taken < kEventBound; ++taken) {
      const uint32_t b = r32(UW_REG_DPU_QUEUE);
      if (!b) break;
      result = dpu_frame(bss, b, taken);
      r32(UW_REG_DPU_POP);  // the frame, released by now, leaves the queue
      if (result == 0x10 || result == 0x17) {
        ++taken;
        break;
      }
    }
    ubsp_ulog_printf(1, "UW:DPUWQ Pkts %u", taken);
    if (result == 0) ubsp_wlan_powerdown_step(bss);
  }
  if (result == 0x10) ubsp_wlan_jump(UW_REASON_SW_BEACON, bss_index(bss), 0);
  else if (result == 0x17) ubsp_wlan_jump(UW_REASON_NOT_BEACON, bss_index(bss), 0);
  *hand_back = result != 0;
  ubsp_wlan_progress(0xA6);
  ubsp_trace_event(0x40);
  return result == 0;
}

void rpe_queue() {
  ubsp_ulog_printf(0, "UW:RPE WQ Handler");
  const uint32_t bss = ubsp_wlan_bss();
  for (uint32_t n = 0; n < kEventBound; ++n) {
    const uint32_t b = r32(UW_REG_RPE_QUEUE);
    if (!b) return;
    rx_history(3, 0, 0);
    if (buffer_valid(b) && active(bss)) {
      w16(rec() + UW_HANDLING, r16(rec() + UW_HANDLING) | bss_bit(bss));
      w32(0xfb800700, b);  // on to the receive work queue
    } else {
      bump(UW_COUNTERS + UWN_NOT_MINE);
      ubsp_wlan_release(b);
    }
  }
}

void queue17() {
  ubsp_ulog_printf(0, "UW:WQ 17 Handler");
  ubsp_wlan_progress(0xBA);
  for (uint32_t n = 0; n < kEventBound; ++n) {
    const uint32_t b = r32(UW_REG_Q17);
    if (!b) break;
    ubsp_wlan_release(b);
  }
  ubsp_wlan_progress(0xBB);
}

bool wq_events() {
  ubsp_trace_event(0x4E);
  for (uint32_t n = 0; n < kEventBound; ++n) {
    Event event;
    if (!read_event(UW_REG_WQ_PAIR[0], UW_REG_WQ_PAIR[1], UW_WQ_PAIR_BASE, &event)) return true;
    ubsp_ulog_printf(1, "UW:BMU WQ Intr Cnt %u", n + 1);
    uint32_t hand_back = 0;
    switch (event.number) {
      case 0x6E:
        dpu_queue(&hand_back);
        event.clear();
        if (hand_back) return true;
        break;
      case 0x77:
        rpe_queue();
        event.clear();
        break;
      case 0x78:
        queue17();
        event.clear();
        break;
      default:
        ubsp_wlan_progress(0xB9);
        ubsp_trace_event(0x53);
        return false;
    }
  }
  return false;
}

// P2P attributes followed across the vendor elements of one beacon.
struct P2pState {
  uint32_t carry = 0;     // bytes of the current attribute still to come
  bool noa_open = false;  // the current attribute is the notice of absence, index not seen
  bool noa_seen = false;
  uint8_t noa_index = 0;
  bool error = false;
};

void p2p_element(const uint8_t* data, uint32_t len, P2pState* s) {
  uint32_t i = 0;
  if (s->carry) {
    const uint32_t n = s->carry < len ? s->carry : len;
    if (s->noa_open && n) {
      s->noa_index = data[0];
      s->noa_seen = true;
      s->noa_open = false;
    }
    s->carry -= n;
    i = n;
  }
  while (i < len) {
    if (len - i < 3) {  // an attribute header cut: its continuation has no start
      s->error = true;
      return;
    }
    const uint32_t id = data[i];
    const uint32_t alen = data[i + 1] | uint32_t{data[i + 2]} << 8;
    i += 3;
    const uint32_t here = alen < len - i ? alen : len - i;
    if (id == kP2pNoa) {
      if (here) {
        s->noa_index = data[i];
        s->noa_seen = true;
      } else if (alen) {
        s->noa_open = true;
      }
    }
    s->carry = alen - here;
    i += here;
  }
}

bool bit_in(uint32_t bitmap, uint32_t id) { return (r8(bitmap + id / 8) >> (id % 8) & 1) != 0; }

bool check_monitored(uint32_t bss, uint32_t id, const uint8_t* data, uint32_t len) {
  bool changed = false;
  uint32_t count = r16(bss + UB_MON_COUNT);
  if (count > UB_MON_SLOTS) count = UB_MON_SLOTS;
  for (uint32_t e = 0; e < count; ++e) {
    const uint32_t entry = bss + UB_MON_ENTRIES + e * UB_MON_ENTRY_BYTES;
    if (r8(entry) != id) continue;
    const uint32_t k = r8(entry + 1) < 4 ? r8(entry + 1) : 4;
    for (uint32_t j = 0; j < k; ++j) {
      const uint32_t offset = r8(entry + 2 + j);
      if (offset >= len) continue;  // the field lies past this element
      const uint8_t v = data[offset];
      const uint8_t ignore = r8(entry + 10 + j);
      if (r8(entry + 14 + j)) {
        if ((v ^ r8(entry + 6 + j)) & ~ignore) changed = true;
      } else {
        w8(entry + 6 + j, v);
        w8(entry + 14 + j, 1);
      }
    }
  }
  return changed;
}

}  // namespace

uint32_t ubsp_wlan_beacon_parse(uint32_t bss, const uint8_t* frame, uint32_t length, uint32_t* ec) {
  *ec = 0;
  if (length < kHeader + kFixed) {
    *ec = 1;
    return 0x11;
  }
  const uint8_t* body = frame + kHeader;
  uint64_t ts = 0;
  for (int i = 7; i >= 0; --i) ts = ts << 8 | body[i];
  const uint32_t bi = body[8] | uint32_t{body[9]} << 8;
  const uint32_t cap = body[10] | uint32_t{body[11]} << 8;
  if (ts == 0) {
    *ec = 2;
    return 0x11;
  }
  uint32_t result = 0;
  if (bi != r16(bss + UB_BI_SEEN)) result = 0x10;
  const uint32_t ignore = r16(bss + UB_CAP_IGNORE);
  if (ignore != 0xFFFF && ((cap ^ r16(bss + UB_CAPABILITY)) & ~ignore & 0xFFFF)) result = 0x10;
  uint8_t present[32] = {};
  P2pState p2p;
  bool p2p_found = false;
  uint32_t pos = kHeader + kFixed;
  while (pos < length) {
    if (length - pos < 2) {
      *ec = 3;
      return 0x11;
    }
    const uint32_t id = frame[pos], len = frame[pos + 1];
    if (len > length - pos - 2) {
      *ec = 4;
      return 0x11;
    }
    const uint8_t* data = frame + pos + 2;
    if (bit_in(bss + UB_MON_BITMAP, id)) {
      present[id / 8] |= static_cast<uint8_t>(1u << (id % 8));
      if (check_monitored(bss, id, data, len)) result = 0x10;
    }
    if (id == 5 && len >= 2) {
      const uint32_t count = data[0], period = data[1];
      if (period == 0 || count >= period) {
        result = 0x10;
      } else {
        if (!r8(bss + UB_DTIM)) w8(bss + UB_DTIM, period);
        const uint32_t realigned = ubsp_wlan_adjust_ref_tbtt(bss, ts, count);
        set_listen(bss, realigned ? listen(bss) | UL_REALIGNED : listen(bss) & ~UL_REALIGNED);
      }
    } else if (id == 40) {
      if (!(listen(bss) & UL_QUIET_OK)) result = 0x10;
    } else if (id == 221 && len >= 4 && std::memcmp(data, kP2pOui, 4) == 0) {
      p2p_found = true;
      p2p_element(data + 4, len - 4, &p2p);
    }
    pos += 2 + len;
  }
  for (uint32_t i = 0; i < 32; ++i)
    if ((present[i] & r8(bss + UB_MON_BITMAP + i)) != (r8(bss + UB_EXPECT_BITMAP + i) & r8(bss + UB_MON_BITMAP + i)))
      result = 0x10;
  if (p2p_found) {
    if (p2p.error || p2p.carry || p2p.noa_open) {
      // A broken P2P element goes to the host, which parses it in full.
      ubsp_ulog_printf(0, "UW:P2P IE Parsing error");
      result = 0x10;
    } else if (p2p.noa_seen && p2p.noa_index != r8(bss + UB_NOA_INDEX)) {
      result = 0x10;
    }
  }
  return result;
}

uint32_t ubsp_wlan_sw_beacon_check(uint32_t bss, uint32_t b, uint32_t queue) {
  static uint8_t flat[UW_FRAME_MAX];
  const uint32_t r = rec();
  set_listen(bss, listen(bss) & ~UL_FULL_RX);
  if (!buffer_valid(b)) {  // a buffer number outside the receive buffers: nothing to read
    ubsp_ulog_printf(1, "UW:Beacon flatten failure %d", b);
    ubsp_wlan_release(b);
    return 0;
  }
  const uint32_t length = frame_length(b);
  const uint32_t air = r8(bss + UB_RATE_CLASS) <= 1 ? length * 8 : length * 8 / 6;
  if (air > r32(bss + UB_AIR_TIME)) w32(bss + UB_AIR_TIME, air);
  const uint32_t mac_buffer = r32(0xfb80000c + 0x100 * queue);
  if (mac_buffer != b) UBSP_ErrFatal(2483, kPwrsave, "Beacon process: BD index mismatch", b, mac_buffer, 0);
  clear_awaited(bss);
  ubsp_wlan_stop_miss_timer(bss);
  uint32_t result = 0;
  if (length < UW_FRAME_MAX) {
    uint32_t error = 0;
    if (!gather(b, flat, length, &error)) {
      ubsp_ulog_printf(1, "UW:Beacon flatten failure %d", error);
      ubsp_wlan_release(b);
      return 0;
    }
    uint32_t ec = 0;
    result = ubsp_wlan_beacon_parse(bss, flat, length, &ec);
    ubsp_ulog_printf(2, "UW:Beacon Parse status %d EC %d", result, ec);
    if (result == 0x11) result = 0;
    if (result == 0x10) {
      ubsp_wlan_progress(0xA9);
      ubsp_trace_event(0x43);
    }
  }
  ubsp_wlan_release(b);
  const uint64_t now = ubsp_wlan_tsf(bss);
  w64(bss + UB_LAST_BEACON, now);
  w32(UW_REG_FILTER, r32(UW_REG_FILTER) | 1u << 21);
  w8(bss + UB_RESTARTS, 0);
  if (listen(bss) & UL_REALIGNED) w8(bss + UB_PARSED, 0);
  if ((listen(bss) & UL_EARLY) || r8(bss + UB_PARSED) < 5) {
    for (uint32_t i = 0; i < 50; ++i) w32(bss + UB_HISTORY + 4 * i, 0);
    const uint32_t parsed = r8(bss + UB_PARSED) + 1u;
    w8(bss + UB_PARSED, parsed > 0xFF ? 0xFF : parsed);
    if (parsed > 10) set_listen(bss, listen(bss) & ~UL_EARLY);
    if (countdown_used(bss)) w8(bss + UB_COUNTDOWN, 1);
  } else if (countdown_used(bss)) {
    w8(bss + UB_COUNTDOWN, r16(bss + UB_CD_RELOAD));
  }
  if (result == 0x10) w8(bss + UB_COUNTDOWN, 1);
  const uint32_t li = ubsp_wlan_listen_interval(bss);
  const uint64_t target = ubsp_wlan_grid_at_or_after(r64(bss + UB_REF_TBTT), bi_us(bss) * li, now);
  w64(bss + UB_TARGET, target);
  uint64_t early = 0;
  if (r8(bss + UB_COUNTDOWN) <= 2 * li) {
    early = uint64_t{r8(bss + UB_MISSES)} * r16(bss + UB_LEAD) + r32(bss + UB_EARLY_OFFSET) + 20;
    w16(context(bss) + UWC_EARLY, r16(context(bss) + UWC_EARLY) + 1);
  }
  ubsp_wlan_arm_target(bss, target - r32(r + UW_ADVANCE) - early, li);
  ubsp_wlan_progress(0xA2);
  ubsp_trace_event(0x3C);
  return result;
}

uint32_t ubsp_wlan_adjust_ref_tbtt(uint32_t bss, uint64_t ts, uint32_t c) {
  ubsp_ulog_printf(2, "UW:Adjust REFTBTT: %u, DC %d", lo(ts), c);
  ubsp_wlan_progress(0xAA);
  ubsp_trace_event(0x44);
  const uint64_t offset = r16(bss + UB_TS_OFFSET);
  const uint64_t bi = bi_us(bss);
  const uint64_t d = r8(bss + UB_DTIM);
  const uint64_t p = d * bi;
  if (ts < offset || bi == 0 || d == 0) {
    ubsp_ulog_printf(0, "UW:No Adjust Ref TBTT");
    return 0;
  }
  uint64_t t = ts - offset;
  if (d > 1 && c > 0 && c < d) {
    if (t < (d - c) * bi) {
      ubsp_ulog_printf(0, "UW:No Adjust Ref TBTT");
      return 0;
    }
    t -= (d - c) * bi;
  }
  const uint32_t tolerance = lo(offset) + r16(bss + UB_TS_TOLERANCE) + r32(bss + UB_AIR_TIME);
  uint64_t ref = r64(bss + UB_REF_TBTT);
  uint32_t result = 0;
  if (ref == 0) {
    ref = t % p;
    w64(bss + UB_REF_TBTT, ref);
    ubsp_ulog_printf(2, "UW:AREFTBTT END %u %u", lo(ref), lo(ref >> 32));
    return 0;
  }
  const uint64_t now = ubsp_wlan_tsf(bss);
  uint64_t a = ubsp_wlan_grid_at_or_after(t, p, now);
  const uint64_t b = ubsp_wlan_grid_at_or_after(ref, p, now);
  if (b < a && a - b > 3 * bi / 4) a -= p;
  if (a < b) {
    const uint64_t diff = b - a;
    uint64_t shift = diff;
    if (diff > bi / 2) {
      const uint64_t k = diff / bi, rem = diff - k * bi;
      if (k >= d) {
        ubsp_ulog_printf(2, "UW:AREFTBTT Large Bcn Int %u %u", lo(diff), lo(bi));
        ubsp_ulog_printf(2, "UW:AREFTBTT %u %u", lo(a), lo(b));
        ubsp_ulog_printf(1, "UW:AREFTBTT %u", lo(ref));
        return 0;
      }
      if (rem >= bi / 8 && bi - rem >= bi / 8) {
        ubsp_ulog_printf(2, "UW:AREFTBTT DTIM REALIGN %u %u", lo(diff), lo(rem));
        ubsp_ulog_printf(2, "UW:AREFTBTT %u %u", lo(a), lo(b));
        ubsp_ulog_printf(1, "UW:AREFTBTT %u", lo(ref));
        return 0;
      }
      shift = k * bi + (bi - rem < bi / 8 ? bi : 0);
      ubsp_ulog_printf(2, "UW:AREFTBTT DTIM REALIGN %u %u", lo(diff), lo(shift));
    }
    if (ref <= shift) ref += p;
    ref -= shift;
    w64(bss + UB_REF_TBTT, ref);
    w16(bss + UB_REF_SHIFT, lo(shift));
    set_listen(bss, listen(bss) & ~UL_EARLY);
    w32(bss + UB_EARLY_OFFSET, 0);
  } else {
    uint32_t m = 0;
    const uint32_t good = ubsp_wlan_history_good(bss, &m);
    if (good > 39 && m > tolerance && m - tolerance >= a - b) {
      ref = t % p;
      if (!ref) ref = p;
      w64(bss + UB_REF_TBTT, ref);
      w16(bss + UB_REF_SHIFT, 0);
      for (uint32_t i = 0; i < 50; ++i) w32(bss + UB_HISTORY + 4 * i, 0);
      ubsp_ulog_printf(2, "UW:AREFTBTT EHIST %u %u", m, tolerance);
      result = 1;
    }
  }
  ubsp_ulog_printf(2, "UW:AREFTBTT END %u %u", lo(ref), lo(ref >> 32));
  return result;
}

void ubsp_wlan_irq(uint32_t) {
  const uint32_t r = rec();
  if (r32(r + UW_STATE) & UW_STATE_OFF) return;
  bool all = true, unhandled = false;
  uint32_t status = 0, handled = 0;
  for (uint32_t n = 0; n < kEventBound; ++n) {
    status = r32(UW_REG_INT_STATUS);
    if (!status) break;
    if (pending_without_beacon()) return;
    bump(UW_COUNTERS + UWN_INTERRUPTS);
    if (status >> 12 & 1) {
      if (!beacon_events()) {
        all = false;
        unhandled = true;
        break;
      }
      w32(UW_REG_INT_ACK, 1u << 12);
    } else if (status >> 25 & 1) {
      if (!wq_events()) {
        all = false;
        unhandled = true;
        break;
      }
      w32(UW_REG_INT_ACK, 1u << 25);
    } else {
      ubsp_wlan_progress(0x9F);
      ubsp_trace_event(0x39);
      all = false;
      unhandled = true;
      break;
    }
    ++handled;
    if (r8(r + UW_PENDING)) break;
  }
  if (all) return;
  ubsp_ulog_printf(2, "UW:WIRQ Handler: Intr Handle %d, IRQ Status %d", handled, status);
  if (unhandled && !r8(r + UW_PENDING) && status) ubsp_wlan_jump(UW_REASON_INTERRUPT, r32(UW_COUNTERS + 44), 0);
}
