// Eye-centre engine: two lookup-table cascade searches in overlapping upper parts of
// each face (the second on a mirrored crop) and a dark-bar projection fallback.
#include "ecl_eye_centre.h"

#include <stdlib.h>
#include <string.h>

#include "ecl_eye_centre_neon.h"
#include "rt31_kernel_mode.h"
#include "vf_imgproc.h"
#include "vf_storage.h"

namespace {

constexpr uint32_t kProbeBytes = 306176;
constexpr int32_t kBandW = 100, kBandH = 45;
constexpr int32_t kMaxFallbackRounds = 100;

// Only these layouts carry an 8-bit luma plane the crop can read.
bool ReadableFormat(uint32_t f) { return f == 0x701 || f == 0x801 || f == 0x601; }

uint8_t Luma(const VSVL_OFFSCREEN* img, int64_t x, int64_t y) {
  x = x < 0 ? 0 : x >= img->i32Width ? img->i32Width - 1 : x;
  y = y < 0 ? 0 : y >= img->i32Height ? img->i32Height - 1 : y;
  return img->ppu8Plane[0][y * img->pi32Pitch[0] + x];
}

struct Region {
  int32_t x, y, w, h;
};

// Maps a detection in the 68 x 68 crop of a region back to source pixels.
void MapBack(const Region& r, int32_t code, int32_t dx, int32_t dy, int32_t dw, int32_t dh,
             bool mirrored, int32_t* out) {
  int32_t u = dx + ECL_CROP_SIZE / 30, v = dy + ECL_CROP_SIZE / 40;
  if (mirrored) u = ECL_CROP_SIZE - u - dw;
  const int64_t sx = (int64_t(r.w) << 16) / ECL_CROP_SIZE, sy = (int64_t(r.h) << 16) / ECL_CROP_SIZE;
  auto X = [sx](int64_t a) { return int32_t((sx * a) >> 16); };
  auto Y = [sy](int64_t a) { return int32_t((sy * a) >> 16); };
  switch (code) {
    case 1: out[0] = r.x + X(u); out[1] = r.y + Y(v); out[2] = X(dw); out[3] = Y(dh); break;
    case 2: out[0] = r.x + X(v); out[1] = r.y + r.h - Y(dw) - Y(u); out[2] = X(dh); out[3] = Y(dw); break;
    case 3: out[0] = r.x + r.w - X(dh) - X(v); out[1] = r.y + Y(u); out[2] = X(dh); out[3] = Y(dw); break;
    default: out[0] = r.x + r.w - X(u) - X(dw); out[1] = r.y + r.h - Y(v) - Y(dh); out[2] = X(dw); out[3] = Y(dh); break;
  }
}

// Runs one cascade search on a crop of the region; true with the largest hit mapped.
bool Search(EyeCenterEngine* e, const VSVL_OFFSCREEN* img, VfImage* crop, VfMemStorage* st,
            const Region& r, int32_t code, bool mirrored, int32_t* out) {
  TWISTKIT_ecl_CropRegionGray(img, r.x, r.y, r.w, r.h, crop, mirrored, code);
  VfSeq* hits = TWISTKIT_ecl_HaarDetectObjects(crop, e->cascade, st, e->hMem, 2);
  bool hit = false;
  if (hits && hits->total > 0) {
    const EclLutHit* best = nullptr;
    for (int32_t i = 0; i < hits->total; ++i) {
      const EclLutHit* h = static_cast<const EclLutHit*>(TWISTKIT_ecl_vfGetSeqElem(hits, i, nullptr));
      if (!best || int64_t(h->width) * h->height > int64_t(best->width) * best->height) best = h;
    }
    MapBack(r, code, best->x, best->y, best->width, best->height, mirrored, out);
    hit = true;
  }
  TWISTKIT_ecl_vfClearMemStorage(st, e->hMem);
  return hit;
}

// Projection fallback: dark horizontal bars of the eye band, split into two weighted
// centres. Returns false when a work image cannot be had.
bool Fallback(EyeCenterEngine* e, const VSVL_OFFSCREEN* img, const int32_t* face, int32_t code,
              EyeCenterPair* pair) {
  const int32_t W = face[2] - face[0], H = face[3] - face[1];
  const Region band = {face[0] + W / 10, face[1] + 4 * H / 25, 4 * W / 5, 9 * H / 25};
  MMemMgr h = e->hMem;
  VfImage* crop = TWISTKIT_ecl_vfCreateImage({kBandW, kBandH}, 8, 1, h);
  VfImage* sum = TWISTKIT_ecl_vfCreateImage({kBandW + 1, kBandH + 1}, 32 | VF_DEPTH_SIGN, 1, h);
  VfImage* resp = TWISTKIT_ecl_vfCreateImage({kBandW, kBandH}, 32 | VF_DEPTH_SIGN, 1, h);
  VfImage* norm = TWISTKIT_ecl_vfCreateImage({kBandW, kBandH}, 8, 1, h);
  const bool ok = crop && sum && resp && norm;
  if (ok) {
    TWISTKIT_ecl_CropRegionGray(img, band.x, band.y, band.w, band.h, crop, 0, code);
    TWISTKIT_ecl_vfIntegral(crop, sum, nullptr);
    auto I = [sum](int32_t x, int32_t y) {
      return reinterpret_cast<const int32_t*>(sum->imageData + y * sum->widthStep)[x];
    };
    auto S = [&I](int32_t x, int32_t r) { return I(x + 2, r + 2) - I(x - 2, r + 2) - I(x + 2, r) + I(x - 2, r); };
    int32_t* R = reinterpret_cast<int32_t*>(resp->imageData);
    const int32_t rstep = resp->widthStep / 4;
    int32_t M = 0;
    for (int32_t y = 4; y <= 41; ++y)
      for (int32_t x = 2; x <= 97; ++x) {
        const int32_t v = S(x, y - 4) + S(x, y) - 2 * S(x, y - 2);
        if (v > 0) {
          R[(y - 1) * rstep + x] = v;
          if (v > M) M = v;
        }
      }
    for (int32_t y = 0; y < kBandH; ++y)
      for (int32_t x = 0; x < kBandW; ++x) {
        const int64_t v = int64_t(R[y * rstep + x]) * 255 / (int64_t(M) + 1);
        norm->imageData[y * norm->widthStep + x] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
      }
    int32_t cx[2] = {25, 75}, cy[2] = {22, 22};
    for (int32_t round = 0; round < kMaxFallbackRounds; ++round) {
      int64_t sw[2] = {0, 0}, sx[2] = {0, 0}, sy[2] = {0, 0};
      for (int32_t y = 0; y < kBandH; ++y)
        for (int32_t x = 0; x < kBandW; ++x) {
          const int32_t v = norm->imageData[y * norm->widthStep + x];
          const int32_t d0 = abs(x - cx[0]) + abs(y - cy[0]), d1 = abs(x - cx[1]) + abs(y - cy[1]);
          const int k = d0 < d1 ? 0 : 1;
          sw[k] += v;
          sx[k] += int64_t(v) * x;
          sy[k] += int64_t(v) * y;
        }
      bool moved = false;
      for (int k = 0; k < 2; ++k) {
        const int64_t wsum = sw[k] ? sw[k] : 1;
        const int32_t nx = int32_t(sx[k] / wsum), ny = int32_t(sy[k] / wsum);
        moved |= nx != cx[k] || ny != cy[k];
        cx[k] = nx;
        cy[k] = ny;
      }
      if (!moved) break;
    }
    for (int k = 0; k < 2; ++k) {
      int32_t* eye = pair->eye[k];
      eye[0] = band.x + band.w * cx[k] / kBandW;
      eye[1] = band.y + band.h * cy[k] / kBandH;
      eye[2] = eye[3] = 1;
    }
    pair->count = 2;
  }
  TWISTKIT_ecl_vfReleaseImage(&crop, h);
  TWISTKIT_ecl_vfReleaseImage(&sum, h);
  TWISTKIT_ecl_vfReleaseImage(&resp, h);
  TWISTKIT_ecl_vfReleaseImage(&norm, h);
  return ok;
}

bool ValidInput(const EyeCenterEngine* e, const VSVL_OFFSCREEN* img, const EyeCenterFaces* f,
                const EyeCenterResult* r) {
  if (!e || !img || !f || !r) return false;
  if (img->i32Width < 1 || img->i32Height < 1 || img->i32Width > 0x7fff || img->i32Height > 0x7fff)
    return false;
  if (!img->ppu8Plane[0] || img->pi32Pitch[0] < img->i32Width) return false;
  if (!ReadableFormat(img->u32PixelFormat)) return false;
  if (f->count < 1 || f->count > ECL_MAX_FACES || !f->rects || !f->orientation) return false;
  for (int32_t i = 0; i < f->count; ++i) {
    const int32_t* q = f->rects + 4 * i;
    if (f->orientation[i] < 1 || f->orientation[i] > 4) return false;
    if (q[0] < 0 || q[0] >= img->i32Width || q[2] < 0 || q[2] >= img->i32Width) return false;
    if (q[1] < 0 || q[1] >= img->i32Height || q[3] < 0 || q[3] >= img->i32Height) return false;
    if (q[0] >= q[2] || q[1] >= q[3]) return false;
  }
  return true;
}

TwistKitVersion g_version;
const uint8_t* g_eye_cascade = nullptr;  // null: the built-in cascade

}  // namespace

extern "C" {

int32_t TWISTKIT_ecl_CropRegionGray(const VSVL_OFFSCREEN* img, int32_t x, int32_t y, int32_t w,
                                    int32_t h, VfImage* dst, int32_t mirror, int32_t code) {
  if (!img || !dst || !dst->imageData) return 3;
  if (!ReadableFormat(img->u32PixelFormat)) return 3;
  if (code < 1 || code > 4) return 0;
  const int32_t Dw = dst->width, Dh = dst->height;
  const bool turned = code == 2 || code == 3;
  const int64_t a = Dw ? (int64_t(turned ? h : w) << 16) / Dw : 1;
  const int64_t b = Dh ? (int64_t(turned ? w : h) << 16) / Dh : 1;
  if (!rt31::KernelsPortable() && ecl_neon::CropRegionGray(img, x, y, w, h, dst, mirror, code, a, b)) return 0;
  for (int32_t i = 0; i < Dh; ++i) {
    uint8_t* row = dst->imageData + int64_t(i) * dst->widthStep;
    for (int32_t j = 0; j < Dw; ++j) {
      int64_t X, Y;
      switch (code) {
        case 1: X = (int64_t(x) << 16) + j * a; Y = (int64_t(y) << 16) + i * b; break;
        case 2: X = (int64_t(x) << 16) + i * b; Y = (int64_t(y + h) << 16) - j * a; break;
        case 3: X = (int64_t(x + w) << 16) - i * b; Y = (int64_t(y) << 16) + j * a; break;
        default: X = (int64_t(x + w) << 16) - j * a; Y = (int64_t(y + h) << 16) - i * b; break;
      }
      const int64_t X0 = X >> 16, Y0 = Y >> 16, fx = X & 0xFFFF, fy = Y & 0xFFFF;
      int64_t X1 = X0 + 1, Y1 = Y0 + 1;
      if (Y1 >= y + h || X1 >= x + w) {
        X1 = X0;
        Y1 = Y0;
      }
      const int32_t p00 = Luma(img, X0, Y0), p10 = Luma(img, X1, Y0);
      const int32_t p01 = Luma(img, X0, Y1), p11 = Luma(img, X1, Y1);
      const int32_t top = uint8_t(((int64_t(p00) << 16) + fx * (p10 - p00)) >> 16);
      const int32_t bot = uint8_t(((int64_t(p01) << 16) + fx * (p11 - p01)) >> 16);
      const uint8_t v = uint8_t(((int64_t(top) << 16) + (bot - top) * fy) >> 16);
      row[mirror ? Dw - 1 - j : j] = v;
    }
  }
  return 0;
}

int32_t VS_TWISTKIT_InitialEngine(MMemMgr hMem, EyeCenterEngine** out) {
  if (!out) return ECL_INVALID_ARG;
  *out = nullptr;
  void* probe = MMemAlloc(hMem, kProbeBytes);
  if (!probe) return ECL_NO_MEMORY;
  MMemFree(hMem, probe);
  VfLutCascade* cascade =
      TWISTKIT_ecl_LoadLUTHidCascade(hMem, g_eye_cascade ? g_eye_cascade : cascade_open_eye_twistkit, 3, 1);
  // The built-in cascade is valid, so only a lack of memory can fail its load.
  if (!cascade) return ECL_NO_MEMORY;
  void* results = MMemAlloc(hMem, sizeof(EyeCenterPair) * ECL_MAX_FACES);
  void* flags = results ? MMemAlloc(hMem, sizeof(int32_t) * ECL_MAX_FACES) : nullptr;
  EyeCenterEngine* e = flags ? static_cast<EyeCenterEngine*>(MMemAlloc(hMem, sizeof(EyeCenterEngine))) : nullptr;
  if (!e) {
    MMemFree(hMem, flags);
    MMemFree(hMem, results);
    MMemFree(hMem, cascade);
    return ECL_NO_MEMORY;
  }
  memset(results, 0, sizeof(EyeCenterPair) * ECL_MAX_FACES);
  memset(flags, 0, sizeof(int32_t) * ECL_MAX_FACES);
  memset(e, 0, sizeof(*e));
  e->hMem = hMem;
  e->cascade = cascade;
  e->results = static_cast<EyeCenterPair*>(results);
  e->flags = static_cast<int32_t*>(flags);
  e->cascade_stages = cascade->count;
  *out = e;
  return ECL_OK;
}

int32_t VS_TWISTKIT_EyeCenterLocation(EyeCenterEngine* e, const VSVL_OFFSCREEN* img,
                                      const EyeCenterFaces* faces, EyeCenterResult* result) {
  if (!ValidInput(e, img, faces, result)) return ECL_INVALID_ARG;
  result->results = e->results;
  result->flags = e->flags;
  result->face_count = faces->count;
  result->found = 0;
  memset(e->results, 0, sizeof(EyeCenterPair) * ECL_MAX_FACES);
  memset(e->flags, 0, sizeof(int32_t) * ECL_MAX_FACES);
  const MMemMgr h = e->hMem;
  for (int32_t i = 0; i < faces->count; ++i) {
    const int32_t* f = faces->rects + 4 * i;
    const int32_t code = faces->orientation[i];
    const int32_t W = f[2] - f[0], H = f[3] - f[1];
    EyeCenterPair* pair = e->results + i;
    VfMemStorage* st = TWISTKIT_ecl_vfCreateMemStorage(0, h);
    if (!st) return ECL_NO_MEMORY;
    pair->count = 0;
    e->cascade->count = e->cascade_stages < ECL_ENGINE_STAGES ? e->cascade_stages : ECL_ENGINE_STAGES;
    const int32_t rw = 18 * W / 24, rh = 18 * H / 24;
    const int32_t qw = W / 4, qh = H / 4;
    static const int32_t kOffsets[4][4] = {{0, 0, 1, 0}, {0, 1, 0, 0}, {1, 0, 1, 1}, {1, 1, 0, 1}};
    const int32_t* off = kOffsets[code - 1];
    const Region first = {f[0] + off[0] * qw, f[1] + off[1] * qh, rw, rh};
    const Region second = {f[0] + off[2] * qw, f[1] + off[3] * qh, rw, rh};
    VfImage* crop = TWISTKIT_ecl_vfCreateImage({ECL_CROP_SIZE, ECL_CROP_SIZE}, 8, 1, h);
    if (!crop) {
      TWISTKIT_ecl_vfReleaseMemStorage(&st, h);
      return ECL_NO_MEMORY;
    }
    const bool hit1 = Search(e, img, crop, st, first, code, false, pair->eye[pair->count]);
    if (hit1) pair->count++;
    const bool hit2 = Search(e, img, crop, st, second, code, true, pair->eye[pair->count]);
    if (hit2) pair->count++;
    bool ok = true;
    if (!hit1 || !hit2) ok = Fallback(e, img, f, code, pair);
    TWISTKIT_ecl_vfClearMemStorage(st, h);
    TWISTKIT_ecl_vfReleaseImage(&crop, h);
    TWISTKIT_ecl_vfReleaseMemStorage(&st, h);
    if (!ok) return ECL_NO_MEMORY;
    if (pair->count > 1) {
      e->flags[i] = 1;
      result->found++;
    }
  }
  return ECL_OK;
}

int32_t VS_TWISTKIT_UnInitialEngine(EyeCenterEngine* e) {
  if (!e) return ECL_INVALID_ARG;
  const MMemMgr h = e->hMem;
  MMemFree(h, e->cascade);
  MMemFree(h, e->results);
  MMemFree(h, e->flags);
  MMemFree(h, e);
  return ECL_OK;
}

void eclSetEyeCascadeForTesting(const uint8_t* stored) { g_eye_cascade = stored; }

const TwistKitVersion* Velmora_Twist_Kit_GetVersion(void) {
  TwistKitVersion& v = g_version;
  v.major = 3;
  v.minor = 0;
  v.build = 3000;
  v.revision = 96;
  strncpy(v.version, "Velmora_Twist_Kit_3.0.3000.98", sizeof(v.version) - 1);
  strncpy(v.date, "12/17/2014", sizeof(v.date) - 1);
  strncpy(v.notice, "Copyright (c) 2014 Velmora. All rights reserved.", sizeof(v.notice) - 1);
  return &v;
}

}  // extern "C"
