// Ports to the other processors over shared-memory packet channels.
#pragma once

#include <cstdint>

struct smd_stream_info_type;
typedef smd_stream_info_type* smdl_handle_type;

// Edges (channel types) the firmware uses.
constexpr uint32_t SMD_APPS_PYXA = 6;
constexpr uint32_t SMD_MODEM_PYXA = 7;
constexpr uint32_t SMD_KDSP_PYXA = 8;
constexpr uint32_t SMD_PYXA_RPM = 18;

typedef enum {
  SMDL_EVENT_OPEN = 1,
  SMDL_EVENT_READ = 2,
  SMDL_EVENT_WRITE = 3,
  SMDL_EVENT_CLOSE = 4,
  SMDL_EVENT_DSR = 5,
  SMDL_EVENT_CTS = 6,
  SMDL_EVENT_CD = 7,
  SMDL_EVENT_RI = 8,
  SMDL_EVENT_REMOTE_CLOSE = 9,
} smdl_event_type;
typedef void (*smdl_callback_t)(smdl_handle_type port, smdl_event_type event, void* data);

constexpr uint32_t SMDL_OPEN_FLAGS_PRIORITY_MASK = 0x3;
constexpr uint32_t SMDL_OPEN_FLAGS_MODE_STREAMING = 0x4;
constexpr uint32_t SMDL_WRITE_FLAGS_NOINTR = 0x1;
constexpr uint32_t SMDL_READ_FLAGS_LONG = 0x2;
constexpr uint32_t SMDL_WRITE_FLAGS_LONG = 0x2;
// A vector transfer that continues in a later call.
constexpr int32_t SMDL_CONTINUE = static_cast<int32_t>(0x80000000u);
// A read whose buffer was smaller than the packet: the rest of the packet is gone.
constexpr int32_t SMDL_READ_TRUNCATED = -3;

enum smdl_signal_type { SMDL_SIG_DSR = 0, SMDL_SIG_CTS = 1, SMDL_SIG_CD = 2, SMDL_SIG_RI = 3 };

struct smdl_iovec_type {
  smdl_iovec_type* next;
  uint32_t length;
  void* buffer;
};

void smd_init(void);
int32_t smd_host_intr_disable(uint32_t host);
int32_t smd_host_intr_enable(uint32_t host);

smdl_handle_type smdl_open(const char* name, uint32_t edge, uint32_t flags, uint32_t fifo_size,
                           smdl_callback_t notify, void* data);
int32_t smdl_close(smdl_handle_type port);
int32_t smdl_rx_peek(smdl_handle_type port);
// smdl_rx_peek for a reader of pieces (SMDL_READ_FLAGS_LONG): the whole length of a
// packet longer than the FIFO, which smdl_rx_peek reports cut to what the FIFO holds.
int32_t smdl_rx_peek_ex(smdl_handle_type port, uint32_t flags);
int32_t smdl_tx_peek(smdl_handle_type port);
int32_t smdl_read(smdl_handle_type port, uint32_t len, void* buffer, uint32_t flags);
// What one read took: `taken` when a packet (streaming: bytes) left the FIFO,
// an empty packet included; `copied` bytes of it went into the buffer, of a
// packet of `length` bytes (more than `copied` when the read was truncated).
struct smdl_read_info {
  bool taken;
  uint32_t copied;
  uint32_t length;
};
// smdl_read that also tells what it took (info may be null).
int32_t smdl_read_ex(smdl_handle_type port, uint32_t len, void* buffer, uint32_t flags, smdl_read_info* info);
// The one way a reader of a packet port takes its packets, so that no packet
// can stop it: an empty packet is a packet like any other, and one longer than
// the FIFO holds is seen cut to fifo size - 4 bytes (the rest is passed over).
// smdl_rx_next: 1 when a whole packet waits at the head, its length (0 for an
// empty packet) in *length; 0 when none has arrived whole (or the port is not
// open); -1 for a NULL handle, a streaming port or corrupt indices. A reader of
// pieces (SMDL_READ_FLAGS_LONG, then smdl_readv) sees a long packet whole, once
// it is ready.
int32_t smdl_rx_next(smdl_handle_type port, uint32_t flags, uint32_t* length);
// smdl_rx_take: takes the packet at the head, copying up to `len` bytes of it
// into `buffer`; the rest of it is gone. A NULL buffer drops the packet. 1 when
// a packet was taken (info, which may be null: copied bytes and the packet's
// length), 0 when none waits whole, -1 as smdl_rx_next.
int32_t smdl_rx_take(smdl_handle_type port, void* buffer, uint32_t len, smdl_read_info* info);
int32_t smdl_write(smdl_handle_type port, uint32_t len, const void* buffer, uint32_t flags);
int32_t smdl_readv(smdl_handle_type port, smdl_iovec_type* iov, uint32_t flags);
int32_t smdl_writev(smdl_handle_type port, const smdl_iovec_type* iov, uint32_t flags);
int32_t smdl_signal_set(smdl_handle_type port, uint32_t signal, uint32_t value);
int32_t smdl_signal_get(smdl_handle_type port, uint32_t signal);
int32_t smdl_port_exists(const char* name, uint32_t edge);
