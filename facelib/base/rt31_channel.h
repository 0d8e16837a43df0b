// Channel access of the common imaging layer: moves samples between a window of
// an interleaved image and planar blocks, one channel or the luminance only.
// image points at the window's first pixel; pitches count samples; direction 0
// writes the blocks into the image, any other value reads the image into them.
// Chroma blocks of the 4:2:2 layouts are half as wide as the luma block.
#ifndef FACELIB_BASE_RT31_CHANNEL_H
#define FACELIB_BASE_RT31_CHANNEL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// One channel of a layout with `step` samples per pixel (pixel i at sample
// step * i + channelOffset). 1- or 2-byte samples from blockFormat; -701 for any
// other sample size.
int32_t RT31AccessChannel(void* image, int32_t imagePitch, void* block, int32_t blockPitch,
                          int32_t width, int32_t height, int32_t step, int32_t channelOffset,
                          uint32_t blockFormat, int32_t direction);

// Y, C1, C2 per pixel; sample pairs (0x10, 0x10), (0x2020, 0x20), (0x2020, 0x10).
void RT31AccessChannel_YC1C2(void* image, int32_t imagePitch, uint32_t imageSampleFormat,
                             void* y, int32_t yPitch, void* c1, int32_t c1Pitch, void* c2,
                             int32_t c2Pitch, uint32_t blockSampleFormat, int32_t width,
                             int32_t height, int32_t direction);

// 4:2:2 layouts; width rounded down to even (Y8C44: to a multiple of 8).
void RT31AccessChannel_YC1YC2(uint8_t* image, int32_t imagePitch, uint8_t* y, int32_t yPitch,
                              uint8_t* c1, int32_t c1Pitch, uint8_t* c2, int32_t c2Pitch,
                              int32_t width, int32_t height, int32_t direction);
void RT31AccessChannel_YC1YC2_Arm(uint8_t* image, int32_t imagePitch, uint8_t* y, int32_t yPitch,
                                  uint8_t* c1, int32_t c1Pitch, uint8_t* c2, int32_t c2Pitch,
                                  int32_t width, int32_t height, int32_t direction);
void RT31AccessChannel_C1YC2Y(uint8_t* image, int32_t imagePitch, uint8_t* y, int32_t yPitch,
                              uint8_t* c1, int32_t c1Pitch, uint8_t* c2, int32_t c2Pitch,
                              int32_t width, int32_t height, int32_t direction);
void RT31AccessChannel_C1YC2Y_Arm(uint8_t* image, int32_t imagePitch, uint8_t* y, int32_t yPitch,
                                  uint8_t* c1, int32_t c1Pitch, uint8_t* c2, int32_t c2Pitch,
                                  int32_t width, int32_t height, int32_t direction);
void RT31AccessChannel_Y1VY0U(uint8_t* image, int32_t imagePitch, uint8_t* y, int32_t yPitch,
                              uint8_t* c1, int32_t c1Pitch, uint8_t* c2, int32_t c2Pitch,
                              int32_t width, int32_t height, int32_t direction);
void RT31AccessChannel_Y8C44(uint8_t* image, int32_t imagePitch, uint8_t* y, int32_t yPitch,
                             uint8_t* c1, int32_t c1Pitch, uint8_t* c2, int32_t c2Pitch,
                             int32_t width, int32_t height, int32_t direction);
// Interleaved chroma plane; `pairs` chroma pairs per row.
void RT31AccessChannel_C1C2(uint8_t* image, int32_t imagePitch, uint8_t* c1, int32_t c1Pitch,
                            uint8_t* c2, int32_t c2Pitch, int32_t pairs, int32_t height,
                            int32_t direction);
void RT31AccessChannel_C1C2_Arm(uint8_t* image, int32_t imagePitch, uint8_t* c1, int32_t c1Pitch,
                                uint8_t* c2, int32_t c2Pitch, int32_t pairs, int32_t height,
                                int32_t direction);

// Luminance only.
void RT31AccessLuminChannel_YUYV_Arm(uint8_t* image, int32_t imagePitch, uint8_t* block,
                                     int32_t blockPitch, int32_t width, int32_t height,
                                     int32_t direction);
void RT31AccessLuminChannel_Y1VY0U(uint8_t* image, int32_t imagePitch, uint8_t* block,
                                   int32_t blockPitch, int32_t width, int32_t height,
                                   int32_t direction);
void RT31AccessLuminChannel_Y2C11(uint8_t* image, int32_t imagePitch, uint8_t* block,
                                  int32_t blockPitch, int32_t width, int32_t height,
                                  int32_t direction);
void RT31AccessLuminChannel_Y8C44(uint8_t* image, int32_t imagePitch, uint8_t* block,
                                  int32_t blockPitch, int32_t width, int32_t height,
                                  int32_t direction);
// RGB layouts: reading computes BT.601 luminance; writing adds the luminance
// change to all three components.
void RT31AccessLuminChannel_RGB888(uint8_t* image, int32_t imagePitch, uint8_t* block,
                                   int32_t blockPitch, int32_t width, int32_t height,
                                   int32_t direction);
void RT31AccessLuminChannel_BGR888(uint8_t* image, int32_t imagePitch, uint8_t* block,
                                   int32_t blockPitch, int32_t width, int32_t height,
                                   int32_t direction);
// imagePitch in bytes (two per pixel).
void RT31AccessLuminChannel_RGB565(uint8_t* image, int32_t imagePitch, uint8_t* block,
                                   int32_t blockPitch, int32_t width, int32_t height,
                                   int32_t direction);

#ifdef __cplusplus
}
#endif

#endif
