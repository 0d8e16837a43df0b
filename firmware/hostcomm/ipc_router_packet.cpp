// IPC router packets (chains of guarded fragments from the system heap) and the
// header codecs of versions 1 and 3.
#include <cstring>

#include "ipc_router.h"
#include "msg.h"
#include "fw_malloc.h"

namespace {

// Keeps a packet as a linked chain of heap blocks, each holding a fragment record, its byte area
// and a closing guard word. Append fills the last fragment's room and chains more, prepend uses
// the space in front of the first fragment's data, and pull and trim shrink the chain from its two
// ends. Functions that can replace the first fragment take the address of the caller's pointer,
// which must be used afresh afterwards. The header codecs work on flat byte buffers, not on
// chains.
constexpr const char* kFile = "ipc_router_packet";
constexpr uint32_t kMinFirst = 128;

uint32_t round4(uint32_t n) { return (n + 3u) & ~3u; }
uint8_t* area(ipc_router_packet_type* f) { return reinterpret_cast<uint8_t*>(f + 1); }
// The links point at the iov member of the next fragment, so this cast needs iov to stay the first
// member of ipc_router_packet_type.
ipc_router_packet_type* next_of(const ipc_router_packet_type* f) {
  return reinterpret_cast<ipc_router_packet_type*>(f->iov.next);
}
uint8_t* data_of(const ipc_router_packet_type* f) { return static_cast<uint8_t*>(f->iov.buffer); }

ipc_router_packet_type* fragment_new(uint32_t capacity) {
  capacity = round4(capacity);
  if (capacity > 0x7FFFFFF0u) return nullptr;
  auto* f = static_cast<ipc_router_packet_type*>(malloc(sizeof(ipc_router_packet_type) + capacity + 4));
  if (!f) return nullptr;
  f->iov.next = nullptr;
  f->iov.length = 0;
  f->iov.buffer = area(f);
  // room counts the free bytes behind the data and shrinks as they fill; capacity stays fixed,
  // because fragment_free finds the tail guard by it.
  f->room = capacity;
  f->capacity = capacity;
  f->guard = IPC_ROUTER_GUARD_HEAD;
  uint32_t tail = IPC_ROUTER_GUARD_TAIL;
  std::memcpy(area(f) + capacity, &tail, 4);
  return f;
}

void fragment_free(ipc_router_packet_type* f) {
  uint32_t tail = 0;
  std::memcpy(&tail, area(f) + f->capacity, 4);
  // A damaged guard is only reported; the block goes back to the heap either way.
  if (f->guard != IPC_ROUTER_GUARD_HEAD || tail != IPC_ROUTER_GUARD_TAIL)
    MSG_SEND_0(kFile, MSG_LEGACY_ERROR, "ipc_router_packet: WARNING memory corruption detected!\n");
  free(f);
}

// Low byte first, one byte at a time, so neither alignment nor the processor's byte order matters.
// Higher bits are dropped, which put32 relies on for its lower half.
void put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  put16(p, v);
  put16(p + 2, v >> 16);
}
uint32_t get16(const uint8_t* p) { return p[0] | static_cast<uint32_t>(p[1]) << 8; }
uint32_t get32(const uint8_t* p) { return get16(p) | get16(p + 2) << 16; }

}  // namespace

ipc_router_packet_type* ipc_router_packet_new(uint32_t bytes) {
  uint32_t cap = bytes + IPC_ROUTER_HEADER_ROOM;
  if (cap < bytes) return nullptr;
  ipc_router_packet_type* f = fragment_new(cap < kMinFirst ? kMinFirst : cap);
  if (!f) return nullptr;
  f->iov.buffer = area(f) + IPC_ROUTER_HEADER_ROOM;
  f->room = f->capacity - IPC_ROUTER_HEADER_ROOM;
  return f;
}

// The length is set at once and the bytes are left uninitialised for the caller to fill. For 5
// bytes the capacity is 8 and the room 3. With no header room, a prepend before any pull chains a
// new fragment in front.
ipc_router_packet_type* ipc_router_packet_new_plain(uint32_t bytes) {
  ipc_router_packet_type* f = fragment_new(bytes ? bytes : 4);
  if (!f) return nullptr;
  f->iov.length = bytes;
  f->room = f->capacity - bytes;
  return f;
}

void ipc_router_packet_free(ipc_router_packet_type** pkt) {
  if (!pkt) return;
  ipc_router_packet_type* f = *pkt;
  while (f) {
    ipc_router_packet_type* n = next_of(f);
    fragment_free(f);
    f = n;
  }
  *pkt = nullptr;
}

uint32_t ipc_router_packet_length(const ipc_router_packet_type* pkt) {
  uint32_t n = 0;
  for (const ipc_router_packet_type* f = pkt; f; f = next_of(f)) n += f->iov.length;
  return n;
}

// Returns the bytes added, fewer than len when the heap runs out; those already added stay in the
// packet. Null data appends zeros. With 20 bytes of room and a len of 200, 20 fill the last
// fragment and the other 180 get a new one.
uint32_t ipc_router_packet_append(ipc_router_packet_type** pkt, const void* data, uint32_t len) {
  if (!pkt) return 0;
  const uint8_t* src = static_cast<const uint8_t*>(data);
  if (!*pkt) {
    *pkt = ipc_router_packet_new(len);
    if (!*pkt) return 0;
  }
  ipc_router_packet_type* last = *pkt;
  while (next_of(last)) last = next_of(last);
  uint32_t done = 0;
  while (done < len) {
    if (last->room == 0) {
      ipc_router_packet_type* f = fragment_new(len - done < kMinFirst ? kMinFirst : len - done);
      if (!f) break;
      last->iov.next = &f->iov;
      last = f;
    }
    uint32_t n = len - done < last->room ? len - done : last->room;
    if (src) std::memcpy(data_of(last) + last->iov.length, src + done, n);
    else std::memset(data_of(last) + last->iov.length, 0, n);
    last->iov.length += n;
    last->room -= n;
    done += n;
  }
  return done;
}

uint32_t ipc_router_packet_prepend(ipc_router_packet_type** pkt, const void* data, uint32_t len) {
  if (!pkt || !*pkt) return 0;
  ipc_router_packet_type* f = *pkt;
  // Space in front of the data: header room not yet used, plus whatever earlier pulls have
  // consumed.
  uint32_t before = static_cast<uint32_t>(data_of(f) - area(f));
  if (before >= len) {
    f->iov.buffer = data_of(f) - len;
    f->iov.length += len;
    std::memcpy(data_of(f), data, len);
    return len;
  }
  ipc_router_packet_type* h = fragment_new(len < kMinFirst ? kMinFirst : len);
  if (!h) return 0;
  // The data sits at the end of the new area so that later prepends find space in front: 40 bytes
  // in a capacity of 128 start at 88.
  h->iov.buffer = area(h) + (h->capacity - len);
  h->iov.length = len;
  h->room = 0;
  std::memcpy(data_of(h), data, len);
  h->iov.next = &f->iov;
  *pkt = h;
  return len;
}

uint32_t ipc_router_packet_peek(const ipc_router_packet_type* pkt, uint32_t offset, void* out, uint32_t len) {
  uint8_t* dst = static_cast<uint8_t*>(out);
  uint32_t done = 0;
  for (const ipc_router_packet_type* f = pkt; f && done < len; f = next_of(f)) {
    // Offset 250 over fragments of 100 and 200 bytes becomes 150 in the second, leaving 50 to
    // copy. Empty fragments are passed over here too.
    if (offset >= f->iov.length) {
      offset -= f->iov.length;
      continue;
    }
    uint32_t n = f->iov.length - offset;
    if (n > len - done) n = len - done;
    std::memcpy(dst + done, data_of(f) + offset, n);
    done += n;
    offset = 0;
  }
  return done;
}

// Consumes from the front and returns the bytes taken, fewer than len if the packet is shorter. A
// null out discards them.
uint32_t ipc_router_packet_pull(ipc_router_packet_type** pkt, void* out, uint32_t len) {
  if (!pkt) return 0;
  uint8_t* dst = static_cast<uint8_t*>(out);
  uint32_t done = 0;
  while (*pkt && done < len) {
    ipc_router_packet_type* f = *pkt;
    uint32_t n = f->iov.length < len - done ? f->iov.length : len - done;
    if (dst) std::memcpy(dst + done, data_of(f), n);
    f->iov.buffer = data_of(f) + n;
    f->iov.length -= n;
    done += n;
    // An emptied fragment is dropped unless it is the last one.
    if (f->iov.length != 0) continue;
    // Keeping the last fragment leaves *pkt non-null, so a packet pulled empty can still be
    // appended to.
    if (!next_of(f)) break;
    *pkt = next_of(f);
    fragment_free(f);
  }
  return done;
}

uint32_t ipc_router_packet_pull_tail(ipc_router_packet_type* pkt, void* out, uint32_t len) {
  uint32_t total = ipc_router_packet_length(pkt);
  if (len > total) len = total;
  // The copy comes before the trim, which may free the fragments holding these bytes.
  if (out) ipc_router_packet_peek(pkt, total - len, out, len);
  ipc_router_packet_trim(pkt, total - len);
  return len;
}

// Cuts the packet to its first len bytes; a len beyond its end changes nothing. The first fragment
// always stays, even at len 0, so the caller's pointer remains valid.
void ipc_router_packet_trim(ipc_router_packet_type* pkt, uint32_t len) {
  uint32_t kept = 0;
  for (ipc_router_packet_type* f = pkt; f; f = next_of(f)) {
    if (kept + f->iov.length > len) {
      // Fragments of 100 and 200 bytes trimmed to 120: at the second, kept is 100 and cut is 200 -
      // 20 = 180, which returns to its room.
      uint32_t cut = f->iov.length - (len - kept);
      f->iov.length -= cut;
      f->room += cut;
    }
    kept += f->iov.length;
    if (kept >= len && next_of(f)) {
      ipc_router_packet_type* rest = next_of(f);
      // Unlinked first, or the kept fragment would point at freed memory.
      f->iov.next = nullptr;
      ipc_router_packet_free(&rest);
      break;
    }
  }
}

// Flattens the chain into a single fragment with header room of its own; the source is untouched.
ipc_router_packet_type* ipc_router_packet_copy(const ipc_router_packet_type* pkt) {
  uint32_t len = ipc_router_packet_length(pkt);
  ipc_router_packet_type* c = ipc_router_packet_new(len);
  if (!c) return nullptr;
  ipc_router_packet_peek(pkt, 0, data_of(c), len);
  c->iov.length = len;
  c->room -= len;
  return c;
}

bool ipc_router_version_supported(uint32_t version) { return version == 1 || version == 3; }

namespace {
// 16-bit fields of version 3: 0xFFFF is the unknown node, 0xFFFE the control
// port; values that have no 16-bit form give false.
bool node16(uint32_t n, uint32_t* out) {
  *out = n == IPC_ROUTER_UNKNOWN_NODE ? 0xFFFF : n;
  // Node 0xFFFF fits 16 bits but would read back as the unknown node, so it is refused.
  return n == IPC_ROUTER_UNKNOWN_NODE || n < 0xFFFF;
}
bool port16(uint32_t p, uint32_t* out) {
  *out = p == IPC_ROUTER_CONTROL_PORT ? 0xFFFE : p;
  return p == IPC_ROUTER_CONTROL_PORT || p < 0xFFFE;
}
uint32_t wide_port(uint32_t p) { return p == 0xFFFE ? IPC_ROUTER_CONTROL_PORT : p; }
uint32_t wide_node(uint32_t n) { return n == 0xFFFF ? IPC_ROUTER_UNKNOWN_NODE : n; }
}  // namespace

// Returns the bytes written (32, 16 or 28), or 0 when the header cannot be expressed. The version
// argument decides the format, not h->version, and out needs room for 32 bytes.
uint32_t ipc_router_header_encode(uint32_t version, const ipc_router_header_type* h, uint8_t* out) {
  if (version == 1) {
    const uint32_t w[8] = {1, h->type, h->src_node, h->src_port, h->confirm_rx, h->size, h->dst_node, h->dst_port};
    for (int i = 0; i < 8; i++) put32(out + 4 * i, w[i]);
    return 32;
  }
  if (version != 3 || h->type > 0xFF) return 0;
  uint32_t sn, sp, dn, dp;
  if (!node16(h->src_node, &sn) || !port16(h->src_port, &sp)) return 0;
  bool wide = false;
  if (h->type == IPC_ROUTER_MSG_DATA_SERVICE) {
    // A service and instance are plain numbers: those without a 16-bit form
    // go into the optional header.
    wide = h->dst_node >= 0xFFFF || h->dst_port >= 0xFFFE;
    dn = h->dst_node;
    dp = h->dst_port;
  } else if (!node16(h->dst_node, &dn) || !port16(h->dst_port, &dp)) {
    return 0;
  }
  out[0] = 3;
  out[1] = static_cast<uint8_t>(h->type);
  put16(out + 2, (h->confirm_rx ? 1u : 0u) | (wide ? 2u : 0u));
  put32(out + 4, h->size);
  put16(out + 8, sn);
  put16(out + 10, sp);
  put16(out + 12, wide ? 0xFFFF : dn);
  put16(out + 14, wide ? 0xFFFF : dp);
  if (!wide) return 16;
  // Length of the optional header in 4-byte words, its own first word included: 3 words make 12
  // bytes, 16 + 12 = 28.
  out[16] = 3;
  out[17] = IPC_ROUTER_MSG_DATA_SERVICE;
  // Written even though zero: a leftover low bit here would tell the decoder that another optional
  // header follows.
  put16(out + 18, 0);
  put32(out + 20, h->dst_node);
  put32(out + 24, h->dst_port);
  return 28;
}

// Returns the header's length, where the payload starts, or 0 if illegible. *h may already be
// filled in when a bad optional header gives 0, so check the result before using it.
uint32_t ipc_router_header_decode(uint32_t version, const uint8_t* in, uint32_t len, ipc_router_header_type* h) {
  if (version == 1) {
    if (len < 32 || get32(in) != 1) return 0;
    uint32_t w[8];
    for (int i = 0; i < 8; i++) w[i] = get32(in + 4 * i);
    *h = {w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]};
    return 32;
  }
  if (version != 3 || len < 16 || in[0] != 3) return 0;
  uint32_t flags = get16(in + 2);
  *h = {3, in[1], wide_node(get16(in + 8)), wide_port(get16(in + 10)), flags & 1u, get32(in + 4),
        wide_node(get16(in + 12)), wide_port(get16(in + 14))};
  uint32_t off = 16;
  bool more = (flags & 2u) != 0;
  // Each pass advances by at least one word. A one-word header marked as continued at 16 leads to
  // 20, and a three-word one there ends at 32.
  while (more) {
    if (off + 4 > len) return 0;
    uint32_t words = in[off];
    // A length of 0, or one that runs past the packet, makes the header illegible.
    if (words == 0 || off + 4 * words > len) return 0;
    // Node and port lie in the second and third words, hence at least 3. Other optional headers
    // are skipped by their length.
    if (in[off + 1] == IPC_ROUTER_MSG_DATA_SERVICE && h->type == IPC_ROUTER_MSG_DATA_SERVICE && words >= 3) {
      h->dst_node = get32(in + off + 4);
      h->dst_port = get32(in + off + 8);
    }
    more = (get16(in + off + 2) & 1u) != 0;
    off += 4 * words;
  }
  return off;
}
