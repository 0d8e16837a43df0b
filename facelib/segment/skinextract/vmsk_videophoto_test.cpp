// Video skin extraction over the camera-path sequences of real photos (the
// face tracker's: a photo moved by a known camera path into 1920 x 1080 NV21
// frames), one engine for 30 frames, faces moved with the camera. Slow: named
// as a photo suite.
#include <string.h>

#include <vector>

#include "vmsk_engine.h"
#include "vmsk_skinextract.h"
#include "vmsk_videoextract.h"
#include "vmsk_test_support.h"

#ifdef VMSK_HAVE_OPENCV
#include "vft_photo_support.h"

namespace {

// The tracker's NV21 frame as a video-mask image (code 48).
InteriorImg Interior(const vftphoto::NV21& f) {
  InteriorImg img{};
  img.u32PixelFormat = VMSK_NV21;
  img.i32Width = f.d.i32Width;
  img.i32Height = f.d.i32Height;
  for (int p = 0; p < 2; ++p) img.ppu8Plane[p] = f.d.ppu8Plane[p], img.pi32Pitch[p] = f.d.pi32Pitch[p];
  return img;
}

cv::Mat View(const ImgMask& m) { return cv::Mat(m.lHeight, m.lWidth, CV_8UC1, m.pData, m.lPitch); }

bool Centroid(const cv::Mat& m, cv::Point2d* c) {
  const cv::Moments mo = cv::moments(m >= 128, true);
  if (mo.m00 <= 0) return false;
  *c = cv::Point2d(mo.m10 / mo.m00, mo.m01 / mo.m00);
  return true;
}

double IoU(const cv::Mat& a, const cv::Mat& b) {
  const cv::Mat x = a >= 128, y = b >= 128;
  const double u = cv::countNonZero(x | y);
  return u > 0 ? cv::countNonZero(x & y) / u : 1.0;
}

// Frames 0..24 of the camera path (panned 3 px a frame), then frame 24 held
// for five frames: a still stretch.
int PathFrame(int i) { return i < 25 ? i : 24; }

struct Figures {
  double worstDrift, worstStillChange, worstIoU;
};

Figures RunSequence(const char* name) {
  cv::setNumThreads(1);
  Figures fig{0, 0, 1};
  const cv::Mat photo = vmsktest::Photo(name);
  EXPECT_FALSE(photo.empty()) << name;
  if (photo.empty()) return fig;
  const vftphoto::Camera cam = vftphoto::CameraFor(photo);
  // The face in the photo (the one the camera is aimed at), moved with the camera.
  const cv::Rect2d face(cam.cx - vftphoto::kFaceSize / cam.zoom / 2, cam.cy - vftphoto::kFaceSize / cam.zoom / 2,
                        vftphoto::kFaceSize / cam.zoom, vftphoto::kFaceSize / cam.zoom);
  const cv::Matx23d start = vftphoto::Path(cam, 0);
  const cv::Rect2d face0(start(0, 0) * face.x + start(0, 2), start(1, 1) * face.y + start(1, 2),
                         face.width * start(0, 0), face.height * start(1, 1));
  void* video = nullptr;
  EXPECT_EQ(LIB(VSE_Create)(nullptr, &video), 0);
  cv::Point2d first, firstFace;
  cv::Mat previous;
  const double toWork = 360.0 / vftphoto::kW;
  for (int i = 0; i < 30; ++i) {
    const int t = PathFrame(i);
    const vftphoto::NV21 frame = vftphoto::ToNV21(vftphoto::FrameAt(photo, cam, t));
    const InteriorImg img = Interior(frame);
    const cv::Rect2d f = vftphoto::Map(face0, start, vftphoto::Path(cam, t));
    Rect r{static_cast<int32_t>(f.x), static_cast<int32_t>(f.y), static_cast<int32_t>(f.x + f.width),
           static_cast<int32_t>(f.y + f.height)};
    int32_t angle = 0;
    FaceInfo info{&r, &angle, nullptr, 1};
    ImgMask shown{};
    const int32_t rc = LIB(VSE_Video_SkinExtract)(video, &img, &info, &shown);
    EXPECT_EQ(rc, 0) << name << " frame " << i;
    if (rc != 0) break;
    const cv::Mat mask = View(shown).clone();
    cv::Point2d c;
    EXPECT_TRUE(Centroid(mask, &c)) << name << " frame " << i;
    const cv::Point2d faceCentre((f.x + f.width / 2) * toWork, (f.y + f.height / 2) * toWork);
    if (i == 0) first = c, firstFace = faceCentre;
    // The mask moves with the face: its centroid's shift against the face centre's.
    const double drift = cv::norm((c - first) - (faceCentre - firstFace));
    fig.worstDrift = std::max(fig.worstDrift, drift);
    if (i > 25) fig.worstStillChange = std::max(fig.worstStillChange, 1.0 - IoU(mask, previous));
    previous = mask;
    // The still extraction of the same frame, brought to the video mask's size.
    void* still = nullptr;
    EXPECT_EQ(LIB(VSE_Create)(nullptr, &still), 0);
    ImgMask sm{};
    EXPECT_EQ(LIB(VSE_Image_SkinExtract)(still, &img, &info, &sm), 0) << name << " frame " << i;
    cv::Mat stillMask;
    cv::resize(View(sm), stillMask, mask.size(), 0, 0, cv::INTER_LINEAR);
    fig.worstIoU = std::min(fig.worstIoU, IoU(mask, stillMask));
    LIB(VSE_Release)(still);
  }
  LIB(VSE_Release)(video);
  printf("%s: worst centroid drift %.2f working px, worst still-stretch change %.3f, worst IoU with the still "
         "extraction %.3f\n",
         name, fig.worstDrift, fig.worstStillChange, fig.worstIoU);
  return fig;
}

// First run (2026-12-27): astronaut drift 2.71, still-stretch change 0.058,
// IoU with the still extraction 0.786; messi5 1.49, 0.050, 0.685. The faces
// come without 95-point lists, so they count as moved on every frame and the
// still stretch is segmented afresh: its mask changes a little (1 - IoU with
// the previous frame), the temporal smoothing keeps it close.
TEST(VseVideoPhoto, CameraPathSequencesFollowTheFace) {
  const struct {
    const char* name;
    double iou;
  } photos[] = {{"astronaut.png", 0.7}, {"messi5.jpg", 0.6}};
  for (const auto& p : photos) {
    const Figures f = RunSequence(p.name);
    EXPECT_LE(f.worstDrift, 3.0) << p.name;
    EXPECT_LE(f.worstStillChange, 0.1) << p.name;
    EXPECT_GE(f.worstIoU, p.iou) << p.name;
  }
}

}  // namespace
#endif
