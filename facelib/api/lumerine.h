// The face library's top-level object as the camera stack includes it: one object
// per camera stream, one frame at a time.
#ifndef FACELIB_API_LUMERINE_H
#define FACELIB_API_LUMERINE_H

#include "vsvl_offscreen.h"

typedef struct __tag_VSVL_OFFSCREEN __tag_VSVL_OFFSCREEN;

struct VffContext;

class CLumerine {
 public:
  // Frame kinds of Init: capture images, or any other value for preview frames.
  enum DataType { DATA_PREVIEW = 0, DATA_CAPTURE = 1 };

  CLumerine();
  virtual ~CLumerine();

  int Init(DataType eType, unsigned int uFaceMode);
  int Uninit();
  void SetSkinSoftenLevel(long lLevel);
  void SetSkinBrightLevel(long lLevel);
  void SetSkinRuddyLevel(long lLevel);
  void SetCameraISO(long lIso);
  void SetTVZFDResForImage(long lValue);
  void SetDenoiseLevel(long lY, long lC, long lS);
  void EnableDenoiseForImage(long bEnable);
  int Process(__tag_VSVL_OFFSCREEN* pImgSrc, __tag_VSVL_OFFSCREEN* pImgDst, long lMaxFaceNum);
  const char* GetVersion();
  static void VBS_ShowLog(long lLevel);
  static void printf_android_log(const char* text, void* param);

 private:
  int InitEngine();
  int UninitEngine();

  int m_bInit;
  VffContext* m_hFramework;
  int m_lSoftenLevel;
  int m_lBrightLevel;
  int m_lEyeEnlargeLevel;
  int m_lRuddyLevel;
  int m_lSlenderLevel;
  int m_eDataType;
  int m_bDenoise;
  void* m_hDenoiser;
  int m_lDenoiseY;
  int m_lDenoiseC;
  int m_lSharpen;
  int m_lIso;
  unsigned int m_uFaceMode;
  int m_bCameraFd;
};

#endif
