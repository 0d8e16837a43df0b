// Block records: set-up, release, transfer to and from images, mirror fill.
#include "rt31_block.h"

#include <algorithm>

#include "rt31_channel.h"
#include "rt31_format.h"
#include "rt31_mem.h"

extern "C" {

void RT31SetRectExt(Rect* rect, int32_t value) {
  rect->left = rect->top = rect->right = rect->bottom = value;
}

// A non-null pData selects re-shaping, which keeps the buffer and its pitch; null selects
// allocation. The record must therefore be zeroed before its first use, since a stray pointer
// would be taken for a buffer. When allocation fails, the new format and size remain in the record
// beside a null pData.
int32_t RT31B_Init_Ex(MMemMgr mem, RT31Block* block, uint32_t format, int32_t width,
                      int32_t height) {
  const uint32_t bps = rt31::BytesPerSample(format);
  if (block->pData != nullptr) {
    // A re-shaped block must fit its existing buffer.
    const uint64_t need =
        height <= 0 ? 0
                    : (static_cast<uint64_t>(height - 1) * static_cast<uint64_t>(std::max(block->lPitch, 0)) +
                       static_cast<uint64_t>(std::max(width, 0))) * bps;
    // The last row needs only its width, not a full pitch: 7 x 3 bytes at pitch 8 need 2 * 8 + 7 =
    // 23. The pitch test applies even when the capacity is unknown.
    if (width > block->lPitch || (block->u32Capacity != 0 && need > block->u32Capacity)) {
      return RT31_ERR_PARAM;
    }
    block->u32Format = format;
    block->lWidth = width;
    block->lHeight = height;
    return RT31_OK;
  }
  block->u32Format = format;
  block->lWidth = width;
  block->lHeight = height;
  if (width < 0 || height < 0) return RT31_ERR_PARAM;
  const uint32_t pitch = RT31JMemLength(static_cast<uint32_t>(width));
  // Multiplied in 64 bits so the limit check sees the size before it is narrowed: 65536 x 65536
  // bytes would wrap to 0 in 32 bits.
  const uint64_t bytes = static_cast<uint64_t>(pitch) * static_cast<uint64_t>(height) * bps;
  if (bytes > 0x7FFFFFFFu) return RT31_ERR_NO_MEMORY;
  block->lPitch = static_cast<int32_t>(pitch);
  block->pData = RT31JMemAlloc(mem, static_cast<uint32_t>(bytes));
  if (block->pData == nullptr) {
    block->u32Capacity = 0;
    return RT31_ERR_NO_MEMORY;
  }
  block->u32Capacity = static_cast<uint32_t>(bytes);
  // Margin samples that no step produces (e.g. past what a finer level can
  // reduce into) are read by later steps: start them at a defined value.
  RT31JMemSet(block->pData, 0, static_cast<uint32_t>(bytes));
  return RT31_OK;
}

int32_t RT31B_Create(MMemMgr mem, RT31Block* block, uint32_t format, int32_t width,
                     int32_t height) {
  return RT31B_Init_Ex(mem, block, format, width, height);
}

// The width and height arguments describe the valid part only. Margins are added on top, so width
// 10 with left 2 and right 3 makes a 15-sample row.
int32_t RT31BE_Init_Ex(MMemMgr mem, RT31BlockExt* block, uint32_t format, const Rect* margins,
                       int32_t width, int32_t height) {
  if (margins != nullptr) {
    block->ext = *margins;
  } else {
    RT31SetRectExt(&block->ext, 0);
  }
  return RT31B_Init_Ex(mem, &block->block, format, width + block->ext.left + block->ext.right,
                       height + block->ext.top + block->ext.bottom);
}

int32_t RT31BE_Init(RT31BlockExt* block, uint32_t format, const Rect* margins, int32_t width,
                    int32_t height) {
  return RT31BE_Init_Ex(nullptr, block, format, margins, width, height);
}

// The block starts at image point (0, 0); callers move it afterwards. Position and image size are
// stored even if the allocation then fails.
int32_t RT31CB_Init_Ex(MMemMgr mem, RT31ChainBlock* block, uint32_t format, const Rect* margins,
                       const RT31Size* size, int32_t imageWidth, int32_t imageHeight) {
  block->lImageWidth = imageWidth;
  block->lImageHeight = imageHeight;
  block->x = 0;
  block->y = 0;
  return RT31BE_Init_Ex(mem, &block->blk, format, margins, size->lWidth, size->lHeight);
}

// Frees whatever pData holds through mem, so mem must be the manager that supplied the buffer.
// Clearing pointer and capacity makes a second release do nothing and lets the next init allocate
// afresh.
void RT31B_Release(MMemMgr mem, RT31Block* block) {
  if (block->pData != nullptr) {
    RT31JMemFree(mem, block->pData);
    block->pData = nullptr;
  }
  block->u32Capacity = 0;
}

void RT31BE_Release(MMemMgr mem, RT31BlockExt* block) { RT31B_Release(mem, &block->block); }

void RT31CB_Release(MMemMgr mem, RT31ChainBlock* block) { RT31B_Release(mem, &block->blk.block); }

// Makes a view, not a copy: pData points into the middle of the block's buffer, so the view must
// not be released and dies with the block. At pitch 16, top 1 and left 2 skip 18 samples, or 36
// bytes for 16-bit data.
RT31Block* RT31BE_ValidBlock(RT31Block* out, const RT31BlockExt* block) {
  const RT31Block& b = block->block;
  const uint32_t bps = rt31::BytesPerSample(b.u32Format);
  const int32_t offset = block->ext.top * b.lPitch + block->ext.left;
  out->pData = static_cast<uint8_t*>(b.pData) + static_cast<intptr_t>(offset) * bps;
  out->u32Format = b.u32Format;
  out->lPitch = b.lPitch;
  out->lWidth = b.lWidth - block->ext.left - block->ext.right;
  out->lHeight = b.lHeight - block->ext.top - block->ext.bottom;
  // The capacity is counted from the view's own first sample, so the skipped margin bytes are
  // taken off.
  const uint64_t skipped = static_cast<uint64_t>(std::max(offset, 0)) * bps;
  out->u32Capacity = b.u32Capacity > skipped ? static_cast<uint32_t>(b.u32Capacity - skipped) : 0;
  return out;
}

// Margins move with the point, which keeps x - ext.left, the image column of buffer column 0,
// constant. The right and bottom margins stay, so moving 3 to the right makes the valid part 3
// samples narrower.
void RT31CB_OffSetValidRect(RT31ChainBlock* block, int32_t x, int32_t y) {
  block->blk.ext.left += x - block->x;
  block->blk.ext.top += y - block->y;
  block->x = x;
  block->y = y;
}

void RT31B_UpdateBlock(const RT31Block* block, void* image, int32_t imagePitch,
                       uint32_t imageFormat, int32_t step, int32_t channelOffset, int32_t x,
                       int32_t y, int32_t direction) {
  const uint32_t bps = rt31::BytesPerSample(block->u32Format);
  // A single-channel image is copied row by row as bytes; imageFormat and channelOffset play no
  // part on this path.
  if (step == 1) {
    uint8_t* window =
        static_cast<uint8_t*>(image) + (static_cast<intptr_t>(x) + static_cast<intptr_t>(imagePitch) * y) * bps;
    const int32_t imgPitchBytes = imagePitch * static_cast<int32_t>(bps);
    const int32_t blkPitchBytes = block->lPitch * static_cast<int32_t>(bps);
    const uint32_t rowBytes = static_cast<uint32_t>(std::max(block->lWidth, 0)) * bps;
    if (direction == 0) {
      RT31JImgMemCpy(window, imgPitchBytes, block->pData, blkPitchBytes, rowBytes, block->lHeight);
    } else {
      RT31JImgMemCpy(block->pData, blkPitchBytes, window, imgPitchBytes, rowBytes, block->lHeight);
    }
    return;
  }
  const uint32_t imageBps = rt31::BytesPerSample(imageFormat);
  // A pixel takes step samples, so x is scaled by step while the pitch already counts samples:
  // with step 2, pixel 3 starts at sample 6.
  uint8_t* window = static_cast<uint8_t*>(image) +
                    (static_cast<intptr_t>(step) * x + static_cast<intptr_t>(imagePitch) * y) * imageBps;
  RT31AccessChannel(window, imagePitch, block->pData, block->lPitch, block->lWidth, block->lHeight,
                    step, channelOffset, block->u32Format, direction);
}

void RT31CB_UpdateValid(const RT31ChainBlock* block, int32_t direction, void* image,
                        int32_t imagePitch, uint32_t imageFormat, int32_t step,
                        int32_t channelOffset) {
  // Only the starting point is tested. The whole valid size is then transferred, so a block that
  // begins inside the image must also end inside it.
  if (block->x >= block->lImageWidth || block->y >= block->lImageHeight) return;
  RT31Block valid;
  RT31BE_ValidBlock(&valid, &block->blk);
  RT31B_UpdateBlock(&valid, image, imagePitch, imageFormat, step, channelOffset, block->x,
                    block->y, direction);
}

// Fills the side columns of the valid rows first, then copies those rows up and down, so the
// corners receive samples reflected in both directions.
void RT31MirrorFill(void* buffer, int32_t width, int32_t height, int32_t pitch, uint32_t format,
                    const Rect* valid) {
  if (rt31::BytesPerSample(format) != 1) return;
  auto* buf = static_cast<uint8_t*>(buffer);
  const int32_t L = valid->left, T = valid->top, R = valid->right, B = valid->bottom;
  if (R <= L || B <= T) return;
  // Reflection never repeats the edge sample; reads stay inside the buffer even
  // when the valid part is thinner than a margin.
  const int32_t R2 = std::min((R - L < width - R) ? 2 * R - L : width, 2 * R - 1);
  const int32_t B2 = std::min((B - T < height - B) ? 2 * B - T : height, 2 * B - 1);
  // The source column L + 1 + k must stay below width, which bounds k when the valid part lies
  // close to the right end.
  const int32_t leftCount = std::min(L, width - L - 1);
  for (int32_t r = T; r < B; ++r) {
    uint8_t* row = buf + static_cast<intptr_t>(r) * pitch;
    for (int32_t k = 0; k < leftCount; ++k) row[L - 1 - k] = row[L + 1 + k];
    for (int32_t c = R; c < R2; ++c) row[c] = row[2 * (R - 1) - c];
  }
  const uint32_t rowBytes = static_cast<uint32_t>(std::max(R2, 0));
  const int32_t topCount = std::min(T, height - T - 1);
  for (int32_t k = 0; k < topCount; ++k) {
    RT31JMemCpy(buf + static_cast<intptr_t>(T - 1 - k) * pitch,
                buf + static_cast<intptr_t>(T + 1 + k) * pitch, rowBytes);
  }
  // Must follow the top fill: with a thin valid part, row B - 2 - k can be a top margin row. For
  // valid rows 1 to 2, row 4 copies row 0.
  for (int32_t k = 0; k < B2 - B; ++k) {
    RT31JMemCpy(buf + static_cast<intptr_t>(B + k) * pitch,
                buf + static_cast<intptr_t>(B - 2 - k) * pitch, rowBytes);
  }
}

void RT31CB_AutoMirrorFill(RT31ChainBlock* block, int32_t extraRight, int32_t extraBottom) {
  const RT31Block& b = block->blk.block;
  const Rect& e = block->blk.ext;
  Rect valid;
  // Image column i lies at buffer column e.left + i - block->x. With left margin 2, a block at x =
  // 0 has valid data from column 2, while at x = 10 the value -8 clamps to 0 and nothing is filled
  // on that side.
  valid.left = std::max(0, e.left - block->x);
  valid.top = std::max(0, e.top - block->y);
  // The same mapping applied to the image's end; a positive extraRight treats that many further
  // columns as already valid.
  valid.right = std::min(b.lWidth, e.left + block->lImageWidth - block->x + extraRight);
  valid.bottom = std::min(b.lHeight, e.top + block->lImageHeight - block->y + extraBottom);
  RT31MirrorFill(b.pData, b.lWidth, b.lHeight, b.lPitch, b.u32Format, &valid);
}

}  // extern "C"
