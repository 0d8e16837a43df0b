// The top-level object through the dlopen'ed library, as the camera stack uses it:
// results, levels, denoising by ISO, frame dumps and the preview path.
#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include "lumerine.h"
#include "synth_face_renderer.h"
#include "vff_frame_support.h"
#include "vff_test_support.h"

namespace {

using vff_test::AndroidEnv;
using vff_test::Contains;
using vff_test::Nv21;

// CLumerine's members resolved by their exported names; `this` is the first argument.
struct LumerineLib {
  template <typename Fn>
  static Fn Get(const char* name) {
    return vff_test::Lib<Fn>(name);
  }
  void (*ctor)(CLumerine*) = Get<void (*)(CLumerine*)>("_ZN9CLumerineC1Ev");
  void (*dtor)(CLumerine*) = Get<void (*)(CLumerine*)>("_ZN9CLumerineD1Ev");
  int (*init)(CLumerine*, CLumerine::DataType, unsigned) = Get<int (*)(CLumerine*, CLumerine::DataType, unsigned)>(
      "_ZN9CLumerine4InitENS_8DataTypeEj");
  int (*process)(CLumerine*, __tag_VSVL_OFFSCREEN*, __tag_VSVL_OFFSCREEN*, long) =
      Get<int (*)(CLumerine*, __tag_VSVL_OFFSCREEN*, __tag_VSVL_OFFSCREEN*, long)>(
          "_ZN9CLumerine7ProcessEP20__tag_VSVL_OFFSCREENS1_l");
  void (*soften)(CLumerine*, long) = Get<void (*)(CLumerine*, long)>("_ZN9CLumerine18SetSkinSoftenLevelEl");
  void (*bright)(CLumerine*, long) = Get<void (*)(CLumerine*, long)>("_ZN9CLumerine18SetSkinBrightLevelEl");
  void (*ruddy)(CLumerine*, long) = Get<void (*)(CLumerine*, long)>("_ZN9CLumerine17SetSkinRuddyLevelEl");
  void (*iso)(CLumerine*, long) = Get<void (*)(CLumerine*, long)>("_ZN9CLumerine12SetCameraISOEl");
  int (*uninit)(CLumerine*) = Get<int (*)(CLumerine*)>("_ZN9CLumerine6UninitEv");
  void (*cameraFd)(CLumerine*, long) = Get<void (*)(CLumerine*, long)>("_ZN9CLumerine19SetTVZFDResForImageEl");
  void (*denoise)(CLumerine*, long) = Get<void (*)(CLumerine*, long)>("_ZN9CLumerine21EnableDenoiseForImageEl");
  const char* (*version)(CLumerine*) = Get<const char* (*)(CLumerine*)>("_ZN9CLumerine10GetVersionEv");
  void (*showLog)(long) = Get<void (*)(long)>("_ZN9CLumerine11VBS_ShowLogEl");
};

// One object in storage of the class's size, built and destroyed by the library.
class Lumerine {
 public:
  Lumerine() { lib().ctor(self()); }
  ~Lumerine() { lib().dtor(self()); }
  static const LumerineLib& lib() {
    static LumerineLib l;
    return l;
  }
  CLumerine* self() { return reinterpret_cast<CLumerine*>(storage_); }

 private:
  alignas(CLumerine) unsigned char storage_[sizeof(CLumerine)];
};

// Log messages the library wrote to standard error while `body` ran.
template <typename F>
std::vector<std::string> Logged(F body) {
  hosttesting::StderrCapture capture;
  body();
  return hosttesting::LogMessages(capture.Finish());
}

TEST(Lumerine, ResultsLevelsAndVersion) {
  AndroidEnv env;
  env.props({"velmora.lumerine.log=96"});
  const LumerineLib& L = Lumerine::lib();
  Nv21 src(64, 48), dst(64, 48);
  {
    Lumerine preview;
    EXPECT_EQ(L.process(preview.self(), &src.img, &dst.img, 1), 5);  // before Init
    L.bright(preview.self(), 50);                                    // before Init: 50 x 6 / 5
    ASSERT_EQ(L.init(preview.self(), CLumerine::DATA_PREVIEW, 0), 0);
    EXPECT_STREQ(L.version(preview.self()), "Velmora_Lumerine_3.0.0.2975(LMV:2968)");
    const auto lines = Logged([&] {
      L.denoise(preview.self(), 1);
      EXPECT_EQ(L.process(preview.self(), nullptr, &dst.img, 1), 2);
      EXPECT_EQ(L.process(preview.self(), &src.img, &dst.img, 1), 0);
    });
    EXPECT_TRUE(Contains(lines, "Unsupport"));
    EXPECT_TRUE(Contains(lines, "Final eSkinBright=00000001,level=60, ruddy=0"));
    EXPECT_FALSE(Contains(lines, "y_level="));  // no handle: no denoising
  }
  {
    Lumerine capture;
    ASSERT_EQ(L.init(capture.self(), CLumerine::DATA_CAPTURE, 0), 0);
    L.bright(capture.self(), 50);
    L.ruddy(capture.self(), 20);
    const auto lines = Logged([&] { EXPECT_EQ(L.process(capture.self(), &src.img, &dst.img, 1), 0); });
    EXPECT_TRUE(Contains(lines, "Final eSkinBright=00000001,level=50, ruddy=20"));
    EXPECT_TRUE(Contains(lines, "Face Num = 0"));
  }
  L.showLog(0);
}

TEST(Lumerine, DenoiseByIso) {
  AndroidEnv env;
  env.props({"velmora.lumerine.log=96"});
  const LumerineLib& L = Lumerine::lib();
  struct Case {
    int32_t iso, w, h;
    bool denoised;
    const char* band;  // null: automatic estimation
  } cases[] = {
      {-1, 96, 64, true, nullptr},
      {0, 96, 64, true, nullptr},
      {1, 96, 64, false, nullptr},
      {349, 96, 64, false, nullptr},
      {900, 3264, 2448, true, "1600, 3264, 2448"},
      {350, 4000, 3000, true, nullptr},
      {350, 2048, 2048, true, "800, 2048, 2048"},
      {850, 3264, 1836, true, "800, 3264, 1836"},
      {1600, 2048, 2048, true, "1600, 2048, 2048"},
      {1601, 3264, 1836, true, "2400, 3264, 1836"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.iso);
    Nv21 src(c.w, c.h), dst(c.w, c.h);
    Lumerine obj;
    ASSERT_EQ(L.init(obj.self(), CLumerine::DATA_CAPTURE, 0), 0);
    L.denoise(obj.self(), 1);
    if (c.iso != -1) L.iso(obj.self(), c.iso);
    const auto lines = Logged([&] { EXPECT_EQ(L.process(obj.self(), &src.img, &dst.img, 1), 0); });
    EXPECT_EQ(Contains(lines, "y_level=50, c_level=50, s_level=50, iso=" + std::to_string(c.iso)), c.denoised);
    EXPECT_EQ(Contains(lines, "noise est time = "), c.denoised);
    EXPECT_EQ(Contains(lines, "denoise time = "), c.denoised);
    for (const char* band : {"800, ", "1600, ", "2400, "}) {
      const bool want = c.band && std::string(c.band).rfind(band, 0) == 0;
      EXPECT_EQ(Contains(lines, std::string(band) + std::to_string(c.w)), want) << band;
    }
  }
  L.showLog(0);
}

std::vector<std::string> Files(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') out.push_back(e->d_name);
    closedir(d);
  }
  return out;
}

TEST(Lumerine, CaptureDumps) {
  const LumerineLib& L = Lumerine::lib();
  struct Case {
    const char* value;
    bool input, output;
  } cases[] = {{"3", true, true}, {"1", true, false}, {"2", false, true}, {"0", false, false}, {"x", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    AndroidEnv env;
    env.props({std::string("persist.camera.velbeauty.dump=") + c.value});
    Nv21 src(64, 48, 72), dst(64, 48, 72);
    Lumerine obj;
    ASSERT_EQ(L.init(obj.self(), CLumerine::DATA_CAPTURE, 0), 0);
    EXPECT_EQ(L.process(obj.self(), &src.img, &dst.img, 1), 0);
    const std::string dir = env.data("yuv/velbeauty");
    struct stat st{};
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(env.data("yuv").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    bool in = false, out = false;
    for (const std::string& f : Files(dir)) {
      const bool isIn = f.rfind("beauty_input_", 0) == 0, isOut = f.rfind("beauty_output_", 0) == 0;
      EXPECT_TRUE(isIn || isOut) << f;
      EXPECT_NE(f.find("_64x48.yuv"), std::string::npos) << f;
      EXPECT_EQ(f.size(), std::string("beauty_output_20261227210000_64x48.yuv").size() - (isIn ? 1 : 0)) << f;
      ASSERT_EQ(stat((dir + "/" + f).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0600u);
      EXPECT_EQ(st.st_size, 72 * 48 + 72 * 24);  // the format's two planes
      in |= isIn;
      out |= isOut;
    }
    EXPECT_EQ(in, c.input);
    EXPECT_EQ(out, c.output);
  }
}

TEST(Lumerine, PreviewAppliesOnlyTheWholeFrameSoften) {
  AndroidEnv env;
  env.props({"velmora.lumerine.log=96"});
  const LumerineLib& L = Lumerine::lib();
  Nv21 src(160, 120), dst(160, 120);
  Lumerine obj;
  ASSERT_EQ(L.init(obj.self(), CLumerine::DATA_PREVIEW, 0), 0);
  L.soften(obj.self(), 60);
  const auto lines = Logged([&] { EXPECT_EQ(L.process(obj.self(), &src.img, &dst.img, 2), 0); });
  EXPECT_TRUE(Contains(lines, "Skip face detection!"));
  EXPECT_TRUE(Contains(lines, "Face detect OK! lFaceNum=0"));
  EXPECT_TRUE(Contains(lines, "VEG_SkinSoften OK!"));
  EXPECT_FALSE(Contains(lines, "VFS_SkinSoften OK!"));
  EXPECT_FALSE(Contains(lines, "Video Outline"));
  EXPECT_FALSE(Contains(lines, "VFM_AutoTuneOutlinePts"));
  EXPECT_FALSE(Contains(lines, "VFM_SetLipKeyPts"));
  for (const char* effect : {"EyeBrow", "Lipstick", "Blush", "SlenderFace", "Deblemish"})
    EXPECT_FALSE(Contains(lines, effect + std::string(" OK!"))) << effect;
  EXPECT_TRUE(Contains(lines, "preview process time = "));
  L.showLog(0);
}

// The object's defaults and its log switch: the build line at the Android error
// priority, features off until their level is above 0, and the framework's log only
// where the log property is 96 (or the switch was left at 1 by an earlier object).
TEST(Lumerine, DefaultsLevelsAndLogSwitch) {
  AndroidEnv env;
  const LumerineLib& L = Lumerine::lib();
  auto showLog = L.showLog;
  showLog(0);
  Nv21 src(64, 48), dst(64, 48);
  {
    env.props({"velmora.lumerine.log=96"});
    Lumerine obj;
    EXPECT_STREQ(L.version(obj.self()), "Velmora_Lumerine_3.0.0.2975");  // before Init
    hosttesting::StderrCapture capture;
    ASSERT_EQ(L.init(obj.self(), CLumerine::DATA_CAPTURE, 0), 0);
    EXPECT_EQ(L.init(obj.self(), CLumerine::DATA_CAPTURE, 0), 0);  // once only
    EXPECT_EQ(L.process(obj.self(), &src.img, &dst.img, 1), 0);
    const auto lines = hosttesting::ParseLogLines(capture.Finish());
    std::vector<std::string> messages;
    int builds = 0;
    for (const hosttesting::LogLine& l : lines) {
      messages.push_back(l.message);
      if (l.message == "Velmora_Lumerine_3.0.0.2975 Build:4/14/2015") {
        ++builds;
        EXPECT_EQ(l.tag, "Velmora");
        EXPECT_EQ(l.priority, 'E');
      }
    }
    EXPECT_EQ(builds, 1);
    // Without a face only the whole-frame effects can be switched.
    for (const char* off : {"Final eSkinSoften=00000002", "Final eSkinBright=00000002"})
      EXPECT_TRUE(Contains(messages, off)) << off;
    // Level 1 is on.
    L.soften(obj.self(), 1);
    L.bright(obj.self(), 1);
    const auto on = Logged([&] { EXPECT_EQ(L.process(obj.self(), &src.img, &dst.img, 1), 0); });
    EXPECT_TRUE(Contains(on, "Final eSkinSoften=00000001,level=1"));
    EXPECT_TRUE(Contains(on, "Final eSkinBright=00000001,level=1, ruddy=0"));
    EXPECT_TRUE(Contains(on, "capture process time = "));
  }
  struct Case {
    const char* prop;  // null: no log property
    bool timed, framework;
  } cases[] = {{"velmora.lumerine.log=1", true, false}, {"velmora.lumerine.log=-3", false, false},
               {"velmora.lumerine.log=0", false, false}, {"velmora.lumerine.log=96", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prop);
    showLog(0);
    env.props({c.prop});
    Lumerine obj;
    const auto lines = Logged([&] {
      ASSERT_EQ(L.init(obj.self(), CLumerine::DATA_PREVIEW, 0), 0);
      EXPECT_EQ(L.process(obj.self(), &src.img, &dst.img, 1), 0);
    });
    EXPECT_EQ(Contains(lines, "preview process time = "), c.timed);
    EXPECT_EQ(Contains(lines, "Final eSkinSoften="), c.framework);
  }
  // Property 1 means level 2, which an object without the property leaves alone.
  showLog(0);
  env.props({"velmora.lumerine.log=1"});
  {
    Lumerine first;
    ASSERT_EQ(L.init(first.self(), CLumerine::DATA_PREVIEW, 0), 0);
  }
  env.props({});
  {
    Lumerine obj;
    const auto lines = Logged([&] {
      ASSERT_EQ(L.init(obj.self(), CLumerine::DATA_PREVIEW, 0), 0);
      EXPECT_EQ(L.process(obj.self(), &src.img, &dst.img, 1), 0);
    });
    EXPECT_TRUE(Contains(lines, "preview process time = "));
    EXPECT_FALSE(Contains(lines, "Final eSkinSoften="));
  }
  env.props({"velmora.lumerine.log=96"});
  {
    Lumerine obj;
    ASSERT_EQ(L.init(obj.self(), CLumerine::DATA_PREVIEW, 0), 0);
  }
  // Level 1 left by the last object, hooks taken away, no property: the next object
  // installs them again.
  VFF_LIB(VFF_SetPrintfEx)(nullptr, nullptr);
  env.props({});
  {
    Lumerine obj;
    const auto lines = Logged([&] {
      ASSERT_EQ(L.init(obj.self(), CLumerine::DATA_PREVIEW, 0), 0);
      EXPECT_EQ(L.process(obj.self(), &src.img, &dst.img, 1), 0);
    });
    EXPECT_TRUE(Contains(lines, "Final eSkinSoften="));
  }
  // The switch by call: on, then off again.
  showLog(0);
  showLog(3);
  {
    Lumerine obj;
    ASSERT_EQ(L.init(obj.self(), CLumerine::DATA_PREVIEW, 0), 0);
    auto lines = Logged([&] { EXPECT_EQ(L.process(obj.self(), &src.img, &dst.img, 1), 0); });
    EXPECT_TRUE(Contains(lines, "Final eSkinSoften="));
    EXPECT_TRUE(Contains(lines, "preview process time = "));
    showLog(0);
    lines = Logged([&] { EXPECT_EQ(L.process(obj.self(), &src.img, &dst.img, 1), 0); });
    EXPECT_FALSE(Contains(lines, "Final eSkinSoften="));
    EXPECT_FALSE(Contains(lines, "preview process time = "));
    // The log's timer hook counts milliseconds from its first call.
    showLog(1);
    const uint32_t t0 = VFF_LIB(vffJGetCurrentTime)(), t1 = VFF_LIB(vffJGetCurrentTime)();
    showLog(0);
    EXPECT_LT(t0, 3600u * 1000u);  // this test's process is younger than an hour
    EXPECT_GE(t1, t0);
    EXPECT_LT(t1 - t0, 60000u);
    // Frames whose planes cannot be read, and a missing frame.
    Nv21 bad(64, 48);
    bad.img.ppu8Plane[1] = nullptr;
    EXPECT_EQ(L.process(obj.self(), &bad.img, &dst.img, 1), -2);
    EXPECT_EQ(L.process(obj.self(), &src.img, &bad.img, 1), -2);
    EXPECT_EQ(L.process(obj.self(), &src.img, nullptr, 1), 2);
  }
}

// Today's date as the dump names print it.
std::string Today() {
  const time_t t = time(nullptr);
  tm now{};
  localtime_r(&t, &now);
  char text[48];
  snprintf(text, sizeof text, "%d%02d%02d", now.tm_year + 1900, now.tm_mon + 1, now.tm_mday);
  return text;
}

// Capture dump names carry the local date of the frame. (The preview dump switch has a
// name longer than the 31 characters the host's property store takes, so the preview
// dumps cannot be switched on here.)
TEST(Lumerine, CaptureDumpNamesCarryTheDate) {
  const LumerineLib& L = Lumerine::lib();
  AndroidEnv env;
  env.props({"persist.camera.velbeauty.dump=3"});
  Nv21 src(64, 48), dst(64, 48);
  Lumerine obj;
  ASSERT_EQ(L.init(obj.self(), CLumerine::DATA_CAPTURE, 0), 0);
  const std::string before = Today();
  EXPECT_EQ(L.process(obj.self(), &src.img, &dst.img, 1), 0);
  const std::string after = Today();
  int n = 0;
  for (const std::string& f : Files(env.data("yuv/velbeauty"))) {
    const std::string stamp = f.substr(f.rfind("beauty_input_", 0) == 0 ? 13 : 14);
    EXPECT_TRUE(stamp.rfind(before, 0) == 0 || stamp.rfind(after, 0) == 0) << f;
    ++n;
  }
  EXPECT_EQ(n, 2);
}

// The reset mode of a capture without faces: per-face retouching only for face mode 1
// with the camera's face detection off; a preview always runs the video mode. The
// capture hands its face limit to the framework and logs no face.
TEST(Lumerine, ResetModeOfTheFaceModeAndCameraDetection) {
  AndroidEnv env;
  env.props({"velmora.lumerine.log=96"});
  const LumerineLib& L = Lumerine::lib();
  Nv21 src(64, 48), dst(64, 48);
  struct Case {
    CLumerine::DataType type;
    unsigned faceMode;
    long cameraFd;
    const char* mode;
  } cases[] = {{CLumerine::DATA_CAPTURE, 0, 1, "eModel=0x00101381, "}, {CLumerine::DATA_CAPTURE, 1, 1, "eModel=0x00101381, "},
               {CLumerine::DATA_CAPTURE, 1, 0, "eModel=0x00100381, "}, {CLumerine::DATA_CAPTURE, 0, 0, "eModel=0x00101381, "},
               {CLumerine::DATA_PREVIEW, 1, 0, "eModel=0x00111382, "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Lumerine obj;
    ASSERT_EQ(L.init(obj.self(), c.type, c.faceMode), 0);
    L.cameraFd(obj.self(), c.cameraFd);
    hosttesting::StderrCapture capture;
    EXPECT_EQ(L.process(obj.self(), &src.img, &dst.img, 3), 0);
    const std::string text = capture.Finish();  // the framework's banners span lines
    EXPECT_NE(text.find(c.mode), std::string::npos);
    const bool still = c.type == CLumerine::DATA_CAPTURE;
    EXPECT_EQ(text.find("=============VFF_SetMaxFaceNum============") != std::string::npos, still);
    EXPECT_EQ(text.find("VFF_FaceRectsDetect lScale=30, MaxFace=3=") != std::string::npos, still);
    EXPECT_EQ(text.find("Face[0]: "), std::string::npos);
    // A capture's detection succeeded: its (empty) face set goes to the reset.
    EXPECT_EQ(text.find("pFaceRect: lFaceNum=0") != std::string::npos, still);
  }
  L.showLog(0);
}

// A capture with a face: the faces are logged, every switched feature is merged for the
// face (a level of 0 disables), and a face limit above the face count leaves the count.
TEST(Lumerine, CaptureOfAFaceLogsItAndDisablesTheUnsetFeatures) {
  AndroidEnv env;
  env.props({"velmora.lumerine.log=96"});
  const LumerineLib& L = Lumerine::lib();
  synthface::RenderOptions o;
  o.format = synthface::kNv21;
  synthface::Frame src = synthface::Render(synthface::FrontalShape(320, 240, 160), o), dst = src;
  {
    // A face found: per-face retouching for face mode 1 only, whatever the camera's detection.
    Lumerine perFace;
    ASSERT_EQ(L.init(perFace.self(), CLumerine::DATA_CAPTURE, 1), 0);
    const auto lines = Logged([&] { EXPECT_EQ(L.process(perFace.self(), &src.offscreen, &dst.offscreen, 3), 0); });
    EXPECT_TRUE(Contains(lines, "eModel=0x00100381, "));
  }
  Lumerine obj;
  ASSERT_EQ(L.init(obj.self(), CLumerine::DATA_CAPTURE, 0), 0);
  const auto lines = Logged([&] { EXPECT_EQ(L.process(obj.self(), &src.offscreen, &dst.offscreen, 3), 0); });
  ASSERT_TRUE(Contains(lines, "Face Num = 1"));
  EXPECT_TRUE(Contains(lines, "eModel=0x00101381, "));
  EXPECT_TRUE(Contains(lines, "Face[0]: left: "));
  EXPECT_FALSE(Contains(lines, "Face[1]: "));
  for (const char* off : {"---- 6 Disable eSkinSoften!", "---- 7 Disable eSkinBright!", "----24 Disable eSlenderFace!",
                          "----21 Disable eEyeEnlargment!", "---- 3 Disable eDepouch!"})
    EXPECT_TRUE(Contains(lines, off)) << off;
  EXPECT_FALSE(Contains(lines, "Face(1)"));
  // The logged run time is this run's: well under a minute.
  long long ms = -1;
  for (const std::string& l : lines)
    if (l.rfind("capture process time = ", 0) == 0) ms = atoll(l.c_str() + strlen("capture process time = "));
  EXPECT_GE(ms, 0);
  EXPECT_LT(ms, 60000);
  L.showLog(0);
}

TEST(Lumerine, EmptyDumpSwitchMakesNoDirectory) {
  AndroidEnv env;
  env.props({"persist.camera.velbeauty.dump="});
  const LumerineLib& L = Lumerine::lib();
  Nv21 src(64, 48), dst(64, 48);
  Lumerine obj;
  ASSERT_EQ(L.init(obj.self(), CLumerine::DATA_CAPTURE, 0), 0);
  EXPECT_EQ(L.process(obj.self(), &src.img, &dst.img, 1), 0);
  struct stat st{};
  EXPECT_NE(stat(env.data("yuv").c_str(), &st), 0);
  // A frame of a format the framework does not take is no unreadable frame: the
  // pipeline refuses it with its own error.
  Nv21 odd(64, 48), oddOut(64, 48);
  odd.img.u32PixelFormat = oddOut.img.u32PixelFormat = 0x999;
  const int r = L.process(obj.self(), &odd.img, &oddOut.img, 1);
  EXPECT_NE(r, -2);
  EXPECT_NE(r, 0);
}

// Uninit: the object is no longer initialised, the denoiser settings and ISO are back
// to their defaults, the beauty levels stay; Init makes it work again.
TEST(Lumerine, UninitKeepsTheLevelsAndResetsTheDenoiser) {
  AndroidEnv env;
  env.props({"velmora.lumerine.log=96"});
  const LumerineLib& L = Lumerine::lib();
  Nv21 src(96, 64), dst(96, 64);
  Lumerine obj;
  ASSERT_EQ(L.init(obj.self(), CLumerine::DATA_CAPTURE, 0), 0);
  L.bright(obj.self(), 40);
  L.iso(obj.self(), 900);
  L.denoise(obj.self(), 1);
  EXPECT_EQ(L.uninit(obj.self()), 0);
  EXPECT_EQ(L.process(obj.self(), &src.img, &dst.img, 1), 5);
  EXPECT_EQ(L.uninit(obj.self()), 0);  // twice: nothing more to do
  ASSERT_EQ(L.init(obj.self(), CLumerine::DATA_CAPTURE, 0), 0);
  auto lines = Logged([&] { EXPECT_EQ(L.process(obj.self(), &src.img, &dst.img, 1), 0); });
  EXPECT_TRUE(Contains(lines, "Final eSkinBright=00000001,level=40"));
  EXPECT_FALSE(Contains(lines, "y_level="));  // the denoiser went with Uninit
  L.denoise(obj.self(), 1);
  lines = Logged([&] { EXPECT_EQ(L.process(obj.self(), &src.img, &dst.img, 1), 0); });
  EXPECT_TRUE(Contains(lines, "y_level=50, c_level=50, s_level=50, iso=-1"));
  L.showLog(0);
}

}  // namespace
