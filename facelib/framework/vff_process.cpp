// The effect pipeline: the caller's parameters merged into the context, then the
// retouch effects, the makeup effects face by face and the reshaping features, each
// gated by its status byte for the face.
#include <string.h>

#include <initializer_list>

#include "jvn_api.h"
#include "veg_engine.h"
#include "vff_context.h"
#include "vff_image.h"
#include "vff_outline.h"
#include "vff_update.h"
#include "vfm_blush.h"
#include "vfm_catchlight.h"
#include "vfm_eyebrow.h"
#include "vfm_eyeline.h"
#include "vfm_irisdetect.h"
#include "vfm_lips.h"
#include "vfm_engine.h"
#include "vfm_eyeshadow.h"
#include "vfm_iriscolor.h"
#include "vfm_settings.h"

// The retouch effects; their headers declare mask records of their own that clash
// with the makeup library's.
extern "C" {
// The pipeline calls these effects with the destination as both source and destination, so each
// one works on the result of those before it.
int32_t VFS_Deblemish(VfsEngine* e, const VFS_OFFSCREEN* src, VFS_OFFSCREEN* dst, uint32_t r1, uint32_t r2);
int32_t VFS_SetDepouchLevel(VfsEngine* e, int32_t level);
int32_t VFS_DePouch(VfsEngine* e, const VFS_OFFSCREEN* src, VFS_OFFSCREEN* dst, uint32_t r1, uint32_t r2);
int32_t VFS_SetEyeBrightLevel(VfsEngine* e, int32_t level);
int32_t VFS_Eye_Brightening(VfsEngine* e, const VFS_OFFSCREEN* src, VFS_OFFSCREEN* dst, uint32_t reserved);
int32_t VFS_SetTeethWhiteningLevel(VfsEngine* e, int32_t level);
int32_t VFS_Teeth_Whitening(VfsEngine* e, const VFS_OFFSCREEN* src, VFS_OFFSCREEN* dst, uint32_t reserved);
int32_t VFS_SetAntishineLevel(VfsEngine* e, int32_t level);
int32_t VFS_SetAntishineArea(VfsEngine* e, int32_t area);
int32_t VFS_Antishine(VfsEngine* e, const VFS_OFFSCREEN* src, VFS_OFFSCREEN* dst, uint32_t reserved);
}

namespace {

// Bits of eModel. kAllFaces, or kVideo together with kRetouchMethod, reduces the retouch loop to a
// single pass on engine 0. kVideo together with kAllFaces also leaves out the skin mask detection
// and, when the 0xF00 field is 0x300, selects the VEG soften.
constexpr uint32_t kVideo = 0x10000, kAllFaces = 0x1000, kRetouchMethod = 0x100000;

// Gate for makeup and reshaping. A point counts only when both coordinates are non-zero, so a
// cleared outline, or one with lPointNum 0, is passed over.
bool HasPoint(const VffOutline& o) {
  for (int32_t i = 0; i < o.lPointNum && i < VFF_OUTLINE_POINTS; ++i)
    if (o.pt[i].x != 0 && o.pt[i].y != 0) return true;
  return false;
}

// Names of a model searched for the word "actual" within its 32 name bytes.
bool NamedActual(VffContext* h, const ModelImage* m) {
  const char* name = VFF_GetModelName(h, m);
  if (!name) return false;
  // The name may fill all 32 bytes without a terminator, so its length is measured by hand.
  // Writing the loop test as i + 6 <= n keeps names shorter than 6 from wrapping the unsigned
  // subtraction n - 6.
  size_t n = 0;
  while (n < 32 && name[n]) ++n;
  for (size_t i = 0; i + 6 <= n; ++i)
    if (memcmp(name + i, "actual", 6) == 0) return true;
  return false;
}

// One run of the pipeline: step numbering, timing, error logs and progress.
class Run {
 public:
  // A null callback is allowed: progress() then reports nothing and lets the run go on.
  Run(VffProgressFn fn, void* param) : fn_(fn), param_(param) {}
  // Calls the progress callback with the next value; a non-zero answer is returned.
  int32_t progress() {
    if (!fn_) return 0;
    const int32_t r = fn_(value_, param_);
    // Reports run 4, 8, 12 and so on, and stay at 100 from the 25th on. One face through all three
    // loops already makes 26: 1 at the start, 11 in retouch, 11 in makeup and 3 in reshaping.
    value_ = value_ + 4 > 100 ? 100 : value_ + 4;
    if (r != 0) vffJPrintf("Error: %s=%d!!!\n", "VFF_Process", r);
    return r;
  }
  // A failed effect is logged and the pipeline goes on; its code does not reach the caller of
  // VFF_Process.
  void check(const char* call, int32_t r) {
    if (r != 0) vffJPrintf("Error: %s=%d!!!\n", call, r);
  }
  void start() { t0_ = vffJGetCurrentTime(); }
  int32_t elapsed() const { return static_cast<int32_t>(vffJGetCurrentTime() - t0_); }
  // The effect's OK line (wide: the step number in two columns; tabs before the time).
  void ok(int32_t face, const char* name, bool wide = true, int tabs = 2) {
    const char* fmt = wide ? (tabs == 3 ? "%2d----Face(%1d) %s OK!\t\t\ttime= %-6dms\n" : "%2d----Face(%1d) %s OK!\t\ttime= %-6dms\n")
                           : (tabs == 3 ? "%d----Face(%1d) %s OK!\t\t\ttime= %-6dms\n" : "%d----Face(%1d) %s OK!\t\ttime= %-6dms\n");
    // The step number runs on across faces and loops, and the time counts from the last start(),
    // so start() has to come before each timed step.
    vffJPrintf(fmt, step_++, face, name, elapsed());
  }
  void skip(int32_t face, const char* name) { vffJPrintf("%2d----Face(%1d) %s Skip! \n", step_++, face, name); }
  int32_t next() { return step_++; }

 private:
  VffProgressFn fn_;
  void* param_;
  int32_t value_ = 4;
  int32_t step_ = 1;
  uint32_t t0_ = 0;
};

// Only the value 1 switches a feature on. The range test is needed because the retouch loop makes
// a pass even without faces, and first may then equal VFF_MAX_FACES, one past the last status
// byte.
bool On(const FeatureStatus& s, int32_t face) { return face >= 0 && face < VFF_MAX_FACES && s[face] == 1; }

int32_t CopyPlanes(const VSVL_OFFSCREEN* src, VSVL_OFFSCREEN* dst) {
  for (int p = 0; p < 3; ++p) {
    int32_t rows = 0;
    if (!vffPlaneRows(src->u32PixelFormat, src->i32Height, p, &rows)) return VFF_ERR_FORMAT;
    // Skips planes the format has no rows for and planes that both frames share, where memcpy
    // would copy memory onto itself.
    if (rows <= 0 || src->ppu8Plane[p] == dst->ppu8Plane[p]) continue;
    // The smaller pitch bounds the row, so that neither the read nor the write passes the end of a
    // line when the two frames are padded differently.
    const int32_t pitch = src->pi32Pitch[p] < dst->pi32Pitch[p] ? src->pi32Pitch[p] : dst->pi32Pitch[p];
    for (int32_t y = 0; y < rows; ++y)
      memcpy(dst->ppu8Plane[p] + static_cast<intptr_t>(y) * dst->pi32Pitch[p],
             src->ppu8Plane[p] + static_cast<intptr_t>(y) * src->pi32Pitch[p], static_cast<size_t>(pitch));
  }
  return 0;
}

}  // namespace

// Checks the frames, merges parameters and points into the context, brings the source into pDst,
// then runs retouch, makeup and reshaping on pDst in that order. pParam, pFaceInfo and fn may be
// null: the context's stored parameters, outlines and face count are used then. Returns an error
// for refused input, the callback's answer when it is non-zero, otherwise 0, even if single
// effects failed.
extern "C" int32_t VFF_Process(VffContext* h, VSVL_OFFSCREEN* pSrc, VffParam* pParam, VffFaceInfo* pFaceInfo,
                               VSVL_OFFSCREEN* pDst, VffProgressFn fn, void* pCbParam) {
  vffJPrintf("\n=============VFF_Process============\n");
  if (!h || !pSrc || !pDst) return VFF_ERR_PARAM;
  vffJPrintf("Input image format=0x%0x, width=%d, height=%d\n", pSrc->u32PixelFormat, pSrc->i32Width, pSrc->i32Height);
  vffJPrintf("Input image ppu8Plane[0]=%p, ppu8Plane[1]=%p, pi32Pitch[0]=%d, pi32Pitch[1]=%d\n",
             static_cast<void*>(pSrc->ppu8Plane[0]), static_cast<void*>(pSrc->ppu8Plane[1]), pSrc->pi32Pitch[0],
             pSrc->pi32Pitch[1]);
  if (pSrc->i32Width != pDst->i32Width || pSrc->i32Height != pDst->i32Height ||
      pSrc->u32PixelFormat != pDst->u32PixelFormat)
    return VFF_ERR_SIZE;
  const uint32_t eModel = h->eModel;
  const bool allFaces = (eModel & kAllFaces) || ((eModel & kVideo) && (eModel & kRetouchMethod));
  // With kAllFaces, one pass with the status bytes of the first face stands for the whole frame,
  // so a range that starts at another face is refused.
  if (pFaceInfo && (eModel & kAllFaces) && pFaceInfo->lFirstFace != 0) return VFF_ERR_FIRST_FACE;
  // The format is checked whether or not the planes are shared.
  int32_t rows;
  if (!vffPlaneRows(pSrc->u32PixelFormat, pSrc->i32Height, 0, &rows)) {
    vffJPrintf("Error: %s=%d!!!\n", "VFF_Process", VFF_ERR_FORMAT);
    return VFF_ERR_FORMAT;
  }
  if (vffCheckFrame(pSrc) != 0 || vffCheckFrame(pDst) != 0) return VFF_ERR_PARAM;
  // Any differing plane pointer makes the frames separate, while sharesPlane is set by a single
  // common plane. Both can be true at once; CopyPlanes then moves only the planes that differ, and
  // the soften shortcut is ruled out.
  const bool separate = memcmp(pSrc->ppu8Plane, pDst->ppu8Plane, sizeof pSrc->ppu8Plane) != 0;
  bool sharesPlane = false;  // some planes in place, others not
  for (int p = 0; p < 3; ++p)
    if (pSrc->ppu8Plane[p] && pSrc->ppu8Plane[p] == pDst->ppu8Plane[p]) sharesPlane = true;
  int32_t first = 0, count = h->lFaceNum;
  if (pFaceInfo) {
    first = pFaceInfo->lFirstFace;
    count = pFaceInfo->lFaceNum;
  }
  // The loops below index per-face arrays from first up to end, so the range is cut to
  // VFF_MAX_FACES. A first of 1 with a count of VFF_MAX_FACES keeps VFF_MAX_FACES - 1 faces.
  if (first < 0) first = 0;
  if (count < 0) count = 0;
  if (first > VFF_MAX_FACES) first = VFF_MAX_FACES;
  if (first + count > VFF_MAX_FACES) count = VFF_MAX_FACES - first;
  const int32_t end = first + count;
  if (pParam) {
    // The merge goes into the context, so a later call with a null pParam works from the same
    // values. A failure is only logged, and the run uses what h->param then holds.
    const int32_t r = _ParamUpdate(&h->param, pParam, first, count);
    if (r != 0) vffJPrintf("Error: %s=%d!!!\n", "_ParamUpdate", r);
  }
  if (pFaceInfo && pFaceInfo->pFeaturePoints) {
    // The caller's array is indexed by the absolute face number, not from first, so it has to
    // reach up to end.
    for (int32_t i = first; i < end; ++i) {
      vffJPrintf("Update Key Points Face(%d) ...\n", i);
      _VFFPointsToOutline(&pFaceInfo->pFeaturePoints[i], &h->outline[i]);
    }
  }
  for (int32_t i = first; i < end; ++i) {
    // The flag only steers this log. Makeup and reshaping decide by HasPoint on the outline
    // instead.
    if (h->fpFlags[i] & VFF_FP_NO_POINTS) {
      vffJPrintf("Face(%d) No Feature Points Valid!\n", i);
      continue;
    }
    vffJPrintf("Face(%d) Feature Points Updated!", i);
    for (int32_t k = 0; k < h->outline[i].lPointNum && k < VFF_OUTLINE_POINTS; ++k) {
      if (k % 4 == 0) vffJPrintf("\n----");
      vffJPrintf("%2d=(%4d,%4d)\t", k, h->outline[i].pt[k].x, h->outline[i].pt[k].y);
    }
  }
  // From here on the effects read the merged parameters in the context and not the caller's
  // pParam.
  const VffParam& P = h->param;
  // The whole-frame soften writes every luma row and copies the rest of the frames it
  // knows (4:2:0 and YUYV) into a destination that shares no plane, so when it is the
  // first effect to write the destination it reads the source and the frame is not
  // copied first. Only without a progress callback, whose stop would return before the
  // soften and must leave the copied frame.
  const uint32_t fmt = pSrc->u32PixelFormat;
  const bool softenLayout = fmt == 0x501 || fmt == 0x601 || fmt == 0x801 || fmt == 0x802;
  const bool wholeFrameSoften = (eModel & 0xF00) == 0x300 && (eModel & kAllFaces) && (eModel & kVideo) && h->hSoften2;
  bool softenCopies = separate && !sharesPlane && !fn && softenLayout && wholeFrameSoften &&
                      (On(P.eSkinSoften.status, first) || On(P.eSkinBright.status, first));
  if (softenCopies && first < end) {
    // These five run before the soften and change pDst in place, so any one of them needs the
    // copied frame. Foundation and SkinMend come after the soften and do not matter here. Without
    // faces none of the five runs, hence the test on first < end.
    for (const FeatureStatus* s : {&P.eDeblemish.status, &P.eDepouch.status, &P.eEyeBright.status,
                                   &P.eTeethWhite.status, &P.eRemoveShine.status})
      if (On(*s, first)) softenCopies = false;
  }
  if (separate && !softenCopies) CopyPlanes(pSrc, pDst);
  Run run(fn, pCbParam);
  // The first report comes after the copy, so a callback that stops right here leaves the source
  // picture in pDst.
  if (int32_t r = run.progress()) return r;
  vffJPrintf("Process all features...\n");
  VFS_OFFSCREEN dst, src;
  // Retouch loop: at least one pass; one pass in all-faces mode.
  for (int32_t i = first; i < end || i == first; ++i) {
    // In a pass without faces i may equal VFF_MAX_FACES, which has no engine of its own; engine 0
    // serves then.
    VfsEngine* e = h->hRetouch[allFaces ? 0 : (i < VFF_MAX_FACES ? i : 0)];
    _VFFImg2VFSImg(&dst, pDst);
    _VFFImg2VFSImg(&src, pSrc);
    VFS_EnableMultiThread(e, h->bMultiThread);
    run.start();
    VFS_OFFSCREEN mask{};
    // Detection looks at the source, not at the partly retouched destination. The makeup loop
    // later asks the same engine for the mask again, without giving it a frame.
    if (!((eModel & kAllFaces) && (eModel & kVideo))) run.check("VFS_SkinMaskDetect", VFS_SkinMaskDetect(e, 0, &src, &mask));
    vffJPrintf("**----Face(%1d) Skin Mask Detect OK!\ttime= %-6dms\n", i, run.elapsed());
    if (int32_t r = run.progress()) return r;
    // A pass without faces skips these steps and goes straight to soften and brighten.
    if (i < end) {
      // One table row per effect, run in table order. The status is a reference into the context's
      // parameters, and On() picks the byte of the face from it.
      struct RetouchStep {
        const char* name;
        const FeatureStatus& status;
        int (*apply)(VfsEngine*, const VffParam&, VFS_OFFSCREEN*);
      };
      static const auto deblemish = [](VfsEngine* en, const VffParam&, VFS_OFFSCREEN* d) {
        return VFS_Deblemish(en, d, d, 0, 0);
      };
      static const auto depouch = [](VfsEngine* en, const VffParam&, VFS_OFFSCREEN* d) {
        // The depouch level is fixed at 75; this effect takes nothing from the parameters but its
        // status.
        VFS_SetDepouchLevel(en, 75);
        return VFS_DePouch(en, d, d, 0, 0);
      };
      static const auto eyeBright = [](VfsEngine* en, const VffParam& p, VFS_OFFSCREEN* d) {
        VFS_SetEyeBrightLevel(en, p.eEyeBright.lLevel);
        return VFS_Eye_Brightening(en, d, d, 0);
      };
      static const auto teeth = [](VfsEngine* en, const VffParam& p, VFS_OFFSCREEN* d) {
        VFS_SetTeethWhiteningLevel(en, p.eTeethWhite.lLevel);
        return VFS_Teeth_Whitening(en, d, d, 0);
      };
      static const auto shine = [](VfsEngine* en, const VffParam& p, VFS_OFFSCREEN* d) {
        VFS_SetAntishineLevel(en, p.eRemoveShine.lLevel);
        VFS_SetAntishineArea(en, p.eRemoveShine.lArea);
        return VFS_Antishine(en, d, d, 0);
      };
      // The unary plus turns each captureless lambda into the plain function pointer that apply
      // holds. A lambda with captures would not compile here, which is why engine and parameters
      // are passed as arguments.
      const RetouchStep steps[] = {{"Deblemish", P.eDeblemish.status, +deblemish},
                                   {"Depouch", P.eDepouch.status, +depouch},
                                   {"EyeBright", P.eEyeBright.status, +eyeBright},
                                   {"TeethWhite", P.eTeethWhite.status, +teeth},
                                   {"RemoveShine", P.eRemoveShine.status, +shine}};
      for (const RetouchStep& s : steps) {
        run.start();
        if (On(s.status, i)) {
          // The OK line follows whatever the call returned; a failure shows in the error line that
          // check() prints before it.
          run.check(s.name, s.apply(e, P, &dst));
          run.ok(i, s.name);
        } else {
          run.skip(i, s.name);
        }
        if (int32_t r = run.progress()) return r;
      }
    }
    // Soften and brighten, also on a frame without faces.
    const bool soften = On(P.eSkinSoften.status, i), bright = On(P.eSkinBright.status, i);
    run.start();
    if (soften || bright) {
      if ((eModel & 0xF00) == 0x300 && (eModel & kAllFaces) && (eModel & kVideo)) {
        // The levels are scaled down for this engine with integer division: a brighten level of 50
        // becomes 60 * 50 / 100 = 30, a soften level of 50 becomes 80 * 50 / 100 = 40.
        VegParams v{bright ? 60 * P.eSkinBright.lLevel / 100 : 0, 60 * P.eSkinBright.lRuddy / 100,
                    soften ? 80 * P.eSkinSoften.lLevel / 100 : 0, 1, 0, 0};
        if (h->hSoften2) {
          VEG_SkinSoften_EnableMultiThread(h->hSoften2, h->bMultiThread);
          int32_t r = softenCopies ? VEG_SkinSoften(h->hSoften2, pSrc, pDst, nullptr, &v) : -1;
          // With the shortcut the frame was not copied beforehand, so after a failure the copy is
          // made up here. It also overwrites anything the failed call may have written to pDst.
          if (softenCopies && r != 0) CopyPlanes(pSrc, pDst);
          // A pair of frames refused (the source's own geometry) before the engine
          // changed: the copied frame softened in place, as without the shortcut; any
          // later failure leaves the copy, as an in-place soften leaves the frame.
          if (!softenCopies || r == -1) r = VEG_SkinSoften(h->hSoften2, pDst, nullptr, nullptr, &v);
          run.check("VEG_SkinSoften", r);
        }
        vffJPrintf("%2d----Face(%1d) VEG_SkinSoften OK!\t\ttime= %-6dms\n", run.next(), i, run.elapsed());
      } else {
        const uint32_t m = eModel & 0xF00;
        // 0x300 reaches this branch only when kVideo or kAllFaces is missing; it then shares model
        // 0 with 0x200.
        VFS_SetSoftenModel(e, m == 0x200 || m == 0x300 ? 0 : m == 0x100 ? 1 : 258);
        // Softening and brightening share one call, so the effect that is off has to be set to
        // level 0. Otherwise turning on just one of them would also run the other at its stored
        // level.
        VFS_SetSoftenLevel(e, soften ? P.eSkinSoften.lLevel : 0);
        if (bright) {
          VFS_SetSkinWhiteLevel(e, P.eSkinBright.lLevel, P.eSkinBright.lRuddy);
        } else {
          VFS_SetSkinWhiteLevel(e, 0, 0);
        }
        run.check("VFS_SkinSoften", VFS_SkinSoften(e, &dst, &dst, 0));
        vffJPrintf("%2d----Face(%1d) VFS_SkinSoften OK!\t\ttime= %-6dms\n", run.next(), i, run.elapsed());
      }
    } else {
      // Two skip lines use two step numbers, while the combined soften above uses one. Step
      // numbers in the log therefore shift with the features that are on.
      run.skip(i, "SkinSoften");
      run.skip(i, "SkinBright");
    }
    if (int32_t r = run.progress()) return r;
    if (i < end) {
      run.start();
      if (On(P.eFoundation.status, i)) {
        VFS_SetSkinComplexionColor(e, P.eFoundation.u32Color);
        VFS_SetSkinComplexionLevel(e, 0, P.eFoundation.lLevel);
        run.check("VFS_SkinComplexion", VFS_SkinComplexion(e, &dst, &dst, 0));
        run.ok(i, "Foundation");
      } else {
        run.skip(i, "Foundation");
      }
      if (int32_t r = run.progress()) return r;
      run.start();
      if (On(P.eSkinMend.status, i)) {
        VFS_SetSkinMendLevel(e, P.eSkinMend.lLevel);
        run.check("VFS_SkinMend", VFS_SkinMend(e, &dst, &dst, 0));
        run.ok(i, "SkinMend");
      } else {
        run.skip(i, "SkinMend");
      }
      // Three reports follow this one step. They belong to the 11 that a face makes in this loop,
      // so changing them moves all later progress values.
      for (int k = 0; k < 3; ++k)
        if (int32_t r = run.progress()) return r;
    }
    // In all-faces mode the status bytes of first have decided for the whole frame, and further
    // passes would apply the effects to it again.
    if (allFaces || i >= end) break;
  }
  // Makeup loop.
  VSVL_OFFSCREEN mdst;
  _VFFImg2VFMImg(&mdst, pDst);
  for (int32_t i = first; i < end; ++i) {
    void* m = h->hMakeup[i];
    // A face left out here uses up no step numbers and makes no progress reports.
    if (!HasPoint(h->outline[i]) || !m) continue;
    // Has to be the engine that the retouch loop used for this face, since the skin mask is
    // requested from it below.
    VfsEngine* e = h->hRetouch[allFaces ? 0 : i];
    VFM_EnableMultiThread(m, h->bMultiThread);
    // Outline and iris circles are handed over before any effect of this face runs.
    VFM_SetInputFaceOutline(m, h->outline[i].pt, h->outline[i].lPointNum);
    const VffIris& ir = h->pIris[i];
    const VfmIrisCircle c0{ir.lLeftX, ir.lLeftY, ir.lLeftR}, c1{ir.lRightX, ir.lRightY, ir.lRightR};
    VFM_SetInputIrisCircle(m, &c0, &c1);
    if (h->models.pModelData) VFM_SetModelData(m, h->models.pModelData, static_cast<int32_t>(h->models.lModelSize));
    VFS_OFFSCREEN mask{};
    // Asks for the mask with a null source. The mask is used only if the call succeeds and returns
    // data; otherwise the makeup goes on without VFM_SetFaceMask.
    if (VFS_SkinMaskDetect(e, 0, nullptr, &mask) == 0 && mask.pData) {
      VSVL_OFFSCREEN mi{};
      mi.u32PixelFormat = 17;
      mi.i32Width = mask.lWidth;
      mi.i32Height = mask.lHeight;
      // Only the pointer is passed on, so mi is a view of the mask's own pixels and nothing is
      // copied here.
      mi.ppu8Plane[0] = mask.pData;
      mi.pi32Pitch[0] = mask.lPitch;
      VFM_SetFaceMask(m, &mi);
    }
    if (int32_t r = run.progress()) return r;
    // Like the retouch table, with the status already resolved to a bool for this face. The
    // context and the face number are passed to every row, though only the lens needs the first
    // and only liner and lash the second.
    struct MakeupStep {
      const char* name;
      bool on;
      int32_t (*apply)(VffContext*, void*, const VffParam&, int32_t, const VSVL_OFFSCREEN*);
    };
    static const auto brow = [](VffContext*, void* en, const VffParam& p, int32_t, const VSVL_OFFSCREEN* d) {
      VFM_SetEyebrowIntensity(en, p.eEyeBrow.lIntensity);
      VFM_SetEyeBrowColor(en, p.eEyeBrow.u32Color);
      VFM_SetEyebrowThickness(en, p.eEyeBrow.lThickness);
      if (p.eEyeBrow.pModel) VFM_SetEyeBrowModel(en, p.eEyeBrow.pModel);
      return VFM_Eyebrow(en, d);
    };
    static const auto iris = [](VffContext*, void* en, const VffParam& p, int32_t, const VSVL_OFFSCREEN* d) {
      VFM_SetIrisIntensity(en, p.eEyeColor.lLevel);
      VFM_SetIrisColor(en, p.eEyeColor.u32Color);
      if (p.eEyeColor.pModel) VFM_SetIrisModel(en, p.eEyeColor.pModel);
      return VFM_IrisColor(en, d);
    };
    static const auto lens = [](VffContext* c, void* en, const VffParam& p, int32_t, const VSVL_OFFSCREEN* d) {
      VFM_SetContactLenIntensity(en, p.eContactLen.lLevel);
      // The flag is 1 when the model's name contains "actual", spelled exactly so in lower case.
      if (p.eContactLen.pModel) VFM_SetLenModel(en, p.eContactLen.pModel, NamedActual(c, p.eContactLen.pModel) ? 1 : 0);
      return VFM_ContactLen(en, d);
    };
    static const auto light = [](VffContext*, void* en, const VffParam& p, int32_t, const VSVL_OFFSCREEN* d) {
      VFM_SetLightIntensity(en, p.eCatchLight.lLevel);
      if (p.eCatchLight.pModel) VFM_SetLightShape(en, p.eCatchLight.pModel);
      return VFM_CatchLight(en, d);
    };
    static const auto shadow = [](VffContext*, void* en, const VffParam& p, int32_t, const VSVL_OFFSCREEN* d) {
      const VffEyeShadowParam& s = p.eEyeShadow;
      // Exactly one intensity goes through the single setter; any other count, 0 included, takes
      // the array form.
      if (s.lIntensityNum != 1) {
        VFM_SetEyeShadowMultiIntensity(en, s.lIntensity, s.lIntensityNum);
      } else {
        VFM_SetEyeShadowIntensity(en, s.lIntensity[0]);
      }
      VFM_SetEyeShadowMultiColor(en, s.u32Color, s.lColorNum);
      if (s.pModel) VFM_SetEyeShadowModel(en, s.pModel);
      // The sparkle array is passed with the colour count, so it needs one entry per colour and
      // not one per intensity.
      VFM_SetEyeSparkleMultiIntensity(en, s.lSparkle, s.lColorNum);
      if (s.pSparkleModel) VFM_SetEyeSparkleModel(en, s.pSparkleModel);
      VFM_SetEyeGlitterIntensity(en, s.lGlitter);
      if (s.pGlitterModel) VFM_SetEyeGlitterModel(en, s.pGlitterModel);
      return VFM_EyeShadow(en, d);
    };
    static const auto line = [](VffContext*, void* en, const VffParam& p, int32_t f, const VSVL_OFFSCREEN* d) {
      VFM_SetEyeLineIntensity(en, p.eEyeLiner.lLevel);
      VFM_SetEyeLineColor(en, p.eEyeLiner.u32Color);
      if (p.eEyeLiner.pModel) VFM_SetUpperEyeLineModel(en, p.eEyeLiner.pModel);
      // The lower line has no step of its own and is drawn only while the upper liner is on. Its
      // status enables it, but an upper model without a lower one switches it off again. With
      // neither model the status alone decides.
      VFM_EnableLowerEyeLine(en, On(p.eEyeLowerLiner.status, f) ? 1 : 0);
      if (p.eEyeLowerLiner.pLowerModel) {
        VFM_SetLowerEyeLineModel(en, p.eEyeLowerLiner.pLowerModel);
      } else if (p.eEyeLiner.pModel) {
        VFM_EnableLowerEyeLine(en, 0);
      }
      return VFM_EyeLine(en, d);
    };
    static const auto lash = [](VffContext*, void* en, const VffParam& p, int32_t f, const VSVL_OFFSCREEN* d) {
      VFM_SetLashIntensity(en, p.eEyeLash.lLevel);
      VFM_SetEyeLashColor(en, p.eEyeLash.u32Color);
      if (p.eEyeLash.pModel) VFM_SetUpperEyeLashModel(en, p.eEyeLash.pModel);
      // Same rule as for the lower eye line: status first, then switched off when there is an
      // upper model but no lower one.
      VFM_EnableLowerEyeLash(en, On(p.eEyeLowerLash.status, f) ? 1 : 0);
      if (p.eEyeLowerLash.pLowerModel) {
        VFM_SetLowerEyeLashModel(en, p.eEyeLowerLash.pLowerModel);
      } else if (p.eEyeLash.pModel) {
        VFM_EnableLowerEyeLash(en, 0);
      }
      return VFM_EyeLash(en, d);
    };
    static const auto blush = [](VffContext*, void* en, const VffParam& p, int32_t, const VSVL_OFFSCREEN* d) {
      const VffBlushParam& b = p.eBlush;
      if (b.pModel) VFM_SetBlushModel(en, b.pModel);
      if (b.lIntensityNum != 1) {
        VFM_SetBlushMultiIntensity(en, b.lIntensity, b.lIntensityNum);
      } else {
        VFM_SetBlushIntensity(en, b.lIntensity[0]);
      }
      VFM_SetBlushMultiColor(en, b.u32Color, b.lColorNum);
      return VFM_Blush(en, d);
    };
    static const auto lips = [](VffContext*, void* en, const VffParam& p, int32_t, const VSVL_OFFSCREEN* d) {
      const VffLipstickParam& l = p.eLipstick;
      if (l.pModel) VFM_SetLipModel(en, l.pModel);
      VFM_SetLipStickIntensity(en, l.lLevel);
      VFM_SetLipGlossIntensity(en, 0);
      VFM_SetLipGlossIntensity(en, l.lGloss);
      // One parameter, lGloss, drives both the gloss and the smoothing.
      VFM_SetLipSmoothIntensity(en, l.lGloss);
      VFM_SetLipStickColor(en, l.u32Color);
      return VFM_LipStick(en, d);
    };
    static const auto tattoo = [](VffContext*, void* en, const VffParam& p, int32_t, const VSVL_OFFSCREEN* d) {
      VFM_SetLipTattoosIntensity(en, p.eLipTattoos.lLevel);
      if (p.eLipTattoos.pModel) VFM_SetLipTattoosModel(en, p.eLipTattoos.pModel);
      return VFM_LipTattoos(en, d);
    };
    // Table order is drawing order: each effect paints over the result of the rows above it.
    const MakeupStep steps[] = {{"EyeBrow", On(P.eEyeBrow.status, i), +brow},
                                {"EyeColor", On(P.eEyeColor.status, i), +iris},
                                {"ContactLen", On(P.eContactLen.status, i), +lens},
                                {"CatchLight", On(P.eCatchLight.status, i), +light},
                                {"EyeShadow", On(P.eEyeShadow.status, i), +shadow},
                                {"EyeLine", On(P.eEyeLiner.status, i), +line},
                                {"EyeLash", On(P.eEyeLash.status, i), +lash},
                                {"Blush", On(P.eBlush.status, i), +blush},
                                {"Lipstick", On(P.eLipstick.status, i), +lips},
                                {"LipTattoos", On(P.eLipTattoos.status, i), +tattoo}};
    bool wide = true;
    for (const MakeupStep& s : steps) {
      // The names are also keys: the log format changes from "EyeColor" onward, and "Blush" gets
      // an extra tab. Renaming a row here changes its log line.
      if (strcmp(s.name, "EyeColor") == 0) wide = false;
      run.start();
      if (s.on) {
        run.check(s.name, s.apply(h, m, P, i, &mdst));
        run.ok(i, s.name, wide, strcmp(s.name, "Blush") == 0 ? 3 : 2);
      } else {
        run.skip(i, s.name);
      }
      if (int32_t r = run.progress()) return r;
    }
  }
  // Reshaping loop.
  VSVL_OFFSCREEN rdst = *pDst;
  // Reshaping works on an even width: 641 becomes 640 and the last column stays as it is. rdst
  // keeps the planes of pDst, so the result lands there directly.
  rdst.i32Width &= ~1;
  // Video frames of 2073600 pixels or more, such as 1920x1080, get 1; 1920x1072 with 2058240
  // pixels still gets 2, as does every frame without kVideo. The product is taken in 64 bits so
  // that large sizes do not overflow.
  const int32_t quality =
      (eModel & kVideo) && static_cast<int64_t>(pDst->i32Width) * pDst->i32Height > 2073599 ? 1 : 2;
  for (int32_t i = first; i < end; ++i) {
    // Unlike the makeup loop, this one needs no makeup engine, only an outline with a usable
    // point.
    if (!HasPoint(h->outline[i])) continue;
    JvnFaceInput face{&h->rcFace[i], &h->lOrient[i], 1, h->outline[i].pt, h->outline[i].lPointNum};
    // Feature and quality are given at JVN_Init, so every call builds its own engine. JVN_UnInit
    // runs on all paths, also after a failed init, and the transform reads and writes the same
    // frame.
    auto reshape = [&](int32_t feature, int32_t a, int32_t b, const char* call) {
      JvnEngine* j = nullptr;
      int32_t r = JVN_Init(h->hMem, feature, quality, &j);
      if (r == 0) {
        int32_t intensity[2] = {a, b};
        r = JVN_SetIntensity(j, intensity);
        if (r == 0) r = JVN_Transform(j, &rdst, &face, &rdst);
      }
      JVN_UnInit(j);
      run.check(call, r);
    };
    struct Simple {
      const char* name;
      const VffLevelParam& p;
      int32_t feature;
    } simple[] = {{"NoseHighlight", P.eNoseHighlight, 5}, {"SmileDefine", P.eSmileDefine, 3}, {"CheekLift", P.eCheekLift, 4}};
    // Each feature reshapes the frame left by the one before. The outline in face is not updated
    // in between, so all of them start from the original points.
    for (const Simple& s : simple) {
      run.start();
      if (On(s.p.status, i)) {
        reshape(s.feature, s.p.lLevel, 0, "JVN_Transform");
        run.ok(i, s.name, false);
      } else {
        run.skip(i, s.name);
      }
      if (int32_t r = run.progress()) return r;
    }
    const bool eyes = On(P.eEyeEnlargment.status, i), slender = On(P.eSlenderFace.status, i);
    run.start();
    // With both features on, a single transform with feature 0 does the work of two. The slender
    // level goes first, scaled to 35 percent (80 becomes 28), and the eye level second, unscaled.
    // Swapping them would mix up the effects.
    if (eyes && slender) {
      reshape(0, static_cast<int32_t>(int64_t{35} * P.eSlenderFace.lLevel / 100), P.eEyeEnlargment.lLevel, "JVN_Transform");
      // The time of the joint transform is shown on the SlenderFace line, so this line prints 0.
      vffJPrintf("%d----Face(%1d) %s OK!\t\ttime= %-6dms\n", run.next(), i, "EyeEnlargment", 0);
      run.ok(i, "SlenderFace", false);
    } else {
      if (eyes) {
        reshape(2, P.eEyeEnlargment.lLevel, 0, "JVN_Transform");
        run.ok(i, "EyeEnlargment", false);
      } else {
        run.skip(i, "EyeEnlargment");
      }
      run.start();
      if (slender) {
        reshape(1, 35 * P.eSlenderFace.lLevel / 100, 0, "JVN_Transform");
        run.ok(i, "SlenderFace", false);
      } else {
        run.skip(i, "SlenderFace");
      }
    }
  }
  return 0;
}
