// Temporary versions of the soften engine's helpers that its own issue builds.
#include "veg_engine.h"

extern "C" {

int32_t g_vegPendingCpyResultBack = 0;

void cpyResultBack(uint8_t*, const uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t) {
  ++g_vegPendingCpyResultBack;
}

}  // extern "C"
