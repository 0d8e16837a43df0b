// Pyramid image transfer, analysis and synthesis.
#include "rt31_pyr_transfer.h"

#include <algorithm>

#include "rt31_arith.h"
#include "rt31_blockloop.h"
#include "rt31_channel.h"
#include "rt31_format.h"
#include "rt31_mem.h"
#include "rt31_pyr_kernels.h"

namespace {

// A pyramid level: its block and, for loop pyramids, its loop state.
struct Level {
  RT31ChainBlock* b;
  // Null for block pyramids; the helpers below branch on it to decide whether the loop machinery
  // takes part.
  RT31LoopState* s;
};

Level GaussLevel(RT31BlockPyramid* p, int32_t k) { return {&p->pGaussian[k], nullptr}; }
Level LapLevel(RT31BlockPyramid* p, int32_t k) { return {&p->pLaplacian[k], nullptr}; }
Level GaussLevel(RT31LoopPyramid* p, int32_t k) {
  return {&p->pGaussian[k].chain, &p->pGaussian[k].state};
}
Level LapLevel(RT31LoopPyramid* p, int32_t k) {
  return {&p->pLaplacian[k].chain, &p->pLaplacian[k].state};
}

uint32_t Bps(const RT31ChainBlock* b) { return rt31::BytesPerSample(b->blk.block.u32Format); }

// Buffer address of image point (x, y) of a chained block.
uint8_t* At(const RT31ChainBlock* b, int32_t x, int32_t y) {
  // b->x - ext.left is the image column of the buffer's first sample: with x = 16 and a left
  // margin of 8, image column 20 is buffer column 12. The pitch counts samples, so bytes enter
  // only with the last factor. Bounds are not checked; some callers use the result merely as an
  // origin for a rectangle.
  const intptr_t bx = x - (b->x - b->blk.ext.left), by = y - (b->y - b->blk.ext.top);
  return static_cast<uint8_t*>(b->blk.block.pData) + (by * b->blk.block.lPitch + bx) * Bps(b);
}

uint8_t* ValidStart(const RT31ChainBlock* b) { return At(b, b->x, b->y); }

int32_t ValidW(const RT31ChainBlock* b) {
  return b->blk.block.lWidth - b->blk.ext.left - b->blk.ext.right;
}
int32_t ValidH(const RT31ChainBlock* b) {
  return b->blk.block.lHeight - b->blk.ext.top - b->blk.ext.bottom;
}

// First image point to write in a level. A loop level takes it from its loop state; otherwise it
// is the buffer's first sample, margin included, cut at the image edge: x = 8 with a left margin
// of 16 gives 0, not -8.
Point FreshStart(const Level& l) {
  Point p;
  if (l.s != nullptr) {
    RT31BlockLoop tmp;
    RT31CL_Init(&tmp, l.b, l.s);
    RT31CL_GetLoopLT(&p, &tmp);
  } else {
    p = {std::max(0, l.b->x - l.b->blk.ext.left), std::max(0, l.b->y - l.b->blk.ext.top)};
  }
  return p;
}

// Only the record is copied and its valid rectangle moved to the fresh start; pData still leads to
// the level's buffer, so writing through the view fills the level while l.b keeps its own
// rectangle.
RT31ChainBlock FreshView(const Level& l) {
  RT31ChainBlock v;
  if (l.s != nullptr) {
    RT31BlockLoop tmp;
    RT31CL_Init(&tmp, l.b, l.s);
    RT31CL_GetLoopValid(&v, &tmp);
  } else {
    v = *l.b;
    const Point p = FreshStart(l);
    RT31CB_OffSetValidRect(&v, p.x, p.y);
  }
  return v;
}

void TileExchange(const Level& l) {
  if (l.s == nullptr) return;
  RT31BlockLoop tmp;
  RT31CL_Init(&tmp, l.b, l.s);
  RT31CL_UpdateBlockLoop(&tmp);
}

// To be called on the level itself, not on a view, once its new samples are in place. The next
// reduction and the expansion read whole buffers, margins included, so they depend on the mirror
// fill done here.
void Finish(const Level& l) {
  TileExchange(l);
  RT31CB_AutoMirrorFill(l.b, 0, 0);
}

// Width and height of the image part from a view's start to the buffer's or the
// image's end, whichever comes first.
int32_t ViewW(const RT31ChainBlock& v) {
  // A buffer of 72 columns starting at column 0 of an image 64 wide gives 64. The result can be
  // zero or negative, so callers test it before use.
  return std::min(v.x - v.blk.ext.left + v.blk.block.lWidth, v.lImageWidth) - v.x;
}
int32_t ViewH(const RT31ChainBlock& v) {
  return std::min(v.y - v.blk.ext.top + v.blk.block.lHeight, v.lImageHeight) - v.y;
}

// One plane through the block loop machinery. replaceLoop: the loop rectangle
// becomes the block's own valid rectangle, so only image samples are read.
void PlaneTransfer(const Level& l, int32_t direction, uint8_t* plane, int32_t pitch,
                   uint32_t format, int32_t step, int32_t offset, bool replaceLoop) {
  // The loop state is changed on a copy, so the replaced rectangle and cleared tiles never reach
  // the level's own record.
  RT31LoopState state = {};
  if (l.s != nullptr) state = *l.s;
  if (l.s == nullptr || replaceLoop) {
    state.loopRect = {l.b->x, l.b->y, l.b->x + ValidW(l.b), l.b->y + ValidH(l.b)};
  }
  if (l.s == nullptr || replaceLoop) {
    // No context to carry: the tiles are not touched.
    state.tiles = RT31LoopTiles{};
  }
  // Loading a block pyramid widens the target to all of the buffer that lies in the image, so
  // margins get real samples where the image has them. The right and bottom margins shrink to what
  // sticks out past the image: 80 columns from column 56 in an image 128 wide keep 8. Mirroring
  // then runs on the original record.
  if (l.s == nullptr && direction != 0) {
    RT31ChainBlock v = *l.b;
    RT31CB_OffSetValidRect(&v, std::max(0, l.b->x - l.b->blk.ext.left),
                           std::max(0, l.b->y - l.b->blk.ext.top));
    v.blk.ext.right = std::max(0, l.b->x - l.b->blk.ext.left + l.b->blk.block.lWidth - l.b->lImageWidth);
    v.blk.ext.bottom = std::max(0, l.b->y - l.b->blk.ext.top + l.b->blk.block.lHeight - l.b->lImageHeight);
    RT31CB_UpdateValid(&v, direction, plane, pitch, format, step, offset);
    RT31CB_AutoMirrorFill(l.b, 0, 0);
    return;
  }
  if (l.s == nullptr) {
    RT31CB_UpdateValid(l.b, 0, plane, pitch, format, step, offset);
    return;
  }
  RT31BlockLoop tmp;
  RT31CL_Init(&tmp, l.b, &state);
  RT31CL_UpdateBlock(&tmp, direction, plane, pitch, format, step, offset);
}

using LumaFn = void (*)(uint8_t*, int32_t, uint8_t*, int32_t, int32_t, int32_t, int32_t);

// Path for formats whose luma needs a conversion function. A non-zero direction loads the level
// from the image through a fresh view; zero writes the block's valid rectangle out. The window is
// found from image coordinates, so img must start at image point (0, 0). An empty window returns
// before Finish.
void DirectLuma(const Level& l, int32_t direction, const RT31_OFFSCREEN& img, LumaFn fn,
                int32_t bytesPerPixel) {
  const RT31ChainBlock v = direction != 0 ? FreshView(l) : *l.b;
  const int32_t w = direction != 0 ? ViewW(v) : ValidW(l.b);
  const int32_t h = direction != 0 ? ViewH(v) : ValidH(l.b);
  if (w <= 0 || h <= 0) return;
  uint8_t* window = img.pData + static_cast<intptr_t>(v.y) * img.lPitch + v.x * bytesPerPixel;
  fn(window, img.lPitch, ValidStart(&v), v.blk.block.lPitch, w, h, direction);
  if (direction != 0) Finish(l);
}

void LumaTransfer(const Level& l, int32_t direction, const RT31_OFFSCREEN& img) {
  const uint32_t code = img.u32Format;
  if (rt31::IsPlanar(code)) {
    PlaneTransfer(l, direction, img.ppu8Plane[0], img.pi32Pitch[0], code, 1, 0, true);
    return;
  }
  // The RGB codes are matched exactly and have their own functions. The families after them either
  // pick luma by step and offset (step 2, offset 1 takes samples 1, 3, 5) or use a function too.
  // An unknown family moves nothing and reports nothing.
  switch (code) {
    case RT31_FMT_RGB: DirectLuma(l, direction, img, RT31AccessLuminChannel_RGB888, 3); return;
    case RT31_FMT_BGR: DirectLuma(l, direction, img, RT31AccessLuminChannel_BGR888, 3); return;
    case RT31_FMT_RGB565: DirectLuma(l, direction, img, RT31AccessLuminChannel_RGB565, 2); return;
    default: break;
  }
  switch (rt31::Family(code)) {
    case 0x21000000u: PlaneTransfer(l, direction, img.pData, img.lPitch, code, 2, 1, true); return;
    case 0: PlaneTransfer(l, direction, img.pData, img.lPitch, code, 3, 0, true); return;
    case 0x20000000u: PlaneTransfer(l, direction, img.pData, img.lPitch, code, 2, 0, true); return;
    case 0x23000000u: DirectLuma(l, direction, img, RT31AccessLuminChannel_Y2C11, 2); return;
    case 0x24000000u: DirectLuma(l, direction, img, RT31AccessLuminChannel_Y1VY0U, 2); return;
    case 0x22000000u: DirectLuma(l, direction, img, RT31AccessLuminChannel_Y8C44, 2); return;
    default: return;
  }
}

using Packed422Fn = void (*)(uint8_t*, int32_t, uint8_t*, int32_t, uint8_t*, int32_t, uint8_t*,
                             int32_t, int32_t, int32_t, int32_t);

// Interleaved transfer of three channels whose window starts at channel 0.
template <typename Fn>
void InterleavedTransfer(const Level* ch, int32_t direction, Fn&& move) {
  // Each channel gets its own view, but the size comes from channel 0 alone, so the other two must
  // hold what that window needs. Finish runs for all three even when the window is empty.
  RT31ChainBlock v[3];
  for (int c = 0; c < 3; ++c) v[c] = direction != 0 ? FreshView(ch[c]) : *ch[c].b;
  const int32_t w = direction != 0 ? ViewW(v[0]) : ValidW(ch[0].b);
  const int32_t h = direction != 0 ? ViewH(v[0]) : ValidH(ch[0].b);
  if (w > 0 && h > 0) move(v, w, h);
  if (direction != 0) {
    for (int c = 0; c < 3; ++c) Finish(ch[c]);
  }
}

// Packed formats need three levels at once, since one pass touches them all; semi-planar ones take
// luma as a plane and the two chroma levels together; planar ones go plane by plane. An unlisted
// packed family leaves everything as it was.
void AllChannels(const Level* ch, int32_t channels, int32_t direction, const RT31_OFFSCREEN& img) {
  const uint32_t code = img.u32Format;
  const uint32_t family = rt31::Family(code);
  if (!rt31::IsPlanar(code)) {
    if (channels < 3) return;
    Packed422Fn fn = nullptr;
    switch (family) {
      case 0x20000000u: fn = RT31AccessChannel_YC1YC2; break;
      case 0x21000000u: fn = RT31AccessChannel_C1YC2Y; break;
      case 0x22000000u: fn = RT31AccessChannel_Y8C44; break;
      case 0x24000000u: fn = RT31AccessChannel_Y1VY0U; break;
      case 0: break;
      default: return;
    }
    if (family == 0 && code == RT31_FMT_RGB565) return;
    InterleavedTransfer(ch, direction, [&](RT31ChainBlock* v, int32_t w, int32_t h) {
      // Packed 4:2:2 averages two samples per pixel, so column 10 starts at sample 20, against 30
      // for three interleaved channels.
      const int32_t bpp = fn != nullptr ? 2 : 3;
      uint8_t* window = img.pData + static_cast<intptr_t>(v[0].y) * img.lPitch * rt31::BytesPerSample(code) +
                        static_cast<intptr_t>(v[0].x) * bpp * rt31::BytesPerSample(code);
      if (fn != nullptr) {
        fn(window, img.lPitch, ValidStart(&v[0]), v[0].blk.block.lPitch, ValidStart(&v[1]),
           v[1].blk.block.lPitch, ValidStart(&v[2]), v[2].blk.block.lPitch, w, h, direction);
      } else {
        RT31AccessChannel_YC1C2(window, img.lPitch, code & 0xFFF0u, ValidStart(&v[0]),
                                v[0].blk.block.lPitch, ValidStart(&v[1]), v[1].blk.block.lPitch,
                                ValidStart(&v[2]), v[2].blk.block.lPitch,
                                v[0].blk.block.u32Format & 0xFFF0u, w, h, direction);
      }
    });
    return;
  }
  if (rt31::IsSemiPlanarFamily(family)) {
    PlaneTransfer(ch[0], direction, img.ppu8Plane[0], img.pi32Pitch[0], code, 1, 0, true);
    if (channels < 3) return;
    RT31ChainBlock v1 = direction != 0 ? FreshView(ch[1]) : *ch[1].b;
    RT31ChainBlock v2 = direction != 0 ? FreshView(ch[2]) : *ch[2].b;
    const int32_t w = direction != 0 ? ViewW(v1) : ValidW(ch[1].b);
    const int32_t h = direction != 0 ? ViewH(v1) : ValidH(ch[1].b);
    if (w > 0 && h > 0) {
      // A chroma column takes two bytes, so v1.x = 12 starts at byte 24. Channel 2 shares the
      // window and size of channel 1 and needs the same geometry.
      uint8_t* window = img.ppu8Plane[1] + static_cast<intptr_t>(v1.y) * img.pi32Pitch[1] + 2 * v1.x;
      RT31AccessChannel_C1C2(window, img.pi32Pitch[1], ValidStart(&v1), v1.blk.block.lPitch,
                             ValidStart(&v2), v2.blk.block.lPitch, w, h, direction);
    }
    if (direction != 0) {
      Finish(ch[1]);
      Finish(ch[2]);
    }
    return;
  }
  const int32_t planes = std::min<int32_t>(channels, static_cast<int32_t>(rt31::Components(code)));
  // Only here is replaceLoop false: a loop level keeps its own loop rectangle and tiles.
  for (int32_t c = 0; c < planes; ++c) {
    PlaneTransfer(ch[c], direction, img.ppu8Plane[c], img.pi32Pitch[c], code, 1, 0, false);
  }
}

// Moves level 0 of the Gaussian pyramids. When the number of pyramids used (at most 4) equals the
// image's components, all channels move; otherwise only channel 0 does, with luma, as for one
// pyramid and a three-component image. If a used pyramid has no levels, nothing moves. The layout
// conversion works on a copy of the caller's descriptor.
template <typename Pyr>
void UpdateImage(Pyr* pyramids, int32_t channels, const RT31_OFFSCREEN* image, int32_t direction) {
  RT31_OFFSCREEN img = *image;
  RT31ImgChunky2Plannar(&img);
  Level ch[4] = {};
  const int32_t n = std::min(channels, 4);
  for (int32_t c = 0; c < n; ++c) {
    if (pyramids[c].lLevels <= 0) return;
    ch[c] = GaussLevel(&pyramids[c], 0);
  }
  if (n > 0 && n == static_cast<int32_t>(rt31::Components(img.u32Format))) {
    AllChannels(ch, n, direction, img);
  } else if (n > 0) {
    LumaTransfer(ch[0], direction, img);
  }
}

// Fills a coarse level from the fine block below it. The kernel's coordinates start at the fine
// buffer's first sample, which maps to coarse image point (hx, hy): x = 16 with a left margin of 8
// gives hx = 4. Output pointer, start and end are all relative to that point.
int32_t ReduceStep(MMemMgr mem, const Level& c, const RT31ChainBlock* f) {
  const RT31ChainBlock* C = c.b;
  const Point s = FreshStart(c);
  const int32_t hx = (f->x - f->blk.ext.left) / 2, hy = (f->y - f->blk.ext.top) / 2;
  const int32_t fw = f->blk.block.lWidth, fh = f->blk.block.lHeight;
  int32_t ex = std::min(C->x - C->blk.ext.left + C->blk.block.lWidth, C->lImageWidth) - hx;
  // The fine buffer may end too early: 40 columns against ex = 24 cut it to 20. An odd width
  // rounds up, 7 columns giving 4, as the kernel makes the last output from two taps.
  if (fw < 2 * ex) ex = (fw + 1) / 2;
  int32_t ey = std::min(C->y - C->blk.ext.top + C->blk.block.lHeight, C->lImageHeight) - hy;
  if (fh < 2 * ey) ey = (fh + 1) / 2;
  const int32_t r = RT31ReduceBlock(mem, static_cast<const uint8_t*>(f->blk.block.pData),
                                    f->blk.block.lPitch, fw, fh, std::max(0, s.x - hx), ex,
                                    std::max(0, s.y - hy), ey, At(C, hx, hy), C->blk.block.lPitch,
                                    C->blk.block.u32Format);
  if (r != 0) return r;
  Finish(c);
  return 0;
}

// Makes band l from fine block f and the coarse level c. ox, oy is the fine image point of the
// coarse buffer's first sample. The rectangle is the overlap of what is fresh in l, what the
// coarse samples can predict (two per sample) and what lies in both l's buffer and the image.
int32_t LaplacianStep(MMemMgr mem, const Level& l, const RT31ChainBlock* f,
                      const RT31ChainBlock* c) {
  const RT31ChainBlock* L = l.b;
  const int32_t ox = 2 * (c->x - c->blk.ext.left), oy = 2 * (c->y - c->blk.ext.top);
  const Point s = FreshStart(l);
  const int32_t x0 = std::max(0, s.x - ox), y0 = std::max(0, s.y - oy);
  const int32_t x1 = std::min(2 * c->blk.block.lWidth,
                              std::min(L->x - L->blk.ext.left + L->blk.block.lWidth, L->lImageWidth) - ox);
  const int32_t y1 = std::min(2 * c->blk.block.lHeight,
                              std::min(L->y - L->blk.ext.top + L->blk.block.lHeight, L->lImageHeight) - oy);
  const auto* coarse = static_cast<const uint8_t*>(c->blk.block.pData);
  int32_t r;
  // Equal start addresses mean that band and fine level share a buffer: the samples are replaced
  // in place and that Gaussian level is gone afterwards. Otherwise the prediction is expanded into
  // l and then overwritten with fine minus prediction, leaving f intact. SynthesisStep chooses by
  // the same test.
  if (ValidStart(L) == ValidStart(f)) {
    r = RT31AnalysisBlock(mem, At(L, ox, oy), f->blk.block.lPitch, x0, x1, y0, y1, coarse,
                          c->blk.block.lPitch, c->blk.block.lWidth, c->blk.block.lHeight,
                          f->blk.block.u32Format);
  } else {
    r = RT31ExpandBlock(At(L, ox, oy), L->blk.block.lPitch, x0, x1, y0, y1, coarse,
                        c->blk.block.lPitch, c->blk.block.lWidth, c->blk.block.lHeight,
                        c->blk.block.u32Format);
    if (r == 0 && x0 < x1 && y0 < y1) {
      r = RT31ImgSubtract(At(f, ox + x0, oy + y0), f->blk.block.lPitch, f->blk.block.u32Format,
                          At(L, ox + x0, oy + y0), L->blk.block.lPitch, c->blk.block.u32Format,
                          At(L, ox + x0, oy + y0), L->blk.block.lPitch, L->blk.block.u32Format,
                          x1 - x0, y1 - y0);
    }
  }
  if (r != 0) return r;
  Finish(l);
  return 0;
}

// Reverse of LaplacianStep. The coarse level must be complete, margins included, as its whole
// buffer is the source. The target is all of f's buffer inside the image, not just its valid
// rectangle.
int32_t SynthesisStep(MMemMgr mem, RT31ChainBlock* f, const RT31ChainBlock* l,
                      const RT31ChainBlock* c) {
  const int32_t ox = 2 * (c->x - c->blk.ext.left), oy = 2 * (c->y - c->blk.ext.top);
  const int32_t fbx = f->x - f->blk.ext.left, fby = f->y - f->blk.ext.top;
  int32_t x0 = std::max(0, std::max(0, fbx) - ox), y0 = std::max(0, std::max(0, fby) - oy);
  int32_t x1 = std::min(2 * c->blk.block.lWidth, std::min(fbx + f->blk.block.lWidth, f->lImageWidth) - ox);
  int32_t y1 = std::min(2 * c->blk.block.lHeight, std::min(fby + f->blk.block.lHeight, f->lImageHeight) - oy);
  const auto* coarse = static_cast<const uint8_t*>(c->blk.block.pData);
  int32_t r;
  if (ValidStart(l) == ValidStart(f)) {
    r = RT31SynthesisBlock(mem, At(f, ox, oy), f->blk.block.lPitch, x0, x1, y0, y1, coarse,
                           c->blk.block.lPitch, c->blk.block.lWidth, c->blk.block.lHeight,
                           f->blk.block.u32Format);
  } else {
    // The Laplacian is read only where its own buffer holds samples.
    const int32_t lbx = l->x - l->blk.ext.left, lby = l->y - l->blk.ext.top;
    // The limits shrink before the expansion, so no sample of f is left with a bare prediction
    // that has no band sample to add.
    x0 = std::max(x0, lbx - ox);
    y0 = std::max(y0, lby - oy);
    x1 = std::min(x1, lbx + l->blk.block.lWidth - ox);
    y1 = std::min(y1, lby + l->blk.block.lHeight - oy);
    r = RT31ExpandBlock(At(f, ox, oy), f->blk.block.lPitch, x0, x1, y0, y1, coarse,
                        c->blk.block.lPitch, c->blk.block.lWidth, c->blk.block.lHeight,
                        c->blk.block.u32Format);
    if (r == 0 && x0 < x1 && y0 < y1) {
      r = RT31ImgAdd(At(f, ox + x0, oy + y0), f->blk.block.lPitch, f->blk.block.u32Format,
                     At(l, ox + x0, oy + y0), l->blk.block.lPitch, l->blk.block.u32Format,
                     At(f, ox + x0, oy + y0), f->blk.block.lPitch, f->blk.block.u32Format,
                     x1 - x0, y1 - y0);
    }
  }
  if (r != 0) return r;
  RT31CB_AutoMirrorFill(f, 0, 0);
  return 0;
}

// Copies a level's valid part, with as much margin as both records have, into an
// export record; refuses a record (or level) too small for the copy.
int32_t Export(const RT31ChainBlock* b, RT31BlockExt* rec) {
  RT31Block& R = rec->block;
  const int32_t vw = ValidW(b), vh = ValidH(b);
  // These margins are written before the checks, so a refused record has them changed too.
  rec->ext.right = R.lWidth - rec->ext.left - vw;
  rec->ext.bottom = R.lHeight - rec->ext.top - vh;
  // The smaller left and top margins serve both sides: 16 in the block and 8 in the record with 64
  // valid columns copy 8 + 64 + 8 = 80. Hence the checks below also ask for mx and my at the right
  // and bottom.
  const int32_t mx = std::min(b->blk.ext.left, rec->ext.left);
  const int32_t my = std::min(b->blk.ext.top, rec->ext.top);
  const uint32_t bps = Bps(b);
  const int32_t cols = vw + 2 * mx, rows = vh + 2 * my;
  // The last row counts its width, not its pitch: 10 rows of 72 one-byte samples at pitch 80 need
  // 9 * 80 + 72 = 792 bytes. A capacity of 0 skips this test.
  const bool recFits = rec->ext.left + vw + mx <= R.lWidth && R.lWidth <= R.lPitch &&
                       rec->ext.top + vh + my <= R.lHeight &&
                       (R.u32Capacity == 0 ||
                        static_cast<uint64_t>(R.lHeight - 1) * R.lPitch * bps + R.lWidth * bps <= R.u32Capacity);
  const bool blockHolds = b->blk.ext.left + vw + mx <= b->blk.block.lPitch &&
                          b->blk.ext.top + vh + my <= b->blk.block.lHeight;
  if (vw < 0 || vh < 0 || !recFits || !blockHolds) return RT31_ERR_PARAM;
  const uint8_t* src = ValidStart(b) - (static_cast<intptr_t>(my) * b->blk.block.lPitch + mx) * bps;
  uint8_t* dst = static_cast<uint8_t*>(R.pData) +
                 (static_cast<intptr_t>(rec->ext.top - my) * R.lPitch + (rec->ext.left - mx)) * bps;
  RT31JImgMemCpy(dst, R.lPitch * static_cast<int32_t>(bps), src,
                 b->blk.block.lPitch * static_cast<int32_t>(bps), static_cast<uint32_t>(cols) * bps, rows);
  return 0;
}

// Step k makes Gaussian level k + 1 and then band k, so 4 levels give bands 0, 1 and 2 with
// Gaussian level 3 as the remainder. If given, exports needs an entry for each level; one with a
// null pData is skipped. The first error stops the run, leaving finished levels as they are.
template <typename Pyr>
int32_t Analysis(MMemMgr mem, Pyr* p, RT31BlockExt* exports) {
  const int32_t n = p->lLevels;
  if (n <= 0) return 0;
  if (exports != nullptr && exports[0].block.pData != nullptr) {
    const int32_t r = Export(GaussLevel(p, 0).b, &exports[0]);
    if (r != 0) return r;
  }
  if (n < 2) return 0;
  int32_t r = 0;
  for (int32_t k = 0; k + 1 < n && r == 0; ++k) {
    const Level fine = GaussLevel(p, k), coarse = GaussLevel(p, k + 1);
    r = ReduceStep(mem, coarse, fine.b);
    if (r != 0) break;
    if (exports != nullptr && exports[k + 1].block.pData != nullptr) {
      r = Export(coarse.b, &exports[k + 1]);
      if (r != 0) break;
    }
    // Band k comes last because it may overwrite Gaussian level k, which the reduction above still
    // needs. Level k + 1 is exported before the next round for the same reason.
    r = LaplacianStep(mem, LapLevel(p, k), fine.b, coarse.b);
  }
  return r;
}

}  // namespace

extern "C" {

// Returns 0 even when the format or an empty pyramid means that nothing was moved.
int32_t RT31IPB_UpdateBlock(RT31ImgBlockPyramid* pyramid, const RT31_OFFSCREEN* image,
                            int32_t direction) {
  UpdateImage(pyramid->pPyramids, pyramid->lChannels, image, direction);
  return 0;
}

int32_t RT31IPL_UpdateBlock(RT31ImgLoopPyramid* pyramid, const RT31_OFFSCREEN* image,
                            int32_t direction) {
  UpdateImage(pyramid->pPyramids, pyramid->lChannels, image, direction);
  return 0;
}

int32_t RT31PB_Analysis(MMemMgr mem, RT31BlockPyramid* pyramid, RT31BlockExt* exports) {
  return Analysis(mem, pyramid, exports);
}

int32_t RT31PL_Analysis(MMemMgr mem, RT31LoopPyramid* pyramid, RT31BlockExt* exports) {
  return Analysis(mem, pyramid, exports);
}

// Stops at the first failing channel; the channels before it are already analysed.
int32_t RT31IPB_Analysis(MMemMgr mem, RT31ImgBlockPyramid* pyramid) {
  for (int32_t c = 0; c < pyramid->lChannels; ++c) {
    const int32_t r = RT31PB_Analysis(mem, &pyramid->pPyramids[c], nullptr);
    if (r != 0) return r;
  }
  return 0;
}

int32_t RT31PB_Synthesis(MMemMgr mem, RT31BlockPyramid* pyramid) {
  const int32_t n = pyramid->lLevels;
  if (n < 2) return 0;
  int32_t r = 0;
  // Runs from coarse to fine, since each rebuilt level is the coarse input of the next: 4 levels
  // go k = 2, 1, 0. The last Gaussian level is only read.
  for (int32_t k = n - 2; k >= 0 && r == 0; --k) {
    r = SynthesisStep(mem, &pyramid->pGaussian[k], &pyramid->pLaplacian[k], &pyramid->pGaussian[k + 1]);
  }
  return r;
}

// Rebuilds one level into a separate record. f takes position, size and margins from the
// Laplacian, but buffer, pitch and format from destination, which therefore needs room around its
// valid start for the Laplacian's margins.
int32_t RT31CB_Synthesis(MMemMgr mem, RT31BlockExt* destination, const RT31ChainBlock* laplacian,
                         const RT31ChainBlock* coarse) {
  RT31ChainBlock f = *laplacian;
  f.blk.block.u32Format = destination->block.u32Format;
  f.blk.block.lPitch = destination->block.lPitch;
  const uint32_t bps = rt31::BytesPerSample(destination->block.u32Format);
  // Lines up the two valid starts: left margins of 4 in the destination and 8 in the Laplacian
  // give a shift of -4 samples, so f's first valid sample is the destination's.
  const intptr_t shift = (static_cast<intptr_t>(destination->ext.left - laplacian->blk.ext.left) +
                          static_cast<intptr_t>(destination->block.lPitch) *
                              (destination->ext.top - laplacian->blk.ext.top)) * bps;
  f.blk.block.pData = static_cast<uint8_t*>(destination->block.pData) + shift;
  f.blk.block.u32Capacity = 0;
  return SynthesisStep(mem, &f, laplacian, coarse);
}

}  // extern "C"
