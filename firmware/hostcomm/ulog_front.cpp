// RAM logs: the writers, the RAM buffer's reservation and copy, the trace-port
// and multi-log interfaces, and the timestamps.
#include <cstring>

#include "chip_io.h"
#include "dal_device.h"
#include "err.h"
#include "timetick.h"
#include "tracer.h"
#include "ulog.h"
#include "ulog_internal.h"

using namespace ulog_internal;

namespace {

// A 129th drop within one reservation empties the whole log instead, which bounds how long a
// writer spends making room while it holds the lock.
constexpr uint32_t kMaxDropsPerReserve = 128;
constexpr uint32_t kMinRecord = 8;

// Attached by the first ulog_timestamp call and kept for all later ones.
DalDeviceHandle* g_timer;

// A record's length field keeps the exact byte count, while write and oldest move by this rounded
// one, so records start on 4-byte boundaries. A 9-byte record takes 12 bytes of the ring.
uint32_t round4(uint32_t n) { return (n + 3u) & ~3u; }

// --- The RAM buffer -------------------------------------------------------------------

bool writable(const ULogStruct* log) {
  return (log->status & ULOG_STATUS_ENABLED) && (log->memory_type & ULOG_MEMORY_WRITE) &&
         log->buffer && log->write_state;
}

// Makes room for n bytes (a multiple of 4) by dropping the oldest records.
bool reserve(ULogStruct* log, uint32_t n) {
  // The write and oldest indexes run freely and wrap at 32 bits; only buf_mask turns them into
  // buffer positions. Their unsigned difference is therefore the fill level even after a wrap.
  // With buf_size 1024, write 5000 and oldest 4000, 1000 bytes are in use, so asking for 28 more
  // gives 1028 and drops the oldest record.
  ULogWriteState* ws = log->write_state;
  if (n > log->buf_size) {
    ws->flags |= ULOG_WR_TOO_LARGE;
    return false;
  }
  uint32_t dropped = 0;
  while (ws->write - ws->oldest + n > log->buf_size) {
    // The reader stands exactly on the record about to go, so it has not been read yet. The flag
    // reaches the reader with its next read.
    if (log->read_state && log->read_state->read == ws->oldest) ws->flags |= ULOG_WR_UNREAD_OVERWRITE;
    uint32_t word0;
    const uint32_t pos = ws->oldest & log->buf_mask;
    std::memcpy(&word0, log->buffer + pos, 4);
    const uint32_t len = word0 >> 16;
    // An open multipart message has length 0 until ram_mpm_end fills it in. It cannot be stepped
    // over, so the new write fails instead.
    if (len == 0) return false;
    ws->oldest += round4(len);
    ++dropped;
    // If oldest has stepped past write, the unsigned difference becomes huge and is caught here.
    // The reset empties the ring, and the loop then ends because n was checked against buf_size at
    // the start.
    if (ws->write - ws->oldest > log->buf_size || dropped > kMaxDropsPerReserve ||
        len > ULOG_MAX_RECORD || len < kMinRecord) {
      reset_log(log);
      dropped = 0;
    }
  }
  return true;
}

void copy_in(ULogStruct* log, const void* src, uint32_t n) {
  ULogWriteState* ws = log->write_state;
  const uint32_t pos = ws->write & log->buf_mask;
  // Splits the copy at the end of the buffer. With buf_size 1024 and pos 1016, 12 bytes go in as 8
  // at the end and 4 at the start; without a wrap the second copy has length 0.
  const uint32_t first = n < log->buf_size - pos ? n : log->buf_size - pos;
  std::memcpy(log->buffer + pos, src, first);
  std::memcpy(log->buffer, static_cast<const uint8_t*>(src) + first, n - first);
  ws->write += round4(n);
}

// Writes a header and a data block as one record; the header starts with word 0.
ULogResult ram_write(ULogHandle h, uint32_t first_len, const char* first, uint32_t second_len,
                     const char* second, uint32_t) {
  ULogStruct* log = static_cast<ULogStruct*>(h);
  const uint32_t total = first_len + second_len;
  if (!log || total > ULOG_MAX_RECORD || first_len < 4) return ULOG_R_ERROR;
  log_lock(log);
  if (!writable(log)) {
    log_unlock(log);
    return ULOG_R_ERROR;
  }
  if (!reserve(log, round4(total))) {
    log_unlock(log);
    return ULOG_R_ERROR;
  }
  const uint32_t start = log->write_state->write;
  uint32_t word0;
  std::memcpy(&word0, first, 4);
  // The low half keeps the caller's type and the high half takes the exact total. A printf record
  // with two arguments has a 16-byte header and 8 bytes of data, so the high half becomes 0x0018.
  word0 = (word0 & 0xffffu) | (total << 16);
  // The caller's header is const, so the new word 0 is put into a local copy. Header bytes beyond
  // the first 32 are taken straight from the caller in the loop below.
  uint8_t head[32];
  const uint32_t hl = first_len < sizeof head ? first_len : static_cast<uint32_t>(sizeof head);
  std::memcpy(head, first, hl);
  std::memcpy(head, &word0, 4);
  // Header and data land back to back; padding follows the data.
  ULogWriteState* ws = log->write_state;
  const uint32_t mask = log->buf_mask;
  for (uint32_t i = 0; i < total; ++i) {
    const uint8_t b = i < hl ? head[i] : (i < first_len ? static_cast<uint8_t>(first[i])
                                                        : static_cast<uint8_t>(second[i - first_len]));
    log->buffer[(start + i) & mask] = b;
  }
  // The index moves last, after the bytes are in place, because ULogCore_ReadLimited copies
  // everything up to write without taking the log's lock.
  ws->write = start + round4(total);
  log_unlock(log);
  return ULOG_R_OK;
}

// Opens a message in the ring; records written until ram_mpm_end become its inner records. A
// return of 0 means that nothing was opened and the lock has been released.
uint32_t ram_mpm_begin(ULogHandle h) {
  ULogStruct* log = static_cast<ULogStruct*>(h);
  log_lock(log);
  if (!writable(log) || (log->status & ULOG_STATUS_MPM_ACTIVE) || !reserve(log, 12)) {
    log_unlock(log);
    return 0;
  }
  log->status |= ULOG_STATUS_MPM_ACTIVE;
  // Kept so that ram_mpm_end can find the header again and work out the length from how far write
  // has moved.
  log->mpm_start = log->write_state->write;
  const uint64_t ts = ulog_timestamp();
  // The high half of word 0 is still 0. The reader stops at such a record and reserve refuses to
  // drop it, so an unfinished message is neither read nor removed.
  uint32_t rec[3] = {ULOG_TYPE_MULTIPART, static_cast<uint32_t>(ts), static_cast<uint32_t>(ts >> 32)};
  copy_in(log, rec, sizeof rec);
  return 1;  // the lock stays held until the end
}

void ram_mpm_end(ULogHandle h) {
  ULogStruct* log = static_cast<ULogStruct*>(h);
  if (!(log->status & ULOG_STATUS_MPM_ACTIVE)) return;
  // The length covers the 12-byte header and all inner records with their padding. A header
  // followed by inner records of 16 and 12 bytes gives 40, stored as 0x0028 in the high half of
  // word 0.
  const uint32_t len = log->write_state->write - log->mpm_start;
  const uint32_t pos = log->mpm_start & log->buf_mask;
  uint32_t word0;
  std::memcpy(&word0, log->buffer + pos, 4);
  word0 = (word0 & 0xffffu) | ((len > 0xffff ? 0xffff : len) << 16);
  std::memcpy(log->buffer + pos, &word0, 4);
  log->status &= ~ULOG_STATUS_MPM_ACTIVE;
  log_unlock(log);
}

// --- The trace port -------------------------------------------------------------------

ULogResult stm_write(ULogHandle h, uint32_t first_len, const char* first, uint32_t second_len,
                     const char* second, uint32_t) {
  ULogStruct* log = static_cast<ULogStruct*>(h);
  const uint32_t total = first_len + second_len;
  if (!log || total > ULOG_MAX_RECORD || first_len < 4) return ULOG_R_ERROR;
  // This protocol bit selects text. Header and data are first joined into one record, because
  // format_record needs them contiguous and with the length filled in.
  if (log->protocol & 0x80) {
    char record[ULOG_MAX_RECORD + 4] = {};
    std::memcpy(record, first, first_len);
    if (second_len) std::memcpy(record + first_len, second, second_len);
    uint32_t word0;
    std::memcpy(&word0, record, 4);
    word0 = (word0 & 0xffffu) | (total << 16);
    std::memcpy(record, &word0, 4);
    // At most 255 characters leave the port for one record; the formatter ends longer output
    // early.
    char text[256];
    if (format_record(log, record, total, text, sizeof text, false) != ULOG_R_OK) return ULOG_R_ERROR;
    return tracer_data(log->stm_handle, 0, static_cast<uint32_t>(std::strlen(text)), text) == 0
               ? ULOG_R_OK
               : ULOG_R_ERROR;
  }
  char head[32];
  const uint32_t hl = first_len < sizeof head ? first_len : static_cast<uint32_t>(sizeof head);
  std::memcpy(head, first, hl);
  uint32_t word0;
  std::memcpy(&word0, head, 4);
  word0 = (word0 & 0xffffu) | (total << 16);
  std::memcpy(head, &word0, 4);
  // In binary mode the header and the data go out as two separate transfers. A failed header stops
  // the write before any data is sent.
  if (tracer_data(log->stm_handle, 0, hl, head) != 0) return ULOG_R_ERROR;
  if (second_len && tracer_data(log->stm_handle, 0, second_len, second) != 0) return ULOG_R_ERROR;
  return ULOG_R_OK;
}

// Bytes already sent cannot be given a length afterwards, so a message is bracketed by a begin and
// an end marker. This returns 1 whatever the port answers, and the lock stays held until
// stm_mpm_end.
uint32_t stm_mpm_begin(ULogHandle h) {
  ULogStruct* log = static_cast<ULogStruct*>(h);
  log_lock(log);
  if (log->protocol & 0x80) {
    tracer_data(log->stm_handle, 0, 9, "MPM Begin");
  } else {
    const uint32_t w = 0x00040007;
    tracer_data(log->stm_handle, 0, 4, &w);
  }
  return 1;
}
void stm_mpm_end(ULogHandle h) {
  ULogStruct* log = static_cast<ULogStruct*>(h);
  if (log->protocol & 0x80) {
    tracer_data(log->stm_handle, 0, 7, "MPM End");
  } else {
    const uint32_t w = 0x00040008;
    tracer_data(log->stm_handle, 0, 4, &w);
  }
  log_unlock(log);
}

const ULOG_CORE_VTABLE kStmVtable = {stm_write, stm_mpm_begin, stm_mpm_end};

// --- Multi-log handles ----------------------------------------------------------------

ULogResult multi_write(ULogHandle h, uint32_t first_len, const char* first, uint32_t second_len,
                       const char* second, uint32_t kind) {
  ULogMulti* m = static_cast<ULogMulti*>(h);
  // One member that accepts the record is enough for success, so a failure of the others does not
  // show in the result. Disabled members are passed over.
  ULogResult r = ULOG_R_ERROR;
  for (ULogMultiNode* n = m->members; n; n = n->next) {
    const ULOG_CORE_VTABLE* t = nullptr;
    if (ULogCore_IsEnabled(n->log, &t) && t->write(n->log, first_len, first, second_len, second, kind) == ULOG_R_OK)
      r = ULOG_R_OK;
  }
  return r;
}
uint32_t multi_mpm_begin(ULogHandle h) {
  ULogMulti* m = static_cast<ULogMulti*>(h);
  uint32_t any = 0;
  for (ULogMultiNode* n = m->members; n; n = n->next) {
    const ULOG_CORE_VTABLE* t = nullptr;
    // Each member is called through its own table, since members may use different transports. The
    // results are combined, so nonzero means that at least one member opened the message.
    if (n->log->shared_header && ULogCore_IsEnabled(n->log, &t)) any |= t->multipart_begin(n->log);
  }
  return any;
}
void multi_mpm_end(ULogHandle h) {
  ULogMulti* m = static_cast<ULogMulti*>(h);
  for (ULogMultiNode* n = m->members; n; n = n->next) {
    const ULOG_CORE_VTABLE* t = nullptr;
    if (n->log->shared_header && ULogCore_IsEnabled(n->log, &t)) t->multipart_end(n->log);
  }
}
const ULOG_CORE_VTABLE kMultiVtable = {multi_write, multi_mpm_begin, multi_mpm_end};

// --- Writing one real-time record -------------------------------------------------------

// A record {type, timestamp, head words, data}: on a RAM log written in place, on
// other transports through the interface's write.
ULogResult write_record(ULogHandle h, uint16_t type, const uint32_t* head, uint32_t head_words,
                        const void* data, uint32_t data_len) {
  if (!h) return ULOG_R_ERROR;
  const ULOG_CORE_VTABLE* t = nullptr;
  if (!ULogCore_IsEnabled(h, &t)) return ULOG_R_ERROR;
  // Three words are fixed, which leaves room for five head words; the callers here pass two at
  // most.
  uint32_t hdr[8];
  const uint64_t ts = ulog_timestamp();
  hdr[0] = type;
  hdr[1] = static_cast<uint32_t>(ts);
  hdr[2] = static_cast<uint32_t>(ts >> 32);
  for (uint32_t i = 0; i < head_words; ++i) hdr[3 + i] = head[i];
  return t->write(h, 12 + 4 * head_words, reinterpret_cast<const char*>(hdr), data_len,
                  static_cast<const char*>(data), ULOG_WRITE_REALTIME);
}

ULogResult printf_record(ULogHandle h, uint32_t nargs, const char* format, va_list ap) {
  // The bound matches args below. Each argument is taken as one 32-bit word.
  if (nargs > 10) return ULOG_R_ERROR;
  uint32_t args[10];
  for (uint32_t i = 0; i < nargs; ++i) args[i] = va_arg(ap, uint32_t);
  // Only the address of the format is stored. The text is looked up when the record is formatted,
  // so it must still exist unchanged at that time.
  const uint32_t fmt = ulog_address(format);
  return write_record(h, ULOG_TYPE_PRINTF, &fmt, 1, args, 4 * nargs);
}

// --- Addresses of read-only data --------------------------------------------------------

constexpr uint32_t kRoWindow = 0xf0000000u;
constexpr uint32_t kRoSlots = 4096;  // a power of two
// Slot i stands for kRoWindow + 16 * i, so slot 5 is 0xf0000050. ulog_address_lookup refuses
// values between two slots.
constexpr uint32_t kRoStride = 0x10;
// Host pointers that have no chip address, by slot. Entries are not removed, so an address stored
// in an old record keeps its meaning.
const void* g_ro[kRoSlots];

// Gives only the slot where the search starts; ulog_address resolves collisions by moving on. For
// 0x20040 the shifts give 0x4008 and 1, which combine to 0x4009 and, masked, to slot 9.
uint32_t ro_hash(const void* p) {
  const uint64_t v = reinterpret_cast<uintptr_t>(p);
  return static_cast<uint32_t>((v >> 3) ^ (v >> 17)) & (kRoSlots - 1);
}

}  // namespace

namespace ulog_internal {
const ULOG_CORE_VTABLE ram_vtable = {ram_write, ram_mpm_begin, ram_mpm_end};
}

// The first call attaches the timer, and a failure to do so is fatal, so later code can rely on
// the handle.
uint64_t ulog_timestamp(void) {
  if (!g_timer && DAL_DeviceAttach(DALDEVICEID_SYSTEMTIMER, &g_timer) != DAL_SUCCESS)
    ERR_FATAL_FILE("ulog_front", "ULog could not attach the system timer", 0, 0, 0);
  uint64_t t = 0;
  DalTimetick_GetTimetick64(g_timer, &t);
  return t;
}

uint32_t ulog_address(const void* p) {
  if (!p) return 0;
  uint32_t a;
  // Data that has a real chip address keeps it; the table is only for pointers outside chip
  // memory.
  if (host_to_chip(p, &a)) return a;
  for (uint32_t i = ro_hash(p), n = 0; n < kRoSlots; ++n, i = (i + 1) & (kRoSlots - 1)) {
    if (g_ro[i] == p) return kRoWindow + i * kRoStride;
    // A free slot ends the search, since the pointer would have been placed here at the latest.
    // The same pointer thus gets the same address each time. With all slots taken by others the
    // result is 0, which the formatter treats as no address.
    if (!g_ro[i]) {
      g_ro[i] = p;
      return kRoWindow + i * kRoStride;
    }
  }
  return 0;
}

const void* ulog_address_lookup(uint32_t address, uint32_t len) {
  if (address >= kRoWindow) {
    const uint32_t off = address - kRoWindow;
    // Refuses addresses between slots and those from 0xf0010000 upwards. A valid slot that was not
    // handed out yields null as well.
    if (off % kRoStride || off / kRoStride >= kRoSlots) return nullptr;
    return g_ro[off / kRoStride];
  }
  if (address == 0 || !chip_ram_mapped(address, len)) return nullptr;
  return chip_to_host(address, len);
}

// The count ends at the zero byte, at max or, in RAM, at the end of the mapped region, so a zero
// need not follow the text. When null is returned, *len is left as it was.
const char* ulog_address_string(uint32_t address, uint32_t max, uint32_t* len) {
  const char* s = static_cast<const char*>(ulog_address_lookup(address, 1));
  if (!s) return nullptr;
  uint32_t n = 0;
  if (address >= kRoWindow) {
    while (n < max && s[n]) ++n;  // the image's own constant text
  } else {
    // RAM: stop at the end of the mapped region.
    while (n < max && chip_ram_mapped(address + n, 1) && s[n]) ++n;
  }
  *len = n;
  return s;
}

uint32_t ULogCore_IsEnabled(ULogHandle h, const ULOG_CORE_VTABLE** out_table) {
  if (!h) return 0;
  if (is_multi(h)) {
    ULogMulti* m = static_cast<ULogMulti*>(h);
    if (out_table) *out_table = &kMultiVtable;
    for (ULogMultiNode* n = m->members; n; n = n->next)
      if (n->log->status & ULOG_STATUS_ENABLED) {
        // Remembers the first enabled member in list order; one is enough to make the whole handle
        // count as enabled.
        m->enabled_member = n->log;
        return 1;
      }
    return 0;
  }
  ULogStruct* log = static_cast<ULogStruct*>(h);
  // The table is set whether or not the log is enabled, which ULogFront_RealTimeMultipartMsgEnd
  // depends on. An alternate transport without a table of its own falls back to the RAM buffer.
  if (out_table) {
    switch (log->transport) {
      case ULOG_TRANSPORT_STM: *out_table = &kStmVtable; break;
      case ULOG_TRANSPORT_ALTERNATE: *out_table = log->alt ? log->alt : &ram_vtable; break;
      default: *out_table = &ram_vtable; break;
    }
  }
  return (log->status & ULOG_STATUS_ENABLED) ? 1 : 0;
}

ULogResult ULogFront_RealTimePrintf(ULogHandle h, uint32_t nargs, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  const ULogResult r = printf_record(h, nargs, format, ap);
  va_end(ap);
  return r;
}
ULogResult ULogFront_RealTimeVprintf(ULogHandle h, uint32_t nargs, const char* format, va_list ap) {
  va_list copy;
  // Reading arguments may move the caller's list, so a copy is consumed and ap stays usable.
  va_copy(copy, ap);
  const ULogResult r = printf_record(h, nargs, format, copy);
  va_end(copy);
  return r;
}

ULogResult ULogFront_RealTimeData(ULogHandle h, uint32_t count, ...) {
  if (count < 1 || count > 10) return ULOG_R_ERROR;
  uint32_t words[10];
  va_list ap;
  va_start(ap, count);
  for (uint32_t i = 0; i < count; ++i) words[i] = va_arg(ap, uint32_t);
  va_end(ap);
  return write_record(h, ULOG_TYPE_WORD_DATA, nullptr, 0, words, 4 * count);
}
ULogResult ULogFront_RealTimeWordArray(ULogHandle h, uint32_t count, const uint32_t* words) {
  if (!words || count < 1 || count > 200) return ULOG_R_ERROR;
  return write_record(h, ULOG_TYPE_WORD_DATA, nullptr, 0, words, 4 * count);
}
ULogResult ULogFront_RealTimeCsv(ULogHandle h, uint32_t count, const uint32_t* words) {
  if (!words || count < 1 || count > 200) return ULOG_R_ERROR;
  return write_record(h, ULOG_TYPE_CSV, nullptr, 0, words, 4 * count);
}
ULogResult ULogFront_RealTimeCharArray(ULogHandle h, uint32_t count, const char* chars) {
  if (!chars || count < 1 || count > 1012) return ULOG_R_ERROR;
  return write_record(h, ULOG_TYPE_CHAR_ARRAY, nullptr, 0, chars, count);
}
ULogResult ULogFront_RealTimeString(ULogHandle h, const char* str) {
  if (!str) return ULOG_R_ERROR;
  // The bounded search also ends on text without a terminator. The 12 bytes in the next check are
  // word 0 and the timestamp.
  const uint32_t n = static_cast<uint32_t>(strnlen(str, ULOG_MAX_RECORD));
  if (n > ULOG_MAX_RECORD - 12) return ULOG_R_ERROR;
  return write_record(h, ULOG_TYPE_STRING, nullptr, 0, str, n);
}
ULogResult ULogFront_RealTimeVector(ULogHandle h, const char* format, uint16_t element_size,
                                    uint16_t count, const void* elements) {
  if (!elements || (element_size != 1 && element_size != 2 && element_size != 4) || count < 1 ||
      count > 200)
    return ULOG_R_ERROR;
  // The second word holds the element size above the count: three 2-byte elements give 0x00020003.
  // That record is 20 header bytes plus 6 data bytes, 26 in all, and takes 28 in the ring.
  const uint32_t head[2] = {ulog_address(format), (uint32_t{element_size} << 16) | count};
  return write_record(h, ULOG_TYPE_VECTOR, head, 2, elements, uint32_t{element_size} * count);
}

// For RAM and trace-port logs, nonzero means the log's lock is held, so the matching End call must
// follow.
uint32_t ULogFront_RealTimeMultipartMsgBegin(ULogHandle h) {
  const ULOG_CORE_VTABLE* t = nullptr;
  if (!h || !ULogCore_IsEnabled(h, &t)) return 0;
  return t->multipart_begin(h);
}
void ULogFront_RealTimeMultipartMsgEnd(ULogHandle h) {
  const ULOG_CORE_VTABLE* t = nullptr;
  if (!h) return;
  // The answer is ignored on purpose: a single log disabled since Begin must still be closed,
  // because multipart_end releases its lock.
  ULogCore_IsEnabled(h, &t);
  if (t) t->multipart_end(h);
}

ULogResult ULogFront_RawLog(ULogHandle h, const char* data, uint32_t size) {
  if (!h || !data || size < 1 || size > ULOG_MAX_RECORD - 4) return ULOG_R_ERROR;
  const ULOG_CORE_VTABLE* t = nullptr;
  if (!ULogCore_IsEnabled(h, &t)) return ULOG_R_ERROR;
  // A raw record has no timestamp, so its header is this one word; the write function fills in the
  // length.
  const uint32_t word0 = ULOG_TYPE_RAW;
  return t->write(h, 4, reinterpret_cast<const char*>(&word0), size, data, ULOG_WRITE_RAW);
}
