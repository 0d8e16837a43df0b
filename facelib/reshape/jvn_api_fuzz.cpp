// Fuzzes JVN_Transform: every feature and mode, any intensities, one or two faces with
// any rectangles, orientations and 95 outline points (placed in and around the frame),
// on frames of every accepted layout (and some others) with sizes up to 96, any pitch,
// transformed in place or into a second frame.
//
// What must hold: nothing outside the planes is touched (each plane is an exact-size
// heap block of rows x pitch bytes), and a frame the module cannot read (a pitch below
// a row's bytes or negative, in a layout it reshapes) is left as it was and, unless both
// intensities are 0 (a call that does nothing), refused with a non-zero result.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "jvn_api.h"
#include "fuzz_input.h"

namespace {

struct Reader : fuzzing::Input {
  int32_t around(int32_t extent) {  // mostly inside [0, extent), sometimes beyond
    const int32_t b = byte();
    return (b & 0x80) ? (b & 0x7f) * extent / 64 - extent / 2 : b * extent / 128;
  }
};

struct Layout {
  uint32_t code;
  int32_t planes;
  bool accepted;  // a layout the module reshapes; the others are only read safely
};
constexpr Layout kLayouts[] = {{0x501, 1, true},  {0x506, 1, true},  {0x601, 3, true},
                               {0x603, 3, true},  {0x801, 2, true},  {0x802, 2, true},
                               {0x803, 2, true},  {0x201, 1, false}, {0x999, 1, false}};

// Rows and bytes per row of plane i.
void PlaneShape(uint32_t code, int32_t i, int32_t W, int32_t H, int32_t* rows, int32_t* bytes) {
  *rows = H;
  *bytes = W;
  switch (code) {
    case 0x501: case 0x506: *bytes = 2 * W; break;
    case 0x201: *bytes = 3 * W; break;
    case 0x601: if (i > 0) { *rows = H / 2; *bytes = W / 2; } break;
    case 0x603: if (i > 0) *bytes = W / 2; break;
    case 0x801: case 0x802: if (i > 0) *rows = H / 2; break;
    default: break;
  }
}

struct Frame {
  VSVL_OFFSCREEN desc = {};
  std::vector<uint8_t*> planes;
  std::vector<size_t> sizes;
  bool readable = true;

  Frame(const Layout& l, int32_t W, int32_t H, const int8_t* deltas, Reader& in) {
    desc.u32PixelFormat = l.code;
    desc.i32Width = W;
    desc.i32Height = H;
    for (int32_t i = 0; i < l.planes; i++) {
      int32_t rows, bytes;
      PlaneShape(l.code, i, W, H, &rows, &bytes);
      const int32_t pitch = bytes + deltas[i] / 16;
      if (pitch < bytes && l.accepted) readable = false;
      desc.pi32Pitch[i] = pitch;
      const size_t size = size_t(rows) * size_t(pitch > bytes ? pitch : bytes);
      uint8_t* p = static_cast<uint8_t*>(malloc(size ? size : 1));
      for (size_t k = 0; k < size; k++) p[k] = in.size ? in.data[k % in.size] : static_cast<uint8_t>(k * 5);
      desc.ppu8Plane[i] = p;
      planes.push_back(p);
      sizes.push_back(size);
    }
  }
  ~Frame() {
    for (uint8_t* p : planes) free(p);
  }
  std::vector<std::vector<uint8_t>> Copy() const {
    std::vector<std::vector<uint8_t>> c;
    for (size_t i = 0; i < planes.size(); i++) c.emplace_back(planes[i], planes[i] + sizes[i]);
    return c;
  }
  bool Same(const std::vector<std::vector<uint8_t>>& c) const {
    for (size_t i = 0; i < planes.size(); i++) {
      if (sizes[i] && memcmp(planes[i], c[i].data(), sizes[i]) != 0) return false;
    }
    return true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 16) return 0;
  Reader in{{data, size}};
  const Layout& layout = kLayouts[in.byte() % (sizeof(kLayouts) / sizeof(kLayouts[0]))];
  const int32_t W = 2 * (1 + in.byte() % 48), H = 2 * (1 + in.byte() % 48);
  const int8_t deltas[3] = {static_cast<int8_t>(in.byte()), static_cast<int8_t>(in.byte()),
                            static_cast<int8_t>(in.byte())};
  const int32_t feature = in.byte() % 7;
  const int32_t mode = 1 + in.byte() % 2;
  int32_t intensity[2] = {static_cast<int8_t>(in.byte()) * 2, static_cast<int8_t>(in.byte()) * 2};
  const bool separate = in.byte() & 1;
  const int32_t faces = 1 + (in.byte() & 1);

  std::vector<Rect> rects(faces);
  std::vector<int32_t> orientations(faces);
  std::vector<Point> points(95 * faces);
  for (int32_t f = 0; f < faces; f++) {
    const int32_t l = in.around(W), t = in.around(H);
    rects[f] = {l, t, l + 1 + in.around(W), t + 1 + in.around(H)};
    orientations[f] = in.byte() % 6;
    for (int32_t i = 0; i < 95; i++) points[95 * f + i] = {in.around(W), in.around(H)};
  }
  JvnFaceInput input{rects.data(), orientations.data(), faces, points.data(), 95};

  JvnEngine* engine = nullptr;
  if (JVN_Init(nullptr, feature, mode, &engine) != JVN_OK) return 0;
  JVN_SetIntensity(engine, intensity);
  Frame src(layout, W, H, deltas, in);
  const auto before = src.Copy();
  int32_t result;
  if (separate) {
    const int8_t none[3] = {0, 0, 0};
    Frame dst(layout, W, H, none, in);
    const auto dst_before = dst.Copy();
    result = JVN_Transform(engine, &src.desc, &input, &dst.desc);
    if (!src.readable && !dst.Same(dst_before)) abort();
  } else {
    result = JVN_Transform(engine, &src.desc, &input, &src.desc);
  }
  // A call with both intensities 0 does nothing and succeeds whatever the frame.
  const bool acts = engine->intensity1 != 0 || engine->intensity2 != 0;
  if (!src.readable && ((acts && result == JVN_OK) || !src.Same(before))) abort();
  JVN_UnInit(engine);
  return 0;
}
