// The check of the low-power image in CMEM: a sum of its read-only part kept in a
// ring, compared with the previous sum at every later check.
#include <cstring>

#include "boot.h"
#include "chip_io.h"
#include "err.h"

uint32_t boot_cmem_checksum(uint32_t start, uint32_t end) {
  uint32_t sum = 0;
  if ((start & 3) == 0 && end > start) {
    // The image's words are plain memory: summed in one pass over the mapped range.
    const uint32_t words = static_cast<uint32_t>((uint64_t{end} - start + 3) / 4);
    const uint8_t* host = static_cast<const uint8_t*>(chip_to_host(start, 4 * words));
    if (!host) return ~sum;  // the access fault is recorded
    for (uint32_t i = 0; i < words; ++i) {
      uint32_t w;
      std::memcpy(&w, host + 4 * i, 4);
      sum += w;
    }
    return ~sum;
  }
  for (uint32_t a = start; a < end; a += 4) sum += in_dword(a);
  return ~sum;
}

uint32_t boot_cmem_check(uint32_t* out_index) {
  if (boot_debug_features[0] == 0) return 0;
  constexpr uint32_t st = BOOT_CMEM_STATE;
  uint32_t ts = in_dword(st + BOOT_CMEM_TS_INDEX) % BOOT_CMEM_TS_RING;
  boot_timestamp(st + BOOT_CMEM_TS_START + 8 * ts);
  uint32_t index = in_dword(st + BOOT_CMEM_INDEX) % BOOT_CMEM_RING_SIZE;
  uint32_t sum = boot_cmem_checksum(BOOT_CMEM_BASE, BOOT_UBSP_RO_END);
  out_dword(st + BOOT_CMEM_RING + 4 * index, sum);
  *out_index = index;
  if (in_dword(st + BOOT_CMEM_HAVE_FIRST)) {
    uint32_t prev_index = index == 0 ? BOOT_CMEM_RING_SIZE - 1 : index - 1;
    uint32_t prev = in_dword(st + BOOT_CMEM_RING + 4 * prev_index);
    if (sum != prev)
      ERR_FATAL_FILE("boot_crash_debug", "CMEM CRC mismatch! crc1=%d, crc2=%d", sum, prev, 0);
  } else {
    out_dword(st + BOOT_CMEM_HAVE_FIRST, 1);
  }
  out_dword(st + BOOT_CMEM_INDEX, index + 1);
  boot_timestamp(st + BOOT_CMEM_TS_END + 8 * ts);
  out_dword(st + BOOT_CMEM_TS_INDEX, ts + 1);
  return 1;
}
