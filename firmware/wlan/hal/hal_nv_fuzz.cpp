// The NV record reader over fragments of any size and content: the input is a
// fragment count (1..12), then per fragment a u16 data size (at most 4080) and its
// bytes. Every record the reader hands out must lie inside the kept fragments and fit
// the decoder's record buffer, and the bytes it reports consumed must add up.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_input.h"
#include "hal_nv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::Input in{data, size};
  uint32_t count = in.byte() % HAL_NV_MAX_FRAGMENTS + 1;
  std::vector<std::vector<uint8_t>> frags(count);
  uint32_t total = 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t n = static_cast<uint16_t>(in.half()) % 4081u;
    frags[i].resize(HAL_NV_FRAGMENT_HEADER + n);
    for (uint32_t k = 0; k < 4; ++k) frags[i][12 + k] = static_cast<uint8_t>(n >> (8 * k));
    for (uint32_t k = 0; k < n; ++k) frags[i][HAL_NV_FRAGMENT_HEADER + k] = in.byte();
    gHalNvDownload.fragments[i] = frags[i].data();
    total += n;
  }
  // Exactly the decoder's record buffer, so that a copy past it is an overflow.
  auto* record = static_cast<uint8_t*>(std::malloc(HAL_NV_RECORD_BUFFER_BYTES));
  halNv_ResetRecordReader();
  uint32_t consumed = 0;
  for (;;) {
    uint32_t before = consumed;
    uint32_t n = halNv_ReadRecord(0, 0, record, &consumed);
    if (n == 0 || n == HAL_NV_RECORD_TRUNCATED || n > HAL_NV_RECORD_BUFFER_BYTES) break;
    if (consumed != before + n + 2) abort();
    if (consumed + 4 > total) abort();
  }
  std::free(record);
  for (void*& f : gHalNvDownload.fragments) f = nullptr;
  return 0;
}
