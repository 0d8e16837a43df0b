// Block objects of the common imaging layer: a block is a small image with its
// own sample buffer. An edge-extended block carries margins of context samples
// around its valid part; a chained block also knows where its valid part lies in
// an image (or pyramid level). Each record starts with the one before it, so
// &chain.ext and &chain.ext.block may be passed where the smaller records are
// expected. Pitches count samples; bytes per sample come from bits 4 to 7 of the
// format code (0x10 unsigned 8-bit, 0x110 signed 8-bit, 0x20 16-bit).
#ifndef FACELIB_BASE_RT31_BLOCK_H
#define FACELIB_BASE_RT31_BLOCK_H

#include <stdint.h>

#include "mmem.h"
#include "rt31_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  void* pData;         // sample (0, 0); owned when the block allocated it
  uint32_t u32Format;  // interior format code
  int32_t lWidth;      // samples per row in use (margins included)
  int32_t lHeight;     // rows (margins included)
  int32_t lPitch;      // samples from one row to the next
  // Bytes usable from pData: set when the block allocates its buffer (or by the
  // owner of a caller-set buffer); 0 means unknown and is not checked.
  uint32_t u32Capacity;
} RT31Block;

typedef struct {
  RT31Block block;
  Rect ext;  // margins in samples {left, top, right, bottom}
} RT31BlockExt;

typedef struct {
  RT31BlockExt blk;
  int32_t x;  // image column of the first valid sample (buffer column ext.left)
  int32_t y;  // image row of the first valid sample (buffer row ext.top)
  int32_t lImageWidth;
  int32_t lImageHeight;
} RT31ChainBlock;

typedef struct {
  int32_t lWidth;
  int32_t lHeight;
} RT31Size;

void RT31SetRectExt(Rect* rect, int32_t value);

// 0, -201 when the buffer cannot be allocated, -2 when an existing buffer of
// known capacity (or pitch) is too small for the new shape (nothing changed).
int32_t RT31B_Init_Ex(MMemMgr mem, RT31Block* block, uint32_t format, int32_t width,
                      int32_t height);
int32_t RT31B_Create(MMemMgr mem, RT31Block* block, uint32_t format, int32_t width,
                     int32_t height);
int32_t RT31BE_Init_Ex(MMemMgr mem, RT31BlockExt* block, uint32_t format, const Rect* margins,
                       int32_t width, int32_t height);
int32_t RT31BE_Init(RT31BlockExt* block, uint32_t format, const Rect* margins, int32_t width,
                    int32_t height);
int32_t RT31CB_Init_Ex(MMemMgr mem, RT31ChainBlock* block, uint32_t format, const Rect* margins,
                       const RT31Size* size, int32_t imageWidth, int32_t imageHeight);
void RT31B_Release(MMemMgr mem, RT31Block* block);
void RT31BE_Release(MMemMgr mem, RT31BlockExt* block);
void RT31CB_Release(MMemMgr mem, RT31ChainBlock* block);

// The valid part of an edge-extended block as a plain block sharing its buffer.
RT31Block* RT31BE_ValidBlock(RT31Block* out, const RT31BlockExt* block);
// Moves the reference point to image point (x, y) without moving the buffer.
void RT31CB_OffSetValidRect(RT31ChainBlock* block, int32_t x, int32_t y);

// Whole block <-> image window at (x, y); step samples per pixel, channel at
// channelOffset. direction 0 writes the block into the image.
void RT31B_UpdateBlock(const RT31Block* block, void* image, int32_t imagePitch,
                       uint32_t imageFormat, int32_t step, int32_t channelOffset, int32_t x,
                       int32_t y, int32_t direction);
// Valid part <-> image at (x, y) when (x, y) lies before the image's end.
void RT31CB_UpdateValid(const RT31ChainBlock* block, int32_t direction, void* image,
                        int32_t imagePitch, uint32_t imageFormat, int32_t step,
                        int32_t channelOffset);

// Reflects the valid rectangle {left, top, right, bottom} (right and bottom
// exclusive) into the margins; 1-byte samples only.
void RT31MirrorFill(void* buffer, int32_t width, int32_t height, int32_t pitch, uint32_t format,
                    const Rect* valid);
// Fills the parts of the buffer that lie outside the image.
void RT31CB_AutoMirrorFill(RT31ChainBlock* block, int32_t extraRight, int32_t extraBottom);

#ifdef __cplusplus
}
#endif

#endif
