// One real picture in all fifteen accepted layouts gives the same grey view
// in every view of the tracker.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "vft_api.h"
#include "vft_engine.h"
#include "vft_view.h"

namespace {

constexpr int kW = 640, kH = 480;

struct Planes {
  cv::Mat rgb;                      // 8-bit R, G, B
  std::vector<uint8_t> y, u, v;     // full-range YUV 4:4:4
};

cv::Mat Astronaut() {
  cv::Mat bgr = cv::imread("/usr/lib/python3/dist-packages/skimage/data/astronaut.png", cv::IMREAD_COLOR);
  cv::resize(bgr, bgr, cv::Size(kW, kH), 0, 0, cv::INTER_AREA);
  return bgr;
}

// The astronaut's head filling the frame (a face about 200 pixels wide).
cv::Mat AstronautHead() {
  cv::Mat bgr = cv::imread("/usr/lib/python3/dist-packages/skimage/data/astronaut.png", cv::IMREAD_COLOR);
  cv::Mat head;
  cv::resize(bgr(cv::Rect(100, 20, 320, 240)), head, cv::Size(kW, kH), 0, 0, cv::INTER_LINEAR);
  return head;
}

Planes Picture(const cv::Mat& bgr = Astronaut()) {
  Planes p;
  cv::cvtColor(bgr, p.rgb, cv::COLOR_BGR2RGB);
  p.y.resize(kW * kH), p.u.resize(kW * kH), p.v.resize(kW * kH);
  for (int i = 0; i < kW * kH; i++) {
    const double R = p.rgb.data[3 * i], G = p.rgb.data[3 * i + 1], B = p.rgb.data[3 * i + 2];
    const double Y = 0.299 * R + 0.587 * G + 0.114 * B;
    p.y[i] = (uint8_t)std::lround(Y);
    p.u[i] = (uint8_t)std::clamp(std::lround(0.564 * (B - Y) + 128), 0l, 255l);
    p.v[i] = (uint8_t)std::clamp(std::lround(0.713 * (R - Y) + 128), 0l, 255l);
  }
  return p;
}

// Chroma averaged over 2 x 2 (4:2:0) or 2 x 1 (4:2:2) blocks.
uint8_t Sub(const std::vector<uint8_t>& c, int x, int y, bool full_height) {
  int s = c[y * kW + x] + c[y * kW + x + 1], n = 2;
  if (!full_height) s += c[(y + 1) * kW + x] + c[(y + 1) * kW + x + 1], n = 4;
  return (uint8_t)((s + n / 2) / n);
}

struct Layout {
  uint32_t format;
  std::vector<uint8_t> bytes;
  TrackFrame frame{};
};

Layout Make(const Planes& p, uint32_t f) {
  Layout L;
  L.format = f;
  const uint8_t* rgb = p.rgb.data;
  auto packed = [&](int bpp) {
    L.bytes.resize((size_t)kW * kH * bpp);
    L.frame = {kW, kH, f, {kW * bpp, 0, 0}, 0, {L.bytes.data(), nullptr, nullptr}};
  };
  switch (f) {
    case 0x201: case 0x204: case 0x302: {
      const int bpp = f == 0x302 ? 4 : 3;
      packed(bpp);
      for (int i = 0; i < kW * kH; i++) {
        uint8_t* o = &L.bytes[(size_t)i * bpp];
        const uint8_t R = rgb[3 * i], G = rgb[3 * i + 1], B = rgb[3 * i + 2];
        if (f == 0x204) o[0] = R, o[1] = G, o[2] = B;
        else o[0] = B, o[1] = G, o[2] = R;
        if (bpp == 4) o[3] = 255;
      }
      break;
    }
    case 0x101: case 0x105:
      packed(2);
      for (int i = 0; i < kW * kH; i++) {
        const uint32_t R = rgb[3 * i] >> 3, G = rgb[3 * i + 1] >> 2, B = rgb[3 * i + 2] >> 3;
        const uint32_t w = f == 0x101 ? (R << 11) | (G << 5) | B : (B << 11) | (G << 5) | R;
        L.bytes[2 * i] = (uint8_t)w, L.bytes[2 * i + 1] = (uint8_t)(w >> 8);
      }
      break;
    case 0x501: case 0x503: case 0x901: case 0xA01:
      packed(2);
      for (int y = 0; y < kH; y++)
        for (int x = 0; x < kW; x += 2) {
          uint8_t* g = &L.bytes[(size_t)y * kW * 2 + 2 * x];
          const uint8_t Y0 = p.y[y * kW + x], Y1 = p.y[y * kW + x + 1];
          uint8_t U = Sub(p.u, x, y, true), V = Sub(p.v, x, y, true);
          if (f == 0xA01) U = V = 128;
          if (f == 0x501) g[0] = Y0, g[1] = U, g[2] = Y1, g[3] = V;
          else g[0] = U, g[1] = Y0, g[2] = V, g[3] = Y1;
          if (f == 0x901)
            for (int k = 0; k < 4; k++) g[k] = 255 - g[k];
        }
      break;
    default: {
      const bool tall = f == 0x603 || f == 0x803;
      const int ch = tall ? kH : kH / 2;
      const bool semi = f >= 0x801;
      L.bytes.resize((size_t)kW * kH + (size_t)kW * ch);
      std::copy(p.y.begin(), p.y.end(), L.bytes.begin());
      uint8_t* c = L.bytes.data() + (size_t)kW * kH;
      uint8_t* c2 = c + (size_t)(kW / 2) * ch;
      for (int j = 0; j < ch; j++)
        for (int k = 0; k < kW / 2; k++) {
          const int y = tall ? j : 2 * j;
          const uint8_t U = Sub(p.u, 2 * k, y, tall), V = Sub(p.v, 2 * k, y, tall);
          if (semi) {
            c[j * kW + 2 * k] = f == 0x802 ? V : U;
            c[j * kW + 2 * k + 1] = f == 0x802 ? U : V;
          } else {
            c[j * (kW / 2) + k] = f == 0x605 ? V : U;
            c2[j * (kW / 2) + k] = f == 0x605 ? U : V;
          }
        }
      if (semi) L.frame = {kW, kH, f, {kW, kW, 0}, 0, {L.bytes.data(), c, nullptr}};
      else L.frame = {kW, kH, f, {kW, kW / 2, kW / 2}, 0, {L.bytes.data(), c, c2}};
      if (f == 0x605) std::swap(L.frame.plane[1], L.frame.plane[2]), L.frame.format = 0x601;
    }
  }
  return L;
}

std::vector<uint8_t> GreyView(Layout& L, int view) {
  TrackResult result{};
  TrackEngine* h = nullptr;
  const TrackInit init = {kW, kH, L.format, L.frame.pitch[0]};
  EXPECT_EQ(VMFPVF_InitialFaceEngine(nullptr, &init, &result, &h, 7, 12, 4), 0);
  TrackState* st = h->state;
  st->frame->imageData = vftIsPlanarFormat(L.frame.format) ? (uint8_t*)&L.frame : L.frame.plane[0];
  st->frame->widthStep = L.frame.pitch[0];
  st->full = 1;
  st->view_mode = view;
  st->side_full = 3;
  if (view == 0 && (L.format == 0x101 || L.format == 0x105)) vftZoomWorkingPlanes(st, 1);
  vftBuildView(st, h->list);
  std::vector<uint8_t> g;
  for (int y = 0; y < st->grey->height; y++)
    for (int x = 0; x < st->grey->width; x++) g.push_back(st->grey->imageData[y * st->grey->widthStep + x]);
  VMFPVF_UninitialFaceEngine(nullptr, &h, &result);
  return g;
}

TEST(TrackFormats, EveryLayoutGivesTheSameGreyViews) {
  const Planes p = Picture();
  Layout ref = Make(p, 0x802);
  // Measured worst differences to the NV21 views, in every view: 0 for the
  // YUV layouts, 1 for the 24/32-bit RGB ones (integer luma against the
  // rounded reference), 6 for the 16-bit ones, which keep 5 or 6 bits per
  // channel (mean 1.6 to 2.7).
  struct Case {
    uint32_t format;
    int bound;
  } cases[] = {{0x101, 6}, {0x105, 6}, {0x201, 1}, {0x204, 1}, {0x302, 1}, {0x501, 0},
               {0x503, 0}, {0x601, 0}, {0x603, 0}, {0x605, 0}, {0x801, 0}, {0x803, 0},
               {0x901, 0}, {0xA01, 0}};
  for (int view = 0; view < 4; view++) {
    const std::vector<uint8_t> want = GreyView(ref, view);
    for (const Case& c : cases) {
      Layout L = Make(p, c.format);
      const std::vector<uint8_t> got = GreyView(L, view);
      ASSERT_EQ(got.size(), want.size());
      int worst = 0;
      double mean = 0;
      for (size_t i = 0; i < got.size(); i++) {
        worst = std::max(worst, std::abs(got[i] - want[i]));
        mean += std::abs(got[i] - want[i]);
      }
      mean /= got.size();
      EXPECT_LE(worst, c.bound) << std::hex << c.format << " view " << view;
      if (worst > 0) printf("format 0x%x view %d: worst %d, mean %.2f\n", c.format, view, worst, mean);
    }
  }
}

TEST(TrackFormats, EveryLayoutGivesTheSameTrack) {
  // The astronaut's head panned 2 px a frame for 24 frames, tracked as the framework
  // does it (mode 7, scale 12, a full detection every sixth frame) in every layout:
  // the same number of faces as in NV21 on every frame, each side within the bound.
  // Measured worst side difference to NV21: 0 for every YUV layout (their views are
  // byte-identical); 55 px for the 24/32-bit RGB layouts and 58 px for the 16-bit ones:
  // their grey views differ by 1 to 6 levels, the tracks part by 2 px on frame 2 and
  // the colour search and full detections carry them apart from there (the NV21 track
  // itself moves by up to 30 px between frames on this sequence).
  const cv::Mat photo = AstronautHead();
  struct Case {
    uint32_t format;
    int bound;
  } cases[] = {{0x802, 0}, {0x101, 60}, {0x105, 60}, {0x201, 60}, {0x204, 60}, {0x302, 60},
               {0x501, 2}, {0x503, 2}, {0x601, 2}, {0x603, 2}, {0x605, 2}, {0x801, 2},
               {0x803, 2}, {0x901, 2}, {0xA01, 2}};
  constexpr int kCases = sizeof(cases) / sizeof(cases[0]);
  TrackResult results[kCases] = {};
  TrackEngine* engines[kCases] = {};
  for (int c = 0; c < kCases; c++) {
    Layout first = Make(Picture(photo), cases[c].format);
    const TrackInit init = {kW, kH, first.frame.format, first.frame.pitch[0]};
    ASSERT_EQ(VMFPVF_InitialFaceEngine(nullptr, &init, &results[c], &engines[c], 7, 12, 4), 0);
    VMFPVF_SetTrackingFrameNumber(engines[c], 5);
  }
  int worst[kCases] = {}, reported = 0;
  for (int t = 0; t < 24; t++) {
    cv::Mat moved;
    const cv::Matx23d shift(1, 0, 2.0 * t - 24, 0, 1, 0);
    cv::warpAffine(photo, moved, cv::Mat(shift), cv::Size(kW, kH), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    const Planes p = Picture(moved);
    for (int c = 0; c < kCases; c++) {
      Layout L = Make(p, cases[c].format);
      ASSERT_EQ(VMFPVF_FaceFeatureDetect(nullptr, engines[c], &L.frame, &results[c], 7, nullptr, nullptr, nullptr,
                                         nullptr),
                0);
      ASSERT_EQ(results[c].count, results[0].count) << std::hex << cases[c].format << std::dec << " frame " << t;
      for (int k = 0; k < results[c].count; k++) {
        const TrackRect a = results[c].rects[k], b = results[0].rects[k];
        worst[c] = std::max({worst[c], std::abs(a.left - b.left), std::abs(a.top - b.top),
                             std::abs(a.right - b.right), std::abs(a.bottom - b.bottom)});
      }
    }
    reported += results[0].count > 0;
  }
  EXPECT_GE(reported, 20);  // the face is followed on (nearly) every frame
  for (int c = 0; c < kCases; c++) {
    EXPECT_LE(worst[c], cases[c].bound) << std::hex << cases[c].format;
    if (worst[c] > 0) printf("format 0x%x: worst side difference %d px\n", cases[c].format, worst[c]);
    VMFPVF_UninitialFaceEngine(nullptr, &engines[c], &results[c]);
  }
}

}  // namespace
