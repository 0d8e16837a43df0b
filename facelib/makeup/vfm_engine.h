// The makeup engine: the per-face state that every makeup effect shares (frame, face
// mask, key points from the outline, cached masks and curves, models and settings),
// its creation and release, the model blob and the common getters.
#ifndef FACELIB_MAKEUP_VFM_ENGINE_H
#define FACELIB_MAKEUP_VFM_ENGINE_H

#include "vfm_model.h"

#ifdef __cplusplus
extern "C" {
#endif

// A point list across the API: the caller's array and its count.
typedef struct VfmPointList {
  Point* pPoints;
  int32_t lPointNum;
} VfmPointList;

// Intensities are stored as the caller gave them (0..100 nominal, unclamped). Where one becomes a strength it is
// held to -10000..10000, a hundred times the nominal top: every strength formula and its per-pixel products
// then stay inside 32 bits, and an effect at that strength is long saturated.
#ifdef __cplusplus
inline int32_t vfmBoundedIntensity(int32_t i) { return i > 10000 ? 10000 : i < -10000 ? -10000 : i; }
#endif

typedef struct MakeupEngine {
  MMemMgr memMgr;
  void* threadPool;
  InteriorImg* pInputImg;
  int32_t multiThread;
  Point browPts[2][3];
  int32_t browPtsValid;
  Point eyePts[2][4];
  int32_t eyePtsValid;
  Point cheekPts[2][3];
  int32_t cheekPtsValid;
  Point lipPts[6];
  Point lipPts14[14];
  int32_t contourValid;
  Point contourPts[7];
  int32_t lipMode;
  Point lipPtsOut[14];
  ImgMask faceMask;
  Rect eyeRect[2];
  VfmIrisCircle* pIrisCircles;
  int32_t irisCirclesFromCaller;
  VfmEyeTransform eyeXform;
  VfmEyeData* pBothEyeData;
  VfmIrisMask* pBothIrisMask;
  AreaMask eyeMask[2];
  int32_t eyeMaskByGetter[2];
  FeatureCurve eyeCurve[2];
  int32_t eyeCurveUpperCount[2];
  ModelImage eyeMaskModel;
  int32_t adaptiveLipMask;
  AreaMask lipMask;
  AreaMask mouthMask;
  FeatureCurve lipCurveOuter;
  FeatureCurve lipCurveInner;
  FeatureCurve lipCurveOuterF;
  FeatureCurve lipCurveInnerF;
  FeatureCurve cheekCurve;
  // Eye shadow, glitter and sparkle.
  int32_t eyeShadowIntensity[4];
  int32_t eyeSparkleIntensity[4];
  int32_t eyeGlitterIntensity;
  uint32_t eyeShadowColor[4];
  int32_t eyeShadowColorCount;
  ModelImage eyeShadowModel;
  ModelImage eyeSparkleModel;
  ModelImage eyeGlitterModel;
  float eyeStill[2];
  AreaMask eyeShadowHistory[2][4];
  // Eyeliner.
  int32_t eyeLineIntensity;
  uint32_t eyeLineColor;
  ModelImage upperEyeLineModel;
  int32_t lowerEyeLineOn;
  ModelImage lowerEyeLineModel;
  // Eyelash.
  int32_t eyeLashIntensity;
  uint32_t eyeLashColor;
  ModelImage upperEyeLashModel;
  int32_t lowerEyeLashOn;
  ModelImage lowerEyeLashModel;
  // Blush.
  int32_t blushIntensity[4];
  uint32_t blushColor[4];
  int32_t blushColorCount;
  ModelImage blushModel;
  // Iris colour and contact lens.
  int32_t irisIntensity;
  uint32_t irisColor;
  ModelImage irisModel;
  int32_t contactLensIntensity;
  ModelImage contactLensModel;
  int32_t contactLensFlag;
  // Catch light and iris shine.
  int32_t catchLightIntensity;
  ModelImage catchLightModel;
  Point* pCatchLightPos;
  int32_t irisShineIntensity;
  // Lips.
  int32_t lipStickIntensity;
  int32_t lipGlossIntensity;
  int32_t lipSmoothIntensity;
  int32_t lipLineIntensity;
  uint32_t lipStickColor;
  uint32_t lipLineColor;
  ModelImage lipModel;
  ModelImage lipGlossModel;
  int32_t lipTattooIntensity;
  ModelImage lipTattooModel;
  // Eyebrow.
  int32_t eyeBrowIntensity;
  int32_t eyeBrowThickness;
  FeatureCurve browCurve[2];
  ModelImage eyeBrowModel;
  uint32_t eyeBrowColor;
  AreaMask browMask[2];
  Point keyPts23[23];
} MakeupEngine;

int32_t VFM_InitialEngine(MMemMgr hMem, void** phEngine);
int32_t VFM_UnInitialEngine(void* hEngine);
int32_t VFM_EnableMultiThread(void* hEngine, int32_t flag);
const ModuleVersion* VFM_GetCommonVersion(void);
// The library's frame check (rt31_image_check.h) of an image in the engine's public
// codes, made by every call that reads or writes one: 0 when its planes cannot be read;
// a code without a frame layout is left to the engine's format rules.
int32_t vfmFrameReadable(const VSVL_OFFSCREEN* img);
int32_t VFM_SetInputImage(void* hEngine, const VSVL_OFFSCREEN* img);
int32_t VFM_SetFaceMask(void* hEngine, const VSVL_OFFSCREEN* mask);
int32_t VFM_SetModelData(void* hEngine, const uint8_t* data, int32_t length);
int32_t VFM_SetInputFaceOutline(void* hEngine, const Point* pts, int32_t count);
int32_t VFM_SetLipKeyPts(void* hEngine, VfmPointList* a, VfmPointList* b, int32_t mode);
int32_t VFM_GetLipKeyPts(void* hEngine, VfmPointList* a, VfmPointList* b, int32_t mode);
int32_t VFM_AutoTuneOutlinePts(int32_t unused, Point* pts, int32_t count);
int32_t VFM_AutoEyeLineFix(void* hEngine, const VSVL_OFFSCREEN* img);
int32_t VFM_GetEyeMask(void* hEngine, AreaMask* a, AreaMask* b);
int32_t VFM_GetEyeCurve(void* hEngine, FeatureCurve* a, FeatureCurve* b);
int32_t VFM_GetEyebrowCurve(void* hEngine, FeatureCurve* a, FeatureCurve* b);
int32_t VFM_GetCheekCurve(void* hEngine, FeatureCurve* out);
int32_t VFM_GetLipCurve(void* hEngine, FeatureCurve* outer, FeatureCurve* inner);
int32_t VFM_GetFloatLipCurve(void* hEngine, FeatureCurve* outer, FeatureCurve* inner);
int32_t VFM_GetLipMask(void* hEngine, AreaMask* out);
int32_t VFM_GetMouthMask(void* hEngine, AreaMask* out);
int32_t VFM_GetParamBy2FramePts(void* hEngine, const Point* first, const Point* second, int32_t count);
int32_t VFM_DrawRect(const VSVL_OFFSCREEN* img, const Rect* rect, int32_t halfThickness, uint32_t colour);

// Engine-internal helpers shared with the effects.
void vfmEngineDropLipCaches(MakeupEngine* e);
void vfmEngineDropIris(MakeupEngine* e, int32_t keepCallerCircles);

#ifdef __cplusplus
}
#endif

#endif
