// RAM logs: the reader, which copies whole records out of a log's ring without
// blocking its writers (copy first, validate afterwards), and the formatter that
// turns one record into text, with the deferred printf of printf records.
#include <cstring>

#include "txt.h"
#include "ulog.h"
#include "ulog_internal.h"

using namespace ulog_internal;

namespace {

uint32_t round4(uint32_t n) { return (n + 3u) & ~3u; }
uint32_t word_at(const uint8_t* p) {
  uint32_t w;
  // Copied bytewise because records handed to the formatter may lie at any alignment.
  std::memcpy(&w, p, 4);
  return w;
}

// --- Reading ------------------------------------------------------------------------------

uint32_t ring_word(const ULogStruct* log, uint32_t index) {
  uint8_t b[4];
  // The mask is applied to each byte, so the word may also run across the end of the ring.
  for (uint32_t i = 0; i < 4; ++i) b[i] = log->buffer[(index + i) & log->buf_mask];
  return word_at(b);
}

// The signed difference stays right when the indexes wrap: read 0xfffffff0 and oldest 0x10 give
// -32, so the reader is behind.
bool overtaken(const ULogStruct* log) {
  return static_cast<int32_t>(log->read_state->read - log->write_state->oldest) < 0;
}

}  // namespace

ULogResult ULogCore_ReadLimited(ULogHandle h, uint32_t size, char* buffer, uint32_t* out_read,
                                uint32_t max_records) {
  if (!h) {
    if (out_read) *out_read = 0;
    return ULOG_R_BAD_PARAM;
  }
  if (is_multi(h)) return ULOG_R_MULTI;
  ULogStruct* log = static_cast<ULogStruct*>(h);
  if (!(log->status & ULOG_STATUS_DEFINED)) {
    if (out_read) *out_read = 0;
    return ULOG_R_OK;
  }
  if (!buffer || !out_read || size < 4 || !(log->memory_type & ULOG_MEMORY_READ))
    return ULOG_R_BAD_PARAM;
  if (!log->shared_header || !log->buffer || !log->read_state || !log->write_state) {
    *out_read = 0;
    return ULOG_R_OK;
  }
  ULogReadState* rs = log->read_state;
  ULogWriteState* ws = log->write_state;
  // The first 4 bytes of the output are kept for the write flags, so an empty read still returns
  // 4.
  uint32_t done = 4, records = 0;
  bool lost = false;
  // Records dropped before the first read are not reported as a loss; reading simply starts at the
  // oldest one left.
  if (!(log->status & ULOG_STATUS_READ_STARTED)) {
    if (overtaken(log)) rs->read = ws->oldest;
    log->status |= ULOG_STATUS_READ_STARTED;
  }
  // Moves the reader to the oldest record and returns true when the loss must be reported, which
  // ends the call. If the previous call already reported one and no record was read since, it
  // clears that mark and lets reading go on, so a reader that is overtaken again still makes
  // progress.
  auto catch_up = [&]() {
    rs->read = ws->oldest;
    if (log->status & ULOG_STATUS_OVERRUN_REPORTED) {
      log->status &= ~ULOG_STATUS_OVERRUN_REPORTED;
      return false;
    }
    lost = true;
    return true;
  };
  while (rs->read != ws->write && done < size && (max_records == 0 || records < max_records) && !lost) {
    if (overtaken(log)) {
      if (catch_up()) break;
      continue;
    }
    const uint32_t len = round4(ring_word(log, rs->read) >> 16);
    // Stops at a multipart message that is still open, whose length is 0 until it is finished.
    if (len <= 4) break;
    // The largest record an empty buffer can take is size - 4. The flag set here is returned by
    // this same call, because the flags are copied after the loop.
    if (len > size - 4) {  // can never fit: pass it
      rs->read += len;
      if (log->memory_type & ULOG_MEMORY_WRITE) ws->flags |= ULOG_WR_READER_SKIPPED;
      continue;
    }
    // The record fits an empty buffer, so it is left for the next call. With size 100 and done 60,
    // a 44-byte record waits, since only 40 bytes are free.
    if (len > size - done) break;
    for (uint32_t i = 0; i < len; ++i) buffer[done + i] = static_cast<char>(log->buffer[(rs->read + i) & log->buf_mask]);
    // A writer may have reused these bytes during the copy. It moves oldest before overwriting, so
    // this second check detects it; done has not moved yet, and the copied bytes are simply
    // overwritten.
    if (overtaken(log)) {
      if (catch_up()) break;
      continue;
    }
    rs->read += len;
    done += len;
    ++records;
    log->status &= ~ULOG_STATUS_OVERRUN_REPORTED;
  }
  // With this option, a read that finds nothing sends the reader back to the oldest record, so the
  // next call delivers the log again.
  if (done == 4 && (log->read_options & ULOG_READ_OPT_EMPTY_RESETS)) {
    rs->read = ws->oldest;
    rs->flags |= ULOG_RD_RESET_TO_OLDEST;
  }
  std::memcpy(buffer, &ws->flags, 4);
  // Cleared once handed over, so each flag is reported a single time.
  if (log->memory_type & ULOG_MEMORY_WRITE) ws->flags = 0;
  *out_read = done;
  // Records copied before the loss was noticed are still delivered, with the overrun as the
  // result.
  if (lost) {
    log->status |= ULOG_STATUS_OVERRUN_REPORTED;
    return ULOG_R_OVERRUN;
  }
  return ULOG_R_OK;
}

ULogResult ULogCore_Read(ULogHandle h, uint32_t size, char* buffer, uint32_t* out_read) {
  return ULogCore_ReadLimited(h, size, buffer, out_read, 0);
}

ULogResult ULogCore_HeaderRead(ULogHandle h, uint32_t offset, char* out, uint32_t out_size,
                               uint32_t* out_len) {
  if (!h || !out || !out_len) return ULOG_R_ERROR;
  if (is_multi(h)) return ULOG_R_MULTI;
  if (out_size == 0) return ULOG_R_BAD_PARAM;
  const ULogStruct* log = static_cast<const ULogStruct*>(h);
  const uint32_t total = log->header ? static_cast<uint32_t>(std::strlen(log->header)) : 0;
  // Lets a caller fetch the header in parts: 100 characters read with out_size 64 come as 63 at
  // offset 0 and 37 at offset 63. An offset at or past the end gives an empty string.
  uint32_t n = offset < total ? total - offset : 0;
  if (n > out_size - 1) n = out_size - 1;
  if (n) std::memcpy(out, log->header + offset, n);
  out[n] = 0;
  *out_len = n;
  return ULOG_R_OK;
}

// --- Formatting ---------------------------------------------------------------------------

namespace {

// Free space required before a piece is started, not its exact length. The output functions also
// clip at the end of the buffer, so a longer piece is cut.
constexpr uint32_t kPiece = 15;
constexpr uint32_t kPiece64 = 29;
constexpr uint32_t kMissingPiece = 31;
const char kMissing[] = "<Format Specified Without Arg>";
// Characters that end a conversion. Others, such as digits, length modifiers and "&", are
// collected until one of these appears.
const char kConversionSet[] = "%EGXcdefgimnopstux";

// pos stays at size - 1 or below and buf[pos] is zero after each step, so the text is terminated
// at any time. Once stopped is set, room refuses all further output.
struct Out {
  char* buf;
  uint32_t size;  // bytes including the terminator
  uint32_t pos;
  bool stopped;
};

// Whether need more bytes fit; otherwise ends the text with "<...>".
bool room(Out& o, uint32_t need) {
  if (o.stopped) return false;
  const uint32_t left = o.size - 1 - o.pos;
  if (left >= need) return true;
  // The mark needs 5 characters and the terminator. With less space the text ends without it.
  if (o.size - o.pos > 5) {
    std::memcpy(o.buf + o.pos, "<...>", 5);
    o.pos += 5;
    o.buf[o.pos] = 0;
  }
  o.stopped = true;
  return false;
}
void put(Out& o, const char* s, uint32_t n) {
  const uint32_t left = o.size - 1 - o.pos;
  if (n > left) n = left;
  std::memcpy(o.buf + o.pos, s, n);
  o.pos += n;
  o.buf[o.pos] = 0;
}
void put_fmt(Out& o, uint32_t need, const char* fmt, ...) {
  if (!room(o, need)) return;
  va_list ap;
  va_start(ap, fmt);
  const int32_t left = static_cast<int32_t>(o.size - o.pos);
  const int32_t n = txt_vsnprintf_fp(o.buf + o.pos, left, fmt, ap);
  va_end(ap);
  // The result may exceed the space that was left; pos then moves only to the terminator. With
  // left 10 and a result of 12 it advances by 9.
  if (n > 0) o.pos += static_cast<uint32_t>(n < left ? n : left - 1);
  o.buf[o.pos] = 0;
}

// Inner records of the multipart message being formatted.
struct Mpm {
  // The first inner record not yet consumed; each "%m" takes one from here.
  const uint8_t* next;
  const uint8_t* end;
};

struct Ctx {
  Out out;
  bool multipart_allowed;
  Mpm* mpm;  // null outside a multipart message
};

// Declared early because the two functions call each other: a printf record's "%m" formats an
// inner record, which may be a printf record itself.
void format_one(Ctx& c, const uint8_t* rec, uint32_t len, bool nested);

// Applies a format to argument words; stops at a missing argument.
void deferred_printf(Ctx& c, const char* fmt, const uint8_t* args, uint32_t arg_bytes) {
  Out& o = c.out;
  for (const char* p = fmt; *p && !o.stopped;) {
    if (*p != '%') {
      if (room(o, 1)) put(o, p, 1);
      ++p;
      continue;
    }
    // Room for "%", up to 125 further characters, the conversion letter and the terminator. Longer
    // or unfinished conversions print the error text.
    char conv[128];
    uint32_t n = 0;
    conv[n++] = *p++;
    while (*p && n < 127 && !std::strchr(kConversionSet, *p)) conv[n++] = *p++;
    if (!*p || n >= 127) {
      if (room(o, kPiece)) put(o, "<bad printf format>", 19);
      if (*p) ++p;
      continue;
    }
    const char kind = *p++;
    conv[n++] = kind;
    conv[n] = 0;
    if (kind == '%') {
      if (room(o, 1)) put(o, " ", 1);
      continue;
    }
    if (kind == 'n') {  // writes through its argument: never passed on
      if (room(o, kPiece)) put(o, "<bad printf format>", 19);
      continue;
    }
    // Shows the time of formatting, not the record's own timestamp, and uses no argument.
    if (kind == 't') {
      put_fmt(o, kPiece64, "0x%016llX", static_cast<unsigned long long>(ulog_timestamp()));
      continue;
    }
    if (kind == 'm') {
      if (!c.multipart_allowed) {
        if (room(o, kPiece)) put(o, "<mpm>", 5);
      } else if (!c.mpm) {
        if (room(o, kPiece)) put(o, "<Mutipart Err>", 14);
      } else if (c.mpm->next + 4 <= c.mpm->end) {
        const uint8_t* inner = c.mpm->next;
        const uint32_t ilen = word_at(inner) >> 16;
        const uint32_t step = round4(ilen);
        // A length that is too short or runs past the message gives no way to find the next
        // record, so the rest of the message is dropped.
        if (ilen < 5 || step > static_cast<uint32_t>(c.mpm->end - inner)) {
          c.mpm->next = c.mpm->end;
        } else {
          // Moved on before the inner record is formatted: if that one contains "%m" too, it must
          // take the following record and not itself again.
          c.mpm->next = inner + step;
          format_one(c, inner, ilen, true);
        }
      }
      continue;
    }
    // A width or precision taken from the arguments ("*") or a long double cannot be
    // served from the record's words.
    if (std::strchr(conv, '*') || std::strchr(conv, 'L')) {
      if (room(o, kPiece)) put(o, "<bad printf format>", 19);
      continue;
    }
    const bool wide = std::strstr(conv, "llu") || std::strstr(conv, "lld") ||
                      std::strstr(conv, "llx") || std::strstr(conv, "llX");
    // Other length modifiers: the one word, widened to what the formatter reads.
    const bool long_arg = std::strchr(conv, 'l') || std::strchr(conv, 'j') || std::strchr(conv, 'z');
    // A 64-bit value occupies two argument words, so "%llu %d" uses 12 bytes.
    const uint32_t need = wide ? 8 : 4;
    if (arg_bytes < 4) {
      if (room(o, kMissingPiece)) put(o, kMissing, sizeof kMissing - 1);
      o.stopped = true;
      return;
    }
    // "&": the argument is the address of the value.
    bool by_address = false;
    // Removes each "&", which the formatter does not know, and copies the terminator along: "%&d"
    // becomes "%d".
    for (uint32_t i = 0, j = 0; i <= n; ++i) {
      if (conv[i] == '&') {
        by_address = true;
        continue;
      }
      conv[j++] = conv[i];
    }
    uint64_t value = 0;
    if (by_address) {
      const uint32_t addr = word_at(args);
      args += 4;
      arg_bytes -= 4;
      // A zero address counts as a missing argument and ends the output, while an address that
      // cannot be resolved only prints a mark and goes on with the next conversion.
      if (addr == 0) {
        if (room(o, kMissingPiece)) put(o, kMissing, sizeof kMissing - 1);
        o.stopped = true;
        return;
      }
      const void* v = ulog_address_lookup(addr, need);
      if (!v) {
        if (room(o, kPiece)) put(o, "<NULL REFERENCE>", 16);
        continue;
      }
      std::memcpy(&value, v, need);
    } else {
      if (arg_bytes < need) {
        if (room(o, kMissingPiece)) put(o, kMissing, sizeof kMissing - 1);
        o.stopped = true;
        return;
      }
      std::memcpy(&value, args, need);
      args += need;
      arg_bytes -= need;
    }
    if (kind == 's') {
      uint32_t slen = 0;
      // The record holds only the string's address, so the text shown is what lies there now, at
      // formatting.
      const char* s = value ? ulog_address_string(static_cast<uint32_t>(value), ULOG_MAX_RECORD, &slen)
                            : nullptr;
      if (!s) {
        if (room(o, kPiece)) put(o, "<NULL REFERENCE>", 16);
        continue;
      }
      // The text found may lack a zero byte within its bounds, so it is copied and terminated
      // before it is passed on.
      char str[ULOG_MAX_RECORD + 1];
      std::memcpy(str, s, slen);
      str[slen] = 0;
      put_fmt(o, slen, conv, str);
    } else if (kind == 'f' || kind == 'e' || kind == 'g' || kind == 'E' || kind == 'G') {
      // The argument word carries the bits of a float; it is widened only for the variable
      // argument call.
      float f;
      const uint32_t bits = static_cast<uint32_t>(value);
      std::memcpy(&f, &bits, 4);
      put_fmt(o, kPiece64, conv, static_cast<double>(f));
    } else if (kind == 'p') {
      put_fmt(o, kPiece, "0x%08X", static_cast<uint32_t>(value));
    } else if (wide || long_arg) {
      put_fmt(o, kPiece64, conv, static_cast<unsigned long long>(value));
    } else {
      put_fmt(o, kPiece, conv, static_cast<uint32_t>(value));
    }
  }
}

const char* format_text(uint32_t addr) {
  uint32_t n = 0;
  const char* s = ulog_address_string(addr, ULOG_MAX_RECORD, &n);
  // The replacement text contains no "%", so deferred_printf prints it unchanged.
  return s ? s : "<NULL REFERENCE FORMAT STRING>";
}

void format_one(Ctx& c, const uint8_t* rec, uint32_t len, bool nested) {
  Out& o = c.out;
  const uint32_t type = word_at(rec) & 0xffffu;
  // These types carry a timestamp after word 0, so their payload starts at byte 12 instead of 4. A
  // 24-byte printf record has 12 payload bytes: the format address and two argument words.
  const bool stamped = type >= 1 && type <= 9;
  const uint8_t* pay = rec + (stamped ? 12 : 4);
  const uint32_t plen = len > (stamped ? 12u : 4u) ? len - (stamped ? 12 : 4) : 0;
  if (stamped && len < 12) return;
  // Inner records of a multipart message show neither their own timestamp nor a line end; the
  // outer record supplies both.
  if (stamped && !nested) {
    const uint64_t ts = word_at(rec + 4) | (uint64_t{word_at(rec + 8)} << 32);
    if (type == ULOG_TYPE_CSV)
      put_fmt(o, kPiece64, "%llu: ", static_cast<unsigned long long>(ts));
    else
      put_fmt(o, kPiece64, "0x%016llX: ", static_cast<unsigned long long>(ts));
  }
  switch (type) {
    case 0:
    case 13:
      if (room(o, 2)) put(o, "- ", 2);
      for (uint32_t i = 0; i < plen && !o.stopped; ++i) put_fmt(o, kPiece, "%02X, ", pay[i]);
      break;
    case 14:
      if (room(o, 2)) put(o, "- ", 2);
      for (uint32_t i = 0; i + 2 <= plen && !o.stopped; i += 2)
        put_fmt(o, kPiece, "%04X, ", pay[i] | (pay[i + 1] << 8));
      break;
    case 15:
      if (room(o, 2)) put(o, "- ", 2);
      for (uint32_t i = 0; i + 4 <= plen && !o.stopped; i += 4) put_fmt(o, kPiece, "%8X, ", word_at(pay + i));
      break;
    case ULOG_TYPE_PRINTF:
      if (plen >= 4) deferred_printf(c, format_text(word_at(pay)), pay + 4, plen - 4);
      else deferred_printf(c, "<NULL REFERENCE FORMAT STRING>", pay, 0);
      break;
    case ULOG_TYPE_CHAR_ARRAY:
      for (uint32_t i = 0; i < plen && !o.stopped; ++i) {
        put_fmt(o, kPiece, "%02X ", pay[i]);
        // Tested before the group of four, since 24 is a multiple of 4 too and would otherwise get
        // a space instead of the line break.
        if ((i + 1) % 24 == 0) put_fmt(o, kPiece, "\n            ");
        else if ((i + 1) % 4 == 0 && room(o, 1)) put(o, " ", 1);
      }
      break;
    case ULOG_TYPE_STRING:
      for (uint32_t i = 0; i < plen && !o.stopped; ++i) put_fmt(o, kPiece, "%c", pay[i]);
      break;
    case ULOG_TYPE_WORD_DATA:
      for (uint32_t i = 0; i + 4 <= plen && !o.stopped; i += 4) {
        put_fmt(o, kPiece, "0x%08X ", word_at(pay + i));
        if ((i / 4 + 1) % 8 == 0 && i + 4 < plen) put_fmt(o, kPiece, "\n            ");
      }
      break;
    case ULOG_TYPE_CSV:
      for (uint32_t i = 0; i + 4 <= plen && !o.stopped; i += 4) put_fmt(o, kPiece, "0x%08X ", word_at(pay + i));
      break;
    case ULOG_TYPE_VECTOR: {
      if (plen < 8) break;
      const char* fmt = format_text(word_at(pay));
      const uint32_t size = word_at(pay + 4) >> 16;
      const uint32_t count = word_at(pay + 4) & 0xffffu;
      if (size != 1 && size != 2 && size != 4) break;
      // Bounded by the payload as well as by the stored count, so a count that is too large reads
      // nothing beyond the record.
      for (uint32_t i = 0; i < count && (8 + (i + 1) * size) <= plen && !o.stopped; ++i) {
        // Starts at zero, so 1-byte and 2-byte elements are widened without sign. The format runs
        // once per element with this word as its only argument.
        uint32_t v = 0;
        std::memcpy(&v, pay + 8 + i * size, size);
        deferred_printf(c, fmt, reinterpret_cast<const uint8_t*>(&v), 4);
      }
      break;
    }
    case ULOG_TYPE_MULTIPART: {
      // A multipart message inside another one is ignored, which keeps the nesting to one level.
      if (nested || !c.multipart_allowed) break;
      Mpm mpm = {pay, pay + plen};
      Mpm* saved = c.mpm;
      c.mpm = &mpm;
      if (mpm.next + 4 <= mpm.end) {
        const uint8_t* inner = mpm.next;
        const uint32_t ilen = word_at(inner) >> 16;
        if (ilen >= 5 && round4(ilen) <= plen) {
          mpm.next = inner + round4(ilen);
          // Only the first inner record is formatted here; the later ones appear where its "%m"
          // conversions ask for them.
          format_one(c, inner, ilen, true);
        }
      }
      // mpm lives on this stack frame, so the pointer must not outlast it.
      c.mpm = saved;
      break;
    }
    default:
      break;
  }
  if (!nested && !o.stopped && room(o, 1)) put(o, "\n", 1);
}

}  // namespace

namespace ulog_internal {

ULogResult format_record(ULogStruct*, const char* record, uint32_t record_len, char* out,
                         uint32_t out_size, bool multipart_allowed) {
  if (!out || out_size == 0) return ULOG_R_ERROR;
  out[0] = 0;
  if (!record || record_len < 4) return ULOG_R_ERROR;
  const uint32_t len = word_at(reinterpret_cast<const uint8_t*>(record)) >> 16;
  // The record's own length must cover more than word 0 and lie within what the caller supplied.
  if (len < 5 || len > ULOG_MAX_RECORD || len > record_len) return ULOG_R_ERROR;
  Ctx c = {{out, out_size, 0, false}, multipart_allowed, nullptr};
  format_one(c, reinterpret_cast<const uint8_t*>(record), len, false);
  return ULOG_R_OK;
}

}  // namespace ulog_internal

ULogResult ULogCore_MsgFormat(ULogHandle h, const char* record, char* out, uint32_t out_size,
                              uint32_t* out_len) {
  if (!record || !out || out_size == 0) return ULOG_R_ERROR;
  out[0] = 0;
  const uint32_t len = word_at(reinterpret_cast<const uint8_t*>(record)) >> 16;
  if (len < 5 || len > ULOG_MAX_RECORD) return ULOG_R_ERROR;
  // This is the distance to the next record in a read buffer, not the length of the text: 26 gives
  // 28.
  if (out_len) *out_len = round4(len);
  // The real size is not known here, so the record's length field decides how far it is read; the
  // caller must pass a whole record.
  return format_record(static_cast<ULogStruct*>(h), record, ULOG_MAX_RECORD, out, out_size, true);
}
