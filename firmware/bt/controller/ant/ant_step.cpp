// The channel engine's step machine, run from the frame interrupt at each ANT
// window: the scheduling step that picks the channel using the radio next, the
// waits that post the radio windows, the time advance of every open channel after
// an exchange, and the choice of the exchange's next step.
#include <cstring>

#include "ant.h"
#include "ant_baseband.h"

namespace {

AntStep& S = ant_step;

bool is_slave_searching(const AntChannel& c) { return !ant_is_master(c) && ant_state(c) == ANT_STATE_SEARCHING; }
bool is_tracking(const AntChannel& c) { return ant_state(c) == ANT_STATE_TRACKING; }
uint8_t prio(uint8_t ch) { return ant_channels[ch].search_priority >> 1; }

// A wait until engine time t: posts the window of the running state's kind, or,
// while continuing (or when t already passed and the engine is not idle-waiting),
// only records the time and goes on. True when the machine goes on at once.
bool wait_until(uint16_t t, uint8_t kind) {
  const bool changed = t != S.target;
  S.target = t;
  if (S.cont) {
    S.now = t;
    return true;
  }
  if (static_cast<uint16_t>(t - S.now) > 0x8000 && !S.idle) {
    S.now = t;
    S.cont = 1;
    return true;
  }
  const bool window = kind == 2 || kind == 3 || kind == 4 || kind == 5 || kind == 8 || kind == 9 || kind == 12;
  if (!window) {
    S.now = t;
    return true;
  }
  if (changed || !S.waiting) ant_bb_window(kind);
  return false;
}

// The search channel: the present one keeps it unless another searching slave has
// a strictly higher priority; its sharing cycles used up, the next searching slave
// with sharing enabled and a priority not lower takes over.
void choose_search(void) {
  uint8_t cur = ant_engine.search;
  if (cur < ANT_CHANNELS && !is_slave_searching(ant_channels[cur])) cur = 0xFF;
  uint8_t best = cur;
  for (uint8_t ch = 0; ch < ANT_CHANNELS; ++ch)
    if (is_slave_searching(ant_channels[ch]) && (best == 0xFF || prio(ch) > prio(best))) best = ch;
  if (best != 0xFF && best == cur) {
    ++S.share_count;
    if (S.share_count > ant_channels[best].sharing_cycles || ant_channels[best].sharing_cycles == 0) {
      for (uint8_t i = 1; i < ANT_CHANNELS; ++i) {
        const uint8_t ch = static_cast<uint8_t>((best + i) % ANT_CHANNELS);
        const AntChannel& c = ant_channels[ch];
        if (is_slave_searching(c) && c.sharing_cycles && prio(ch) >= prio(best)) {
          best = ch;
          break;
        }
      }
    }
  }
  if (best == ant_engine.search) return;
  S.share_count = 0;
  if (cur != 0xFF) {
    AntChannel& lost = ant_channels[cur];
    if (lost.lp_search) {
      ant_cx_activity_end(cur, 3);
    } else {
      lost.search_priority |= 1;
      ant_cx_activity_end(cur, 4);
    }
    lost.lp_search = 0;
  }
  ant_engine.search = best;
  if (best == 0xFF) return;
  AntChannel& c = ant_channels[best];
  c.next_time = static_cast<uint16_t>(S.now + 9);
  c.lp_search = c.lp_search_timeout != 0 && !(c.search_priority & 1);
  ant_cx_activity(best, c.lp_search ? 3 : 4);
}

// The scheduling step: the channel with the smallest distance from now + 9 to its
// next time becomes the current one (ties: the higher index).
uint8_t schedule(void) {
  const uint16_t e = static_cast<uint16_t>(S.now + 9);
  S.mark = 0xFFFF;
  choose_search();
  const uint8_t search = ant_engine.search;
  uint16_t best_d = 0xFFFF, tracking_d = 0xFFFF;
  uint8_t chosen = 0xFF, waiting_master = 0xFF;
  for (uint8_t ch = 0; ch < ANT_CHANNELS; ++ch) {
    AntChannel& c = ant_channels[ch];
    if (ant_is_master(c) && ant_state(c) == ANT_STATE_SEARCHING) waiting_master = ch;
    if (!is_tracking(c) && ch != search) continue;
    // A transfer request waiting in the data block escalates the next window.
    if (is_tracking(c) && (c.data[0] & ANT_PF_TRANSFER)) {
      if (c.cx.flags & 1) (ant_is_master(c) ? c.cx.master_time : c.cx.slave_time) = ant_is_master(c) ? c.cx.t1 : c.cx.t2;
      if ((c.cx.flags & 2) && c.cx.a) c.cx.window_count = static_cast<uint8_t>(c.cx.a - 1);
    }
    uint16_t d = static_cast<uint16_t>(c.next_time - e);
    if (d >= 0x8000) d = 0;  // already due
    if (ch == search) {
      d = d > 30 ? static_cast<uint16_t>(d - 30) : 0;
      if (c.lp_search) d = static_cast<uint16_t>(d + 90);
    } else {
      if (c.flags & ANT_CF_COLLIDED) d = d > 320 ? static_cast<uint16_t>(d - 320) : 0;
      if (d < tracking_d) tracking_d = d;
    }
    if (d <= best_d) {
      best_d = d;
      chosen = ch;
    }
  }
  bool master_started = false;
  if (waiting_master != 0xFF && (tracking_d > 204)) {
    if (search != 0xFF) {
      AntChannel& sc = ant_channels[search];
      while (static_cast<uint16_t>(sc.next_time - e) < 181 || static_cast<uint16_t>(sc.next_time - e) >= 0x8000)
        sc.next_time = static_cast<uint16_t>(sc.next_time + (sc.waveform ? sc.waveform : 1));
    }
    ant_channels[waiting_master].next_time = static_cast<uint16_t>(S.now + 189);
    chosen = waiting_master;
    master_started = true;
  }
  if (!master_started && best_d > 35) S.idle = 1;
  S.mark = best_d;
  if (chosen == search && search != 0xFF && ant_channels[search].lp_search) S.mark = static_cast<uint16_t>(S.mark - 90);
  return chosen;
}

// Loads the current channel; its step kind is the next state.
uint8_t load(uint8_t ch) {
  AntChannel& c = ant_channels[ch];
  ant_engine.current = ch;
  S.alt = 0;
  uint8_t kind = ant_state(c);
  if (ant_is_master(c)) {
    kind = static_cast<uint8_t>(kind + 6);
    c.data[0] |= 0x08;
  }
  S.kind = kind;
  S.mark = ant_is_master(c) ? static_cast<uint16_t>(c.next_time - 3) : c.next_time;
  S.search_quarters = static_cast<uint8_t>(c.waveform / 8192);
  return kind;
}

// Whether two periods beat slowly: the longer modulo the shorter, folded to the
// nearer multiple, leaves at most 4 ticks.
bool slow_beat(uint16_t a, uint16_t b) {
  if (!a || !b) return false;
  const uint16_t lo = a < b ? a : b, hi = a < b ? b : a;
  uint16_t r = static_cast<uint16_t>(hi % lo);
  if (r > lo / 2) r = static_cast<uint16_t>(lo - r);
  return r <= 4;
}

// Search time of a channel: the 8192-tick boundaries a step crosses.
void account_search(uint8_t ch, uint16_t from, uint16_t step) {
  const uint32_t sum = static_cast<uint32_t>(from) + step;
  const uint8_t crossed = static_cast<uint8_t>(((sum & 0xFFFF) >> 13) - (from >> 13) + (sum > 0xFFFF ? 8 : 0));
  const AntChannel& me = ant_channels[ch];
  for (uint8_t i = 0; i < ANT_CHANNELS; ++i) {
    AntChannel& c = ant_channels[i];
    if (i != ch && !(c.sharing_cycles && me.sharing_cycles && c.search_priority >> 1 == me.search_priority >> 1 &&
                     is_slave_searching(c)))
      continue;
    c.search_quarters = static_cast<uint8_t>(c.search_quarters + crossed);
  }
}

// After each exchange: every open channel whose next time falls within the span
// since the advance mark moves on by its period (tracking) or waveform (searching).
void time_advance(uint8_t next_state) {
  const uint8_t cur = ant_engine.current;
  const uint16_t e = static_cast<uint16_t>(S.now + (next_state == ANT_STEP_SCHEDULE ? 21 : 9));
  if (cur < ANT_CHANNELS && (ant_channels[cur].flags & ANT_CF_COLLIDED)) S.mark = static_cast<uint16_t>(S.mark - 320);
  const uint16_t span = static_cast<uint16_t>(e - S.mark);
  bool corrected = false;
  for (uint8_t ch = 0; ch < ANT_CHANNELS; ++ch) {
    AntChannel& c = ant_channels[ch];
    const uint8_t state = ant_state(c);
    if (state < ANT_STATE_SEARCHING) continue;
    if (ant_is_master(c) && state == ANT_STATE_SEARCHING) continue;
    const bool search = ch == ant_engine.search;
    if (state == ANT_STATE_SEARCHING && !search) continue;
    const uint32_t limit = span + (search && c.lp_search ? 90u : 0u);
    if (static_cast<uint16_t>(e - c.next_time) > limit) continue;
    if (state == ANT_STATE_TRACKING) {
      c.next_time = static_cast<uint16_t>(c.next_time + c.period);
      if (ch == cur) {
        c.skips = 0;
        continue;
      }
      ant_engine_queue_event(ch, ANT_EV_CHANNEL_COLLISION);
      c.cx.slave_time = c.cx.master_time = 0xFFFF;
      c.cx.window_count = 0xFE;
      if (++c.skips >= 2) c.flags |= ANT_CF_COLLIDED;
      if (!corrected && cur < ANT_CHANNELS && ant_state(ant_channels[cur]) == ANT_STATE_TRACKING &&
          slow_beat(c.period, ant_channels[cur].period)) {
        AntChannel& k = ant_channels[cur];
        if (ant_is_master(k)) k.next_time = static_cast<uint16_t>(k.next_time - 3);
        else k.data[0] |= 0x04;
        corrected = true;
      }
    } else {
      do {
        const uint16_t from = c.next_time;
        c.next_time = static_cast<uint16_t>(c.next_time + (c.waveform ? c.waveform : 1));
        account_search(ch, from, c.waveform);
      } while (static_cast<uint16_t>(e - c.next_time) < 0x8000);
    }
  }
  S.mark = e;
  if (cur < ANT_CHANNELS) ant_channels[cur].flags &= ~ANT_CF_COLLIDED;
}

// The packet length of an active advanced burst as the exchange turns: the
// agreed one for the sender's packets, 13 for the receiver's acknowledgements.
// The hop counter moves on once per exchange, on each side before its next data
// packet (the sender before sending it, the receiver after its acknowledgement),
// so a packet and its acknowledgement share a channel and both sides stay in
// step through repeats.
void adv_length(bool to_transmit) {
  AntTransfer& x = ant_transfer;
  if (!x.adv_active || !x.adv_length) return;
  const bool sender = (ant_engine.transfer_state & 4) != 0;
  const bool data_next = to_transmit == sender;
  ant_engine.packet_length = data_next ? x.adv_length : uint8_t{13};
  if (data_next && x.hopping) x.hop_counter = ant_hop_next(x.hop_counter);
}

bool any_open(void) {
  for (const AntChannel& c : ant_channels)
    if (ant_state(c) >= ANT_STATE_SEARCHING) return true;
  return false;
}

// Close requests of the step (the current channel's, or a search time-out's).
void handle_closes(void) {
  for (uint8_t ch = 0; ch < ANT_CHANNELS; ++ch) {
    AntChannel& c = ant_channels[ch];
    if (!c.close_request) continue;
    c.close_request = 0;
    if (ant_state(c) < ANT_STATE_SEARCHING) continue;
    if (ant_engine.search == ch) {
      ant_cx_activity_end(ch, (c.search_priority & 1) || !c.lp_search ? 4 : 3);
      ant_engine.search = 0xFF;
    } else {
      ant_cx_activity_end(ch, 0);
    }
    if (ant_engine.current == ch && (ant_engine.transfer_state & 3)) ant_transfer_end(ch, false);
    const bool pending = (c.data[0] & ANT_PF_TRANSFER) != 0;
    c.status = static_cast<uint8_t>((c.status & ~3u) | ANT_STATE_ASSIGNED);
    c.data[0] = ANT_PF_HOST;
    c.lp_search = 0;
    if (ant_engine.current == ch) ant_engine.current = 0xFF;
    ant_engine_queue_event(ch, ANT_EV_CHANNEL_CLOSED);
    if (pending) ant_engine_queue_event(ch, ANT_EV_TRANSFER_TX_FAILED);
  }
}

}  // namespace

void ant_engine_step(void) {
  if (!ant_engine.running || S.waiting) return;
  // A new run takes the last window instant as its reference.
  S.ref_clock = S.instant;
  S.ref_fraction = S.instant_fraction;
  S.now = S.target;
  S.last_sync = S.now;
  for (int guard = 0; guard < 64; ++guard) {
    S.cont = 0;
    const uint8_t ch = ant_engine.current;
    AntChannel* c = ch < ANT_CHANNELS ? &ant_channels[ch] : nullptr;
    switch (S.state) {
      case ANT_STEP_SEARCH:
        S.mark = static_cast<uint16_t>(S.mark - 30);
        S.step_length = 41;
        [[fallthrough]];
      case ANT_STEP_TRACK:
      case ANT_STEP_MASTER_SEARCH: {
        const uint8_t kind = S.state;
        c->cx.level = ant_cx_evaluate(ch);
        S.state = ANT_STEP_RX_OPEN;
        if (!wait_until(c->next_time, kind)) return;
        S.cont = 1;
        break;
      }
      case ANT_STEP_RX_REPLY:
      case ANT_STEP_RX_TRANSFER: {
        const uint8_t kind = S.state;
        S.state = ANT_STEP_RX_OPEN;
        if (!wait_until(static_cast<uint16_t>(S.now + S.delay), kind)) return;
        S.cont = 1;
        break;
      }
      case ANT_STEP_MASTER:
        c->cx.level = ant_cx_evaluate(ch);
        S.state = ANT_STEP_TX;
        if (!wait_until(static_cast<uint16_t>(c->next_time + 50), ANT_STEP_MASTER)) return;
        S.cont = 1;
        break;
      case ANT_STEP_TX:
        S.state = ANT_STEP_BUILD;
        if (!(c->data[0] & 0x08)) {
          // A reply waits the delay the exchange chose, else the default spacing.
          const uint16_t d = S.delay ? S.delay : uint16_t{S.alt ? uint16_t{13} : uint16_t{30}};
          S.delay = 0;
          if (!wait_until(static_cast<uint16_t>(S.now + d), ANT_STEP_TX)) return;
        }
        S.cont = 1;
        break;
      case ANT_STEP_BUILD:
        ant_prepare_tx();
        ant_build_tx_packet();
        c->data[0] &= static_cast<uint8_t>(~0x08u);
        S.state = ANT_STEP_NEXT;
        // The packet goes out in this window; the step ends here.
        return;
      case ANT_STEP_RX_OPEN:
        if (S.cont) S.idle = 0;
        else ant_build_rx();
        S.window_start = S.now;
        S.now = static_cast<uint16_t>(S.now + S.step_length);
        S.target = S.now;
        ant_time_to_clock(S.now, &S.instant, &S.instant_fraction);
        S.received = 0;
        S.state = ANT_STEP_RX_END;
        return;
      case ANT_STEP_RX_END:
        S.cont = 1;
        (void)wait_until(static_cast<uint16_t>(S.now + 14), 0);
        ant_rx_process();
        S.state = ANT_STEP_NEXT;
        break;
      case ANT_STEP_NEXT: {
        S.cont = 1;
        ant_next_step();
        const uint8_t next = S.state;
        time_advance(next);
        handle_closes();
        if (next != ANT_STEP_SCHEDULE && ant_engine.current == 0xFF) S.state = ANT_STEP_SCHEDULE;
        if (!any_open()) {
          ant_engine_stop();
          return;
        }
        break;
      }
      default: {
        if (!ant_engine.running) return;
        S.cont = 1;
        (void)wait_until(static_cast<uint16_t>(S.now + 12), 0);
        const uint8_t chosen = schedule();
        if (chosen == 0xFF) {
          ant_engine_stop();
          return;
        }
        S.state = load(chosen);
        break;
      }
    }
    if (!S.cont) return;
  }
}

void ant_next_step(void) {
  const bool running = (ant_engine.transfer_state & 3) != 0;
  uint8_t kind = S.kind;
  const uint8_t ch = ant_engine.current;
  uint8_t state = ANT_STEP_SCHEDULE;
  uint16_t delay = 13;
  if (ch < ANT_CHANNELS && ant_engine.search != 0xFF && ant_engine.search < ANT_CHANNELS &&
      !ant_channels[ant_engine.search].lp_search && ant_engine.search != ch)
    kind = 0;
  const uint8_t k = S.k;
  if (!running) {
    switch (kind) {
      case 5:
        if (S.reply_due) {
          state = ANT_STEP_TX;
          delay = S.alt ? 32 : 13;
          if (S.alt) S.k = 6;
        }
        break;
      case 6:
        if (S.reply_due) {
          state = ANT_STEP_TX;
          delay = static_cast<uint16_t>((S.alt ? 0x25 : 0x16) - 2 * k);
          S.k = 5;
        }
        break;
      case 9:
        if (!(ant_channels[ch].data[0] & ANT_PF_SEQUENCE)) {
          state = ANT_STEP_RX_REPLY;
          delay = 0x35;
        }
        break;
      case 10: state = ANT_STEP_RX_REPLY; delay = S.alt ? 0x3A : 0x60; break;
      case 11: state = ANT_STEP_RX_REPLY; delay = S.alt ? 0x4A : 0x5F; break;
      default: break;
    }
  } else {
    switch (kind) {
      case 5:
        state = ANT_STEP_TX;
        delay = 7;
        adv_length(true);
        break;
      case 6:
        state = ANT_STEP_TX;
        delay = static_cast<uint16_t>((S.alt ? 0x25 : 0x16) - 2 * k);
        S.k = 5;
        break;
      case 9:
        state = ANT_STEP_RX_TRANSFER;
        delay = 0x35;
        break;
      case 12:
        if ((ant_engine.transfer_state & 4) || !(ant_transfer.tx_flags & ANT_PF_LAST)) {
          state = ANT_STEP_RX_TRANSFER;
          delay = static_cast<uint16_t>((S.alt ? 0x23 : 0x38) - k);
          adv_length(false);
        } else if (ch < ANT_CHANNELS) {
          // The receiving side acknowledged the last packet: the transfer is done.
          ant_transfer_end(ch, true);
        }
        break;
      default:
        if (ch < ANT_CHANNELS) ant_transfer_end(ch, false);
        break;
    }
  }
  if (state == ANT_STEP_TX || state == ANT_STEP_RX_REPLY || state == ANT_STEP_RX_TRANSFER) S.kind = state;
  S.state = state;
  S.delay = delay;
  if (state == ANT_STEP_SCHEDULE) S.now = static_cast<uint16_t>(S.now + delay);
  S.next_delay = 16;
  S.step_length = 21;
}
