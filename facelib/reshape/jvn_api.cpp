// Public entry points of the reshaping module: engines, intensities, the walk over
// a frame's faces and regions, and the per-region dispatch to the features.
#include "jvn_api.h"

#include <algorithm>

#include "jvn_distort.h"
#include "jvn_expression.h"
#include "jvn_nose.h"
#include "jvn_slimface.h"
#include "jvn_transform.h"
#include "rt31_image_check.h"

namespace {

const char kNotice[] = "Copyright (c) 2014 Velmora. Licensed for use with Velmora imaging products only.";

// The version getters index this table with fixed numbers, so the order of the rows matters: 0 is
// the whole module, 1 to 5 its features.
const ModuleVersion kVersions[6] = {
    {1, 1, 12021, 45, "Velmora_Juvenor_1.1.12021.45", "12/23/2014", kNotice},
    {1, 1, 12021, 45, "Velmora_Slender Face_1.1.0.45", "12/22/2014", kNotice},
    {1, 1, 12021, 45, "Velmora_Eye Enlargement_1.1.0.45", "12/22/2014", kNotice},
    {1, 1, 12021, 44, "Velmora_Smile Define_1.1.0.44", "12/19/2014", kNotice},
    {1, 1, 12021, 44, "Velmora_Cheek Lift_1.1.0.44", "12/19/2014", kNotice},
    {1, 1, 12021, 44, "Velmora_T-Zone High Light_1.1.0.44", "12/19/2014", kNotice},
};

void CopyVersion(int32_t i, ModuleVersion* out) {
  if (out) *out = kVersions[i];
}

// Bytes from one pixel to the next in plane 0. For planar and semi-planar layouts that is the luma
// plane alone, hence 1; whatever is not recognised falls through to 2.
int32_t BytesPerPixel(uint32_t fmt) {
  if (fmt == JVN_FMT_BGR24 || fmt == JVN_FMT_RGB24) return 3;
  if (jvnIsPlanarFormat(fmt) || jvnIsSemiPlanarFormat(fmt)) return 1;
  return 2;
}

// Sizes the region computation refuses: odd widths of the layouts that pair
// columns, odd heights of those that pair rows.
bool OddSizeRefused(uint32_t fmt, int32_t w, int32_t h) {
  const bool pairsRows = fmt == VSVL_PAF_YUV420PLANAR || fmt == JVN_FMT_YUV420PLANAR_B ||
                         fmt == VSVL_PAF_YUV420LP || fmt == VSVL_PAF_YUV420VU;
  // A 640x481 frame is refused in the row-pairing layouts and passes in the others, while a width
  // of 641 is refused in all of them.
  return (w & 1) || (pairsRows && (h & 1));
}

bool PlanesPresent(const VSVL_OFFSCREEN* img) {
  const uint32_t fmt = img->u32PixelFormat;
  if (!img->ppu8Plane[0]) return false;
  if (jvnIsSemiPlanarFormat(fmt)) return img->ppu8Plane[1] != nullptr;
  if (jvnIsPlanarFormat(fmt)) return img->ppu8Plane[1] && img->ppu8Plane[2];
  return true;
}

// The descriptor carries no buffer size: a pitch shorter than a row of the plane's
// bytes (or negative) would reach past the caller's rows.
bool PitchesCover(const VSVL_OFFSCREEN* img) {
  const uint32_t fmt = img->u32PixelFormat;
  // Widened to 64 bits so that 2 * w can't overflow. For a width of 640 the least pitches are 640
  // and 640 semi-planar, 640, 320 and 320 planar, and 1280 packed.
  const int64_t w = img->i32Width;
  if (jvnIsSemiPlanarFormat(fmt)) return img->pi32Pitch[0] >= w && img->pi32Pitch[1] >= w;
  if (jvnIsPlanarFormat(fmt)) {
    return img->pi32Pitch[0] >= w && img->pi32Pitch[1] >= w / 2 && img->pi32Pitch[2] >= w / 2;
  }
  return img->pi32Pitch[0] >= 2 * w;  // the packed 4:2:2 layouts
}

// The library's frame check for the accepted formats (those of its table), the
// module's own plane and pitch rules for the others it accepts; any other format is
// left to the format rule of the call.
bool Readable(const VSVL_OFFSCREEN* img) {
  const rt31::FrameFault f =
      rt31::CheckPublicFrame(img->u32PixelFormat, img->i32Width, img->i32Height, img->ppu8Plane, img->pi32Pitch);
  if (f != rt31::FrameFault::kFormat) return f == rt31::FrameFault::kNone;
  if (!jvnIsAcceptedFormat(img->u32PixelFormat)) return true;
  // The sides are tested before the pitches because a zero or negative width would let a zero or
  // negative pitch pass.
  return img->i32Width >= 1 && img->i32Height >= 1 && img->i32Width <= rt31::kMaxFrameSide &&
         img->i32Height <= rt31::kMaxFrameSide && PlanesPresent(img) && PitchesCover(img);
}

bool SameShape(const VSVL_OFFSCREEN* a, const VSVL_OFFSCREEN* b) {
  return a->i32Width == b->i32Width && a->i32Height == b->i32Height && a->u32PixelFormat == b->u32PixelFormat;
}

// The view borrows the planes of img and owns nothing: writing through it changes the frame, and
// it is valid only as long as the frame's buffers are.
VSVL_OFFSCREEN ViewAt(const VSVL_OFFSCREEN* img, const Rect& r, int32_t bpp) {
  VSVL_OFFSCREEN v{};
  v.u32PixelFormat = img->u32PixelFormat;
  v.i32Width = r.right - r.left;
  v.i32Height = r.bottom - r.top;
  jvnFillOffscnData(&v, img, r.left, r.top, bpp);
  return v;
}

// A temporary image of w by h in one block: the luma plane with a 4-byte aligned
// pitch, then the chroma planes.
uint8_t* MakeTemp(MMemMgr mm, uint32_t fmt, int32_t w, int32_t h, int32_t bpp, VSVL_OFFSCREEN* out) {
  *out = VSVL_OFFSCREEN{};
  out->u32PixelFormat = fmt;
  out->i32Width = w, out->i32Height = h;
  const bool planar = jvnIsPlanarFormat(fmt) != 0, semi = jvnIsSemiPlanarFormat(fmt) != 0;
  // Rounds up to a multiple of 4, which also keeps pitch / 2 exact for the chroma planes. A planar
  // width of 30 gives 32; a packed width of 31 at 2 bytes gives 62, rounded to 64.
  const int32_t pitch = (planar || semi) ? ((w + 3) & ~3) : ((bpp * w + 3) & ~3);
  const int64_t luma = int64_t{pitch} * h;
  // Twice the luma size holds the chroma of a 4:2:2 layout exactly and leaves room to spare for
  // 4:2:0. At 30x20 planar the pitch is 32, luma takes 640 bytes and the block 1280.
  const int64_t bytes = (planar || semi) ? 2 * luma : luma;
  if (bytes <= 0 || bytes > 0x7FFFFFFF) return nullptr;
  auto* block = static_cast<uint8_t*>(MMemAlloc(mm, static_cast<uint32_t>(bytes)));
  if (!block) return nullptr;
  out->ppu8Plane[0] = block;
  out->pi32Pitch[0] = pitch;
  if (planar) {
    const int32_t rows = jvnChromaRows(fmt, h);
    out->ppu8Plane[1] = block + luma;
    out->ppu8Plane[2] = block + luma + int64_t{pitch / 2} * rows;
    out->pi32Pitch[1] = out->pi32Pitch[2] = pitch / 2;
  } else if (semi) {
    out->ppu8Plane[1] = block + luma;
    out->pi32Pitch[1] = pitch;
  }
  // The planes all lie in this one block, so the caller frees just the returned pointer, with the
  // same memory manager.
  return block;
}

// In the planar and semi-planar layouts only plane 0 is passed on, so the chroma of the target
// stays whatever it was before the call.
void SharpenLuma(const VSVL_OFFSCREEN* from, VSVL_OFFSCREEN* to) {
  const uint32_t fmt = from->u32PixelFormat;
  const int32_t w = from->i32Width, h = from->i32Height;
  if (fmt == VSVL_PAF_YUYV) {
    jvnSharpenEdge_YUYV(from->ppu8Plane[0], w, h, from->pi32Pitch[0], to->ppu8Plane[0], to->pi32Pitch[0], 0.5f);
  } else if (fmt == VSVL_PAF_Y1VY0U) {
    jvnSharpenEdge_YVYU(from->ppu8Plane[0], w, h, from->pi32Pitch[0], to->ppu8Plane[0], to->pi32Pitch[0], 0.5f);
  } else {
    jvnSharpenEdge_YUVPlanar(from->ppu8Plane[0], w, h, from->pi32Pitch[0], to->ppu8Plane[0], to->pi32Pitch[0],
                             0.5f);
  }
}

// Enlarges both eyes of one region and writes the result back into `in`, because the sharp-chin
// step that may follow reads from there. Without an `out` the warp needs a temporary target per
// eye, since it can't read and write the same pixels.
int32_t EyeEnlargement(JvnEngine* e, VSVL_OFFSCREEN* in, VSVL_OFFSCREEN* out, int32_t eyeIntensity, int32_t bpp) {
  JvnDistortCtx* ctx = e->distort;
  jvnInitBubble(eyeIntensity, ctx);
  ctx->update = jvnUpdateValueBubble;
  const uint32_t fmt = in->u32PixelFormat;
  const Rect base = e->regions->rects[0];
  for (int32_t i = 1; i <= 2; ++i) {
    const Rect abs = e->regions->rects[i];
    // The stored rectangles are in frame coordinates while `in` starts at the corner of rects[0].
    // With the region at left 100, an eye at 140 to 180 becomes 40 to 80.
    const Rect eye{abs.left - base.left, abs.top - base.top, abs.right - base.left, abs.bottom - base.top};
    const int32_t w = eye.right - eye.left, h = eye.bottom - eye.top;
    if (w < 3 || h < 3) continue;
    // An eye rectangle reaching outside the region is left alone.
    if (eye.left < 0 || eye.top < 0 || eye.right > in->i32Width || eye.bottom > in->i32Height) continue;
    VSVL_OFFSCREEN a = ViewAt(in, eye, bpp), b{};
    uint8_t* temp = nullptr;
    if (out) {
      b = ViewAt(out, eye, bpp);
    } else {
      temp = MakeTemp(e->mm, fmt, w, h, bpp, &b);
      if (!temp) return JVN_ERR_NO_MEMORY;
      jvnCopyOffscnData(&b, &a, w, h, bpp);
    }
    const int32_t rc = jvnCallForModel(e->mm, ctx, &eye, &a, &b, JVN_MODEL_BUBBLE, 2, fmt);
    if (rc != JVN_OK) {
      MMemFree(e->mm, temp);
      return rc;
    }
    // Sharpening needs mode 2 and more than 8 pixels each way; an 8x8 eye is copied back
    // unsharpened.
    if (e->mode == 2 && w > 8 && h > 8 && jvnIsAcceptedFormat(fmt)) {
      // Copies the whole warped eye first, as sharpening fills in only the luma of planar frames
      // and the chroma would otherwise stay unwarped.
      if (e->feature == JVN_FEATURE_EYES) jvnCopyOffscnData(&a, &b, w, h, bpp);
      SharpenLuma(&b, &a);
      if (out && e->feature == JVN_FEATURE_EYES) jvnCopyOffscnData(&b, &a, w, h, bpp);
    } else {
      jvnCopyOffscnData(&a, &b, w, h, bpp);
    }
    MMemFree(e->mm, temp);
  }
  return JVN_OK;
}

}  // namespace

extern "C" {

void JVN_GetVersion(ModuleVersion* out) { CopyVersion(0, out); }
void JVN_GetSlenderFaceVersion(ModuleVersion* out) { CopyVersion(1, out); }
void JVN_GetEyeEnlargementVersion(ModuleVersion* out) { CopyVersion(2, out); }
void JVN_GetSmileDefineVersion(ModuleVersion* out) { CopyVersion(3, out); }
void JVN_GetCheekLiftVersion(ModuleVersion* out) { CopyVersion(4, out); }
void JVN_GetTZoneHighLightVersion(ModuleVersion* out) { CopyVersion(5, out); }

int32_t JVN_InitTransform(MMemMgr mm, JvnEngine** out) {
  if (!out) return JVN_ERR_PARAM;
  auto* e = static_cast<JvnEngine*>(MMemAlloc(mm, sizeof(JvnEngine)));
  if (!e) return JVN_ERR_NO_MEMORY;
  *e = JvnEngine{};
  e->mm = mm;
  auto zeroed = [mm](uint32_t size) {
    void* p = MMemAlloc(mm, size);
    if (p) MMemSet(p, 0, size);
    return p;
  };
  // Each allocation is tried only if the one before succeeded. The engine's pointers start null,
  // so any failure leaves regions or its rects null and the single test below catches it.
  e->distort = static_cast<JvnDistortCtx*>(zeroed(sizeof(JvnDistortCtx)));
  if (e->distort) e->transform = static_cast<JvnTransformCtx*>(zeroed(sizeof(JvnTransformCtx)));
  if (e->transform) e->expression = static_cast<JvnFaceParams*>(zeroed(sizeof(JvnFaceParams)));
  if (e->expression) e->regions = static_cast<JvnRegionList*>(zeroed(sizeof(JvnRegionList)));
  // One rectangle for the region and two for the eyes, as EyeEnlargement reads them.
  if (e->regions) e->regions->rects = static_cast<Rect*>(MMemAlloc(mm, sizeof(Rect) * 3));
  if (!e->regions || !e->regions->rects) {
    // Releases the parts made so far, which works because mm was stored in the engine before the
    // first of them. `out` is not written on failure.
    JVN_UninitTransform(&e);
    return JVN_ERR_NO_MEMORY;
  }
  *out = e;
  return JVN_OK;
}

int32_t JVN_UninitTransform(JvnEngine** engine) {
  if (!engine || !*engine) return JVN_OK;
  JvnEngine* e = *engine;
  // Copied out first because the engine record that holds it is itself freed below.
  MMemMgr mm = e->mm;
  if (e->distort) {
    for (void* w : e->distort->work) {
      if (w) MMemFree(mm, w);
    }
    MMemFree(mm, e->distort);
  }
  jvnUninitTransform(mm, e->transform, e->expression);
  if (e->regions) {
    MMemFree(mm, e->regions->rects);
    MMemFree(mm, e->regions);
  }
  MMemFree(mm, e);
  *engine = nullptr;
  return JVN_OK;
}

// Accepts only modes 1 and 2 but does not check the feature. Both intensities get working
// defaults, so a transform can follow without JVN_SetIntensity.
int32_t JVN_Init(MMemMgr mm, int32_t feature, int32_t mode, JvnEngine** out) {
  if (!out || (mode != 1 && mode != 2)) return JVN_ERR_PARAM;
  JvnEngine* e = nullptr;
  const int32_t rc = JVN_InitTransform(mm, &e);
  if (rc != JVN_OK) return rc;
  e->mode = mode;
  e->feature = feature;
  e->intensity1 = 50;
  // The second intensity drives the eyes of the combined feature only; the single features use the
  // first.
  e->intensity2 = feature == JVN_FEATURE_SLENDER_AND_EYES ? 50 : 0;
  *out = e;
  return JVN_OK;
}

// Takes the pointer by value, so the caller's copy is not cleared, unlike with
// JVN_UninitTransform, and must not be used again.
int32_t JVN_UnInit(JvnEngine* engine) {
  if (engine) JVN_UninitTransform(&engine);
  return JVN_OK;
}

int32_t JVN_SetIntensity(JvnEngine* engine, int32_t intensity[2]) {
  if (!engine || !intensity) return JVN_ERR_PARAM;
  int32_t stored[2];
  for (int32_t i = 0; i < 2; ++i) {
    // The clamped value goes back into the caller's array, the raised one only into the engine:
    // {150, 3} comes back as {100, 3} and is stored as {100, 5}.
    intensity[i] = std::clamp(intensity[i], 0, 100);
    // 1 to 4 are too faint to show: they act as 5.
    stored[i] = (intensity[i] >= 1 && intensity[i] <= 4) ? 5 : intensity[i];
  }
  engine->intensity1 = stored[0];
  engine->intensity2 = stored[1];
  return JVN_OK;
}

// Reshapes one region. `in` must be an image of exactly the region's size, while `region` gives
// its place in the frame; a null `out` means that the result goes into `in`.
int32_t JVN_DoTransform(JvnEngine* e, VSVL_OFFSCREEN* in, VSVL_OFFSCREEN* out, const Rect* region) {
  if (!e || !in || !region) return JVN_ERR_PARAM;
  if (out && (out->i32Width != in->i32Width || out->i32Height != in->i32Height)) return JVN_ERR_PARAM;
  if (!Readable(in) || (out && !Readable(out))) return JVN_ERR_PARAM;
  if (region->right - region->left != in->i32Width || region->bottom - region->top != in->i32Height) {
    return JVN_ERR_PARAM;
  }
  const uint32_t fmt = in->u32PixelFormat;
  const int32_t bpp = BytesPerPixel(fmt);
  // Features above JVN_FEATURE_EYES work from the entries built for the current face; the others
  // use the bubble and sharp-chin warps further down.
  if (e->feature > JVN_FEATURE_EYES) {
    JvnExpRegion* entry = e->expression->regions;
    for (; entry; entry = entry->next) {
      if (entry->left == region->left && entry->top == region->top && entry->right == region->right &&
          entry->bottom == region->bottom) {
        break;
      }
    }
    // Entries are matched by all four sides. A region without one has nothing to draw, which
    // counts as success.
    if (!entry) return JVN_OK;
    JvnTransformCtx* ctx = e->transform;
    if (e->feature == JVN_FEATURE_TZONE) {
      jvnInitTransformForNose(ctx, in, out, 0, 0, e->imageWidth, e->imageHeight);
    } else {
      jvnInitTransform(ctx, in, out, 0, 0);
    }
    ctx->rotatedWidth = e->rotatedWidth;
    ctx->rotatedHeight = e->rotatedHeight;
    // Running out of memory draws nothing; it is reported, not passed over.
    if (e->feature == JVN_FEATURE_TZONE) {
      return jvnDoNoseHighlightNew(e->mm, ctx, entry, e->roll) ? JVN_OK : JVN_ERR_NO_MEMORY;
    }
    for (JvnRegionPointPair* p = entry->points; p; p = p->next) {
      // Moves the points from frame to region coordinates inside the entry itself, so an entry can
      // serve one transform only: with left 100, sx 130 becomes 30, and a second pass would make
      // it -70.
      p->sx -= entry->left, p->sy -= entry->top, p->tx -= entry->left, p->ty -= entry->top;
    }
    for (JvnRegionLinePair* l = entry->lines; l; l = l->next) {
      // s and t each hold two points as x, y, x, y, hence the step of 2.
      for (int32_t i = 0; i < 4; i += 2) {
        l->s[i] -= entry->left, l->s[i + 1] -= entry->top, l->t[i] -= entry->left, l->t[i + 1] -= entry->top;
      }
    }
    return jvnDoTransform(e->mm, ctx, entry) ? JVN_OK : JVN_ERR_NO_MEMORY;
  }
  const int32_t eyeIntensity = e->feature == JVN_FEATURE_SLENDER_AND_EYES ? e->intensity2 : e->intensity1;
  if (eyeIntensity > 0 && (e->feature == JVN_FEATURE_SLENDER_AND_EYES || e->feature == JVN_FEATURE_EYES)) {
    const int32_t rc = EyeEnlargement(e, in, out, eyeIntensity, bpp);
    if (rc != JVN_OK) return rc;
  }
  if (e->feature == JVN_FEATURE_EYES) return JVN_OK;
  // Runs after the eyes so that the chin warp takes in the enlarged ones. Only the two slender
  // features get this far.
  if (e->intensity1 > 0) {
    jvnInitSharpChin(e->intensity1, e->distort);
    e->distort->update = jvnUpdateValueSharpChin;
    return jvnCallForModel(e->mm, e->distort, region, in, out, JVN_MODEL_SHARP_CHIN, e->mode, fmt);
  }
  return JVN_OK;
}

// For each face, computes its regions, transforms them one by one and releases the face's entries
// before the next. The result goes into dst, or into src when dst is null or shares its first
// plane.
int32_t JVN_Transform(JvnEngine* e, const VSVL_OFFSCREEN* src, const JvnFaceInput* faces, VSVL_OFFSCREEN* dst) {
  if (!e || !src || !faces || !faces->orientations) return JVN_ERR_PARAM;
  // Comes before the frame checks, so with both intensities at 0 even an unreadable frame gives
  // success and dst is not written.
  if (e->intensity1 == 0 && e->intensity2 == 0) return JVN_OK;
  const uint32_t fmt = src->u32PixelFormat;
  const int32_t bpp = BytesPerPixel(fmt);
  const bool accepted = jvnIsAcceptedFormat(fmt) != 0;
  if (accepted) {
    if (src->i32Width < 1 || src->i32Height < 1 || !PlanesPresent(src)) return JVN_ERR_PARAM;
    if (OddSizeRefused(fmt, src->i32Width, src->i32Height)) return JVN_ERR_PARAM;
    if (!Readable(src)) return JVN_ERR_PARAM;
  }
  // Negative counts would index before the caller's points.
  if (faces->faceCount < 0 || faces->pointCount < 0) return JVN_ERR_PARAM;
  // Decided by the first plane, not the descriptor: two descriptors of the same pixels count as
  // one frame.
  const bool distinct = dst && dst->ppu8Plane[0] != src->ppu8Plane[0];
  // A distinct destination of another shape would be written past its planes.
  if (accepted && distinct && (!SameShape(src, dst) || !Readable(dst))) {
    return JVN_ERR_PARAM;
  }
  const bool inPlace = accepted && (e->feature <= JVN_FEATURE_EYES || e->feature == JVN_FEATURE_TZONE);
  // The const is dropped because a call without dst draws into the source frame.
  VSVL_OFFSCREEN* work = const_cast<VSVL_OFFSCREEN*>(src);
  if (inPlace && dst) {
    jvnCopyOffscnData(dst, src, src->i32Width, src->i32Height, bpp);
    work = dst;
  }
  // pointCount covers all faces: 190 points for two faces give 95 each, and the second face starts
  // at point 95.
  const int32_t perFace = faces->faceCount > 0 ? faces->pointCount / faces->faceCount : 0;
  for (int32_t i = 0; i < faces->faceCount; ++i) {
    const int32_t orientation = faces->orientations[i];
    // A face with another orientation is passed over, not reported as an error.
    if (orientation < 1 || orientation > 4) continue;
    if (!faces->faceRects) return JVN_ERR_PARAM;
    const Point* pts = faces->points ? faces->points + static_cast<int64_t>(i) * perFace : nullptr;
    const int32_t intensity[2] = {e->intensity1, e->intensity2};
    JvnRegionList* list = nullptr;
    int32_t rc = JVN_GetTransformRegion(e, src, &faces->faceRects[i], orientation, pts, perFace, e->feature,
                                        intensity, &list);
    if (rc != JVN_OK) {
      jvnReleaseExpRegion(e->mm, e->expression);
      return rc;
    }
    e->distort->imageWidth = src->i32Width;
    e->distort->imageHeight = src->i32Height;
    // A failure ends the loop through rc, so the release after it still runs.
    for (int32_t k = 0; k < list->count && rc == JVN_OK; ++k) {
      const Rect r = list->rects[k];
      const int32_t w = r.right - r.left, h = r.bottom - r.top;
      if (w <= 2 || h <= 2) continue;
      if (r.left < 0 || r.top < 0 || r.right > src->i32Width || r.bottom > src->i32Height) continue;
      if (inPlace) {
        VSVL_OFFSCREEN view = ViewAt(work, r, bpp);
        rc = JVN_DoTransform(e, &view, nullptr, &r);
      } else if (distinct) {
        VSVL_OFFSCREEN a = ViewAt(src, r, bpp), b = ViewAt(dst, r, bpp);
        jvnCopyOffscnData(&b, &a, w, h, bpp);
        rc = JVN_DoTransform(e, &a, &b, &r);
        // The next face sees this face's result.
        if (i + 1 < faces->faceCount) jvnCopyOffscnData(&a, &b, w, h, bpp);
      } else {
        // Smile and cheek lift without a separate destination: the region is copied aside and read
        // from there while the result is drawn into the frame.
        VSVL_OFFSCREEN temp, target = ViewAt(src, r, bpp);
        uint8_t* block = MakeTemp(e->mm, fmt, w, h, bpp, &temp);
        if (!block) {
          rc = JVN_ERR_NO_MEMORY;
          // Leaves only the region loop; the face's entries are still released below before the
          // error is returned.
          break;
        }
        jvnCopyOffscnData(&temp, &target, w, h, bpp);
        rc = JVN_DoTransform(e, &temp, &target, &r);
        MMemFree(e->mm, block);
      }
    }
    jvnReleaseExpRegion(e->mm, e->expression);
    if (rc != JVN_OK) return rc;
  }
  return JVN_OK;
}

}  // extern "C"
