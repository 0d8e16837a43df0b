// Fuzzes Fenrix with any mode and flag and with sizes from -2 to 253 on an image
// buffer of exactly the size the call names (height luma rows, then height / 2 rows of
// interleaved chroma, width bytes each).
//
// What must hold: nothing outside the buffer is touched (the sanitizer sees every
// byte past it), the result is 0 or an engine code, and the banded image equals one
// whole-image engine call with the same preset on a copy: every row was processed
// exactly once.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include <fenrix_core.h>

#include "fenrixwrap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 10) return 0;
  int32_t width = static_cast<int32_t>(data[0]) - 2;
  int32_t height = static_cast<int32_t>(data[1]) - 2;
  int32_t flag, mode;
  memcpy(&flag, data + 2, 4);
  memcpy(&mode, data + 6, 4);
  // Modes of interest are small; keep most inputs there.
  if ((mode & 0x100) == 0) mode = static_cast<int8_t>(mode);
  data += 10;
  size -= 10;

  size_t bytes = width > 0 && height > 0
                     ? static_cast<size_t>(width) * height + static_cast<size_t>(width) * (height / 2)
                     : 0;
  std::vector<uint8_t> pixels(bytes);
  for (size_t i = 0; i < bytes; i++) pixels[i] = size ? data[i % size] : static_cast<uint8_t>(i);
  // An exact-size heap block, so the sanitizer reports any byte past the image.
  uint8_t* image = bytes ? static_cast<uint8_t*>(malloc(bytes)) : nullptr;
  if (bytes) memcpy(image, pixels.data(), bytes);

  int32_t result = Fenrix(image, width, height, flag, mode);
  if (result != 0 && result != FENRIX_CORE_BAD_GEOMETRY && result != FENRIX_CORE_NULL_PLANE) abort();

  if (bytes) {
    FenrixParam whole;
    memset(&whole, 0, sizeof(whole));
    FenrixGetParam(&whole, flag, mode);
    whole.width = width;
    whole.rows = height;
    whole.luma_in = whole.luma_out = pixels.data();
    whole.chroma_in = whole.chroma_out = pixels.data() + static_cast<size_t>(width) * height;
    if (FenrixCore(&whole) != result) abort();
    if (memcmp(image, pixels.data(), bytes) != 0) abort();
  }
  free(image);
  return 0;
}
