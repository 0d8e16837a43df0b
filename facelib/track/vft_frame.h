// The tracker's frame record and the pixel-format codes it accepts.
#ifndef FACELIB_TRACK_VFT_FRAME_H
#define FACELIB_TRACK_VFT_FRAME_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  VFT_FMT_R5G6B5 = 0x101,
  VFT_FMT_B5G6R5 = 0x105,
  VFT_FMT_B8G8R8 = 0x201,
  VFT_FMT_R8G8B8 = 0x204,
  VFT_FMT_B8G8R8A8 = 0x302,
  VFT_FMT_YUV422 = 0x501,
  VFT_FMT_UYV422 = 0x503,
  VFT_FMT_YUV420 = 0x601,
  VFT_FMT_YUV422H = 0x603,
  VFT_FMT_YVU420 = 0x605,
  VFT_FMT_LPYIUV420 = 0x801,
  VFT_FMT_LPYUV420 = 0x802,
  VFT_FMT_LPYIUV422 = 0x803,
  VFT_FMT_NEGUYV422 = 0x901,
  VFT_FMT_MONOUYV422 = 0xA01,
};

// Frame record handed to the engine. Planar and semi-planar frames fill the
// three pitches and planes; packed frames use pitch[0] and plane[0] only.
typedef struct TrackFrame {
  int32_t width;
  int32_t height;
  uint32_t format;
  int32_t pitch[3];
  int32_t reserved;
  uint8_t* plane[3];
} TrackFrame;

// Bits per pixel of an accepted format; 0 for any other code.
int32_t vftFormatBits(uint32_t format);
// 1 when the frame's format is accepted, its size is sane, its planes are
// present and its pitches hold a row.
int32_t vftFrameReadable(const TrackFrame* frame);
// 1 for the codes whose frame record carries three planes.
int32_t vftIsPlanarFormat(uint32_t format);

#ifdef __cplusplus
}
#endif

#endif
