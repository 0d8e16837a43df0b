// The engine's judgement of what a window brought: a tracking channel's missed
// packets, and which searching slave channel acquires a received packet.
#include <cstring>

#include "ant.h"

namespace {

// A channel id against the packet's: zero fields are wildcards.
bool id_matches(const AntChannel& c, const uint8_t* rx, bool compare_transmission) {
  const uint16_t dev = static_cast<uint16_t>(c.id[0] | c.id[1] << 8);
  const uint16_t rx_dev = static_cast<uint16_t>(rx[0] | rx[1] << 8);
  if (compare_transmission && c.id[3] != 0 && c.id[3] != rx[3]) return false;
  const uint8_t type = c.id[2] & 0x7F;
  if (type != 0 && type != (rx[2] & 0x7F)) return false;
  // The top bit of the type byte counts only when the device number is a wildcard; a channel that
  // names its device matches whatever that bit holds.
  if (dev == 0) return (c.id[2] & 0x80) == (rx[2] & 0x80);
  return dev == rx_dev;
}

bool list_accepts(const AntChannel& c, const uint8_t* rx) {
  // The low three bits give the entry count, of which at most 4 are read; bit 7 makes the list
  // exclude its matches. An empty list accepts everything, whichever way bit 7 stands.
  const uint8_t size = c.list_size & 7;
  if (size == 0) return true;
  bool any = false;
  for (uint8_t i = 0; i < size && i < 4; ++i) {
    bool match = true;
    for (int b = 0; b < 4; ++b)
      if (c.list[i][b] != 0 && c.list[i][b] != rx[b]) match = false;
    any = any || match;
  }
  return (c.list_size & 0x80) ? !any : any;
}

}  // namespace

// Misses add up in search_quarters, which also times a search, so it is zeroed on the fall back to
// searching. From zero, periods above 0x745D give up on the fourth miss; others add period / 256
// each time: 8192 adds 32, and the eighth miss reaches 256.
uint8_t ant_rx_failure(uint8_t ch) {
  AntChannel& c = ant_channels[ch];
  bool to_search;
  if (c.period > 0x745D) {
    c.search_quarters = static_cast<uint8_t>(c.search_quarters + 1);
    to_search = c.search_quarters > 3;
  } else {
    const uint32_t step = c.period / 256 ? c.period / 256 : 1;
    const uint32_t sum = c.search_quarters + step;
    c.search_quarters = static_cast<uint8_t>(sum);
    to_search = sum > 255;
  }
  if (!to_search) {
    ant_engine_queue_event(ch, ANT_EV_RX_FAILED);
    return ANT_EV_RX_FAILED;
  }
  c.status = static_cast<uint8_t>((c.status & ~3u) | ANT_STATE_SEARCHING);
  c.search_quarters = c.search_units = 0;
  if (ant_engine.per.armed) ++ant_engine.per.searches_lost;
  ant_engine_queue_event(ch, ANT_EV_RX_FAIL_GO_TO_SEARCH);
  return ANT_EV_RX_FAIL_GO_TO_SEARCH;
}

uint8_t ant_acquire(const uint8_t* rx, int8_t rssi, uint16_t reception_time) {
  // A packet that a tracking slave already matches is not offered to the searching channels.
  for (const AntChannel& c : ant_channels)
    if (!ant_is_master(c) && ant_state(c) == ANT_STATE_TRACKING && id_matches(c, rx, true)) return 0xFF;
  const uint8_t search = ant_engine.search;
  const AntChannel* sc = search < ANT_CHANNELS ? &ant_channels[search] : nullptr;
  const bool compare_transmission =
      !(ant_engine.current < ANT_CHANNELS && (ant_channels[ant_engine.current].ext_assign & 2));
  uint8_t winner = 0xFF;
  for (int ch = ANT_CHANNELS - 1; ch >= 0; --ch) {
    const AntChannel& c = ant_channels[ch];
    if (ant_is_master(c) || ant_state(c) != ANT_STATE_SEARCHING) continue;
    if (!id_matches(c, rx, compare_transmission)) continue;
    // Besides the search channel itself, only channels on its frequency and network can win, since
    // the window was tuned for it.
    if (ch != search && !(sc && c.rf == sc->rf && c.network == sc->network)) continue;
    if (!list_accepts(c, rx)) continue;
    if ((c.flags & ANT_CF_PROXIMITY) && rssi < c.proximity) continue;
    // The index runs downwards and a later match takes over only with ext_assign bit 0 clear. So
    // matches on 5 (clear) and 2 (set) leave 5 the winner.
    if (winner == 0xFF || !(c.ext_assign & 1)) winner = static_cast<uint8_t>(ch);
  }
  if (winner == 0xFF) return winner;
  AntChannel& w = ant_channels[winner];
  // With bit 0 set the channel takes the data but keeps its id and goes on searching.
  if (!(w.ext_assign & 1)) {
    std::memcpy(w.id, rx, 4);
    w.status = static_cast<uint8_t>((w.status & ~3u) | ANT_STATE_TRACKING);
    w.next_time = static_cast<uint16_t>(reception_time + w.period - 21);
    w.search_quarters = w.search_units = 0;
    ant_cx_activity(winner, 0);
    if (winner == search) {
      ant_cx_activity_end(winner, (w.search_priority & 1) ? 4 : 3);
      ant_engine.search = 0xFF;
    }
  }
  w.flags &= ~ANT_CF_PROXIMITY;
  if (!(rx[4] & ANT_PF_TRANSFER) && !(w.status & ANT_TYPE_SHARED)) {
    std::memcpy(w.received, rx, 13);
    w.last_rssi = rssi;
    if (!ant_engine.per.armed) {
      w.flags |= ANT_CF_MSG_WAITS;
      ant_engine_queue_event(winner, ANT_EV_RX_DATA);
    }
  }
  return winner;
}

// 3200 half slots of 312.5 us are 1000000 us, or 32768 ticks. The product needs 64 bits; the
// result wraps with engine time.
uint16_t ant_ticks_from_clock(uint32_t half_slots, uint32_t fraction) {
  const uint64_t us = static_cast<uint64_t>(half_slots) * 625 / 2 + fraction / 16;
  return static_cast<uint16_t>(us * 512 / 15625);
}

// Ten quarters make one unit, so 23 leave two units and 3 quarters. When the low-priority phase
// runs out, the units restart from zero for the next phase, or the channel closes if
// search_timeout is 0.
void ant_search_timeouts(uint8_t ch) {
  AntChannel& c = ant_channels[ch];
  if (c.lp_search_timeout == 0xFF) return;
  while (c.search_quarters >= 10 && !c.close_request) {
    c.search_quarters = static_cast<uint8_t>(c.search_quarters - 10);
    c.search_units = static_cast<uint8_t>(c.search_units + 1);
    if (c.lp_search) {
      if (c.search_units < c.lp_search_timeout) continue;
      c.lp_search = 0;
      c.search_units = 0;
      ant_cx_activity_end(ch, 3);
      if (c.search_timeout == 0) {
        c.close_request = 1;
        ant_engine_queue_event(ch, ANT_EV_SEARCH_TIMEOUT);
      } else {
        ant_cx_activity(ch, 4);
      }
    } else if (c.search_timeout != 0xFF && c.search_units >= c.search_timeout) {
      c.close_request = 1;
      ant_engine_queue_event(ch, ANT_EV_SEARCH_TIMEOUT);
    }
  }
}
