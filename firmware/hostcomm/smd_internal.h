// The packet channel layer shared by the channel and port modules: channel
// tables, port records and their stream state, host contexts and the
// interrupt records.
#pragma once

#include <cstdint>

#include "core_work.h"
#include "smd.h"
#include "smem_layout.h"

constexpr uint32_t SMD_NUM_CHANNELS = 64;
constexpr uint32_t SMD_CHANNEL_TYPE_LAST = 19;
constexpr uint32_t SMD_PORT_RELEASED = 0x8FF;
constexpr uint32_t SMD_MIN_FIFO = 1024;
constexpr uint32_t SMD_MAX_FIFO = 0x20000;
constexpr uint32_t SMD_STANDARD_FIFO = 8192;
constexpr uint32_t SMD_PACKET_HEADER_BYTES = 20;
constexpr uint32_t SMD_TABLE_ENTRY_BYTES = 32;
constexpr uint32_t SMD_TABLE_BYTES = 2048;

// Channel states of a header half.
enum : uint32_t {
  SMD_SS_CLOSED = 0,
  SMD_SS_OPENING = 1,
  SMD_SS_OPENED = 2,
  SMD_SS_FLUSHING = 3,
  SMD_SS_CLOSING = 4,
  SMD_SS_RESET = 5,
  SMD_SS_RESET_OPENING = 6,
};
// Fields of a header half, in order; the byte layout keeps them in single bytes
// after the state word, the word layout in u32s.
enum smd_half_field { SMD_HALF_STATE, SMD_HALF_DSR, SMD_HALF_CTS, SMD_HALF_CD, SMD_HALF_RI,
                      SMD_HALF_DATA_WRITTEN, SMD_HALF_DATA_READ, SMD_HALF_STATE_CHANGED,
                      SMD_HALF_READ_NOTIFY_OFF };
constexpr uint32_t SMD_BYTE_HALF_BYTES = 20;
constexpr uint32_t SMD_WORD_HALF_BYTES = 44;

uint32_t smd_edge_host(uint32_t edge, uint32_t which);
uint32_t smd_edge_remote(uint32_t edge);  // SMEM_INVALID_HOST when the edge lacks host 4

struct smd_info_type;

// Stream state of a port: what the port layer reads and writes.
struct smd_stream_info_type {
  uint32_t port_id;
  uint32_t edge;
  uint8_t* tx_half;  // this processor's half of the header
  uint8_t* rx_half;  // the peer's half
  bool word_layout;
  uint8_t* tx_fifo;
  uint8_t* rx_fifo;
  uint32_t fifo_sz;
  uint32_t max_queued;
  uint32_t tx_write, rx_read;  // local copies
  uint32_t peer_sig[4];        // DSR, CTS, CD, RI as last seen
  uint32_t last_peer_state;
  bool open_pending;
  smd_info_type* info;
  // The port level (smdl_*).
  CoreMutex* rx_lock;
  CoreMutex* tx_lock;
  CoreMutex* notify_lock;
  smdl_callback_t notify;
  void* notify_data;
  bool write_pending;
  bool streaming;
  uint32_t rx_hdr_count;
  uint8_t rx_hdr[SMD_PACKET_HEADER_BYTES];
  uint32_t rx_pkt_len;
  uint32_t rx_skip;
  uint32_t rx_progress;  // bytes of the current packet handed out
  bool rx_in_progress;
  uint32_t tx_progress;
  bool tx_in_progress;
};

struct smd_context_type;
typedef void (*smd_close_done_fn)(smd_info_type* info, void* data);

struct smd_info_type {
  uint32_t port_id;
  uint32_t edge;
  char name[20];
  smd_context_type* context;
  smd_info_type* next;  // in the context's open list
  smd_info_type* next_free;
  bool on_open_list;
  smd_stream_info_type stream;
  smd_close_done_fn close_done;
  void* close_data;
};

// Field access of a half in either layout.
uint32_t smd_half_get(const smd_stream_info_type* si, const uint8_t* half, smd_half_field f);
void smd_half_set(const smd_stream_info_type* si, uint8_t* half, smd_half_field f, uint32_t v);
uint32_t smd_read_index(const smd_stream_info_type* si, const uint8_t* half);
uint32_t smd_write_index(const smd_stream_info_type* si, const uint8_t* half);
void smd_set_read_index(const smd_stream_info_type* si, uint8_t* half, uint32_t v);
void smd_set_write_index(const smd_stream_info_type* si, uint8_t* half, uint32_t v);

// Channel layer entries used by the port layer.
bool smd_initialized(void);
bool smd_host_has_interrupt(uint32_t host);
int32_t smdi_alloc_channel_info(const char* name, uint32_t edge, uint32_t flow, bool legacy);
int32_t smdi_find_channel(const char* name, uint32_t edge);
smd_info_type* smdi_alloc_info(uint32_t port_id);
int32_t smd_alloc_channel_mem(smd_info_type* info, uint32_t* fifo_sz);
void smd_cmd_open(smd_info_type* info);
void smd_cmd_close(smd_info_type* info, smd_close_done_fn done, void* data);
void smd_send_interrupt(uint32_t host);
void smd_event_signal_change(smd_stream_info_type* si);  // own signals changed: tell the peer
void smd_writer_notice(smd_stream_info_type* si);
void smd_reader_notice(smd_stream_info_type* si);
uint32_t smd_fifo_copy_in(uint8_t* fifo, uint32_t size, uint32_t at, const uint8_t* src, uint32_t n);
uint32_t smd_fifo_copy_out(const uint8_t* fifo, uint32_t size, uint32_t at, uint8_t* dst, uint32_t n);
void smd_lock(CoreMutex* m);
void smd_unlock(CoreMutex* m);
CoreMutex* smd_cs_create(uint8_t type);
void smd_cs_release(CoreMutex* m);

// Port-layer operations the channel layer runs.
void smdl_port_reset(smd_stream_info_type* si);
void smdl_port_readable(smd_stream_info_type* si);
void smdl_port_writable(smd_stream_info_type* si);
void smdl_port_signal(smd_stream_info_type* si, uint32_t signal);  // 0 DSR, 1 CTS, 2 CD, 3 RI
void smdl_port_remote_closed(smd_stream_info_type* si);

// The loopback table, served from every channel interrupt.
void smd_loopback_nway_init(void);
void smd_loopback_poll(void);
