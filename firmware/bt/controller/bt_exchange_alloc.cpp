#include "bt_exchange_alloc.h"

#include "chip_io.h"

namespace {
uint32_t g_next = BT_EXCHANGE_BASE + BT_EXCHANGE_FREE_START;
}  // namespace

void* BT_ExchangeAlloc(uint32_t n) {
  uint64_t size = (uint64_t{n} + 3) & ~uint64_t{3};
  uint64_t end = uint64_t{g_next} + (size ? size : 1);  // one past the block's last byte
  if (end > uint64_t{BT_EXCHANGE_LAST} + 1) return nullptr;
  uint32_t at = g_next;
  g_next += static_cast<uint32_t>(size);
  return chip_to_host(at, static_cast<uint32_t>(end - at));
}
