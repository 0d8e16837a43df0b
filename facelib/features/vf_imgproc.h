// Pixel operations of the image core: threshold, region copy, integral images,
// integer square root, resizers, the filter state with its smoothing and Sobel
// strips, morphology and the minimum-eigenvalue corner response.
#ifndef FACELIB_FEATURES_VF_IMGPROC_H
#define FACELIB_FEATURES_VF_IMGPROC_H

#include <stdint.h>

#include "mmem.h"
#include "vf_image.h"

#ifdef __cplusplus
extern "C" {
#endif

// ---- threshold, region copy, integral images, square root
extern const uint32_t ivmfb_vf8x32fSqrTab[256];

// Each result is value ANDed with (threshold - pixel) >> 8, so for thresholds from -1 to 255 a
// pixel above the threshold becomes value and the rest become 0. Only the area common to both
// images is written, and both must be 8-bit with one channel.
void vfThreshold(const VfImage* src, VfImage* dst, int32_t threshold, uint32_t value);
// rect: left, top, right, bottom, right and bottom inclusive.
VfImage* TWISTKIT_vfGetImageROI(const VfImage* src, const int32_t* rect, VfMemManager* mgr);
// The sum must be 32-bit signed and one column and one row larger than the source, and so must a
// square sum that is not null; on a mismatch neither output is written.
void vfIntegral(const void* src, void* sum, void* sqsum);
void TWISTKIT_ecl_vfIntegral(const void* src, void* sum, void* sqsum);
// Steps are in bytes, also for the int32 outputs. Row 0 and column 0 of an output are zero, so
// width + 1 entries are written in each of height + 1 rows. A null sqsum skips the squares.
int32_t ivfIntegralImage_8u32s_C1R(const uint8_t* src, int32_t src_step, int32_t* sum,
                                   int32_t sum_step, int32_t* sqsum, int32_t sqsum_step,
                                   int32_t width, int32_t height);
// Rounds the root down: 3 gives 1, and 0xFFFFFFFF gives 65535.
int32_t TWISTKIT_ecl_vfSqrt_32(uint32_t x);

// ---- resizers
void vfResize(MMemMgr hMem, const void* src, void* dst, int32_t method);
// hMem supplies a work table of one int32 per destination column; when it has no room, the
// destination is left as it was.
void ivfResize_NN_8u_C1R(const uint8_t* src, int32_t src_step, VfSize src_size, uint8_t* dst,
                         int32_t dst_step, VfSize dst_size, int32_t elem_size, MMemMgr hMem);
// Needs two int32 per destination column from hMem, twice the table of the nearest method, so it
// can fail on a pool where that one succeeds.
void ivfResize_Bilinear_8u_C1R(const uint8_t* src, int32_t src_step, VfSize src_size,
                               uint8_t* dst, int32_t dst_step, VfSize dst_size, MMemMgr hMem);
void ivfResize_Bilinear_8u_C2R(const uint8_t* src, int32_t src_step, VfSize src_size,
                               uint8_t* dst, int32_t dst_step, VfSize dst_size, MMemMgr hMem);
void ivfResize_Bilinear_8u_C3R(const uint8_t* src, int32_t src_step, VfSize src_size,
                               uint8_t* dst, int32_t dst_step, VfSize dst_size, MMemMgr hMem);
void ivfResize_Bilinear_8u_C4R(const uint8_t* src, int32_t src_step, VfSize src_size,
                               uint8_t* dst, int32_t dst_step, VfSize dst_size, MMemMgr hMem);

// ---- filter state
enum {
  // Independent groups share this enum and their values repeat: VF_FILTER_DT_8U,
  // VF_KERNEL_SYMMETRIC, VF_SMOOTH_BOX_MEAN and VF_STRIP_START are all 1, so a constant from the
  // wrong group still compiles.
  VF_FILTER_DT_8U = 1,
  VF_FILTER_DT_32S = 7,
  VF_FILTER_DT_32F = 9,
  // The kind sits in bits 16 to 19. A mask kernel is the zero value, so compare after applying
  // VF_KERNEL_KIND_MASK instead of testing for a set bit.
  VF_KERNEL_MASK = 0x00000,
  VF_KERNEL_SEPARABLE = 0x10000,
  VF_KERNEL_FULL = 0x20000,
  VF_KERNEL_KIND_MASK = 0xF0000,
  // Sobel states hold one such code per axis, x in bits 0-1 and y in bits 2-3: a first x
  // derivative smoothed in y gives 2 | (1 << 2) = 6.
  VF_KERNEL_SYMMETRIC = 1,
  VF_KERNEL_ANTISYMMETRIC = 2,
  VF_SMOOTH_BOX_SUM = 0,
  VF_SMOOTH_BOX_MEAN = 1,
  VF_SMOOTH_GAUSSIAN = 2,
  VF_SMOOTH_MEDIAN = 3,
  VF_SMOOTH_BILATERAL = 4,
  // WHOLE filters an image in one call. Otherwise the first strip is START, the last END and those
  // between MIDDLE, all with the same state.
  VF_STRIP_WHOLE = 0,
  VF_STRIP_START = 1,
  VF_STRIP_END = 2,
  VF_STRIP_MIDDLE = 4,
};

// Kernel description plus a ring of buffered, border-extended row results, so that
// an image can be filtered strip by strip and in place.
typedef struct VfFilterState {
  // Both sizes lie in 1 to 0x10000, and each anchor must fall inside the kernel, from 0 to size -
  // 1.
  int32_t kernel_width, kernel_height;
  int32_t anchor_x, anchor_y;
  int32_t kernel_flags;
  // The 8-bit box mean uses this rounded to an integer; the float box strip multiplies by its
  // reciprocal unless it is within 1e-5 of 1.
  double divisor;
  int32_t max_width, data_type, channels;
  int32_t ring_rows;   // kernel height + 2
  // Equals (max_width + kernel_width + 17) x channels, which leaves space for the replicated
  // border.
  int32_t row_elems;   // 4-byte elements per buffered row
  uint8_t** rows;      // row-pointer table of the ring
  // Placed straight after the last ring row; null when the state was made without a kernel.
  uint8_t* kernel;     // kernel copy (two byte masks for a mask kernel)
  int32_t fed_rows;    // source rows taken since the start stage
  int32_t out_rows;    // destination rows written since the start stage
  int32_t width;       // width of the image being filtered
} VfFilterState;

// Steps are in bytes whatever the element type. roi is read and written: its height enters as the
// rows fed and returns as the rows written, which the caller uses to advance dst.
typedef void (*VfStripFunc)(const uint8_t* src, int32_t src_step, uint8_t* dst, int32_t dst_step,
                            VfSize* roi, VfFilterState* state, int32_t stage);

// On any refusal *state becomes null, so the caller checks the pointer, and a null state argument
// is accepted.
void TWISTKIT_ivfFilterInitAlloc(MMemMgr hMem, int32_t width, int32_t data_type,
                                 int32_t channels, int32_t kernel_width, int32_t kernel_height,
                                 int32_t anchor_x, int32_t anchor_y, const void* kernel,
                                 int32_t kernel_flags, VfFilterState** state);
void TWISTKIT_ivfFilterFree(VfFilterState** state, MMemMgr hMem);
void ivfSmoothFree(VfFilterState** state, MMemMgr hMem);
void ivfMorphologyFree(VfFilterState** state, MMemMgr hMem);
// A Gaussian state is always float, whatever data_type asks for.
void ivfSmoothInitAlloc(MMemMgr hMem, int32_t width, int32_t data_type, int32_t channels,
                        int32_t kernel_width, int32_t kernel_height, int32_t smooth_type,
                        VfFilterState** state);
void ivfBlurInitAlloc(MMemMgr hMem, int32_t width, int32_t data_type, int32_t size,
                      VfFilterState** state);
void ivfSobelInitAlloc(MMemMgr hMem, int32_t width, int32_t data_type, int32_t aperture,
                       int32_t origin, int32_t x_order, int32_t y_order, VfFilterState** state);
// width and height are the kernel size, not the image's; src and dst may be the same image.
void TWISTKIT_vfSmooth(MMemMgr hMem, const void* src, void* dst, int32_t smooth_type,
                       int32_t width, int32_t height);

void ivfBlur_8u_CnR(const uint8_t*, int32_t, uint8_t*, int32_t, VfSize*, VfFilterState*, int32_t);
void ivfBlur_32f_CnR(const uint8_t*, int32_t, uint8_t*, int32_t, VfSize*, VfFilterState*, int32_t);
void ivfGaussianBlur_32f_CnR(const uint8_t*, int32_t, uint8_t*, int32_t, VfSize*, VfFilterState*,
                             int32_t);
void ivfSobel_8u16s_C1R(const uint8_t*, int32_t, uint8_t*, int32_t, VfSize*, VfFilterState*,
                        int32_t);
// Variants without a kernel of their own: they write nothing.
void ivfBlur_8u16s_C1R(const uint8_t*, int32_t, uint8_t*, int32_t, VfSize*, VfFilterState*,
                       int32_t);
void ivfBlur_8s16s_C1R(const uint8_t*, int32_t, uint8_t*, int32_t, VfSize*, VfFilterState*,
                       int32_t);
void ivfGaussianBlur_8u_CnR(const uint8_t*, int32_t, uint8_t*, int32_t, VfSize*, VfFilterState*,
                            int32_t);
void ivfMedianBlur_8u_CnR(const uint8_t*, int32_t, uint8_t*, int32_t, VfSize*, VfFilterState*,
                          int32_t);
void ivfBilateralFiltering_8u_CnR(const uint8_t*, int32_t, uint8_t*, int32_t, VfSize*,
                                  VfFilterState*, int32_t);

// Kernel coefficients as the states hold them (exposed for checking).
int32_t vfGaussianKernel(int32_t size, float* out);  // 0 when the size has no kernel
// Returns the number of coefficients, which can exceed the aperture: aperture 1 with a derivative
// and aperture -1 both give 3. origin 1 flips the signs of a first derivative.
int32_t vfSobelKernel(int32_t aperture, int32_t order, int32_t origin, int32_t* out);

// ---- morphology
enum { VF_SHAPE_RECT = 0, VF_SHAPE_CROSS = 1, VF_SHAPE_ELLIPSE = 2, VF_SHAPE_CUSTOM = 100 };

typedef struct VfStructuringElement {
  int32_t nCols;
  int32_t nRows;
  int32_t anchorX;
  int32_t anchorY;
  int32_t* values;  // -1 member, 0 not
  int32_t nShiftR;  // stored shape
} VfStructuringElement;

// Any nonzero entry of values is stored as -1, and a custom shape without values gets every cell
// as a member.
VfStructuringElement* TWISTKIT_vfCreateStructuringElementEx(MMemMgr hMem, int32_t cols,
                                                            int32_t rows, int32_t anchor_x,
                                                            int32_t anchor_y, int32_t shape,
                                                            const int32_t* values);
void TWISTKIT_vfReleaseStructuringElement(VfStructuringElement** element, MMemMgr hMem);
// A null element means a 3 x 3 rectangle anchored at its centre, and 0 iterations write nothing.
void TWISTKIT_vfErode(MMemMgr hMem, const void* src, void* dst,
                      const VfStructuringElement* element, int32_t iterations);
void vfDilate(MMemMgr hMem, const void* src, void* dst, const VfStructuringElement* element,
              int32_t iterations);
void ivfErodeStrip_Rect_8u_C1R(const uint8_t*, int32_t, uint8_t*, int32_t, VfSize*,
                               VfFilterState*, int32_t);
void ivfDilateStrip_Rect_8u_C1R(const uint8_t*, int32_t, uint8_t*, int32_t, VfSize*,
                                VfFilterState*, int32_t);
// Unlike the rectangle strips, these look at the member cells in the state's mask; with no members
// erosion yields 255 and dilation 0.
void ivfErodeStrip_8u_C1R(const uint8_t*, int32_t, uint8_t*, int32_t, VfSize*, VfFilterState*,
                          int32_t);
void ivfDilateStrip_8u_C1R(const uint8_t*, int32_t, uint8_t*, int32_t, VfSize*, VfFilterState*,
                           int32_t);

// ---- corner response
void TWISTKIT_vfCornerMinEigenVal(MMemMgr hMem, const void* src, void* dst, int32_t block,
                                  int32_t aperture);
void ivfMinEigenVal_8u32f_C1R(MMemMgr hMem, const uint8_t* src, int32_t src_step, float* dst,
                              int32_t dst_step, int32_t width, int32_t height, int32_t aperture,
                              int32_t block, float* work);
void ivfCalcMinValues(const float* sxx, const float* syy, const float* sxy, int32_t width,
                      int32_t buf_step, float* dst, int32_t dst_step, int32_t rows, float scale);

#ifdef __cplusplus
}
#endif

#endif
