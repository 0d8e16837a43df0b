// Decoding of one ANT message: the id selects the engine operation, the answer is
// the channel response, a requested message or nothing.
#include <cstring>

#include "ant.h"

void ant_channel_response(uint8_t* reply, uint8_t ch, uint8_t id, uint8_t code) {
  reply[0] = 3;
  reply[1] = 0x40;
  reply[2] = ch;
  reply[3] = id;
  reply[4] = code;
}

namespace {

void response(uint8_t* reply, uint8_t ch, uint8_t id, uint8_t code) { ant_channel_response(reply, ch, id, code); }

uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

constexpr char kVersion[] = "AVN1.01B04";

// Request 0x4D: the requested message, or the 0x28 response.
void request(uint8_t ch, uint8_t what, uint8_t* r) {
  const AntChannel& c = ant_channels[ch];
  uint8_t* p = r + 2;
  r[1] = what;
  switch (what) {
    case 0x3E:
      r[0] = sizeof kVersion;
      std::memcpy(p, kVersion, sizeof kVersion);
      return;
    case 0x51:
      r[0] = 5;
      p[0] = ch;
      std::memcpy(p + 1, c.id, 4);
      p[3] &= 0x7F;
      return;
    case 0x52:
      r[0] = 2;
      p[0] = ch;
      p[1] = c.status & 0xF3;
      return;
    case 0x54: {
      static const uint8_t kCaps[7] = {ANT_CHANNELS, ANT_NETWORKS, 0x00, 0xB2, 0x32, 0x00, 0x17};
      r[0] = 7;
      std::memcpy(p, kCaps, sizeof kCaps);
      return;
    }
    case 0x73:
      r[0] = 9;
      p[0] = ch;
      p[1] = c.cx.flags;
      p[2] = c.cx.a;
      p[3] = c.cx.b;
      p[4] = c.cx.c;
      put16(p + 5, c.cx.t1);
      put16(p + 7, c.cx.t2);
      return;
    case 0x74:
      r[0] = 6;
      p[0] = ch;
      p[1] = ant_transport.buffering_mode;
      put16(p + 2, ant_transport.buffering_size);
      put16(p + 4, static_cast<uint16_t>(ant_transport.buffering_time / 32));
      return;
    case 0x78:
      if (ch == 0) {
        static const uint8_t kAdvCaps[4] = {3, 1, 0, 0};
        r[0] = 4;
        std::memcpy(p, kAdvCaps, sizeof kAdvCaps);
      } else {
        const AntAdvBurstConfig& a = ant_engine.adv;
        r[0] = 10;
        const uint8_t b[10] = {a.max_size, a.required, 0, 0, a.optional, 0, 0,
                               static_cast<uint8_t>(a.stall_count), static_cast<uint8_t>(a.stall_count >> 8),
                               a.retries};
        std::memcpy(p, b, sizeof b);
      }
      return;
    case 0x79:
      r[0] = 3;
      p[0] = ch;
      put16(p + 1, ant_transport.event_filter);
      return;
    case 0x81:
      r[0] = 2;
      p[0] = ch;
      p[1] = c.sharing_cycles;
      return;
    case 0x82:
      r[0] = 8;
      std::memset(p, 0, 8);
      p[0] = ch;
      p[1] = c.cx2.mode;
      put16(p + 2, c.cx2.value);
      put16(p + 4, ant_cx_block2_global);
      return;
    default: response(r, ch, 0x4D, ANT_INVALID_MESSAGE); return;
  }
}

}  // namespace

void ant_msg_dispatch(const uint8_t* msg, uint8_t* reply) {
  // The message zero-padded to its largest size: a short payload reads zeros.
  uint8_t m[40] = {};
  const uint8_t len = msg[0] <= ANT_MAX_MESSAGE - 2 ? msg[0] : static_cast<uint8_t>(ANT_MAX_MESSAGE - 2);
  std::memcpy(m, msg, len + 2u);
  const uint8_t id = m[1];
  const uint8_t* p = m + 2;
  const uint8_t ch = p[0] & 0x1F;
  reply[0] = 0;
  if (ch >= ANT_CHANNELS && id < 0xE0) return response(reply, ch, id, ANT_INVALID_MESSAGE);
  AntChannel& c = ant_channels[ch < ANT_CHANNELS ? ch : 0];
  uint8_t code = ANT_OK;
  switch (id) {
    case 0x41: code = ant_unassign(ch); break;
    case 0x42:
      code = ant_assign(ch, p[1], p[2]);
      if (len > 3 && code == ANT_OK) code = ant_assign_extended(ch, p[3]);
      break;
    case 0x43: code = ant_set_period(ch, u16(p + 1)); break;
    case 0x44: c.search_timeout = p[1]; break;
    case 0x45: c.rf = p[1]; break;
    case 0x47:
      for (AntChannel& any : ant_channels) any.power = p[1] > 3 ? 3 : p[1];
      break;
    case 0x49: c.waveform = u16(p + 1); break;
    case 0x4A: ant_reset(0x20); return;
    case 0x4B: code = ant_open(ch); break;
    case 0x4C: code = ant_close(ch); break;
    case 0x4D: return request(ch, p[1], reply);
    case 0x4E:
    case 0x4F:
      code = ant_send_data(ch, id == 0x4F ? 0xA0 : 0x00, len > 0 ? len - 1u : 0, p + 1);
      break;
    case 0x5D:
    case 0x5E:
      code = ant_set_channel_id(ch, p + 1);
      if (code == ANT_OK) code = ant_send_data(ch, id == 0x5E ? 0xA0 : 0x00, len > 5 ? len - 5u : 0, p + 5);
      break;
    case 0x5F:
      // Sequence 0: the channel id first.
      if ((p[0] & 0x60) == 0) {
        code = ant_set_channel_id(ch, p + 1);
        if (code != ANT_OK) break;
      }
      [[fallthrough]];
    case 0x50:
    case 0x72:
      ant_transport.flags |= ANT_TF_BURST;
      return;
    case 0x51: code = ant_set_channel_id(ch, p + 1); break;
    case 0x59: code = ant_list_add(ch, p + 1, p[5]); break;
    case 0x5A: code = ant_list_configure(ch, p[1], p[2]); break;
    case 0x60: c.power = p[1] > 3 ? 3 : p[1]; break;
    case 0x63: c.lp_search_timeout = p[1]; break;
    case 0x66:
      if (p[1]) ant_engine.ext_flags |= 0x80;
      else ant_engine.ext_flags &= static_cast<uint8_t>(~0x80);
      break;
    case 0x6E:
      if (p[1] & 0x1E) code = ANT_INVALID_PARAMETER;
      else ant_engine.ext_flags = static_cast<uint8_t>(p[1] | 1);
      break;
    case 0x70: ant_set_agility(ch, p[1], p[2], p[3]); break;
    case 0x71: ant_set_proximity(ch, p[1]); break;
    case 0x73: ant_cx_set_priority(ch, p + 1); break;
    case 0x74:
      ant_transport.buffering_mode = p[1];
      ant_transport.buffering_size = u16(p + 2) > ANT_MAX_BUFFERING ? ANT_MAX_BUFFERING : u16(p + 2);
      ant_transport.buffering_time = u16(p + 4) * 32u;
      break;
    case 0x75: c.search_priority = static_cast<uint8_t>((p[1] & 0x0F) << 1); break;
    case 0x76:
      if (p[0] >= ANT_NETWORKS) code = ANT_INVALID_MESSAGE;
      else code = ant_set_network_key(p[0], p + 1);
      break;
    case 0x78: code = ant_adv_burst_config(p + 1, len > 0 ? len - 1u : 0); break;
    case 0x79: ant_transport.event_filter = u16(p + 1); break;
    case 0x81: c.sharing_cycles = p[1]; break;
    case 0x82: ant_cx_set_block2(ch, p + 1); break;
    case 0xAD: break;
    case 0xF1: code = ant_per_test(p[0], p + 1, reply); if (reply[0]) return; break;
    case 0xF2: ant_rf_test(p, len, reply); return;
    default: code = ANT_INVALID_MESSAGE; break;
  }
  if (code != ANT_NO_RESPONSE) response(reply, ch, id, code);
}
