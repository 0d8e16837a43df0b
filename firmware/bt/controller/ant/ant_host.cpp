// The ANT host interface: packets read from the two ANT ports are parsed into ANT
// messages and executed; responses, engine events and received data collect in a
// 1024-byte ring and go back to the port of their kind.
#include <cstdio>
#include <cstring>

#include "ant.h"
#include "bt_buf.h"
#include "bt_config.h"
#include "bt_core.h"
#include "bt_dbg.h"
#include "bt_smdl.h"
#include "bt_timer.h"
#include "sys_db.h"

AntTransport ant_transport;
AntHostIf ant_host;

namespace {

constexpr uint8_t kMsgNetworkKey = 0x76;

uint32_t ring_used() { return (ant_transport.head + ANT_RING_SIZE - ant_transport.tail) % ANT_RING_SIZE; }
uint8_t ring_at(uint32_t i) { return ant_transport.ring[i % ANT_RING_SIZE]; }

bool to_data_port(uint8_t id) {
  switch (id) {
    case 0x4E: case 0x4F: case 0x50: case 0x5D: case 0x5E: case 0x5F: case 0x72: return true;
    default: return false;
  }
}

// One trace line: the prefix and the bytes in hex, the first nine of a longer
// packet. A network-key message shows only its length and id: the key never
// reaches the log.
void trace(const char* prefix, const uint8_t* bytes, uint32_t n) {
  if (!(BT_DBG_LogMask() & BT_DBG_MASK_PACKETS)) return;
  char line[80];
  int at = std::snprintf(line, sizeof line, "%s [", prefix);
  bool key = false;
  for (uint32_t i = 0; i + 1 < n; i += 2u + bytes[i]) {
    if (bytes[i + 1] == kMsgNetworkKey) key = true;
  }
  uint32_t shown = n <= 12 ? n : 9;
  if (key && shown > 2) shown = 2;
  for (uint32_t i = 0; i < shown && at < static_cast<int>(sizeof line) - 8; ++i)
    at += std::snprintf(line + at, sizeof line - static_cast<size_t>(at), i ? " %.2x" : "%.2x", bytes[i]);
  std::snprintf(line + at, sizeof line - static_cast<size_t>(at), shown < n ? " ...]" : "]");
  PFAL_DBG_LogString(0, 1, line);
}

void send_packet(uint8_t* pkt, bool data) {
  trace(data ? "ANT DATA_Tx:" : "ANT EVENT_Tx:", pkt + 1, pkt[0]);
  BT_BufQueuePut(pkt, &BT_Queues[data ? uint32_t{BT_Q_ANT_DATA_OUT} : uint32_t{BT_Q_ANT_EVT}]);
  bt_llm_TriggerEvent(data ? 29 : 27);
}

void post_drain() {
  if (ant_host.flags & ANT_HF_DRAIN_POSTED) return;
  ant_host.flags |= ANT_HF_DRAIN_POSTED;
  bt_llm_TriggerEvent(30);
}

void put_flow(uint8_t value) {
  const uint8_t msg[3] = {1, 0xC9, value};
  ant_transport_put(msg);
}

void transport_init() {
  std::memset(&ant_transport, 0, sizeof ant_transport);
  ant_transport.last_release = SYS_DB_GetNativeClock();
}

bool ant_enabled() {
  const uint8_t* item = BT_CFG_Item(ANT_CFG_ITEM);
  return item && (item[ANT_CFG_ENABLE] & 1) && PFAL_SMDL_ChipClassSupported();
}

}  // namespace

void ant_send_startup(uint8_t reason) {
  const uint8_t msg[3] = {1, 0x6F, reason};
  ant_transport_put(msg);
}

uint8_t ant_reset(uint8_t reason) {
  ant_host.flags = 0;
  if (ant_host.held) {
    BT_BufFree(ant_host.held);
    ant_host.held = nullptr;
  }
  transport_init();
  ant_engine_reset();
  ant_host.reset_reason = reason;
  ant_host.flags |= ANT_HF_STARTUP_PENDING;
  return ANT_NO_RESPONSE;
}

void ant_transport_put(const uint8_t* msg) {
  AntTransport& t = ant_transport;
  uint8_t len = msg[0];
  if (len == 0 || (t.flags & ANT_TF_OVERFLOW)) return;
  uint8_t overflow[5];
  if (ANT_RING_SIZE - ring_used() < len + 7u) {
    ant_channel_response(overflow, msg[2], 0x01, ANT_EV_RING_OVERFLOW);
    msg = overflow;
    len = 3;
    t.flags |= ANT_TF_OVERFLOW | ANT_TF_RELEASE;
  }
  for (uint32_t i = 0; i < len + 2u; ++i) t.ring[(t.head + i) % ANT_RING_SIZE] = msg[i];
  t.head = static_cast<uint16_t>((t.head + len + 2u) % ANT_RING_SIZE);
  if (ring_used() >= t.buffering_size) t.flags |= ANT_TF_RELEASE;
  if (t.buffering_time) {
    uint32_t now = SYS_DB_GetNativeClock();
    if (((now - t.last_release) & 0x0FFFFFFFu) >= t.buffering_time) {
      t.flags |= ANT_TF_RELEASE;
      t.last_release = now;
    }
  }
  post_drain();
}

uint32_t ant_transport_send_next(void) {
  AntTransport& t = ant_transport;
  if (t.head == t.tail && !(t.flags & ANT_TF_OVERFLOW)) return 0;
  if ((t.flags & ANT_TF_HOLD) && !(t.flags & ANT_TF_RELEASE)) return 0;
  t.flags &= ~ANT_TF_HOLD;
  if (t.head != t.tail) {
    const uint32_t size = ring_at(t.tail) + 2u;
    if (size <= ANT_MAX_MESSAGE) {
      const bool data = to_data_port(ring_at(t.tail + 1u));
      uint8_t* pkt = BT_BufGet(&BT_StaticPools[data ? uint32_t{BT_POOL_ANT_DATA_OUT} : uint32_t{BT_POOL_ANT_EVT}]);
      if (!pkt) return 2;
      pkt[0] = static_cast<uint8_t>(size);
      for (uint32_t i = 0; i < size; ++i) pkt[1 + i] = ring_at(t.tail + i);
      send_packet(pkt, data);
    }
    t.tail = static_cast<uint16_t>((t.tail + size) % ANT_RING_SIZE);
  }
  if (t.head == t.tail && !(t.flags & ANT_TF_OVERFLOW)) {
    t.flags &= ~ANT_TF_RELEASE;
    return 1;
  }
  if (ANT_RING_SIZE - ring_used() >= 5) t.flags &= ~ANT_TF_OVERFLOW;
  return 1;
}

uint32_t ant_transport_pull_event(void) {
  uint8_t msg[40];
  ant_engine_next_message(msg);
  if (msg[0] == 0) return 0;
  const bool event = msg[1] == 0x40 && msg[3] == 0x01;
  const uint8_t code = event ? msg[4] : 0;
  if (code >= 1 && code <= 10 && (ant_transport.event_filter >> (code - 1) & 1)) return 1;
  ant_transport.flags &= ~ANT_TF_HOLD;
  ant_transport_put(msg);
  const uint8_t mode = ant_transport.buffering_mode;
  if (mode == 1 ||
      (mode == 0 && (code == ANT_EV_RX_FAILED || code == ANT_EV_TX || code == ANT_EV_CHANNEL_COLLISION ||
                     msg[1] == 0x4E)))
    ant_transport.flags |= ANT_TF_HOLD;
  return 1;
}

void ant_transport_cmd_rx(const uint8_t* packet) {
  const uint32_t n = packet[0];
  // One message, whose own length must fit the packet.
  if (n < 2 || n >= 36 || packet[1] + 2u > n) return;
  uint8_t reply[40] = {};
  ant_msg_dispatch(packet + 1, reply);
  if (reply[0]) {
    ant_transport.flags |= ANT_TF_RELEASE;
    ant_transport_put(reply);
  }
}

uint8_t ant_burst_msg_rx(const uint8_t* msg, uint8_t* reply) {
  const uint8_t len = msg[0], id = msg[1];
  if (len < 1) return ANT_OK;
  const uint8_t channel_byte = msg[2];
  uint8_t result;
  if (id == 0x5F) {
    result = len < 5 ? uint8_t{ANT_INVALID_MESSAGE} : ant_burst_send(channel_byte, msg + 7, len - 5u);
  } else if (id == 0x72) {
    result = ant_adv_burst_send(channel_byte, msg + 3, len - 1u);
  } else {
    result = ant_burst_send(channel_byte, msg + 3, len - 1u);
  }
  if (result == ANT_BUFFER_FULL) return 0;
  if (result != ANT_NO_RESPONSE) ant_channel_response(reply, channel_byte & 0x1F, id, result);
  return 1;
}

uint32_t ant_transport_data_rx(uint8_t* packet) {
  AntTransport& t = ant_transport;
  const uint32_t n = packet[0];
  const uint32_t at = t.data_offset;
  const uint32_t m = at < n ? packet[1 + at] + 2u : 0;
  if (m > 2 && m <= ANT_MAX_MESSAGE && at + m <= n) {
    const uint8_t* msg = packet + 1 + at;
    uint8_t copy[40] = {};
    std::memcpy(copy, msg, m);
    uint8_t reply[40] = {};
    if (!(t.flags & ANT_TF_BURST)) {
      ant_msg_dispatch(copy, reply);
      if (!(t.flags & ANT_TF_BURST)) t.data_offset = static_cast<uint16_t>(at + m);
    } else {
      if (!ant_burst_msg_rx(copy, reply)) {
        if (!(t.flags & ANT_TF_STOPPED)) {
          t.flags |= ANT_TF_STOPPED;
          put_flow(0x80);
        }
        return 2;
      }
      t.data_offset = static_cast<uint16_t>(at + m);
    }
    t.flags &= ~ANT_TF_HOLD;
    if (reply[0]) ant_transport_put(reply);
    if (t.data_offset < n) return 1;
  }
  t.data_offset = 0;
  t.flags &= ~(ANT_TF_BURST | ANT_TF_STOPPED);
  put_flow(0x00);
  return 0;
}

void ant_host_rx(uint8_t kind, uint8_t* packet) {
  switch (kind) {
    case ANT_RX_CMD:
      trace("ANT CMD_Rx:", packet + 1, packet[0]);
      ant_transport_cmd_rx(packet);
      BT_BufFree(packet);
      break;
    case ANT_RX_DATA:
      trace("ANT DATA_Rx:", packet + 1, packet[0]);
      switch (ant_transport_data_rx(packet)) {
        case 0: BT_BufFree(packet); break;
        case 1:
          BT_BufQueuePutFront(packet, &BT_Queues[BT_Q_ANT_DATA_IN]);
          bt_llm_TriggerEvent(28);
          break;
        default:
          ant_host.held = packet;
          ant_host.flags |= ANT_HF_HELD;
          break;
      }
      break;
    case ANT_RX_DRAIN:
    case ANT_RX_DRAIN_AFTER_SEND:
      switch (ant_transport_send_next()) {
        case 0: ant_host.flags &= ~ANT_HF_DRAIN_POSTED; break;
        case 1: bt_llm_TriggerEvent(30); break;  // the next message
        default: bt_llm_TriggerEvent(ANT_LLM_EV_NO_BUFFER); break;
      }
      break;
    case ANT_RX_EVENTS:
      if (ant_transport_pull_event()) {
        ant_host.flags |= ANT_HF_EVENTS_POSTED;
        bt_llm_TriggerEvent(ANT_LLM_EV_ENGINE_EVENTS);
      } else {
        ant_host.flags &= ~ANT_HF_EVENTS_POSTED;
      }
      if (ant_host.flags & ANT_HF_HELD) {
        ant_host.flags &= ~ANT_HF_HELD;
        uint8_t* held = ant_host.held;
        ant_host.held = nullptr;
        if (held) ant_host_rx(ANT_RX_DATA, held);
        if (!ant_host.held && BT_Queues[BT_Q_ANT_DATA_IN].head) bt_llm_TriggerEvent(28);
      }
      break;
    default: break;
  }
  if ((ant_host.flags & 3) == ANT_HF_STARTUP_PENDING) {
    ant_host.flags &= ~3u;
    ant_send_startup(ant_host.reset_reason);
  }
}

void ANT_LlmEvent(uint32_t event) {
  switch (event) {
    case 25: ant_bb_state_event(); break;
    case 26:
      while (uint8_t* cmd = BT_BufQueueGet(&BT_Queues[BT_Q_ANT_CMD])) {
        if (ant_enabled()) ant_host_rx(ANT_RX_CMD, cmd);
        else BT_BufFree(cmd);
      }
      break;
    case 27:
      bt_hif_TriggerEvent(BT_HIF_EV_ANT_CMD_WRITE);
      ant_host_rx(ANT_RX_DRAIN_AFTER_SEND, nullptr);
      break;
    case 28:
      // One message per event, in order; nothing passes a held packet.
      if (ant_host.held) break;
      if (uint8_t* pkt = BT_BufQueueGet(&BT_Queues[BT_Q_ANT_DATA_IN])) ant_host_rx(ANT_RX_DATA, pkt);
      if (!ant_host.held && BT_Queues[BT_Q_ANT_DATA_IN].head) bt_llm_TriggerEvent(28);
      break;
    case 29:
      bt_hif_TriggerEvent(BT_HIF_EV_ANT_DATA_WRITE);
      ant_host_rx(ANT_RX_DRAIN_AFTER_SEND, nullptr);
      break;
    case 30: ant_host_rx(ANT_RX_DRAIN, nullptr); break;
    case 31: ant_host_rx(ANT_RX_EVENTS, nullptr); break;
    case 32: bt_core_timer_start(BT_TIMER_ANT, 250, BT_TIMER_UNIT_MS); break;
    default: break;
  }
}

void ANT_Timer(void) {
  bt_hif_TriggerEvent(BT_HIF_EV_ANT_DATA_WRITE);
  bt_llm_TriggerEvent(30);
}
