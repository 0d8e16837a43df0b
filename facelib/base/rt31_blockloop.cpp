// Block-loop framework: creation, stepping, fresh and carried parts, tiles.
#include "rt31_blockloop.h"

#include <algorithm>

#include "rt31_format.h"
#include "rt31_mem.h"
#include "rt31_pyr_kernels.h"

namespace {

// Takes the larger margin side by side; RT31CL_Create uses it so that context margins are never
// below the minimum ones, which the tile sizes rely on.
Rect MaxRect(const Rect& a, const Rect& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::max(a.right, b.right),
          std::max(a.bottom, b.bottom)};
}

// The pitch counts samples, so scaling by bps comes last. The row product is formed in intptr_t to
// keep large offsets out of 32-bit arithmetic.
uint8_t* Sample(void* base, int32_t pitch, int32_t x, int32_t y, uint32_t bps) {
  return static_cast<uint8_t*>(base) + (static_cast<intptr_t>(y) * pitch + x) * bps;
}

// Block rectangle at the loop's current position.
Rect CurrentBlockRect(const RT31BlockLoop* loop) {
  const RT31LoopState& s = loop->state;
  // Blocks in the last column and row are cut at the loop rectangle: at x 99 with step 32 and
  // right edge 103 the block is 4 wide.
  return {loop->chain.x, loop->chain.y, std::min(loop->chain.x + s.lStepX, s.loopRect.right),
          std::min(loop->chain.y + s.lStepY, s.loopRect.bottom)};
}

}  // namespace

extern "C" {

// Left and top margins reach for context only in the first column or row; later blocks receive it
// from the tiles and keep the minimum. Right and bottom reach out as far as the image has samples.
// With minimum 1 and context 4, a first block at x 10 gets 4 on the left, one at x 0 gets 1.
Rect* RT31UpdateLoopExt(Rect* out, int32_t imageWidth, int32_t imageHeight, const Rect* blockRect,
                        const Rect* loopRect, const Rect* minMargins, const Rect* contextMargins) {
  const Rect& A = *minMargins;
  const Rect& C = *contextMargins;
  out->left = blockRect->left == loopRect->left
                  ? std::max(A.left, std::min(blockRect->left, C.left))
                  : A.left;
  out->top = blockRect->top == loopRect->top ? std::max(A.top, std::min(blockRect->top, C.top))
                                             : A.top;
  out->right = std::max(A.right, std::min(imageWidth - blockRect->right, C.right));
  out->bottom = std::max(A.bottom, std::min(imageHeight - blockRect->bottom, C.bottom));
  return out;
}

int32_t RT31LoopNext(Point* point, const Point* step, const Rect* rect) {
  // The step is tried on a copy, which is why the caller keeps the last valid position when the
  // end is reached.
  Point p = *point;
  p.x += step->x;
  if (p.x >= rect->right) {
    p.y += step->y;
    if (p.y >= rect->bottom) return 0;
    p.x = rect->left;
  }
  *point = p;
  return 1;
}

// The tiles are cleared before the first allocation, so after a failure RT31LT_Release finds
// either a real pointer or null. A failed top tile leaves the left one allocated for the caller to
// release.
int32_t RT31LT_Create(MMemMgr mem, RT31LoopTiles* tiles, uint32_t format, int32_t leftWidth,
                      int32_t leftHeight, int32_t topWidth, int32_t topHeight) {
  const uint32_t bps = rt31::BytesPerSample(format);
  *tiles = RT31LoopTiles{};
  tiles->lLeftPitch = static_cast<int32_t>(RT31JMemLength(static_cast<uint32_t>(std::max(leftWidth, 0))));
  tiles->lTopPitch = static_cast<int32_t>(RT31JMemLength(static_cast<uint32_t>(std::max(topWidth, 0))));
  // Zero-sized tiles (no context) are not allocated: nothing is ever copied.
  const uint32_t leftBytes = static_cast<uint32_t>(tiles->lLeftPitch) * static_cast<uint32_t>(std::max(leftHeight, 0)) * bps;
  const uint32_t topBytes = static_cast<uint32_t>(tiles->lTopPitch) * static_cast<uint32_t>(std::max(topHeight, 0)) * bps;
  if (leftBytes != 0) {
    tiles->pLeft = RT31JMemAlloc(mem, leftBytes);
    if (tiles->pLeft == nullptr) return RT31_ERR_NO_MEMORY;
    RT31JMemSet(tiles->pLeft, 0, leftBytes);
  }
  if (topBytes != 0) {
    tiles->pTop = RT31JMemAlloc(mem, topBytes);
    if (tiles->pTop == nullptr) return RT31_ERR_NO_MEMORY;
    RT31JMemSet(tiles->pTop, 0, topBytes);
  }
  return RT31_OK;
}

// The pointers are nulled after freeing, so a repeated release frees nothing.
void RT31LT_Release(MMemMgr mem, RT31LoopTiles* tiles) {
  if (tiles == nullptr) return;
  if (tiles->pLeft != nullptr) RT31JMemFree(mem, tiles->pLeft);
  if (tiles->pTop != nullptr) RT31JMemFree(mem, tiles->pTop);
  tiles->pLeft = nullptr;
  tiles->pTop = nullptr;
}

// The step is cut to the first block, so an oversized block size gives a single block. The first
// block has the full step and the largest margins of the loop, which means that a buffer sized for
// it has room for each later block.
int32_t RT31CL_Create(MMemMgr mem, RT31BlockLoop* loop, const RT31Size* blockSize,
                      const Rect* loopRect, const Rect* minMargins, const Rect* contextMargins,
                      uint32_t format, int32_t imageWidth, int32_t imageHeight) {
  const RT31Size B = blockSize ? *blockSize : RT31Size{imageWidth, imageHeight};
  const Rect R = loopRect ? *loopRect : Rect{0, 0, imageWidth, imageHeight};
  const Rect zero = {0, 0, 0, 0};
  const Rect A = minMargins ? *minMargins : zero;
  const Rect C = MaxRect(contextMargins ? *contextMargins : zero, A);
  const Rect first = {R.left, R.top, std::min(R.left + B.lWidth, R.right),
                      std::min(R.top + B.lHeight, R.bottom)};
  Rect margins;
  RT31UpdateLoopExt(&margins, imageWidth, imageHeight, &first, &R, &A, &C);
  RT31LoopState& s = loop->state;
  s.lStepX = std::min(B.lWidth, first.right - first.left);
  s.lStepY = std::min(B.lHeight, first.bottom - first.top);
  const RT31Size size = {s.lStepX, s.lStepY};
  int32_t r = RT31CB_Init_Ex(mem, &loop->chain, format, &margins, &size, imageWidth, imageHeight);
  s.minExt = A;
  s.ctxExt = C;
  s.loopRect = R;
  loop->chain.x = R.left;
  loop->chain.y = R.top;
  if (r != RT31_OK) return r;
  // A left exchange needs minimum-left plus context-right columns, a top exchange minimum-top plus
  // context-bottom rows. Context is at least the minimum, so these sizes hold both. The top tile
  // spans the loop width because it collects the bottom rows of a whole row of blocks.
  return RT31LT_Create(mem, &s.tiles, format, C.left + C.right, loop->chain.blk.block.lHeight,
                       C.left + C.right + R.right - R.left, C.top + C.bottom);
}

void RT31CL_Release(MMemMgr mem, RT31BlockLoop* loop) {
  if (loop == nullptr) return;
  RT31LT_Release(mem, &loop->state.tiles);
  RT31CB_Release(mem, &loop->chain);
}

int32_t RT31CL_LoopNext(RT31BlockLoop* loop) {
  RT31LoopState& s = loop->state;
  Point p = {loop->chain.x, loop->chain.y};
  const Point step = {s.lStepX, s.lStepY};
  if (!RT31LoopNext(&p, &step, &s.loopRect)) return 0;
  loop->chain.x = p.x;
  loop->chain.y = p.y;
  // Margins depend on the position, so they are derived only after the move, and the block is then
  // set up again with its new size.
  const Rect br = CurrentBlockRect(loop);
  Rect margins;
  RT31UpdateLoopExt(&margins, loop->chain.lImageWidth, loop->chain.lImageHeight, &br,
                    &s.loopRect, &s.minExt, &s.ctxExt);
  RT31BE_Init(&loop->chain.blk, loop->chain.blk.block.u32Format, &margins, br.right - br.left,
              br.bottom - br.top);
  return 1;
}

// Gives the first image column and row that no earlier block has supplied. The previous block
// reached ctxExt.right columns past its end, which is this block's x: at x 8 with context 4,
// columns up to 11 are carried and fresh ones start at 12.
Point* RT31CL_GetLoopLT(Point* out, const RT31BlockLoop* loop) {
  const RT31ChainBlock& c = loop->chain;
  const RT31LoopState& s = loop->state;
  out->x = c.x <= s.loopRect.left ? std::max(0, c.x - c.blk.ext.left) : c.x + s.ctxExt.right;
  out->y = c.y <= s.loopRect.top ? std::max(0, c.y - c.blk.ext.top) : c.y + s.ctxExt.bottom;
  return out;
}

// Describes the still unfilled part of the block. It is a struct copy that works on the loop's own
// buffer, so it must not be released.
RT31ChainBlock* RT31CL_GetLoopValid(RT31ChainBlock* out, const RT31BlockLoop* loop) {
  const RT31ChainBlock& c = loop->chain;
  Point lt;
  RT31CL_GetLoopLT(&lt, loop);
  *out = c;
  RT31CB_OffSetValidRect(out, lt.x, lt.y);
  // The right and bottom margins become the overhang past the image: a 9-wide buffer starting at
  // column 30 of a 37-wide image overhangs by 2. The position comes from c, since out has just
  // been shifted.
  out->blk.ext.right = std::max(0, c.x - c.blk.ext.left + c.blk.block.lWidth - c.lImageWidth);
  out->blk.ext.bottom = std::max(0, c.y - c.blk.ext.top + c.blk.block.lHeight - c.lImageHeight);
  return out;
}

// Gives the image position from which samples are saved for later blocks. The next block starts at
// xe and looks back minExt.left columns, so saving begins there. In the last column it is the end
// of the image samples, which leaves nothing for the left tile and lets the top tile take the full
// width.
Point* RT31CL_GetLoopRB(Point* out, const RT31BlockLoop* loop) {
  const RT31ChainBlock& c = loop->chain;
  const RT31LoopState& s = loop->state;
  const int32_t xe = c.x + c.blk.block.lWidth - c.blk.ext.left - c.blk.ext.right;
  const int32_t ye = c.y + c.blk.block.lHeight - c.blk.ext.top - c.blk.ext.bottom;
  out->x = xe < s.loopRect.right ? xe - s.minExt.left
                                 : std::min(c.x - c.blk.ext.left + c.blk.block.lWidth, c.lImageWidth);
  out->y = ye < s.loopRect.bottom
               ? ye - s.minExt.top
               : std::min(c.y - c.blk.ext.top + c.blk.block.lHeight, c.lImageHeight);
  return out;
}

void RT31LT_SaveToBlock(const RT31LoopTiles* tiles, RT31ChainBlock* block, int32_t leftCount,
                        int32_t topCount, int32_t topOffset) {
  const RT31Block& b = block->blk.block;
  const uint32_t bps = rt31::BytesPerSample(b.u32Format);
  const int32_t bp = b.lPitch * static_cast<int32_t>(bps);
  if (topCount > 0 && tiles->pTop != nullptr) {
    // A negative offset means that the buffer starts left of the loop rectangle; the top tile has
    // no such columns, so they are skipped in the block instead of in the tile.
    const int32_t bc = std::max(0, -topOffset), tc = std::max(0, topOffset);
    const int32_t n = b.lWidth - bc;
    if (n > 0) {
      RT31JImgMemCpy(Sample(b.pData, b.lPitch, bc, 0, bps), bp,
                     Sample(tiles->pTop, tiles->lTopPitch, tc, 0, bps),
                     tiles->lTopPitch * static_cast<int32_t>(bps), static_cast<uint32_t>(n) * bps,
                     std::min(topCount, b.lHeight));
    }
  }
  if (leftCount > 0 && tiles->pLeft != nullptr) {
    RT31JImgMemCpy(b.pData, bp, tiles->pLeft, tiles->lLeftPitch * static_cast<int32_t>(bps),
                   static_cast<uint32_t>(std::min(leftCount, b.lWidth)) * bps, b.lHeight);
  }
}

void RT31LT_LoadFromBlockRB(RT31LoopTiles* tiles, const RT31ChainBlock* block, int32_t leftStart,
                            int32_t topStart, int32_t topOffset) {
  const RT31Block& b = block->blk.block;
  const uint32_t bps = rt31::BytesPerSample(b.u32Format);
  const int32_t bp = b.lPitch * static_cast<int32_t>(bps);
  const int32_t bx = block->x - block->blk.ext.left, by = block->y - block->blk.ext.top;
  // Samples past the image edge are not yet mirror-filled at this point, so the saved range stops
  // at the image end.
  const int32_t xEnd = std::min(bx + b.lWidth, block->lImageWidth) - bx;
  const int32_t yEnd = std::min(by + b.lHeight, block->lImageHeight) - by;
  if (yEnd > topStart && tiles->pTop != nullptr) {
    const int32_t bc = std::max(0, -topOffset), tc = std::max(0, topOffset);
    // The top tile is overwritten only up to leftStart. Columns beyond it still hold the rows
    // above, which the next block has yet to read.
    const int32_t n = leftStart - bc;
    if (n > 0) {
      RT31JImgMemCpy(Sample(tiles->pTop, tiles->lTopPitch, tc, 0, bps),
                     tiles->lTopPitch * static_cast<int32_t>(bps),
                     Sample(b.pData, b.lPitch, bc, topStart, bps), bp,
                     static_cast<uint32_t>(n) * bps, yEnd - topStart);
    }
  }
  if (xEnd > leftStart && tiles->pLeft != nullptr) {
    RT31JImgMemCpy(tiles->pLeft, tiles->lLeftPitch * static_cast<int32_t>(bps),
                   Sample(b.pData, b.lPitch, leftStart, 0, bps), bp,
                   static_cast<uint32_t>(xEnd - leftStart) * bps, b.lHeight);
  }
}

// Loading the block must come first, because saving overwrites the tiles and may pass on carried
// samples. With 3-wide blocks and margins of 4, the block at x 3 saves image columns 2 to 9, of
// which 2 to 6 came from the left tile.
void RT31CL_UpdateBlockLoop(RT31BlockLoop* loop) {
  RT31ChainBlock& c = loop->chain;
  RT31LoopState& s = loop->state;
  const int32_t bx = c.x - c.blk.ext.left, by = c.y - c.blk.ext.top;
  const int32_t offset = bx - s.loopRect.left;
  Point lt, rb;
  RT31CL_GetLoopLT(&lt, loop);
  RT31LT_SaveToBlock(&s.tiles, &c, c.x > s.loopRect.left ? lt.x - bx : 0,
                     c.y > s.loopRect.top ? lt.y - by : 0, offset);
  RT31CL_GetLoopRB(&rb, loop);
  RT31LT_LoadFromBlockRB(&s.tiles, &c, rb.x - bx, rb.y - by, offset);
}

// Writing back bypasses the tiles. Reading must happen once per position and in loop order, since
// each read replaces the tile content with context for the following blocks.
void RT31CL_UpdateBlock(RT31BlockLoop* loop, int32_t direction, void* image, int32_t imagePitch,
                        uint32_t imageFormat, int32_t step, int32_t channelOffset) {
  if (direction == 0) {
    RT31CB_UpdateValid(&loop->chain, 0, image, imagePitch, imageFormat, step, channelOffset);
    return;
  }
  RT31ChainBlock fresh;
  RT31CL_GetLoopValid(&fresh, loop);
  RT31CB_UpdateValid(&fresh, direction, image, imagePitch, imageFormat, step, channelOffset);
  RT31CL_UpdateBlockLoop(loop);
  // Mirroring comes last because it needs the samples from both the image and the tiles in place.
  RT31CB_AutoMirrorFill(&loop->chain, 0, 0);
}

// Copies the structs with their pointers, so out shares the buffers and tiles with the sources and
// only one of them may be released.
RT31BlockLoop* RT31CL_Init(RT31BlockLoop* out, const RT31ChainBlock* block,
                           const RT31LoopState* state) {
  out->chain = *block;
  out->state = *state;
  return out;
}

// Produces the fresh part from the coarse level instead of an image. On an error the tiles are not
// exchanged and keep the previous block's context.
int32_t RT31CL_ExpandLoop(RT31BlockLoop* loop, const RT31ChainBlock* coarse) {
  RT31ChainBlock fresh;
  RT31CL_GetLoopValid(&fresh, loop);
  const int32_t r = RT31CB_Expand(coarse, &fresh, 1);
  if (r != 0) return r;
  RT31CL_UpdateBlockLoop(loop);
  return 0;
}

// Works as RT31CL_ExpandLoop does, with the fresh part reduced from the finer level and mem passed
// on to the reduction.
int32_t RT31CL_ReduceLoop(MMemMgr mem, RT31BlockLoop* loop, const RT31ChainBlock* fine) {
  RT31ChainBlock fresh;
  RT31CL_GetLoopValid(&fresh, loop);
  const int32_t r = RT31CB_Reduce(mem, fine, &fresh, 1);
  if (r != 0) return r;
  RT31CL_UpdateBlockLoop(loop);
  return 0;
}

}  // extern "C"
