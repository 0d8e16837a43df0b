// The framework context and the records only the framework sees: outlines, model
// slots of the configuration blob, the configuration layout of the parameters.
#ifndef FACELIB_FRAMEWORK_VFF_CONTEXT_H
#define FACELIB_FRAMEWORK_VFF_CONTEXT_H

#include "vff_api.h"
#include "vfm_model.h"

struct TrackEngine;
struct TrackRect;
struct FotHandle;
struct VegEngine;
struct VfsEngine;

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VffOutline {
  Point pt[VFF_OUTLINE_POINTS];
  int32_t lPointNum;  // 0, 4, 16 or 95
} VffOutline;

// A model read from the configuration blob: planes and points owned by the slot.
typedef struct VffModelSlot {
  ModelImage model;  // format 0: empty
  char name[32];     // zero-terminated when shorter than 32 bytes
  uint32_t present;
} VffModelSlot;

// Parameters in the configuration layout: no reserved blocks, three
// configuration-only features that never reach processing.
typedef struct FeatureParam {
  VffStatusParam eDeblemish;
  VffLevelParam eEyeBright;
  VffStatusParam eDepouch;
  VffLevelParam eTeethWhite;
  VffRemoveShineParam eRemoveShine;
  VffLevelParam eSkinSoften;
  VffSkinBrightParam eSkinBright;
  VffFoundationParam eFoundation;
  VffLevelParam eSkinMend;
  VffLevelModelParam eExtra1;
  VffLevelParam eExtra2;
  VffEyeBrowParam eEyeBrow;
  VffColorModelParam eEyeColor;
  VffLevelModelParam eContactLen;
  VffLevelModelParam eCatchLight;
  VffEyeShadowParam eEyeShadow;
  VffColorModelParam eEyeLiner;
  VffLowerParam eEyeLowerLiner;
  VffColorModelParam eEyeLash;
  VffLowerParam eEyeLowerLash;
  VffBlushParam eBlush;
  VffLipstickParam eLipstick;
  VffLevelModelParam eLipTattoos;
  VffLevelModelParam eExtra3;
  VffLevelParam eNoseHighlight;
  VffLevelParam eEyeEnlargment;
  VffLevelParam eSmileDefine;
  VffLevelParam eCheekLift;
  VffLevelParam eSlenderFace;
} FeatureParam;

// Bits of a face's feature-point flag byte.
enum {
  VFF_FP_NO_POINTS = 0x4,  // the face has no valid feature points
};

#define VFF_CONFIG_SLOTS 35  // indexed by configuration tag
#define VFF_STYLE_CHARS 64

struct VffContext {
  MMemMgr hMem;
  int32_t lFaceNum;
  struct TrackEngine* hTracker;
  struct TrackRect* pTrackedRects;
  int32_t lTrackedNum;
  int32_t lTrackedOrient;
  int32_t lMaxFaceNum;  // stored as given; detection and tracking use at most 32
  int32_t bTrackingSuspended;
  Rect rcFace[VFF_MAX_FACES];
  int32_t lRoll[VFF_MAX_FACES];
  int32_t lOrient[VFF_MAX_FACES];  // 1 upright, 2 rotated 90, 3 rotated 270, 4 rotated 180, 0 unsupported
  int32_t bFacesChanged;
  VSVL_OFFSCREEN imgCurrent;
  VSVL_OFFSCREEN imgPrevious;
  int32_t bMultiThread;
  int32_t bIrisInAdvance;
  VffModelRecord models;
  VffOutline outline[VFF_MAX_FACES];
  void* pResetScratch;
  // One flag byte per face (bit 2: no valid feature points), and the frame-wide
  // video-outline failure.
  uint8_t fpFlags[VFF_MAX_FACES];
  int32_t bVideoOutlineFailed;
  // Outlines kept by outline tracking, one per face slot of this context.
  VffOutline outlineBack[VFF_MAX_FACES];
  struct FotHandle* hLandmark;
  // The landmark tracker holds the faces of the last frame: the next video frame can
  // follow them.
  int32_t bLandmarkPrimed;
  int32_t bTrackerRecreate;
  int32_t bVideoOutlineOff;
  int32_t lVideoImageDiff;
  int32_t lOffsetX;
  int32_t lOffsetY;
  int32_t bFlipped;
  int32_t bVertical;
  uint32_t eModel;
  uint32_t u32RetouchFlags;
  VffParam param;
  int32_t lFaceNumOut;
  VffFeaturePoints* pFeaturePoints;  // 32 records
  VffIris* pIris;                    // 32 records
  char szStyle[VFF_STYLE_CHARS];
  VffModelSlot slot[VFF_CONFIG_SLOTS];
  struct VegEngine* hSoften2;
  struct VfsEngine* hRetouch[VFF_MAX_FACES];
  void* hMakeup[VFF_MAX_FACES];
  void* pConfigData;
};

// Status of face `face` (negative: all faces) with the log name of the feature.
void vffMergeStatus(int32_t feature, uint8_t* current, const uint8_t* requested, int32_t face, const char* name);
void vffReleaseFeaturePoints(MMemMgr hMem, VffFeaturePoints* rec);
void vffReleaseConfigModels(VffContext* h);

void _VFFParam2Feature(const VffParam* src, FeatureParam* dst);
void _FeatureParam2VFF(const FeatureParam* src, VffParam* dst);

#ifdef __cplusplus
}
#endif

#endif
