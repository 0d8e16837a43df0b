// Fuzz target: the subsystem-12 request check. A request is refused with 20 or 21
// or gives one action; an enable reads its settings from inside the request.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "orustat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The request in a block of exactly its size, so that a read past it is caught.
  std::unique_ptr<uint8_t[]> req(new uint8_t[size ? size : 1]);
  if (size) std::memcpy(req.get(), data, size);
  orudiag_request q;
  const uint8_t err = orudiag_check(size ? req.get() : nullptr, static_cast<uint32_t>(size), &q);
  if (err != 0 && err != 20 && err != 21) std::abort();
  if (err && q.action != orudiag_action::none) std::abort();
  if (!err && size < 4) std::abort();
  if (q.action == orudiag_action::enable) {
    uint32_t w;
    std::memcpy(&w, data + 16, 4);  // the count word lies inside the request
    if (w != q.count || size < 20) std::abort();
  }
  return 0;
}
