// Fuzzes the retouch face-mask entries with the frames, rectangles, outlines,
// scale factors, masks and histogram buffers the retouch effects hand them:
// the face mask from face rectangles (seed mode, extractor mode per face and
// over the whole frame), the whole-frame and rectangle RGB histograms, the skin
// mask spread from a face mask, small-region removal, the face-region move and
// the edge smoothing. One skin extractor is kept across inputs, as between
// preview frames.
//
// What must hold: nothing outside the planes, the outlines, the histogram
// buffers and the masks is touched (each is an exact-size heap block), and a
// frame the entries cannot read (a pitch below a row's bytes, a missing plane)
// or a mask whose pitch is below its width is refused with a negative result
// and leaves the caller's mask as it was.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "fuzz_input.h"
#include "fmask_facemask.h"
#include "fmask_regions.h"
#include "fmask_skinmask.h"
#include "vmsk_engine.h"

namespace {

void* g_vse;

using Reader = fuzzing::Input;

struct Shape {
  int32_t rowBytes, rows;
};

int32_t HalfUp(int32_t v) { return (v + 1) / 2; }

// Formats the retouch effects pass, and one no entry knows.
constexpr uint32_t kFormats[] = {RT31_FMT_YUYV,         RT31_FMT_YUV420VU,     RT31_FMT_YUV420LP,
                                 RT31_FMT_YUV422LP,     RT31_FMT_YUV420PLANAR, RT31_FMT_YUV422PLANAR,
                                 RT31_FMT_BGR,          RT31_FMT_YUV,          0x77000013u};

// The planes a format's frame is read from, with the bytes and rows of each.
std::vector<Shape> Planes(uint32_t format, int32_t W, int32_t H) {
  switch (format) {
    case RT31_FMT_YUYV: return {{4 * HalfUp(W), H}};
    case RT31_FMT_BGR:
    case RT31_FMT_YUV: return {{3 * W, H}};
    case RT31_FMT_YUV420VU:
    case RT31_FMT_YUV420LP: return {{W, H}, {2 * HalfUp(W), HalfUp(H)}};
    case RT31_FMT_YUV422LP: return {{W, H}, {2 * HalfUp(W), H}};
    case RT31_FMT_YUV420PLANAR: return {{W, H}, {HalfUp(W), HalfUp(H)}, {HalfUp(W), HalfUp(H)}};
    case RT31_FMT_YUV422PLANAR: return {{W, H}, {HalfUp(W), H}, {HalfUp(W), H}};
    default: return {{W, H}};
  }
}

bool Chunky(uint32_t format) {
  return format == RT31_FMT_YUYV || format == RT31_FMT_BGR || format == RT31_FMT_YUV || format == 0x77000013u;
}

struct Frame {
  RT31_OFFSCREEN img{};
  std::vector<uint8_t*> blocks;
  bool readable = true;
  Frame(uint32_t format, int32_t W, int32_t H, Reader& in) {
    img.u32Format = format;
    img.lWidth = W;
    img.lHeight = H;
    const std::vector<Shape> planes = Planes(format, W, H);
    const uint8_t missing = (in.byte() & 7) == 0 ? in.byte() & 7 : 0;
    for (size_t p = 0; p < planes.size(); ++p) {
      const Shape s = planes[p];
      const int32_t pitch = s.rowBytes + static_cast<int8_t>(in.byte()) / 32;
      if (s.rows >= 1 && s.rowBytes >= 1 && pitch < s.rowBytes) readable = false;
      img.pi32Pitch[p] = pitch;
      if (missing & (1u << p)) {
        if (s.rows >= 1 && s.rowBytes >= 1) readable = false;
        continue;
      }
      int32_t rowSpan = pitch > s.rowBytes ? pitch : s.rowBytes;
      if (rowSpan < 1) rowSpan = 1;
      const size_t bytes = size_t(s.rows > 0 ? s.rows : 1) * size_t(rowSpan);
      uint8_t* q = static_cast<uint8_t*>(malloc(bytes));
      for (size_t k = 0; k < bytes; ++k) q[k] = static_cast<uint8_t>(k * 29 + in.byte());
      blocks.push_back(q);
      if (Chunky(format)) {
        img.pData = q;
      } else {
        img.ppu8Plane[p] = q;
      }
    }
  }
  ~Frame() {
    for (uint8_t* p : blocks) free(p);
  }
};

struct Mask {
  ImgMask m{};
  size_t bytes = 0;
  std::vector<uint8_t> before;
  Mask(Reader& in, int32_t maxSide) {
    m.lWidth = in.byte() % (maxSide + 2) - 1;
    m.lHeight = in.byte() % (maxSide + 2) - 1;
    m.lPitch = m.lWidth + static_cast<int8_t>(in.byte()) / 64;
    int32_t span = m.lPitch > m.lWidth ? m.lPitch : m.lWidth;
    if (span < 1) span = 1;
    bytes = size_t(span) * size_t(m.lHeight > 0 ? m.lHeight : 1);
    m.pData = static_cast<uint8_t*>(malloc(bytes));
    for (size_t k = 0; k < bytes; ++k) m.pData[k] = static_cast<uint8_t>(k % 3 == 0 ? in.byte() : 0);
    m.rcMask = Rect{0, 0, m.lWidth, m.lHeight};
    before.assign(m.pData, m.pData + bytes);
  }
  bool usable() const { return m.lWidth >= 1 && m.lHeight >= 1 && m.lPitch >= m.lWidth; }
  bool unchanged() const { return memcmp(m.pData, before.data(), bytes) == 0; }
  ~Mask() { free(m.pData); }
};

Rect AnyRect(Reader& in, int32_t side) {
  if ((in.byte() & 15) == 0) return Rect{in.word(), in.word(), in.word(), in.word()};
  return Rect{in.byte() % (side + 8) - 4, in.byte() % (side + 8) - 4, in.byte() % (side + 8), in.byte() % (side + 8)};
}

// Names what did not hold before stopping, for the finding's triage.
[[noreturn]] void Fail(const char* what, int op, uint32_t format, int32_t result) {
  fprintf(stderr, "%s: op %d, format 0x%08x, result %d\n", what, op, format, result);
  abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return VSE_Create(nullptr, &g_vse) == 0 ? 0 : 1; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 16) return 0;
  Reader in{data, size};
  const uint32_t format = kFormats[in.byte() % (sizeof(kFormats) / sizeof(kFormats[0]))];
  const int32_t W = in.byte() % 66 - 1, H = in.byte() % 66 - 1;
  const uint8_t op = in.byte() % 6;
  Frame frame(format, W, H, in);
  const bool sized = W >= 1 && H >= 1;

  int32_t result = 0;
  bool refusable = false;  // the input is one the entry must refuse
  Mask mask(in, 66);
  switch (op) {
    case 0:
    case 1: {
      const int32_t faces = in.byte() % 5;
      std::vector<Rect> rects(faces > 0 ? faces : 1);
      std::vector<uint32_t> orients(rects.size());
      std::vector<RT31FaceOutline> outlines(rects.size());
      for (int32_t i = 0; i < faces; ++i) {
        rects[i] = AnyRect(in, W > 0 ? W : 1);
        orients[i] = (in.byte() & 7) == 0 ? static_cast<uint32_t>(in.word()) : in.byte() * 2u;
        outlines[i].count = (in.byte() & 3) == 0 ? in.word() : in.byte() % 97;
        for (Point& p : outlines[i].points) p = Point{int16_t(in.byte() % 80 - 8), int16_t(in.byte() % 80 - 8)};
      }
      const int32_t sx = in.byte() % 5, sy = in.byte() % 5;
      const bool withHistograms = in.byte() & 1;
      std::vector<uint32_t> histograms(withHistograms ? 768 * size_t(faces > 0 ? faces : 1) : 0);
      uint32_t flags = 0;
      if (op == 1) flags = RT31_FACEMASK_EXTRACTOR | ((in.byte() & 1) ? RT31_FACEMASK_WHOLE_FRAME : 0);
      void* vse = op == 1 && (in.byte() & 1) ? g_vse : nullptr;
      result = RT31FaceMaskFromFaceRectEx(nullptr, vse, &frame.img, rects.data(), faces, (in.byte() & 1) ? orients.data() : nullptr,
                                          (in.byte() & 1) ? outlines.data() : nullptr, sx, sy, &mask.m,
                                          withHistograms ? histograms.data() : nullptr, flags);
      refusable = sized && sx >= 1 && sy >= 1 && (!frame.readable || !mask.usable());
      break;
    }
    case 2: {
      const Rect rect = AnyRect(in, W > 0 ? W : 1);
      std::vector<uint32_t> histogram(768);
      result = (in.byte() & 1) ? RT31GetTheRGBHisto(nullptr, &frame.img, &rect, histogram.data())
                               : RT31RectRGBHisto(nullptr, &frame.img, &rect, histogram.data());
      break;
    }
    case 3: {
      Mask skin(in, 66);
      std::vector<int32_t> skinHistogram(RT31SkinMaskHistoLen());
      const int32_t sx = in.byte() % 4, sy = in.byte() % 4;
      const bool same = (in.byte() & 3) == 0;
      result = RT31SkinMaskFromFaceMask(nullptr, &frame.img, &mask.m, skinHistogram.data(), same ? &mask.m : &skin.m, sx,
                                        sy);
      refusable = sized && sx >= 1 && sy >= 1 && format != RT31_FMT_YUV420VU && (!frame.readable || !mask.usable());
      break;
    }
    case 4: {
      mask.m.rcMask = AnyRect(in, 66);
      result = RT31RemoveSmallAreaMask(nullptr, &mask.m);
      refusable = !mask.usable();
      break;
    }
    default: {
      Mask dst(in, 66);
      const Rect rect = AnyRect(in, 66);
      if (in.byte() & 1) {
        result = RT31MoveFaceMask(nullptr, &mask.m, &dst.m, &rect);
      } else {
        result = RT31SmoothMask(nullptr, &mask.m, &dst.m, in.byte() % 20 - 2);
      }
      refusable = !mask.usable() || !dst.usable();
      if (refusable && result >= 0) Fail("accepted an unusable mask", op, format, result);
      if (refusable && !dst.unchanged()) Fail("wrote a refused destination", op, format, result);
      break;
    }
  }
  if (refusable) {
    if (result >= 0) Fail("accepted an unreadable input", op, format, result);
    if (!mask.unchanged()) Fail("wrote the mask of a refused call", op, format, result);
  }
  return 0;
}
