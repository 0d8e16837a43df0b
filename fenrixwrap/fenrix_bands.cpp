// Fenrix: one image through the engine in four horizontal bands at once.
#include "fenrixwrap.h"

#include <fenrix_core.h>

#include <pthread.h>
#include <stddef.h>
#include <string.h>

namespace {

constexpr int kWorkers = 3;

// Blocks of bands 1 to 3, read by the worker threads; every call rewrites them.
FenrixParam g_band_block[kWorkers];

uint8_t* at(uint8_t* image, ptrdiff_t offset) { return image != nullptr ? image + offset : nullptr; }

// The engine reads from the first pair and writes to the second: the same band here.
void set_band(FenrixParam* block, int32_t width, int32_t rows, uint8_t* luma, uint8_t* chroma) {
  block->width = width;
  block->rows = rows;
  block->luma_in = luma;
  block->chroma_in = chroma;
  block->luma_out = luma;
  block->chroma_out = chroma;
}

}  // namespace

extern "C" void* threadRoutine(void* block) {
  return reinterpret_cast<void*>(static_cast<intptr_t>(FenrixCore(block)));
}

extern "C" int32_t Fenrix(uint8_t* image, int32_t width, int32_t height, int32_t flag,
                          int32_t mode) {
  FenrixParam local;
  // A negative mode fills nothing: the engine then gets a zero parameter part.
  memset(&local, 0, sizeof(local));
  FenrixGetParam(&local, flag, mode);

  uint8_t* chroma = at(image, static_cast<ptrdiff_t>(width) * height);
  // Even band height: every band but the last starts on an even luma row, so on a
  // whole chroma row.
  int32_t band = height / 4;
  if (band % 2 != 0) band++;
  // Heights 4 and 5 (and negative ones) would leave the last band a negative number
  // of rows: such an image goes whole through the engine on the calling thread.
  if (height - kWorkers * band < 0) {
    set_band(&local, width, height, image, chroma);
    return FenrixCore(&local);
  }
  ptrdiff_t band_luma = static_cast<ptrdiff_t>(width) * band;
  set_band(&local, width, band, image, chroma);
  for (int k = 1; k <= kWorkers; k++) {
    FenrixParam* block = &g_band_block[k - 1];
    *block = local;
    set_band(block, width, k == kWorkers ? height - kWorkers * band : band,
             at(image, k * band_luma), at(chroma, k * (band_luma / 2)));
  }

  pthread_t threads[kWorkers];
  int started = 0;
  while (started < kWorkers &&
         pthread_create(&threads[started], nullptr, threadRoutine, &g_band_block[started]) == 0) {
    started++;
  }
  if (started == 0) {
    set_band(&local, width, height, image, chroma);
    return FenrixCore(&local);
  }

  // Band 0, and the bands whose worker could not be created, run here, each once.
  int32_t results[kWorkers + 1] = {};
  results[0] = FenrixCore(&local);
  for (int k = started; k < kWorkers; k++) results[k + 1] = FenrixCore(&g_band_block[k]);
  for (int k = 0; k < started; k++) {
    void* result = nullptr;
    results[k + 1] = pthread_join(threads[k], &result) == 0
                         ? static_cast<int32_t>(reinterpret_cast<intptr_t>(result))
                         : FENRIX_WRAP_JOIN_FAILED;
  }
  for (int32_t r : results) {
    if (r != 0) return r;
  }
  return 0;
}
