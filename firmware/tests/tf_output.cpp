// Test output: DalTF_Printf stamps each line, hands it to the listeners and keeps
// it in a bounded byte queue of variable-length items until the host reads it,
// one record per output request.
#include <cstring>

#include "tf_internal.h"
#include "txt.h"

namespace {

struct tf_output {
  uint32_t enabled;
  uint32_t listener_count;
  uint32_t record_size;
  void (*listeners[TF_MAX_LISTENERS])(const char*);
  tf_queue queue;
  uint8_t* record;
  DALSYSSyncHandle lock;
} g_out;

constexpr uint32_t kStampBytes = 15;

uint32_t even(uint32_t n) { return (n + 1) & ~1u; }

void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

bool queue_valid(const tf_queue* q) {
  if (q->read == q->write && q->count != 0) {
    tf_osal_print(1, "queue corruption. invalid state\n");
    tf_osal_print(2, "Corrupted queue. validation failed\n");
    return false;
  }
  return true;
}

// Contiguous room at the write offset and room at the base, keeping two bytes
// between write and read so that a full queue never looks empty.
void free_space(const tf_queue* q, uint32_t* contiguous, uint32_t* wrapped) {
  if (q->read > q->write) {
    *contiguous = q->read - q->write - 2;
    *wrapped = 0;
    return;
  }
  *contiguous = q->capacity - q->write;
  *wrapped = q->read;
  if (q->read > 0)
    *wrapped -= 2;
  else
    *contiguous = *contiguous >= 2 ? *contiguous - 2 : 0;
}

bool fits(const tf_queue* q, uint32_t needed) {
  uint32_t contiguous, wrapped;
  free_space(q, &contiguous, &wrapped);
  if (contiguous >= 8) return contiguous + wrapped >= needed;
  return wrapped >= needed;
}

void write_header(uint8_t* at, uint16_t flags, uint16_t length) {
  put16(at, TF_Q_MARKER);
  put16(at + 2, flags);
  put16(at + 4, length);
}

}  // namespace

int32_t tf_queue_init(tf_queue* q, uint32_t units, uint32_t max_item, uint32_t overwrite) {
  std::memset(q, 0, sizeof *q);
  q->allocation = tf_osal_malloc((units + 1) * 64);
  if (!q->allocation) return -1;
  const uintptr_t at = reinterpret_cast<uintptr_t>(q->allocation);
  q->base = reinterpret_cast<uint8_t*>((at + 1) & ~uintptr_t{1});
  q->capacity = units * 64;
  q->max_item = max_item;
  q->overwrite = overwrite;
  return 0;
}

void tf_queue_deinit(tf_queue* q) {
  tf_osal_free(q->allocation);
  std::memset(q, 0, sizeof *q);
}

int32_t tf_queue_insert(tf_queue* q, const void* item, uint32_t length) {
  uint16_t flags = TF_Q_VALID;
  if (length > q->max_item) {
    length = q->max_item;
    flags |= TF_Q_CUT;
  }
  const uint32_t needed = even(length) + TF_Q_HEADER;
  if (!fits(q, needed)) {
    if (!q->overwrite) {
      tf_osal_print(3, "Insertion failed. Queue full\n");
      return -1;
    }
    while (q->count && !fits(q, needed)) {
      if (tf_queue_remove(q, nullptr, TF_Q_DISCARD) < 0) return -1;
      q->dropped = 1;
    }
    if (!fits(q, needed)) {
      tf_osal_print(3, "Insertion failed. item too big\n");
      return -1;
    }
    tf_osal_print(4, "message dropped\n");
  }
  uint32_t contiguous, wrapped;
  free_space(q, &contiguous, &wrapped);
  const uint8_t* src = static_cast<const uint8_t*>(item);
  // An empty item may come without data: nothing is copied then.
  auto copy = [](uint8_t* to, const uint8_t* from, uint32_t n) {
    if (n) std::memcpy(to, from, n);
  };
  if (needed > contiguous && contiguous < 8) {
    write_header(q->base, flags, static_cast<uint16_t>(length));
    copy(q->base + TF_Q_HEADER, src, length);
    q->write = needed;
  } else if (needed > contiguous) {
    const uint32_t first = contiguous - TF_Q_HEADER;
    write_header(q->base + q->write, flags | TF_Q_WRAPPED, static_cast<uint16_t>(length));
    copy(q->base + q->write + TF_Q_HEADER, src, first);
    copy(q->base, src + first, length - first);
    q->write = needed - contiguous;
  } else {
    write_header(q->base + q->write, flags, static_cast<uint16_t>(length));
    copy(q->base + q->write + TF_Q_HEADER, src, length);
    q->write += needed;
    if (q->write >= q->capacity) q->write = 0;
  }
  q->count++;
  q->inserted++;
  return queue_valid(q) ? 0 : -1;
}

int32_t tf_queue_remove(tf_queue* q, void* dst, uint32_t size) {
  if (q->count == 0) return 0;
  if (q->capacity - q->read < 8) q->read = 0;
  const uint8_t* at = q->base + q->read;
  const uint16_t flags = get16(at + 2);
  const uint32_t length = get16(at + 4);
  if (get16(at) != TF_Q_MARKER || !(flags & TF_Q_VALID) || length > q->max_item) {
    tf_osal_print(1, "queue corruption. invalid state\n");
    return -1;
  }
  const bool wraps = (flags & TF_Q_WRAPPED) != 0;
  const uint32_t first = wraps ? q->capacity - q->read - TF_Q_HEADER : length;
  if (wraps && first > length) return -1;
  const bool discard = size == TF_Q_DISCARD;
  if (!discard && size < length) {
    tf_osal_print(4, "input buffer size not sufficient len = %d size= %d\n",
                  static_cast<int>(length), static_cast<int>(size));
    return -1;
  }
  if (!queue_valid(q)) return -1;
  if (!discard && dst) {
    std::memcpy(dst, at + TF_Q_HEADER, first);
    if (wraps) std::memcpy(static_cast<uint8_t*>(dst) + first, q->base, length - first);
  }
  if (wraps) {
    q->read = even(length - first);
  } else {
    q->read += even(length) + TF_Q_HEADER;
    if (q->read >= q->capacity) q->read = 0;
  }
  q->count--;
  q->removed++;
  if (q->capacity - q->read < 8) {
    q->read = 0;
    if (q->count == 0) q->write = 0;
  }
  if (!queue_valid(q)) return -1;
  return static_cast<int32_t>(length);
}

int32_t tf_output_init(uint32_t max_line, uint32_t queue_units, uint32_t overwrite) {
  g_out.enabled = 0;
  g_out.listener_count = 0;
  g_out.record_size = max_line + 8;
  if (tf_queue_init(&g_out.queue, queue_units, g_out.record_size, overwrite) != 0) return -1;
  g_out.record = static_cast<uint8_t*>(tf_osal_malloc(g_out.record_size));
  if (!g_out.record) {
    tf_queue_deinit(&g_out.queue);
    return -1;
  }
  tf_osal_lock_create(&g_out.lock);
  g_out.enabled = 1;
  return 0;
}

void tf_output_deinit(void) {
  g_out.enabled = 0;
  tf_osal_lock_destroy(g_out.lock);
  g_out.lock = nullptr;
  tf_osal_free(g_out.record);
  g_out.record = nullptr;
  tf_queue_deinit(&g_out.queue);
}

void tf_output_set_overwrite(uint32_t on) { g_out.queue.overwrite = on; }

uint32_t DalTF_RegisterListener(void (*listener)(const char* text)) {
  if (!g_out.enabled || g_out.listener_count >= TF_MAX_LISTENERS) return 1;
  g_out.listeners[g_out.listener_count++] = listener;
  return 0;
}

int32_t DalTF_Printf(uint32_t, const char* format, ...) {
  int32_t result = 1;
  if (g_out.enabled) {
    tf_osal_lock_enter(g_out.lock);
    char* text = reinterpret_cast<char*>(g_out.record + TF_RECORD_HEADER);
    const uint32_t room = g_out.record_size - TF_RECORD_HEADER;
    uint32_t h, m, s, ms;
    tf_osal_time_of_day(&h, &m, &s, &ms);
    txt_snprintf(text, static_cast<int32_t>(kStampBytes < room ? kStampBytes : room),
                 "%02u:%02u:%02u'%03u ", h, m, s, ms);
    const uint32_t stamp = static_cast<uint32_t>(std::strlen(text));
    va_list ap;
    va_start(ap, format);
    txt_vsnprintf_fp(text + stamp, static_cast<int32_t>(room - stamp), format, ap);
    va_end(ap);
    text[room - 1] = '\0';
    for (uint32_t i = 0; i < g_out.listener_count; ++i) g_out.listeners[i](text);
    const uint32_t instance = tf_id_map_current_instance();
    std::memcpy(g_out.record, &instance, 4);
    g_out.record[4] = 2;
    const uint32_t length = static_cast<uint32_t>(std::strlen(text)) + 8;
    result = tf_queue_insert(&g_out.queue, g_out.record, length);
    tf_osal_lock_leave(g_out.lock);
  }
  if (result != 0) tf_osal_print(3, "Error inserting message");
  return result;
}

int32_t tf_output_get_message(void** buffer, uint32_t* length, uint32_t* count) {
  *buffer = nullptr;
  *length = 0;
  *count = 0;
  if (!g_out.enabled) return TF_ERR_NO_OUTPUT;
  uint8_t* buf = static_cast<uint8_t*>(tf_osal_malloc(g_out.record_size));
  if (!buf) return TF_ERR_NO_MEMORY;
  tf_osal_lock_enter(g_out.lock);
  const uint32_t queued = g_out.queue.count;
  int32_t got = 0;
  if (queued) got = tf_queue_remove(&g_out.queue, buf, g_out.record_size);
  const uint32_t dropped = g_out.queue.dropped;
  if (got > 0) g_out.queue.dropped = 0;
  tf_osal_lock_leave(g_out.lock);
  *count = queued;
  if (queued == 0) {
    tf_osal_free(buf);
    return 0;
  }
  if (got <= 0) {
    tf_osal_print(2, "Error getting message\n");
    tf_osal_free(buf);
    return -1;
  }
  *buffer = buf;
  *length = static_cast<uint32_t>(got);
  return dropped ? TF_ERR_OUTPUT_DROPPED : 0;
}
