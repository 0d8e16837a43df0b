// Temporary stand-ins for the block load and filter phases of the parallel
// block denoiser: they record their calls and report success.
#include "vsd_blockfilter.h"

extern "C" {

int32_t g_vsdPendingLoadCalls = 0;
int32_t g_vsdPendingFilterCalls = 0;

int32_t vsdLoadBlockFromImg(vsdBlockCtx** ctx, MMemMgr, const vsdImg*, const Rect*, int32_t,
                            ImgNoiseConfig*, vsdFltParam*) {
  ++g_vsdPendingLoadCalls;
  *ctx = nullptr;
  return 0;
}

int32_t vsdFilterAndSaveBlock(vsdBlockCtx*, vsdImg*) {
  ++g_vsdPendingFilterCalls;
  return 0;
}

}  // extern "C"
