// Per-face parameters: the defaults of a face reset, the face-quality marking and
// the merge of a caller's parameter block into the context's.
#ifndef FACELIB_FRAMEWORK_VFF_UPDATE_H
#define FACELIB_FRAMEWORK_VFF_UPDATE_H

#include "vff_context.h"

#ifdef __cplusplus
extern "C" {
#endif

// Clears the block, marks every feature of all faces unsupported and sets the defaults.
void vffDefaultParam(VffParam* p);
// Every feature of `face` disabled, then the features the face cannot serve marked.
void vffDefaultStatuses(VffParam* p, int32_t face, int32_t outlineCount, uint8_t flags);
// Marks the features a face cannot serve by its outline count and flag byte.
void vffMarkFaceQuality(VffParam* p, int32_t face, int32_t outlineCount, uint8_t flags);
// Merges `req` into `cur` for faces first .. first + count - 1 (count 0: to face 31).
int32_t _ParamUpdate(VffParam* cur, const VffParam* req, int32_t first, int32_t count);

#ifdef __cplusplus
}
#endif

#endif
