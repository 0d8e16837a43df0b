// Fuzz target: the RAM log plug-in's and the message trace command's request checks
// and the record formatter. The first byte picks the path. A request must be refused with 20 or 21 or give
// a name that lies in the request and ends within 23 characters; a record, whatever
// its words (format addresses, argument addresses, lengths), must format into the
// exact-size output, zero-terminated, without reading outside the record.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "chip.h"
#include "f3_trace.h"
#include "ulog.h"
#include "ulog_diag.h"

namespace {

const char* const kFormats[] = {"%d %s %x", "%llu%&d%%%n", "%m %t %c", "%s%s%s%s", "%f %e %5.2g %p"};

void check_request(const uint8_t* data, size_t size) {
  ulog_diag_request q;
  const uint8_t err = ulog_diag_check(data, static_cast<uint32_t>(size), &q);
  if (err != 0 && err != 20 && err != 21) std::abort();
  if (err) return;
  const size_t n = strnlen(q.name, sizeof q.name);
  if (n > ULOG_MAX_NAME) std::abort();
  if (n && (size < 4 + n || std::memcmp(q.name, data + 4, n) != 0)) std::abort();
}

void check_trace_request(const uint8_t* data, size_t size) {
  std::unique_ptr<uint8_t[]> req(new uint8_t[size ? size : 1]);
  if (size) std::memcpy(req.get(), data, size);
  uint8_t control = 0xaa, detail = 0xaa;
  const uint8_t err = f3_trace_cmd_check(size ? req.get() : nullptr, static_cast<uint32_t>(size), &control, &detail);
  if (err != 0 && err != 20 && err != 21) std::abort();
  if (err && (control != 0xaa || detail != 0xaa)) std::abort();  // a refusal changes nothing
  if (!err && (size < 16 || control != data[8] || detail != data[12])) std::abort();
}

void check_format(const uint8_t* data, size_t size) {
  static sim::Chip chip;
  static uint32_t addresses[sizeof kFormats / sizeof kFormats[0]];
  if (!addresses[0])
    for (size_t i = 0; i < sizeof kFormats / sizeof kFormats[0]; ++i) addresses[i] = ulog_address(kFormats[i]);
  if (size < 1) return;
  const uint32_t out_size = 1 + data[0] % 300;
  ++data;
  --size;
  if (size < 4 || size > ULOG_MAX_RECORD) return;
  // The record as the reader hands it over: exactly its bytes.
  std::unique_ptr<char[]> record(new char[size]);
  std::memcpy(record.get(), data, size);
  // Word 3 (a format address) may name one of the known formats.
  if (size >= 16 && data[12] == 0xff) std::memcpy(record.get() + 12, &addresses[data[13] % 5], 4);
  uint32_t len = 0;
  std::memcpy(&len, record.get(), 4);
  len >>= 16;
  if (len > size) return;  // a caller passes whole records
  std::unique_ptr<char[]> out(new char[out_size]);
  uint32_t step = 0;
  ULogCore_MsgFormat(nullptr, record.get(), out.get(), out_size, &step);
  if (strnlen(out.get(), out_size) >= out_size) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  switch (data[0] % 3) {
    case 1: check_request(data + 1, size - 1); break;
    case 2: check_trace_request(data + 1, size - 1); break;
    default: check_format(data + 1, size - 1); break;
  }
  return 0;
}
