// The ANT channel engine's command side: eight channels with their parameters,
// the event queue towards the host, the network values and their keys.
#include <cstring>

#include "ant.h"
#include "bt_buf.h"
#include "bt_config.h"
#include "bt_core.h"

AntChannel ant_channels[ANT_CHANNELS];
// At power-up every record is zero; "no channel" marks are 0xFF.
AntEngine ant_engine = [] {
  AntEngine e{};
  e.current = e.search = 0xFF;
  e.burst.owner = 0xFF;
  return e;
}();

namespace {

// The engine lock: the step side in the frame interrupt reads what these commands
// change.
struct Locked {
  Locked() { BT_BufLock(); }
  ~Locked() { BT_BufUnlock(); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
};

uint16_t cfg_u16(uint16_t at) {
  const uint8_t* item = BT_CFG_Item(ANT_CFG_ITEM);
  return item ? static_cast<uint16_t>(item[at] | item[at + 1] << 8) : 0;
}

bool valid(uint8_t ch) { return ch < ANT_CHANNELS; }

bool any_open() {
  for (const AntChannel& c : ant_channels)
    if (ant_state(c) >= ANT_STATE_SEARCHING) return true;
  return false;
}

// Frequency agility: RF moves first -> second -> third -> first.
void agility_switch(AntChannel& c) {
  if (c.rf == c.agility[0]) c.rf = c.agility[1];
  else if (c.rf == c.agility[1]) c.rf = c.agility[2];
  else c.rf = c.agility[0];
}

void agility_on_event(uint8_t ch, uint8_t code) {
  AntChannel& c = ant_channels[ch];
  if (!(c.ext_assign & 4)) return;
  if (!ant_is_master(c)) {
    if (code == ANT_EV_SEARCH_TIMEOUT) {
      ++c.agility_tries;
      agility_switch(c);
    } else if (code == ANT_EV_RX_FAIL_GO_TO_SEARCH) {
      agility_switch(c);
    } else if (code == ANT_EV_CHANNEL_CLOSED) {
      if (c.agility_tries < 6) (void)ant_open(ch);
      else c.agility_tries = 0;
    } else if (code == ANT_EV_RX_DATA && c.agility_tries < 6) {
      c.agility_tries = 0;
    }
    return;
  }
  if (code == ANT_EV_TRANSFER_TX_COMPLETED) {
    c.agility_acc = 0;
  } else if (code == ANT_EV_TRANSFER_TX_FAILED) {
    const uint32_t sum = c.agility_acc + c.period;
    c.agility_acc = static_cast<uint16_t>(sum);
    if (sum > 0xFFFF) c.agility_tries = static_cast<uint8_t>(c.agility_tries + 3);
    if (c.agility_tries > c.search_timeout) {
      c.agility_tries = 0;
      agility_switch(c);
    }
  } else if (code == ANT_EV_CHANNEL_CLOSED) {
    c.agility_acc = 0;
    c.agility_tries = 0;
  }
}

// Received data for the host: the message of the channel's packet flags, the
// 8 data bytes, then the extended data the host asked for.
void data_message(uint8_t ch, uint8_t* out) {
  AntChannel& c = ant_channels[ch];
  const uint8_t flags = c.received[4];
  uint8_t id = 0x4E;
  uint8_t channel_byte = ch;
  if (flags & ANT_PF_TRANSFER) {
    if (c.rx_burst) {
      id = 0x50;
      channel_byte = static_cast<uint8_t>(ch | (c.rx_burst & 0xE0));
    } else {
      id = 0x4F;
    }
  }
  uint8_t* p = out + 2;
  out[1] = id;
  p[0] = channel_byte;
  if (id == 0x50 && (c.rx_burst & 2)) {
    // Advanced burst data: 0x72 with the packet's 8-byte entries.
    const uint8_t entries = c.adv_rx_entries > 3 ? uint8_t{3} : c.adv_rx_entries;
    out[1] = 0x72;
    std::memcpy(p + 1, c.adv_rx, 8u * entries);
    out[0] = static_cast<uint8_t>(1 + 8 * entries);
    return;
  }
  std::memcpy(p + 1, c.received + 5, 8);
  uint8_t n = 9;
  const uint8_t ext = ant_engine.ext_flags & 0xE0;
  if (ext && id != 0x50) {
    p[n++] = ext;
    if (ext & 0x80) {
      std::memcpy(p + n, c.received, 4);
      n = static_cast<uint8_t>(n + 4);
    }
    if (ext & 0x40) {
      p[n++] = 0x20;
      p[n++] = static_cast<uint8_t>(c.last_rssi);
      p[n++] = static_cast<uint8_t>(c.proximity);
    }
    if (ext & 0x20) {
      const uint16_t stamp =
          static_cast<uint16_t>(c.next_time - c.period + (ant_is_master(c) ? 0x86 : 0x15));
      p[n++] = static_cast<uint8_t>(stamp);
      p[n++] = static_cast<uint8_t>(stamp >> 8);
    }
  }
  out[0] = n;
}

}  // namespace

uint16_t ant_crc16_update(uint16_t crc, uint8_t byte) {
  uint16_t x = static_cast<uint16_t>((crc >> 8 | crc << 8) ^ byte);
  x = static_cast<uint16_t>(x ^ (x & 0xFF) >> 4);
  x = static_cast<uint16_t>(x ^ x << 12);
  x = static_cast<uint16_t>(x ^ (x & 0xFF) << 5);
  return x;
}

uint16_t ant_network_from_key(const uint8_t key[16], uint16_t init) {
  uint8_t k[16];
  std::memcpy(k, key, sizeof k);
  uint16_t crc = init;
  for (uint32_t i = 0; i < 8; ++i) {
    crc = init;
    for (uint32_t j = 0; j <= 2 * i + 1; ++j) crc = ant_crc16_update(crc, k[j]);
    k[2 * i] = static_cast<uint8_t>(crc >> 8);
    k[2 * i + 1] = static_cast<uint8_t>(crc);
  }
  std::memset(k, 0, sizeof k);  // no copy of the key stays on the stack
  return crc;
}

uint16_t ant_key_chain_init(void) { return cfg_u16(ANT_CFG_KEY_CHAIN_INIT); }

uint8_t ant_set_network_key(uint8_t network, const uint8_t key[16]) {
  if (network >= ANT_NETWORKS) return ANT_INVALID_MESSAGE;
  const uint16_t value = ant_network_from_key(key, ant_key_chain_init());
  Locked lock;
  ant_engine.networks[network] = value;
  return ANT_OK;
}

void ant_engine_reset(void) {
  ant_engine_stop();
  std::memset(&ant_engine, 0, sizeof ant_engine);
  std::memset(ant_channels, 0, sizeof ant_channels);
  for (uint32_t n = 0; n < ANT_NETWORKS; ++n)
    ant_engine.networks[n] = cfg_u16(static_cast<uint16_t>(ANT_CFG_NETWORKS + 2 * (n < 3 ? n : 0)));
  ant_engine.current = ant_engine.search = 0xFF;
  ant_engine.packet_length = 13;
  ant_engine.ext_flags = 1;
  ant_engine.adv.max_size = 3;
  ant_engine.adv.retries = 3;
  ant_engine.adv.stall_count = 3210;
  ant_burst_reset();
  for (uint8_t ch = 0; ch < ANT_CHANNELS; ++ch) ant_cx_defaults(ch);
}

uint8_t ant_assign(uint8_t ch, uint8_t type, uint8_t network) {
  AntChannel& c = ant_channels[ch];
  if (ant_state(c) != ANT_STATE_UNASSIGNED) return ANT_WRONG_STATE;
  if (network >= ANT_NETWORKS) return ANT_INVALID_NETWORK;
  c.power = 3;
  c.rf = 66;
  c.proximity = -128;
  c.flags &= ~ANT_CF_PROXIMITY;
  c.lp_search_timeout = 12;
  c.waveform = 97;
  c.search_timeout = 2;
  c.search_priority = 0;
  c.sharing_cycles = 0;
  c.data[0] = ANT_PF_HOST;
  c.period = 8192;
  c.status = static_cast<uint8_t>((type & 0xF0) + ANT_STATE_ASSIGNED);
  c.network = network;
  c.data[1] = 0;
  if ((c.id[3] & 3) != 2) c.data[2] = 0;
  return ANT_OK;
}

uint8_t ant_assign_extended(uint8_t ch, uint8_t flags) {
  AntChannel& c = ant_channels[ch];
  c.ext_assign = flags;
  if (flags & 4) {
    c.agility_tries = 0;
    c.agility_acc = 0;
    c.agility[0] = 3;
    c.agility[1] = 39;
    c.agility[2] = 75;
    c.rf = 3;
  }
  return flags > 7 ? ANT_INVALID_PARAMETER : ANT_OK;
}

uint8_t ant_unassign(uint8_t ch) {
  AntChannel& c = ant_channels[ch];
  if (ant_state(c) != ANT_STATE_ASSIGNED) return ANT_WRONG_STATE;
  c.status = 0;
  c.ext_assign = 0;
  return ANT_OK;
}

uint8_t ant_set_channel_id(uint8_t ch, const uint8_t id[4]) {
  Locked lock;
  std::memcpy(ant_channels[ch].id, id, 4);
  return ANT_OK;
}

uint8_t ant_set_period(uint8_t ch, uint16_t period) {
  // A period of 0 would leave the engine's beat check dividing by it.
  if (period == 0) return ANT_INVALID_MESSAGE;
  AntChannel& c = ant_channels[ch];
  {
    Locked lock;
    if (period > c.period) c.next_time = static_cast<uint16_t>(c.next_time + (period - c.period));
    c.period = period;
    // The current channel with the radio idle takes a new reference at once.
    if (ch == ant_engine.current && ant_engine.running && ant_bb.state == 0) ant_engine_resync();
  }
  ant_cx_activity(ch, 5);
  return ANT_OK;
}

uint8_t ant_open(uint8_t ch) {
  AntChannel& c = ant_channels[ch];
  if (ant_state(c) != ANT_STATE_ASSIGNED) return ANT_WRONG_STATE;
  c.flags = (c.flags & ANT_CF_PROXIMITY) ? 0xA0u : 0x20u;
  c.status = static_cast<uint8_t>((c.status & ~3u) | ANT_STATE_SEARCHING);
  c.search_priority &= static_cast<uint8_t>(~1u);
  c.search_quarters = c.search_units = 0;
  if (ant_is_master(c)) ant_cx_activity(ch, 0);
  if (!ant_engine.running) ant_engine_start();
  return ANT_OK;
}

uint8_t ant_close(uint8_t ch) {
  AntChannel& c = ant_channels[ch];
  const uint8_t state = ant_state(c);
  if (state != ANT_STATE_SEARCHING && state != ANT_STATE_TRACKING) return ANT_WRONG_STATE;
  bool closed = false, pending = false;
  {
    Locked lock;
    c.agility_tries = 6;
    if (ant_engine.current == ch && ant_engine.running) {
      c.close_request = 1;
    } else {
      if (ant_engine.search == ch) {
        ant_cx_activity_end(ch, (c.search_priority & 1) ? 4 : 3);
        ant_engine.search = 0xFF;
      } else {
        ant_cx_activity_end(ch, 0);
      }
      c.status = static_cast<uint8_t>((c.status & ~3u) | ANT_STATE_ASSIGNED);
      pending = (c.data[0] & ANT_PF_TRANSFER) != 0;
      c.data[0] = ANT_PF_HOST;
      closed = true;
    }
  }
  if (closed) {
    ant_engine_queue_event(ch, ANT_EV_CHANNEL_CLOSED);
    if (pending) ant_engine_queue_event(ch, ANT_EV_TRANSFER_TX_FAILED);
    if (!any_open()) ant_engine_stop();
  }
  return ANT_OK;
}

uint8_t ant_send_data(uint8_t ch, uint8_t flags, uint32_t length, const uint8_t* data) {
  AntChannel& c = ant_channels[ch];
  if (length > 8) return ANT_DATA_TOO_LONG;
  const uint8_t state = ant_state(c);
  if (state == ANT_STATE_UNASSIGNED) return ANT_WRONG_STATE;
  if (!ant_is_master(c)) {
    if (c.status & ANT_TYPE_RX_ONLY) return ANT_WRONG_STATE;
    if (state < ANT_STATE_SEARCHING && flags != 0) return ANT_WRONG_STATE;
  }
  Locked lock;
  if (ant_engine.current == ch && (ant_engine.transfer_state & 3) && (c.data[0] & ANT_PF_TRANSFER))
    return ANT_IN_PROGRESS;
  if (ant_engine.burst.owner == ch && ant_engine.burst.failed && flags != 0) return ANT_TRANSFER_FAILED;
  if ((c.data[0] & ANT_PF_TRANSFER) && flags != 0 && ant_engine.burst.owner != ch) return ANT_IN_PROGRESS;
  // The engine's own bit 3 (a master's exchange has not sent yet) stays.
  c.data[0] = static_cast<uint8_t>(flags | ANT_PF_HOST | (c.data[0] & 0x08));
  std::memset(c.data + 1, 0, 8);
  if (length) std::memcpy(c.data + 1, data, length);
  c.flags &= ~ANT_CF_NEED_DATA;
  return ANT_NO_RESPONSE;
}

uint8_t ant_list_add(uint8_t ch, const uint8_t id[4], uint8_t index) {
  if (index > 3) return ANT_INVALID_LIST;
  std::memcpy(ant_channels[ch].list[index], id, 4);
  return ANT_OK;
}

uint8_t ant_list_configure(uint8_t ch, uint8_t size, uint8_t exclude) {
  if (size > 4) return ANT_INVALID_LIST;
  ant_channels[ch].list_size = static_cast<uint8_t>(size | (exclude ? 0x80 : 0));
  return ANT_OK;
}

void ant_set_proximity(uint8_t ch, uint8_t bin) {
  AntChannel& c = ant_channels[ch];
  if (bin == 0) {
    c.proximity = -128;
    c.flags &= ~ANT_CF_PROXIMITY;
  } else {
    c.proximity = static_cast<int8_t>(-5 * (bin > 25 ? 25 : bin));
    c.flags |= ANT_CF_PROXIMITY;
  }
}

void ant_set_agility(uint8_t ch, uint8_t f1, uint8_t f2, uint8_t f3) {
  AntChannel& c = ant_channels[ch];
  c.agility[0] = f1;
  c.agility[1] = f2;
  c.agility[2] = f3;
  c.rf = f1;
}

void ant_engine_queue_event(uint8_t ch, uint8_t code) {
  if (!valid(ch)) return;
  AntChannel& c = ant_channels[ch];
  if (code == ANT_EV_RX_FAILED) {
    // Saturating, as the master time grows: a wrap would undo the coming escalation.
    const uint32_t sum = uint32_t{c.cx.slave_time} + c.period;
    c.cx.slave_time = sum > 0xFFFF ? uint16_t{0xFFFF} : static_cast<uint16_t>(sum);
  }
  if (code == ANT_EV_CHANNEL_COLLISION) {
    if (ant_is_master(c)) c.cx.master_time = 0xFFFF;
    else c.cx.slave_time = 0xFFFF;
    c.cx.window_count = 0xFE;
  }
  AntEngine& e = ant_engine;
  BT_BufLock();
  if (!e.full && code != 0) {
    e.queue[e.write] = {ch, code};
    e.write = static_cast<uint8_t>((e.write + 1) % 8);
    if (e.write == e.read) {
      e.full = 1;
      e.queue[(e.write + 7) % 8].code = ANT_EV_QUEUE_OVERFLOW;
    }
  }
  BT_BufUnlock();
  bt_llm_TriggerEvent(ANT_LLM_EV_ENGINE_EVENTS);
}

void ant_engine_next_message(uint8_t* out) {
  AntEngine& e = ant_engine;
  out[0] = 0;
  AntEventEntry entry;
  {
    Locked lock;
    if (e.read == e.write && !e.full) return;
    entry = e.queue[e.read];
    e.read = static_cast<uint8_t>((e.read + 1) % 8);
    e.full = 0;
  }
  const uint8_t ch = entry.channel;
  agility_on_event(ch, entry.code);
  if (entry.code == ANT_EV_RX_DATA) {
    ant_channels[ch].flags &= ~ANT_CF_MSG_WAITS;
    data_message(ch, out);
    return;
  }
  out[0] = 3;
  out[1] = 0x40;
  out[2] = ch;
  out[3] = 0x01;
  out[4] = entry.code;
  if (e.burst.owner == ch && (entry.code == ANT_EV_TRANSFER_TX_FAILED ||
                              entry.code == ANT_EV_TRANSFER_TX_COMPLETED ||
                              entry.code == ANT_EV_QUEUE_OVERFLOW)) {
    e.burst.owner = 0xFF;
    e.burst.failed = 0;
  }
}

uint32_t ANT_IsActive(void) { return ant_engine.running; }

// The packet-error-rate test on channel 0.
uint8_t ant_per_test(uint8_t sub, const uint8_t* args, uint8_t* reply) {
  AntPerTest& t = ant_engine.per;
  AntChannel& c = ant_channels[0];
  switch (sub) {
    case 0: {
      const uint16_t count = static_cast<uint16_t>(args[0] | args[1] << 8);
      std::memset(&t, 0, sizeof t);
      t.count = count;
      t.endless = count == 0;
      std::memcpy(t.reference, c.id, 4);
      std::memcpy(t.reference + 4, c.data, 9);
      t.armed = 1;
      (void)ant_open(0);
      return ANT_OK;
    }
    case 1:
      t.armed = 0;
      (void)ant_close(0);
      return ANT_OK;
    case 2: {
      uint8_t* p = reply + 2;
      reply[1] = 0xF1;
      p[0] = 2;
      if (!ant_is_master(c)) {
        reply[0] = 15;
        const uint16_t v[3] = {t.received, t.missed, t.bit_error_packets};
        p[1] = 0;
        for (int i = 0; i < 3; ++i) {
          p[2 + 2 * i] = static_cast<uint8_t>(v[i]);
          p[3 + 2 * i] = static_cast<uint8_t>(v[i] >> 8);
        }
        for (int i = 0; i < 4; ++i) p[8 + i] = static_cast<uint8_t>(t.bit_errors >> (8 * i));
        p[12] = static_cast<uint8_t>(t.searches_lost);
        p[13] = static_cast<uint8_t>(t.searches_lost >> 8);
        p[14] = t.armed;
      } else {
        reply[0] = 5;
        p[1] = 1;
        p[2] = static_cast<uint8_t>(t.sent);
        p[3] = static_cast<uint8_t>(t.sent >> 8);
        p[4] = t.armed;
      }
      return ANT_OK;
    }
    default: return ANT_INVALID_MESSAGE;
  }
}
