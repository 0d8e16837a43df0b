// The beautification framework's public API: the VFF_ functions, the parameter
// block of all features, the face records handed between the framework and its
// caller, and the tags of the configuration blob.
#ifndef FACELIB_API_VFF_API_H
#define FACELIB_API_VFF_API_H

#include <stdint.h>

#include "mmem.h"
#include "rt31_types.h"
#include "vsvl_offscreen.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VFF_MAX_FACES 32
#define VFF_OUTLINE_POINTS 95

// Per feature one status byte per face.
typedef uint8_t FeatureStatus[VFF_MAX_FACES];
enum {
  VFF_STATUS_NOT_SET = 0,
  VFF_STATUS_ENABLE = 1,
  VFF_STATUS_DISABLE = 2,
  VFF_STATUS_INVALID = 3,      // the face has no usable feature points for it
  VFF_STATUS_UNSUPPORTED = 4,  // the face's outline model cannot serve it
};

// Result codes of the framework beyond the components' own.
enum {
  VFF_ERR_GENERAL = -1,
  VFF_ERR_PARAM = -2,
  VFF_ERR_NULL_CONFIG = -4,
  VFF_ERR_FORMAT = -101,
  VFF_ERR_SIZE = -102,
  VFF_ERR_NO_MEMORY = -201,
  VFF_ERR_ORIENTATION = -903,
  VFF_ERR_NO_KEYPOINTS = -1203,
  VFF_ERR_OUTLINE_COUNT = -1411,
  VFF_ERR_OUTLINE_ORIENT = -1412,
  VFF_ERR_CONFIG = -1508,
  VFF_ERR_FIRST_FACE = -1509,
};

struct ModelImage;  // makeup model record: template image and its key points
struct AreaMask;    // mask bytes, pitch and the mask's rectangle
struct FeatureCurve;

typedef struct VffContext VffContext;

// Feature-point record of one face: eight groups, the first pointer owning one
// buffer that all groups share.
typedef struct VffPointGroup {
  Point* pPoints;
  int32_t lPointNum;
} VffPointGroup;
typedef struct VffFeaturePoints {
  VffPointGroup group[8];
} VffFeaturePoints;

// Iris record of one face: two eye centres and their radii.
typedef struct VffIris {
  int32_t lLeftX, lLeftY, lRightX, lRightY, lLeftR, lRightR;
} VffIris;

// Faces a detection hands back (also the first part of VffFaceInfo).
typedef struct VffFaceRects {
  Rect rcFace[VFF_MAX_FACES];
  int32_t lFaceNum;
  int32_t lRoll[VFF_MAX_FACES];  // degrees
} VffFaceRects;

typedef struct VffFaceInfo {
  Rect rcFace[VFF_MAX_FACES];
  int32_t lFaceNum;
  int32_t lRoll[VFF_MAX_FACES];
  VffFeaturePoints* pFeaturePoints;  // 32 records
  VffIris* pIris;                    // 32 records
  int32_t lFirstFace;                // first face VFF_Process treats
  int32_t lReserved;
} VffFaceInfo;

// One entry per face of an outline list.
typedef struct VffOutlinePts {
  Point* pPoints;
  int32_t lPointNum;
} VffOutlinePts;

// Parameter records of the features.
typedef struct { FeatureStatus status; } VffStatusParam;
typedef struct { FeatureStatus status; int32_t lLevel; } VffLevelParam;
typedef struct { FeatureStatus status; int32_t lLevel; int32_t lArea; } VffRemoveShineParam;
typedef struct { FeatureStatus status; int32_t lLevel; int32_t lRuddy; } VffSkinBrightParam;
typedef struct { FeatureStatus status; uint32_t u32Color; int32_t lLevel; } VffFoundationParam;
typedef struct {
  FeatureStatus status;
  int32_t lIntensity;  // logged as thick
  int32_t lThickness;  // logged as darken
  uint32_t u32Color;
  struct ModelImage* pModel;
} VffEyeBrowParam;
typedef struct {
  FeatureStatus status;
  int32_t lLevel;
  uint32_t u32Color;
  struct ModelImage* pModel;
} VffColorModelParam;
typedef struct { FeatureStatus status; int32_t lLevel; struct ModelImage* pModel; } VffLevelModelParam;
typedef struct {
  FeatureStatus status;
  int32_t lIntensity[4];
  int32_t lIntensityNum;  // 1 selects the single-intensity setter
  uint32_t u32Color[4];
  int32_t lColorNum;
  struct ModelImage* pModel;
  int32_t lSparkle[4];
  int32_t lUnused;
  struct ModelImage* pSparkleModel;
  int32_t lGlitter;
  struct ModelImage* pGlitterModel;
} VffEyeShadowParam;
typedef struct { FeatureStatus status; struct ModelImage* pLowerModel; } VffLowerParam;
typedef struct {
  FeatureStatus status;
  int32_t lIntensity[4];
  int32_t lIntensityNum;
  uint32_t u32Color[4];
  int32_t lColorNum;
  struct ModelImage* pModel;
} VffBlushParam;
typedef struct {
  FeatureStatus status;
  int32_t lLevel;
  int32_t lGloss;  // also the lip-smooth intensity
  uint32_t u32Color;
  struct ModelImage* pModel;
} VffLipstickParam;

// All settings of the 26 features. Reserved blocks are read by nothing.
typedef struct VffParam {
  VffStatusParam eDeblemish;
  VffLevelParam eEyeBright;
  VffStatusParam eDepouch;
  VffLevelParam eTeethWhite;
  VffRemoveShineParam eRemoveShine;
  VffLevelParam eSkinSoften;
  VffSkinBrightParam eSkinBright;
  VffFoundationParam eFoundation;
  VffLevelParam eSkinMend;
  int32_t lReserved1[19];
  VffEyeBrowParam eEyeBrow;
  VffColorModelParam eEyeColor;
  VffLevelModelParam eContactLen;
  VffLevelModelParam eCatchLight;
  int32_t lReserved2[10];
  VffEyeShadowParam eEyeShadow;
  VffColorModelParam eEyeLiner;  // pModel: the upper model
  VffLowerParam eEyeLowerLiner;
  VffColorModelParam eEyeLash;  // pModel: the upper model
  VffLowerParam eEyeLowerLash;
  int32_t lReserved3[10];
  VffBlushParam eBlush;
  VffLipstickParam eLipstick;
  VffLevelModelParam eLipTattoos;
  int32_t lReserved4[10];
  VffLevelParam eNoseHighlight;
  VffLevelParam eEyeEnlargment;
  VffLevelParam eSmileDefine;
  VffLevelParam eCheekLift;
  VffLevelParam eSlenderFace;
} VffParam;

// Tags of the configuration blob's records.
enum VffConfigTag {
  VFF_CFG_DEBLEMISH = 1,
  VFF_CFG_DEPOUCH = 2,
  VFF_CFG_EYE_BRIGHT = 3,
  VFF_CFG_TEETH_WHITE = 4,
  VFF_CFG_REMOVE_SHINE = 5,
  VFF_CFG_SKIN_BRIGHT = 6,
  VFF_CFG_FOUNDATION = 7,
  VFF_CFG_EXTRA1 = 8,  // configuration-only feature with a raw model
  VFF_CFG_SKIN_SOFTEN = 9,
  VFF_CFG_EYEBROW = 10,
  VFF_CFG_EYEBROW_INTENSITY = 11,
  VFF_CFG_EYE_COLOR = 12,
  VFF_CFG_CONTACT_LEN = 13,
  VFF_CFG_CATCH_LIGHT = 14,
  VFF_CFG_EYE_LINER = 15,
  VFF_CFG_EYE_LOWER_LINER = 16,
  VFF_CFG_EYE_LASH = 17,
  VFF_CFG_EYE_LOWER_LASH = 18,
  VFF_CFG_EYE_SHADOW = 19,
  VFF_CFG_BLUSH = 20,
  VFF_CFG_LIPSTICK = 21,
  VFF_CFG_LIP_GLOSS = 22,
  VFF_CFG_LIP_TATTOOS = 23,
  VFF_CFG_NOSE_HIGHLIGHT = 24,
  VFF_CFG_EYE_ENLARGMENT = 25,
  VFF_CFG_SMILE_DEFINE = 26,
  VFF_CFG_CHEEK_LIFT = 27,
  VFF_CFG_SLENDER_FACE = 28,
  VFF_CFG_STYLE = 29,
  VFF_CFG_EXTRA2 = 33,
  VFF_CFG_EXTRA3 = 34,
};
// Model kinds of a standard record and the name-block marker.
enum { VFF_CFG_MODEL_NONE = 0, VFF_CFG_MODEL_RAW = 1, VFF_CFG_MODEL_ENCODED = 2, VFF_CFG_NAME_BLOCK = 4 };

// Decoder of encoded models: fills *planeSlot with pixels from the memory layer and
// the width, height and bits per pixel; 0 on success.
typedef int32_t (*VffDecodeFn)(MMemMgr hMem, const uint8_t* data, int32_t length, uint8_t** planeSlot,
                               int32_t* width, int32_t* height, int32_t* bitsPerPixel);

// Model record given to VFF_Create: two unused words, the makeup model data and its
// size, and the decoder of encoded configuration models.
typedef struct VffModelRecord {
  uintptr_t reserved[2];
  const uint8_t* pModelData;
  uintptr_t lModelSize;
  VffDecodeFn fnDecode;
} VffModelRecord;

typedef void (*VffPrintFn)(const char* text);
typedef void (*VffPrintExFn)(const char* text, void* param);
typedef uint32_t (*VffTimerFn)(void);
// Progress callback of VFF_Process: a non-zero answer stops the run with that value.
typedef int32_t (*VffProgressFn)(int32_t step, void* param);

// Context, lifecycle, settings and versions.
int32_t VFF_Create(MMemMgr hMem, const VffModelRecord* pModels, VffContext** phContext);
int32_t VFF_Release(VffContext* h);
MMemMgr VFF_GetMemMgr(VffContext* h);
void** VFF_GetConfigData(VffContext* h);
const char* VFF_GetModelName(VffContext* h, const struct ModelImage* model);
void VFF_Set_Status(uint8_t* status, uint8_t value, int32_t face);
uint8_t VFF_Get_Status(const uint8_t* status, int32_t face);
void VFF_SetPrintf(VffPrintFn fn);
void VFF_SetPrintfEx(VffPrintExFn fn, void* param);
void VFF_SetTimer(VffTimerFn fn);
int32_t VFF_SetMaxFaceNum(VffContext* h, int32_t n);
int32_t VFF_ImageOffset(VffContext* h, int32_t lOffsetX, int32_t lOffsetY);
int32_t VFF_EnableVideoFlip(VffContext* h, int32_t bFlipped, int32_t bVertical);
int32_t VFF_VideoImageDiff(VffContext* h, int32_t v);
int32_t VFF_EnableIrisDetectInAdvance(VffContext* h, int32_t v);
int32_t VFF_EnableMultiThread(VffContext* h, int32_t v);
const ModuleVersion* VFF_GetIntegrateVersion(void);
const ModuleVersion* VFF_GetConfigVersion(VffContext* h);
const ModuleVersion* VFF_GetJuvenorVersion(void);
const ModuleVersion* VFF_GetCorvelaVersion(void);
const ModuleVersion* VFF_GetFaceMaskVersion(void);
const ModuleVersion* VFF_GetRotessaVersion(void);
const ModuleVersion* VFF_GetTwistKitVersion(void);
const ModuleVersion* VFF_GetFaceTrackingVersion(void);
const ModuleVersion* VFF_GetFaceDetectionVersion(void);

// Configuration blob.
int32_t VFF_LoadParamFromConfig(VffContext* h, VffParam* pParam, const uint8_t* pConfig, int32_t lConfigBytes);

// Faces and engines of a frame.
int32_t VFF_FaceDetect(VffContext* h, VSVL_OFFSCREEN* pImg, uint32_t eMode, int32_t lScale, VffFaceRects* pRects);
int32_t VFF_ResetFaceInImage(VffContext* h, VSVL_OFFSCREEN* pImg, VffFaceRects* pFaceRect, VffOutlinePts* pOutlinePts,
                             VffParam* pParam, VffFaceInfo* pFaceInfo, uint32_t eModel);
// Applies every enabled feature to the faces of the last reset, into pDst.
int32_t VFF_Process(VffContext* h, VSVL_OFFSCREEN* pSrc, VffParam* pParam, VffFaceInfo* pFaceInfo,
                    VSVL_OFFSCREEN* pDst, VffProgressFn fn, void* pCbParam);

// Masks, feature points and face information of the current frame.
int32_t VFF_SetSkinMask(VffContext* h, int32_t face, const struct AreaMask* mask);
int32_t VFF_GetSkinMask(VffContext* h, int32_t face, struct AreaMask* out);
void VFF_GetFeaturePoints(VffContext* h, int32_t face, Point* points, int32_t* count, Rect* rect);
int32_t VFF_GetBrowCurve(VffContext* h, int32_t face, struct FeatureCurve* out1, struct FeatureCurve* out2);
int32_t VFF_GetLipMask(VffContext* h, int32_t face, struct AreaMask* out);
int32_t VFF_GetEyeMask(VffContext* h, int32_t face, struct AreaMask* out1, struct AreaMask* out2);
int32_t VFF_CopyInfo(VffContext* dst, const VffContext* src, int32_t flags);
int32_t VFF_UpdateFaceInfo(VffContext* h, VSVL_OFFSCREEN* image, const VffFaceRects* faceRects,
                           const VffFaceInfo* faceInfo, const VffParam* newParam, VffParam* paramOut,
                           VffFaceRects* faceRectsOut);
// Draws the outline points and face rectangles of the faces into a frame.
void VFF_DrawFeaturePoints(VffContext* h, VSVL_OFFSCREEN* frame, int32_t thickness);

// Log hooks and the framework's image routines on interior images.
void vffJPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
uint32_t vffJGetCurrentTime(void);

#ifdef __cplusplus
}
#endif

#endif
