// The port API: named ports on packet channels, packet and streaming modes,
// notify events, and vector reads and writes that may span several calls.
#include <cstring>

#include "err.h"
#include "msg_const.h"
#include "smd_internal.h"
#include "smem_internal.h"

using namespace smem_le;

namespace {

// Moves bytes through two FIFOs per port, one for each direction: data is copied first, then an
// index is published. Stream reads size themselves with rx_available; packet reads go through
// rx_parse, which strips headers and keeps the state of a half-read packet in the port. Writes run
// tx_begin, tx_put, tx_commit, then notify the peer once the lock is dropped. A write that finds
// too little room sets write_pending, which later lets smdl_port_writable raise a write event.
constexpr uint32_t kHdr = SMD_PACKET_HEADER_BYTES;

// Callback and data are copied as a pair under the lock and called after its release, so a
// callback can enter the port API without holding notify_lock.
void notify(smd_stream_info_type* si, smdl_event_type ev) {
  smd_lock(si->notify_lock);
  smdl_callback_t cb = si->notify;
  void* data = si->notify_data;
  smd_unlock(si->notify_lock);
  if (cb) cb(si, ev, data);
}

uint32_t own_state(const smd_stream_info_type* si) { return smd_half_get(si, si->tx_half, SMD_HALF_STATE); }
uint32_t peer_state(const smd_stream_info_type* si) { return smd_half_get(si, si->rx_half, SMD_HALF_STATE); }

// A peer that puts an index outside its FIFO is refused: the port reports an
// error and nothing is read or written past the FIFO.
bool indices_valid(const smd_stream_info_type* si, uint32_t r, uint32_t w) {
  if (r < si->fifo_sz && w < si->fifo_sz) return true;
  MSG_SEND_2("smd_lite_api", MSG_LEGACY_ERROR, "Invalid index %x (port 0x%x)", r >= si->fifo_sz ? r : w,
             si->port_id);
  return false;
}

// Reading is allowed while this side is still opening, since an opened peer may already have sent;
// tx_allowed wants this side fully open.
bool rx_allowed(const smd_stream_info_type* si) {
  uint32_t mine = own_state(si);
  return peer_state(si) == SMD_SS_OPENED && (mine == SMD_SS_OPENING || mine == SMD_SS_OPENED);
}

// Bytes waiting in the receive FIFO; -1 for corrupt indices.
int32_t rx_available(smd_stream_info_type* si) {
  uint32_t r = smd_read_index(si, si->rx_half), w = smd_write_index(si, si->rx_half);
  if (!indices_valid(si, r, w)) return -1;
  si->rx_read = r;
  // Adding fifo_sz keeps the difference positive after a wrap: with size 1024, read 1000 and write
  // 8 the result is 1032 - 1000 = 32.
  return static_cast<int32_t>((w + si->fifo_sz - r) % si->fifo_sz);
}

// The read index is published after the copy because it gives the room back to the writer, which
// could otherwise overwrite bytes not yet copied. A null dst drops the bytes.
void rx_advance(smd_stream_info_type* si, uint32_t n, uint8_t* dst) {
  si->rx_read = smd_fifo_copy_out(si->rx_fifo, si->fifo_sz, si->rx_read, dst, n);
  smd_set_read_index(si, si->rx_half, si->rx_read);
}

// Packet mode: drops a pending skip, collects the header. Returns the bytes of
// the current packet waiting in the FIFO, or -1 for corrupt indices. The skip
// of an oversize packet is the part after its cut, so it is dropped only once
// the cut packet has been handed out (no header is held).
int32_t rx_parse(smd_stream_info_type* si) {
  int32_t avail = rx_available(si);
  if (avail < 0) return -1;
  bool moved = false;
  if (si->rx_skip && avail > 0 && si->rx_hdr_count == 0) {
    // The tail may arrive in parts: with rx_skip 3000 and 1000 bytes waiting, 2000 stay owed and
    // no header is collected yet.
    uint32_t n = si->rx_skip < static_cast<uint32_t>(avail) ? si->rx_skip : static_cast<uint32_t>(avail);
    rx_advance(si, n, nullptr);
    si->rx_skip -= n;
    avail -= static_cast<int32_t>(n);
    moved = true;
  }
  if (!si->rx_skip) {
    while (si->rx_hdr_count < kHdr && avail > 0) {
      uint32_t n = kHdr - si->rx_hdr_count;
      if (n > static_cast<uint32_t>(avail)) n = static_cast<uint32_t>(avail);
      rx_advance(si, n, si->rx_hdr + si->rx_hdr_count);
      si->rx_hdr_count += n;
      avail -= static_cast<int32_t>(n);
      moved = true;
      if (si->rx_hdr_count == kHdr) si->rx_pkt_len = ld32(si->rx_hdr, 0);
    }
  }
  if (moved) smd_reader_notice(si);
  return avail;
}

// Length of the packet that can be handed out now (cut to what one FIFO holds).
uint32_t rx_ready_len(smd_stream_info_type* si, int32_t avail, bool long_ok) {
  if (si->rx_hdr_count < kHdr) return 0;
  uint32_t len = si->rx_pkt_len;
  if (!long_ok && len > si->max_queued) {
    // The cut happens once per packet: with max_queued 1000 and length 5000, rx_skip becomes 4000
    // and rx_pkt_len 1000, so a later call no longer sees an oversize packet and leaves rx_skip
    // alone.
    si->rx_skip = len - si->max_queued;
    si->rx_pkt_len = len = si->max_queued;
  }
  uint32_t left = len - si->rx_progress;
  if (static_cast<uint32_t>(avail) >= left || static_cast<uint32_t>(avail) >= si->max_queued) return len;
  return 0;
}

// rx_skip is left standing, because the tail of a cut packet is still to be dropped by the next
// rx_parse.
void rx_packet_done(smd_stream_info_type* si) {
  si->rx_hdr_count = 0;
  si->rx_pkt_len = 0;
  si->rx_progress = 0;
  si->rx_in_progress = false;
}

// Packet mode, under the receive lock: 1 when a whole packet (an empty one
// included) waits at the head, its length in *len; 0 when none; -1 for corrupt
// indices.
int32_t head_packet(smd_stream_info_type* si, bool long_ok, uint32_t* len) {
  int32_t avail = rx_parse(si);
  if (avail < 0) return -1;
  if (si->rx_hdr_count < kHdr) return 0;
  uint32_t plen = rx_ready_len(si, avail, long_ok);
  // rx_ready_len gives 0 both for a packet still arriving and for an empty one; a stored length of
  // 0 marks the empty one.
  if (plen == 0 && si->rx_pkt_len != 0) return 0;
  *len = plen;
  return 1;
}

// Takes the packet at the head: up to `room` bytes of it into dst (none when
// dst is null), the rest passed over. 1 when a packet was taken, 0 when none
// waits whole, -1 for corrupt indices.
int32_t take_packet(smd_stream_info_type* si, uint8_t* dst, uint32_t room, bool long_ok, smdl_read_info* out) {
  uint32_t plen = 0;
  int32_t head = head_packet(si, long_ok, &plen);
  if (head <= 0) return head;
  uint32_t n = dst ? (plen < room ? plen : room) : 0;
  rx_advance(si, n, dst);
  // What did not fit is dropped now, so that the next parse does not take leftover payload for a
  // header.
  if (plen > n) rx_advance(si, plen - n, nullptr);
  smd_reader_notice(si);
  rx_packet_done(si);
  *out = {true, n, plen};
  return 1;
}

int32_t tx_free(smd_stream_info_type* si) {
  uint32_t r = smd_read_index(si, si->tx_half), w = smd_write_index(si, si->tx_half);
  if (!indices_valid(si, r, w)) return -1;
  si->tx_write = w;
  // Four bytes stay unused so that filling the FIFO does not make the indices equal, which would
  // read as empty. With size 1024 and r = w = 0 this gives 2044 % 1024 = 1020. The size is added
  // twice because r - w - 4 can fall below minus one size.
  return static_cast<int32_t>((r + 2 * si->fifo_sz - w - 4) % si->fifo_sz);
}

bool tx_allowed(const smd_stream_info_type* si) {
  return own_state(si) == SMD_SS_OPENED && smd_half_get(si, si->rx_half, SMD_HALF_CTS) != 0;
}

constexpr int32_t kTxNotNow = -2;

// Takes the transmit lock for a write. kTxNotNow (lock released, write pending)
// while this side cannot send; -1 for corrupt indices; else the free space.
// From here on the peer reports every read, so the writer learns of room.
int32_t tx_begin(smd_stream_info_type* si) {
  // The lock stays held on every return but kTxNotNow, so a caller that gets -1 must still release
  // it.
  smd_lock(si->tx_lock);
  if (!tx_allowed(si)) {
    si->write_pending = true;
    smd_unlock(si->tx_lock);
    return kTxNotNow;
  }
  // Read notices are switched on before the indices are read. In the other order, a peer reading
  // between the two steps would report nothing, and a writer that saw a full FIFO could wait in
  // vain.
  smd_half_set(si, si->tx_half, SMD_HALF_READ_NOTIFY_OFF, 0);
  smem_barrier();
  return tx_free(si);
}

// Moves only the local index, so a header and payload put by separate calls become visible
// together in tx_commit.
void tx_put(smd_stream_info_type* si, const uint8_t* src, uint32_t n) {
  si->tx_write = smd_fifo_copy_in(si->tx_fifo, si->fifo_sz, si->tx_write, src, n);
}

void tx_commit(smd_stream_info_type* si, bool complete) {
  // The barrier orders the data ahead of the index, so a peer that sees the new index also finds
  // the bytes.
  smem_barrier();
  smd_set_write_index(si, si->tx_half, si->tx_write);
  if (complete) {
    // Only a finished write turns read notices off; after a short one they stay on, so the peer's
    // next read can lead to a write event.
    si->write_pending = false;
    smd_half_set(si, si->tx_half, SMD_HALF_READ_NOTIFY_OFF, 1);
  }
}

void tx_notify_peer(smd_stream_info_type* si, uint32_t flags) {
  if (!(flags & SMDL_WRITE_FLAGS_NOINTR)) smd_writer_notice(si);
}

uint32_t iov_total(const smdl_iovec_type* iov) {
  uint32_t t = 0;
  for (; iov; iov = iov->next)
    if (iov->length && iov->buffer) t += iov->length;
  return t;
}

void close_done(smd_info_type* info, void*) {
  smd_stream_info_type* si = &info->stream;
  // The callback is called directly at the end, since notify() would take notify_lock, which is
  // released and null by then.
  smdl_callback_t cb = si->notify;
  void* data = si->notify_data;
  smd_cs_release(si->rx_lock);
  smd_cs_release(si->tx_lock);
  smd_cs_release(si->notify_lock);
  si->rx_lock = si->tx_lock = si->notify_lock = nullptr;
  if (cb) cb(si, SMDL_EVENT_CLOSE, data);
}

}  // namespace

// --- Operations run by the channel layer -------------------------------------------------

void smdl_port_reset(smd_stream_info_type* si) {
  // Only the indices this side moves are reset: read on the receive half, write on the transmit
  // half. Packet state goes too, because a leftover header or rx_skip would misread the first
  // bytes that follow.
  smd_set_read_index(si, si->rx_half, 0);
  smd_set_write_index(si, si->tx_half, 0);
  si->rx_read = si->tx_write = 0;
  rx_packet_done(si);
  si->rx_skip = 0;
  si->tx_progress = 0;
  si->tx_in_progress = false;
}

void smdl_port_readable(smd_stream_info_type* si) { notify(si, SMDL_EVENT_READ); }

void smdl_port_writable(smd_stream_info_type* si) {
  // The flag is not cleared here, so the event can repeat until a write completes in full.
  if (si->write_pending) notify(si, SMDL_EVENT_WRITE);
}

void smdl_port_signal(smd_stream_info_type* si, uint32_t signal) {
  static const smdl_event_type kEv[4] = {SMDL_EVENT_DSR, SMDL_EVENT_CTS, SMDL_EVENT_CD, SMDL_EVENT_RI};
  // A raised DSR also means the peer has opened, and the open event goes out ahead of the DSR one.
  if (signal == SMDL_SIG_DSR && si->peer_sig[SMDL_SIG_DSR] && own_state(si) == SMD_SS_OPENED)
    notify(si, SMDL_EVENT_OPEN);
  notify(si, kEv[signal]);
  // A writer refused for lack of CTS may have no unread data at the peer, so no read notice would
  // wake it; this does.
  if (signal == SMDL_SIG_CTS && si->peer_sig[SMDL_SIG_CTS]) smdl_port_writable(si);
}

void smdl_port_remote_closed(smd_stream_info_type* si) { notify(si, SMDL_EVENT_REMOTE_CLOSE); }

// --- The API ---------------------------------------------------------------------------

smdl_handle_type smdl_open(const char* name, uint32_t edge, uint32_t flags, uint32_t fifo_size,
                           smdl_callback_t cb, void* data) {
  if (!name || !name[0] || edge >= SMD_CHANNEL_TYPE_LAST) return nullptr;
  if (!smd_initialized()) return nullptr;
  if (!smd_host_has_interrupt(smd_edge_host(edge, 0)) || !smd_host_has_interrupt(smd_edge_host(edge, 1)))
    return nullptr;
  // The size must be a multiple of 32 within the limits: 1000 & 31 is 8, so 1000 is refused.
  if (fifo_size != 0 && ((fifo_size & 31) || fifo_size < SMD_MIN_FIFO || fifo_size > SMD_MAX_FIFO)) return nullptr;
  if (smd_edge_remote(edge) == SMEM_INVALID_HOST) return nullptr;
  uint32_t fifo = fifo_size ? fifo_size : SMD_STANDARD_FIFO;
  bool streaming = (flags & SMDL_OPEN_FLAGS_MODE_STREAMING) != 0;
  uint32_t flow = streaming ? 1 : 2;
  int32_t port_id = smdi_alloc_channel_info(name, edge, flow, false);
  smd_info_type* info = smdi_alloc_info(static_cast<uint32_t>(port_id));
  std::strncpy(info->name, name, sizeof info->name - 1);
  info->edge = edge;
  smd_stream_info_type* si = &info->stream;
  si->streaming = streaming;
  uint32_t requested = fifo;
  int32_t mem = smd_alloc_channel_mem(info, &fifo);
  // Locks, callback and signals are set before smd_cmd_open, since events may arrive from then on
  // and notify() needs them.
  si->rx_lock = smd_cs_create(0);
  si->tx_lock = smd_cs_create(0);
  si->notify_lock = smd_cs_create(CORE_MUTEXTYPE_INTLOCK);
  si->notify = cb;
  si->notify_data = data;
  smd_half_set(si, si->tx_half, SMD_HALF_DSR, 1);
  smd_half_set(si, si->tx_half, SMD_HALF_CD, 1);
  smd_half_set(si, si->tx_half, SMD_HALF_CTS, 1);
  smd_cmd_open(info);
  if (mem == -4) {
    int32_t idx = smdi_find_channel(name, edge);
    if (idx < 0) ERR_FATAL_FILE("smd_lite_api", "Assertion port_id >= 0 failed", 0, 0, 0);
    ERR_FATAL_FILE("smd_lite_api", "SMDL Open size mismatch on port %d. Requested 0x%x Existing 0x%x", idx,
                   requested, fifo);
  }
  return si;
}

int32_t smdl_close(smdl_handle_type port) {
  if (!port) return -1;
  smd_cmd_close(port->info, close_done, nullptr);
  return 0;
}

// Peeking changes state on packet ports: rx_parse takes the header out of the FIFO, and without
// SMDL_READ_FLAGS_LONG an oversize packet is cut for good. An empty packet gives 0, like no
// packet.
int32_t smdl_rx_peek_ex(smdl_handle_type si, uint32_t flags) {
  if (!si) return -2;
  if (!rx_allowed(si)) return 0;
  smd_lock(si->rx_lock);
  int32_t result;
  if (si->streaming) {
    result = rx_available(si);
  } else {
    int32_t avail = rx_parse(si);
    result = avail < 0 ? -1
                       : static_cast<int32_t>(rx_ready_len(si, avail, (flags & SMDL_READ_FLAGS_LONG) != 0));
  }
  smd_unlock(si->rx_lock);
  return result;
}

int32_t smdl_rx_peek(smdl_handle_type si) { return smdl_rx_peek_ex(si, 0); }

int32_t smdl_tx_peek(smdl_handle_type si) {
  if (!si) return -1;
  if (!tx_allowed(si)) return 0;
  smd_lock(si->tx_lock);
  int32_t f = tx_free(si);
  smd_unlock(si->tx_lock);
  if (f < 0) return -1;
  if (si->streaming) return f;
  // The header comes off the free space: kHdr + 5 free bytes leave 5 for payload, kHdr or fewer
  // leave 0.
  return f < static_cast<int32_t>(kHdr + 1) ? 0 : f - static_cast<int32_t>(kHdr);
}

int32_t smdl_read_ex(smdl_handle_type si, uint32_t len, void* buffer, uint32_t flags, smdl_read_info* info) {
  (void)flags;
  smdl_read_info local{};
  smdl_read_info& out = info ? *info : local;
  // Cleared before the checks, so early returns leave taken false. On packet ports taken also
  // tells an empty packet from none, as both return 0.
  out = smdl_read_info{};
  if (!si || len == 0 || !buffer) return -1;
  if (!rx_allowed(si)) return 0;
  smd_lock(si->rx_lock);
  uint8_t* dst = static_cast<uint8_t*>(buffer);
  int32_t result = 0;
  if (si->streaming) {
    int32_t avail = rx_available(si);
    if (avail < 0) {
      result = -1;
    } else if (avail > 0) {
      uint32_t n = static_cast<uint32_t>(avail) < len ? static_cast<uint32_t>(avail) : len;
      rx_advance(si, n, dst);
      smd_reader_notice(si);
      result = static_cast<int32_t>(n);
      out = {true, n, n};
    }
  } else {
    // A reader of pieces (SMDL_READ_FLAGS_LONG) leaves a packet longer than the
    // FIFO whole: it is taken only once it is ready, never cut.
    if (take_packet(si, dst, len, (flags & SMDL_READ_FLAGS_LONG) != 0, &out) < 0) {
      result = -1;
    } else if (out.taken) {
      // The rest of a packet that did not fit the buffer is gone: the caller
      // learns it, with the bytes it did get and the packet's whole length.
      result = out.length > len ? SMDL_READ_TRUNCATED : static_cast<int32_t>(out.copied);
    }
  }
  smd_unlock(si->rx_lock);
  return result;
}

// A return of 1 with *length 0 is an empty packet. The payload stays in the FIFO for a later read.
int32_t smdl_rx_next(smdl_handle_type si, uint32_t flags, uint32_t* length) {
  if (length) *length = 0;
  if (!si || si->streaming) return -1;
  if (!rx_allowed(si)) return 0;
  smd_lock(si->rx_lock);
  uint32_t len = 0;
  int32_t result = head_packet(si, (flags & SMDL_READ_FLAGS_LONG) != 0, &len);
  smd_unlock(si->rx_lock);
  if (length) *length = len;
  return result;
}

int32_t smdl_rx_take(smdl_handle_type si, void* buffer, uint32_t len, smdl_read_info* info) {
  smdl_read_info local{};
  smdl_read_info& out = info ? *info : local;
  out = smdl_read_info{};
  if (!si || si->streaming) return -1;
  if (!rx_allowed(si)) return 0;
  smd_lock(si->rx_lock);
  // The result is 1, 0 or -1; byte counts go to info. A null buffer drops the whole packet, and a
  // short one is no error: copied is then less than length.
  int32_t result = take_packet(si, buffer ? static_cast<uint8_t*>(buffer) : nullptr, buffer ? len : 0, false, &out);
  smd_unlock(si->rx_lock);
  return result;
}

int32_t smdl_read(smdl_handle_type si, uint32_t len, void* buffer, uint32_t flags) {
  return smdl_read_ex(si, len, buffer, flags, nullptr);
}

int32_t smdl_write(smdl_handle_type si, uint32_t len, const void* buffer, uint32_t flags) {
  if (!si || !buffer) return -1;
  // Compared without adding to len, which a caller may give near 2^32.
  if (!si->streaming && (si->fifo_sz < kHdr + 4 || len > si->fifo_sz - 4 - kHdr)) return -1;
  if (len == 0) return 0;
  int32_t f = tx_begin(si);
  if (f == kTxNotNow) return 0;
  int32_t result;
  if (f < 0) {
    result = -1;
  } else if (!si->streaming) {
    if (static_cast<uint32_t>(f) < len + kHdr) {
      si->write_pending = true;
      smd_unlock(si->tx_lock);
      return 0;
    }
    uint8_t hdr[kHdr] = {};
    st32(hdr, 0, len);
    tx_put(si, hdr, kHdr);
    tx_put(si, static_cast<const uint8_t*>(buffer), len);
    tx_commit(si, true);
    result = static_cast<int32_t>(len);
  } else {
    uint32_t n = static_cast<uint32_t>(f) < len ? static_cast<uint32_t>(f) : len;
    if (n < len) si->write_pending = true;
    tx_put(si, static_cast<const uint8_t*>(buffer), n);
    tx_commit(si, n == len);
    result = static_cast<int32_t>(n);
  }
  smd_unlock(si->tx_lock);
  if (result > 0) tx_notify_peer(si, flags);
  return result;
}

int32_t smdl_writev(smdl_handle_type si, const smdl_iovec_type* iov, uint32_t flags) {
  if (!si) return -1;
  uint32_t total = iov_total(iov);
  if (total == 0) return 0;
  bool long_ok = (flags & SMDL_WRITE_FLAGS_LONG) != 0;
  // Once a header is out, the peer takes the next bytes as that packet's payload, so a new packet
  // cannot start here.
  if (si->tx_in_progress && !long_ok) return -1;
  int32_t f = tx_begin(si);
  if (f == kTxNotNow) return 0;
  if (f < 0) {
    smd_unlock(si->tx_lock);
    return -1;
  }
  uint32_t free = static_cast<uint32_t>(f);
  if (!si->streaming && !si->tx_in_progress) {
    // The header already states the total, so a long packet can start with room for one payload
    // byte.
    uint32_t need = long_ok ? kHdr + 1 : total + kHdr;
    if (free < need) {
      si->write_pending = true;
      smd_unlock(si->tx_lock);
      return need > si->max_queued ? -1 : 0;
    }
    uint8_t hdr[kHdr] = {};
    st32(hdr, 0, total);
    tx_put(si, hdr, kHdr);
    free -= kHdr;
    si->tx_in_progress = true;
    si->tx_progress = 0;
  }
  // A continued packet needs the same pieces passed again, as progress counts from their start.
  // With pieces of 100 and 200 bytes and tx_progress 150, copying resumes at byte 50 of the
  // second.
  uint32_t skip = si->tx_progress, sent = 0;
  for (const smdl_iovec_type* v = iov; v && free > 0; v = v->next) {
    if (!v->length || !v->buffer) continue;
    if (skip >= v->length) {
      skip -= v->length;
      continue;
    }
    uint32_t n = v->length - skip;
    if (n > free) n = free;
    tx_put(si, static_cast<const uint8_t*>(v->buffer) + skip, n);
    skip = 0;
    free -= n;
    sent += n;
  }
  si->tx_progress += sent;
  bool complete = si->tx_progress == total;
  int32_t result;
  if (complete) {
    si->tx_in_progress = false;
    si->tx_progress = 0;
    result = static_cast<int32_t>(total);
  } else {
    si->write_pending = true;
    if (!long_ok) {
      // Cannot happen for packets (room was checked); a stream write stays short.
      si->tx_in_progress = false;
      result = static_cast<int32_t>(sent);
    } else {
      result = SMDL_CONTINUE;
    }
  }
  tx_commit(si, complete);
  smd_unlock(si->tx_lock);
  tx_notify_peer(si, flags);
  return result;
}

int32_t smdl_readv(smdl_handle_type si, smdl_iovec_type* iov, uint32_t flags) {
  if (!si) return -1;
  bool long_ok = (flags & SMDL_READ_FLAGS_LONG) != 0;
  if (si->rx_in_progress && !long_ok) return -1;
  if (!rx_allowed(si)) return 0;
  smd_lock(si->rx_lock);
  int32_t avail = rx_parse(si);
  if (avail < 0 || si->rx_hdr_count < kHdr) {
    smd_unlock(si->rx_lock);
    return avail < 0 ? -1 : 0;
  }
  uint32_t len = si->rx_pkt_len;
  if (!long_ok && len > si->max_queued) {
    si->rx_skip = len - si->max_queued;
    si->rx_pkt_len = len = si->max_queued;
  }
  uint32_t left = len - si->rx_progress;
  uint32_t take = static_cast<uint32_t>(avail) < left ? static_cast<uint32_t>(avail) : left;
  if (!long_ok && take < left && static_cast<uint32_t>(avail) < si->max_queued) {
    smd_unlock(si->rx_lock);
    return 0;
  }
  // Scatter [rx_progress, rx_progress + take) of the packet into the pieces.
  uint32_t pos = 0, done = 0;
  for (smdl_iovec_type* v = iov; v && done < take; v = v->next) {
    if (!v->length || !v->buffer) continue;
    uint32_t start = si->rx_progress + done;
    // pos is the packet offset where piece v begins. With pieces of 10 and 20 bytes, rx_progress
    // 15 and 8 bytes to take, the first piece is passed over and the bytes land at offset 5 of the
    // second.
    if (pos + v->length <= start) {
      pos += v->length;
      continue;
    }
    uint32_t off = start - pos;
    uint32_t n = v->length - off;
    if (n > take - done) n = take - done;
    rx_advance(si, n, static_cast<uint8_t*>(v->buffer) + off);
    done += n;
    pos += v->length;
  }
  if (done < take) rx_advance(si, take - done, nullptr);  // beyond the pieces: skipped
  si->rx_progress += take;
  smd_reader_notice(si);
  int32_t result;
  // The result is the packet's length even if the pieces held less; an empty packet ends here too
  // and gives 0.
  if (si->rx_progress == len) {
    rx_packet_done(si);
    result = static_cast<int32_t>(len);
  } else {
    si->rx_in_progress = true;
    result = SMDL_CONTINUE;
  }
  smd_unlock(si->rx_lock);
  return result;
}

int32_t smdl_signal_set(smdl_handle_type si, uint32_t signal, uint32_t value) {
  if (!si || signal > SMDL_SIG_RI || value > 1) return -1;
  static const smd_half_field kField[4] = {SMD_HALF_DSR, SMD_HALF_CTS, SMD_HALF_CD, SMD_HALF_RI};
  // Only a change is written and announced, so repeating a value raises no event.
  if (smd_half_get(si, si->tx_half, kField[signal]) != value) {
    smd_half_set(si, si->tx_half, kField[signal], value);
    smd_event_signal_change(si);
  }
  return 0;
}

int32_t smdl_signal_get(smdl_handle_type si, uint32_t signal) {
  if (!si || signal > SMDL_SIG_RI) return -1;
  static const smd_half_field kField[4] = {SMD_HALF_DSR, SMD_HALF_CTS, SMD_HALF_CD, SMD_HALF_RI};
  // Reads the peer's half, so it does not return what smdl_signal_set wrote.
  return static_cast<int32_t>(smd_half_get(si, si->rx_half, kField[signal]));
}

int32_t smdl_port_exists(const char* name, uint32_t edge) {
  if (!name || edge >= SMD_CHANNEL_TYPE_LAST) return 0;
  return smdi_find_channel(name, edge) >= 0 ? 1 : 0;
}
