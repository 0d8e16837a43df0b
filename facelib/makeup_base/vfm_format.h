// Format conversion of the makeup library: the public-to-interior code mapping, the
// dispatcher between every interior layout and packed BGR, the per-layout converters
// and the single-pixel colour helpers (full-range BT.601 in 15-bit fixed point).
#ifndef FACELIB_MAKEUP_BASE_VFM_FORMAT_H
#define FACELIB_MAKEUP_BASE_VFM_FORMAT_H

#include "vfm_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Copies the descriptor and maps its format word to the interior code; unknown codes
// are kept. Returns `out`.
struct __tag_VSVL_OFFSCREEN* VFM_TransToInteriorImgFmt(struct __tag_VSVL_OFFSCREEN* out,
                                                       const struct __tag_VSVL_OFFSCREEN* in);

// One side has to be BGR: YUYV to UYVY gives -101, as do RGB16 in either direction and gray as a
// source, while BGR to BGR copies. A null plane that the layout needs gives -1 before any byte is
// written. Success is 0, even when the size holds no complete pixel group and the destination
// stays as it was.
int32_t vfmImgFmtTrans(const InteriorImg* src, InteriorImg* dst);

// Y, U and V come in from the top byte down, and R, G and B go out in the same places. 16384 is
// added before the shift by 15 to round, then each channel is clamped. For 0x00FF80 blue is (16384
// + 58065 * 127) >> 15 = 225 and green drops below 0, giving 0x0000E1.
uint32_t vfmYUV2RGB(uint32_t yuv);
uint32_t vfmRGB2YUV(uint32_t rgb);
// Blue is in the top byte, as in the value vfmImgGetPixel returns for a BGR image, so red is
// 0x0000FF here and 0xFF0000 for vfmRGB2YUV. A result of vfmYUV2RGB needs its outer bytes swapped
// first.
uint32_t vfmBGR2YUV(uint32_t bgr);
int32_t vfmRGB2Y(int32_t r, int32_t g, int32_t b);

// BGR to each layout: source, its pitch, destination plane(s) and pitch(es), size.
void vfmBGRIMG2Y(const uint8_t* src, int32_t srcPitch, uint8_t* dst, int32_t dstPitch, int32_t w, int32_t h);
void vfmBGRIMG2YUV(const uint8_t* src, int32_t srcPitch, uint8_t* dst, int32_t dstPitch, int32_t w, int32_t h);
// A trip through this layout and back restores BGR exactly, whereas the YUV layouts may come back
// a few counts off.
void vfmBGRIMG2RGB(const uint8_t* src, int32_t srcPitch, uint8_t* dst, int32_t dstPitch, int32_t w, int32_t h);
void vfmBGRIMG2YUYV(const uint8_t* src, int32_t srcPitch, uint8_t* dst, int32_t dstPitch, int32_t w, int32_t h);
void vfmBGRIMG2UYVY(const uint8_t* src, int32_t srcPitch, uint8_t* dst, int32_t dstPitch, int32_t w, int32_t h);
// Eight pixels fill sixteen bytes, eight of luma and then eight of chroma. A row of 7 pixels holds
// no full group and writes nothing.
void vfmBGRIMG2Y8U4V4(const uint8_t* src, int32_t srcPitch, uint8_t* dst, int32_t dstPitch, int32_t w, int32_t h);
void vfmBGRIMG2YYUV(const uint8_t* src, int32_t srcPitch, uint8_t* dst, int32_t dstPitch, int32_t w, int32_t h);
void vfmBGRIMG2Y1VY0U(const uint8_t* src, int32_t srcPitch, uint8_t* dst, int32_t dstPitch, int32_t w, int32_t h);
void vfmBGRIMG2YUV422LP(const uint8_t* src, int32_t srcPitch, uint8_t* dstY, int32_t pitchY, uint8_t* dstUV,
                        int32_t pitchUV, int32_t w, int32_t h);
// The chroma of both pixels is clamped before the pair is averaged as (a + b + 1) >> 1, so 127 and
// 128 store 128.
void vfmBGRIMG2YUV422Planar(const uint8_t* src, int32_t srcPitch, uint8_t* dstY, int32_t pitchY, uint8_t* dstU,
                            int32_t pitchU, uint8_t* dstV, int32_t pitchV, int32_t w, int32_t h);
void vfmBGRIMG2YUV444Planar(const uint8_t* src, int32_t srcPitch, uint8_t* dstY, int32_t pitchY, uint8_t* dstU,
                            int32_t pitchU, uint8_t* dstV, int32_t pitchV, int32_t w, int32_t h);
// Works in 2 x 2 blocks and leaves an odd last column or row unwritten: 3 x 3 pixels yield four
// luma bytes and one chroma pair.
void vfmBGRIMG2YUV420LP(const uint8_t* src, int32_t srcPitch, uint8_t* dstY, int32_t pitchY, uint8_t* dstUV,
                        int32_t pitchUV, int32_t w, int32_t h);
void vfmBGRIMG2YUV420VU(const uint8_t* src, int32_t srcPitch, uint8_t* dstY, int32_t pitchY, uint8_t* dstVU,
                        int32_t pitchVU, int32_t w, int32_t h);
void vfmBGRIMG2YUV420Planar(const uint8_t* src, int32_t srcPitch, uint8_t* dstY, int32_t pitchY, uint8_t* dstU,
                            int32_t pitchU, uint8_t* dstV, int32_t pitchV, int32_t w, int32_t h);

// Each layout to BGR: source plane(s) and pitch(es), destination, its pitch, size.
void vfmYUVIMG2BGR(const uint8_t* src, int32_t srcPitch, uint8_t* dst, int32_t dstPitch, int32_t w, int32_t h);
void vfmRGBIMG2BGR(const uint8_t* src, int32_t srcPitch, uint8_t* dst, int32_t dstPitch, int32_t w, int32_t h);
// Like the other YUV decoders, has to agree at each pixel with vfmYUV2RGB applied to what
// vfmImgGetPixel reads there, so a change to one must be carried to the others.
void vfmYUYVIMG2BGR(const uint8_t* src, int32_t srcPitch, uint8_t* dst, int32_t dstPitch, int32_t w, int32_t h);
void vfmUYVYIMG2BGR(const uint8_t* src, int32_t srcPitch, uint8_t* dst, int32_t dstPitch, int32_t w, int32_t h);
void vfmY8U4V4IMG2BGR(const uint8_t* src, int32_t srcPitch, uint8_t* dst, int32_t dstPitch, int32_t w, int32_t h);
void vfmYYUVIMG2BGR(const uint8_t* src, int32_t srcPitch, uint8_t* dst, int32_t dstPitch, int32_t w, int32_t h);
void vfmY1VY0UIMG2BGR(const uint8_t* src, int32_t srcPitch, uint8_t* dst, int32_t dstPitch, int32_t w, int32_t h);
void vfmYUV422LPIMG2BGR(const uint8_t* srcY, int32_t pitchY, const uint8_t* srcUV, int32_t pitchUV, uint8_t* dst,
                        int32_t dstPitch, int32_t w, int32_t h);
void vfmYUV422PlanarIMG2BGR(const uint8_t* srcY, int32_t pitchY, const uint8_t* srcU, int32_t pitchU,
                            const uint8_t* srcV, int32_t pitchV, uint8_t* dst, int32_t dstPitch, int32_t w, int32_t h);
void vfmYUV444PlanarIMG2BGR(const uint8_t* srcY, int32_t pitchY, const uint8_t* srcU, int32_t pitchU,
                            const uint8_t* srcV, int32_t pitchV, uint8_t* dst, int32_t dstPitch, int32_t w, int32_t h);
void vfmYUV420LPIMG2BGR(const uint8_t* srcY, int32_t pitchY, const uint8_t* srcUV, int32_t pitchUV, uint8_t* dst,
                        int32_t dstPitch, int32_t w, int32_t h);
void vfmYUV420VUIMG2BGR(const uint8_t* srcY, int32_t pitchY, const uint8_t* srcVU, int32_t pitchVU, uint8_t* dst,
                        int32_t dstPitch, int32_t w, int32_t h);
void vfmYUV420PlanarIMG2BGR(const uint8_t* srcY, int32_t pitchY, const uint8_t* srcU, int32_t pitchU,
                            const uint8_t* srcV, int32_t pitchV, uint8_t* dst, int32_t dstPitch, int32_t w, int32_t h);

#ifdef __cplusplus
}
#endif

#endif
