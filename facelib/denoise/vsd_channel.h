// Channel accessors of the denoiser: move one block's rectangle between an image
// in a packed or interleaved layout and separate planes, one per channel. A
// nonzero direction loads the image into the planes, 0 stores the planes into
// the image (bytes of other channels are kept). Pitches are in bytes unless a
// function says samples.
#ifndef FACELIB_DENOISE_VSD_CHANNEL_H
#define FACELIB_DENOISE_VSD_CHANNEL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Luma of Y C Y C pairs: Y(x) is byte 2x.
void vsdAccessLuminChannel_YUYV_Arm(uint8_t* img, int32_t img_pitch, uint8_t* y, int32_t y_pitch,
                                    int32_t width, int32_t height, uint32_t dir);
// Y0 C1 Y1 C2 pairs; chroma planes width/2 x height.
void vsdAccessChannel_YC1YC2_Arm(uint8_t* img, int32_t img_pitch, uint8_t* y, int32_t y_pitch,
                                 uint8_t* c1, int32_t c1_pitch, uint8_t* c2, int32_t c2_pitch,
                                 int32_t width, int32_t height, uint32_t dir);
// Y0 C1 Y1 C2 pairs, rows taken two by two: chroma row j is image row 2j's and
// is stored into both rows; an odd last image row is not touched.
void vsdAccessChannel_YC1YC2_Reduced_Arm(uint8_t* img, int32_t img_pitch, uint8_t* y,
                                         int32_t y_pitch, uint8_t* c1, int32_t c1_pitch,
                                         uint8_t* c2, int32_t c2_pitch, int32_t width,
                                         int32_t height, uint32_t dir);
// C1 Y0 C2 Y1 pairs; chroma planes width/2 x height.
void vsdAccessChannel_C1YC2Y_Arm(uint8_t* img, int32_t img_pitch, uint8_t* y, int32_t y_pitch,
                                 uint8_t* c1, int32_t c1_pitch, uint8_t* c2, int32_t c2_pitch,
                                 int32_t width, int32_t height, uint32_t dir);
// Interleaved chroma plane: C1 at even, C2 at odd bytes; count samples per row.
void vsdAccessChannel_C1C2_Arm(uint8_t* img, int32_t img_pitch, uint8_t* c1, int32_t c1_pitch,
                               uint8_t* c2, int32_t c2_pitch, int32_t count, int32_t rows,
                               uint32_t dir);

// Three bytes per pixel Y C1 C2; only when the image's element code and the
// block's element type are both unsigned 8-bit.
void vsdAccessChannel_YC1C2(uint8_t* img, int32_t img_pitch, uint32_t img_type, uint8_t* y,
                            int32_t y_pitch, uint8_t* c1, int32_t c1_pitch, uint8_t* c2,
                            int32_t c2_pitch, int32_t width, int32_t height, uint32_t block_type,
                            uint32_t dir);
void vsdAccessChannel_YC1YC2(uint8_t* img, int32_t img_pitch, uint8_t* y, int32_t y_pitch,
                             uint8_t* c1, int32_t c1_pitch, uint8_t* c2, int32_t c2_pitch,
                             int32_t width, int32_t height, uint32_t dir);
void vsdAccessChannel_C1YC2Y(uint8_t* img, int32_t img_pitch, uint8_t* y, int32_t y_pitch,
                             uint8_t* c1, int32_t c1_pitch, uint8_t* c2, int32_t c2_pitch,
                             int32_t width, int32_t height, uint32_t dir);
// Groups of 8 pixels in 16 bytes: Y0..Y7, four C1, four C2 (whole groups only).
void vsdAccessChannel_Y8C44(uint8_t* img, int32_t img_pitch, uint8_t* y, int32_t y_pitch,
                            uint8_t* c1, int32_t c1_pitch, uint8_t* c2, int32_t c2_pitch,
                            int32_t width, int32_t height, uint32_t dir);
void vsdAccessChannel_C1C2(uint8_t* img, int32_t img_pitch, uint8_t* c1, int32_t c1_pitch,
                           uint8_t* c2, int32_t c2_pitch, int32_t count, int32_t rows,
                           uint32_t dir);
void vsdAccessLuminChannel_Y8C44(uint8_t* img, int32_t img_pitch, uint8_t* y, int32_t y_pitch,
                                 int32_t width, int32_t height, uint32_t dir);
// Y1 C2 Y0 C1: byte 2 of each 4 is the even pixel, byte 0 the odd one.
void vsdAccessLuminChannel_Y1VY0U(uint8_t* img, int32_t img_pitch, uint8_t* y, int32_t y_pitch,
                                  int32_t width, int32_t height, uint32_t dir);
// Y0 Y1 C1 C2: the first two bytes of each 4.
void vsdAccessLuminChannel_Y2C11(uint8_t* img, int32_t img_pitch, uint8_t* y, int32_t y_pitch,
                                 int32_t width, int32_t height, uint32_t dir);
// One channel of a one-plane image: samples step apart from offset, pitches in
// samples. -701 for samples other than 1 or 2 bytes.
int32_t vsdAccessChannel(uint8_t* img, int32_t img_pitch, uint8_t* plane, int32_t plane_pitch,
                         int32_t width, int32_t height, uint32_t step, uint32_t offset,
                         uint32_t type, uint32_t dir);

#ifdef __cplusplus
}
#endif

#endif
