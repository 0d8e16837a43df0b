// Framing of diag packets into the ports' transmit buffers: HDLC-style (CRC-16,
// escapes, 0x7E terminator) by default, length-prefixed when HDLC is off, and the
// versioned length-prefixed form when both sides announce feature bit 6.
#include <cstring>

#include "diag.h"
#include "diag_internal.h"
#include "diagbuf.h"
#include "diagcomm.h"
#include "msg_const.h"

namespace {

constexpr uint8_t kFlag = 0x7E;
constexpr uint8_t kEscape = 0x7D;
constexpr uint8_t kEscapeXor = 0x20;
constexpr uint8_t kOwnFeature = 0x43;
constexpr uint8_t kFeatureVersioned = 0x40;

struct PortFrame {
  dsm_item_type* chain;  // the transmit buffer in progress; its last item is filled
  uint32_t items;
  bool in_frame;
  uint32_t crc;
  uint8_t* len_pos[2];  // length bytes of a length-prefixed frame
  uint32_t frame_len;
  bool response;        // the buffer holds a response
};

PortFrame g_port[2];
uint8_t g_hdlc_on = 1;
uint8_t g_escape_cap = 150;
uint64_t g_pace_bytes = 0;
uint32_t g_pace_ms = 10;
uint64_t g_since_pause = 0;
bool g_framing_response = false;

enum class Mode { Hdlc, Length, Versioned };

Mode FrameMode(int port) {
  if (port == DIAGCOMM_PORT_DATA && (diagcomm_peer_feature(DIAGCOMM_PORT_DATA) & kFeatureVersioned) &&
      (kOwnFeature & kFeatureVersioned))
    return Mode::Versioned;
  return g_hdlc_on ? Mode::Hdlc : Mode::Length;
}

dsm_item_type* Last(dsm_item_type* chain) {
  while (chain && chain->pkt_ptr) chain = chain->pkt_ptr;
  return chain;
}

uint32_t Room(const PortFrame& f) {
  dsm_item_type* last = Last(f.chain);
  return last ? static_cast<uint32_t>(last->size - last->used) : 0;
}

void HandOver(int port) {
  PortFrame& f = g_port[port];
  if (!f.chain) return;
  uint32_t length = dsm_length_packet(f.chain);
  dsm_item_type* chain = f.chain;
  f.chain = nullptr;
  f.items = 0;
  if (length == 0) {
    dsm_free_packet(&chain);
    return;
  }
  diagcomm_queue_tx(static_cast<diagcomm_port_kind>(port), chain);
  g_since_pause += length;
  if (g_since_pause >= g_pace_bytes) {
    g_since_pause = 0;
    diag_pause(g_pace_ms);
  }
}

// Makes sure `need` bytes fit in the buffer; false when no transmit item is left.
bool Reserve(int port, uint32_t need) {
  PortFrame& f = g_port[port];
  if (f.chain && Room(f) >= need) return true;
  bool chain_on = f.in_frame && FrameMode(port) != Mode::Hdlc;
  if (f.chain && !chain_on) HandOver(port);
  if (f.chain && f.items >= DIAG_TX_MAX_CHAINED_ITEMS_SIZ) return false;
  dsm_item_type* item = diagcomm_new_tx_item(static_cast<diagcomm_port_kind>(port),
                                             g_framing_response);
  if (!item) return false;
  if (f.chain) {
    Last(f.chain)->pkt_ptr = item;
  } else {
    f.chain = item;
    f.response = g_framing_response;
  }
  ++f.items;
  return Room(f) >= need;
}

uint8_t* PutRaw(int port, uint8_t b) {
  dsm_item_type* last = Last(g_port[port].chain);
  uint8_t* at = last->data_ptr + last->used;
  *at = b;
  ++last->used;
  return at;
}

void PutEscaped(int port, uint8_t b) {
  if (b == kFlag || b == kEscape) {
    PutRaw(port, kEscape);
    PutRaw(port, static_cast<uint8_t>(b ^ kEscapeXor));
  } else {
    PutRaw(port, b);
  }
}

// One payload byte: escaped for HDLC, counted for the length forms.
void PutByte(int port, uint8_t b) {
  PortFrame& f = g_port[port];
  if (FrameMode(port) == Mode::Hdlc) {
    f.crc = diag_crc16_update(f.crc, &b, 1);
    PutEscaped(port, b);
  } else {
    PutRaw(port, b);
    ++f.frame_len;
  }
}

// Frames desc onto one port; returns the framing result.
int FrameOnto(int port, diag_send_desc_type* desc) {
  PortFrame& f = g_port[port];
  Mode mode = FrameMode(port);
  if (!f.in_frame && desc->state == DIAG_SEND_STATE_START) {
    uint32_t remaining = static_cast<uint32_t>(desc->last + 1 - desc->pkt);
    uint32_t reserve = remaining + 3 < g_escape_cap ? remaining + 3 : g_escape_cap;
    if (f.chain && Room(f) < remaining + reserve) HandOver(port);
    uint32_t opening = mode == Mode::Hdlc ? 0 : (mode == Mode::Versioned ? 4 : 3);
    if (!Reserve(port, opening + 2)) return DIAG_SEND_NO_BUFFER;
    f.in_frame = true;
    f.crc = 0xffff;
    f.frame_len = 0;
    if (mode != Mode::Hdlc) {
      PutRaw(port, kFlag);
      if (mode == Mode::Versioned) PutRaw(port, 0x01);
      f.len_pos[0] = PutRaw(port, 0);
      f.len_pos[1] = PutRaw(port, 0);
    }
  }
  desc->state = DIAG_SEND_STATE_BUSY;
  while (desc->pkt <= desc->last) {
    if (!Reserve(port, 2)) return DIAG_SEND_NO_BUFFER;
    PutByte(port, *desc->pkt);
    ++desc->pkt;
  }
  if (desc->terminate) {
    if (!Reserve(port, mode == Mode::Hdlc ? 5 : 1)) return DIAG_SEND_NO_BUFFER;
    if (mode == Mode::Hdlc) {
      uint32_t crc = ~f.crc & 0xffff;
      uint8_t c[2] = {static_cast<uint8_t>(crc), static_cast<uint8_t>(crc >> 8)};
      for (uint8_t b : c) PutEscaped(port, b);
    } else {
      *f.len_pos[0] = static_cast<uint8_t>(f.frame_len);
      *f.len_pos[1] = static_cast<uint8_t>(f.frame_len >> 8);
    }
    PutRaw(port, kFlag);
    f.in_frame = false;
  }
  desc->state = DIAG_SEND_STATE_COMPLETE;
  return DIAG_SEND_OK;
}

}  // namespace

uint32_t diag_crc16_update(uint32_t crc, const uint8_t* data, uint32_t length) {
  for (uint32_t i = 0; i < length; ++i) {
    crc ^= data[i];
    for (int b = 0; b < 8; ++b) crc = (crc & 1) ? (crc >> 1) ^ 0x8408 : crc >> 1;
  }
  return crc & 0xffff;
}

int diagbuf_send_pkt(diag_send_desc_type* desc, uint8_t ports) {
  if (!desc) {
    // Hands over the partly filled buffers (never in the middle of a length frame).
    for (int port = 0; port < 2; ++port)
      if ((ports >> port & 1) && g_port[port].chain &&
          !(g_port[port].in_frame && FrameMode(port) != Mode::Hdlc))
        HandOver(port);
    return DIAG_SEND_OK;
  }
  int result = DIAG_SEND_OK;
  if (ports & DIAG_STREAM_2) {
    diag_send_desc_type copy = *desc;
    result = FrameOnto(DIAGCOMM_PORT_CTRL, &copy);
    if (!(ports & DIAG_STREAM_1)) *desc = copy;
  }
  if (ports & DIAG_STREAM_1) {
    if (!(diag_flags & DIAG_FLAG_MASKS)) {
      // Nothing goes to the host before it has sent its masks: dropped as framed.
      desc->pkt = desc->last + 1;
      desc->state = DIAG_SEND_STATE_COMPLETE;
      return DIAG_SEND_OK;
    }
    result = FrameOnto(DIAGCOMM_PORT_DATA, desc);
  }
  return result;
}

int diagbuf_send_rsp_pkt(diag_send_desc_type* desc) {
  if (!(diag_flags & DIAG_FLAG_MASKS)) {
    desc->pkt = desc->last + 1;
    desc->state = DIAG_SEND_STATE_COMPLETE;
    return DIAG_SEND_OK;
  }
  // Responses start in a buffer of their own pool.
  if (g_port[DIAGCOMM_PORT_DATA].chain && !g_port[DIAGCOMM_PORT_DATA].response &&
      !g_port[DIAGCOMM_PORT_DATA].in_frame)
    HandOver(DIAGCOMM_PORT_DATA);
  g_framing_response = true;
  int r = FrameOnto(DIAGCOMM_PORT_DATA, desc);
  if (!g_port[DIAGCOMM_PORT_DATA].in_frame) HandOver(DIAGCOMM_PORT_DATA);
  g_framing_response = false;
  return r;
}

void diagbuf_set_tx_pacing(uint32_t bytes, uint32_t pause_ms) {
  g_pace_bytes = bytes;
  g_pace_ms = pause_ms;
}

void diagbuf_set_hdlc(uint8_t on) { g_hdlc_on = on; }

void diagbuf_reset_framing(void) {
  for (PortFrame& f : g_port) {
    dsm_free_packet(&f.chain);
    f = PortFrame{};
  }
}
