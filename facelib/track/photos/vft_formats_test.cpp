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

// How the YUV planes of a picture are made from its RGB pixels. kTracker takes the
// tracker's own luma of RGB frames (Q10 weights 306, 601, 117, truncated), so that
// every layout carries the same grey picture; kRounded rounds 0.299 R + 0.587 G +
// 0.114 B as common converters do (half a level brighter on average); k565 is
// kTracker on the channels a 16-bit layout keeps (5, 6, 5 bits, widened by shifts).
enum class Luma { kTracker, kRounded, k565 };

Planes Picture(const cv::Mat& bgr, Luma luma) {
  Planes p;
  cv::cvtColor(bgr, p.rgb, cv::COLOR_BGR2RGB);
  p.y.resize(kW * kH), p.u.resize(kW * kH), p.v.resize(kW * kH);
  for (int i = 0; i < kW * kH; i++) {
    uint8_t* c = p.rgb.data + 3 * i;
    if (luma == Luma::k565) c[0] &= 0xF8, c[1] &= 0xFC, c[2] &= 0xF8;
    const double R = c[0], G = c[1], B = c[2];
    const double Y = 0.299 * R + 0.587 * G + 0.114 * B;
    p.y[i] = luma == Luma::kRounded ? (uint8_t)std::lround(Y) : (uint8_t)((306 * c[0] + 601 * c[1] + 117 * c[2]) >> 10);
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

bool Is16(uint32_t f) { return f == 0x101 || f == 0x105; }

TEST(TrackFormats, EveryLayoutGivesTheSameGreyViews) {
  const cv::Mat photo = Astronaut();
  // Each layout against NV21 of the same picture: the 16-bit layouts carry the
  // picture at 5, 6, 5 bits, so their reference is NV21 of that picture. Measured: no
  // difference in any view. Against a rounding converter's NV21 (kRounded) the RGB
  // layouts' grey is up to 1 level darker (their luma is truncated), and the 16-bit
  // layouts, compared with the full picture, up to 6 (mean 1.6 to 2.7).
  struct Case {
    uint32_t format;
    Luma reference;
    int bound;
  } cases[] = {{0x101, Luma::k565, 0}, {0x105, Luma::k565, 0}, {0x201, Luma::kTracker, 0},
               {0x204, Luma::kTracker, 0}, {0x302, Luma::kTracker, 0}, {0x501, Luma::kTracker, 0},
               {0x503, Luma::kTracker, 0}, {0x601, Luma::kTracker, 0}, {0x603, Luma::kTracker, 0},
               {0x605, Luma::kTracker, 0}, {0x801, Luma::kTracker, 0}, {0x803, Luma::kTracker, 0},
               {0x901, Luma::kTracker, 0}, {0xA01, Luma::kTracker, 0}, {0x204, Luma::kRounded, 1},
               {0x101, Luma::kRounded, 6}, {0x105, Luma::kRounded, 6}};
  for (int view = 0; view < 4; view++) {
    for (const Case& c : cases) {
      Layout ref = Make(Picture(photo, c.reference), 0x802);
      const std::vector<uint8_t> want = GreyView(ref, view);
      Layout L = Make(Picture(photo, Is16(c.format) ? Luma::k565 : Luma::kTracker), c.format);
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

// Worst side difference, over a sequence, between the track of each layout and that
// of the first one (the reference), all made from `picture` of the same frames; the
// face counts must agree on every frame.
struct Layouts {
  uint32_t format;
  Luma picture;
};

std::vector<int> TrackDifferences(const std::vector<Layouts>& layouts) {
  // The astronaut's head panned 2 px a frame for 24 frames, tracked as the framework
  // does it (mode 7, scale 12, a full detection every sixth frame).
  const cv::Mat photo = AstronautHead();
  const size_t n = layouts.size();
  std::vector<TrackResult> results(n);
  std::vector<TrackEngine*> engines(n, nullptr);
  for (size_t c = 0; c < n; c++) {
    Layout first = Make(Picture(photo, layouts[c].picture), layouts[c].format);
    const TrackInit init = {kW, kH, first.frame.format, first.frame.pitch[0]};
    EXPECT_EQ(VMFPVF_InitialFaceEngine(nullptr, &init, &results[c], &engines[c], 7, 12, 4), 0);
    VMFPVF_SetTrackingFrameNumber(engines[c], 5);
  }
  std::vector<int> worst(n, 0);
  int reported = 0;
  for (int t = 0; t < 24; t++) {
    cv::Mat moved;
    const cv::Matx23d shift(1, 0, 2.0 * t - 24, 0, 1, 0);
    cv::warpAffine(photo, moved, cv::Mat(shift), cv::Size(kW, kH), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    for (size_t c = 0; c < n; c++) {
      Layout L = Make(Picture(moved, layouts[c].picture), layouts[c].format);
      EXPECT_EQ(VMFPVF_FaceFeatureDetect(nullptr, engines[c], &L.frame, &results[c], 7, nullptr, nullptr, nullptr,
                                         nullptr),
                0);
      EXPECT_EQ(results[c].count, results[0].count) << std::hex << layouts[c].format << std::dec << " frame " << t;
      for (int k = 0; k < std::min(results[c].count, results[0].count); k++) {
        const TrackRect a = results[c].rects[k], b = results[0].rects[k];
        worst[c] = std::max({worst[c], std::abs(a.left - b.left), std::abs(a.top - b.top),
                             std::abs(a.right - b.right), std::abs(a.bottom - b.bottom)});
      }
    }
    reported += results[0].count > 0;
  }
  EXPECT_GE(reported, 20);  // the face is followed on (nearly) every frame
  for (size_t c = 0; c < n; c++) VMFPVF_UninitialFaceEngine(nullptr, &engines[c], &results[c]);
  return worst;
}

TEST(TrackFormats, EveryLayoutGivesTheSameTrack) {
  struct Group {
    std::vector<Layouts> layouts;  // the first is the reference
    int bound;
  } groups[] = {
      // Every layout of the same picture against NV21. Measured: 0 px for each (the
      // views are byte-identical).
      {{{0x802, Luma::kTracker}, {0x201, Luma::kTracker}, {0x204, Luma::kTracker}, {0x302, Luma::kTracker},
        {0x501, Luma::kTracker}, {0x503, Luma::kTracker}, {0x601, Luma::kTracker}, {0x603, Luma::kTracker},
        {0x605, Luma::kTracker}, {0x801, Luma::kTracker}, {0x803, Luma::kTracker}, {0x901, Luma::kTracker},
        {0xA01, Luma::kTracker}},
       2},
      // The 16-bit layouts against NV21 of their 5, 6, 5-bit picture. Measured: 0 px.
      {{{0x802, Luma::k565}, {0x101, Luma::k565}, {0x105, Luma::k565}}, 2},
      // Against a rounding converter's NV21, whose grey is half a level brighter on
      // average (one level on some pixels), the RGB tracks part by 2 px on frame 2 and
      // then by up to 55 px (24-bit) and 58 px (16-bit): the first attempt of the local
      // search runs ten stages of the frontal cascade, which pass windows well off the
      // face, and the first confirmed pair in scan order wins, so one grey level can
      // move the window found by several window pixels (the NV21 track itself moves by
      // up to 30 px between frames here).
      {{{0x802, Luma::kRounded}, {0x204, Luma::kTracker}, {0x101, Luma::k565}}, 60},
  };
  for (const Group& g : groups) {
    const std::vector<int> worst = TrackDifferences(g.layouts);
    for (size_t c = 1; c < g.layouts.size(); c++) {
      EXPECT_LE(worst[c], g.bound) << std::hex << g.layouts[c].format;
      static const char* const kPicture[] = {"the tracker's luma", "rounded luma", "5-6-5 bits"};
      printf("format 0x%x against NV21 of %s: worst side difference %d px\n", g.layouts[c].format,
             kPicture[(int)g.layouts[0].picture], worst[c]);
    }
  }
}

}  // namespace
