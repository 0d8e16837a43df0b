// The image's RAM log "ubsp_ulog" in CMEM: the log header, the ring of printf records
// (word 0 type and length, the 64-bit time, the format word, the arguments), the
// reservation that drops the oldest records, and the reader.
#include "ubsp_ulog.h"

#include <cstdarg>

#include "chip_io.h"
#include "ubsp_layout.h"
#include "ubsp_runtime.h"

namespace {

constexpr uint32_t kHeader = UBSP_ULOG_ADDR;
constexpr uint32_t kRing = UBSP_ULOG_ADDR + UBSP_ULOG_HEADER_BYTES;
constexpr uint32_t kMask = UBSP_ULOG_RING_BYTES - 1;
constexpr uint32_t kCreated = 0x1;
constexpr uint32_t kEnabled = 0x2;
constexpr uint32_t kFlagOverwritten = 0x1;
constexpr uint32_t kFlagReset = 0x8;
constexpr uint32_t kMinRecord = 16;  // word 0, the time, the format word
constexpr uint32_t kMaxRecord = kMinRecord + 4 * UBSP_ULOG_MAX_ARGS;
constexpr uint32_t kMaxDrops = 128;
constexpr char kName[] = "ubsp_ulog";
static_assert(UBSP_ULOG_HEADER_BYTES + UBSP_ULOG_RING_BYTES == UBSP_ULOG_BYTES, "the log area");

// The format word is the address of the text in the image's read-only data; on this
// host the image's texts are numbered into a window of that range.
constexpr uint32_t kTextWindow = 0xfb289000;
constexpr uint32_t kTextSlots = 256;
const char* g_texts[kTextSlots];

uint32_t text_address(const char* format) {
  for (uint32_t i = 0; i < kTextSlots; ++i) {
    if (g_texts[i] == format) return kTextWindow + 4 * i;
    if (!g_texts[i]) {
      g_texts[i] = format;
      return kTextWindow + 4 * i;
    }
  }
  return 0;
}

const char* text_at(uint32_t address) {
  if (address < kTextWindow || (address - kTextWindow) % 4 || (address - kTextWindow) / 4 >= kTextSlots)
    return nullptr;
  return g_texts[(address - kTextWindow) / 4];
}

uint32_t header(uint32_t field) { return in_dword(kHeader + field); }
void set_header(uint32_t field, uint32_t v) { out_dword(kHeader + field, v); }

void reset_log() {
  set_header(UBSP_ULOG_WRITE_INDEX, 0);
  set_header(UBSP_ULOG_OLDEST_INDEX, 0);
  set_header(UBSP_ULOG_READ_INDEX, 0);
  set_header(UBSP_ULOG_WRITE_FLAGS, header(UBSP_ULOG_WRITE_FLAGS) | kFlagReset);
  set_header(UBSP_ULOG_RESETS, header(UBSP_ULOG_RESETS) + 1);
}

// Makes room for n bytes by dropping the oldest records; a ring that does not add
// up (indices apart by more than the ring or not on a word, a length out of range,
// too many drops) is reset.
void reserve(uint32_t n) {
  uint32_t drops = 0;
  for (;;) {
    const uint32_t write = header(UBSP_ULOG_WRITE_INDEX);
    const uint32_t oldest = header(UBSP_ULOG_OLDEST_INDEX);
    if (write - oldest > UBSP_ULOG_RING_BYTES || ((write | oldest) & 3)) {
      reset_log();
      continue;
    }
    if (write - oldest + n <= UBSP_ULOG_RING_BYTES) return;
    if (header(UBSP_ULOG_READ_INDEX) == oldest)
      set_header(UBSP_ULOG_WRITE_FLAGS, header(UBSP_ULOG_WRITE_FLAGS) | kFlagOverwritten);
    const uint32_t length = in_dword(kRing + (oldest & kMask)) >> 16;
    if (length < kMinRecord || length > kMaxRecord || ++drops > kMaxDrops) {
      reset_log();
      drops = 0;
      continue;
    }
    set_header(UBSP_ULOG_OLDEST_INDEX, oldest + ((length + 3) & ~3u));
  }
}

}  // namespace

void ubsp_ulog_init(void) {
  if (header(UBSP_ULOG_STATUS) & kCreated) return;
  for (uint32_t i = 0; i < UBSP_ULOG_HEADER_BYTES; i += 4) out_dword(kHeader + i, 0);
  set_header(UBSP_ULOG_KIND, 4);
  for (uint32_t i = 0; i < sizeof kName; ++i) out_byte(kHeader + UBSP_ULOG_NAME + i, static_cast<uint8_t>(kName[i]));
  set_header(UBSP_ULOG_BUFFER, kRing);
  set_header(UBSP_ULOG_SIZE, UBSP_ULOG_RING_BYTES);
  set_header(UBSP_ULOG_MASK, kMask);
  set_header(UBSP_ULOG_STATUS, kCreated | kEnabled);
}

void ubsp_ulog_printf(uint32_t nargs, const char* format, ...) {
  if ((header(UBSP_ULOG_STATUS) & (kCreated | kEnabled)) != (kCreated | kEnabled)) return;
  if (nargs > UBSP_ULOG_MAX_ARGS) return;
  const uint32_t length = kMinRecord + 4 * nargs;
  reserve(length);
  uint32_t at = header(UBSP_ULOG_WRITE_INDEX);
  const uint64_t now = ubsp_now();
  auto put = [&at](uint32_t word) {
    out_dword(kRing + (at & kMask), word);
    at += 4;
  };
  put(UBSP_ULOG_RECORD_PRINTF | length << 16);
  put(static_cast<uint32_t>(now));
  put(static_cast<uint32_t>(now >> 32));
  put(text_address(format));
  va_list ap;
  va_start(ap, format);
  for (uint32_t i = 0; i < nargs; ++i) put(va_arg(ap, uint32_t));
  va_end(ap);
  set_header(UBSP_ULOG_WRITE_INDEX, at);
}

uint32_t ubsp_ulog_oldest(void) { return header(UBSP_ULOG_OLDEST_INDEX); }

bool ubsp_ulog_read(uint32_t* index, ubsp_ulog_record* out) {
  const uint32_t write = header(UBSP_ULOG_WRITE_INDEX);
  const uint32_t oldest = header(UBSP_ULOG_OLDEST_INDEX);
  // A reader left behind by the ring goes on at the oldest record.
  const uint32_t at = write - *index > write - oldest ? oldest : *index;
  if (write - at > UBSP_ULOG_RING_BYTES || write - at < kMinRecord || ((write | at) & 3)) return false;
  auto word = [at](uint32_t i) { return in_dword(kRing + ((at + 4 * i) & kMask)); };
  const uint32_t w0 = word(0);
  const uint32_t length = w0 >> 16;
  if ((w0 & 0xFFFF) != UBSP_ULOG_RECORD_PRINTF || length < kMinRecord || length > kMaxRecord || length % 4 ||
      length > write - at)
    return false;
  out->time = word(1) | uint64_t{word(2)} << 32;
  out->format = text_at(word(3));
  out->nargs = (length - kMinRecord) / 4;
  for (uint32_t i = 0; i < out->nargs; ++i) out->args[i] = word(4 + i);
  *index = at + length;
  return true;
}
