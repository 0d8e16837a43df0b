/*
 * Pastes regions of an image template into a destination picture and adjusts each one by a solver
 * so that it meets the surrounding pixels without a seam. A clone call splits the mask template
 * into 4-connected regions and treats them one after another, channel by channel: load the
 * surroundings, paste, solve, blend if a boundary width is set, save. The engine record carries
 * the templates, mode, boundary width, working mask and solver data between these steps, so one
 * engine serves one clone at a time. Both templates must be set before cloning, and their pixels
 * must stay valid until it ends.
 */
#include "vsmc_clone.h"

#include "rt31_mem.h"

namespace {

const ModuleVersion kVersion = {2, 0, 0, 4, "Dupliva - 2.0.0.4", "08/09/2011", "Velmora seamless clone"};

// Longest side of a region solved on one level in mode 1.
constexpr int32_t kOneLevelSide = 50;

int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }
int32_t Max(int32_t a, int32_t b) { return a > b ? a : b; }

// The top three bits give the chroma layout: 0 for one sample per pixel or no chroma, 1 for chroma
// halved across, 2 for halved both ways. For example 0x50000013 >> 29 is 2 and 0x35000013 >> 29 is
// 1.
int32_t ChromaClass(uint32_t fmt) { return static_cast<int32_t>((fmt >> 29) & 7u); }
int32_t Channels(uint32_t fmt) { return static_cast<int32_t>(fmt & 15u); }
bool Planar(uint32_t fmt) { return (fmt & 0x10000000u) != 0; }

// Plane 0 falls back to pData when its plane pointer is null, so a one-plane record may fill
// either pointer. The step between rows is the plane's pitch in both cases. Null means the plane
// has no memory.
uint8_t* Row(const RT31_OFFSCREEN& img, int32_t plane, int32_t y) {
  uint8_t* base = img.ppu8Plane[plane];
  if (plane == 0 && !base) base = img.pData;
  return base ? base + static_cast<intptr_t>(y) * img.pi32Pitch[plane] : nullptr;
}

// Address of channel c of pixel (x, y); null for a format without channel access.
uint8_t* ChannelAt(const RT31_OFFSCREEN& img, int32_t c, int32_t x, int32_t y) {
  // Byte offset of the four-byte group that holds pixels x and x + 1 for even x in the packed
  // formats with shared chroma. In 0x20000013, x = 5 gives pair 8: its own luma is byte 10, the
  // shared chroma bytes are 9 and 11.
  const int32_t pair = 4 * (x / 2);
  switch (img.u32Format) {
    case 0x10000011u: return c == 0 ? Row(img, 0, y) + x : nullptr;
    case 0x10000013u: return Row(img, c, y) + x;
    case 0x30000013u: return c == 0 ? Row(img, 0, y) + x : Row(img, c, y) + x / 2;
    case 0x50000013u: return c == 0 ? Row(img, 0, y) + x : Row(img, c, y / 2) + x / 2;
    case 0x35000013u: return c == 0 ? Row(img, 0, y) + x : Row(img, 1, y) + 2 * (x / 2) + c - 1;
    case 0x51000013u:
    case 0x52800013u: return c == 0 ? Row(img, 0, y) + x : Row(img, 1, y / 2) + 2 * (x / 2) + c - 1;
    case 0x00000013u:
    case 0x00500013u: return img.pData + static_cast<intptr_t>(y) * img.lPitch + 3 * x + c;
    case 0x20000013u:
      return img.pData + static_cast<intptr_t>(y) * img.lPitch + (c == 0 ? 2 * x : pair + 2 * c - 1);
    case 0x21000013u:
      return img.pData + static_cast<intptr_t>(y) * img.lPitch + (c == 0 ? 2 * x + 1 : pair + 2 * (c - 1));
    case 0x24000013u:
      return img.pData + static_cast<intptr_t>(y) * img.lPitch +
             (c == 0 ? pair + ((x & 1) ? 0 : 2) : pair + (c == 1 ? 3 : 1));
    default: return nullptr;
  }
}

// Must list the same formats as the switch in ChannelAt: callers test here once and then
// dereference the address without a null check.
bool ChannelAccess(uint32_t fmt) {
  switch (fmt) {
    case 0x10000011u: case 0x10000013u: case 0x30000013u: case 0x50000013u: case 0x35000013u:
    case 0x51000013u: case 0x52800013u: case 0x00000013u: case 0x00500013u: case 0x20000013u:
    case 0x21000013u: case 0x24000013u: return true;
    default: return false;
  }
}

uint8_t* BlockAt(const RT31Block& b, int32_t x, int32_t y) {
  return static_cast<uint8_t*>(b.pData) + static_cast<intptr_t>(y) * b.lPitch + x;
}

// Channel c of the image rectangle at (x0, y0) of the block's size, into or out of the block.
int32_t TransferChannel(const RT31_OFFSCREEN& img, int32_t x0, int32_t y0, const RT31Block& blk, int32_t c,
                        bool load) {
  if (!ChannelAccess(img.u32Format) || c < 0 || c >= Channels(img.u32Format)) return RT31_ERR_FORMAT;
  // The block's sample type must equal the image format's bits 4 to 15. For the formats accepted
  // above this is 0x10, the type CloneRegion creates its blocks with.
  if (blk.u32Format != (img.u32Format & 0xFFF0u)) return RT31_ERR_SAMPLE_TYPE;
  const int32_t cls = ChromaClass(img.u32Format);
  for (int32_t y = 0; y < blk.lHeight; ++y) {
    for (int32_t x = 0; x < blk.lWidth; ++x) {
      // Loading repeats a shared chroma sample for every pixel it covers, so a block has full
      // resolution in each channel.
      uint8_t* p = ChannelAt(img, c, x0 + x, y0 + y);
      if (load) {
        *BlockAt(blk, x, y) = *p;
        continue;
      }
      // Shared chroma is written once, from the pixel at even image coordinates; the other block
      // samples of the pair are dropped. Parity counts from the image, not the block: with x0 = 3,
      // the first chroma column written is x = 1. A rectangle that starts on an odd column
      // therefore leaves that column's chroma as it was.
      const bool first = c == 0 || ((cls == 0 || ((x0 + x) & 1) == 0) && (cls != 2 || ((y0 + y) & 1) == 0));
      if (first) *p = *BlockAt(blk, x, y);
    }
  }
  return RT31_OK;
}

// Works on a copy of the record, so the caller's own record keeps its fields.
RT31_OFFSCREEN Interior(const RT31_OFFSCREEN& img) {
  RT31_OFFSCREEN out = img;
  if (Planar(out.u32Format) && out.u32Format != 0x10000011u) RT31ImgChunky2Plannar(&out);
  return out;
}

// A view of the block with a margin of one sample around the w x h inner part.
RT31Block View(const RT31Block& b, int32_t ex, int32_t ey) {
  // The solver sees a margin of exactly one sample even where the work block has two. For a region
  // 10 wide with ex = 2 the block is 14 wide and the view starts at column 1 and is 12 wide. The
  // view borrows the block's memory and must not be released.
  RT31Block v = b;
  v.pData = BlockAt(b, ex - 1, ey - 1);
  v.lWidth = b.lWidth - 2 * (ex - 1);
  v.lHeight = b.lHeight - 2 * (ey - 1);
  v.u32Capacity = 0;
  return v;
}

// 65 is pasted and 64 is not. The region search in RT31SC_Clone takes any nonzero mask value, so
// weaker samples can widen a region's box but bring in no template pixels.
bool Pasted(uint8_t v) { return v > 64; }

// Band of width d inside the pasted pixels along rows and columns, solved into a
// ramp from the region's edge towards 255 inside.
int32_t BoundarySmoothMask(MMemMgr mem, const ImgMask& win, int32_t d, RT31Block* smooth) {
  const int32_t w = win.lWidth, h = win.lHeight;
  ImgMask band = {};
  int32_t r = RT31MaskCreate(mem, &band, w, h);
  if (r != 0) return r;
  RT31MaskSet(&band, 0);
  band.rcMask = {0, 0, w, h};
  // Marks one direction at a time; the two passes add up, so a pixel near an edge in either
  // direction belongs to the band.
  auto mark = [&](bool rows) {
    const int32_t lines = rows ? h : w, len = rows ? w : h;
    for (int32_t l = 0; l < lines; ++l) {
      auto at = [&](int32_t a) { return rows ? win.pData[static_cast<intptr_t>(l) * win.lPitch + a]
                                             : win.pData[static_cast<intptr_t>(a) * win.lPitch + l]; };
      auto set = [&](int32_t a) {
        (rows ? band.pData[static_cast<intptr_t>(l) * band.lPitch + a] : band.pData[static_cast<intptr_t>(a) * band.lPitch + l]) = 128;
      };
      for (int32_t a = 0; a < len;) {
        if (!Pasted(at(a))) {
          ++a;
          continue;
        }
        int32_t e = a;
        while (e < len && Pasted(at(e))) ++e;
        // With d = 3, a run of 10 marks its first and last three pixels, while a run of 6 has no
        // middle left and is marked whole. The window's border ends a run like an unpasted pixel
        // does.
        if (e - a > 2 * d) {
          for (int32_t k = a; k < a + d; ++k) set(k);
          for (int32_t k = e - d; k < e; ++k) set(k);
        } else {
          for (int32_t k = a; k < e; ++k) set(k);
        }
        a = e;
      }
    }
  };
  mark(true);
  mark(false);
  // The engine keeps this block from region to region, and each region has its own size, so the
  // previous one goes first.
  RT31B_Release(mem, smooth);
  // One sample of margin on each side, the same size as the view given to the solver, which lets
  // MixWithMask step through both together.
  r = RT31B_Create(mem, smooth, 0x10, w + 2, h + 2);
  if (r == 0) {
    for (int32_t y = 0; y < h + 2; ++y) MMemSet(BlockAt(*smooth, 0, y), 0, static_cast<uint32_t>(w + 2));
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        if (Pasted(win.pData[static_cast<intptr_t>(y) * win.lPitch + x])) *BlockAt(*smooth, x + 1, y + 1) = 255;
    // The block enters as a hard 0 or 255 mask and receives the ramp in place.
    r = RT31CGUsingThomas(mem, smooth, &band, 0, smooth);
  }
  RT31MaskRelease(mem, &band);
  return r;
}

// One region during its clone: ex and ey are the work block's margins, w and h the box size, px
// and py the box's place in the destination. The window and mask are views into memory owned
// elsewhere.
struct Region {
  int32_t ex, ey, w, h, px, py;
  RT31_OFFSCREEN window;  // the image template at the region's box
  ImgMask mask;           // the working mask at the region's box
};

// Loads channel c of the destination around the region into the work block, edge-
// replicating what lies outside the destination, keeps a backup, and pastes.
int32_t InitBlock(const RT31_OFFSCREEN& dst, const Region& g, RT31Block* work, RT31Block* backup, int32_t c) {
  // Destination coordinates of the work block's sample (0, 0); they are negative when the region
  // lies at the left or top edge.
  const int32_t x0 = g.px - g.ex, y0 = g.py - g.ey;
  const int32_t cx0 = Max(x0, 0), cy0 = Max(y0, 0);
  const int32_t cx1 = Min(x0 + work->lWidth, dst.lWidth), cy1 = Min(y0 + work->lHeight, dst.lHeight);
  // A block entirely off the destination has no surroundings to copy, and this error ends the
  // whole clone, not just the region.
  if (cx0 >= cx1 || cy0 >= cy1) return RT31_ERR_PARAM;
  RT31Block part = *work;
  part.pData = BlockAt(*work, cx0 - x0, cy0 - y0);
  part.lWidth = cx1 - cx0, part.lHeight = cy1 - cy0, part.u32Capacity = 0;
  const int32_t r = TransferChannel(dst, cx0, cy0, part, c, true);
  if (r != 0) return r;
  for (int32_t y = 0; y < work->lHeight; ++y) {
    // Takes the nearest loaded sample. With px = 0 and ex = 2, block columns 0 and 1 copy column
    // 2. Filling in place works because the loaded samples serve as sources and are not themselves
    // changed.
    const int32_t sy = Min(Max(y, cy0 - y0), cy1 - y0 - 1);
    for (int32_t x = 0; x < work->lWidth; ++x) {
      const int32_t sx = Min(Max(x, cx0 - x0), cx1 - x0 - 1);
      if (sx != x || sy != y) *BlockAt(*work, x, y) = *BlockAt(*work, sx, sy);
    }
  }
  // The backup has to be taken before the paste: it is the plain destination that MixWithMask
  // fades back to.
  if (backup) {
    for (int32_t y = 0; y < work->lHeight; ++y)
      MMemCpy(BlockAt(*backup, 0, y), BlockAt(*work, 0, y), static_cast<uint32_t>(work->lWidth));
  }
  for (int32_t v = 0; v < g.h; ++v) {
    for (int32_t u = 0; u < g.w; ++u) {
      if (Pasted(g.mask.pData[static_cast<intptr_t>(v) * g.mask.lPitch + u]))
        *BlockAt(*work, g.ex + u, g.ey + v) = *ChannelAt(g.window, c, u, v);
    }
  }
  return RT31_OK;
}

// Weights the solved result by the ramp and the untouched destination by the rest: 255 keeps the
// result, 0 restores the destination. With m = 128, result 200 and destination 100, (25600 + 12700
// + 127) / 255 gives 150.
void MixWithMask(RT31Block* work, const RT31Block& backup, const RT31Block& smooth, const Region& g) {
  for (int32_t y = 0; y < smooth.lHeight; ++y) {
    for (int32_t x = 0; x < smooth.lWidth; ++x) {
      const int32_t bx = g.ex - 1 + x, by = g.ey - 1 + y;
      const int32_t m = *BlockAt(smooth, x, y);
      uint8_t* v = BlockAt(*work, bx, by);
      *v = static_cast<uint8_t>((m * *v + (255 - m) * *BlockAt(backup, bx, by) + 127) / 255);
    }
  }
}

// Only the region's inner part goes back; the margins served as boundary values. Whatever falls
// outside the destination is dropped, and an inner part completely outside counts as success.
int32_t SaveBlock(RT31_OFFSCREEN& dst, const Region& g, const RT31Block& work, int32_t c) {
  const int32_t cx0 = Max(g.px, 0), cy0 = Max(g.py, 0);
  const int32_t cx1 = Min(g.px + g.w, dst.lWidth), cy1 = Min(g.py + g.h, dst.lHeight);
  if (cx0 >= cx1 || cy0 >= cy1) return RT31_OK;
  RT31Block part = work;
  part.pData = BlockAt(work, g.ex + cx0 - g.px, g.ey + cy0 - g.py);
  part.lWidth = cx1 - cx0, part.lHeight = cy1 - cy0, part.u32Capacity = 0;
  return TransferChannel(dst, cx0, cy0, part, c, false);
}

// Mode 1 picks the smallest factor that brings the side to 50 or less by integer division: 50
// gives 1, 101 gives 2 (101 / 2 = 50), and 120 gives 3 (60 is too long, 40 fits). A mode other
// than 0 or 1 gives -1.
int32_t LevelFactor(int32_t mode, int32_t side) {
  if (mode == 0) return 1;
  if (mode != 1) return -1;
  if (side <= kOneLevelSide) return 1;
  int32_t k = 2;
  while (side / k > kOneLevelSide) ++k;
  return k;
}

// Clones one region of the working mask (its box `box`); `tmpl` is the image
// template's window at that box.
int32_t CloneRegion(VsmcEngine* e, const RT31_OFFSCREEN& tmpl, RT31_OFFSCREEN& dst, int32_t x, int32_t y,
                    const Rect& box) {
  MMemMgr mem = e->hMemMgr;
  Region g = {};
  const int32_t cls = ChromaClass(dst.u32Format);
  g.ex = cls != 0 ? 2 : 1;
  g.ey = cls == 2 ? 2 : 1;
  g.w = box.right - box.left, g.h = box.bottom - box.top;
  g.mask = e->mskWork;
  g.mask.pData += static_cast<intptr_t>(box.top) * e->mskWork.lPitch + box.left;
  g.mask.lWidth = g.w, g.mask.lHeight = g.h;
  g.mask.rcMask = {0, 0, g.w, g.h};
  e->lKx = LevelFactor(e->lMode, g.w);
  e->lKy = LevelFactor(e->lMode, g.h);
  // The solver data depends on the mask alone, so it is built once per region and shared by its
  // channels. From here on each step runs only while r is 0, and the releases at the end are
  // reached on every path.
  int32_t r = RT31CreateSampleCloneMsk(mem, &e->stSolver, &g.mask, e->lKx, e->lKy);
  if (r == 0 && e->lBoundary >= 1) r = BoundarySmoothMask(mem, g.mask, e->lBoundary, &e->blkSmooth);
  if (r == 0 && tmpl.u32Format != dst.u32Format) r = RT31_ERR_FORMAT;
  RT31Block work = {}, backup = {};
  if (r == 0) r = RT31B_Create(mem, &work, 0x10, g.w + 2 * g.ex, g.h + 2 * g.ey);
  if (r == 0 && e->lBoundary >= 1) r = RT31B_Create(mem, &backup, 0x10, work.lWidth, work.lHeight);
  if (r == 0) {
    g.px = x + box.left, g.py = y + box.top;
    // Rounds an odd start up to the next pair, 7 to 8, because chroma is stored only at even
    // coordinates. Luma moves along with it, so a region can land one pixel further right or down
    // than asked.
    if (cls == 1 || cls == 2) g.px += g.px & 1;
    if (cls == 2) g.py += g.py & 1;
    g.window = tmpl;
    for (int32_t c = 0; c < Min(Channels(dst.u32Format), 3) && r == 0; ++c) {
      r = InitBlock(dst, g, &work, e->lBoundary >= 1 ? &backup : nullptr, c);
      if (r != 0) break;
      // Input and output are the same view. The order matters: the blend needs the solved values,
      // and the save needs the blended ones.
      RT31Block view = View(work, g.ex, g.ey);
      r = RT31SampleClone_I(mem, &view, &view, &e->stSolver, e->lKx);
      if (r == 0 && e->lBoundary >= 1) MixWithMask(&work, backup, e->blkSmooth, g);
      if (r == 0) r = SaveBlock(dst, g, work, c);
    }
  }
  RT31B_Release(mem, &work);
  RT31B_Release(mem, &backup);
  RT31ReleaseSampleCloneMsk(mem, &e->stSolver);
  // Runs after a failure too. The next region's box, widened to multiples of 4, may overlap this
  // one, and leftover values would be pasted again.
  for (int32_t v = 0; v < g.h; ++v) MMemSet(g.mask.pData + static_cast<intptr_t>(v) * g.mask.lPitch, 0, static_cast<uint32_t>(g.w));
  return r;
}

// The template window at the region's box: a record whose pixel (0, 0) is template pixel (bx, by).
RT31_OFFSCREEN TemplateWindow(const RT31_OFFSCREEN& t, int32_t bx, int32_t by) {
  RT31_OFFSCREEN w = t;
  if (!Planar(t.u32Format) || t.u32Format == 0x10000011u) {
    uint8_t* base = t.pData ? t.pData : t.ppu8Plane[0];
    // Bytes per pixel: 1 for gray, 3 for packed full chroma, 2 for packed pairs. For pairs bx must
    // be even, so that the window starts on a four-byte group; the caller passes multiples of 4.
    const int32_t bpp = t.u32Format == 0x10000011u ? 1 : (ChromaClass(t.u32Format) == 0 ? 3 : 2);
    base += static_cast<intptr_t>(by) * t.lPitch + static_cast<intptr_t>(bx) * bpp;
    if (w.pData) {
      w.pData = base;
    } else {
      w.ppu8Plane[0] = base;
    }
  } else {
    RT31ImgOffset(&w, bx, by);
  }
  w.lWidth = t.lWidth - bx, w.lHeight = t.lHeight - by;
  return w;
}

}  // namespace

extern "C" {

const ModuleVersion* VSMC_GetVersion(void) { return &kVersion; }

RT31_OFFSCREEN* VSMC_TransToInteriorImgFmt(RT31_OFFSCREEN* dst, const RT31_OFFSCREEN* src) {
  static const uint32_t kCodes[16] = {0,           0x10000011u, 0x00500013u, 3,           0x00500013u, 5,
                                      0x20000013u, 0x21000013u, 0x00000013u, 0x30000013u, 0x50000013u, 0x35000013u,
                                      0x51000013u, 0x24000013u, 0x10000013u, 0x52800013u};
  if (!dst || !src) return dst;
  *dst = *src;
  // Short codes 1 to 15, apart from 3 and 5, are translated through the table. Every other value
  // stays, so a record already in the long form passes unchanged. Only the record is copied; the
  // pixels are shared.
  const uint32_t code = src->u32Format;
  if (code >= 1 && code <= 15 && code != 3 && code != 5) dst->u32Format = kCodes[code];
  return dst;
}

// On failed allocation the caller's pointer is null. Zeroed memory means no templates and no
// boundary blending until they are set. The mode is stored unchecked.
int32_t RT31SC_Create(MMemMgr mem, int32_t mode, VsmcEngine** out) {
  if (!out) return VSMC_ERR_NULL;
  auto* e = static_cast<VsmcEngine*>(MMemAlloc(mem, sizeof(VsmcEngine)));
  *out = e;
  if (!e) return RT31_ERR_NO_MEMORY;
  MMemSet(e, 0, sizeof(VsmcEngine));
  e->hMemMgr = mem;
  e->lMode = mode;
  return RT31_OK;
}

int32_t RT31SC_SetMskTemplate(VsmcEngine* e, const RT31_OFFSCREEN* img) {
  if (!e || !img) return VSMC_ERR_NULL;
  // Copies the record but not the pixels, which still belong to the caller.
  e->imgMskTemplate = *img;
  return RT31_OK;
}

int32_t RT31SC_SetImgTemplate(VsmcEngine* e, const RT31_OFFSCREEN* img) {
  if (!e || !img) return VSMC_ERR_NULL;
  e->imgTemplate = *img;
  return RT31_OK;
}

// A width below 1 turns the blending off, and the backup and ramp are then not made.
int32_t RT31SC_SetBoundary(VsmcEngine* e, int32_t width) {
  if (!e) return VSMC_ERR_NULL;
  e->lBoundary = width;
  return RT31_OK;
}

// Accepts null. The memory manager is read out first because the engine that holds it is freed
// last. The templates' pixels are left to the caller.
int32_t RT31SC_Release(VsmcEngine* e) {
  if (!e) return RT31_OK;
  MMemMgr mem = e->hMemMgr;
  MMemFree(mem, e->mskWork.pData);
  RT31ReleaseSampleCloneMsk(mem, &e->stSolver);
  RT31B_Release(mem, &e->blkSmooth);
  MMemFree(mem, e);
  return RT31_OK;
}

int32_t RT31SC_Clone(VsmcEngine* e, const RT31_OFFSCREEN* pSrc, int32_t x, int32_t y, RT31_OFFSCREEN* pDst) {
  if (!e || !pSrc || !pDst) return VSMC_ERR_NULL;
  if (pSrc->lWidth != pDst->lWidth || pSrc->lHeight != pDst->lHeight) return RT31_ERR_MASK_SIZE;
  if (pSrc->u32Format != pDst->u32Format) return RT31_ERR_FORMAT;
  const RT31_OFFSCREEN mt = Interior(e->imgMskTemplate), tmpl = Interior(e->imgTemplate);
  const int32_t mw = mt.lWidth, mh = mt.lHeight;
  // A mask template that was never set has width 0 from creation and stops here.
  if (mw < 1 || mh < 1 || !Row(mt, 0, 0)) return VSMC_ERR_NULL;
  // Every pixel the mask template can paste must exist in the image template.
  if (tmpl.lWidth < mw || tmpl.lHeight < mh) return RT31_ERR_MASK_SIZE;
  if (!Planar(mt.u32Format) && ChromaClass(mt.u32Format) != 0) return RT31_ERR_FORMAT;
  if (!ChannelAccess(mt.u32Format)) return RT31_ERR_FORMAT;
  // Passing the same record twice means working in place. Otherwise the destination first becomes
  // a copy of the source, and the regions are cloned into that copy.
  if (pSrc != pDst) {
    const int32_t r = RT31ImgCpy(pSrc, pDst);
    if (r != 0) return r;
  }
  RT31_OFFSCREEN dst = Interior(*pDst);
  MMemMgr mem = e->hMemMgr;
  // A private copy of the mask's channel 0, which the region search erases as it goes; the
  // template itself is left intact.
  ImgMask src = {};
  int32_t r = RT31MaskCreate(mem, &src, mw, mh);
  if (r == 0) r = RT31MaskCreate(mem, &e->mskWork, mw, mh);
  auto* stack = r == 0 ? static_cast<int16_t*>(MMemAlloc(mem, sizeof(int16_t) * 2u * static_cast<uint32_t>(mw) * static_cast<uint32_t>(mh)))
                       : nullptr;
  if (r == 0 && !stack) r = RT31_ERR_NO_MEMORY;
  if (r == 0) {
    for (int32_t j = 0; j < mh; ++j)
      for (int32_t i = 0; i < mw; ++i) src.pData[static_cast<intptr_t>(j) * src.lPitch + i] = *ChannelAt(mt, 0, i, j);
    src.rcMask = {0, 0, mw, mh};
    RT31MaskSet(&e->mskWork, 0);
    e->mskWork.rcMask = src.rcMask;
  }
  const int64_t capacity = static_cast<int64_t>(mw) * mh;
  int32_t row = 0;
  while (r == 0) {
    int32_t fx = -1, fy = -1;
    for (int32_t j = row; j < mh && fx < 0; ++j) {
      const uint8_t* line = src.pData + static_cast<intptr_t>(j) * src.lPitch;
      for (int32_t i = 0; i < mw; ++i) {
        if (line[i]) {
          fx = i, fy = j;
          break;
        }
      }
    }
    if (fx < 0) break;
    // Rows above fy are empty now and the fill only clears samples, so the next search can skip
    // them. It restarts at fy itself, since that row may hold another region.
    row = fy;
    Rect box = {fx, fy, fx, fy};
    int64_t n = 0;
    stack[0] = static_cast<int16_t>(fx), stack[1] = static_cast<int16_t>(fy), n = 1;
    while (n > 0) {
      const int32_t px = stack[2 * (n - 1)], py = stack[2 * (n - 1) + 1];
      --n;
      uint8_t* v = src.pData + static_cast<intptr_t>(py) * src.lPitch + px;
      // Several neighbours can push the same pixel before it is popped; the later copies find it
      // already cleared.
      if (*v == 0) continue;
      e->mskWork.pData[static_cast<intptr_t>(py) * e->mskWork.lPitch + px] = *v;
      *v = 0;
      box.left = Min(box.left, px), box.right = Max(box.right, px);
      box.top = Min(box.top, py), box.bottom = Max(box.bottom, py);
      const int32_t next[4][2] = {{px, py + 1}, {px - 1, py}, {px + 1, py}, {px, py - 1}};
      for (const auto& q : next) {
        // Keeps the pushes inside the array. A neighbour skipped here stays nonzero in the copy,
        // so it is reached from another pixel or starts a region of its own later.
        if (n >= capacity - 4) break;
        if (q[0] < 0 || q[1] < 0 || q[0] >= mw || q[1] >= mh) continue;
        if (src.pData[static_cast<intptr_t>(q[1]) * src.lPitch + q[0]] == 0) continue;
        stack[2 * n] = static_cast<int16_t>(q[0]), stack[2 * n + 1] = static_cast<int16_t>(q[1]);
        ++n;
      }
    }
    // The box was inclusive until here. Pixels 5..9 by 2..6 become left 4, top 0, right 10, bottom
    // 7; the multiples of 4 keep the template window on whole chroma pairs.
    box.right = Min(box.right + 1, mw), box.bottom = Min(box.bottom + 1, mh);
    box.left &= ~3, box.top &= ~3;
    // Regions run in sequence on the same destination, so a later one loads surroundings that
    // already contain the earlier results.
    r = CloneRegion(e, TemplateWindow(tmpl, box.left, box.top), dst, x, y, box);
  }
  MMemFree(mem, stack);
  RT31MaskRelease(mem, &src);
  RT31MaskRelease(mem, &e->mskWork);
  e->mskWork.lWidth = mw, e->mskWork.lHeight = mh;
  return r;
}

int32_t VSMC_Create(MMemMgr mem, int32_t mode, VsmcEngine** out) { return RT31SC_Create(mem, mode, out); }

int32_t VSMC_SetMskTemplate(VsmcEngine* e, const RT31_OFFSCREEN* img) {
  // Checked before the translation, which would leave the local record unset for a null image.
  if (!img) return VSMC_ERR_NULL;
  RT31_OFFSCREEN t;
  return RT31SC_SetMskTemplate(e, VSMC_TransToInteriorImgFmt(&t, img));
}

int32_t VSMC_SetImgTemplate(VsmcEngine* e, const RT31_OFFSCREEN* img) {
  if (!img) return VSMC_ERR_NULL;
  RT31_OFFSCREEN t;
  return RT31SC_SetImgTemplate(e, VSMC_TransToInteriorImgFmt(&t, img));
}

int32_t VSMC_SetBoundary(VsmcEngine* e, int32_t width) { return RT31SC_SetBoundary(e, width); }

// The last two arguments are ignored. Formats are translated in local records, so the caller's
// keep their codes while the pixel writes reach the caller's memory.
int32_t VSMC_Clone(VsmcEngine* e, const RT31_OFFSCREEN* pSrc, int32_t x, int32_t y, RT31_OFFSCREEN* pDst, int32_t,
                   int32_t) {
  if (!pSrc || !pDst) return VSMC_ERR_NULL;
  RT31_OFFSCREEN s, d;
  VSMC_TransToInteriorImgFmt(&s, pSrc);
  VSMC_TransToInteriorImgFmt(&d, pDst);
  // The same record stays the same record: the clone then works in place.
  return RT31SC_Clone(e, &s, x, y, pSrc == pDst ? &s : &d);
}

int32_t VSMC_Release(VsmcEngine* e) { return RT31SC_Release(e); }

// The block must have the image's full size even for halved chroma, whose samples are repeated to
// fill it.
int32_t RT31ImgLoadChannel(const RT31_OFFSCREEN* img, RT31Block* blk, int32_t c) {
  if (!img || !blk) return RT31_ERR_PARAM;
  if (blk->lWidth != img->lWidth || blk->lHeight != img->lHeight) return RT31_ERR_MASK_SIZE;
  return TransferChannel(Interior(*img), 0, 0, *blk, c, true);
}

// The counterpart of the load: for halved chroma only the samples at even coordinates are stored,
// so changes to the others are lost.
int32_t RT31ImgSaveChannel(RT31_OFFSCREEN* img, const RT31Block* blk, int32_t c) {
  if (!img || !blk) return RT31_ERR_PARAM;
  if (blk->lWidth != img->lWidth || blk->lHeight != img->lHeight) return RT31_ERR_MASK_SIZE;
  RT31_OFFSCREEN i = Interior(*img);
  return TransferChannel(i, 0, 0, *blk, c, false);
}

}  // extern "C"
