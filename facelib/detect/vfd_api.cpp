// Still-image face detection API: engine creation with its pool, images and
// cascades; one detection per call; release.
#include "vfd_api.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "rt31_image_check.h"
#include "vfd_engine.h"
#include "vfd_models.h"

namespace {

// With the largest scale, 51, the working side is 1020, so each coordinate still fits the 10 bits
// the packing gives it.
constexpr int32_t kMaxScale = 51;  // positions are packed as x + (y << 10)
constexpr int32_t kPad = 12;       // small scales are padded by 6 pixels per side
constexpr int32_t kPatchMarginRows = 2;


// Largest maximum face count whose arrays (and the extra 30 entries) can be
// sized in the pool's 32-bit allocations.
constexpr int64_t kMaxFaces = (INT32_MAX - 64) / 28 - 30;

// Rounds a size up to a multiple of 8; 13 becomes 16.
inline size_t Piece(size_t n) { return (n + 7) & ~size_t(7); }
inline size_t ImageBytes(int32_t w, int32_t h, uint32_t depth) {
  return Piece(sizeof(VfImage) + (size_t)h * (size_t)fpvf_vfImageStep(w, depth, 1));
}

// Window positions along a side of w pixels, with the step in 1/1024 pixel: w = 40 and step 1536
// give 20480 / 1536 = 13, plus the first position, so 14. A side shorter than the 20-pixel window
// has none.
int32_t GridCount(int32_t w, int32_t step) { return w < 20 ? 0 : (w - 20) * 1024 / step + 1; }

// Entries of one position list: the largest grid of any scale, and as much
// again for the survivors and carry regions behind it.
int32_t ListCapacity(int32_t L) {
  // Which grid is largest depends on L. At L = 600 the counts are fine 315 x 315, coarse 387 x 387
  // and padded 593 x 17, so coarse wins and the capacity is 299,602. At L = 40 the padded strip
  // wins with 33 x 17 = 561.
  int32_t fine = GridCount((int32_t)(L / 1.8) + 1, 1024);
  int32_t coarse = GridCount(L, 1536);
  int32_t padded = GridCount(L + kPad, 1024) * GridCount(24 + kPad, 1024);
  int32_t g = fine * fine;
  if (coarse * coarse > g) g = coarse * coarse;
  if (padded > g) g = padded;
  return 2 * g + 64;
}

struct Layout {
  // Working side, padded side, half side rounded up (for the mask), and entries per position list.
  int32_t L, Lp, v, cap;
  size_t level_bytes;  // one level image
  size_t total;
};

// Adds up the pool's size, one term for each allocation CarveImages makes. The two must change
// together: a piece added or enlarged there without its term here leaves the pool too small.
Layout PlanPool(int32_t L) {
  Layout p{};
  p.L = L;
  p.Lp = L + kPad;
  p.v = (L + 1) >> 1;
  p.cap = ListCapacity(L);
  p.level_bytes = (size_t)fpvf_vfImageStep(p.Lp, VF_DEPTH_8U, 1) * (size_t)p.Lp;
  size_t t = ImageBytes(p.v, p.v, VF_DEPTH_8U);                                // mask
  t += Piece(sizeof(VfImage)) + Piece((size_t)204 * (51 + 2 * kPatchMarginRows));  // patch sum
  t += ImageBytes(1024, p.Lp + 3, VF_DEPTH_32S);                               // squared sum
  t += ImageBytes(1024, p.Lp + 3, VF_DEPTH_16S);                               // short sum
  t += ImageBytes(50, 50, VF_DEPTH_8U);                                        // patch
  t += 4 * Piece((size_t)p.cap * sizeof(VfWindowRecord));                      // position lists
  t += Piece(4 * p.level_bytes + 2 * (size_t)fpvf_vfImageStep(p.Lp, VF_DEPTH_8U, 1) + 64);
  t += 4 * Piece(sizeof(VfImage));                                             // level headers
  t += ImageBytes(L, L, VF_DEPTH_8U);                                          // working grey
  p.total = t;
  return p;
}

// Takes every engine image and list from the pool. Failures are collected and tested once at the
// end; nothing is freed here, because the caller destroys the whole pool through ReleaseParts.
bool CarveImages(FDEngine* e, const Layout& p) {
  VfMemManager* m = e->pool;
  e->mask = fpvf_vfCreateImage(p.v, p.v, VF_DEPTH_8U, 1, m);
  // The patch sum keeps two spare rows before and after: the rotated and
  // kind-1 geometry of the dense cascades reaches one element past the window.
  uint8_t* ps = (uint8_t*)fpvf_vfAllocMem(204 * (51 + 2 * kPatchMarginRows), m);
  if (ps) memset(ps, 0, 204 * (51 + 2 * kPatchMarginRows));
  // The header's data starts 408 bytes into the block, so rows -2 and -1 and the two rows after
  // the last are still inside it, and hold zero at first.
  e->patch_sum = ps ? fpvf_vfCreateImageHeader(51, 51, VF_DEPTH_32S, 1, ps + 204 * kPatchMarginRows, m)
                    : nullptr;
  e->sqsum = fpvf_vfCreateImage(1024, p.Lp + 3, VF_DEPTH_32S, 1, m);
  e->shortsum = fpvf_vfCreateImage(1024, p.Lp + 3, VF_DEPTH_16S, 1, m);
  e->patch = fpvf_vfCreateImage(50, 50, VF_DEPTH_8U, 1, m);
  for (VfWindowRecord*& l : e->lists)
    l = (VfWindowRecord*)fpvf_vfAllocMem((uint32_t)(p.cap * sizeof(VfWindowRecord)), m);
  e->list_capacity = p.cap;
  const int32_t step = fpvf_vfImageStep(p.Lp, VF_DEPTH_8U, 1);
  uint8_t* lv = (uint8_t*)fpvf_vfAllocMem((uint32_t)(4 * p.level_bytes + 2 * (size_t)step + 64), m);
  if (lv) memset(lv, 0, 4 * p.level_bytes + 2 * (size_t)step + 64);
  // The four level images are headers over consecutive slices of one block, so they own no pixels
  // themselves.
  for (int32_t k = 0; k < 4; k++)
    e->levels[k] = lv ? fpvf_vfCreateImageHeader(p.Lp, p.Lp, VF_DEPTH_8U, 1, lv + k * p.level_bytes, m)
                      : nullptr;
  e->grey = fpvf_vfCreateImage(p.L, p.L, VF_DEPTH_8U, 1, m);
  bool ok = e->mask && e->patch_sum && e->sqsum && e->shortsum && e->patch && e->grey;
  for (int32_t k = 0; k < 4; k++) ok = ok && e->lists[k] && e->levels[k];
  // The clearing dereferences both headers, so it has to wait until every allocation is known to
  // have succeeded.
  if (ok) {
    memset(e->sqsum->imageData, 0, (size_t)e->sqsum->widthStep * (size_t)e->sqsum->height);
    memset(e->shortsum->imageData, 0, (size_t)e->shortsum->widthStep * (size_t)e->shortsum->height);
  }
  return ok;
}

// Scale state for a W0 x H0 working image.
void PrepareScale(FDEngine* e) {
  // The shorter side limits how far the 20-pixel window can grow.
  const int32_t s = e->W0 < e->H0 ? e->W0 : e->H0;
  const double m = (double)(s - 1) / 20.0;
  if (m > 1) {
    double p = 1.0;
    int32_t k = 0;
    // Finds the first power of 1.2 that reaches m; f is then the power before it. For a shorter
    // side of 600, m is 29.95, the loop stops at k = 19 and f is 1.2^18, about 26.6, a window of
    // some 532 pixels. Since m > 1, k is at least 1.
    while (p < m) {
      p *= 1.2;
      k++;
    }
    e->f = p / 1.2;
    e->fs = (k & 1) ? e->f : 0;
  } else {
    // A shorter side of 21 or less ends here, with 1 / 1.2 as the factor.
    e->f = 0.8333333333333334;
    e->fs = 0;
  }
  e->widest = 0;
  e->fmin = 1.0 - 1.0 / 8388608.0;
}

// Also serves a half-built engine: the struct is zeroed right after allocation, so parts not yet
// created are null and their tests skip them. The images and lists have no release of their own
// because they go with the pool. The memory manager must be the one the engine was created with.
void ReleaseParts(MMemMgr mem, FDEngine* e, FDFaceList* list) {
  if (e) {
    fpvf_vfFree(&e->output.rects, mem);
    fpvf_vfFree(&e->output.codes, mem);
    fpvf_vfDestroyMemManager(&e->pool);
    fpvf_vfDestroyMemManager(&e->pool2);
    if (e->storage) fpvf_vfReleaseMemStorage(&e->storage, mem);
    for (int32_t k = 1; k < 5; k++)
      if (e->dense[k]) fpvf_ReleaseLUTHidCascade(e->dense[k], mem, 0, 0);
    for (VfSparseCascade* c : e->sparse)
      if (c) fpvf_ReleaseSparseCascade(c, mem, 0, 0);
    if (e->dense[0]) fpvf_ReleaseLUTHidCascade(e->dense[0], mem, 0, 0);
    if (e->ext_model) fpvf_vfFree(&e->ext_model, mem);
    fpvf_vfFree(&e, mem);
  }
  if (list) fpvf_vfFree(&list, mem);
}

// On failure returns 1 and leaves the cascades loaded so far in the engine, where ReleaseParts
// finds them.
int32_t LoadModels(MMemMgr mem, FDEngine* e) {
  const VfdModelSet* ms = vfdCurrentModelSet();
  // Index of the earlier cascade each one is loaded against, -1 for none: 2 builds on 1, and 4 on
  // 3. A base must have a lower index than its user, since the loops load in ascending order.
  static const int32_t kBase[5] = {-1, -1, 1, -1, 3};
  for (int32_t k = 0; k < 5; k++) {
    e->dense[k] = fpvf_LoadLUTHidCascade(mem, kBase[k] < 0 ? nullptr : e->dense[kBase[k]],
                                         ms->dense[k], 5);
    if (!e->dense[k]) return 1;
  }
  for (int32_t k = 0; k < 5; k++) {
    e->sparse[k] = fpvf_LoadLUTHidSparseCascade(mem, kBase[k] < 0 ? nullptr : e->sparse[kBase[k]],
                                                ms->sparse[k], 5);
    if (!e->sparse[k]) return 1;
  }
  return 0;
}

bool DetectorFormat(uint32_t format) {
  switch (format) {
    case 0x201: case 0x501: case 0x601: case 0x603: case 0x801: case 0x802: case 0x803: return true;
    default: return false;
  }
}

// A descriptor the detector can read: one of its formats and the library's frame
// check (sides 1 .. 16384, every plane the format needs present with a pitch of at
// least its row's bytes).
bool InputReadable(const VSVL_OFFSCREEN* in) {
  // The format test comes first, so the frame check runs only for the seven formats the detector
  // reads.
  return DetectorFormat(in->u32PixelFormat) &&
         rt31::CheckPublicFrame(in->u32PixelFormat, in->i32Width, in->i32Height, in->ppu8Plane, in->pi32Pitch) ==
             rt31::FrameFault::kNone;
}

const ModuleVersion kVersion = {3, 0, 12021, 133, "Velmora_FaceDetection_3.0.12021.133",
                                "03/30/2015",
                                "Copyright Velmora imaging team. All rights reserved."};

}  // namespace

extern "C" {

// Points to static data, which the caller must not free.
const ModuleVersion* Velmora_Face_Detection_GetVersion(void) { return &kVersion; }

// Builds the engine in order: output arrays, face list, pool with its images, models, then the
// handle. Each failure releases what exists so far, and *out is written only on success.
int32_t VFD_InitialFaceEngine(MMemMgr mem, void** out, int32_t mode, int32_t scale,
                              int32_t max_faces) {
  if (max_faces < 1 || max_faces > kMaxFaces || scale > kMaxScale || !out) return 2;
  FDEngine* e = (FDEngine*)fpvf_vfAlloc(sizeof(FDEngine), mem);
  if (!e) return 4;
  memset(e, 0, sizeof(*e));
  // The arrays hold 30 entries more than the caller asked for; detection cuts the count back to
  // the maximum before it copies results out.
  const int32_t C = max_faces + 30;
  e->output.rects = (FDRect*)fpvf_vfAlloc((uint32_t)(sizeof(FDRect) * C), mem);
  // Each allocation is tried only if the one before succeeded, so the single test of list below
  // covers all three.
  e->output.codes = e->output.rects ? (int32_t*)fpvf_vfAlloc((uint32_t)(4 * C), mem) : nullptr;
  // Header and four arrays share one block at 28 bytes per entry, the 28 in kMaxFaces: for 10
  // faces, 40 entries take 1120 bytes.
  const uint32_t list_bytes = (uint32_t)(Piece(sizeof(FDFaceList)) + (size_t)C * (4 + 4 + 16 + 4));
  FDFaceList* list = e->output.codes ? (FDFaceList*)fpvf_vfAlloc(list_bytes, mem) : nullptr;
  if (!list) {
    ReleaseParts(mem, e, nullptr);
    return 4;
  }
  memset(list, 0, list_bytes);
  uint8_t* arrays = (uint8_t*)list + Piece(sizeof(FDFaceList));
  list->found = (int32_t*)arrays;
  list->confirmed = list->found + C;
  list->rects = (FDRect*)(list->confirmed + C);
  list->codes = (int32_t*)(list->rects + C);
  e->mode = mode < 2 || mode > 9 ? 2 : mode;
  e->scale = scale;
  // Scales below 2 are accepted and treated as 2, giving a side of at least 40; scale 30 gives
  // 600.
  const int32_t L = 20 * (scale > 2 ? scale : 2);
  const Layout plan = PlanPool(L);
  e->pool = fpvf_vfCreateMemManager((int32_t)plan.total, mem);
  if (!e->pool || !CarveImages(e, plan)) {
    ReleaseParts(mem, e, list);
    return 4;
  }
  if (LoadModels(mem, e) != 0) {
    ReleaseParts(mem, e, list);
    return 1;
  }
  e->current_factor = 1.0f;
  e->input_format = 0x601;
  e->input_width = e->input_height = L;
  e->rotation = mode == 4 ? 2 : mode == 5 ? 3 : 1;
  e->max_faces = e->max_faces2 = max_faces;
  e->W0 = e->H0 = L;
  e->ratio = 1.0f;
  PrepareScale(e);
  // The cascades are given the engine's own images, so this must follow both CarveImages and
  // LoadModels.
  for (VfLUTHaarCascade* c : e->dense) fpvf_vfInitialCascade(c, e->patch_sum, e->sqsum, e->shortsum);
  for (VfSparseCascade* c : e->sparse)
    vfInitialSparseCascade_32shift(c, e->patch_sum, e->sqsum, e->shortsum, e->levels, 0);
  // Lowered only after initialisation, which therefore still sees the full count.
  e->sparse[0]->count -= 2;
  FDHandle* h = (FDHandle*)fpvf_vfAlloc(sizeof(FDHandle), mem);
  if (!h) {
    ReleaseParts(mem, e, list);
    return 4;
  }
  h->engine = e;
  h->list = list;
  // Points into the engine, so it is valid only as long as the engine is.
  h->output = &e->output;
  *out = h;
  return 0;
}

// A null handle is accepted. The handle comes by value, so the caller's copy must not be used
// afterwards.
int32_t VFD_UninitialFaceEngine(MMemMgr mem, void* handle) {
  FDHandle* h = (FDHandle*)handle;
  if (!h) return 0;
  ReleaseParts(mem, h->engine, h->list);
  fpvf_vfFree(&h, mem);
  return 0;
}

int32_t VFD_SetFaceOutPriority(void* handle, int32_t p) {
  FDHandle* h = (FDHandle*)handle;
  if (!h || !h->engine) return 2;
  // A priority outside 0..2 becomes 0 and the call still returns 0.
  h->engine->priority = p >= 0 && p < 3 ? p : 0;
  return 0;
}

// Reduces the input to a grey working image, detects on that, then maps the rectangles back to
// input pixels. The engine's images and lists are reused from call to call.
int32_t VFD_StillImageFaceDetection(MMemMgr mem, void* handle, VSVL_OFFSCREEN* input,
                                    FaceDetectResult* result, FDFaceCallback callback,
                                    void* user) {
  FDHandle* hd = (FDHandle*)handle;
  if (!input || !hd || !result) return 2;
  // An unknown format would leave the grey image of an earlier call; missing
  // planes and short or negative pitches would be read past.
  if (!InputReadable(input)) return 2;
  FDEngine* e = hd->engine;
  FDFaceList* list = hd->list;
  const int32_t in_w = input->i32Width, in_h = input->i32Height;
  int32_t w = in_w & ~1, h = in_h & ~1;
  // Even sides are used from here on, and a square loses one percent of its height: 480 x 480
  // becomes 480 x 475.
  if (w == h) h = (int32_t)(w * 0.99);
  // The engine reads the caller's descriptor, so the adjusted size is written into it for the
  // duration of the call. Every return from here on must go through restore.
  input->i32Width = w;
  input->i32Height = h;
  auto restore = [&](int32_t rc) {
    input->i32Width = in_w;
    input->i32Height = in_h;
    return rc;
  };
  // Exactly 7 to 1 is still searched; 1402 x 200 is skipped with 0 and the result record
  // unwritten.
  if ((int64_t)w > 7 * (int64_t)h || 7 * (int64_t)w < h) return restore(0);
  if (e->scale < 2) e->scale = 2;
  const int32_t L = 20 * e->scale;
  // Images that fit the working square are not enlarged. Otherwise the longer side maps to L: 3264
  // x 2448 at scale 30 gives ratio 5.44 and a 600 x 450 working image.
  const float ratio = L >= w && L >= h ? 1.0f : (float)(w > h ? w : h) / (float)L;
  e->ratio = ratio;
  e->current_factor = ratio;
  e->rotation = 1;
  e->lock = 0;
  e->input_width = w;
  e->input_height = h;
  e->input_format = input->u32PixelFormat;
  e->input = input;
  e->callback_flag = callback != nullptr;
  e->out_of_memory = 0;
  e->W0 = (int32_t)((float)w / ratio + 0.5f) & ~1;
  e->H0 = (int32_t)((float)h / ratio + 0.5f) & ~1;
  if (e->W0 > L) e->W0 = L;
  if (e->H0 > L) e->H0 = L;
  // Only the header sizes change; the pixels stay in the buffers created for the full L x L, which
  // is why W0 and H0 are capped at L.
  e->grey->width = e->W0;
  e->grey->height = e->H0;
  e->mask->width = e->W0 >> 1;
  e->mask->height = e->H0 >> 1;
  // Reads W0 and H0, so it must follow their final values.
  PrepareScale(e);
  e->storage = fpvf_vfCreateMemStorage(0, mem);
  if (!e->storage) return restore(4);
  list->count = 0;
  for (int32_t i = 0; i < e->max_faces; i++) {
    list->found[i] = list->confirmed[i] = list->codes[i] = 0;
    list->rects[i] = {0, 0, 0, 0};
  }
  ZoomFDAndToGray_YUV422(e, list, 1);
  // The code is returned only at the end, so the result record is filled even when it is not 0.
  const int32_t rc = fpvf_vfHaarDetectObjects(mem, hd, e->storage, callback, user);
  // Cleared so that a later ReleaseParts finds no storage to release.
  e->storage = nullptr;
  FDOutput* out = &e->output;
  fpvf_vfFDExpSmooth(out, list, e);
  if (out->count > 0) {
    // The ratio in 1/1024 units: 5.44 becomes 5570, and a coordinate of 100 maps to 557000 >> 10 =
    // 543. The product is formed in 64 bits.
    const int64_t k = (int64_t)(ratio * 1024.0f);
    for (int32_t i = 0; i < out->count; i++) {
      // Walks the rectangle as four consecutive integers, so it relies on FDRect's order: even
      // indices are x, odd ones y.
      int32_t* v = &out->rects[i].left;
      for (int32_t c = 0; c < 4; c++) {
        int32_t t = (int32_t)(((int64_t)v[c] * k) >> 10);
        // Reported rectangles stay inside the input image.
        const int32_t hi = (c & 1 ? h : w) - 1;
        // The limits come from the adjusted size, so an input 641 wide reports a right edge of at
        // most 639.
        v[c] = t < 0 ? 0 : t > hi ? hi : t;
      }
    }
  }
  // The caller's arrays need room only for the maximum, so the cut must come before the copy.
  if (out->count > e->max_faces) out->count = e->max_faces;
  result->count = out->count;
  for (int32_t i = 0; i < out->count; i++) {
    result->codes[i] = out->codes[i];
    result->rects[i] = out->rects[i];
  }
  return restore(rc);
}

}  // extern "C"
