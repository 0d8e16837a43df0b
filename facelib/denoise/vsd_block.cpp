/*
 * Cuts an image into blocks with margins and moves samples between the two. A vsdB is a bare
 * buffer, a vsdBE adds margins around a valid area, a vsdCB places that in an image, and a vsdCL
 * walks it over an area with one buffer reshaped for each step. Loading copies the part of the
 * buffer that lies inside the image and mirrors the rest; storing writes the valid area without
 * its margins. A loop runs vsdCL_Create, then vsdCL_UpdateBlock to load and store around the
 * caller's work, vsdCL_LoopNext until it returns 0, and vsdCL_Release. Pitches and positions count
 * samples, not bytes, unless a line multiplies by the type's size.
 */
#include "vsd_block.h"

#include <string.h>

#include "rt31_mem.h"
#include "vsd_channel.h"

namespace {

int32_t Max(int32_t a, int32_t b) { return a > b ? a : b; }
int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }

// Index inside [lo, hi) that position c reflects to about the edge samples,
// which are not repeated; reflects as often as needed.
int32_t Reflect(int32_t c, int32_t lo, int32_t hi) {
  const int32_t n = hi - lo;
  // With a single sample the period below would be 0 and the remainder a division by zero.
  if (n == 1) return lo;
  // Example with lo 2 and hi 6, so n is 4 and the period 6: position 1 gives d = -1, then 5,
  // folded to 6 - 5 = 1, which is index 3. Position 6 gives d = 4, folded to 2, which is index 4.
  const int32_t period = 2 * (n - 1);
  int32_t d = (c - lo) % period;
  // The remainder of a negative number is zero or negative in C++, so it is moved into [0,
  // period).
  if (d < 0) d += period;
  if (d >= n) d = period - d;
  return lo + d;
}

// The row is widened before the multiplication, so large buffers do not overflow 32 bits.
uint8_t* BufAt(const vsdB& b, int32_t col, int32_t row) {
  return b.pData + (static_cast<intptr_t>(row) * b.lPitch + col) * vsdTypeBytes(b.u32Type);
}

// The part of a placed block's buffer that lies inside its image, in buffer
// coordinates; false when nothing does.
bool InImagePart(const vsdCB& cb, Rect* part) {
  const int32_t ox = cb.x - cb.e.lLeft, oy = cb.y - cb.e.lTop;  // image position of column 0
  // A block at x = 0 with a left margin of 8 and 80 buffer columns has ox = -8; in an image 64
  // wide its inside part is columns 8 to 72, end exclusive.
  part->left = Max(0, -ox);
  part->top = Max(0, -oy);
  part->right = Min(cb.e.b.lWidth, cb.lImgWidth - ox);
  part->bottom = Min(cb.e.b.lHeight, cb.lImgHeight - oy);
  return part->left < part->right && part->top < part->bottom;
}

}  // namespace

extern "C" {

// Allocates on first use and merely reshapes afterwards. pData must be null or a live buffer on
// entry, never uninitialised.
int32_t vsdB_Init_Ex(MMemMgr mem, vsdB* b, uint32_t type, int32_t width, int32_t height) {
  b->u32Type = type;
  b->lWidth = width;
  b->lHeight = height;
  // An existing buffer keeps its pitch and memory and gets the new type and size without a check,
  // so the caller must make sure that the new shape fits what was allocated. The block loop
  // depends on this.
  if (b->pData != nullptr) return VSD_OK;
  // Rounded up to a multiple of four samples, so a width of 97 gets a pitch of 100; negative sizes
  // count as 0.
  const int64_t pitch = (static_cast<int64_t>(width < 0 ? 0 : width) + 3) & ~static_cast<int64_t>(3);
  const int64_t bytes = pitch * (height < 0 ? 0 : height) * vsdTypeBytes(type);
  b->lPitch = static_cast<int32_t>(pitch);
  // The allocator takes a 32-bit size; without this test a larger product would be cut down to a
  // buffer that is too small.
  if (bytes > 0xFFFFFFFFll) return VSD_ERR_NO_MEMORY;
  b->pData = static_cast<uint8_t*>(RT31JMemAlloc(mem, static_cast<uint32_t>(bytes)));
  return b->pData == nullptr ? VSD_ERR_NO_MEMORY : VSD_OK;
}

int32_t vsdB_Init(vsdB* b, uint32_t type, int32_t width, int32_t height) {
  return vsdB_Init_Ex(nullptr, b, type, width, height);
}

int32_t vsdB_Create(MMemMgr mem, vsdB* b, uint32_t type, int32_t width, int32_t height) {
  return vsdB_Init_Ex(mem, b, type, width, height);
}

// Width and height are those of the valid area and the margins are added to them: 64 columns with
// margins of 8 on both sides make a buffer of 80. Null edges mean no margins.
int32_t vsdBE_Init_Ex(MMemMgr mem, vsdBE* be, uint32_t type, const Rect* edges, int32_t width,
                      int32_t height) {
  Rect e = {0, 0, 0, 0};
  if (edges != nullptr) e = *edges;
  be->lLeft = e.left;
  be->lTop = e.top;
  be->lRight = e.right;
  be->lBottom = e.bottom;
  return vsdB_Init_Ex(mem, &be->b, type, width + e.left + e.right, height + e.top + e.bottom);
}

int32_t vsdBE_Init(vsdBE* be, uint32_t type, const Rect* edges, int32_t width, int32_t height) {
  return vsdBE_Init_Ex(nullptr, be, type, edges, width, height);
}

int32_t vsdBE_Create(MMemMgr mem, vsdBE* be, uint32_t type, const Rect* edges, int32_t width,
                     int32_t height) {
  return vsdBE_Init_Ex(mem, be, type, edges, width, height);
}

// Puts the block at the image's origin, so a caller that wants another position must set x and y
// after this call.
int32_t vsdCB_Init_Ex(MMemMgr mem, vsdCB* cb, uint32_t type, const Rect* edges, vsdSize size,
                      int32_t img_width, int32_t img_height) {
  cb->x = 0;
  cb->y = 0;
  cb->lImgWidth = img_width;
  cb->lImgHeight = img_height;
  return vsdBE_Init_Ex(mem, &cb->e, type, edges, size.w, size.h);
}

int32_t vsdCB_Init(vsdCB* cb, uint32_t type, const Rect* edges, vsdSize size, int32_t img_width,
                   int32_t img_height) {
  return vsdCB_Init_Ex(nullptr, cb, type, edges, size, img_width, img_height);
}

int32_t vsdCB_Create(MMemMgr mem, vsdCB* cb, uint32_t type, const Rect* edges, vsdSize size,
                     int32_t img_width, int32_t img_height) {
  return vsdCB_Init_Ex(mem, cb, type, edges, size, img_width, img_height);
}

void vsdB_Release(MMemMgr mem, vsdB* b) {
  if (b->pData != nullptr) RT31JMemFree(mem, b->pData);
  // Cleared so that a second release does nothing and a later init allocates again instead of
  // reusing freed memory.
  b->pData = nullptr;
}

void vsdBE_Release(MMemMgr mem, vsdBE* be) { vsdB_Release(mem, &be->b); }

void vsdCB_Release(MMemMgr mem, vsdCB* cb) { vsdB_Release(mem, &cb->e.b); }

void vsdSetRectExt(Rect* r, int32_t v) { r->left = r->top = r->right = r->bottom = v; }

// Gives a view into the block's own memory, without its margins. It must not be released: pData
// may point into the middle of the allocation.
void vsdBE_ValidBlock(vsdB* out, const vsdBE* in) {
  out->pData = BufAt(in->b, in->lLeft, in->lTop);
  out->u32Type = in->b.u32Type;
  out->lWidth = in->b.lWidth - in->lLeft - in->lRight;
  out->lHeight = in->b.lHeight - in->lTop - in->lBottom;
  out->lPitch = in->b.lPitch;
}

void vsdCB_OffSetValidRect(vsdCB* cb, int32_t x, int32_t y) {
  // The margin grows by as much as the position moves, so x - lLeft, the image column of buffer
  // column 0, stays the same and no sample has to move. The old x and y are needed here, hence
  // they are stored last.
  cb->e.lLeft += x - cb->x;
  cb->e.lTop += y - cb->y;
  cb->x = x;
  cb->y = y;
}

void GetValidBlock(vsdCB* out, const vsdCB* in) {
  *out = *in;
  // Extends the valid area up and left to the buffer's corner or the image's edge, whichever comes
  // first. At x = 64 with a margin of 8 it moves to x = 56 with margin 0; at x = 0 nothing
  // changes. The copy shares the original's buffer.
  vsdCB_OffSetValidRect(out, Max(0, in->x - in->e.lLeft), Max(0, in->y - in->e.lTop));
}

void vsdMirrorFill(uint8_t* data, int32_t width, int32_t height, int32_t pitch, uint32_t type,
                   Rect valid) {
  // Below, the pitch is used as a byte count, which holds for one-byte samples; buffers of other
  // types are left as they are, without an error.
  if (vsdTypeBytes(type) != 1 || data == nullptr) return;
  const int32_t l = Max(0, valid.left), t = Max(0, valid.top);
  const int32_t r = Min(width, valid.right), b = Min(height, valid.bottom);
  // With no valid sample there is nothing to mirror, and the buffer keeps its old contents.
  if (l >= r || t >= b) return;
  // Columns first, within the valid rows; the whole rows copied afterwards then carry the mirrored
  // columns along and fill the corners too.
  for (int32_t y = t; y < b; ++y) {
    uint8_t* row = data + static_cast<intptr_t>(y) * pitch;
    for (int32_t c = 0; c < l; ++c) row[c] = row[Reflect(c, l, r)];
    for (int32_t c = r; c < width; ++c) row[c] = row[Reflect(c, l, r)];
  }
  // Reflect answers with a row in [t, b), which these loops do not write, so the order in which
  // the rows are filled does not matter.
  for (int32_t y = 0; y < t; ++y)
    memcpy(data + static_cast<intptr_t>(y) * pitch,
           data + static_cast<intptr_t>(Reflect(y, t, b)) * pitch, static_cast<size_t>(width));
  for (int32_t y = b; y < height; ++y)
    memcpy(data + static_cast<intptr_t>(y) * pitch,
           data + static_cast<intptr_t>(Reflect(y, t, b)) * pitch, static_cast<size_t>(width));
}

// Treats the margins as unknown and mirrors into them even where the image has real samples;
// vsdCB_AutoMirrorFill keeps those.
void vsdBE_MirrorFill(vsdBE* be) {
  const Rect valid = {be->lLeft, be->lTop, be->b.lWidth - be->lRight, be->b.lHeight - be->lBottom};
  vsdMirrorFill(be->b.pData, be->b.lWidth, be->b.lHeight, be->b.lPitch, be->b.u32Type, valid);
}

void vsdCB_AutoMirrorFill(vsdCB* cb, int32_t extra_right, int32_t extra_bottom) {
  // The buffer column and row where the image starts, the opposite sign of ox in InImagePart. At x
  // = 64 with a margin of 8, ox is -56; in an image 100 wide the valid columns end at -56 + 100 =
  // 44, and those from 44 on are mirrored.
  const int32_t ox = cb->e.lLeft - cb->x, oy = cb->e.lTop - cb->y;
  const Rect valid = {Max(0, ox), Max(0, oy), Min(cb->e.b.lWidth, ox + cb->lImgWidth + extra_right),
                      Min(cb->e.b.lHeight, oy + cb->lImgHeight + extra_bottom)};
  vsdMirrorFill(cb->e.b.pData, cb->e.b.lWidth, cb->e.b.lHeight, cb->e.b.lPitch, cb->e.b.u32Type,
                valid);
}

// A nonzero dir copies from the image into the block, zero the other way. Nothing is clipped here:
// the caller must pass an area that lies inside the image.
void vsdB_UpdateBlock(vsdB* b, uint8_t* img, int32_t img_pitch, uint32_t img_type, uint32_t step,
                      uint32_t offset, int32_t img_x, int32_t img_y, uint32_t dir) {
  (void)img_type;
  // Clipping in the callers can leave an empty or negative size, which would turn into a huge
  // unsigned row length below.
  if (b->lWidth <= 0 || b->lHeight <= 0) return;
  const int32_t bytes = vsdTypeBytes(b->u32Type);
  // Plain planes are copied row by row, and offset is not used on this path.
  if (step == 1) {
    uint8_t* area = img + (static_cast<intptr_t>(img_y) * img_pitch + img_x) * bytes;
    const uint32_t row = static_cast<uint32_t>(b->lWidth * bytes);
    if (dir) {
      RT31JImgMemCpy(b->pData, b->lPitch * bytes, area, img_pitch * bytes, row, b->lHeight);
    } else {
      RT31JImgMemCpy(area, img_pitch * bytes, b->pData, b->lPitch * bytes, row, b->lHeight);
    }
    return;
  }
  // Interleaved samples: img_x counts pixels, so it is multiplied by step, while the position
  // inside the pixel is left to vsdAccessChannel through offset.
  uint8_t* area = img + (static_cast<intptr_t>(img_y) * img_pitch +
                         static_cast<intptr_t>(img_x) * step) * bytes;
  vsdAccessChannel(area, img_pitch, b->pData, b->lPitch, b->lWidth, b->lHeight, step, offset,
                   b->u32Type, dir);
}

void vsdCB_LoadBlock(vsdCB* cb, uint8_t* img, int32_t img_pitch, uint32_t img_type, uint32_t step,
                     uint32_t offset) {
  Rect part;
  if (InImagePart(*cb, &part)) {
    // A view with the block's own pitch, narrowed to the part inside the image; the copy must not
    // read outside the image, so the remainder is left to the mirror fill.
    vsdB sub = cb->e.b;
    sub.pData = BufAt(cb->e.b, part.left, part.top);
    sub.lWidth = part.right - part.left;
    sub.lHeight = part.bottom - part.top;
    vsdB_UpdateBlock(&sub, img, img_pitch, img_type, step, offset,
                     cb->x - cb->e.lLeft + part.left, cb->y - cb->e.lTop + part.top, 1);
  }
  // When no part lies inside the image, the valid rectangle is empty here as well, and the buffer
  // stays unchanged.
  vsdCB_AutoMirrorFill(cb, 0, 0);
}

void vsdCB_UpdateValid(vsdCB* cb, uint32_t dir, uint8_t* img, int32_t img_pitch,
                       uint32_t img_type, uint32_t step, uint32_t offset) {
  // A block that starts outside the image is skipped whole, not clipped.
  if (cb->x < 0 || cb->y < 0 || cb->x >= cb->lImgWidth || cb->y >= cb->lImgHeight) return;
  vsdB valid;
  vsdBE_ValidBlock(&valid, &cb->e);
  // Never past the image's end, whatever the block's geometry says.
  valid.lWidth = Min(valid.lWidth, cb->lImgWidth - cb->x);
  valid.lHeight = Min(valid.lHeight, cb->lImgHeight - cb->y);
  vsdB_UpdateBlock(&valid, img, img_pitch, img_type, step, offset, cb->x, cb->y, dir);
}

// The two directions differ on purpose: a load fills the margins as well, a store writes the valid
// area alone. Margins overlap the neighbouring blocks, so storing them would overwrite those
// blocks' results.
void _vsdCB_UpdateBlock(vsdCB* cb, uint32_t dir, uint8_t* img, int32_t img_pitch,
                        uint32_t img_type, uint32_t step, uint32_t offset) {
  if (dir) {
    vsdCB_LoadBlock(cb, img, img_pitch, img_type, step, offset);
  } else {
    vsdCB_UpdateValid(cb, 0, img, img_pitch, img_type, step, offset);
  }
}

// Goes left to right, then down. With an area 100 wide and a step of 64, x takes 0 and 64; 128 is
// past the end and starts the next row. At the end it returns 0 with the position already outside
// the area.
int32_t vsdLoopNext(Point* pos, vsdSize step, Rect area) {
  pos->x += step.w;
  if (pos->x < area.right) return 1;
  pos->y += step.h;
  if (pos->y < area.bottom) {
    pos->x = area.left;
    return 1;
  }
  return 0;
}

// Picks the margins of one block. On the left and top the wider outer margin applies just to
// blocks at the area's border, others get the inner one. No side falls below its inner margin,
// even where that reaches past the image and has to be mirrored.
void vsdUpdateLoopExt(Rect* edges, int32_t img_width, int32_t img_height, const Rect* block,
                      const Rect* area, const Rect* inner, const Rect* outer) {
  edges->left = block->left == area->left ? Max(inner->left, Min(block->left, outer->left))
                                          : inner->left;
  edges->top = block->top == area->top ? Max(inner->top, Min(block->top, outer->top)) : inner->top;
  // Unlike the left side, this depends on the image columns that remain: with inner 8, outer 32
  // and an image 200 wide, a block ending at 128 gets 32, and one ending at 192 gets 8.
  edges->right = Max(inner->right, Min(img_width - block->right, outer->right));
  edges->bottom = Max(inner->bottom, Min(img_height - block->bottom, outer->bottom));
}

// The loop's current block clipped to its area.
static Rect LoopBlock(const vsdCL* cl) {
  // With a step of 64 over an area that ends at 100, the second block is 64 to 100, narrower than
  // the step.
  return {cl->cb.x, cl->cb.y, Min(cl->cb.x + cl->lStepX, cl->area.right),
          Min(cl->cb.y + cl->lStepY, cl->area.bottom)};
}

// Null arguments have defaults: no block size means one step of the image's size, no area the full
// image, no inner or outer edges zero margins.
int32_t vsdCL_Create(MMemMgr mem, vsdCL* cl, const vsdSize* block, const Rect* area,
                     const Rect* inner, const Rect* outer, uint32_t type, int32_t img_width,
                     int32_t img_height) {
  const Rect zero = {0, 0, 0, 0};
  cl->lStepX = block ? block->w : img_width;
  cl->lStepY = block ? block->h : img_height;
  cl->area = area ? *area : Rect{0, 0, img_width, img_height};
  cl->inner = inner ? *inner : zero;
  cl->outer = outer ? *outer : zero;
  // Cleared before anything can fail, so an early return leaves null carry-over pointers rather
  // than garbage.
  memset(&cl->lt, 0, sizeof(cl->lt));
  cl->cb.x = cl->area.left;
  cl->cb.y = cl->area.top;
  // One buffer serves every block of the loop: allocate it for the largest.
  const Rect widest = {Max(cl->inner.left, cl->outer.left), Max(cl->inner.top, cl->outer.top),
                       Max(cl->inner.right, cl->outer.right), Max(cl->inner.bottom, cl->outer.bottom)};
  // The init below takes a non-null pointer for an existing buffer, so whatever the caller's
  // struct held must be cleared.
  cl->cb.e.b.pData = nullptr;
  int32_t r = vsdCB_Init_Ex(mem, &cl->cb, type, &widest, {cl->lStepX, cl->lStepY}, img_width, img_height);
  if (r != VSD_OK) return r;
  cl->cb.x = cl->area.left;  // the placing above put the block at the origin
  cl->cb.y = cl->area.top;
  const Rect b = LoopBlock(cl);
  Rect e;
  vsdUpdateLoopExt(&e, img_width, img_height, &b, &cl->area, &cl->inner, &cl->outer);
  // The buffer exists by now, so this sets the first block's margins and size and allocates
  // nothing; the null manager inside vsdBE_Init is therefore not used.
  vsdBE_Init(&cl->cb.e, type, &e, b.right - b.left, b.bottom - b.top);
  // If this fails, the block buffer is still allocated and is freed by vsdCL_Release.
  return vsdLT_Create(mem, &cl->lt, cl);
}

// Moves to the next block and sets its shape; its samples are those of the previous block until
// vsdCL_UpdateBlock loads it.
int32_t vsdCL_LoopNext(vsdCL* cl) {
  // Works on a copy, so after the last block the loop still describes that block.
  Point p = {cl->cb.x, cl->cb.y};
  if (!vsdLoopNext(&p, {cl->lStepX, cl->lStepY}, cl->area)) return 0;
  cl->cb.x = p.x;
  cl->cb.y = p.y;
  const Rect b = LoopBlock(cl);
  Rect e;
  vsdUpdateLoopExt(&e, cl->cb.lImgWidth, cl->cb.lImgHeight, &b, &cl->area, &cl->inner, &cl->outer);
  vsdBE_Init(&cl->cb.e, cl->cb.e.b.u32Type, &e, b.right - b.left, b.bottom - b.top);
  return 1;
}

// Carry-over geometry: the block buffer's columns from LT.x on and rows from LT.y
// on are shared with the blocks to the right and below, up to RB (exclusive).
void vsdCL_GetLoopLT(Point* out, const vsdCL* cl) {
  const vsdCB& cb = cl->cb;
  const int32_t ox = cb.x - cb.e.lLeft, oy = cb.y - cb.e.lTop;
  // The next block starts where this one's valid columns end and reaches back by inner.left. For a
  // block at 0, 64 wide, with both margins 8, ox is -8 and the shared columns start at 64 - 8 + 8
  // = 64 in the buffer, image column 56.
  const int32_t right = Min(cb.x + (cb.e.b.lWidth - cb.e.lLeft - cb.e.lRight), cl->area.right);
  const int32_t bottom = Min(cb.y + (cb.e.b.lHeight - cb.e.lTop - cb.e.lBottom), cl->area.bottom);
  out->x = Max(0, right - cl->inner.left - ox);
  out->y = Max(0, bottom - cl->inner.top - oy);
}

void vsdCL_GetLoopRB(Point* out, const vsdCL* cl) {
  const vsdCB& cb = cl->cb;
  const int32_t ox = cb.x - cb.e.lLeft, oy = cb.y - cb.e.lTop;
  // The end of the buffer or of the image, whichever comes first, as in InImagePart.
  out->x = Min(cb.e.b.lWidth, cb.lImgWidth - ox);
  out->y = Min(cb.e.b.lHeight, cb.lImgHeight - oy);
}

// Every block is read whole from the image: the carry-over buffers keep the
// shared columns and rows for callers that want them, but loading never depends
// on them, so a block's contents always equal a full reload plus mirror fill.
void vsdCL_GetLoopValid(vsdCB* out, const vsdCL* cl) { GetValidBlock(out, &cl->cb); }

// Sizes two buffers by the outer margins: one holds columns for a single block's height, the other
// holds rows across the full area plus its left and right margins.
int32_t vsdLT_Create(MMemMgr mem, vsdLT* lt, const vsdCL* cl) {
  if (lt == nullptr || cl == nullptr) return VSD_ERR_PLANE;
  const int32_t bytes = vsdTypeBytes(cl->cb.e.b.u32Type);
  const int32_t col_w = cl->outer.left + cl->outer.right;
  const int32_t row_w = (cl->area.right - cl->area.left) + col_w;
  const int32_t row_h = cl->outer.top + cl->outer.bottom;
  lt->lColPitch = static_cast<int32_t>(RT31JMemLength(static_cast<uint32_t>(col_w)));
  lt->lRowPitch = static_cast<int32_t>(RT31JMemLength(static_cast<uint32_t>(row_w)));
  // Uses the first block's height, which is enough for the later ones: their top margin is never
  // larger, and their rows and bottom margin can only shrink towards the end of the image.
  const int64_t col_bytes = static_cast<int64_t>(lt->lColPitch) * cl->cb.e.b.lHeight * bytes;
  const int64_t row_bytes = static_cast<int64_t>(lt->lRowPitch) * row_h * bytes;
  lt->pCol = nullptr;
  lt->pRow = nullptr;
  // Without outer margins there is nothing to keep; the pointer stays null, and the copy functions
  // test for that.
  if (col_bytes > 0) {
    lt->pCol = static_cast<uint8_t*>(RT31JMemAlloc(mem, static_cast<uint32_t>(col_bytes)));
    if (lt->pCol == nullptr) return VSD_ERR_NO_MEMORY;
  }
  if (row_bytes > 0) {
    lt->pRow = static_cast<uint8_t*>(RT31JMemAlloc(mem, static_cast<uint32_t>(row_bytes)));
    if (lt->pRow == nullptr) return VSD_ERR_NO_MEMORY;
  }
  return VSD_OK;
}

void vsdLT_Release(MMemMgr mem, vsdLT* lt) {
  RT31JMemFree(mem, lt->pCol);
  RT31JMemFree(mem, lt->pRow);
  lt->pCol = lt->pRow = nullptr;
}

// Columns and rows of the carry-over buffers back into the block's left and top.
void vsdLT_SaveToBlock(vsdCL* cl) {
  vsdB& b = cl->cb.e.b;
  const int32_t bytes = vsdTypeBytes(b.u32Type);
  const int32_t cols = Min(cl->outer.left + cl->outer.right, b.lWidth);
  if (cl->lt.pCol != nullptr && cols > 0)
    RT31JImgMemCpy(b.pData, b.lPitch * bytes, cl->lt.pCol, cl->lt.lColPitch * bytes,
                   static_cast<uint32_t>(cols * bytes), b.lHeight);
  const int32_t rows = Min(cl->outer.top + cl->outer.bottom, b.lHeight);
  // Column 0 of the row buffer stands for image column area.left - outer.left. With area.left 0,
  // outer.left 32 and a block at 64 with margin 8, start is 56 + 32 = 88. It turns negative when
  // the inner margin exceeds the outer at the area's border, and the rows are then skipped.
  const int32_t start = cl->cb.x - cl->cb.e.lLeft - (cl->area.left - cl->outer.left);
  // Keeps the copy inside the row buffer when the block reaches past its end.
  const int32_t width = Min(b.lWidth, cl->lt.lRowPitch - Max(0, start));
  if (cl->lt.pRow != nullptr && rows > 0 && width > 0 && start >= 0)
    RT31JImgMemCpy(b.pData, b.lPitch * bytes, cl->lt.pRow + start * bytes,
                   cl->lt.lRowPitch * bytes, static_cast<uint32_t>(width * bytes), rows);
}

// The block's right columns and bottom rows into the carry-over buffers.
void vsdLT_LoadFromBlockRB(vsdCL* cl) {
  vsdB& b = cl->cb.e.b;
  const int32_t bytes = vsdTypeBytes(b.u32Type);
  // The column buffer holds one block's columns, so each call replaces those of the block before;
  // the row buffer is replaced just in the span under this block.
  const int32_t cols = Min(cl->outer.left + cl->outer.right, b.lWidth);
  if (cl->lt.pCol != nullptr && cols > 0)
    RT31JImgMemCpy(cl->lt.pCol, cl->lt.lColPitch * bytes, BufAt(b, b.lWidth - cols, 0),
                   b.lPitch * bytes, static_cast<uint32_t>(cols * bytes), b.lHeight);
  const int32_t rows = Min(cl->outer.top + cl->outer.bottom, b.lHeight);
  const int32_t start = cl->cb.x - cl->cb.e.lLeft - (cl->area.left - cl->outer.left);
  const int32_t width = Min(b.lWidth, cl->lt.lRowPitch - Max(0, start));
  if (cl->lt.pRow != nullptr && rows > 0 && width > 0 && start >= 0)
    RT31JImgMemCpy(cl->lt.pRow + start * bytes, cl->lt.lRowPitch * bytes,
                   BufAt(b, 0, b.lHeight - rows), b.lPitch * bytes,
                   static_cast<uint32_t>(width * bytes), rows);
}

void vsdCL_UpdateBlockLoop(vsdCL* cl) {
  // Must come first: loading beforehand would overwrite the previous block's samples before they
  // are used.
  vsdLT_SaveToBlock(cl);
  vsdLT_LoadFromBlockRB(cl);
}

void vsdCL_UpdateBlock(vsdCL* cl, uint32_t dir, uint8_t* img, int32_t img_pitch,
                       uint32_t img_type, uint32_t step, uint32_t offset) {
  if (dir) {
    vsdCB part;
    // The widened copy shares the loop's buffer and covers the same image area, so loading through
    // it fills the loop's own block, while the margins recorded in cl->cb stay as they were.
    vsdCL_GetLoopValid(&part, cl);
    vsdCB_LoadBlock(&part, img, img_pitch, img_type, step, offset);
    vsdLT_LoadFromBlockRB(cl);
  } else {
    vsdCB_UpdateValid(&cl->cb, 0, img, img_pitch, img_type, step, offset);
  }
}

// Copies the structs but not the memory behind them: block and carry-over buffers are then shared
// with the arguments, and one side alone may release them.
void vsdCL_Init(vsdCL* out, const vsdCB* cb, int32_t step_x, int32_t step_y, const Rect* inner,
                const Rect* outer, const Rect* area, const vsdLT* lt) {
  out->cb = *cb;
  out->lStepX = step_x;
  out->lStepY = step_y;
  out->inner = *inner;
  out->outer = *outer;
  out->area = *area;
  out->lt = *lt;
}

// Takes the manager that was given to vsdCL_Create, as both the carry-over buffers and the block
// buffer came from it.
void vsdCL_Release(MMemMgr mem, vsdCL* cl) {
  vsdLT_Release(mem, &cl->lt);
  vsdCB_Release(mem, &cl->cb);
}

}  // extern "C"
