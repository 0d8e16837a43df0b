// Fuzz target: the boot debug request. Only the bytes inside the request are read;
// an over-long request gives nothing, a shorter one feature 0 with value 0.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "boot_crash_debug.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The request in a block of exactly its size, so that a read past it is caught.
  std::unique_ptr<uint8_t[]> req(new uint8_t[size ? size : 1]);
  if (size) std::memcpy(req.get(), data, size);
  uint32_t id = 1;
  uint32_t value = 1;
  const auto length = static_cast<uint32_t>(size);
  const bool ok = boot_debug_parse(req.get(), length, &id, &value);
  if (ok != (size <= 6)) std::abort();
  if (id != (ok && size >= 5 ? data[4] : 0u)) std::abort();
  if (value != (ok && size == 6 ? data[5] : 0u)) std::abort();
  return 0;
}
