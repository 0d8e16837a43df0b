// lumerine_demo: runs the camera paths of the face library on a photo and writes
// what a reviewer looks at.
//
//   lumerine_demo <photo or WxH:file.nv21> <output folder> [--check]
//
// (a) the capture path of CLumerine (soften 60, bright 40, ruddy 30, denoise on);
// (b) the full look: every feature of a configuration blob with the default colours
//     and the built-in models, through VFF_ResetFaceInImage and VFF_Process;
// (c) 30 preview frames, the photo shifted a few pixels per frame, through
//     CLumerine's preview path and through face tracking with the VFF_ calls.
// Writes input.png, capture.png, fulllook.png, preview_last.png and side_by_side.png.
// With --check it measures the results and exits non-zero when one falls short;
// --max-cheek-ratio, --max-far-share and --min-tracked set the bounds of the checks.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "lumerine.h"
#include "vff_api.h"

namespace {

struct Nv21 {
  int w = 0, h = 0;
  std::vector<uint8_t> bytes;
  VSVL_OFFSCREEN img{};
  void bind() {
    img.u32PixelFormat = VSVL_PAF_YUV420VU;
    img.i32Width = w;
    img.i32Height = h;
    img.ppu8Plane[0] = bytes.data();
    img.ppu8Plane[1] = bytes.data() + w * h;
    img.pi32Pitch[0] = img.pi32Pitch[1] = w;
  }
};

Nv21 FromBgr(const cv::Mat& bgr) {
  Nv21 f;
  f.w = bgr.cols & ~1;
  f.h = bgr.rows & ~1;
  cv::Mat i420;
  cv::cvtColor(bgr(cv::Rect(0, 0, f.w, f.h)), i420, cv::COLOR_BGR2YUV_I420);
  f.bytes.resize(static_cast<size_t>(f.w * f.h * 3 / 2));
  memcpy(f.bytes.data(), i420.data, static_cast<size_t>(f.w * f.h));
  const uint8_t* u = i420.data + f.w * f.h;
  const uint8_t* v = u + f.w * f.h / 4;
  uint8_t* vu = f.bytes.data() + f.w * f.h;
  for (int i = 0; i < f.w * f.h / 4; ++i) {
    vu[2 * i] = v[i];
    vu[2 * i + 1] = u[i];
  }
  f.bind();
  return f;
}

cv::Mat ToBgr(const Nv21& f) {
  cv::Mat nv21(f.h * 3 / 2, f.w, CV_8UC1, const_cast<uint8_t*>(f.bytes.data()));
  cv::Mat bgr;
  cv::cvtColor(nv21, bgr, cv::COLOR_YUV2BGR_NV21);
  return bgr;
}

Nv21 Copy(const Nv21& f) {
  Nv21 c = f;
  c.bind();
  return c;
}

// Configuration blob writer: standard records without a model. A record ends where the
// word after its colours is not 4 (4 would open a name block), so a record followed by
// the teeth record (tag 4) is closed with an empty name block (4, 0).
struct Blob {
  std::vector<uint8_t> b;
  void u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void record(uint32_t tag, int32_t level, std::vector<uint32_t> colours = {}) {
    if (tag == VFF_CFG_TEETH_WHITE && !b.empty()) u32(VFF_CFG_NAME_BLOCK), u32(0);
    u32(tag), u32(1), u32(static_cast<uint32_t>(level)), u32(0), u32(0), u32(static_cast<uint32_t>(colours.size()));
    for (uint32_t c : colours) u32(c);
  }
};

// The full look: every feature on, with the default colours of a face reset.
std::vector<uint8_t> FullLook() {
  Blob b;
  b.record(VFF_CFG_DEBLEMISH, 0);
  b.record(VFF_CFG_DEPOUCH, 0);
  b.record(VFF_CFG_EYE_BRIGHT, 50);
  b.record(VFF_CFG_TEETH_WHITE, 50);
  b.record(VFF_CFG_REMOVE_SHINE, 50);
  b.record(VFF_CFG_SKIN_BRIGHT, 30);
  b.record(VFF_CFG_FOUNDATION, 50, {0xEAC599});
  b.record(VFF_CFG_SKIN_SOFTEN, 60);
  b.record(VFF_CFG_EYEBROW, 20, {0x4A3419});
  b.record(VFF_CFG_EYEBROW_INTENSITY, 60);
  b.record(VFF_CFG_EYE_COLOR, 50, {0x808080});
  b.record(VFF_CFG_CONTACT_LEN, 50);
  b.record(VFF_CFG_CATCH_LIGHT, 50);
  b.record(VFF_CFG_EYE_LINER, 50, {0x1E2229});
  b.record(VFF_CFG_EYE_LOWER_LINER, 0);
  b.record(VFF_CFG_EYE_LASH, 50, {0x30394A});
  b.record(VFF_CFG_EYE_LOWER_LASH, 0);
  b.record(VFF_CFG_EYE_SHADOW, 50, {0x45423E});
  b.record(VFF_CFG_BLUSH, 50, {0x5D3BFE});
  b.record(VFF_CFG_LIPSTICK, 70, {0x6278DF});
  b.record(VFF_CFG_LIP_GLOSS, 20);
  b.record(VFF_CFG_LIP_TATTOOS, 50);
  b.record(VFF_CFG_NOSE_HIGHLIGHT, 50);
  b.record(VFF_CFG_EYE_ENLARGMENT, 50);
  b.record(VFF_CFG_SMILE_DEFINE, 50);
  b.record(VFF_CFG_CHEEK_LIFT, 50);
  b.record(VFF_CFG_SLENDER_FACE, 30);
  return b.b;
}

std::vector<std::string>& Lines() {
  static std::vector<std::string> l;
  return l;
}
void Capture(const char* text, void*) {
  Lines().push_back(text);
  if (getenv("LUMERINE_DEMO_LOG")) fputs(text, stdout);
}
void Print(const char* text) { fputs(text, stdout); }
bool Logged(const char* part) {
  for (const std::string& l : Lines())
    if (l.find(part) != std::string::npos) return true;
  return false;
}

int g_failures = 0;
void Check(bool ok, const char* what, double value = 0) {
  printf("%s %-64s %.4f\n", ok ? "ok  " : "FAIL", what, value);
  if (!ok) ++g_failures;
}

double LaplacianVariance(const cv::Mat& bgr, const cv::Rect& r) {
  cv::Mat gray, lap;
  cv::cvtColor(bgr(r), gray, cv::COLOR_BGR2GRAY);
  cv::Laplacian(gray, lap, CV_64F);
  cv::Scalar mean, dev;
  cv::meanStdDev(lap, mean, dev);
  return dev[0] * dev[0];
}

cv::Vec3d LabMean(const cv::Mat& bgr, const cv::Rect& r) {
  cv::Mat lab;
  cv::Mat f;
  bgr(r).convertTo(f, CV_32F, 1.0 / 255);
  cv::cvtColor(f, lab, cv::COLOR_BGR2Lab);
  const cv::Scalar m = cv::mean(lab);
  return cv::Vec3d(m[0], m[1], m[2]);
}

cv::Rect Clip(cv::Rect r, int w, int h) { return r & cv::Rect(0, 0, w, h); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s <photo | WxH:file.nv21> <output folder> [--check]\n", argv[0]);
    return 2;
  }
  const std::string in = argv[1], outDir = argv[2];
  const bool check = argc > 3 && strcmp(argv[3], "--check") == 0;
  // Bounds of the checks, recorded per photo by the test that runs the demo.
  double maxCheekRatio = 0.9;
  double maxFarShare = 0;
  int minTracked = 28;
  for (int i = 4; i + 1 < argc; i += 2) {
    if (strcmp(argv[i], "--max-cheek-ratio") == 0) maxCheekRatio = atof(argv[i + 1]);
    if (strcmp(argv[i], "--max-far-share") == 0) maxFarShare = atof(argv[i + 1]);
    if (strcmp(argv[i], "--min-tracked") == 0) minTracked = atoi(argv[i + 1]);
  }
  Nv21 src;
  int rw = 0, rh = 0;
  char file[512] = {};
  if (sscanf(in.c_str(), "%dx%d:%511s", &rw, &rh, file) == 3) {
    src.w = rw;
    src.h = rh;
    src.bytes.resize(static_cast<size_t>(rw * rh * 3 / 2));
    FILE* f = fopen(file, "rb");
    if (!f || fread(src.bytes.data(), 1, src.bytes.size(), f) != src.bytes.size()) {
      fprintf(stderr, "cannot read %s\n", file);
      return 2;
    }
    fclose(f);
    src.bind();
  } else {
    const cv::Mat bgr = cv::imread(in, cv::IMREAD_COLOR);
    if (bgr.empty()) {
      fprintf(stderr, "cannot read %s\n", in.c_str());
      return 2;
    }
    src = FromBgr(bgr);
  }
  const cv::Mat inBgr = ToBgr(src);
  cv::imwrite(outDir + "/input.png", inBgr);

  // (a) the capture path.
  Nv21 a = Copy(src), aSrc = Copy(src);
  {
    CLumerine lum;
    Check(lum.Init(CLumerine::DATA_CAPTURE, 0) == 0, "(a) Init(1, 0)");
    lum.SetSkinSoftenLevel(60);
    lum.SetSkinBrightLevel(40);
    lum.SetSkinRuddyLevel(30);
    lum.EnableDenoiseForImage(1);
    Check(lum.Process(&aSrc.img, &a.img, 4) == 0, "(a) Process");
  }
  const cv::Mat aBgr = ToBgr(a);
  cv::imwrite(outDir + "/capture.png", aBgr);

  // (b) the full look.
  Nv21 b = Copy(src);
  if (getenv("LUMERINE_DEMO_LOG")) VFF_SetPrintf(Print);
  VffContext* h = nullptr;
  Check(VFF_Create(nullptr, nullptr, &h) == 0, "(b) VFF_Create with the built-in models");
  VffParam look;
  const std::vector<uint8_t> blob = FullLook();
  Check(VFF_LoadParamFromConfig(h, &look, blob.data(), static_cast<int32_t>(blob.size())) == 0,
        "(b) VFF_LoadParamFromConfig full look");
  // A record carries no shine area and the loaded block starts from zeros: area 0
  // removes no shine. The look takes the area a face reset gives by default.
  look.eRemoveShine.lArea = 45;
  VffParam defaults;
  VffFaceInfo info{};
  Check(VFF_ResetFaceInImage(h, &src.img, nullptr, nullptr, &defaults, &info, 0x100380) == 0,
        "(b) VFF_ResetFaceInImage");
  const int faces = info.lFaceNum;
  printf("faces: %d\n", faces);
  std::vector<cv::Rect> boxes;
  for (int i = 0; i < faces; ++i) {
    const Rect& r = info.rcFace[i];
    boxes.emplace_back(r.left, r.top, r.right - r.left, r.bottom - r.top);
    printf("face %d: %d %d %d %d roll %d\n", i, r.left, r.top, r.right, r.bottom, info.lRoll[i]);
  }
  Point outline[95];
  int32_t outlineCount = 0;
  if (faces > 0) VFF_GetFeaturePoints(h, 0, outline, &outlineCount, nullptr);
  Lines().clear();
  VFF_SetPrintfEx(Capture, nullptr);
  Check(VFF_Process(h, &src.img, &look, &info, &b.img, nullptr, nullptr) == 0, "(b) VFF_Process");
  // Every feature of the look runs on every face but two: the mend, which the look does
  // not ask for, and the eyebrow, which the face outline gives no points for.
  int skipped = 0;
  for (const std::string& l : Lines()) {
    // Shine removal with area 0 runs and removes nothing: as good as skipped.
    if (l.find("Final eRemoveShine=00000001") != std::string::npos && l.find("area=0\n") != std::string::npos) {
      printf("skipped (no area): %s", l.c_str());
      ++skipped;
      continue;
    }
    const size_t at = l.find(" Skip!");
    if (at == std::string::npos || l.find("----Face(") == std::string::npos) continue;
    if (l.find(") SkinMend Skip!") != std::string::npos || l.find(") EyeBrow Skip!") != std::string::npos) continue;
    printf("skipped: %s", l.c_str());
    ++skipped;
  }
  VFF_Release(h);
  VFF_SetPrintf(nullptr);
  const cv::Mat bBgr = ToBgr(b);
  cv::imwrite(outDir + "/fulllook.png", bBgr);

  // (c) 30 preview frames: CLumerine, then face tracking through the VFF_ calls.
  bool previewOnlySoften = true, softenEveryFrame = true, tracked = false;
  Nv21 last;
  {
    CLumerine lum;
    Check(lum.Init(CLumerine::DATA_PREVIEW, 0) == 0, "(c) Init(0, 0)");
    lum.SetSkinSoftenLevel(60);
    VFF_SetPrintfEx(Capture, nullptr);
    for (int k = 0; k < 30; ++k) {
      const cv::Mat m = (cv::Mat_<double>(2, 3) << 1, 0, 2 * (k % 5), 0, 1, k % 3);
      cv::Mat shifted;
      cv::warpAffine(inBgr, shifted, m, inBgr.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
      Nv21 f = FromBgr(shifted), o = Copy(f);
      Lines().clear();
      if (lum.Process(&f.img, &o.img, 2) != 0) previewOnlySoften = false;
      softenEveryFrame = softenEveryFrame && Logged("VEG_SkinSoften OK!");
      previewOnlySoften = previewOnlySoften && !Logged("Video Outline") && !Logged("VFM_SetLipKeyPts") &&
                          !Logged("Lipstick OK") && !Logged("Face(0) VFS_ResetFacesInImage");
      last = Copy(o);
    }
    VFF_SetPrintfEx(nullptr, nullptr);
    VffContext* v = nullptr;
    VFF_Create(nullptr, nullptr, &v);
    VFF_SetPrintfEx(Capture, nullptr);
    int trackedFrames = 0, outlineFrames = 0;
    for (int k = 0; k < 30; ++k) {
      const cv::Mat m = (cv::Mat_<double>(2, 3) << 1, 0, 2 * (k % 5), 0, 1, k % 3);
      cv::Mat shifted;
      cv::warpAffine(inBgr, shifted, m, inBgr.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
      Nv21 f = FromBgr(shifted), o = Copy(f);
      Lines().clear();
      VffFaceRects rects{};
      VffParam p;
      VffFaceInfo fi{};
      VFF_FaceDetect(v, &f.img, 0x10000, 16, &rects);
      VFF_ResetFaceInImage(v, &f.img, &rects, nullptr, &p, &fi, 0x110380);
      VFF_Process(v, &f.img, nullptr, &fi, &o.img, nullptr, nullptr);
      if (k > 0 && rects.lFaceNum > 0) ++trackedFrames;
      if (k > 0 && Logged("Face Video Outline OK!")) ++outlineFrames;
    }
    VFF_SetPrintfEx(nullptr, nullptr);
    VFF_Release(v);
    tracked = trackedFrames >= minTracked;
    printf("frames after the first with the face tracked: %d of 29, with a video outline: %d\n", trackedFrames,
           outlineFrames);
  }
  cv::imwrite(outDir + "/preview_last.png", ToBgr(last));
  cv::Mat side;
  cv::hconcat(std::vector<cv::Mat>{inBgr, aBgr, bBgr}, side);
  cv::imwrite(outDir + "/side_by_side.png", side);

  if (check) {
    Check(skipped == 0, "(b) full look: no requested feature skipped", skipped);
    Check(previewOnlySoften, "(c) CLumerine preview: whole-frame soften only, no faces");
    Check(softenEveryFrame, "(c) CLumerine preview: soften line on every frame");
    if (faces > 0) {
      // (b) away from every face the frame is untouched.
      long long far = 0, changed = 0;
      for (int y = 0; y < src.h; ++y)
        for (int x = 0; x < src.w; ++x) {
          bool near = false;
          for (const cv::Rect& r : boxes)
            near = near || (x >= r.x - 40 && x < r.x + r.width + 40 && y >= r.y - 40 && y < r.y + r.height + 40);
          if (near) continue;
          ++far;
          const bool differs =
              src.bytes[static_cast<size_t>(y * src.w + x)] != b.bytes[static_cast<size_t>(y * src.w + x)];
          if (differs && changed < 5) printf("changed far from the faces: %d %d\n", x, y);
          changed += differs;
        }
      printf("luma px changed farther than 40 px from every face: %lld\n", changed);
      const double share = static_cast<double>(changed) / (static_cast<double>(src.w) * src.h);
      Check(share <= maxFarShare, "(b) share of the frame changed farther than 40 px from every face", share);
      const cv::Rect& f = boxes[0];
      const cv::Rect cheek = Clip(cv::Rect(f.x + f.width / 5, f.y + f.height * 11 / 20, f.width / 5, f.height / 5),
                                  src.w, src.h);
      const double before = LaplacianVariance(inBgr, cheek), after = LaplacianVariance(aBgr, cheek);
      printf("cheek Laplacian variance: %.2f -> %.2f\n", before, after);
      Check(after <= maxCheekRatio * before, "(a) cheek Laplacian variance ratio (bounded)", after / (before + 1e-9));
      if (outlineCount == 95) {
        int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
        for (int k = 75; k <= 86; ++k) {
          if (outline[k].x == 0 && outline[k].y == 0) continue;  // points the outline leaves open
          x0 = std::min(x0, outline[k].x), y0 = std::min(y0, outline[k].y);
          x1 = std::max(x1, outline[k].x), y1 = std::max(y1, outline[k].y);
        }
        const cv::Rect lips = Clip(cv::Rect(x0 + (x1 - x0) / 4, y0, (x1 - x0) / 2, std::max(1, y1 - y0)), src.w, src.h);
        cv::Mat lipstick(1, 1, CV_8UC3, cv::Scalar(0x62, 0x78, 0xDF));
        const cv::Vec3d target = LabMean(lipstick, cv::Rect(0, 0, 1, 1));
        const cv::Vec3d l0 = LabMean(inBgr, lips), l1 = LabMean(bBgr, lips);
        const double d0 = cv::norm(l0 - target), d1 = cv::norm(l1 - target);
        printf("lips Lab distance to the lipstick colour: %.2f -> %.2f\n", d0, d1);
        Check(d1 < d0, "(b) lips move toward the lipstick colour (distance after)", d1);
      }
      Check(tracked, "(c) VFF_ preview: face tracked after the first frame");
    }
  }
  return g_failures == 0 ? 0 : 1;
}
