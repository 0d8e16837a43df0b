#include <cstring>

#include "fm_ctrl.h"
#include "fm_pending_stubs.h"

fm_pending_counts fm_pending_calls;

// --- Platform services the chip core asks -------------------------------------------
int halGetCoexChannelInfo(uint32_t* first, uint32_t* second) {
  *first = *second = 0;
  return 0;
}
