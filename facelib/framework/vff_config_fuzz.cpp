// Fuzzing the configuration blob: any bytes, through a context whose decoder gives a
// small gray plane for every encoded image.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vff_api.h"

namespace {
int32_t Decode(MMemMgr mem, const uint8_t* data, int32_t length, uint8_t** plane, int32_t* w, int32_t* h,
               int32_t* bpp) {
  if (length < 1) return 1;
  *w = 4;
  *h = 2;
  *bpp = (data[0] & 1) ? 24 : 8;
  *plane = static_cast<uint8_t*>(MMemAlloc(mem, 12 * 2));
  if (*plane) memset(*plane, data[0], 24);
  return *plane ? 0 : -201;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VffModelRecord models{};
  models.fnDecode = Decode;
  VffContext* h = nullptr;
  VFF_Create(nullptr, &models, &h);
  VffParam param;
  // Twice, so that the second blob replaces the models of the first.
  VFF_LoadParamFromConfig(h, &param, data, static_cast<int32_t>(size));
  VFF_LoadParamFromConfig(h, &param, data, static_cast<int32_t>(size / 2));
  VFF_Release(h);
  return 0;
}
