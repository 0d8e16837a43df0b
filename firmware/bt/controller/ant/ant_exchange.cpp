// One packet of the current channel: what it carries, its air bytes and radio
// settings, the receiver's programming, the check of a received packet and its
// handling by the kind of the step that owned the window.
#include <cstring>

#include "ant.h"
#include "bt_config.h"

namespace {

AntStep& S = ant_step;
// Kind 2, sender, host-must-supply saved, retry count 5 in bits 4-7: a first
// packet that goes unanswered ends the transfer at once.
constexpr uint8_t kSenderStart = 0x5E;
uint8_t g_marker;                        // this packet is the collision-correction marker

bool transfer_running() { return (ant_engine.transfer_state & 3) != 0; }

int8_t rssi_offset() {
  const uint8_t* item = BT_CFG_Item(ANT_CFG_ITEM);
  return item ? static_cast<int8_t>(item[ANT_CFG_RSSI_OFFSET]) : 0;
}

// Ticks from clock a to clock b ({half-slots, 1/16 us}); negative spans read as 0.
uint16_t ticks_between(uint32_t a, uint32_t a_frac, uint32_t b, uint32_t b_frac) {
  uint32_t half = (b - a) & 0x0FFFFFFF;
  if (half >= (1u << 27)) return 0;
  int32_t frac = static_cast<int32_t>(b_frac) - static_cast<int32_t>(a_frac);
  if (frac < 0) {
    if (!half) return 0;
    --half;
    frac += 5000;
  }
  const uint64_t us = static_cast<uint64_t>(half) * 625 / 2 + static_cast<uint32_t>(frac) / 16;
  return static_cast<uint16_t>(us * 512 / 15625);
}

// The received id against the channel's (after acquisition it holds the master's).
bool id_matches(const AntChannel& c, const uint8_t* rx) {
  const uint16_t dev = static_cast<uint16_t>(c.id[0] | c.id[1] << 8);
  if (dev && (c.id[0] != rx[0] || c.id[1] != rx[1])) return false;
  if ((c.id[2] & 0x7F) && (c.id[2] & 0x7F) != (rx[2] & 0x7F)) return false;
  if (c.id[3] && !(c.ext_assign & 2) && c.id[3] != rx[3]) return false;
  return true;
}

void to_host(uint8_t ch, const uint8_t* rx, int8_t rssi) {
  AntChannel& c = ant_channels[ch];
  std::memcpy(c.received, rx, 13);
  c.last_rssi = rssi;
  if (ant_engine.per.armed) return;
  c.flags |= ANT_CF_MSG_WAITS;
  ant_engine_queue_event(ch, ANT_EV_RX_DATA);
}

// A received transfer packet through the analysis and the state machine; 1 when the
// exchange continues.
uint8_t transfer(uint8_t ch, const uint8_t* rx) {
  AntChannel& c = ant_channels[ch];
  const uint8_t r = rx[4];
  S.alt = (r & ANT_PF_HOST) != 0;
  if (!transfer_running()) ant_transfer.tx_flags = c.data[0];
  uint8_t result = ant_transfer_check(r);
  ant_transfer.neg_built = 0;
  // A packet from the peer's transmit buffer during a transfer that negotiates
  // advanced burst goes through the negotiation, which may refuse it.
  if ((result == 2 || result == 4) && (r & 1) && (ant_transfer.from_buf || ant_engine.burst.negotiation_pending)) {
    const uint8_t neg = ant_adv_negotiate(rx, (ant_engine.transfer_state & 4) != 0, S.now, c.rf);
    if (neg) result = neg;
  } else if (!(r & 1)) {
    ant_engine.burst.negotiation_pending = 0;
    // A sender that does not negotiate gets the plain acknowledgement.
    if (!(ant_engine.transfer_state & 4)) ant_transfer.from_buf = 0;
  }
  // The state machine delivers the data; the packet stays for the host message.
  if (result == 0 || result == 1 || result == 2 || result == 4) {
    std::memcpy(c.received, rx, 13);
    if (ant_engine.packet_length > 13 && !(ant_engine.transfer_state & 4)) ant_adv_take_rx(ch, rx);
  }
  if (result == 1 && ant_engine.adv.enable && !(r & ANT_PF_LAST)) ant_adv_capabilities(rx);
  const uint8_t more = ant_transfer_step(ch, result, r);
  S.reply_due = (r & ANT_PF_TRANSFER) != 0 && !(c.status & ANT_TYPE_RX_ONLY);
  return more;
}

}  // namespace

void ant_prepare_tx(void) {
  const uint8_t ch = ant_engine.current;
  AntChannel& c = ant_channels[ch];
  g_marker = 0;
  if (transfer_running() || !ant_is_master(c)) return;
  if (c.data[0] & 0x04) {
    c.data[0] &= static_cast<uint8_t>(~0x04u);
    g_marker = 1;
    return;
  }
  if ((c.ext_assign & 4) && !(c.data[0] & ANT_PF_TRANSFER) && (c.flags & ANT_CF_NEED_DATA))
    c.data[0] |= 0xA2;
  if (!(c.data[0] & ANT_PF_TRANSFER)) {
    ant_engine_queue_event(ch, ANT_EV_TX);
    c.flags |= ANT_CF_NEED_DATA;
    return;
  }
  ant_engine.transfer_state = kSenderStart;
  ant_transfer.from_buf = 0;
  ant_transfer.neg_built = 0;
  ant_transfer.saved_flags = ANT_PF_HOST;
  ant_transfer.tx_flags = static_cast<uint8_t>(c.data[0] & ~0x08u);
  ant_transfer.stall = ant_engine.adv.stall_count;
  if (!(c.data[0] & ANT_PF_LAST)) ant_engine_queue_event(ch, ANT_EV_TRANSFER_TX_START);
  ant_transfer.level = 2;
}

void ant_build_tx_packet(void) {
  const uint8_t ch = ant_engine.current;
  AntChannel& c = ant_channels[ch];
  uint8_t payload[13];
  std::memcpy(payload, c.id, 4);
  std::memcpy(payload + 4, c.data, 9);
  if (transfer_running()) payload[4] = static_cast<uint8_t>(ant_transfer.tx_flags | (c.data[0] & 0x08));
  if (g_marker) {
    payload[4] = 0x0C;
    for (int i = 0; i < 4; ++i) payload[i] ^= 0x55;
  }
  const uint16_t network = ant_engine.networks[c.network & 7];
  ant_radio.rf = ant_transfer.hopping ? ant_hop_channel(ant_transfer.hop_list, ant_transfer.hop_counter, c.rf) : c.rf;
  ant_radio.power = c.power;
  ant_sync_word(network, ant_radio.sync);
  const uint8_t* bytes = payload;
  uint32_t n = 13;
  if (transfer_running() && ant_transfer.from_buf && !g_marker) {
    // Negotiation answers and advanced-burst packets: the transmit buffer, whose
    // long payloads are whitened in place (a repeat only rewrites the flags).
    AntTransfer& x = ant_transfer;
    n = ant_engine.packet_length > sizeof x.tx_buf ? sizeof x.tx_buf : ant_engine.packet_length;
    x.tx_buf[4] = static_cast<uint8_t>(x.tx_flags | 0x01);
    ant_whiten(x.tx_buf, n, x.new_data != 0);
    bytes = x.tx_buf;
  }
  ant_radio.packet_length = static_cast<uint8_t>(ant_air_build(bytes, n, network, ant_radio.packet));
  ant_transfer.new_data = 0;
}

void ant_build_rx(void) {
  const uint8_t ch = ant_engine.current;
  AntChannel& c = ant_channels[ch];
  const uint16_t network = ant_engine.networks[c.network & 7];
  ant_radio.rf = ant_transfer.hopping ? ant_hop_channel(ant_transfer.hop_list, ant_transfer.hop_counter, c.rf) : c.rf;
  ant_radio.rx_length = static_cast<uint8_t>(ant_engine.packet_length + 2 - 7);
  ant_sync_word(network, ant_radio.sync);
  const uint32_t window = static_cast<uint32_t>(S.step_length) * 61 / 2;
  ant_radio.rx_window_us = static_cast<uint16_t>(window > 120 ? window - 120 : 0);
  ant_radio.rx_count = 0;
  S.k = 3;
  S.open_clock = S.instant;
  S.open_fraction = S.instant_fraction;
}

void ant_rx_done(void) {
  const uint8_t ch = ant_engine.current;
  S.received = 0;
  if (ch >= ANT_CHANNELS) return;
  AntChannel& c = ant_channels[ch];
  if (transfer_running() && (c.flags & ANT_CF_MSG_WAITS)) return;
  const uint32_t n = ant_engine.packet_length;
  if (n > sizeof S.rx || ant_radio.rx_count != n + 2) return;
  uint8_t payload[30];
  if (!ant_air_check(ant_radio.rx_air, n, ant_engine.networks[c.network & 7], payload)) return;
  const uint16_t air = static_cast<uint16_t>(((16 * n + 33) * 4297) >> 18);
  const uint16_t rx_time = static_cast<uint16_t>(
      S.window_start + ticks_between(S.open_clock, S.open_fraction, ant_radio.rx_clock, ant_radio.rx_fraction) + air);
  S.received = 1;
  S.last_rx = rx_time;
  S.k = 1;
  const uint16_t end = static_cast<uint16_t>(S.window_start + S.step_length);
  const uint16_t before = static_cast<uint16_t>(end - rx_time);
  if (before > 0 && before < 0x8001)
    S.k = static_cast<uint8_t>(1 + static_cast<uint16_t>(before - 1) / 2 + (n - 13) / 8);
  if (n > 13) ant_whiten(payload, n, true);
  std::memcpy(S.rx, payload, n);
  S.rx_flags = payload[4];
  c.last_rssi = static_cast<int8_t>(ant_radio.rx_rssi + rssi_offset());
}

void ant_rx_process(void) {
  const uint8_t ch = ant_engine.current;
  if (ch >= ANT_CHANNELS) return;
  AntChannel& c = ant_channels[ch];
  S.reply_due = 0;
  const bool good = S.received != 0;
  switch (S.kind) {
    case ANT_STEP_SEARCH:
      if (good && (S.rx[4] & 0x08)) {
        const uint8_t won = ant_acquire(S.rx, c.last_rssi, S.last_rx);
        if (won < ANT_CHANNELS) ant_channels[won].last_rssi = c.last_rssi;
      }
      if (ant_state(c) == ANT_STATE_SEARCHING) ant_search_timeouts(ch);
      break;
    case ANT_STEP_TRACK:
      if (good && id_matches(c, S.rx)) {
        c.next_time = static_cast<uint16_t>(S.last_rx + c.period - 21);
        c.search_quarters = 0;
        S.kind = 6;
        if (c.status & ANT_TYPE_RX_ONLY) to_host(ch, S.rx, c.last_rssi);
        else (void)transfer(ch, S.rx);
      } else {
        const bool was_running = transfer_running();
        if (ant_rx_failure(ch) == ANT_EV_RX_FAIL_GO_TO_SEARCH && was_running) ant_transfer_end(ch, false);
      }
      break;
    case ANT_STEP_RX_REPLY:
      if (good && id_matches(c, S.rx) && !(S.rx[4] & 0x0C)) {
        S.kind = 10;
        if (transfer(ch, S.rx)) S.kind = 5;
      }
      break;
    case ANT_STEP_RX_TRANSFER:
      if (good && id_matches(c, S.rx)) {
        if (!transfer(ch, S.rx)) S.kind = ant_is_master(c) ? 11 : 0;
      } else if (transfer_running()) {
        // No answer: the packet is sent again while retries last.
        if (!ant_transfer_step(ch, 3, ant_transfer.tx_flags)) S.kind = ant_is_master(c) ? 11 : 0;
      }
      break;
    case ANT_STEP_MASTER_SEARCH:
      if (!good) {
        c.next_time = static_cast<uint16_t>(c.next_time + c.period - 40);
        c.status = static_cast<uint8_t>((c.status & ~3u) | ANT_STATE_TRACKING);
        ant_cx_activity_end(ch, 0);
        ant_cx_activity(ch, 0);
      }
      break;
    default: break;
  }
}
