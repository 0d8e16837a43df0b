// Stages and locators of feature detection (private to this folder): the grey face
// crops, the first stage, the nose and mouth locator, the eye-corner, eyebrow and lip
// locator, the working-image resampler, the band crops with their radial edge maps
// and the chin and cheek locator.
#ifndef FACELIB_FEATURES_DETECT_VMFB_LOCATE_H
#define FACELIB_FEATURES_DETECT_VMFB_LOCATE_H

#include <stdint.h>

#include "mmem.h"
#include "vf_image.h"
#include "vmfb_feature.h"
#include "vsvl_offscreen.h"

#ifdef __cplusplus
extern "C" {
#endif

// ---- grey face crops; rect: l, t, r, b inclusive. out1: height - width, out2: scale.
VfImage* CropToGray_0(MMemMgr hMem, const VfImage* src, const int32_t* rect, int32_t orientation,
                      int32_t format, int32_t* out1, float* out2);
VfImage* CropToGray_90(MMemMgr hMem, const VfImage* src, const int32_t* rect,
                       int32_t orientation, int32_t format, int32_t* out1, float* out2);
VfImage* CropToGray_180(MMemMgr hMem, const VfImage* src, const int32_t* rect,
                        int32_t orientation, int32_t format, int32_t* out1, float* out2);
VfImage* CropToGray_270(MMemMgr hMem, const VfImage* src, const int32_t* rect,
                        int32_t orientation, int32_t format, int32_t* out1, float* out2);

// ---- first stage
int32_t vmfb_FeatureFirstStage(MMemMgr hMem, const VmfbFeatureModels* models, uint8_t* plane0,
                               int32_t width, int32_t height, int32_t bits_per_pixel,
                               int32_t pitch, int32_t format, const int32_t* rect,
                               int32_t orientation, VmfbFeaturePoints* points,
                               VmfbProgress progress, void* progress_data, int32_t end_progress);
// A crop point in image pixels: crop scale s, face rectangle R, clamped to W x H.
VmfbPoint vmfb_CropPointToImage(VmfbPoint p, float s, const int32_t* R, int32_t orientation,
                                int32_t width, int32_t height);
// Eye centres of an upright grey crop into points 0 and 7; the engine's result.
int32_t vmfb_LocateEyeCentres(MMemMgr hMem, const VfImage* crop, VmfbFeaturePoints* points);

// ---- nose and mouth
// Test seam (not exported): the nose and mouth cascades VMFB_FeatureDetect uses in
// place of the built-in ones; null restores them.
void vmfbSetNoseMouthModelsForTesting(const uint8_t* nose, const uint8_t* mouth);
int32_t vmfb_LocateNoseMouth(MMemMgr hMem, const VmfbFeatureModels* models, const VfImage* crop,
                             const VfImage* input, VmfbFeaturePoints* points, int32_t d,
                             VmfbProgress progress, void* progress_data, int32_t end_progress);
// Search regions of the nose and the mouth cascade in an upright crop of Wc x Hc
// from the eye centres (points 0 and 7): the box (left, top, right, bottom, clamped
// to the crop) and the scale k of its copy (36, or 54, pixels wide).
void vmfb_NoseRegion(const VmfbFeaturePoints* points, int32_t Wc, int32_t Hc, int32_t* box,
                     double* k);
void vmfb_MouthRegion(const VmfbFeaturePoints* points, int32_t Wc, int32_t Hc, int32_t d,
                      int32_t* box, double* k);
// The box's copy resized by 1/k (nearest neighbour) as the cascade searches it; null
// when it is empty or memory is short. Released with vfReleaseImage.
VfImage* vmfb_RegionImage(MMemMgr hMem, const VfImage* crop, const int32_t* box, double k);
// box: left, top, right, bottom.
int32_t isValidMouth(const int32_t* box, int32_t nose_result, const VmfbFeaturePoints* points,
                     const VfImage* crop);
void vmfb_DarkLineMap(const VfImage* src, VfImage* dst, VfMemManager* mgr, int32_t half_band);
void vmfb_BinarizeBrightest(const VfImage* src, VfImage* dst, VfMemManager* mgr);

// ---- eye corners, eyebrows and lips
extern const int32_t vfLogTab[256];
void vmfb_LocateEyeBrowLip(MMemMgr hMem, VmfbFeaturePoints* points, const VfImage* crop);
void vmfb_MinMax32f(const VfImage* img, const int32_t* rect, double* min_value,
                    double* max_value);
void vmfb_WeightedPeak(const VfImage* img, const int32_t* rect, int32_t* out);

// ---- working image of the refinement
// Working-image size of a w x h window (sides turned for orientations 2 and 3) and
// the 16.16 source step between working pixels.
void vmfb_WorkingSize(int32_t w, int32_t h, int32_t orientation, int32_t* dw, int32_t* dh,
                      int32_t* step);
// Bits per pixel of the working image of a format; 0 for a format without one.
int32_t vmfb_WorkingBits(uint32_t format);
// Fills dh rows of dw working pixels from the window (L, T, R, B inclusive).
void vmfb_ResampleWindow(const VSVL_OFFSCREEN* image, const int32_t* window, int32_t step,
                         int32_t dw, int32_t dh, int32_t orientation, uint8_t* dst,
                         int32_t dst_step);

// ---- band crops and radial edge maps
extern const uint8_t ivfSaturate8u[769];
void CentralGradient(const int16_t* plane, int16_t* gx, int16_t* gy, int32_t width,
                     int32_t height, int32_t border);
uint8_t* CropToYuv_Gray(const uint8_t* img, int32_t width, int32_t height, int32_t bits,
                        const int32_t* rect, VfMemManager* mgr);
uint8_t* CropToYuv_YFirst(const uint8_t* img, int32_t width, int32_t height, int32_t bits,
                          const int32_t* rect, VfMemManager* mgr);
uint8_t* CropToYuv_ChromaFirst(const uint8_t* img, int32_t width, int32_t height, int32_t bits,
                               const int32_t* rect, VfMemManager* mgr);
uint8_t* CropToYuv_Rgb(const uint8_t* img, int32_t width, int32_t height, int32_t bits,
                       const int32_t* rect, VfMemManager* mgr);
// The band cropper of a working-image format.
uint8_t* vmfb_CropBand(uint32_t format, const uint8_t* img, int32_t width, int32_t height,
                       int32_t bits, const int32_t* rect, VfMemManager* mgr);
int32_t RadialEdgeResponse(int32_t width, int32_t height, int32_t cx, int32_t cy,
                           const int16_t* gx, const int16_t* gy, uint16_t* out);
void CombineRadialEdges(MMemMgr hMem, const int16_t* gxC, const int16_t* gyC,
                        const int16_t* gxL, const int16_t* gyL, uint16_t* out, int32_t cx,
                        int32_t cy, int32_t width, int32_t height, VfMemManager* mgr);

// ---- chin and cheeks; rect: 0, 0, W - 1, H - 1.
int32_t LocateChinAndCheeks(MMemMgr hMem, const uint8_t* image, int32_t width, int32_t height,
                            int32_t bits_per_pixel, uint32_t format, const int32_t* rect,
                            VmfbFeaturePoints* points, VmfbProgress progress,
                            void* progress_data, int32_t progress_start);

#ifdef __cplusplus
}
#endif

#endif
