// Block and loop pyramids: frames, set-up per level, positions, stepping, release.
#include "rt31_pyramid.h"

#include <algorithm>

#include "rt31_format.h"
#include "rt31_mem.h"

namespace {

// The rectangles hold four margins, so the larger value is taken side by side; this is not the
// union of two areas.
Rect MaxRect(const Rect& a, const Rect& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::max(a.right, b.right),
          std::max(a.bottom, b.bottom)};
}

// Address of the first sample past the left and top margins. Pitch and margins count samples, so
// the sum is scaled to bytes once at the end, and the wide cast keeps the row product from
// overflowing 32 bits.
const uint8_t* ValidStart(const RT31BlockExt& b) {
  const uint32_t bps = rt31::BytesPerSample(b.block.u32Format);
  return static_cast<const uint8_t*>(b.block.pData) +
         (static_cast<intptr_t>(b.ext.top) * b.block.lPitch + b.ext.left) * bps;
}

// Places the Laplacian block (margins lapMargins) inside the Gaussian's buffer so
// that both valid parts start at the same sample.
void ShareBuffer(const RT31BlockExt& g, RT31BlockExt* lap, const Rect& lapMargins) {
  const uint32_t bps = rt31::BytesPerSample(g.block.u32Format);
  // With Gaussian margins of 8, Laplacian margins of 2 and pitch P, the Laplacian starts 6 rows
  // and 6 samples in; its own 2 rows and 2 samples then lead to row 8, column 8, where the
  // Gaussian's valid part starts. The Laplacian margins must not exceed the Gaussian's, or the
  // offset would point before the buffer.
  const intptr_t offset =
      (static_cast<intptr_t>(g.ext.left - lapMargins.left) +
       static_cast<intptr_t>(g.block.lPitch) * (g.ext.top - lapMargins.top)) * bps;
  lap->block.pData = static_cast<uint8_t*>(g.block.pData) + offset;
  lap->block.lPitch = g.block.lPitch;
  // The capacity shrinks by the skipped bytes, so that later size limits are measured from the
  // Laplacian's own start and not from the Gaussian's.
  lap->block.u32Capacity =
      g.block.u32Capacity > offset ? static_cast<uint32_t>(g.block.u32Capacity - offset) : 0;
}

// Chroma scaling of multi-channel formats by the subsampling bits.
struct ChromaScale {
  // 0 keeps chroma at full size, 1 halves the columns, 2 halves columns and rows. Halving drops
  // the remainder, so a margin of 5 becomes 2.
  uint32_t sub;
  int32_t ImageW(int32_t w) const { return sub != 0 ? w / 2 : w; }
  int32_t ImageH(int32_t h) const { return sub == 2 ? h / 2 : h; }
  int32_t W(int32_t v) const { return (sub == 1 || sub == 2) ? v / 2 : v; }
  int32_t H(int32_t v) const { return sub == 2 ? v / 2 : v; }
  Rect Margins(const Rect& r) const { return {W(r.left), H(r.top), W(r.right), H(r.bottom)}; }
  // Full-resolution margins that scale to at least r.
  Rect Unscale(const Rect& r) const {
    // Doubling is undone exactly by Margins: 4 becomes 8 here and 4 again there, with nothing lost
    // to rounding.
    const int32_t sw = (sub == 1 || sub == 2) ? 2 : 1, sh = sub == 2 ? 2 : 1;
    return {r.left * sw, r.top * sh, r.right * sw, r.bottom * sh};
  }
  RT31Size Size(const RT31Size& s) const { return {W(s.lWidth), H(s.lHeight)}; }
};

// Scales a margin from a coarse level to a finer one, capped at 1 << 30 so it can't overflow. The
// shift is tested first, which keeps 30 - shift positive; from 20 on the cap is returned whatever
// v is. 3 shifted by 3 gives 24.
int32_t SaturatingShift(int32_t v, int32_t shift) {
  return shift >= 20 || v >= (1 << (30 - shift)) ? (1 << 30) : v << shift;
}

// Context margins of Gaussian loop k of an n-level loop pyramid. Each level's
// block reaches its context past the valid part, and the next coarser level can
// only be reduced from what it reaches: half of it. A coarser level needs at
// least the minimum margins (carried to the next block) and, for the finer
// Laplacian's expansion, A / 2 + 1 samples past its valid part. The halved
// chain is raised wherever a coarser level would otherwise hold samples that no
// reduction produced, and that the tiles then carried into a later block.
Rect LoopLevelContext(const Rect& C0, const Rect& A, int32_t k, int32_t levels) {
  // Example with a context of 4, minimum margins of 2 and three levels, for level 0: the halved
  // chain runs 4, 2, 1, but level 2 needs 2 samples, which are 2 << 2 = 8 at level 0, so the
  // result is 8 and not 4. own starts as C0, so a level count of zero returns the context
  // unchanged.
  Rect chain = C0, own = C0, need = {0, 0, 0, 0};
  const Rect base = {A.left / 2 + 1, A.top / 2 + 1, A.right / 2 + 1, A.bottom / 2 + 1};
  for (int32_t j = 0; j < levels; ++j) {
    if (j == k) own = chain;
    if (j > k) {
      const Rect req = MaxRect(MaxRect(chain, A), base);
      need = MaxRect(need, {SaturatingShift(req.left, j - k), SaturatingShift(req.top, j - k),
                            SaturatingShift(req.right, j - k), SaturatingShift(req.bottom, j - k)});
    }
    const Rect raised = MaxRect(chain, A);
    chain = {raised.left / 2, raised.top / 2, raised.right / 2, raised.bottom / 2};
  }
  // Level 0 is not the coarse side of an expansion, so only coarser levels get this floor here.
  // RT31PL_Create raises level 0 to A itself in its loop over the levels that have a Laplacian.
  if (k > 0) own = MaxRect(MaxRect(own, A), base);
  return MaxRect(own, need);
}

// Cuts the part of the valid area that hangs over the right or bottom image edge and keeps the
// margins. A valid width of 32 at x = 80 in an image 100 wide loses 32 + 80 - 100 = 12. It only
// reduces, so a block cut here does not grow again at a later position; PlaceEx computes the size
// afresh.
void ShrinkToImage(RT31ChainBlock* b) {
  RT31Block& k = b->blk.block;
  const Rect& e = b->blk.ext;
  k.lWidth -= std::max(0, (k.lWidth - e.left - e.right) + b->x - b->lImageWidth);
  k.lHeight -= std::max(0, (k.lHeight - e.top - e.bottom) + b->y - b->lImageHeight);
}

void PlaceEx(RT31ChainBlock* b, int32_t x, int32_t y, int32_t bw, int32_t bh, int32_t W,
             int32_t H) {
  RT31Block& k = b->blk.block;
  const Rect& e = b->blk.ext;
  b->x = x;
  b->y = y;
  // Starts from the given block size, not from the current one. With margins of 2 on both sides, a
  // 32 wide block at x = 80 in an image of 100 gets 4 + 32 - 12 = 24 columns.
  int32_t width = e.left + e.right + bw - std::max(0, x + bw - W);
  int32_t height = e.top + e.bottom + bh - std::max(0, y + bh - H);
  // Never beyond the buffer the level was set up with.
  width = std::min(width, k.lPitch);
  if (k.u32Capacity != 0 && k.lPitch > 0) {
    const uint32_t bps = std::max<uint32_t>(rt31::BytesPerSample(k.u32Format), 1);
    // Whole rows that fit in the buffer: 4096 bytes at one byte per sample and a pitch of 64 hold
    // 64 rows. A capacity of 0 leaves the height unlimited, and the minimum of 1 for bps avoids a
    // division by zero.
    const int32_t rows = static_cast<int32_t>(k.u32Capacity / bps / static_cast<uint32_t>(k.lPitch));
    height = std::min(height, rows);
  }
  k.lWidth = width;
  k.lHeight = height;
}

}  // namespace

extern "C" {

// This is how sharing is recognised without a stored flag: ShareBuffer makes both valid parts
// start at one address. The answer depends on the current margins of both blocks, so ask before
// either is moved or released. A null buffer in a counts as not shared.
int32_t RT31BE_SameValidStart(const RT31BlockExt* a, const RT31BlockExt* b) {
  return a->block.pData != nullptr && ValidStart(*a) == ValidStart(*b);
}

int32_t RT31PB_CreateFrame(MMemMgr mem, RT31BlockPyramid* pyramid, int32_t levels) {
  // An existing frame is kept as it is, even if levels differs; RT31PB_Init_Ex then checks the
  // request against its capacity.
  if (pyramid->pGaussian != nullptr) return RT31_OK;
  if (levels > 0) {
    // The coarsest level has no Laplacian, so n levels take n Gaussian and n - 1 Laplacian records
    // in one allocation. Three levels give five records, with the Laplacians at 3 and 4.
    // pLaplacian points inside this allocation and must not be freed by itself.
    const uint32_t bytes = static_cast<uint32_t>(2 * levels - 1) * sizeof(RT31ChainBlock);
    auto* frame = static_cast<RT31ChainBlock*>(RT31JMemAlloc(mem, bytes));
    if (frame == nullptr) return RT31_ERR_NO_MEMORY;
    // Zeroed records have null buffers, so a level that was never set up is not taken for a shared
    // one on release.
    RT31JMemSet(frame, 0, bytes);
    pyramid->pGaussian = frame;
    pyramid->pLaplacian = frame + levels;
  }
  pyramid->lLevels = levels;
  pyramid->lCapacity = std::max(levels, 0);
  return RT31_OK;
}

int32_t RT31IPB_CreateFrame(MMemMgr mem, RT31ImgBlockPyramid* pyramid, int32_t channels,
                            int32_t levels0, int32_t levelsOther) {
  if (pyramid->pPyramids != nullptr) return RT31_OK;
  if (channels <= 0) return RT31_ERR_PARAM;
  const uint32_t bytes = static_cast<uint32_t>(channels) * sizeof(RT31BlockPyramid);
  auto* arr = static_cast<RT31BlockPyramid*>(RT31JMemAlloc(mem, bytes));
  if (arr == nullptr) return RT31_ERR_NO_MEMORY;
  RT31JMemSet(arr, 0, bytes);
  // Attached before the channels get their frames, so that after a failure in the loop
  // RT31IPB_Release still finds and frees what was allocated.
  pyramid->pPyramids = arr;
  pyramid->lChannels = channels;
  pyramid->lCapacity = channels;
  for (int32_t c = 0; c < channels; ++c) {
    const int32_t r = RT31PB_CreateFrame(mem, &arr[c], c == 0 ? levels0 : levelsOther);
    if (r != RT31_OK) return r;
  }
  return RT31_OK;
}

// Frees the records only. Sample buffers have to be released before, since their only pointers are
// in these records.
void RT31PB_ReleaseFrame(MMemMgr mem, RT31BlockPyramid* pyramid) {
  if (pyramid->pGaussian != nullptr) RT31JMemFree(mem, pyramid->pGaussian);
  pyramid->lLevels = 0;
  pyramid->lCapacity = 0;
  pyramid->pGaussian = nullptr;
  pyramid->pLaplacian = nullptr;
}

void RT31IPB_ReleaseFrame(MMemMgr mem, RT31ImgBlockPyramid* pyramid) {
  // Goes by capacity and not by lChannels, which RT31IPB_Init_Ex may have lowered while the
  // further frames still exist.
  for (int32_t c = 0; c < pyramid->lCapacity && pyramid->pPyramids; ++c) {
    RT31PB_ReleaseFrame(mem, &pyramid->pPyramids[c]);
  }
  if (pyramid->pPyramids != nullptr) RT31JMemFree(mem, pyramid->pPyramids);
  pyramid->lChannels = 0;
  pyramid->lCapacity = 0;
  pyramid->pPyramids = nullptr;
}

int32_t RT31PB_Init_Ex(MMemMgr mem, RT31BlockPyramid* pyramid, uint32_t format, int32_t width,
                       int32_t height, const RT31Size* blockSize, const Rect* margins,
                       const Rect* minMargins, int32_t levels, int32_t share) {
  // A channel without levels is valid and needs no frame.
  if (levels < 1) return RT31_OK;
  if (pyramid->pGaussian == nullptr || levels > pyramid->lCapacity) return RT31_ERR_PARAM;
  const Rect zero = {0, 0, 0, 0};
  Rect E = margins ? *margins : zero;
  const Rect M = minMargins ? *minMargins : zero;
  RT31Size B = blockSize ? *blockSize : RT31Size{width, height};
  pyramid->lLevels = levels;
  for (int32_t k = 0; k < levels - 1; ++k) {
    // Raised at each level, so the Laplacian's margins M always fit inside the Gaussian's, as
    // ShareBuffer requires.
    E = MaxRect(E, M);
    RT31ChainBlock* g = &pyramid->pGaussian[k];
    RT31ChainBlock* l = &pyramid->pLaplacian[k];
    int32_t r = RT31CB_Init_Ex(mem, g, format, &E, &B, width, height);
    if (r != RT31_OK) return r;
    // Has to stand between the two set-ups: it reads the buffer, pitch and margins that the
    // Gaussian now has, and the Laplacian's set-up must start with the borrowed pointer in place.
    if (share != 0) ShareBuffer(g->blk, &l->blk, M);
    r = RT31CB_Init_Ex(mem, l, format + 0x100, &M, &B, width, height);
    if (r != RT31_OK) return r;
    // Image and block sizes round up, so an odd last column keeps a coarse sample: 5 becomes 3,
    // then 2.
    width = (width + 1) >> 1;
    height = (height + 1) >> 1;
    B = {(B.lWidth + 1) >> 1, (B.lHeight + 1) >> 1};
    // Left and top margins round down, right and bottom round up: 5 on every side becomes 2 and 3.
    E = {E.left / 2, E.top / 2, (E.right + 1) / 2, (E.bottom + 1) / 2};
  }
  E = MaxRect(E, M);
  return RT31CB_Init_Ex(mem, &pyramid->pGaussian[levels - 1], format, &E, &B, width, height);
}

int32_t RT31PB_Create(MMemMgr mem, RT31BlockPyramid* pyramid, uint32_t format, int32_t width,
                      int32_t height, const RT31Size* blockSize, const Rect* margins,
                      const Rect* minMargins, int32_t levels, int32_t share) {
  // Makes no frame of its own. RT31PB_CreateFrame must have run, or a request for one or more
  // levels returns RT31_ERR_PARAM.
  return RT31PB_Init_Ex(mem, pyramid, format, width, height, blockSize, margins, minMargins,
                        levels, share);
}

static int32_t InitChannels(MMemMgr mem, RT31ImgBlockPyramid* pyramid, uint32_t format,
                            int32_t width, int32_t height, const RT31Size* blockSize,
                            const Rect* margins, const Rect* minMargins, int32_t levels0,
                            int32_t levelsOther, int32_t share) {
  // Each pyramid holds a single channel, so the channel count in the low four bits is cleared,
  // together with the bits above the lowest sixteen.
  const uint32_t blockFormat = format & 0xFFF0u;
  int32_t r = RT31PB_Init_Ex(mem, &pyramid->pPyramids[0], blockFormat, width, height, blockSize,
                             margins, minMargins, levels0, share);
  if (r != RT31_OK) return r;
  const ChromaScale cs = {rt31::Subsampling(format)};
  for (int32_t c = 1; c < pyramid->lChannels; ++c) {
    RT31Size bs;
    Rect m;
    if (blockSize) bs = cs.Size(*blockSize);
    if (margins) m = cs.Margins(*margins);
    // Null pointers are passed on as null, so the defaults (the whole image, no margins) are taken
    // in the channel's own size. The minimum margins are not scaled: they are a floor in samples
    // of whichever channel uses them.
    r = RT31PB_Init_Ex(mem, &pyramid->pPyramids[c], blockFormat, cs.ImageW(width),
                       cs.ImageH(height), blockSize ? &bs : nullptr, margins ? &m : nullptr,
                       minMargins, levelsOther, share);
    if (r != RT31_OK) return r;
  }
  return RT31_OK;
}

int32_t RT31IPB_Init_Ex(MMemMgr mem, RT31ImgBlockPyramid* pyramid, uint32_t format, int32_t width,
                        int32_t height, const RT31Size* blockSize, const Rect* margins,
                        const Rect* minMargins, int32_t levels0, int32_t levelsOther,
                        int32_t share) {
  const int32_t channels = levelsOther < 1 ? 1 : static_cast<int32_t>(format & 15u);
  // An existing frame can be set up again with fewer channels or levels without allocating
  // records. The capacities stay as created, so a later call may go up to them again and the
  // release still reaches every record.
  if (pyramid->pPyramids != nullptr) {
    if (channels > pyramid->lCapacity) return RT31_ERR_PARAM;
    pyramid->lChannels = channels;
    for (int32_t c = 0; c < channels; ++c) {
      const int32_t levels = c == 0 ? levels0 : levelsOther;
      if (levels > pyramid->pPyramids[c].lCapacity) return RT31_ERR_PARAM;
      pyramid->pPyramids[c].lLevels = levels;
    }
  } else {
    const int32_t r = RT31IPB_CreateFrame(mem, pyramid, channels, levels0, levelsOther);
    if (r != RT31_OK) return r;
  }
  return InitChannels(mem, pyramid, format, width, height, blockSize, margins, minMargins,
                      levels0, levelsOther, share);
}

int32_t RT31IPB_Create(MMemMgr mem, RT31ImgBlockPyramid* pyramid, uint32_t format, int32_t width,
                       int32_t height, const RT31Size* blockSize, const Rect* margins,
                       const Rect* minMargins, int32_t levels0, int32_t levelsOther,
                       int32_t share) {
  // Must match the channel count in RT31IPB_Init_Ex, which would otherwise refuse the frame just
  // made. On failure nothing is freed here; what was allocated stays attached for RT31IPB_Release.
  const int32_t channels = levelsOther < 1 ? 1 : static_cast<int32_t>(format & 15u);
  const int32_t r = RT31IPB_CreateFrame(mem, pyramid, channels, levels0, levelsOther);
  if (r != RT31_OK) return r;
  return RT31IPB_Init_Ex(mem, pyramid, format, width, height, blockSize, margins, minMargins,
                         levels0, levelsOther, share);
}

void RT31PB_Release(MMemMgr mem, RT31BlockPyramid* pyramid) {
  if (pyramid == nullptr) return;
  // Capacity, not lLevels: a set-up with fewer levels may have left buffers in the deeper records
  // from an earlier one.
  const int32_t n = pyramid->lCapacity;
  if (pyramid->pGaussian != nullptr) {
    for (int32_t k = 0; k + 1 < n; ++k) {
      RT31ChainBlock* g = &pyramid->pGaussian[k];
      RT31ChainBlock* l = &pyramid->pLaplacian[k];
      // Asked before the Gaussian is released, because the comparison needs its buffer pointer.
      const bool shared = RT31BE_SameValidStart(&g->blk, &l->blk) != 0;
      RT31CB_Release(mem, g);
      // The samples belong to the Gaussian and are already released, so the Laplacian only drops
      // its pointer; releasing it as well would free the same buffer twice.
      if (shared) {
        l->blk.block.pData = nullptr;
      } else {
        RT31CB_Release(mem, l);
      }
    }
    if (n > 0) RT31CB_Release(mem, &pyramid->pGaussian[n - 1]);
  }
  RT31PB_ReleaseFrame(mem, pyramid);
}

void RT31IPB_Release(MMemMgr mem, RT31ImgBlockPyramid* pyramid) {
  if (pyramid == nullptr) return;
  for (int32_t c = 0; c < pyramid->lCapacity && pyramid->pPyramids; ++c) {
    RT31PB_Release(mem, &pyramid->pPyramids[c]);
  }
  RT31IPB_ReleaseFrame(mem, pyramid);
}

int32_t RT31PL_Create(MMemMgr mem, RT31LoopPyramid* pyramid, uint32_t format, int32_t width,
                      int32_t height, const RT31Size* blockSize, const Rect* loopRect,
                      const Rect* contextMargins, const Rect* minMargins, int32_t levels,
                      int32_t share) {
  if (levels < 1) return RT31_OK;
  const uint32_t bytes = static_cast<uint32_t>(2 * levels - 1) * sizeof(RT31BlockLoop);
  // Unlike RT31PB_CreateFrame this does not look for an existing frame, so a pyramid still holding
  // one must be released first or its records are lost.
  auto* frame = static_cast<RT31BlockLoop*>(RT31JMemAlloc(mem, bytes));
  if (frame == nullptr) return RT31_ERR_NO_MEMORY;
  RT31JMemSet(frame, 0, bytes);
  pyramid->lLevels = levels;
  pyramid->lCapacity = levels;
  pyramid->pGaussian = frame;
  pyramid->pLaplacian = frame + levels;
  const Rect zero = {0, 0, 0, 0};
  const Rect C0 = contextMargins ? *contextMargins : zero;
  const Rect A = minMargins ? *minMargins : zero;
  RT31Size B = blockSize ? *blockSize : RT31Size{width, height};
  Rect R = loopRect ? *loopRect : Rect{0, 0, width, height};
  for (int32_t k = 0; k < levels - 1; ++k) {
    // The floor A keeps the Laplacian's margins inside the Gaussian's, which the shared buffer
    // needs also at level 0.
    const Rect C = MaxRect(LoopLevelContext(C0, A, k, levels), A);
    RT31BlockLoop* g = &pyramid->pGaussian[k];
    RT31BlockLoop* l = &pyramid->pLaplacian[k];
    int32_t r = RT31CL_Create(mem, g, &B, &R, &A, &C, format, width, height);
    if (r != RT31_OK) return r;
    if (share != 0) ShareBuffer(g->chain.blk, &l->chain.blk, A);
    // The Laplacian gets A as its context too: it carries no more than the minimum margins, while
    // the Gaussian reaches out to C.
    r = RT31CL_Create(mem, l, &B, &R, &A, &A, format + 0x100, width, height);
    if (r != RT31_OK) return r;
    // The edges round up like the image size, so a rectangle over the whole image still covers it
    // on each level: 75 becomes 38 for both.
    R = {(R.left + 1) >> 1, (R.top + 1) >> 1, (R.right + 1) >> 1, (R.bottom + 1) >> 1};
    B = {(B.lWidth + 1) >> 1, (B.lHeight + 1) >> 1};
    width = (width + 1) >> 1;
    height = (height + 1) >> 1;
  }
  const Rect C = LoopLevelContext(C0, A, levels - 1, levels);
  return RT31CL_Create(mem, &pyramid->pGaussian[levels - 1], &B, &R, &A, &C, format, width,
                       height);
}

int32_t RT31IPL_Create(MMemMgr mem, RT31ImgLoopPyramid* pyramid, uint32_t format, int32_t width,
                       int32_t height, const RT31Size* blockSize, const Rect* loopRect,
                       const Rect* contextMargins, const Rect* minMargins, int32_t levels0,
                       int32_t levelsOther, int32_t share) {
  // The channel count comes from the format alone, so there is no luma-only form as in the block
  // pyramid.
  const int32_t channels = static_cast<int32_t>(format & 15u);
  if (channels <= 0) return RT31_ERR_PARAM;
  const uint32_t bytes = static_cast<uint32_t>(channels) * sizeof(RT31LoopPyramid);
  auto* arr = static_cast<RT31LoopPyramid*>(RT31JMemAlloc(mem, bytes));
  if (arr == nullptr) return RT31_ERR_NO_MEMORY;
  RT31JMemSet(arr, 0, bytes);
  pyramid->lChannels = channels;
  pyramid->pPyramids = arr;
  const uint32_t blockFormat = format & 0xFFF0u;
  const ChromaScale cs = {rt31::Subsampling(format)};
  // Interleaved layouts move every channel through channel 0's fresh part, so the
  // level-0 contexts keep the subsampling ratio: whatever context a pyramid needs
  // (see LoopLevelContext) is given to all channels at once.
  const Rect zero = {0, 0, 0, 0};
  const Rect A = minMargins ? *minMargins : zero;
  Rect ctx = contextMargins ? *contextMargins : zero;
  ctx = LoopLevelContext(ctx, A, 0, levels0);
  // Example for YUYV columns with a context of 8, minimum margins of 2 and three levels: luma is
  // content with 8, but chroma's 4 must grow to 8 for its coarsest level. Unscale turns that into
  // 16, so luma gets 16 and chroma 8, and the ratio of 2 holds.
  if (channels > 1) ctx = MaxRect(ctx, cs.Unscale(LoopLevelContext(cs.Margins(ctx), A, 0, levelsOther)));
  int32_t r = RT31PL_Create(mem, &arr[0], blockFormat, width, height, blockSize, loopRect, &ctx,
                            minMargins, levels0, share);
  if (r != RT31_OK) return r;
  const Rect cm = cs.Margins(ctx);
  for (int32_t c = 1; c < channels; ++c) {
    RT31Size bs;
    Rect lr;
    if (blockSize) bs = cs.Size(*blockSize);
    // Margins halves the four numbers alike, so it also serves for edges: {0, 0, 64, 48} becomes
    // {0, 0, 32, 48} when only columns are halved.
    if (loopRect) lr = cs.Margins(*loopRect);
    r = RT31PL_Create(mem, &arr[c], blockFormat, cs.ImageW(width), cs.ImageH(height),
                      blockSize ? &bs : nullptr, loopRect ? &lr : nullptr, &cm, minMargins,
                      levelsOther, share);
    if (r != RT31_OK) return r;
  }
  return RT31_OK;
}

// share must be the value given at creation, as it alone decides who owns the Laplacian buffers. A
// pyramid whose frame was never allocated is left alone.
void RT31PL_Release(MMemMgr mem, RT31LoopPyramid* pyramid, int32_t share) {
  if (pyramid == nullptr || pyramid->pGaussian == nullptr) return;
  const int32_t n = pyramid->lCapacity;
  RT31CL_Release(mem, &pyramid->pGaussian[n - 1]);
  for (int32_t k = n - 2; k >= 0; --k) {
    RT31CL_Release(mem, &pyramid->pGaussian[k]);
    RT31BlockLoop* l = &pyramid->pLaplacian[k];
    if (share == 0) {
      RT31CL_Release(mem, l);
    } else {
      // Even with a shared sample buffer the Laplacian loop has tiles of its own to free. The
      // buffer itself went with the Gaussian, so only the pointer is cleared.
      RT31LT_Release(mem, &l->state.tiles);
      l->chain.blk.block.pData = nullptr;
    }
  }
  RT31JMemFree(mem, pyramid->pGaussian);
  pyramid->lLevels = 0;
  pyramid->lCapacity = 0;
  pyramid->pGaussian = nullptr;
  pyramid->pLaplacian = nullptr;
}

void RT31IPL_Release(MMemMgr mem, RT31ImgLoopPyramid* pyramid, int32_t share) {
  if (pyramid == nullptr || pyramid->pPyramids == nullptr) return;
  // The array was zeroed at creation, so a channel that was not reached before a failure has no
  // frame and is skipped by RT31PL_Release.
  for (int32_t c = pyramid->lChannels - 1; c >= 0; --c) {
    RT31PL_Release(mem, &pyramid->pPyramids[c], share);
  }
  RT31JMemFree(mem, pyramid->pPyramids);
  pyramid->lChannels = 0;
  pyramid->pPyramids = nullptr;
}

void RT31PB_SetPos(RT31BlockPyramid* pyramid, int32_t x, int32_t y) {
  for (int32_t k = 0; k < pyramid->lLevels; ++k) {
    // The coarsest level has no Laplacian record; reading pLaplacian there would run past the end
    // of the frame.
    RT31ChainBlock* blocks[2] = {&pyramid->pGaussian[k],
                                 k + 1 < pyramid->lLevels ? &pyramid->pLaplacian[k] : nullptr};
    for (RT31ChainBlock* b : blocks) {
      if (b == nullptr) continue;
      // The shift rounds down: x = 10 gives 5 at level 1 and 2 at level 2, which stands for fine
      // column 8. Only multiples of 1 << k keep level k exactly under the fine block.
      b->x = x >> k;
      b->y = y >> k;
      ShrinkToImage(b);
    }
  }
}

void RT31PB_SetPosEx(RT31BlockPyramid* pyramid, int32_t x, int32_t y, int32_t blockWidth,
                     int32_t blockHeight, int32_t imageWidth, int32_t imageHeight) {
  int32_t W = imageWidth, H = imageHeight;
  for (int32_t k = 0; k < pyramid->lLevels; ++k) {
    const int32_t bw = blockWidth >> k, bh = blockHeight >> k;
    PlaceEx(&pyramid->pGaussian[k], x >> k, y >> k, bw, bh, W, H);
    if (k + 1 < pyramid->lLevels) PlaceEx(&pyramid->pLaplacian[k], x >> k, y >> k, bw, bh, W, H);
    // Rounded up as in the set-up, 75 to 38 to 19, so the overhang is measured against the same
    // coarse image the level was made for.
    W = (W + 1) >> 1;
    H = (H + 1) >> 1;
  }
}

void RT31IPB_SetPos(RT31ImgBlockPyramid* pyramid, int32_t x, int32_t y) {
  RT31BlockPyramid* p0 = &pyramid->pPyramids[0];
  RT31PB_SetPos(p0, x, y);
  const int32_t w0 = p0->lLevels > 0 ? p0->pGaussian[0].lImageWidth : 0;
  const int32_t h0 = p0->lLevels > 0 ? p0->pGaussian[0].lImageHeight : 0;
  for (int32_t c = 1; c < pyramid->lChannels; ++c) {
    RT31BlockPyramid* p = &pyramid->pPyramids[c];
    if (p->lLevels <= 0) continue;
    const RT31ChainBlock& g = p->pGaussian[0];
    // The pyramid stores no format, so the subsampling is read from the image sizes: with luma
    // 64x48 and chroma 32x48, x is halved and y is kept.
    RT31PB_SetPos(p, g.lImageWidth == w0 / 2 ? x / 2 : x, g.lImageHeight == h0 / 2 ? y / 2 : y);
  }
}

int32_t RT31IPB_SetPosEx(RT31ImgBlockPyramid* pyramid, int32_t x, int32_t y, int32_t blockWidth,
                         int32_t blockHeight, int32_t imageWidth, int32_t imageHeight) {
  // The return value is 1 on both paths, also when channel 0 has no levels and nothing is placed,
  // so it tells the caller nothing about success.
  const RT31BlockPyramid* p0 = &pyramid->pPyramids[0];
  if (p0->lLevels <= 0) return 1;
  const int32_t w0 = p0->pGaussian[0].lImageWidth, h0 = p0->pGaussian[0].lImageHeight;
  for (int32_t c = 0; c < pyramid->lChannels; ++c) {
    RT31BlockPyramid* p = &pyramid->pPyramids[c];
    if (p->lLevels <= 0) continue;
    // The ratio comes from the sizes at set-up, 64 / 32 = 2, and is then applied to the image size
    // passed in. The inner minimum avoids a division by zero, the outer one a ratio of zero for a
    // channel larger than luma. Channel 0 gets 1.
    const int32_t sx = std::max(1, w0 / std::max(1, p->pGaussian[0].lImageWidth));
    const int32_t sy = std::max(1, h0 / std::max(1, p->pGaussian[0].lImageHeight));
    RT31PB_SetPosEx(p, x / sx, y / sy, blockWidth / sx, blockHeight / sy, imageWidth / sx,
                    imageHeight / sy);
  }
  return 1;
}

int32_t RT31PL_LoopNext(RT31LoopPyramid* pyramid) {
  const int32_t n = pyramid->lLevels;
  if (n <= 0) return 0;
  // The coarsest level's result is the one returned, so it decides when the caller's loop ends.
  // The finer levels step in the same call whatever it is, which keeps the levels at the same
  // block.
  const int32_t r = RT31CL_LoopNext(&pyramid->pGaussian[n - 1]);
  for (int32_t k = 0; k < n - 1; ++k) {
    RT31BlockLoop* g = &pyramid->pGaussian[k];
    RT31BlockLoop* l = &pyramid->pLaplacian[k];
    // Asked before the Gaussian steps, because its new margins move its valid start and the two
    // addresses would no longer match.
    const bool shared = RT31BE_SameValidStart(&g->chain.blk, &l->chain.blk) != 0;
    // The Laplacian shape is checked against the buffer after re-placing it.
    RT31CL_LoopNext(g);
    if (shared) {
      Point p = {l->chain.x, l->chain.y};
      const Point step = {l->state.lStepX, l->state.lStepY};
      // At the end of the loop the Laplacian keeps its last position and shape.
      if (RT31LoopNext(&p, &step, &l->state.loopRect)) {
        l->chain.x = p.x;
        l->chain.y = p.y;
        // The block is clipped at the loop rectangle: from x = 48 with a step of 32 and a right
        // edge of 64, the width is 16.
        const Rect br = {p.x, p.y, std::min(p.x + step.x, l->state.loopRect.right),
                         std::min(p.y + step.y, l->state.loopRect.bottom)};
        Rect m;
        RT31UpdateLoopExt(&m, l->chain.lImageWidth, l->chain.lImageHeight, &br,
                          &l->state.loopRect, &l->state.minExt, &l->state.ctxExt);
        l->chain.blk.ext = m;
        // The margins can change at each position, so the Laplacian's start is worked out again
        // from the Gaussian's new ones. It must come after the Gaussian's step and before
        // RT31BE_Init, which has to see the new pointer and remaining capacity.
        ShareBuffer(g->chain.blk, &l->chain.blk, m);
        RT31BE_Init(&l->chain.blk, l->chain.blk.block.u32Format, &m, br.right - br.left,
                    br.bottom - br.top);
      }
    } else {
      RT31CL_LoopNext(l);
    }
  }
  return r;
}

int32_t RT31IPL_LoopNext(RT31ImgLoopPyramid* pyramid) {
  if (pyramid->lChannels <= 0) return 0;
  const int32_t r = RT31PL_LoopNext(&pyramid->pPyramids[0]);
  // The other channels step exactly once per call whatever channel 0 returned, and their own
  // results are dropped. Channel 0 alone ends the loop, so the channels must divide their images
  // into the same number of blocks.
  for (int32_t c = pyramid->lChannels - 1; c >= 1; --c) RT31PL_LoopNext(&pyramid->pPyramids[c]);
  return r;
}

}  // extern "C"
