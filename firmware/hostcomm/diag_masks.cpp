// The control channel to the host's diag driver ("APPS_PYXA_CTRL"): mask and mode
// messages in, the feature mask and the command-table registrations out, and
// the notifications of mask changes to local clients.
#include <cstring>

#include "diag.h"
#include "diag_internal.h"
#include "diagbuf.h"
#include "diagcomm.h"
#include "diaglog.h"
#include "diagpkt.h"
#include "msg_const.h"
#include "event.h"
#include "msg.h"
#include "osal.h"
#include "rcevt.h"

namespace {

constexpr uint32_t kHdr = 8;
constexpr uint32_t kMaxCtrlPkt = 1536;
constexpr uint8_t kFeatureMask = 0x43;

uint8_t g_pending_kinds = 0;  // bit 0 events, 1 logs, 2 messages
osal_timer_t g_maskchange_timer;
bool g_timer_made = false;
uint8_t g_rx[kMaxCtrlPkt];
dsm_item_type* g_tx = nullptr;  // the control message item being filled

uint32_t Get32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void MaskChangeExpired(timer_cb_data_type) { diag_set_internal_sigs(DIAG_INT_MASK_CHANGE); }

void Mode(const uint8_t* d, uint32_t len) {
  if (len != 36) return;
  uint32_t sleep_voting = Get32(d + 4);
  diag_sleep_voting_set(sleep_voting);
  uint32_t mode = Get32(d + 8);
  if (Get32(d + 12) == 1) {
    diagbuf_set_commit_threshold(Get32(d + 16));
    diagbuf_set_tx_pacing(Get32(d + 20), Get32(d + 24));
    diag_set_drain_period(Get32(d + 28));
    event_set_report_period(Get32(d + 32));
    event_set_report_params(1000, 1024, 3946);
  } else if (mode == 0) {
    diagbuf_set_commit_threshold(24576);
    diagbuf_set_tx_pacing(16384, 5);
    diag_set_drain_period(0);
    event_set_report_period(0);
    event_set_report_params(1000, 1024, 3946);
  } else if (mode == 1) {
    diagbuf_set_commit_threshold(1024);
    diagbuf_set_tx_pacing(16384, 10);
    diag_set_drain_period(200);
    event_set_report_period(1000);
    event_set_report_params(128, 50, 512);
  }
}

void LogMask(uint32_t type, const uint8_t* d, uint32_t len) {
  if (type != 9 || len < 11) {
    MSG_SEND_0("diagcomm_ctrl", MSG_LEGACY_ERROR, "diag_ctrl_update_log_mask Sanity check failed");
    return;
  }
  uint8_t stream = d[0], status = d[1], equip = d[2];
  uint32_t n = Get32(d + 7);
  if (stream != 1 && stream != 2) {
    MSG_SEND_1("diagcomm_ctrl", MSG_LEGACY_ERROR, "diag_ctrl_update_log_mask: Invalid stream_id %d", stream);
    return;
  }
  if (equip > LOG_EQUIP_ID_MAX) {
    MSG_SEND_1("diagcomm_ctrl", MSG_LEGACY_ERROR, "diag_ctrl_update_log_mask: Invalid equip_id %d", equip);
    return;
  }
  if (len - 11 < n) {
    MSG_SEND_2("diagcomm_ctrl", MSG_LEGACY_ERROR, "diag_ctrl_update_log_mask: Invalid lengths %d, %d",
               len - 11, n);
    return;
  }
  uint8_t* mask = diaglog_stream_mask(stream);
  if (status == 1 || status == 2) {
    std::memset(mask, status == 2 ? 0xff : 0, LOG_MASK_SIZE);
  } else if (status == 3) {
    if (len != n + 11) {
      MSG_SEND_2("diagcomm_ctrl", MSG_LEGACY_ERROR,
                 "diag_ctrl_update_log_mask: Invalid lengths %d != %d", len, n + 11);
      return;
    }
    uint32_t copy = diaglog_largest_item(equip) / 8u + 1u;
    if (n < copy) copy = n;
    uint32_t at = diaglog_equip_offset(equip);
    if (at + copy > LOG_MASK_SIZE) copy = LOG_MASK_SIZE - at;
    std::memcpy(mask + at, d + 11, copy);
  } else {
    return;
  }
  diaglog_update_composite(0, LOG_MASK_SIZE - 1);
  diag_client_maskchange(1);
  diaglog_sleep_vote_update();
}

void EventMask(uint32_t type, const uint8_t* d, uint32_t len) {
  if (type != 10 || len < 7) {
    MSG_SEND_0("diagcomm_ctrl", MSG_LEGACY_ERROR, "diag_ctrl_update_event_mask Sanity check failed");
    return;
  }
  uint8_t stream = d[0], status = d[1], reporting = d[2];
  uint32_t n = Get32(d + 3);
  if (stream != 1 && stream != 2) {
    MSG_SEND_1("diagcomm_ctrl", MSG_LEGACY_ERROR, "diag_ctrl_update_event_mask: Invalid stream_id %d",
               stream);
    return;
  }
  uint8_t* mask = event_stream_mask(stream);
  if (status == 1 || status == 2) {
    std::memset(mask, status == 2 ? 0xff : 0, EVENT_MASK_SIZE);
  } else if (status == 3) {
    if (len != n + 7) {
      MSG_SEND_2("diagcomm_ctrl", MSG_LEGACY_ERROR,
                 "diag_ctrl_update_event_mask: Invalid lengths %d != %d", len, n + 7);
      return;
    }
    std::memcpy(mask, d + 7, n < EVENT_MASK_SIZE ? n : EVENT_MASK_SIZE);
  } else {
    return;
  }
  if (stream == 1) event_set_report_bits(reporting != 0, 1);
  diag_client_maskchange(0);
}

void MsgMask(uint32_t type, const uint8_t* d, uint32_t len) {
  if (type != 11 || len < 11) {
    MSG_SEND_0("diagcomm_ctrl", MSG_LEGACY_ERROR, "diag_ctrl_update_msg_mask Sanity check failed");
    return;
  }
  uint8_t stream = d[0], status = d[1];
  msg_set_mode(d[2]);
  uint16_t first = Get16(d + 3), last = Get16(d + 5);
  uint32_t n = Get32(d + 7);
  if (stream != 1 && stream != 2) {
    MSG_SEND_1("diagcomm_ctrl", MSG_LEGACY_ERROR, "diag_ctrl_update_msg_mask: Invalid stream_id %d",
               stream);
    return;
  }
  if (n > (len - 11) / 4 || len != 4 * n + 11) {
    MSG_SEND_2("diagcomm_ctrl", MSG_LEGACY_ERROR, "diag_ctrl_update_msg_mask: Invalid lengths %d != %d",
               len, 4 * n + 11);
    return;
  }
  const msg_ssid_range* r = msg_find_range_first(first);
  if (!r) {
    MSG_SEND_3("diagcomm_ctrl", MSG_LEGACY_ERROR,
               "update_msg_mask not found: stream_id=%d, ssid_first=%d, ssid_last=%d", stream, first,
               last);
    return;
  }
  uint32_t size = r->last - r->first + 1u;
  uint32_t* masks = r->rt_masks + (stream == 2 ? size : 0);
  if (status == 1) {
    std::memset(masks, 0, size * 4);
  } else if (status == 2) {
    if (n == 0) {
      MSG_SEND_0("diagcomm_ctrl", MSG_LEGACY_ERROR, "diag_ctrl_update_msg_mask: No mask to update");
      return;
    }
    for (uint32_t i = 0; i < size; ++i) masks[i] = Get32(d + 11);
  } else if (status == 3) {
    for (uint32_t i = 0; i < size && i < n; ++i) masks[i] = Get32(d + 11 + 4 * i);
  } else {
    return;
  }
  diag_client_maskchange(2);
  msg_masks_enabled_check(stream);
  msg_sleep_vote_update();
}

}  // namespace

void diag_ctrl_init(void) {
  g_pending_kinds = 0;
  if (!g_timer_made && diag_task_tcb()) {
    osal_create_cb_timer(&g_maskchange_timer, diag_task_tcb(), MaskChangeExpired, 0);
    g_timer_made = true;
  }
}

void diag_ctrl_process(const uint8_t* buf, uint32_t length) {
  diag_sleep_vote(0, false);
  uint32_t at = 0;
  while (length - at >= kHdr) {
    uint32_t type = Get32(buf + at);
    uint32_t len = Get32(buf + at + 4);
    if (len > length - at - kHdr) break;
    const uint8_t* d = buf + at + kHdr;
    switch (type) {
      case 3:
        Mode(d, len);
        break;
      case 8:
        if (len >= 5 && Get32(d) != 0) diagcomm_set_peer_feature(DIAGCOMM_PORT_DATA, d[4]);
        break;
      case 9:
      case 10:
      case 11:
        diag_flags |= DIAG_FLAG_MASKS;
        if (type == 9) LogMask(type, d, len);
        if (type == 10) EventMask(type, d, len);
        if (type == 11) MsgMask(type, d, len);
        break;
      default:
        break;
    }
    at += kHdr + len;
  }
  diag_sleep_vote(0, true);
}

void diag_ctrl_rx(void) {
  dsm_item_type* chain = diagcomm_inbound_take(DIAGCOMM_PORT_CTRL);
  if (chain) {
    uint32_t length = dsm_length_packet(chain);
    uint8_t first[4] = {};
    dsm_extract(chain, 0, first, 4);
    if (length >= 4 && Get32(first) == 4) {
      if (diagcomm_port_open(DIAGCOMM_PORT_CTRL)) {
        diagcomm_queue_tx(DIAGCOMM_PORT_CTRL, chain);
      } else {
        dsm_free_packet(&chain);
      }
    } else if (length > kMaxCtrlPkt) {
      MSG_SEND_2("diagcomm_ctrl", MSG_LEGACY_ERROR,
                 "Received Diag Ctrl Pkt Size is %d Max Size For Ctrl Pkt is %d \n", length,
                 kMaxCtrlPkt);
      dsm_free_packet(&chain);
    } else {
      dsm_extract(chain, 0, g_rx, length);
      dsm_free_packet(&chain);
      diag_ctrl_process(g_rx, length);
    }
  }
  if (diagcomm_inbound_pending(DIAGCOMM_PORT_CTRL)) diag_set_sigs(DIAG_CTRL_RX_SIG);
}

// Appends one message (two parts) to the current control item; returns the bytes
// taken. *flushed = 1 when an item had to be sent to make room.
uint32_t diag_ctrl_send(const void* bytes, uint32_t length, const void* more, uint32_t more_len,
                        bool send_now, int* flushed) {
  if (flushed) *flushed = 0;
  uint32_t total = length + more_len;
  if (g_tx && g_tx->size - dsm_length_packet(g_tx) < total && dsm_length_packet(g_tx) > 0) {
    diagcomm_queue_tx(DIAGCOMM_PORT_CTRL, g_tx);
    g_tx = nullptr;
    if (flushed) *flushed = 1;
  }
  if (!g_tx) g_tx = diagcomm_new_ctrl_item();
  if (!g_tx) return 0;
  uint32_t taken = dsm_pushdown_tail(&g_tx, bytes, length, g_tx->pool_id);
  if (more_len) taken += dsm_pushdown_tail(&g_tx, more, more_len, g_tx->pool_id);
  if (send_now) {
    diagcomm_queue_tx(DIAGCOMM_PORT_CTRL, g_tx);
    g_tx = nullptr;
  }
  return taken;
}

void diag_ctrl_send_feature_mask(void) {
  uint8_t m[13];
  Put32(m, 8);
  Put32(m + 4, 5);
  Put32(m + 8, 1);
  m[12] = kFeatureMask;
  diag_ctrl_send(m, sizeof m, nullptr, 0, true, nullptr);
}

void diag_ctrl_send_registrations(void) {
  uint32_t slot = 0;
  while (slot < DIAGPKT_MASTER_TBL_SIZE && *diagpkt_announce_state(slot) != 0) ++slot;
  uint32_t first_in_item = slot;
  for (; slot < DIAGPKT_MASTER_TBL_SIZE; ++slot) {
    const diagpkt_master_table* t = diagpkt_master_slot(slot);
    if (!t || *diagpkt_announce_state(slot) != 0) break;
    uint8_t head[20];
    Put32(head, 1);
    Put32(head + 4, 12 + 8u * t->count);
    Put32(head + 8, 1);
    Put16(head + 12, t->cmd_code);
    Put16(head + 14, t->subsysid);
    Put16(head + 16, t->count);
    Put16(head + 18, DIAGCOMM_EDGE);
    // Each entry's range and its index in the table: a handler's address is no
    // business of the host's.
    uint8_t entries[8 * 64];
    uint32_t count = t->count < 64 ? t->count : 64;
    for (uint32_t i = 0; i < count; ++i) {
      Put16(entries + 8 * i, t->user_table[i].cmd_code_lo);
      Put16(entries + 8 * i + 2, t->user_table[i].cmd_code_hi);
      Put32(entries + 8 * i + 4, i);
    }
    if (count < t->count) Put32(head + 4, 12 + 8u * count), Put16(head + 16, count);
    int flushed = 0;
    if (diag_ctrl_send(head, sizeof head, entries, 8 * count, false, &flushed) == 0) break;
    if (flushed)
      for (uint32_t s = first_in_item; s < slot; ++s) *diagpkt_announce_state(s) = 2;
    if (flushed) first_in_item = slot;
    *diagpkt_announce_state(slot) = 1;
  }
  if (g_tx) {
    diagcomm_queue_tx(DIAGCOMM_PORT_CTRL, g_tx);
    g_tx = nullptr;
  }
}

int diag_client_maskchange(int kind) {
  if (kind < 0 || kind > 2) {
    MSG_SEND_2("diagcomm_ctrl", MSG_LEGACY_ERROR,
               "Bad parameters passed into diag_client_maskchange %d for proc id %d", kind, 4);
    return 0;
  }
  uint32_t s = oru_int_lock();
  g_pending_kinds |= static_cast<uint8_t>(1u << kind);
  if (!s) oru_int_free();
  if (g_timer_made) osal_set_timer(&g_maskchange_timer, 60);
  return 1;
}

void diag_ctrl_mask_change_fire(void) {
  static const char* const kNames[3] = {"diag:event_mask_change", "diag:log_mask_change",
                                        "diag:msg_mask_change"};
  for (int k = 0; k < 3; ++k) {
    if (!(g_pending_kinds & (1u << k))) continue;
    if (rcevt_signal_name(kNames[k])) {
      g_pending_kinds &= static_cast<uint8_t>(~(1u << k));
    } else if (k == 0) {
      MSG_SEND_1("diagcomm_ctrl", MSG_LEGACY_ERROR,
                 "Event mask change notification was unsuccessful for proc id %d", 4);
    } else if (k == 1) {
      MSG_SEND_1("diagcomm_ctrl", MSG_LEGACY_ERROR,
                 "Log mask change notification was unsuccessful for proc id %d", 4);
    } else {
      MSG_SEND_1("diagcomm_ctrl", MSG_LEGACY_ERROR,
                 "Msg mask change notification was unsuccessful for proc id %d", 4);
    }
  }
}

uint8_t diag_ctrl_pending_kinds(void) { return g_pending_kinds; }

void diag_ctrl_disconnect(void) {
  msg_set_all_rt_masks(0, 0);
  diaglog_set_mask(0xfffffffeu, false, 0);
  event_set_all_masks(false, 0);
  diag_flags &= ~(DIAG_FLAG_MASKS | DIAG_FLAG_FLUSH);
  diagcomm_inbound_flush(DIAGCOMM_PORT_DATA);
}
