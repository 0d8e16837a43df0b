// Image records of the denoiser and their utilities: the engine record
// LI_ImgData (filled from the public descriptor), the interior record vsdImg
// whose format word tells the pixel layout bit by bit, and create, release,
// split, copy, offset, pixel access, tuning and 8-bit plane arithmetic on them.
//
// Both records keep their logical fields with native pointers: width, height,
// the type (engine) or format code (interior), four pitches, four plane pointers
// and the one-plane data pointer. A one-plane image uses lPitch[0] and pData. A
// planar image is either split (pPlane[0] set, each plane with its own pointer
// and pitch) or one-block (pPlane[0] null, lPitch[0] and pData describing all
// planes laid end to end). Engine pitches count bytes, interior pitches samples.
#ifndef FACELIB_DENOISE_VSD_IMAGE_H
#define FACELIB_DENOISE_VSD_IMAGE_H

#include <stdint.h>

#include "mmem.h"
#include "vsd_types.h"
#include "vsvl_offscreen.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct LI_ImgData {
  int32_t lWidth;
  int32_t lHeight;
  uint32_t u32Type;  // engine image type 1..14
  int32_t lPitch[4];
  uint8_t* pPlane[4];
  uint8_t* pData;
} LI_ImgData;

typedef struct vsdImg {
  int32_t lWidth;
  int32_t lHeight;
  uint32_t u32Format;  // interior format code
  int32_t lPitch[4];
  uint8_t* pPlane[4];
  uint8_t* pData;
} vsdImg;

// Fields of the interior format code.
#define VSD_FMT_CHANNELS(c) ((int32_t)((c) & 0xFu))
#define VSD_FMT_BYTES(c) ((int32_t)(((c) >> 4) & 0xFu))
#define VSD_FMT_LAYOUT(c) ((uint32_t)(c) & 0xef000000u)
#define VSD_FMT_PLANAR(c) (((uint32_t)(c) & 0x10000000u) != 0)

enum {
  VSD_LAYOUT_PIXEL3 = 0x00000000,    // three samples per pixel, or full planes
  VSD_LAYOUT_TWO_BYTES = 0x01000000, // two bytes per pixel
  VSD_LAYOUT_YC1YC2 = 0x20000000,    // Y0 C1 Y1 C2 pairs (planar: 4:2:0 chroma planes)
  VSD_LAYOUT_C1YC2Y = 0x21000000,
  VSD_LAYOUT_Y8C44 = 0x22000000,
  VSD_LAYOUT_Y2C11 = 0x23000000,
  VSD_LAYOUT_Y1VY0U = 0x24000000,
  VSD_LAYOUT_420 = 0x40000000,       // three planes 4:2:0
  VSD_LAYOUT_420_C1C2 = 0x41000000,  // luma plus interleaved chroma, C1 first
  VSD_LAYOUT_420_C2C1 = 0x42000000,  // luma plus interleaved chroma, C2 first
};

// Public descriptor to engine record; -101 for an unsupported pixel format.
int32_t _VSDImgToLI(const VSVL_OFFSCREEN* src, LI_ImgData* dst);
vsdImg* LI_TransToInterior(vsdImg* out, const LI_ImgData* in);
LI_ImgData* LI_TransToExterior(LI_ImgData* out, const vsdImg* in);
// Interior code of an engine type, 0 when the type has none.
uint32_t vsdEngineTypeToFormat(uint32_t type);

int32_t vsdImgCreate(MMemMgr mem, vsdImg* img, uint32_t format, int32_t width, int32_t height);
void vsdImgRelease(MMemMgr mem, vsdImg* img);
int32_t vsdImgChunky2Plannar(vsdImg* img);
int32_t vsdImgCpy(const vsdImg* src, vsdImg* dst);
// Samples per row of each plane of a split record of this format: plane 0 at
// width w0 (for one-plane layouts the whole interleaved row), the further
// planes of a planar format at width w1. Returns the number of planes, 0 for a
// code without a known layout.
int32_t vsdImgRowSamples(uint32_t format, int32_t w0, int32_t w1, int32_t rows[4]);
int32_t vsdImgOffset(vsdImg* img, int32_t x, int32_t y);
// Packed pixel: Y in bits 16-23, C1 in bits 8-15, C2 in bits 0-7.
uint32_t vsdImgGetPixel(const vsdImg* img, int32_t x, int32_t y);
void vsdImgSetPixel(vsdImg* img, int32_t x, int32_t y, uint32_t pixel);
int32_t vsdImgTune(const uint8_t* src, int32_t src_pitch, uint32_t src_type, uint8_t* dst,
                   int32_t dst_pitch, uint32_t dst_type, int32_t width, int32_t height,
                   int32_t offset, int32_t gain);
void ImgRect(Rect* rect, int32_t width, int32_t height);
// Copies the pixels of two images of the same format; -101 otherwise.
int32_t vsdImgFmtTrans(const vsdImg* src, vsdImg* dst);

// 8-bit plane arithmetic with element type checks (-701 on a mismatch).
int32_t vsdImgSubtract(const uint8_t* a, int32_t a_pitch, uint32_t a_type, const uint8_t* b,
                       int32_t b_pitch, uint32_t b_type, int8_t* out, int32_t out_pitch,
                       uint32_t out_type, int32_t width, int32_t height);
int32_t vsdImgAdd(const uint8_t* a, int32_t a_pitch, uint32_t a_type, const int8_t* b,
                  int32_t b_pitch, uint32_t b_type, uint8_t* out, int32_t out_pitch,
                  uint32_t out_type, int32_t width, int32_t height);
// Scales a signed plane in place by factor / 256 (factor 256 leaves any plane).
int32_t vsdImgMulti(uint8_t* src, int32_t src_pitch, uint32_t src_type, uint8_t* dst,
                    int32_t dst_pitch, uint32_t dst_type, int32_t width, int32_t height,
                    int32_t factor);
uint32_t vsdImgABS(const uint8_t* plane, int32_t pitch, uint32_t type, int32_t width,
                   int32_t height);

// Engine-API image entries.
int32_t LI_CreateImgData(MMemMgr mem, LI_ImgData* img, int32_t type, int32_t width,
                         int32_t height);
void LI_ReleaseImgData(MMemMgr mem, LI_ImgData* img);
int32_t LI_ImgCpy(const LI_ImgData* src, LI_ImgData* dst);
LI_ImgData* LI_ImgOffSet(LI_ImgData* out, const LI_ImgData* in, int32_t x, int32_t y);
int32_t LI_ImgFmtTrans(const LI_ImgData* src, LI_ImgData* dst);

#ifdef __cplusplus
}
#endif

#endif
