// Block pyramids of the denoiser: for every channel of a block a Laplacian
// pyramid whose low-pass levels are the block reduced by 2 with a [1 2 1]
// kernel and whose band-pass levels are signed differences to the prediction
// from the next coarser level, stored in place in the low-pass buffers. Also the
// placing of a block pyramid in its image, level-0 load and store per pixel
// layout, analysis and synthesis, and the reduce, expand, analysis and synthesis
// kernels (portable _C forms and the fast _Arm forms that give the same bytes).
#ifndef FACELIB_DENOISE_VSD_PYRAMID_H
#define FACELIB_DENOISE_VSD_PYRAMID_H

#include <stdint.h>

#include "mmem.h"
#include "vsd_block.h"
#include "vsd_image.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct vsdPB {
  int32_t lLevels;
  vsdCB* low;   // 2L - 1 records: low[0..L-1], then the band-pass levels
  vsdCB* band;  // low + L: band[0..L-2]
} vsdPB;

typedef struct vsdIPB {
  int32_t lChannels;
  vsdPB* pb;  // pb[0] luma, pb[1] and pb[2] chroma
} vsdIPB;

int32_t vsdPB_CreateFrame(MMemMgr mem, vsdPB* pb, int32_t levels);
int32_t vsdIPB_CreateFrame(MMemMgr mem, vsdIPB* ipb, int32_t channels, int32_t luma_levels,
                           int32_t chroma_levels);
void vsdPB_ReleaseFrame(MMemMgr mem, vsdPB* pb);
void vsdIPB_ReleaseFrame(MMemMgr mem, vsdIPB* ipb);
int32_t vsdPB_Init_Ex(MMemMgr mem, vsdPB* pb, uint32_t type, int32_t img_width, int32_t img_height,
                      const vsdSize* size, const Rect* edges, const Rect* min_edges, int32_t levels,
                      int32_t in_place);
int32_t vsdPB_Create(MMemMgr mem, vsdPB* pb, uint32_t type, int32_t img_width, int32_t img_height,
                     const vsdSize* size, const Rect* edges, const Rect* min_edges, int32_t levels,
                     int32_t in_place);
int32_t vsdIPB_Init_Ex(MMemMgr mem, vsdIPB* ipb, uint32_t format, int32_t img_width,
                       int32_t img_height, const vsdSize* size, const Rect* edges,
                       const Rect* min_edges, int32_t luma_levels, int32_t chroma_levels,
                       int32_t in_place);
int32_t vsdIPB_Create(MMemMgr mem, vsdIPB* ipb, uint32_t format, int32_t img_width,
                      int32_t img_height, const vsdSize* size, const Rect* edges,
                      const Rect* min_edges, int32_t luma_levels, int32_t chroma_levels,
                      int32_t in_place);
void vsdPB_Release(MMemMgr mem, vsdPB* pb);
void vsdIPB_Release(MMemMgr mem, vsdIPB* ipb);

void vsdPB_SetPosEx(vsdPB* pb, int32_t x, int32_t y, int32_t w, int32_t h, int32_t img_width,
                    int32_t img_height);
int32_t vsdIPB_SetPosEx(vsdIPB* ipb, int32_t x, int32_t y, int32_t w, int32_t h,
                        int32_t img_width, int32_t img_height);
void vsdPB_SetPos(vsdPB* pb, int32_t x, int32_t y);
void vsdIPB_SetPos(vsdIPB* ipb, int32_t x, int32_t y);

// Moves level 0 of every channel between the image and the pyramids: dir 1
// loads (and mirror-fills), 0 stores each block's valid area.
void vsdIPB_UpdateBlock(vsdIPB* ipb, const vsdImg* img, int32_t dir);

// guide: null, or L records that receive copies of the low-pass levels.
int32_t vsdPB_Analysis(MMemMgr mem, vsdPB* pb, vsdCB* guide);
int32_t vsdIPB_Analysis(MMemMgr mem, vsdIPB* ipb);
int32_t vsdPB_Synthesis(MMemMgr mem, vsdPB* pb);
int32_t vsdCB_Synthesis(MMemMgr mem, vsdCB* low, vsdCB* band, vsdCB* coarse);
int32_t vsdCB_Expand(vsdCB* fine, const vsdCB* coarse, int32_t flag);
int32_t vsdCB_Reduce(MMemMgr mem, const vsdCB* fine, vsdCB* coarse, int32_t flag);

// Kernels on unsigned 8-bit planes (other types do nothing; result 0). Reduce
// writes coarse (X, Y), X in [x0, x1), Y in [y0, y1), to dst at (X, Y) from the
// fine samples around src (2X, 2Y); src width and height bound the fine data.
// Expand, analysis and synthesis work on fine (x, y) in [x0, x1) x [y0, y1)
// from coarse (x / 2, y / 2) of a coarse plane of the given width and height.
int32_t vsdReduceBlock(MMemMgr mem, const uint8_t* src, int32_t src_pitch, int32_t src_width,
                       int32_t src_height, int32_t x0, int32_t x1, int32_t y0, int32_t y1,
                       uint8_t* dst, int32_t dst_pitch, uint32_t type);
int32_t vsdExpandBlock(uint8_t* dst, int32_t dst_pitch, int32_t x0, int32_t x1, int32_t y0,
                       int32_t y1, const uint8_t* src, int32_t src_pitch, int32_t src_width,
                       int32_t src_height, uint32_t type);
int32_t vsdAnalysisBlock(MMemMgr mem, uint8_t* fine, int32_t pitch, int32_t x0, int32_t x1,
                         int32_t y0, int32_t y1, const uint8_t* coarse, int32_t coarse_pitch,
                         int32_t coarse_width, int32_t coarse_height, uint32_t type);
int32_t vsdSynthesisBlock(MMemMgr mem, uint8_t* fine, int32_t pitch, int32_t x0, int32_t x1,
                          int32_t y0, int32_t y1, const uint8_t* coarse, int32_t coarse_pitch,
                          int32_t coarse_width, int32_t coarse_height, uint32_t type);
// The same kernels addressed by rectangles in the planes' own coordinates.
int32_t vsdReduceRect(MMemMgr mem, const uint8_t* src, int32_t src_pitch, int32_t src_width,
                      int32_t src_height, const Rect* coarse_rect, uint8_t* dst, int32_t dst_pitch,
                      uint32_t type);
int32_t vsdExpandRect(uint8_t* dst, int32_t dst_pitch, const Rect* fine_rect, const uint8_t* src,
                      int32_t src_pitch, int32_t src_width, int32_t src_height, uint32_t type);

void vsdReduceBlock_U8_C(const uint8_t* src, int32_t src_pitch, int32_t src_width,
                         int32_t src_height, int32_t x0, int32_t x1, int32_t y0, int32_t y1,
                         uint8_t* dst, int32_t dst_pitch);
void vsdExpandBlock_U8_C(uint8_t* dst, int32_t dst_pitch, int32_t x0, int32_t x1, int32_t y0,
                         int32_t y1, const uint8_t* src, int32_t src_pitch, int32_t src_width,
                         int32_t src_height);
void vsdAnalysisBlock_U8_C(uint8_t* fine, int32_t pitch, int32_t x0, int32_t x1, int32_t y0,
                           int32_t y1, const uint8_t* coarse, int32_t coarse_pitch,
                           int32_t coarse_width, int32_t coarse_height);
void vsdSynthesisBlock_U8_C(uint8_t* fine, int32_t pitch, int32_t x0, int32_t x1, int32_t y0,
                            int32_t y1, const uint8_t* coarse, int32_t coarse_pitch,
                            int32_t coarse_width, int32_t coarse_height);
void vsdReduceBlock_U8_Arm(const uint8_t* src, int32_t src_pitch, int32_t src_width,
                           int32_t src_height, int32_t x0, int32_t x1, int32_t y0, int32_t y1,
                           uint8_t* dst, int32_t dst_pitch);
void vsdExpandBlock_U8_Arm(uint8_t* dst, int32_t dst_pitch, int32_t x0, int32_t x1, int32_t y0,
                           int32_t y1, const uint8_t* src, int32_t src_pitch, int32_t src_width,
                           int32_t src_height);
void vsdAnalysisBlock_U8_Arm(uint8_t* fine, int32_t pitch, int32_t x0, int32_t x1, int32_t y0,
                             int32_t y1, const uint8_t* coarse, int32_t coarse_pitch,
                             int32_t coarse_width, int32_t coarse_height);
void vsdSynthesisBlock_U8_Arm(uint8_t* fine, int32_t pitch, int32_t x0, int32_t x1, int32_t y0,
                              int32_t y1, const uint8_t* coarse, int32_t coarse_pitch,
                              int32_t coarse_width, int32_t coarse_height);

// Line routines of the fast forms: one pair of fine rows (2Y, 2Y + 1) from the
// coarse row Y and the row below; fine points at (2X, 2Y), coarse at (X, Y).
void _PydAnalysisOneLine_neon(uint8_t* fine, int32_t fine_pitch, int32_t width,
                              const uint8_t* coarse, int32_t coarse_pitch);
void _PydSynthesisOneLine_neon(uint8_t* fine, int32_t fine_pitch, int32_t width,
                               const uint8_t* coarse, int32_t coarse_pitch);
void _PydAnalysisOneLine_Arm_neon(uint8_t* fine, int32_t fine_pitch, int32_t groups,
                                  const uint8_t* coarse, int32_t coarse_pitch);
void _PydSynthesisOneLine_Arm_neon(uint8_t* fine, int32_t fine_pitch, int32_t groups,
                                   const uint8_t* coarse, int32_t coarse_pitch);

#ifdef __cplusplus
}
#endif

#endif
