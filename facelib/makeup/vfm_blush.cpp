// Blush. One layer is drawn on both cheeks, as two jobs on the worker pool when the
// engine allows it; a layered model draws each plane with its own colour.
#include "vfm_blush.h"

#include <algorithm>
#include <cstring>

#include "vfm_deform.h"
#include "vfm_format.h"
#include "vfm_image.h"
#include "vfm_jobs.h"
#include "vfm_mask.h"
#include "vfm_math.h"
#include "vfm_paint.h"
#include "vfm_settings.h"

namespace {

const ModuleVersion kBlushVersion = {1, 2, 0, 2, "Velmora_Blush_1.2.0.2", "12/16/2014",
                                     "This software is provided as is, without warranty of any kind. All rights reserved."};

MakeupEngine* eng(void* h) { return static_cast<MakeupEngine*>(h); }

// The pointers are borrowed: the views and key points live in blushLayer's two ModelCopy objects,
// the rest in the engine, so all must outlive the run. Both jobs share img, while mem may differ
// per job.
struct CheekJob {
  MMemMgr mem;
  InteriorImg* img;
  const AreaMask* view;
  const Point* modelPts;
  const Point* cheekPts;
  const AreaMask* eyeMask;
  const ImgMask* faceMask;
  uint32_t colour;
  int32_t intensity;
  int32_t result;
};

// Warps the model's mask onto the cheek, takes the eye out of it, weights it by the face mask and
// only then colours the image. Each exit after the warp releases the mask.
int32_t blushOneCheek(CheekJob* j) {
  // A cheek mapped wholly past the frame's left or top edge keeps no pixel after the clip
  // at 0: nothing to draw (the mask builder refuses such a rectangle as out of memory).
  Rect mapped;
  vfmDeformRectByThreePts(&mapped, &j->view->rcMask, j->modelPts, j->cheekPts);
  if (mapped.right <= 0 || mapped.bottom <= 0) return VFM_OK;
  AreaMask o{};
  int32_t rc = vfmCreateMaskByThreePts(j->mem, j->view, j->modelPts, j->cheekPts, &o, 0, 0);
  if (rc != 0) {
    vfmAreaMaskRelease(j->mem, &o);
    // VFM_ERR_ARG from the builder counts as a cheek with nothing to draw, so the other cheek
    // still gets its turn; other codes end the call.
    return rc == VFM_ERR_ARG ? VFM_OK : rc;
  }
  // Only the rectangle shrinks. Data, pitch, left and top stay as they are, so a pixel's address
  // in the mask does not change.
  o.rcMask.right = std::min(o.rcMask.right, j->img->i32Width);
  o.rcMask.bottom = std::min(o.rcMask.bottom, j->img->i32Height);
  if (o.rcMask.left >= o.rcMask.right || o.rcMask.top >= o.rcMask.bottom) {
    vfmAreaMaskRelease(j->mem, &o);
    return VFM_OK;
  }
  // The eye's coverage is subtracted, so blush fades out along a soft eye edge: 200 under an eye
  // value of 80 leaves 120, and 60 under 255 stops at 0 instead of wrapping round.
  if (j->eyeMask && j->eyeMask->pData) {
    Rect r;
    vfmRectIntersect(&r, &o.rcMask, &j->eyeMask->rcMask);
    for (int32_t y = r.top; y < r.bottom; ++y)
      for (int32_t x = r.left; x < r.right; ++x) {
        uint8_t* p = o.pData + static_cast<intptr_t>(y - o.rcMask.top) * o.lPitch + (x - o.rcMask.left);
        const int32_t e = j->eyeMask->pData[static_cast<intptr_t>(y - j->eyeMask->rcMask.top) * j->eyeMask->lPitch +
                                            (x - j->eyeMask->rcMask.left)];
        *p = static_cast<uint8_t>(std::max(0, *p - e));
      }
  }
  if (j->faceMask && j->faceMask->pData) {
    rc = vfmBlushWeightByMap(j->faceMask, j->img->i32Width, j->img->i32Height, &o);
    if (rc != 0) {
      vfmAreaMaskRelease(j->mem, &o);
      return rc;
    }
  }
  vfmImgColorByMask(j->img, &o, j->colour, vfmBlushStrength(j->intensity), 16);
  vfmAreaMaskRelease(j->mem, &o);
  return VFM_OK;
}

// The result is also kept in the job because blushLayer reads each cheek's own code after the run.
int32_t cheekJob(void* arg) {
  auto* j = static_cast<CheekJob*>(arg);
  j->result = blushOneCheek(j);
  return j->result;
}

// The model's valid part as an AreaMask view over a copy with pitch = width rounded to 4.
struct ModelCopy {
  MMemMgr mem;
  uint8_t* data = nullptr;
  AreaMask view{};
  Point pts[3];
  explicit ModelCopy(MMemMgr m) : mem(m) {}
  // The view points into data and dies with it. A ModelCopy must not be copied, since both
  // destructors would free the same buffer.
  ~ModelCopy() {
    if (data) MMemFree(mem, data);
  }
  // Fills the copy, finds its valid rectangle and, for the second cheek, mirrors pixels, rectangle
  // and key points together. If one of the three were left out, the warp would put the shape in
  // the wrong place.
  int32_t make(const ModelImage& m, bool mirror) {
    const int32_t w = m.img.i32Width, h = m.img.i32Height, pitch = (w + 3) & ~3;
    data = static_cast<uint8_t*>(MMemAlloc(mem, static_cast<uint32_t>(pitch) * static_cast<uint32_t>(h)));
    if (data == nullptr) return VFM_ERR_NOMEM;
    vfmJImgMemCpy(data, pitch, m.img.ppu8Plane[0], m.img.pi32Pitch[0], w, h);
    ImgMask plain{data, pitch, w, h};
    Rect v;
    vfmMaskValid(&v, &plain, 0);
    std::copy_n(m.pKeyPts, 3, pts);
    // The pixels stay in their columns of the copy; a mirror moves only the rectangle.
    const int32_t originX = v.left;
    if (mirror) {
      for (int32_t y = v.top; y < v.bottom; ++y) std::reverse(data + y * pitch + v.left, data + y * pitch + v.right);
      // With w = 10 and valid columns 2 to 4 (left 2, right 5) the rectangle becomes 5 to 8, and a
      // key point at x = 3 goes to 6. The right edge is exclusive, so edges use w - x and points w
      // - 1 - x.
      v = Rect{w - v.right, v.top, w - v.left, v.bottom};
      for (Point& p : pts) p.x = w - 1 - p.x;
    }
    // The data pointer is the valid part's first pixel, while the rectangle is in model
    // coordinates, the same ones the key points use.
    view = AreaMask{data + static_cast<intptr_t>(v.top) * pitch + originX, pitch, v};
    return VFM_OK;
  }
};

// The null test comes first because VFM_Blush passes null for a model that was never set.
int32_t checkLayer(const ModelImage* m) {
  if (m == nullptr || m->img.u32PixelFormat == 0) return VFM_ERR_MODEL_UNSET;
  if (m->lKeyPtsNum != 3 || m->pKeyPts == nullptr) return VFM_ERR_KEYPTS;
  if (m->img.u32PixelFormat != VFM_IMG_GRAY) return VFM_ERR_MODEL_FMT;
  if (m->img.i32Width <= 0 || m->img.i32Height <= 0 || m->img.ppu8Plane[0] == nullptr ||
      m->img.pi32Pitch[0] < m->img.i32Width)
    return VFM_ERR_ARG;
  return VFM_OK;
}

// One layer on both cheeks; with a pool the cheeks run as two jobs.
int32_t blushLayer(MakeupEngine* e, InteriorImg* img, const ModelImage* m, uint32_t colour, int32_t intensity,
                   void* pool) {
  int32_t rc = checkLayer(m);
  if (rc != 0) return rc;
  ModelCopy a(e->memMgr), b(e->memMgr);
  if (a.make(*m, false) != 0 || b.make(*m, true) != 0) return VFM_ERR_NOMEM;
  const ImgMask* face = e->faceMask.pData ? &e->faceMask : nullptr;
  CheekJob jobs[2] = {
      {e->memMgr, img, &a.view, a.pts, e->cheekPts[0], &e->eyeMask[0], face, colour, intensity, 0},
      {e->memMgr, img, &b.view, b.pts, e->cheekPts[1], &e->eyeMask[1], face, colour, intensity, 0}};
  if (pool == nullptr) {
    // The cheeks are drawn one after the other, so an error on the second leaves the first already
    // coloured.
    for (CheekJob& j : jobs)
      if ((rc = blushOneCheek(&j)) != 0) return rc;
    return VFM_OK;
  }
  Rect ra, rb;
  vfmDeformRectByThreePts(&ra, &a.view.rcMask, a.pts, e->cheekPts[0]);
  vfmDeformRectByThreePts(&rb, &b.view.rcMask, b.pts, e->cheekPts[1]);
  auto bytes = [](const Rect& r) {
    const int64_t w = std::max(0, r.right - r.left), h = std::max(0, r.bottom - r.top);
    return ((w + 3) & ~3ll) * h;
  };
  // Each worker needs room for its warped mask, rows rounded up to 4 bytes, plus 64 KB. A 101 by
  // 50 rectangle gives 104 * 50 + 65536 = 70736. The larger cheek sizes both, and the request is
  // capped at 1 GB before it is narrowed to 32 bits.
  const int64_t z = std::max(bytes(ra), bytes(rb)) + 65536;
  VfmWorkerMem mem;
  rc = vfmWorkerMemCreate(e->memMgr, &mem, static_cast<uint32_t>(std::min<int64_t>(z, 0x40000000)));
  if (rc != 0) return rc;
  // Each job gets its own manager, so the two never allocate from the same one at once. The model
  // copies stay in the engine's memory.
  jobs[0].mem = mem.mgr[0];
  jobs[1].mem = mem.mgr[1];
  void* args[2] = {&jobs[0], &jobs[1]};
  rc = vfmRunTwoJobs(pool, cheekJob, args, &ra, &rb);
  vfmWorkerMemRelease(e->memMgr, &mem);
  if (rc != 0) return rc;
  // The runner's own failure was returned above; of the two cheeks' errors the first cheek's wins.
  return jobs[0].result != 0 ? jobs[0].result : jobs[1].result;
}

}  // namespace

extern "C" {

// Two straight lines that meet at 50, where both give 64; the upper one is three times as steep.
// 25 gives 32, 75 gives 160 and 100 gives 256.
int32_t vfmBlushStrength(int32_t intensity) {
  const int32_t i = vfmBoundedIntensity(intensity);
  return i <= 50 ? (i * 128) / 100 : (3 * i - 100) * 64 / 50; }

// Multiplies the mask by the coarser face map, enlarged bilinearly. One whole-number cell size c,
// from the widths, serves both axes; a map wider than the frame gives c = 0 and is refused.
int32_t vfmBlushWeightByMap(const ImgMask* F, int32_t W, int32_t, AreaMask* O) {
  if (F == nullptr || F->pData == nullptr || static_cast<int64_t>(F->lWidth) * F->lHeight < 1) return VFM_ERR_PLANE;
  const int32_t c = W / F->lWidth;
  if (c < 1) return VFM_ERR_PLANE;
  const Rect r = O->rcMask;
  // Fixed-point 1 / (c * c), which spares a division per pixel. For c = 8 it is 8192, and a flat
  // map of 200 sums to 12800, which comes back as 200.
  const int64_t k = (1ll << 19) / (static_cast<int64_t>(c) * c);
  // Cells start at the first whole one, and the end is held to lWidth - 1 because each cell also
  // reads map column i + 1. Rows follow the same rule with j + 1.
  const int32_t i0 = (std::max(r.left, 0) + c - 1) / c, i1 = std::min(r.right / c, F->lWidth - 1);
  const int32_t j0 = (std::max(r.top, 0) + c - 1) / c, j1 = std::min(r.bottom / c, F->lHeight - 1);
  // Row by row: within a cell's row dy the bilinear sum a (c - dx)(c - dy) + p dx (c - dy)
  // + q (c - dx) dy + e dx dy is base + dx step, the same integer stepped along x.
  for (int32_t j = j0; j < j1; ++j) {
    const uint8_t* f0 = F->pData + static_cast<intptr_t>(j) * F->lPitch;
    const uint8_t* f1 = f0 + F->lPitch;
    const int32_t y0 = std::max(j * c, r.top), y1 = std::min(j * c + c, r.bottom);
    for (int32_t y = y0; y < y1; ++y) {
      const int64_t dy = y - j * c;
      uint8_t* row = O->pData + static_cast<intptr_t>(y - r.top) * O->lPitch;
      for (int32_t i = i0; i < i1; ++i) {
        const int64_t a = f0[i], p = f0[i + 1], q = f1[i], e = f1[i + 1];
        const int64_t step = (p - a) * (c - dy) + (e - q) * dy;
        const int32_t x0 = std::max(i * c, r.left), x1 = std::min(i * c + c, r.right);
        // With c = 4, dy = 0, a = 100 and p = 200, step is 400 and wsum runs 1600, 2000, 2400,
        // 2800, giving weights 100, 125, 150, 175.
        int64_t wsum = c * (a * (c - dy) + q * dy) + (x0 - i * c) * step;
        for (int32_t x = x0; x < x1; ++x, wsum += step) {
          uint8_t& m = row[x - r.left];
          if (m == 0) continue;
          const int64_t w = (wsum * k) >> 19;
          // The shift divides by 256, not 255, so a full mask under a full map comes out as 254.
          m = static_cast<uint8_t>((m * w) >> 8);
        }
      }
    }
  }
  return VFM_OK;
}

// Fills all four layers, so a layered model follows the single setting too; the colour count is
// untouched.
int32_t VFM_SetBlushIntensity(void* h, int32_t v) {
  if (h == nullptr) return VFM_ERR_ARG;
  std::fill_n(eng(h)->blushIntensity, 4, v);
  return VFM_OK;
}

// Shares blushColorCount with the colour setter; VFM_Blush compares that one count with the
// model's layers.
int32_t VFM_SetBlushMultiIntensity(void* h, const int32_t* values, int32_t count) {
  return h ? vfmSetMulti(h, eng(h)->blushIntensity, values, count, &eng(h)->blushColorCount) : VFM_ERR_ARG;
}

int32_t VFM_SetBlushMultiColor(void* h, const uint32_t* colours, int32_t count) {
  return h ? vfmSetMulti(h, eng(h)->blushColor, colours, count, &eng(h)->blushColorCount) : VFM_ERR_ARG;
}

int32_t VFM_SetBlushModel(void* h, const ModelImage* m) {
  if (h == nullptr || m == nullptr) return VFM_ERR_ARG;
  vfmStoreModel(&eng(h)->blushModel, m);
  return VFM_OK;
}

// Maps the whole model image, not just its valid part, and does not clip to a frame, so the
// rectangles can reach past what is drawn.
int32_t VFM_GetBlushArea(void* h, Rect* a, Rect* b) {
  MakeupEngine* e = eng(h);
  if (e == nullptr || a == nullptr || b == nullptr) return VFM_ERR_ARG;
  const ModelImage& m = e->blushModel;
  if (m.img.u32PixelFormat == 0) return VFM_ERR_MODEL_UNSET;
  if (m.lKeyPtsNum != 3 || m.pKeyPts == nullptr) return VFM_ERR_MODEL_CNT;
  const Rect r{0, 0, m.img.i32Width, m.img.i32Height};
  vfmDeformRectByThreePts(a, &r, m.pKeyPts, e->cheekPts[0]);
  Point mir[3];
  for (int i = 0; i < 3; ++i) mir[i] = Point{m.img.i32Width - 1 - m.pKeyPts[i].x, m.pKeyPts[i].y};
  vfmDeformRectByThreePts(b, &r, mir, e->cheekPts[1]);
  return VFM_OK;
}

int32_t VFM_Blush(void* h, const VSVL_OFFSCREEN* image) {
  MakeupEngine* e = eng(h);
  if (e == nullptr || image == nullptr || !vfmFrameReadable(image)) return VFM_ERR_ARG;
  const ModelImage model = e->blushModel;
  // With no positive intensity the call succeeds before the model is looked at, even if none is
  // set.
  if (std::none_of(e->blushIntensity, e->blushIntensity + 4, [](int32_t v) { return v > 0; })) return VFM_OK;
  const uint32_t fmt = model.img.u32PixelFormat;
  // The format's low four bits are the layer count, which must match the colours given.
  if (fmt != 0 && e->blushColorCount != static_cast<int32_t>(fmt & 0xF)) return VFM_ERR_COLOR_CNT;
  InteriorImg img;
  VFM_TransToInteriorImgFmt(&img, image);
  if (e->eyePtsValid) {
    // Must come before blushLayer, whose jobs take e->eyeMask.
    const int32_t rc = VFM_GetEyeMask(h, nullptr, nullptr);
    if (rc != 0) return rc;
  }
  void* pool = e->multiThread ? e->threadPool : nullptr;
  if (fmt != 0 && fmt != VFM_IMG_GRAY) {
    const int32_t layers = static_cast<int32_t>(fmt & 0xF);
    // Each plane is passed on as a gray model of its own with the shared size and key points.
    // Layers are drawn in order, so an error leaves the earlier ones in the image.
    for (int32_t k = 0; k < layers && k < 4; ++k) {
      ModelImage layer{};
      layer.img.u32PixelFormat = VFM_IMG_GRAY;
      layer.img.i32Width = model.img.i32Width;
      layer.img.i32Height = model.img.i32Height;
      layer.img.ppu8Plane[0] = model.img.ppu8Plane[k];
      layer.img.pi32Pitch[0] = model.img.pi32Pitch[k];
      layer.pKeyPts = model.pKeyPts;
      layer.lKeyPtsNum = model.lKeyPtsNum;
      const int32_t rc = blushLayer(e, &img, &layer, e->blushColor[k], e->blushIntensity[k], pool);
      if (rc != 0) return rc;
    }
    return VFM_OK;
  }
  // A one-layer model draws with the first colour and intensity.
  return blushLayer(e, &img, fmt ? &model : nullptr, e->blushColor[0], e->blushIntensity[0], pool);
}

const ModuleVersion* VFM_GetBlushVersion(void) { return &kBlushVersion; }

}  // extern "C"
