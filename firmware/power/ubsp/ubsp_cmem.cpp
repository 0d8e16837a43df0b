// Allocator of the records that the main image and the low-power image share:
// each identifier is handed out once from the pool and returned to every later
// caller of that identifier.
#include "chip_io.h"
#include "ubsp.h"
#include "ubsp_err.h"

namespace {

constexpr uint32_t entry_addr(uint32_t id, uint32_t field) {
  return UBSP_CMEM_CTRL_ADDR + id * UBSP_CMEM_ENTRY_SIZE + field;
}

}  // namespace

void ubsp_cmem_init(uint32_t size) {
  size = (size + 3) & ~3u;
  for (uint32_t id = 0; id < UBSP_CMEM_IDS; ++id) {
    out_byte(entry_addr(id, 0), 0);
    out_dword(entry_addr(id, UBSP_CMEM_ENTRY_ADDRESS), 0);
    out_dword(entry_addr(id, UBSP_CMEM_ENTRY_BYTES), 0);
  }
  out_dword(UBSP_CMEM_CTRL_ADDR + UBSP_CMEM_NEXT, UBSP_CMEM_POOL_ADDR);
  out_dword(UBSP_CMEM_CTRL_ADDR + UBSP_CMEM_END, UBSP_CMEM_POOL_ADDR + size);
  out_dword(UBSP_CMEM_CTRL_ADDR + UBSP_CMEM_REMAINING, size);
  for (uint32_t a = 0; a < size; a += 4) out_dword(UBSP_CMEM_POOL_ADDR + a, 0);
}

uint32_t ubsp_cmem_alloc(uint32_t size, uint32_t id) {
  // The control record has twelve entries; any other id would write past it.
  if (id >= UBSP_CMEM_IDS) UBSP_ErrFatal(__LINE__, "ubsp_cmem", "Invalid CMEM id %d", id, 0, 0);
  if (in_byte(entry_addr(id, 0))) return in_dword(entry_addr(id, UBSP_CMEM_ENTRY_ADDRESS));
  size = (size + 3) & ~3u;
  uint32_t next = in_dword(UBSP_CMEM_CTRL_ADDR + UBSP_CMEM_NEXT);
  uint32_t end = in_dword(UBSP_CMEM_CTRL_ADDR + UBSP_CMEM_END);
  if (uint64_t{next} + size > end)
    UBSP_ErrFatal(79, "ubsp_cmem", "CMEM buffer exhausted! %d bytes requested", size, 0, 0);
  out_byte(entry_addr(id, 0), 1);
  out_dword(entry_addr(id, UBSP_CMEM_ENTRY_ADDRESS), next);
  out_dword(entry_addr(id, UBSP_CMEM_ENTRY_BYTES), size);
  out_dword(UBSP_CMEM_CTRL_ADDR + UBSP_CMEM_NEXT, next + size);
  out_dword(UBSP_CMEM_CTRL_ADDR + UBSP_CMEM_REMAINING, end - (next + size));
  return next;
}
