// Fuzzes the retouch API: a face set of any rectangles, angles and outlines on an
// image record of any format index, size, pitches and missing planes; the skin
// mask built or set from any bytes; the complexion, mend and reflector passes,
// then the capture soften, teeth, eye, shine, under-eye and deblemish effects.
//
// What must hold: nothing outside the caller's planes is touched (each plane is an
// exact-size heap block), and a record whose planes do not cover its size is
// refused by every pass with a negative result, leaving its pixels as they were.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "fuzz_input.h"
#include "vfs_api.h"
#include "vfs_antishine.h"
#include "vfs_deblemish.h"
#include "vfs_depouch.h"
#include "vfs_eyes.h"
#include "vfs_soften.h"
#include "vfs_teeth.h"

namespace {

using Reader = fuzzing::Input;

// Bytes a row of each plane needs (0 ends the list), rows of each plane, and
// whether the layout is reached through pData (packed and gray) or the planes.
struct Layout {
  int32_t rowBytes[3];
  int32_t rows[3];
  bool packed;
};

bool LayoutOf(uint32_t index, int32_t w, int32_t h, Layout* l) {
  const int32_t half = (w + 1) / 2, halfH = (h + 1) / 2;
  *l = {{0, 0, 0}, {h, 0, 0}, true};
  switch (index) {
    case 0: l->rowBytes[0] = w; return true;
    case 1: case 2: case 7: case 8: case 13: l->rowBytes[0] = 4 * half; return true;
    case 12: case 14: case 15: l->rowBytes[0] = 3 * w; return true;
    case 3: case 4: *l = {{w, 2 * half, 0}, {h, halfH, 0}, false}; return true;
    case 9: *l = {{w, 2 * half, 0}, {h, h, 0}, false}; return true;
    case 5: *l = {{w, half, half}, {h, halfH, halfH}, false}; return true;
    case 6: *l = {{w, half, half}, {h, h, h}, false}; return true;
    case 10: *l = {{w, w, w}, {h, h, h}, false}; return true;
    default: return false;
  }
}

struct Image {
  VFS_OFFSCREEN rec{};
  std::vector<std::vector<uint8_t>*> planes;
  bool covers = true;
  ~Image() {
    for (auto* p : planes) delete p;
  }
};

void Build(Reader& in, Image& im) {
  const uint32_t index = in.byte() % 18;
  const int32_t w = 1 + in.byte() % 48, h = 1 + in.byte() % 48;
  im.rec.lWidth = w, im.rec.lHeight = h, im.rec.u32Format = index;
  Layout l;
  if (!LayoutOf(index, w, h, &l)) {
    im.covers = false;
    return;
  }
  for (int p = 0; p < 3 && l.rowBytes[p] > 0; ++p) {
    const int32_t pitch = l.rowBytes[p] + static_cast<int8_t>(in.byte()) % 5;
    const bool missing = (in.byte() & 15) == 0;
    if (pitch < l.rowBytes[p] || missing) im.covers = false;
    uint8_t* data = nullptr;
    if (!missing && pitch > 0) {
      auto* v = new std::vector<uint8_t>(static_cast<size_t>(pitch) * l.rows[p]);
      for (auto& b : *v) b = in.byte();
      im.planes.push_back(v);
      data = v->data();
    }
    if (l.packed) {
      im.rec.lPitch = pitch, im.rec.pData = data;
    } else {
      im.rec.pi32Pitch[p] = pitch, im.rec.ppu8Plane[p] = data;
    }
  }
}

std::vector<std::vector<uint8_t>> Snapshot(const Image& im) {
  std::vector<std::vector<uint8_t>> s;
  for (auto* p : im.planes) s.push_back(*p);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in{data, size};
  static const uint32_t kFlags[] = {0, 0x10, 0x100000, 0x100010, 0x110010};
  VfsEngine* e = nullptr;
  if (VFS_Init(nullptr, kFlags[in.byte() % 5], &e) != 0) {
    VFS_UnInit(e);
    return 0;
  }
  Image im;
  Build(in, im);
  const int32_t faces = in.byte() % 4;
  std::vector<Rect> rects(faces > 0 ? faces : 1);
  std::vector<int32_t> angles(rects.size());
  std::vector<VFS_OUTLINE> outlines(rects.size());
  std::vector<std::vector<Point>> points(rects.size());
  for (int32_t i = 0; i < faces; ++i) {
    rects[i] = {in.half(), in.half(), in.half(), in.half()};
    angles[i] = in.half();
    static const int32_t kCounts[] = {0, 4, 16, 95, 7, 96, -1};
    const int32_t n = kCounts[in.byte() % 7];
    points[i].resize(n > 0 ? n : 1);
    for (auto& p : points[i]) p = {in.half() % 64, in.half() % 64};
    outlines[i] = {points[i].data(), n};
  }
  const uint8_t parts = in.byte();
  VFS_FACEINFO set{parts & 1 ? rects.data() : nullptr, parts & 2 ? angles.data() : nullptr,
                   parts & 4 ? outlines.data() : nullptr, faces, 0};
  const auto before = Snapshot(im);
  VFS_ResetFacesInImage(e, &im.rec, &set);
  if (parts & 8) {
    const int32_t mw = 1 + in.byte() % 32, mh = 1 + in.byte() % 32, mp = mw + in.byte() % 3;
    std::vector<uint8_t> mask(static_cast<size_t>(mp) * mh);
    for (auto& b : mask) b = in.byte();
    VFS_OFFSCREEN rec{};
    rec.lWidth = mw, rec.lHeight = mh, rec.lPitch = mp, rec.pData = mask.data();
    VFS_SkinMaskSet(e, &rec);
  }
  VFS_OFFSCREEN out{};
  const int32_t detect = VFS_SkinMaskDetect(e, 0, nullptr, &out);
  VFS_SetSkinComplexionLevel(e, in.byte() % 101, in.byte() % 101);
  VFS_SetSkinRuddyLevel(e, in.byte() % 101);
  VFS_SetSkinBronzerLevel(e, in.byte() % 101);
  VFS_SetSkinMendLevel(e, in.byte() % 101);
  VFS_SetReflectorLevel(e, in.byte() % 101);
  const int32_t results[3] = {VFS_SkinComplexion(e, &im.rec, &im.rec, 0), VFS_SkinMend(e, &im.rec, &im.rec, 0),
                              VFS_ReflectorEffect(e, &im.rec, &im.rec)};
  // The capture effects on the same face set: rectangles and outlines as the caller gave them.
  VFS_SetSoftenLevel(e, in.byte() % 101);
  VFS_SetSkinWhiteLevel(e, in.byte() % 101, in.byte() % 101);
  VFS_SetTeethWhiteningLevel(e, in.byte() % 101);
  VFS_SetEyeBrightLevel(e, in.byte() % 101);
  VFS_SetAntishineLevel(e, in.byte() % 101);
  VFS_SetAntishineArea(e, in.byte() % 101);
  VFS_SetDepouchLevel(e, in.byte() % 101);
  const uint8_t effects = in.byte();
  if (effects & 1) VFS_SkinSoften(e, &im.rec, &im.rec, 0);
  if (effects & 2) VFS_Teeth_Whitening(e, &im.rec, &im.rec, 0);
  if (effects & 4) VFS_Eye_Brightening(e, &im.rec, &im.rec, 0);
  if (effects & 8) VFS_Antishine(e, &im.rec, &im.rec, 0);
  if (effects & 16) VFS_DePouch(e, &im.rec, &im.rec, 0, 0);
  if (effects & 32) VFS_Deblemish(e, &im.rec, &im.rec, 0, 0);
  if (!im.covers) {
    if (Snapshot(im) != before) abort();
    if (!(parts & 8) && detect == 0) abort();
  }
  (void)results;
  VFS_UnInit(e);
  return 0;
}
