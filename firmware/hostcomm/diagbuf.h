// The diag buffer: one 64 KB lock-free ring of messages, logs and delayed
// responses, drained in order by the diag task and framed for the host.
#pragma once

#include <cstdint>

constexpr uint32_t DIAGBUF_SIZE = 65536;
constexpr uint32_t DIAGBUF_MAX_ALLOC = 6176;
constexpr uint32_t DIAGBUF_RESERVE = 320;

// Statistics classes of the allocations.
constexpr uint32_t DIAGBUF_CLASS_LOG = 1;
constexpr uint32_t DIAGBUF_CLASS_MSG = 2;
constexpr uint32_t DIAGBUF_CLASS_DELAYED_RSP = 3;

// Stream bits of a packet (trailer byte): stream 1 data port, stream 2 control port.
constexpr uint8_t DIAG_STREAM_1 = 0x1;
constexpr uint8_t DIAG_STREAM_2 = 0x2;

// What one framing call frames: bytes pkt .. last, inclusive.
struct diag_send_desc_type {
  const uint8_t* pkt;
  const uint8_t* last;
  uint8_t state;      // DIAG_SEND_STATE_START .. DIAG_SEND_STATE_COMPLETE
  uint8_t terminate;  // 1: the frame ends with these bytes
};
constexpr uint8_t DIAG_SEND_STATE_START = 0;
constexpr uint8_t DIAG_SEND_STATE_BUSY = 1;
constexpr uint8_t DIAG_SEND_STATE_COMPLETE = 5;

// Results of the framing and the drain.
constexpr int DIAGBUF_READY_S = 0;     // ring empty
constexpr int DIAGBUF_NOT_READY_S = 1; // stopped with packets left
constexpr int DIAGBUF_EMPTY_S = 2;     // cannot go on
constexpr int DIAG_SEND_OK = 1;
constexpr int DIAG_SEND_NO_BUFFER = 2;

typedef int (*diagbuf_outbound_pkt_handler_type)(diag_send_desc_type* desc, uint8_t stream);

void diagbuf_init(void);
void* diagbuf_alloc(uint8_t code, uint32_t length, uint32_t reserve, uint32_t cls);
void* diagbuf_alloc_internal(uint32_t length, uint32_t reserve, uint32_t cls);
void diagbuf_commit(void* pkt);
void diagbuf_shorten(void* pkt, uint32_t new_length);
// The stream bits carried behind a packet.
void diagbuf_set_stream(void* pkt, uint8_t stream);
int diagbuf_register_outbound_pkt_handler(uint8_t code, diagbuf_outbound_pkt_handler_type handler);
int diagbuf_drain(uint32_t mask);
int diagbuf_send_pkt(diag_send_desc_type* desc, uint8_t ports);
void diagbuf_flush(uint32_t timeout_ms);
void diagbuf_set_tx_pacing(uint32_t bytes, uint32_t pause_ms);
void diagbuf_set_commit_threshold(uint32_t bytes);
// The framing's feature choice for the data port (the host's first feature byte).
void diagbuf_set_peer_feature(uint8_t feature);
// Drops whatever partly framed transmit buffers the framing holds.
void diagbuf_reset_framing(void);

struct diagbuf_stats_type {
  uint32_t alloc_ok[4];    // by class
  uint32_t alloc_fail[4];
  uint32_t tx_fail[2];     // data port, control port
  uint32_t head;
  uint32_t tail;
};
const diagbuf_stats_type* diagbuf_stats(void);
void diagbuf_stats_clear_failures(uint32_t cls);
uint32_t diagbuf_used(void);
// Calls fn for every committed packet from the tail on, without taking any.
int diagbuf_walk(void (*fn)(const uint8_t* pkt, uint32_t length, void* arg), void* arg);
