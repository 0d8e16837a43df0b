// Data buffer packets: chains of items, duplicates that share data, pushing and
// pulling bytes at both ends, extraction, insertion, splitting and iteration.
#include <cstring>

#include "dsm.h"
#include "dsm_internal.h"
#include "err.h"
#include "msg_const.h"

namespace {

dsm_item_type* LastItem(dsm_item_type* packet) {
  while (packet && packet->pkt_ptr) packet = packet->pkt_ptr;
  return packet;
}

// The item that owns the data (a duplicate's original).
dsm_item_type* Owner(dsm_item_type* item) { return item->dup_ptr ? item->dup_ptr : item; }

bool Shared(dsm_item_type* item) { return item->dup_ptr || item->references > 1; }

// Bytes of room before data_ptr in the item's own data area.
uint32_t HeadRoom(const dsm_item_type* item) {
  if (!item->data_area || item->dup_ptr) return 0;
  return static_cast<uint32_t>(item->data_ptr - item->data_area);
}

// Appends bytes to a fresh chain from the pool; returns the bytes written.
uint32_t FillNew(dsm_item_type** chain, const uint8_t* src, uint32_t length,
                 dsm_mempool_id_type pool, bool at_end_of_item) {
  uint32_t done = 0;
  dsm_item_type** tail = chain;
  while (*tail) tail = &(*tail)->pkt_ptr;
  while (done < length) {
    dsm_item_type* item = dsm_new_buffer(pool);
    if (!item) break;
    uint32_t n = length - done;
    if (n > item->size) n = item->size;
    if (at_end_of_item) {
      // The data sits at the end of the item so that room stays in front.
      item->data_ptr += item->size - n;
      item->size = static_cast<uint16_t>(n);
    }
    if (src) std::memcpy(item->data_ptr, src + done, n);
    item->used = static_cast<uint16_t>(n);
    *tail = item;
    tail = &item->pkt_ptr;
    done += n;
  }
  return done;
}

}  // namespace

uint32_t dsm_length_packet(const dsm_item_type* packet) {
  uint32_t n = 0;
  for (; packet; packet = packet->pkt_ptr) n += packet->used;
  return n;
}

uint32_t dsm_dup_packet(dsm_item_type** dup, dsm_mempool_id_type pool, dsm_item_type* packet,
                        uint32_t offset, uint32_t length) {
  if (!dup) return 0;
  *dup = nullptr;
  dsm_item_type** tail = dup;
  uint32_t done = 0;
  for (dsm_item_type* src = packet; src && done < length; src = src->pkt_ptr) {
    if (offset >= src->used) {
      offset -= src->used;
      continue;
    }
    uint32_t n = src->used - offset;
    if (n > length - done) n = length - done;
    dsm_item_type* d = dsm_new_buffer(pool);
    if (!d) break;
    dsm_item_type* owner = Owner(src);
    uint32_t s = dsm_lock();
    ++owner->references;
    dsm_unlock(s);
    d->dup_ptr = owner;
    d->data_ptr = src->data_ptr + offset;
    d->size = static_cast<uint16_t>(n);
    d->used = static_cast<uint16_t>(n);
    d->kind = src->kind;
    d->app_field = src->app_field;
    *tail = d;
    tail = &d->pkt_ptr;
    done += n;
    offset = 0;
  }
  return done;
}

uint32_t dsm_dup_external_buffer(dsm_item_type** packet, dsm_mempool_id_type pool,
                                 uint8_t* buffer, uint32_t length) {
  if (DSM_POOL_ITEM_SIZE(pool) != 0)
    ERR_FATAL_FILE("dsm", "Assertion DSM_POOL_ITEM_SIZE(pool) == 0 failed", 0, 0, 0);
  if (!packet) return 0;
  dsm_item_type** tail = packet;
  while (*tail) tail = &(*tail)->pkt_ptr;
  uint32_t done = 0;
  while (done < length) {
    dsm_item_type* item = dsm_new_buffer(pool);
    if (!item) break;
    uint32_t n = length - done;
    if (n > 0xFFFF) n = 0xFFFF;
    item->data_ptr = buffer + done;
    item->size = static_cast<uint16_t>(n);
    item->used = static_cast<uint16_t>(n);
    *tail = item;
    tail = &item->pkt_ptr;
    done += n;
  }
  return done;
}

void dsm_append(dsm_item_type** packet, dsm_item_type** other) {
  if (!packet || !other || !*other) return;
  if (!*packet) {
    *packet = *other;
  } else {
    LastItem(*packet)->pkt_ptr = *other;
  }
  *other = nullptr;
}

uint32_t dsm_pushdown(dsm_item_type** packet, const void* data, uint32_t length,
                      dsm_mempool_id_type pool) {
  if (!packet) {
    MSG_SEND_0("dsm", MSG_LEGACY_ERROR, "dsm_pushdown: Invalid packet head passed as parameter");
    return 0;
  }
  if (length == 0) return 0;
  dsm_item_type* head = *packet;
  if (head && !Shared(head) && head->pool_id->pool_item_size && HeadRoom(head) >= length) {
    head->data_ptr -= length;
    head->size = static_cast<uint16_t>(head->size + length);
    head->used = static_cast<uint16_t>(head->used + length);
    if (data) std::memcpy(head->data_ptr, data, length);
    return length;
  }
  dsm_item_type* chain = nullptr;
  uint32_t done = FillNew(&chain, static_cast<const uint8_t*>(data), length, pool, false);
  if (done < length) {
    MSG_SEND_0("dsm", MSG_LEGACY_ERROR, "Running out of buffers");
    dsm_free_packet(&chain);
    return 0;
  }
  LastItem(chain)->pkt_ptr = head;
  *packet = chain;
  return length;
}

uint32_t dsm_pushdown_packed(dsm_item_type** packet, const void* data, uint32_t length,
                             dsm_mempool_id_type pool) {
  if (!packet) {
    MSG_SEND_0("dsm", MSG_LEGACY_ERROR,
               "dsm_pushdown_packed: Invalid packet head passed as parameter");
    return 0;
  }
  if (length == 0) return 0;
  const uint8_t* src = static_cast<const uint8_t*>(data);
  dsm_item_type* head = *packet;
  uint32_t front = 0;
  if (head && !Shared(head) && head->pool_id->pool_item_size) {
    front = HeadRoom(head);
    if (front > length) front = length;
  }
  // The last `front` bytes go into the room of the first item, the rest in front.
  uint32_t rest = length - front;
  dsm_item_type* chain = nullptr;
  if (rest) {
    // New items carry their data at their end, so no gap remains before the head.
    uint32_t done = 0;
    dsm_item_type* built = nullptr;
    while (done < rest) {
      dsm_item_type* item = dsm_new_buffer(pool);
      if (!item) break;
      uint32_t n = rest - done;
      if (n > item->size) n = item->size;
      item->data_ptr += item->size - n;
      item->size = static_cast<uint16_t>(n);
      item->used = static_cast<uint16_t>(n);
      if (src) std::memcpy(item->data_ptr, src + rest - done - n, n);
      item->pkt_ptr = built;
      built = item;
      done += n;
    }
    if (done < rest) {
      MSG_SEND_0("dsm", MSG_LEGACY_ERROR, "Running out of buffers");
      dsm_free_packet(&built);
      return 0;
    }
    chain = built;
  }
  if (front) {
    head->data_ptr -= front;
    head->size = static_cast<uint16_t>(head->size + front);
    head->used = static_cast<uint16_t>(head->used + front);
    if (src) std::memcpy(head->data_ptr, src + rest, front);
  }
  if (chain) {
    LastItem(chain)->pkt_ptr = head;
    *packet = chain;
  }
  return length;
}

uint32_t dsm_pushdown_tail(dsm_item_type** packet, const void* data, uint32_t length,
                           dsm_mempool_id_type pool) {
  if (!packet) {
    MSG_SEND_0("dsm", MSG_LEGACY_ERROR, "dsm_pushdown_tail: Null packet pointer passed as parameter");
    return 0;
  }
  const uint8_t* src = static_cast<const uint8_t*>(data);
  uint32_t done = 0;
  dsm_item_type* last = LastItem(*packet);
  if (last && !Shared(last) && last->data_area) {
    uint32_t room = last->size - last->used;
    uint32_t n = length < room ? length : room;
    if (src && n) std::memcpy(last->data_ptr + last->used, src, n);
    last->used = static_cast<uint16_t>(last->used + n);
    done = n;
  }
  if (done < length) {
    uint32_t more = FillNew(packet, src ? src + done : nullptr, length - done, pool, false);
    if (more < length - done)
      MSG_SEND_0("dsm", MSG_LEGACY_ERROR, "dsm_pushdown_tail: Unable to allocate new item!");
    done += more;
  }
  return done;
}

uint32_t dsm_pullup(dsm_item_type** packet, void* buffer, uint32_t length) {
  if (!packet) return 0;
  uint8_t* dst = static_cast<uint8_t*>(buffer);
  uint32_t done = 0;
  while (*packet && done < length) {
    dsm_item_type* item = *packet;
    uint32_t n = item->used;
    if (n > length - done) n = length - done;
    if (dst && n) std::memcpy(dst + done, item->data_ptr, n);
    item->data_ptr += n;
    item->size = static_cast<uint16_t>(item->size - n);
    item->used = static_cast<uint16_t>(item->used - n);
    done += n;
    if (item->used == 0) *packet = dsm_free_buffer(item);
  }
  return done;
}

uint32_t dsm_pullup_tail(dsm_item_type** packet, void* buffer, uint32_t length) {
  if (!packet || !*packet) return 0;
  uint32_t total = dsm_length_packet(*packet);
  if (length > total) length = total;
  if (length == 0) return 0;
  uint32_t keep = total - length;
  if (buffer) dsm_extract(*packet, keep, buffer, length);
  // Walk to the item holding the cut, trim it, free the rest.
  dsm_item_type** link = packet;
  uint32_t offset = keep;
  while (*link && offset >= (*link)->used && !(offset == 0)) {
    offset -= (*link)->used;
    link = &(*link)->pkt_ptr;
  }
  if (*link && offset > 0) {
    (*link)->used = static_cast<uint16_t>(offset);
    link = &(*link)->pkt_ptr;
  }
  dsm_free_packet(link);
  return length;
}

int32_t dsm_pull8(dsm_item_type** packet) {
  uint8_t b;
  return dsm_pullup(packet, &b, 1) == 1 ? b : -1;
}

int32_t dsm_pull16(dsm_item_type** packet) {
  uint8_t b[2];
  return dsm_pullup(packet, b, 2) == 2 ? (b[0] << 8 | b[1]) : -1;
}

uint32_t dsm_pull32(dsm_item_type** packet) {
  uint8_t b[4];
  if (dsm_pullup(packet, b, 4) != 4) return 0;
  return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
}

uint32_t dsm_extract(const dsm_item_type* packet, uint32_t offset, void* buffer,
                     uint32_t length) {
  uint8_t* dst = static_cast<uint8_t*>(buffer);
  uint32_t done = 0;
  for (; packet && done < length; packet = packet->pkt_ptr) {
    if (offset >= packet->used) {
      offset -= packet->used;
      continue;
    }
    uint32_t n = packet->used - offset;
    if (n > length - done) n = length - done;
    if (dst) std::memcpy(dst + done, packet->data_ptr + offset, n);
    done += n;
    offset = 0;
  }
  return done;
}

int dsm_peek_byte(const dsm_item_type* packet, uint32_t offset, uint8_t* byte) {
  return dsm_extract(packet, offset, byte, 1) == 1;
}

uint32_t dsm_insert(dsm_item_type** packet, dsm_mempool_id_type pool, uint32_t offset,
                    const void* buffer, uint32_t length) {
  if (!packet) ERR_FATAL_FILE("dsm", "Assertion pkt_head_ptr != NULL failed", 0, 0, 0);
  if (!buffer) ERR_FATAL_FILE("dsm", "Assertion buf != NULL failed", 0, 0, 0);
  if (length == 0) ERR_FATAL_FILE("dsm", "Assertion len > 0 failed", 0, 0, 0);
  const uint8_t* src = static_cast<const uint8_t*>(buffer);
  uint32_t done = 0;
  dsm_item_type** link = packet;
  while (*link && done < length) {
    dsm_item_type* item = *link;
    if (offset >= item->used) {
      offset -= item->used;
      link = &item->pkt_ptr;
      continue;
    }
    if (Shared(item)) {
      // Give the packet its own copy of the shared bytes before writing them.
      dsm_item_type* copy = dsm_new_buffer(pool);
      if (!copy) break;
      uint32_t n = item->used < copy->size ? item->used : copy->size;
      std::memcpy(copy->data_ptr, item->data_ptr, n);
      copy->used = static_cast<uint16_t>(n);
      copy->kind = item->kind;
      copy->app_field = item->app_field;
      if (n < item->used) {
        // The rest of the shared item stays as a duplicate behind the copy.
        item->data_ptr += n;
        item->used = static_cast<uint16_t>(item->used - n);
        item->size = static_cast<uint16_t>(item->size - n);
        copy->pkt_ptr = item;
      } else {
        copy->pkt_ptr = item->pkt_ptr;
        item->pkt_ptr = nullptr;
        dsm_free_buffer(item);
      }
      *link = copy;
      item = copy;
    }
    uint32_t n = item->used - offset;
    if (n > length - done) n = length - done;
    std::memcpy(item->data_ptr + offset, src + done, n);
    done += n;
    offset = 0;
    link = &item->pkt_ptr;
  }
  if (done < length) {
    if (offset != 0) ERR_FATAL_FILE("dsm", "Assertion offset == 0 failed", 0, 0, 0);
    done += dsm_pushdown_tail(packet, src + done, length - done, pool);
  }
  return done;
}

int dsm_seek_extract(dsm_item_type** packet, uint32_t* offset, void* buffer, uint32_t* length) {
  if (!packet || !offset) return 0;
  while (*packet && *offset >= (*packet)->used) {
    *offset -= (*packet)->used;
    *packet = (*packet)->pkt_ptr;
  }
  if (!*packet) return 0;
  if (buffer && length) {
    uint32_t want = *length;
    *length = dsm_extract(*packet, *offset, buffer, want);
    return *length == want;
  }
  return 1;
}

void dsm_split_packet(dsm_item_type** packet, dsm_item_type** tail, uint32_t offset,
                      dsm_mempool_id_type pool) {
  if (!packet || !tail) return;
  if (*tail)
    ERR_FATAL_FILE("dsm", "Second argument tail pointer references a non-null value:ref 0x%x",
                   static_cast<uint32_t>(reinterpret_cast<uintptr_t>(*tail)), 0, 0);
  dsm_item_type** link = packet;
  while (*link && offset >= (*link)->used) {
    offset -= (*link)->used;
    link = &(*link)->pkt_ptr;
  }
  if (!*link) return;
  if (offset == 0) {
    *tail = *link;
    *link = nullptr;
    return;
  }
  dsm_item_type* item = *link;
  dsm_item_type* rest = nullptr;
  dsm_dup_packet(&rest, pool, item, offset, item->used - offset);
  if (!rest) return;
  rest->pkt_ptr = item->pkt_ptr;
  item->pkt_ptr = nullptr;
  item->used = static_cast<uint16_t>(offset);
  *tail = rest;
}

void dsm_iterate(const dsm_item_type* packet, uint32_t offset, uint32_t length, void* argument,
                 dsm_iterator_fn function) {
  if (!function) ERR_FATAL_FILE("dsm", "iterator function must be valid pointer", 0, 0, 0);
  uint32_t done = 0;
  for (; packet && done < length; packet = packet->pkt_ptr) {
    if (offset >= packet->used) {
      offset -= packet->used;
      continue;
    }
    uint32_t n = packet->used - offset;
    if (n > length - done) n = length - done;
    if (function(argument, packet->data_ptr + offset, n) != 0) return;
    done += n;
    offset = 0;
  }
}
