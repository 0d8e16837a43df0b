// The image's RAM log as the main image reads it after a stay: a header and a ring
// whose words may be anything (a crash, a stray write). Whatever they say, the reader
// stays inside the ring, every record it returns holds at most ten arguments, and it
// ends; a write afterwards leaves at most the ring's size between the indices.
//
// Input: the write, oldest and read indices (u32 each), then the ring's bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "chip.h"
#include "chip_io.h"
#include "ubsp_ulog.h"

namespace {

uint32_t g_indices[3];
bool g_done;

void body(void*) {
  ubsp_ulog_init();
  out_dword(UBSP_ULOG_ADDR + UBSP_ULOG_WRITE_INDEX, g_indices[0]);
  out_dword(UBSP_ULOG_ADDR + UBSP_ULOG_OLDEST_INDEX, g_indices[1]);
  out_dword(UBSP_ULOG_ADDR + UBSP_ULOG_READ_INDEX, g_indices[2]);
  uint32_t at = ubsp_ulog_oldest();
  ubsp_ulog_record r;
  uint32_t n = 0;
  while (ubsp_ulog_read(&at, &r)) {
    if (r.nargs > UBSP_ULOG_MAX_ARGS || ++n > UBSP_ULOG_RING_BYTES / 16) abort();
  }
  ubsp_ulog_printf(2, "after %d %d", 1u, 2u);
  const uint32_t write = in_dword(UBSP_ULOG_ADDR + UBSP_ULOG_WRITE_INDEX);
  const uint32_t oldest = in_dword(UBSP_ULOG_ADDR + UBSP_ULOG_OLDEST_INDEX);
  if (write - oldest > UBSP_ULOG_RING_BYTES) abort();
  g_done = true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 12 || size > 12 + UBSP_ULOG_RING_BYTES) return 0;
  sim::Chip chip;
  std::memcpy(g_indices, data, 12);
  auto* ring = static_cast<uint8_t*>(
      chip.memory().to_host(UBSP_ULOG_ADDR + UBSP_ULOG_HEADER_BYTES, UBSP_ULOG_RING_BYTES));
  std::memcpy(ring, data + 12, size - 12);
  g_done = false;
  chip.boot(body);
  if (chip.run_until_idle() != sim::Core::Stop::Off || !g_done) abort();
  return 0;
}
