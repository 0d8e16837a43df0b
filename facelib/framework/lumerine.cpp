// CLumerine: the camera stack's object. Detects faces on captures, resets the
// framework's faces, denoises captures, turns the object's levels into feature
// statuses and runs the framework pipeline; optional frame dumps under /data.
#include "lumerine.h"

#include <android/log.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/system_properties.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include "vff_api.h"
#include "rt31_image_check.h"
#include "vff_image.h"
#include "vsd_api.h"
#include "vsd_presets.h"

extern "C" {
// These three calls are declared by hand with C linkage. The linker matches them by name alone, so
// a changed parameter list in the framework has to be repeated here or the call passes its
// arguments wrongly without a build error.
int32_t VFF_FaceDetect(VffContext* h, VSVL_OFFSCREEN* pImg, uint32_t eMode, int32_t lScale, VffFaceRects* pRects);
int32_t VFF_ResetFaceInImage(VffContext* h, VSVL_OFFSCREEN* pImg, VffFaceRects* pFaceRect, VffOutlinePts* pOutlinePts,
                             VffParam* pParam, VffFaceInfo* pFaceInfo, uint32_t eModel);
int32_t VFF_Process(VffContext* h, VSVL_OFFSCREEN* pSrc, VffParam* pParam, VffFaceInfo* pFaceInfo,
                    VSVL_OFFSCREEN* pDst, VffProgressFn fn, void* pCbParam);
}

namespace {

const char kVersion[] = "Velmora_Lumerine_3.0.0.2975";
const char kBuildDate[] = "4/14/2015";
const char kTag[] = "Velmora";
constexpr int kPriority = 6;

// One value for the process, shared by every CLumerine object and kept across Uninit. Zero
// switches off the timing lines; messages that don't test it are logged regardless.
int g_logLevel = 0;
// GetVersion hands out a pointer to this buffer, so the text stays valid after the call and the
// next call writes over it.
char g_versionText[256];
int32_t g_timerBase = 0;

// Face counts and timings go out at the same priority as failures, so the priority does not tell
// them apart in the log.
#define LOGE(...) __android_log_print(kPriority, kTag, __VA_ARGS__)

// Milliseconds since the whole second of the first call, which itself returns 0. With a base of
// 100 s, a call at 102.345 s gives (102 - 100) * 1000 + 345 = 2345. Keeping seconds relative to
// the base keeps the product small enough for 32 bits.
uint32_t TimerHook() {
  timeval tv;
  gettimeofday(&tv, nullptr);
  if (g_timerBase == 0) {
    g_timerBase = static_cast<int32_t>(tv.tv_sec);
    return 0;
  }
  return static_cast<uint32_t>((static_cast<int32_t>(tv.tv_sec) - g_timerBase) * 1000 + tv.tv_usec / 1000);
}

int64_t NowMs() {
  timeval tv;
  gettimeofday(&tv, nullptr);
  // Widened before the multiplication: present-day epoch seconds times 1000 do not fit in 32 bits.
  return static_cast<int64_t>(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
}

void InstallHooks() {
  VFF_SetPrintfEx(CLumerine::printf_android_log, nullptr);
  VFF_SetTimer(TimerHook);
}

// Writes the planes of the frame's format (absent planes skipped) to an open file.
void WritePlanes(FILE* f, const VSVL_OFFSCREEN* img) {
  for (int p = 0; p < 3; ++p) {
    int32_t rows = 0;
    if (!vffPlaneRows(img->u32PixelFormat, img->i32Height, p, &rows) || rows <= 0 || !img->ppu8Plane[p]) continue;
    // Whole rows are written at the pitch, padding included. A reader of the file needs the pitch
    // as well as the width in the file name when the two differ.
    fwrite(img->ppu8Plane[p], 1, static_cast<size_t>(img->pi32Pitch[p]) * static_cast<size_t>(rows), f);
  }
  fflush(f);
}

// Camera frames are private data: the file is the owner's alone.
FILE* OpenDump(const char* path, bool append) {
  const int fd = open(path, O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC), 0600);
  if (fd < 0) return nullptr;
  FILE* f = fdopen(fd, append ? "ab" : "wb");
  // Once fdopen succeeds the stream owns the descriptor and fclose closes it; only on failure must
  // it be closed here.
  if (!f) close(fd);
  return f;
}

// Dump switch of the frame kind: -1 when the property has no value.
int DumpLevel(bool capture) {
  char value[PROP_VALUE_MAX] = {};
  const int n = __system_property_get(capture ? "persist.camera.velbeauty.dump" : "persist.camera.velbeauty.dump.preview",
                                      value);
  if (n <= 0) return -1;
  // The directories are made only when the property is set. A failure, such as the directory
  // already existing, is ignored; a real problem shows up when OpenDump fails.
  mkdir("/data/yuv", 0700);
  mkdir("/data/yuv/velbeauty", 0700);
  return atoi(value);
}

tm LocalNow() {
  const time_t t = time(nullptr);
  tm out{};
  localtime_r(&t, &out);
  return out;
}

}  // namespace

CLumerine::CLumerine()
    : m_bInit(0),
      m_hFramework(nullptr),
      m_lSoftenLevel(0),
      m_lBrightLevel(0),
      m_lEyeEnlargeLevel(0),
      m_lRuddyLevel(0),
      m_lSlenderLevel(0),
      m_eDataType(0),
      m_bDenoise(0),
      m_hDenoiser(nullptr),
      m_lDenoiseY(50),
      m_lDenoiseC(50),
      m_lSharpen(50),
      m_lIso(-1),
      m_uFaceMode(0),
      m_bCameraFd(1) {}

CLumerine::~CLumerine() {
  if (m_bInit) Uninit();
}

int CLumerine::Init(DataType eType, unsigned int uFaceMode) {
  // A second Init changes nothing, not even the data type or face mode. Switching between preview
  // and capture takes an Uninit first.
  if (m_bInit) return 0;
  LOGE("%s Build:%s", kVersion, kBuildDate);
  char value[PROP_VALUE_MAX] = {};
  if (__system_property_get("velmora.lumerine.log", value) > 0) {
    g_logLevel = atoi(value);
    if (g_logLevel < 0) g_logLevel = 0;
    // The property's values are remapped: negative becomes 0, 1 becomes 2 (timings without the
    // framework's hooks), and 96 becomes 1 with the hooks installed. Level 1 therefore means that
    // hooks are wanted, which is what the branch for an absent property tests.
    if (g_logLevel == 1) g_logLevel = 2;
    if (g_logLevel == 96) {
      g_logLevel = 1;
      InstallHooks();
    }
  } else if (g_logLevel == 1) {
    InstallHooks();
  }
  const int r = InitEngine();
  if (r == 0) {
    m_bInit = 1;
    if (const ModuleVersion* v = VFF_GetIntegrateVersion()) LOGE("Version: %s", v->Version);
  }
  m_eDataType = eType;
  m_bCameraFd = 1;
  m_uFaceMode = uFaceMode;
  return r;
}

int CLumerine::InitEngine() {
  const int r = VFF_Create(nullptr, nullptr, &m_hFramework);
  if (r != 0) {
    LOGE("CLumerine::InitEngine: VFF_Create failed, ret=%d", r);
    // m_bInit is still 0 at this point, so this call returns at once and the release below is what
    // frees the context.
    Uninit();
    // The partly built context is released here; the object stays uninitialised.
    if (m_hFramework) {
      VFF_Release(m_hFramework);
      m_hFramework = nullptr;
    }
  }
  return r;
}

int CLumerine::Uninit() {
  if (!m_bInit) return 0;
  m_bInit = 0;
  return UninitEngine();
}

// Returns the denoiser settings to the constructor's values, so they must be set again after the
// next Init. The beauty levels are left as they were.
int CLumerine::UninitEngine() {
  if (m_hDenoiser) VSD_ReleaseHandle(m_hDenoiser);
  m_hDenoiser = nullptr;
  m_lDenoiseY = m_lDenoiseC = m_lSharpen = 50;
  m_lIso = -1;
  m_bDenoise = 0;
  if (!m_hFramework) return 0;
  VffContext* h = m_hFramework;
  // The member is cleared before the release, so no stale handle remains whatever VFF_Release
  // returns.
  m_hFramework = nullptr;
  return VFF_Release(h);
}

void CLumerine::SetSkinSoftenLevel(long lLevel) { m_lSoftenLevel = static_cast<int>(lLevel); }
void CLumerine::SetSkinRuddyLevel(long lLevel) { m_lRuddyLevel = static_cast<int>(lLevel); }
void CLumerine::SetCameraISO(long lIso) { m_lIso = static_cast<int>(lIso); }
// Init sets this back to 1, so a value of 0 has to be given after Init to have an effect.
void CLumerine::SetTVZFDResForImage(long lValue) { m_bCameraFd = static_cast<int>(lValue); }

// For data type 0 the level is raised by a fifth and truncated: 50 becomes 60, 33 becomes 39 (from
// 39.6). The scaling uses the type at the time of the call, so Init must come first.
void CLumerine::SetSkinBrightLevel(long lLevel) {
  m_lBrightLevel = m_eDataType != 0 ? static_cast<int>(lLevel) : static_cast<int>(static_cast<double>(lLevel) * 6 / 5);
}

void CLumerine::SetDenoiseLevel(long lY, long lC, long lS) {
  m_lDenoiseY = static_cast<int>(lY);
  m_lDenoiseC = static_cast<int>(lC);
  m_lSharpen = static_cast<int>(lS);
}

void CLumerine::EnableDenoiseForImage(long bEnable) {
  if (!m_bInit) {
    LOGE("CLumerine not initialized");
    return;
  }
  if (bEnable == 0) {
    if (m_hDenoiser) VSD_ReleaseHandle(m_hDenoiser);
    m_hDenoiser = nullptr;
  } else if (m_eDataType != 1) {
    LOGE("Unsupport");
  } else if (!m_hDenoiser) {
    // Created into a local, so m_hDenoiser stays null on failure and Process, which tests the
    // handle as well as the flag, skips the denoiser.
    VSD_HANDLE d = nullptr;
    const int r = VSD_CreateHandle(nullptr, &d);
    if (r != 0) {
      LOGE("Denoise create failed! error code=%d", r);
    } else {
      m_hDenoiser = d;
      VSD_SetDenoiserType(d, 1);
    }
  }
  // The value is stored as given, and Process denoises only when it equals 1.
  m_bDenoise = static_cast<int>(bEnable);
}

const char* CLumerine::GetVersion() {
  const ModuleVersion* v = m_hFramework ? VFF_GetIntegrateVersion() : nullptr;
  if (!v) return kVersion;
  snprintf(g_versionText, sizeof g_versionText, "%s(LMV:%d)", kVersion, v->lBuild);
  return g_versionText;
}

// Acts on process-wide state and needs no Init. Level 1 set here also makes a later Init reinstall
// the hooks when the log property is absent.
void CLumerine::VBS_ShowLog(long lLevel) {
  g_logLevel = static_cast<int>(lLevel);
  if (lLevel != 0) {
    InstallHooks();
  } else {
    VFF_SetPrintfEx(nullptr, nullptr);
    VFF_SetTimer(nullptr);
  }
}

// The text is passed as an argument, not as the format, so percent signs in the framework's
// messages are printed literally.
void CLumerine::printf_android_log(const char* text, void* /*param*/) { LOGE("%s", text); }

// Order of work: check, input dump, face reset, optional denoise, levels, VFF_Process, output
// dump. Returns 5 before Init, 2 for a null frame and VFF_ERR_PARAM for an unreadable one;
// otherwise the result of the reset or, if that succeeded, of VFF_Process. Dump and denoise
// failures are only logged.
int CLumerine::Process(__tag_VSVL_OFFSCREEN* pImgSrc, __tag_VSVL_OFFSCREEN* pImgDst, long lMaxFaceNum) {
  if (!m_bInit) {
    LOGE("CLumerine not initialized");
    return 5;
  }
  if (!pImgSrc || !pImgDst) {
    LOGE("CLumerine::Process: pImgSrc=%p, pImgDst=%p", static_cast<void*>(pImgSrc), static_cast<void*>(pImgDst));
    return 2;
  }
  // A frame whose planes cannot be read is refused before a dump reads it or the
  // pipeline writes the destination, with the framework's parameter error that a
  // frame of no pixels gets from the reset. A destination of another size keeps the
  // pipeline's size error.
  const rt31::FrameFault srcFault = rt31::CheckPublicFrame(pImgSrc->u32PixelFormat, pImgSrc->i32Width,
                                                           pImgSrc->i32Height, pImgSrc->ppu8Plane, pImgSrc->pi32Pitch);
  // A source whose fault is kFormat passes the test below, and so do destination faults other than
  // plane or pitch; the framework's own calls then answer for them.
  const rt31::FrameFault dstFault = rt31::CheckPublicFrame(pImgDst->u32PixelFormat, pImgDst->i32Width,
                                                           pImgDst->i32Height, pImgDst->ppu8Plane, pImgDst->pi32Pitch);
  if ((srcFault != rt31::FrameFault::kNone && srcFault != rt31::FrameFault::kFormat) ||
      dstFault == rt31::FrameFault::kPlane || dstFault == rt31::FrameFault::kPitch) {
    LOGE("CLumerine::Process: unreadable frame %dx%d format 0x%x", pImgSrc->i32Width, pImgSrc->i32Height,
         pImgSrc->u32PixelFormat);
    return VFF_ERR_PARAM;
  }
  const bool capture = m_eDataType == 1;
  // Dump set-up and the input frame.
  const int dump = DumpLevel(capture);
  const tm start = LocalNow();
  char inName[160] = {}, outName[160] = {};
  if (capture) {
    snprintf(inName, sizeof inName, "/data/yuv/velbeauty/beauty_input_%d%02d%02d%02d%02d%02d_%dx%d.yuv",
             start.tm_year + 1900, start.tm_mon + 1, start.tm_mday, start.tm_hour, start.tm_min, start.tm_sec,
             pImgSrc->i32Width, pImgSrc->i32Height);
    if (dump == 1 || dump == 3) {
      if (FILE* f = OpenDump(inName, false)) {
        WritePlanes(f, pImgSrc);
        fclose(f);
      } else {
        LOGE("input image file open error(%s)", inName);
      }
    }
  } else if (dump > 0) {
    snprintf(inName, sizeof inName, "/data/yuv/velbeauty/beauty_preview_input_%d%02d%02d%02d%02d_%dx%d.nv21",
             start.tm_year + 1900, start.tm_mon + 1, start.tm_mday, start.tm_hour, start.tm_min, pImgSrc->i32Width,
             pImgSrc->i32Height);
    // Preview names stop at the minute and the files are opened for appending, so frames of one
    // minute and size follow each other in one file. Both names use the start time, which keeps
    // input and output paired.
    snprintf(outName, sizeof outName, "/data/yuv/velbeauty/beauty_preview_output_%d%02d%02d%02d%02d_%dx%d.nv21",
             start.tm_year + 1900, start.tm_mon + 1, start.tm_mday, start.tm_hour, start.tm_min, pImgSrc->i32Width,
             pImgSrc->i32Height);
    if (dump == 1 || dump == 3) {
      if (FILE* f = OpenDump(inName, true)) {
        WritePlanes(f, pImgSrc);
        fclose(f);
      } else {
        LOGE("input preview file open error(%s)", inName);
      }
    }
  }
  const int64_t t0 = g_logLevel ? NowMs() : 0;
  // Only the descriptor is copied; the plane pointers still lead to the caller's pixels. The
  // in-place denoise below therefore works on the source frame itself, which is why the input dump
  // comes earlier.
  VSVL_OFFSCREEN copy = *pImgSrc;
  VffParam param;
  memset(&param, 0, sizeof param);
  VffFaceInfo faceInfo;
  memset(&faceInfo, 0, sizeof faceInfo);
  int r;
  if (capture) {
    VffFaceRects rects;
    memset(&rects, 0, sizeof rects);
    VFF_SetMaxFaceNum(m_hFramework, static_cast<int32_t>(lMaxFaceNum));
    const int d = VFF_FaceDetect(m_hFramework, &copy, 0, 30, &rects);
    uint32_t mode;
    if (d == 0 && rects.lFaceNum > 0) {
      // The two mode words differ only in bit 0x1000. With a face found, face mode 1 is enough to
      // clear it; with none found or a failed detection, m_bCameraFd must be 0 as well.
      mode = m_uFaceMode == 1 ? 0x100381 : 0x101381;
    } else {
      mode = m_uFaceMode == 1 && m_bCameraFd == 0 ? 0x100381 : 0x101381;
    }
    // A detection that succeeds without faces still passes its empty list; only a failed one
    // passes null.
    r = VFF_ResetFaceInImage(m_hFramework, &copy, d == 0 ? &rects : nullptr, nullptr, &param, &faceInfo, mode);
  } else {
    r = VFF_ResetFaceInImage(m_hFramework, &copy, nullptr, nullptr, &param, &faceInfo, 0x111382);
  }
  // Denoise: ISO 350 and above, and ISO 0 or below (automatic estimation).
  if (m_bDenoise == 1 && m_hDenoiser && capture && static_cast<uint32_t>(m_lIso) - 1u > 348u) {
    // The unsigned test above covers both ISO ranges at once: 0 and -1 wrap to huge values and 350
    // gives 349, all above 348, while 1 to 349 give 0 to 348 and skip the denoiser.
    int64_t td = 0;
    if (g_logLevel) {
      td = NowMs();
      LOGE("y_level=%d, c_level=%d, s_level=%d, iso=%d", m_lDenoiseY, m_lDenoiseC, m_lSharpen, m_lIso);
    }
    VSD_SetDenoiseLevel(m_hDenoiser, m_lDenoiseY);
    VSD_SetColorDenoiseLevel(m_hDenoiser, m_lDenoiseC);
    VSD_SetSharpLevel(m_hDenoiser, m_lSharpen);
    int slot = -1;
    if (m_lIso > 349) {
      // Presets are ordered by ISO band, then by frame size. ISO 1200 at 2048x2048 is band 1, size
      // 1, so slot 4. The size must match exactly, orientation included; otherwise slot stays -1
      // and the noise is estimated from the frame.
      const int band = m_lIso <= 850 ? 0 : m_lIso <= 1600 ? 1 : 2;
      static const int kSizes[3][2] = {{3264, 1836}, {2048, 2048}, {3264, 2448}};
      for (int s = 0; s < 3; ++s)
        if (copy.i32Width == kSizes[s][0] && copy.i32Height == kSizes[s][1]) slot = band * 3 + s;
    }
    if (slot < 0) {
      VSD_NoiseAutoEst(m_hDenoiser, &copy, nullptr);
    } else {
      VSD_NoiseConfigFromMemory(m_hDenoiser, vsdNoisePresets[slot]);
      if (g_logLevel) LOGE("%d, %d, %d", (slot / 3 + 1) * 800, copy.i32Width, copy.i32Height);
    }
    if (g_logLevel) {
      const int64_t now = NowMs();
      LOGE("noise est time = %lldms", static_cast<long long>(now - td));
      // Restarted so that the denoise time logged next leaves out the noise estimation.
      td = now;
    }
    const int dr = VSD_Denoise(m_hDenoiser, &copy, &copy, nullptr, nullptr);
    if (g_logLevel) LOGE("denoise time = %lldms", static_cast<long long>(NowMs() - td));
    if (dr != 0) LOGE("CLumerine: Denoise ret=%d", dr);
  }
  if (r != 0) {
    LOGE("CLumerine::Process: VFF_ResetFaceInImage res=%d", r);
  } else {
    if (capture) {
      LOGE("Face Num = %d", faceInfo.lFaceNum);
      for (int i = 0; i < faceInfo.lFaceNum && i < VFF_MAX_FACES; ++i)
        LOGE("Face[%d]: left: %d, top: %d; right: %d, bottom: %d,  angle: %d", i, faceInfo.rcFace[i].left,
             faceInfo.rcFace[i].top, faceInfo.rcFace[i].right, faceInfo.rcFace[i].bottom, faceInfo.lRoll[i]);
    }
    // Each feature is set explicitly to 1 (on) or 2 (off), so a status left in param by the reset
    // does not decide what runs.
    auto set = [](uint8_t* status, bool on) { VFF_Set_Status(status, on ? 1 : 2, -1); };
    set(param.eSkinSoften.status, m_lSoftenLevel > 0);
    if (m_lSoftenLevel > 0) param.eSkinSoften.lLevel = m_lSoftenLevel;
    set(param.eSkinBright.status, m_lBrightLevel > 0);
    if (m_lBrightLevel > 0) {
      param.eSkinBright.lLevel = m_lBrightLevel;
      // The ruddy level travels with brightening: with a bright level of 0 or below it is not
      // passed on.
      param.eSkinBright.lRuddy = m_lRuddyLevel;
    }
    set(param.eSlenderFace.status, m_lSlenderLevel > 0);
    if (m_lSlenderLevel > 0) param.eSlenderFace.lLevel = m_lSlenderLevel;
    set(param.eEyeEnlargment.status, m_lEyeEnlargeLevel > 0);
    if (m_lEyeEnlargeLevel > 0) param.eEyeEnlargment.lLevel = m_lEyeEnlargeLevel;
    set(param.eDepouch.status, false);
    // Caps the faces handed to the pipeline after they are logged: with 5 found, a limit of 2
    // leaves 2, while 0 or a negative limit leaves all 5.
    if (lMaxFaceNum >= 1 && lMaxFaceNum < faceInfo.lFaceNum) faceInfo.lFaceNum = static_cast<int32_t>(lMaxFaceNum);
    r = VFF_Process(m_hFramework, &copy, &param, &faceInfo, pImgDst, nullptr, nullptr);
    if (r != 0) LOGE("CLumerine::Process: VFF_Process process result:%d", r);
  }
  if (g_logLevel)
    LOGE(capture ? "capture process time = %lldms, w=%d, h=%d" : "preview process time = %lldms, w=%d, h=%d",
         static_cast<long long>(NowMs() - t0), pImgSrc->i32Width, pImgSrc->i32Height);
  // Output dump.
  if (dump > 1) {
    if (capture) {
      // Capture output is stamped with the time processing ended, so its name can be some seconds
      // later than that of its input file.
      const tm end = LocalNow();
      snprintf(outName, sizeof outName, "/data/yuv/velbeauty/beauty_output_%d%02d%02d%02d%02d%02d_%dx%d.yuv",
               end.tm_year + 1900, end.tm_mon + 1, end.tm_mday, end.tm_hour, end.tm_min, end.tm_sec,
               pImgSrc->i32Width, pImgSrc->i32Height);
    }
    if (FILE* f = OpenDump(outName, !capture)) {
      WritePlanes(f, pImgDst);
      fclose(f);
    } else {
      LOGE(capture ? "output image file open error(%s)" : "output preview file open error(%s)", outName);
    }
  }
  return r;
}
