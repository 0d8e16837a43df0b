/*
 * Dulls bright shine on the skin of detected faces. VFS_Antishine obtains the skin mask and hands
 * the faces in turn to RT31FaceDereflect, which builds a label mask and a luma plane of the face
 * and marks skin brighter than its mean as candidates. SpotPass then runs twice: on a copy of the
 * labels to judge which spots are surrounded by skin, then on the labels themselves to correct
 * spots that miss the rejected ones. CorrectSpot edits the image in place through a small pyramid
 * of the spot's rectangle. FaceWork carries the coordinate mapping and work buffers between these
 * steps, and the luma plane is sampled before the first correction, so later decisions do not
 * depend on earlier edits.
 */
#include "vfs_antishine.h"

#include <initializer_list>

#include "fmask_regions.h"
#include "rt31_arith.h"
#include "rt31_mem.h"
#include "rt31_pyr_transfer.h"
#include "rt31_pyramid.h"

namespace {

const ModuleVersion kVersion = {3, 1, 0, 1, "Velmora_Antishine_3.1.0.1", "09/11/2014", "Velmora retouch effects"};

constexpr int32_t kSpotStack = 1024;
// Mask labels. Pending spots are even from kCandidate up (200, 202, ... 254) and a spot being
// handled is its label plus one, so the final labels 198, 128 and 64 can never be taken for
// pending work.
constexpr uint8_t kSkin = 128, kCandidate = 200, kDone = 198, kNotShine = 64;

int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }
int32_t Max(int32_t a, int32_t b) { return a > b ? a : b; }
int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Accepts negative coordinates too: RT31FaceDereflect uses them to step back from the luma
// interior to the start of its buffer.
uint8_t* At(const ImgMask& m, int32_t x, int32_t y) { return m.pData + static_cast<intptr_t>(y) * m.lPitch + x; }

// Visits the mask's rectangle in row order, clipped to the mask, so callers may pass a rectangle
// that sticks out. fn gets a pointer into the mask and may relabel in place.
template <typename Fn>
void ForRect(const ImgMask& m, Fn fn) {
  const Rect& r = m.rcMask;
  for (int32_t y = Max(r.top, 0); y < Min(r.bottom, m.lHeight); ++y)
    for (int32_t x = Max(r.left, 0); x < Min(r.right, m.lWidth); ++x) fn(x, y, At(m, x, y));
}

// Whole luma pixels per mask pixel, 1 for an empty mask. It is 1 for the planes of
// RT31FaceDereflect, which have equal size.
int32_t LumaScale(const ImgMask& luma, const ImgMask& mask) { return mask.lWidth > 0 ? luma.lWidth / mask.lWidth : 1; }

// Byte of the luma of pixel x in a row, or -1 for a layout without a luma rule.
int32_t LumaOffset(uint32_t fmt, int32_t x) {
  // The first three layouts keep two bytes per pixel with luma at the odd or even byte; the others
  // have a luma plane of their own, where the offset is x itself.
  switch (fmt) {
    case 0x21000013u: return 2 * x + 1;
    case 0x24000013u:
    case 0x20000013u: return 2 * x;
    case 0x30000013u:
    case 0x35000013u:
    case 0x50000013u:
    case 0x51000013u:
    case 0x52800013u: return x;
    default: return -1;
  }
}

const uint8_t* LumaRow(const VFS_OFFSCREEN& img, int32_t y) {
  // The formats with this bit clear are the two-byte ones of LumaOffset, addressed through pData;
  // the rest go through plane 0. The two functions must agree on a new format.
  const bool packed = (img.u32Format & 0x10000000u) == 0;
  return packed ? img.pData + static_cast<intptr_t>(y) * img.lPitch
                : img.ppu8Plane[0] + static_cast<intptr_t>(y) * img.pi32Pitch[0];
}

// Coordinates count from the block's interior, past its left and top extension.
uint8_t* BlockAt(const RT31BlockExt& b, int32_t x, int32_t y) {
  return static_cast<uint8_t*>(b.block.pData) + static_cast<intptr_t>(b.ext.top + y) * b.block.lPitch + b.ext.left + x;
}

// An entry of SpotPass's stack: a rectangle to search for one pending label. bright is the mean
// luma that served as threshold when the label was given, and later the value the spot is pulled
// toward.
struct Spot {
  Rect rc;
  uint8_t label;
  int32_t bright;
  // Where the scan of the rectangle goes on: every pixel before it in row order has
  // been handled and holds another label.
  int32_t resumeX, resumeY;
};

// State for one face. One label pixel covers 1 << e image pixels a side; (X0, Y0) is the label
// mask's origin in the image and (l0, t0) the same point in the face mask. q is face mask cells
// per label pixel in 16.16 fixed point: 32768 means two label pixels to a cell.
struct FaceWork {
  MMemMgr mem;
  VFS_OFFSCREEN* img;
  const ImgMask* face;
  int32_t level, area, e, l0, t0, X0, Y0, q;
  ImgMask label, luma;
  uint32_t* points;
  int32_t pointWords;
  Spot* spots;
};

// Pulls the spot's coarse luma toward the reference, flattens its chroma toward
// its edge and limits its detail, on a pyramid of its rectangle.
int32_t CorrectSpot(FaceWork& f, const ImgMask& view, uint8_t A, Rect rc, int32_t Be) {
  // The corner moves to even label coordinates. X0 is even as well, so the horizontal image offset
  // is even, as layouts with halved chroma need.
  rc.left &= ~1, rc.top &= ~1;
  const int32_t w = rc.right - rc.left, h = rc.bottom - rc.top;
  if (w < 1 || h < 1) return RT31_OK;
  // A view into the label mask whose origin is the spot's corner; it owns no memory.
  ImgMask areaView = view;
  areaView.pData = At(view, rc.left, rc.top), areaView.lWidth = w, areaView.lHeight = h;
  areaView.rcMask = {0, 0, w, h};
  // A copy of the image descriptor, narrowed to the spot. Its pixels are still those of the image,
  // so the write-back at the end lands there directly.
  VFS_OFFSCREEN part = *f.img;
  const int32_t px = f.X0 + (rc.left << f.e), py = f.Y0 + (rc.top << f.e);
  int32_t pw = w << f.e, ph = h << f.e;
  if (px >= part.lWidth || py >= part.lHeight) return RT31_OK;
  pw = Min(pw, part.lWidth - px), ph = Min(ph, part.lHeight - py);
  int32_t r = RT31ImgOffset(&part, px, py);
  if (r != 0) return r;
  part.lWidth = pw, part.lHeight = ph;
  RT31ImgBlockPyramid pyr = {};
  const Rect E = {8, 8, 8, 8};
  r = RT31IPB_Create(f.mem, &pyr, part.u32Format, pw, ph, nullptr, &E, &E, f.e + 1, 1, 1);
  ImgMask weight = {}, cweight = {};
  RT31Block saved = {};
  // Level as a 16.16 fraction: 100 gives 65536, 50 gives 32768.
  const int32_t lvl = (f.level << 16) / 100;
  if (r == 0) {
    RT31IPB_SetPosEx(&pyr, 0, 0, pw, ph, pw, ph);
    RT31IPB_UpdateBlock(&pyr, &part, 1);
    r = RT31PB_Analysis(f.mem, &pyr.pPyramids[0], nullptr);
  }
  if (r != 0) {
    RT31IPB_Release(f.mem, &pyr);
    return r;
  }
  RT31BlockPyramid& yp = pyr.pPyramids[0];
  // The coarsest luma level carries the broad brightness of the spot; finer structure sits in the
  // Laplacian bands and is treated separately below.
  RT31BlockExt* coarse = &yp.pGaussian[yp.lLevels - 1].blk;
  const int32_t cw = coarse->block.lWidth - coarse->ext.left - coarse->ext.right;
  const int32_t ch = coarse->block.lHeight - coarse->ext.top - coarse->ext.bottom;
  // The engine's face mask over the spot's rectangle, at the coarse level's size.
  const ImgMask& M = *f.face;
  // Label coordinates to face mask cells, rounded. With q = 32768, label column 10 gives (327680 +
  // 32768) >> 16 = 5 cells past l0. The clamps keep at least one cell inside the mask.
  const int32_t mx = Min(f.l0 + ((rc.left * f.q + 32768) >> 16), M.lWidth - 1);
  const int32_t my = Min(f.t0 + ((rc.top * f.q + 32768) >> 16), M.lHeight - 1);
  const int32_t mw = Clamp((w * f.q + 32768) >> 16, 1, M.lWidth - mx), mh = Clamp((h * f.q + 32768) >> 16, 1, M.lHeight - my);
  if (cw > 0 && ch > 0) r = RT31MaskCreate(f.mem, &weight, cw, ch);
  if (r == 0 && weight.pData) {
    // The gray face mask, not the label mask, sets the strength, so the correction fades where the
    // mask does.
    GrayResize(At(M, mx, my), M.lPitch, mw, mh, weight.pData, weight.lPitch, cw, ch, 1);
    const int32_t sc = Max(cw / w, 1);
    // The outer rows and columns of the rectangle are left out, here and in the detail step.
    for (int32_t y = 1; y < h - 1; ++y) {
      for (int32_t x = 1; x < w - 1; ++x) {
        if (*At(areaView, x, y) != A) continue;
        for (int32_t j = 0; j < sc; ++j) {
          for (int32_t i = 0; i < sc; ++i) {
            const int32_t cx = x * sc - sc / 2 + i, cy = y * sc - sc / 2 + j;
            if (cx < 0 || cy < 0 || cx >= cw || cy >= ch) continue;
            uint8_t* Y = BlockAt(*coarse, cx, cy);
            // The weight grows with the pixel's own luma, so brighter pixels move further. Mask
            // 255, level 50 and Y = 240 give 127 * 240 >> 8 = 119; with Be = 150 the pixel becomes
            // (150 * 119 + 240 * 137) >> 8 = 198. Up to level 100 the weight stays below 256 and
            // the result between Be and Y.
            const int32_t a = ((((*At(weight, cx, cy)) * lvl) >> 16) * *Y) >> 8;
            *Y = static_cast<uint8_t>((Be * a + *Y * (256 - a)) >> 8);
          }
        }
      }
    }
  }
  // Chroma toward the colour around the spot.
  if (r == 0 && w * h > 100 && pyr.lChannels == 3) {
    RT31BlockExt& u = pyr.pPyramids[1].pGaussian[0].blk;
    RT31BlockExt& v = pyr.pPyramids[2].pGaussian[0].blk;
    const int32_t uw = u.block.lWidth - u.ext.left - u.ext.right, uh = u.block.lHeight - u.ext.top - u.ext.bottom;
    const int32_t vw = v.block.lWidth - v.ext.left - v.ext.right, vh = v.block.lHeight - v.ext.top - v.ext.bottom;
    // One weight mask and one saved plane serve both chroma planes, so their sizes must match.
    if (uw == vw && uh == vh && uw > 0 && uh > 0) {
      r = RT31MaskCreate(f.mem, &cweight, uw, uh);
      if (r == 0) r = RT31B_Create(f.mem, &saved, 0x10, uw, uh);
      if (r == 0) GrayResize(At(M, mx, my), M.lPitch, mw, mh, cweight.pData, cweight.lPitch, uw, uh, 1);
      for (RT31BlockExt* c : {&u, &v}) {
        if (r != 0) break;
        RT31Block plane = c->block;
        // A view of the plane's interior without its extension, so that coordinates match cweight
        // and saved.
        plane.pData = BlockAt(*c, 0, 0), plane.lWidth = uw, plane.lHeight = uh, plane.u32Capacity = 0;
        for (int32_t y = 0; y < uh; ++y)
          MMemCpy(static_cast<uint8_t*>(saved.pData) + y * saved.lPitch, static_cast<uint8_t*>(plane.pData) + y * plane.lPitch,
                  static_cast<uint32_t>(uw));
        // The plane is flattened first, then mixed with the copy made above; without that copy the
        // original chroma would be lost.
        r = RT31FillByEdgeMean(f.mem, &plane, &areaView, A);
        if (r == 0) RT31DereflectBlend(&cweight, &plane, &saved, f.level);
      }
    }
  }
  // Detail bands limited to their typical strength inside the spot.
  for (int32_t l = 0; r == 0 && l < yp.lLevels - 1; ++l) {
    RT31BlockExt& b = yp.pLaplacian[l].blk;
    const int32_t bw = b.block.lWidth - b.ext.left - b.ext.right, bh = b.block.lHeight - b.ext.top - b.ext.bottom;
    // Band samples per label pixel. The statistics read one sample per label pixel, while the
    // limiting below covers the whole sb x sb group.
    const int32_t sb = Max(bw / w, 1);
    int64_t n = 0, S = 0;
    int32_t X = 0;
    for (int32_t y = 1; y < h - 1; ++y) {
      for (int32_t x = 1; x < w - 1; ++x) {
        if (*At(areaView, x, y) != A || x * sb >= bw || y * sb >= bh) continue;
        // Band samples are signed differences stored in unsigned bytes, hence the casts here and
        // at the limiting.
        const int32_t c = static_cast<int8_t>(*BlockAt(b, x * sb, y * sb));
        const int32_t ac = c < 0 ? -c : c;
        ++n, S += ac, X = Max(X, ac);
      }
    }
    // No sample of the spot falls in this band; going on would divide by zero.
    if (n == 0) continue;
    int32_t T = static_cast<int32_t>(S / n);
    // The limit is the mean magnitude, doubled when the peak stands far above it. Mean 3 with peak
    // 20 gives 6 < 10, so T = 6; mean 5 with the same peak stays at 5.
    if (2 * T < X / 2) T *= 2;
    for (int32_t y = 1; y < h - 1; ++y) {
      for (int32_t x = 1; x < w - 1; ++x) {
        if (*At(areaView, x, y) != A) continue;
        for (int32_t j = 0; j < sb; ++j) {
          for (int32_t i = 0; i < sb; ++i) {
            const int32_t cx = x * sb - sb / 2 + i, cy = y * sb - sb / 2 + j;
            if (cx < 0 || cy < 0 || cx >= bw || cy >= bh) continue;
            uint8_t* c = BlockAt(b, cx, cy);
            *c = static_cast<uint8_t>(static_cast<int8_t>(Clamp(static_cast<int8_t>(*c), -T, T)));
          }
        }
      }
    }
  }
  // Synthesis must follow both the coarse and the band edits, since it rebuilds the luma from
  // them. The chroma was edited at level 0 and needs no rebuilding.
  if (r == 0) r = RT31PB_Synthesis(f.mem, &yp);
  if (r == 0) RT31IPB_UpdateBlock(&pyr, &part, 0);
  RT31B_Release(f.mem, &saved);
  RT31MaskRelease(f.mem, &weight);
  RT31MaskRelease(f.mem, &cweight);
  RT31IPB_Release(f.mem, &pyr);
  return r;
}

// One pass over a mask: spots of label 200 filled, split while large, judged
// (pass one) or corrected (pass two).
int32_t SpotPass(FaceWork& f, ImgMask& m, const ImgMask* passOne, int32_t B, int64_t splitArea) {
  // Depth-first work stack. A pushed entry's label is 2 above that of the entry below it, so from
  // 200 to 254 at most 28 entries are in use at once.
  Spot* st = f.spots;
  int32_t n = 1;
  st[0] = {{0, 0, m.lWidth, m.lHeight}, kCandidate, B, 0, 0};
  const int64_t area = static_cast<int64_t>(m.lWidth) * m.lHeight;
  while (n > 0) {
    const int32_t at = n - 1;
    const Spot top = st[at];
    bool interrupted = false;
    for (int32_t y = top.resumeY; y < top.rc.bottom && !interrupted; ++y) {
      for (int32_t x = y == top.resumeY ? top.resumeX : top.rc.left; x < top.rc.right && !interrupted; ++x) {
        if (*At(m, x, y) != top.label) continue;
        // Filling with L + 1 sets this spot apart from others that still wait under L.
        const uint8_t L = top.label, A = static_cast<uint8_t>(L + 1);
        ImgMask fill = m;
        fill.rcMask = {0, 0, m.lWidth, m.lHeight};
        const int32_t cnt = RT31MaskFillBySeed_ScanLine_Spec(&fill, x, y, L, A, f.points, f.pointWords);
        ImgMask spot = m;
        // The rectangle left by the fill bounds the spot, so the following steps need not walk the
        // whole mask.
        spot.rcMask = fill.rcMask;
        // splitArea is in 4096ths of the mask. With 100 and a 400 x 500 mask, spots of 4883 pixels
        // or more are split. L < 254 keeps L + 2 within a byte; a spot at 254 is handled whole.
        if (L < 254 && static_cast<int64_t>(cnt) * 4096 > splitArea * area) {
          // Splitting keeps what is brighter than the spot's own mean, under L + 2, and turns the
          // rest back to skin. The kept part may fall into several pieces, which the new entry
          // finds one by one.
          const int32_t Bs = RT31MidBrightByMask(&f.luma, &spot, A);
          RT31ReflectMaskBySkin_Spec(&f.luma, &spot, A, static_cast<uint8_t>(L + 2), Bs, kSkin);
          // Labels L + 2 and the final ones never become L again: the scan goes on here.
          st[at].resumeX = x, st[at].resumeY = y;
          if (n < kSpotStack) st[n++] = {spot.rcMask, static_cast<uint8_t>(L + 2), Bs, spot.rcMask.left, spot.rcMask.top};
          interrupted = true;
          continue;
        }
        if (!passOne) {
          RT31MaskFill_Spec(&spot, A, RT31IsReflectArea(&spot, kSkin, A) ? kDone : kNotShine);
          continue;
        }
        // The passes may split at different sizes, so their spots need not coincide. One pixel
        // shared with a spot rejected in pass one is enough to leave this one uncorrected, as are
        // 9 pixels or fewer.
        bool rejected = cnt <= 9;
        for (int32_t yy = spot.rcMask.top; yy < spot.rcMask.bottom && !rejected; ++yy)
          for (int32_t xx = spot.rcMask.left; xx < spot.rcMask.right && !rejected; ++xx)
            rejected = *At(m, xx, yy) == A && *At(*passOne, xx, yy) == kNotShine;
        if (!rejected) {
          // On failure the pass ends at once; spots corrected earlier stay in the image.
          const int32_t r = CorrectSpot(f, m, A, spot.rcMask, top.bright);
          if (r != 0) return r;
        }
        // Rejected spots get this label too, since it merely ends the handling of the spot.
        RT31MaskFill_Spec(&spot, A, kDone);
      }
    }
    // A finished entry is removed; an interrupted one goes on once it is on top again.
    if (!interrupted) --n;
  }
  return RT31_OK;
}

}  // namespace

extern "C" {

const ModuleVersion* VFS_GetAntishineVersion(void) { return &kVersion; }

// The level is a percentage of correction strength. At 0 or below RT31FaceDereflect returns
// without touching the image.
int32_t VFS_SetAntishineLevel(VfsEngine* e, int32_t level) {
  if (!e) return RT31_ERR_PARAM;
  e->lAntishineLevel = level;
  return RT31_OK;
}

// The size above which pass two splits a spot, in 4096ths of the face's label mask: 41 is about 1
// percent. Smaller values split more, and 0 or below turns the effect off.
int32_t VFS_SetAntishineArea(VfsEngine* e, int32_t area) {
  if (!e) return RT31_ERR_PARAM;
  e->lAntishineArea = area;
  return RT31_OK;
}

// Mean luma of the labelled pixels above 100, so shadows do not pull it down. The result is 0 when
// there are none, otherwise at least 101.
int32_t RT31MidBrightByMask(const ImgMask* luma, const ImgMask* m, uint8_t label) {
  const int32_t s = LumaScale(*luma, *m);
  int64_t sum = 0, n = 0;
  ForRect(*m, [&](int32_t x, int32_t y, uint8_t* v) {
    if (*v != label) return;
    const int32_t Y = *At(*luma, x * s, y * s);
    if (Y > 100) sum += Y, ++n;
  });
  return n ? static_cast<int32_t>(sum / n) : 0;
}

// Pixels at or below the threshold keep their label, unlike in the _Spec form, which gives them
// another one.
int32_t RT31ReflectMaskBySkin(const ImgMask* luma, ImgMask* m, uint8_t label, uint8_t nl, int32_t thr) {
  const int32_t s = LumaScale(*luma, *m);
  ForRect(*m, [&](int32_t x, int32_t y, uint8_t* v) {
    if (*v == label && *At(*luma, x * s, y * s) > thr) *v = nl;
  });
  return s;
}

int32_t RT31ReflectMaskBySkin_Spec(const ImgMask* luma, ImgMask* m, uint8_t label, uint8_t nl, int32_t thr,
                                   uint8_t other) {
  const int32_t s = LumaScale(*luma, *m);
  ForRect(*m, [&](int32_t x, int32_t y, uint8_t* v) {
    if (*v == label) *v = *At(*luma, x * s, y * s) > thr ? nl : other;
  });
  return s;
}

// Judges a spot by its border. A neighbour counts once for each spot pixel that touches it, and
// the spot passes if neighbours that are neither skin nor spot, or lie outside the mask, number
// fewer than an eighth of the skin ones. With 80 skin contacts, 9 others pass and 10 fail; below 8
// skin contacts the spot cannot pass.
int32_t RT31IsReflectArea(const ImgMask* m, uint8_t skin, uint8_t spot) {
  int64_t skinN = 0, outside = 0, other = 0;
  ForRect(*m, [&](int32_t x, int32_t y, uint8_t* v) {
    if (*v != spot) return;
    const int32_t nb[4][2] = {{x, y + 1}, {x - 1, y}, {x + 1, y}, {x, y - 1}};
    for (const auto& q : nb) {
      if (q[0] < 0 || q[1] < 0 || q[0] >= m->lWidth || q[1] >= m->lHeight) {
        ++outside;
        continue;
      }
      const uint8_t w = *At(*m, q[0], q[1]);
      if (w == skin) {
        ++skinN;
      } else if (w != spot) {
        ++other;
      }
    }
  });
  return other + outside < skinN / 8 ? 1 : 0;
}

// Reduces a gray mask in place to kSkin or 0 within its rectangle and returns the number of skin
// pixels.
uint32_t RT31Trans2SkinVal(ImgMask* m, int32_t thr) {
  uint32_t n = 0;
  ForRect(*m, [&](int32_t, int32_t, uint8_t* v) {
    *v = *v >= thr ? kSkin : 0;
    n += *v == kSkin;
  });
  return n;
}

// Pulls the labelled part of a plane toward the mean of its own rim. Areas under 17 pixels are
// left unchanged and still return RT31_OK.
int32_t RT31FillByEdgeMean(MMemMgr mem, RT31Block* plane, const ImgMask* area, uint8_t label) {
  const Rect& ar = area->rcMask;
  if (static_cast<int64_t>(ar.right - ar.left) * (ar.bottom - ar.top) < 17) return RT31_OK;
  const int32_t wp = plane->lWidth, hp = plane->lHeight;
  ImgMask m = {};
  int32_t r = RT31MaskCreate(mem, &m, wp, hp);
  if (r != 0) return r;
  // Brings the labels to the plane's size, which for chroma may differ from the label mask's. Mode
  // 0 is used for labels, which are compared for equality, and mode 1 for weights.
  GrayResize(area->pData, area->lPitch, area->lWidth, area->lHeight, m.pData, m.lPitch, wp, hp, 0);
  auto px = [&](int32_t x, int32_t y) { return static_cast<uint8_t*>(plane->pData) + static_cast<intptr_t>(y) * plane->lPitch + x; };
  int64_t sum = 0, n = 0;
  for (int32_t y = 0; y < hp; ++y) {
    for (int32_t x = 0; x < wp; ++x) {
      if (*At(m, x, y) != label) continue;
      // The tests for the plane's border come first, so the neighbour reads after them stay inside
      // the mask.
      const bool edge = x == 0 || y == 0 || x == wp - 1 || y == hp - 1 || *At(m, x - 1, y) != label ||
                        *At(m, x + 1, y) != label || *At(m, x, y - 1) != label || *At(m, x, y + 1) != label;
      if (edge) sum += *px(x, y), ++n;
    }
  }
  if (n > 0) {
    // The mean is complete before the first write, so edited pixels do not feed into it. A pixel
    // of 140 with E = 120 becomes (420 + 600) >> 3 = 127.
    const int32_t E = static_cast<int32_t>(sum / n);
    for (int32_t y = 0; y < hp; ++y)
      for (int32_t x = 0; x < wp; ++x)
        if (*At(m, x, y) == label) *px(x, y) = static_cast<uint8_t>((3 * *px(x, y) + 5 * E) >> 3);
  }
  RT31MaskRelease(mem, &m);
  return RT31_OK;
}

// Mixes the edited plane with the saved original by mask and level. Weight 0 restores the
// original; weight 255 at level 100 leaves it 1/256. wgt and saved must cover the plane's size.
int32_t RT31DereflectBlend(const ImgMask* wgt, RT31Block* plane, const RT31Block* saved, int32_t level) {
  const int32_t lvl = (level << 16) / 100;
  for (int32_t y = 0; y < plane->lHeight; ++y) {
    uint8_t* p = static_cast<uint8_t*>(plane->pData) + static_cast<intptr_t>(y) * plane->lPitch;
    const uint8_t* s = static_cast<const uint8_t*>(saved->pData) + static_cast<intptr_t>(y) * saved->lPitch;
    for (int32_t x = 0; x < plane->lWidth; ++x) {
      const int32_t a = (*At(*wgt, x, y) * lvl) >> 16;
      p[x] = static_cast<uint8_t>(Clamp((p[x] * a + s[x] * (256 - a)) >> 8, 0, 255));
    }
  }
  return RT31_OK;
}

int32_t RT31FaceDereflect(MMemMgr mem, VFS_OFFSCREEN* img, const ImgMask* M, int32_t level, int32_t area,
                          const Point* outline, int32_t count) {
  if (level <= 0 || area <= 0) return RT31_OK;
  auto* mouth = static_cast<Point*>(MMemAlloc(mem, 4 * sizeof(Point)));
  if (!mouth) return RT31_ERR_NO_MEMORY;
  int32_t nm = 0;
  static const int32_t k16[4] = {8, 9, 10, 11}, k95[4] = {75, 78, 81, 84};
  // The four corner indices are known for outlines of 16 and 95 points; with another count nothing
  // is cut out of the labels.
  if (outline && (count == 16 || count == 95)) {
    for (int32_t i = 0; i < 4; ++i) mouth[i] = outline[count == 16 ? k16[i] : k95[i]];
    nm = 4;
  }
  FaceWork f = {};
  f.mem = mem, f.img = img, f.face = M, f.level = level, f.area = area;
  // The copy is reduced to two values below, while M keeps its gray values for the weights in
  // CorrectSpot.
  ImgMask copy = {}, pass1 = {};
  int32_t r = RT31MaskCreate(mem, &copy, M->lWidth, M->lHeight);
  if (r == 0) r = RT31MaskCpy(M, &copy);
  Rect g = {};
  if (r == 0) {
    RT31MaskRange(&copy);
    g = copy.rcMask;
    if (g.left == g.right || g.top == g.bottom) r = VFS_ERR_NO_SKIN_MASK;
  }
  if (r == 0) {
    RT31Trans2SkinVal(&copy, 16);
    const int32_t s = img->lWidth / M->lWidth;
    // k becomes the whole base-2 logarithm of the mask scale: scales 1, 2, 4 and 8 give 0, 1, 2
    // and 3. Label pixels thus cover 2 x 2 image pixels from scale 2 up, and one pixel otherwise.
    int32_t k = 0;
    while ((2 << k) <= s) ++k;
    f.e = Min(k, 1);
    // Makes X0 even. This acts when k is 0 and the column odd, so the column cannot drop below 0.
    if ((g.left << k) & 1) --g.left;
    f.l0 = g.left, f.t0 = g.top, f.X0 = g.left << k, f.Y0 = g.top << k;
    const int32_t W = (g.right - g.left) << k, H = (g.bottom - g.top) << k;
    const int32_t bw = W >> f.e, bh = H >> f.e;
    if (bw < 1 || bh < 1) r = RT31_ERR_PARAM;
    if (r == 0) r = RT31MaskCreate(mem, &f.label, bw, bh);
    // Room for a border of 4 pixels on each side of the luma.
    if (r == 0) r = RT31MaskCreate(mem, &f.luma, bw + 8, bh + 8);
    if (r == 0) {
      GrayResize(At(copy, g.left, g.top), copy.lPitch, g.right - g.left, g.bottom - g.top, f.label.pData, f.label.lPitch,
                 bw, bh, 0);
      f.label.rcMask = {0, 0, bw, bh};
      f.q = ((g.right - g.left) << 16) / bw;
      for (int32_t i = 0; i < nm; ++i) mouth[i] = {(mouth[i].x - f.X0) >> f.e, (mouth[i].y - f.Y0) >> f.e};
      // The luma plane is the block's interior, 4 pixels from each side.
      f.luma.pData = At(f.luma, 4, 4), f.luma.lWidth = bw, f.luma.lHeight = bh;
      // Image pixels per label pixel in 16.16. Each label pixel takes a single luma sample without
      // averaging: with qx = 131072, column 3 reads X0 + 6.
      const int64_t qx = (static_cast<int64_t>(W) << 16) / bw, qy = (static_cast<int64_t>(H) << 16) / bh;
      // Checked before sampling, since an offset of -1 would read ahead of the row.
      if (LumaOffset(img->u32Format, 0) < 0) r = RT31_ERR_FORMAT;
      for (int32_t j = 0; r == 0 && j < bh; ++j) {
        const int32_t y = Min(f.Y0 + static_cast<int32_t>((32768 + j * qy) >> 16), img->lHeight - 1);
        const uint8_t* row = LumaRow(*img, y);
        for (int32_t i = 0; i < bw; ++i) {
          const int32_t x = Min(f.X0 + static_cast<int32_t>((32768 + i * qx) >> 16), img->lWidth - 1);
          *At(f.luma, i, j) = row[LumaOffset(img->u32Format, x)];
        }
      }
    }
    if (r == 0) {
      const int32_t B = RT31MidBrightByMask(&f.luma, &f.label, kSkin);
      // B is 0 when no skin pixel is brighter than 100. There is then nothing to correct, and the
      // call succeeds with the image unchanged.
      if (B >= 101) {
        RT31ReflectMaskBySkin(&f.luma, &f.label, kSkin, kCandidate, B);
        if (nm == 4) {
          int32_t x0 = mouth[0].x, x1 = x0, y0 = mouth[0].y, y1 = y0;
          for (int32_t i = 1; i < 4; ++i)
            x0 = Min(x0, mouth[i].x), x1 = Max(x1, mouth[i].x), y0 = Min(y0, mouth[i].y), y1 = Max(y1, mouth[i].y);
          for (int32_t y = Max(y0 - 20, 0); y < Min(y1 + 20, bh); ++y) {
            for (int32_t x = Max(x0 - 20, 0); x < Min(x1 + 20, bw); ++x) {
              bool inside = true;
              for (int32_t e = 0; e < 4 && inside; ++e) {
                const Point a = mouth[e], b = mouth[(e + 1) % 4];
                // The cross product is edge length times distance from the edge, so 20 on an edge
                // of 40 pixels means half a pixel inside. The corners must run clockwise on
                // screen; in the other order no pixel counts as inside.
                inside = static_cast<int64_t>(b.x - a.x) * (y - a.y) - static_cast<int64_t>(b.y - a.y) * (x - a.x) >= 20;
              }
              // Label 0 rather than skin, so spots that border the cut-out gain non-skin contacts
              // in RT31IsReflectArea.
              if (inside) *At(f.label, x, y) = 0;
            }
          }
        }
        const int64_t areaPx = static_cast<int64_t>(bw) * bh;
        // Work space for the seed fill: 20000 words up to 640000 pixels, then one word per 32
        // pixels, so 800000 pixels get 25000.
        f.pointWords = areaPx > 639999 ? static_cast<int32_t>(areaPx / 32) : 20000;
        f.points = static_cast<uint32_t*>(MMemAlloc(mem, 4u * static_cast<uint32_t>(f.pointWords)));
        f.spots = static_cast<Spot*>(MMemAlloc(mem, sizeof(Spot) * kSpotStack));
        r = RT31MaskCreate(mem, &pass1, bw, bh);
        if (r == 0 && (!f.points || !f.spots)) r = RT31_ERR_NO_MEMORY;
        if (r == 0) r = RT31MaskCpy(&f.label, &pass1);
        // Pass one needs its own copy because it consumes the candidate labels that pass two
        // starts from. Its split size is fixed at 100, while pass two uses the caller's area.
        if (r == 0) r = SpotPass(f, pass1, nullptr, B, 100);
        if (r == 0) r = SpotPass(f, f.label, &pass1, B, area);
      }
    }
  }
  MMemFree(mem, f.points);
  MMemFree(mem, f.spots);
  RT31MaskRelease(mem, &pass1);
  RT31MaskRelease(mem, &f.label);
  // The data pointer was moved to the interior; the release needs the address that was allocated.
  if (f.luma.pData) f.luma.pData = At(f.luma, -4, -4);
  RT31MaskRelease(mem, &f.luma);
  RT31MaskRelease(mem, &copy);
  MMemFree(mem, mouth);
  return r;
}

int32_t VFS_Antishine(VfsEngine* e, const VFS_OFFSCREEN* pSrc, VFS_OFFSCREEN* pDst, uint32_t) {
  VFS_OFFSCREEN s, d;
  int32_t r = vfs::EffectImages(e, pSrc, pDst, &s, &d);
  if (r != 0) return r;
  r = RT31ImgChunky2Plannar(&s);
  if (r == 0) r = RT31ImgChunky2Plannar(&d);
  // Must run before the mask, its scale and the face data are read from the engine below.
  if (r == 0) r = VFS_SkinMaskDetect(e, 0, nullptr, nullptr);
  if (r != 0) return r;
  // The scale divides the face rectangles later on, so zero must not get past here.
  if (e->lMaskScale < 1) return VFS_ERR_NO_SKIN_MASK;
  // Corrections are made in place on the destination, which therefore has to hold the source
  // picture first.
  if (pSrc != pDst) {
    r = RT31ImgCpy(&s, &d);
    if (r != 0) return r;
  }
  MMemMgr mem = e->hMemMgr;
  ImgMask all = {}, face = {};
  // A single face uses the engine's mask directly. With several, each gets its own mask taken from
  // a working copy, so the engine's mask is not handed out for writing.
  const bool many = e->lFaceNum > 1;
  if (many) {
    r = RT31MaskCreate(mem, &all, e->mskSkin.lWidth, e->mskSkin.lHeight);
    if (r == 0) r = RT31MaskCreate(mem, &face, e->mskSkin.lWidth, e->mskSkin.lHeight);
    if (r == 0) r = RT31MaskCpy(&e->mskSkin, &all);
  }
  for (int32_t i = 0; r == 0 && i < e->lFaceNum; ++i) {
    const ImgMask* fm = &e->mskSkin;
    if (many) {
      if (!e->prcFace) break;
      const int32_t sc = e->lMaskScale;
      // Face rectangles are in image pixels; the division brings them to mask cells.
      const Rect rc = {e->prcFace[i].left / sc, e->prcFace[i].top / sc, e->prcFace[i].right / sc, e->prcFace[i].bottom / sc};
      // A face whose mask cannot be separated is skipped without failing the call, whereas an
      // error from RT31FaceDereflect ends the loop and is returned.
      if (RT31MoveFaceMask(mem, &all, &face, &rc) != 0) continue;
      fm = &face;
    }
    if (!fm->pData || static_cast<int64_t>(fm->lWidth) * fm->lHeight < 1) break;
    const VFS_OUTLINE* o = e->pFaceOutline ? &e->pFaceOutline[i] : nullptr;
    r = RT31FaceDereflect(mem, &d, fm, e->lAntishineLevel, e->lAntishineArea, o ? o->pPoint : nullptr,
                          o ? o->lPointNum : 0);
  }
  RT31MaskRelease(mem, &all);
  RT31MaskRelease(mem, &face);
  return r;
}

}  // extern "C"
