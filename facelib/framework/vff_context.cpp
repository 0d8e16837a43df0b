// The framework context: creation, release, the small set-and-get API, feature
// statuses and the version getters.
#include "vff_context.h"

#include <string.h>

#include "fot_tracker.h"
#include "jvn_api.h"
#include "veg_engine.h"
#include "vfm_blush.h"
#include "vfm_default_models.h"
#include "vfm_engine.h"
#include "vfm_eyeshadow.h"
#include "vfm_iriscolor.h"
#include "vfm_settings.h"
#include "vfs_api.h"
#include "vft_api.h"

// The retouch effects' version getters; their headers declare mask records of
// their own that clash with the makeup library's.
extern "C" {
const ModuleVersion* VFS_GetDeblemishVersion(void);
const ModuleVersion* VFS_GetEyeBrightVersion(void);
const ModuleVersion* VFS_GetDepouchVersion(void);
const ModuleVersion* VFS_GetTeethWhiteningVersion(void);
const ModuleVersion* VFS_GetAntishineVersion(void);
}

namespace {

// The numbers are spelled out again inside the version text (3, 0, 0 and 2968), so a version
// change has to touch both.
const ModuleVersion kIntegrateVersion = {3,    0, 0, 2968, "Velmora_Lumivelle_3.0.0.2968", "03/30/2015",
                                         "Copyright Velmora. All rights reserved."};
// These records back the version getters below: each call refills its record and returns the same
// address. A caller that needs a version after the next call has to copy it.
ModuleVersion g_configVersion;
ModuleVersion g_juvenorVersion;
ModuleVersion g_trackingVersion;

// A missing record or a record with no text prints as an empty line, so a null pointer never
// reaches the %s of the log.
const char* Text(const ModuleVersion* v) { return v && v->Version ? v->Version : ""; }

// The context test compares these lines one by one with its own list, so the order here is fixed:
// adding or moving a line means changing the test as well.
void LogVersions() {
  vffJPrintf("%s - %s\n", "Velmora_Lumivelle", kIntegrateVersion.Version);
  vffJPrintf("%s\n", Text(VFF_GetFaceDetectionVersion()));
  vffJPrintf("%s\n", Text(VFF_GetFaceTrackingVersion()));
  vffJPrintf("%s\n", FOT_GetVersion()->version);
  vffJPrintf("%s\n", Text(VFS_GetRotessaVersion()));
  vffJPrintf("%s - %s\n", "Corvela", Text(VFM_GetCommonVersion()));
  vffJPrintf("Juvenor - %s\n", Text(VFF_GetJuvenorVersion()));
  const ModuleVersion* effects[] = {
      VFS_GetDeblemishVersion(), VFS_GetEyeBrightVersion(),  VFS_GetDepouchVersion(),   VFS_GetTeethWhiteningVersion(),
      VFS_GetAntishineVersion(), VFS_GetSkinSoftenVersion(), VFS_GetSkinBrightVersion(), VFS_GetFoundationVersion(),
      VFS_GetSkinMendVersion(),  VFM_GetEyeShadowVersion(),  VFM_GetEyeLashVersion(),    VFM_GetEyeLineVersion(),
      VFM_GetBlushVersion(),     VFM_GetIrisColorVersion(),  VFM_GetContactLenVersion(), VFM_GetCatchLightVersion(),
      VFM_GetLipStickVersion(),  VFM_GetLipTattoosVersion(), VFM_GetEyeBrowVersion()};
  for (const ModuleVersion* v : effects) vffJPrintf("%s\n", Text(v));
  // These getters fill a record of the caller instead of returning one. The record is zeroed for
  // each call, so a text left unset is logged as an empty line and not as the previous effect's
  // version.
  void (*reshaping[])(ModuleVersion*) = {JVN_GetTZoneHighLightVersion, JVN_GetEyeEnlargementVersion,
                                         JVN_GetSmileDefineVersion, JVN_GetCheekLiftVersion,
                                         JVN_GetSlenderFaceVersion};
  for (auto get : reshaping) {
    ModuleVersion v{};
    get(&v);
    vffJPrintf("%s\n", Text(&v));
  }
}

}  // namespace

extern "C" {

// On failure the out-argument is still written: null when the context itself could not be had, or
// a partly built context when one of its two record arrays is missing. In the second case the
// caller gets VFF_ERR_NO_MEMORY and must still pass the context to VFF_Release.
int32_t VFF_Create(MMemMgr hMem, const VffModelRecord* pModels, VffContext** phContext) {
  vffJPrintf("\n=============VFF_Create============\n");
  // Without an out-argument the context would be lost.
  if (!phContext) return VFF_ERR_PARAM;
  auto* h = static_cast<VffContext*>(MMemAlloc(hMem, sizeof(VffContext)));
  int32_t r = 0;
  if (!h) {
    r = VFF_ERR_NO_MEMORY;
  } else {
    // Release decides by null pointers what there is to free, so the whole context must be zero
    // before anything below can fail.
    memset(h, 0, sizeof *h);
    h->hMem = hMem;
    h->lVideoImageDiff = -1;
    h->lMaxFaceNum = VFF_MAX_FACES;
    h->bMultiThread = 1;
    h->bIrisInAdvance = 0;
    if (pModels) {
      // Only the record is copied. The model bytes stay the caller's and must remain valid for as
      // long as the context uses them.
      h->models = *pModels;
    } else {
      h->models.pModelData = vfmDefaultModelData;
      h->models.lModelSize = static_cast<uintptr_t>(vfmDefaultModelSize);
    }
    h->pFeaturePoints = static_cast<VffFeaturePoints*>(MMemAlloc(hMem, sizeof(VffFeaturePoints) * VFF_MAX_FACES));
    // Release reads the point buffer of all 32 records, so they must start as null.
    if (h->pFeaturePoints) memset(h->pFeaturePoints, 0, sizeof(VffFeaturePoints) * VFF_MAX_FACES);
    h->pIris = static_cast<VffIris*>(MMemAlloc(hMem, sizeof(VffIris) * VFF_MAX_FACES));
    if (h->pIris) memset(h->pIris, 0, sizeof(VffIris) * VFF_MAX_FACES);
    // Both allocations are tried before the check, and nothing is undone here; the version log is
    // written in this case too.
    if (!h->pFeaturePoints || !h->pIris) r = VFF_ERR_NO_MEMORY;
    LogVersions();
  }
  *phContext = h;
  return r;
}

// The groups of a face share one buffer, owned by group 0: with 16 points, group 1 may start at
// point 8 of the same block. Freeing group 0 alone is therefore right, and clearing the record
// removes the other groups' pointers into the freed block and makes a second call do nothing.
void vffReleaseFeaturePoints(MMemMgr hMem, VffFeaturePoints* rec) {
  if (!rec) return;
  if (rec->group[0].pPoints) MMemFree(hMem, rec->group[0].pPoints);
  memset(rec, 0, sizeof *rec);
}

// Accepts null and the partly built context of a failed VFF_Create. The context goes last because
// every step before it reads its fields.
int32_t VFF_Release(VffContext* h) {
  vffJPrintf("\n=============VFF_Release============\n");
  if (!h) return 0;
  MMemMgr mem = h->hMem;
  vffReleaseConfigModels(h);
  if (h->pFeaturePoints) {
    for (int i = 0; i < VFF_MAX_FACES; ++i) vffReleaseFeaturePoints(mem, &h->pFeaturePoints[i]);
    MMemFree(mem, h->pFeaturePoints);
  }
  if (h->pIris) MMemFree(mem, h->pIris);
  if (h->hTracker) {
    // The tracked rectangles are handed to the tracker's own release together with their count and
    // orientation; they are not freed separately here.
    TrackResult result{h->pTrackedRects, h->lTrackedNum, h->lTrackedOrient};
    VFT_UninitialFaceEngine(mem, &h->hTracker, &result);
  }
  if (h->hSoften2) VEG_SkinSoften_UnInit(h->hSoften2);
  // All 32 slots are passed on, including those still null because no engine was made for that
  // face.
  for (int i = 0; i < VFF_MAX_FACES; ++i) VFS_UnInit(h->hRetouch[i]);
  for (int i = 0; i < VFF_MAX_FACES; ++i) VFM_UnInitialEngine(h->hMakeup[i]);
  if (h->hLandmark) fot_release(mem, &h->hLandmark);
  if (h->pResetScratch) MMemFree(mem, h->pResetScratch);
  if (h->pConfigData) MMemFree(mem, h->pConfigData);
  MMemFree(mem, h);
  return 0;
}

MMemMgr VFF_GetMemMgr(VffContext* h) { return h ? h->hMem : nullptr; }

// Returns the address of the field, so the caller can store a buffer in it. VFF_Release frees that
// buffer with the context's memory manager, so it must come from the same one.
void** VFF_GetConfigData(VffContext* h) { return h ? &h->pConfigData : nullptr; }

// The model must be the first member of a VffModelSlot, since the cast relies on both having the
// same address. A name that fills all 32 bytes has no terminator, so bound any read of it.
const char* VFF_GetModelName(VffContext* h, const struct ModelImage* model) {
  (void)h;
  if (!model) return nullptr;
  // The name follows the model record inside its configuration slot.
  return reinterpret_cast<const VffModelSlot*>(model)->name;
}

// A negative face writes all 32 entries, while 32 and above writes nothing.
void VFF_Set_Status(uint8_t* status, uint8_t value, int32_t face) {
  if (face >= VFF_MAX_FACES) return;
  if (face < 0) {
    memset(status, value, VFF_MAX_FACES);
  } else {
    status[face] = value;
  }
}

// Unlike in the setter, a negative face does not mean all faces here: it reads as 0, the same
// value as a status that was not set.
uint8_t VFF_Get_Status(const uint8_t* status, int32_t face) {
  return face < 0 || face >= VFF_MAX_FACES ? 0 : status[face];
}

// Applies one face's request to its current status. A face outside 0 to 31, negative ones
// included, is only logged and changes nothing.
void vffMergeStatus(int32_t feature, uint8_t* current, const uint8_t* requested, int32_t face, const char* name) {
  if (face < 0 || face >= VFF_MAX_FACES) {
    vffJPrintf("----%2d Undefined %s. Def Parameter Used!\n", feature, name);
    return;
  }
  const uint8_t want = requested[face];
  const uint8_t now = current[face];
  // Invalid and unsupported are final for this function: a request to enable is refused with a
  // warning, any other is dropped silently. With a current status of 3 (invalid), a request of 2
  // (disable) leaves 3 and logs nothing.
  if (now == VFF_STATUS_INVALID || now == VFF_STATUS_UNSUPPORTED) {
    if (want == VFF_STATUS_ENABLE)
      vffJPrintf(now == VFF_STATUS_INVALID ? "----%2d Warning: %s Invalid! Can't Enable it!\n"
                                           : "----%2d Warning: %s Unsupport! Can't Enable it!\n",
                 feature, name);
    return;
  }
  switch (want) {
    case VFF_STATUS_ENABLE:
      vffJPrintf("----%2d Enable %s!\n", feature, name);
      current[face] = want;
      break;
    case VFF_STATUS_DISABLE:
      vffJPrintf("----%2d Disable %s!\n", feature, name);
      current[face] = want;
      break;
    // Not set keeps the current status, as does an unknown value: a request of 7 over a current 2
    // leaves 2.
    case VFF_STATUS_NOT_SET:
      vffJPrintf("----%2d Undefined %s. Def Parameter Used!\n", feature, name);
      break;
    default:
      vffJPrintf("----%2d Warning: %s wrong new status will be skiped!\n", feature, name);
      break;
  }
}

// The number is not clamped, so 100 is stored as 100. The arrays of the context keep their 32
// entries whatever is set, so code that loops up to this value must limit it itself.
int32_t VFF_SetMaxFaceNum(VffContext* h, int32_t n) {
  vffJPrintf("\n=============VFF_SetMaxFaceNum============\n");
  if (!h) return VFF_ERR_PARAM;
  h->lMaxFaceNum = n;
  return 0;
}

int32_t VFF_ImageOffset(VffContext* h, int32_t lOffsetX, int32_t lOffsetY) {
  if (!h) return VFF_ERR_PARAM;
  vffJPrintf("\n=============VFF_ImageOffset lOffsetX=%d, lOffsetY=%d ============\n", lOffsetX, lOffsetY);
  h->lOffsetX = lOffsetX;
  h->lOffsetY = lOffsetY;
  return 0;
}

int32_t VFF_EnableVideoFlip(VffContext* h, int32_t bFlipped, int32_t bVertical) {
  if (!h) return VFF_ERR_PARAM;
  vffJPrintf("\n=============VFF_EnableVideoFlip bFlipped=%d, bVertical=%d ============\n", bFlipped, bVertical);
  h->bFlipped = bFlipped;
  h->bVertical = bVertical;
  return 0;
}

int32_t VFF_VideoImageDiff(VffContext* h, int32_t v) {
  if (!h) return VFF_ERR_PARAM;
  vffJPrintf("\n=============VFF_VideoImageDiff %d============\n", v);
  h->lVideoImageDiff = v;
  return 0;
}

int32_t VFF_EnableIrisDetectInAdvance(VffContext* h, int32_t v) {
  vffJPrintf("\n=============VFF_EnableIrisDetectInAdvance %d============\n", v);
  if (!h) return VFF_ERR_PARAM;
  h->bIrisInAdvance = v;
  return 0;
}

int32_t VFF_EnableMultiThread(VffContext* h, int32_t v) {
  vffJPrintf("\n=============VFF_EnableMultiThread %d============\n", v);
  if (!h) return VFF_ERR_PARAM;
  h->bMultiThread = v;
  return 0;
}

const ModuleVersion* VFF_GetIntegrateVersion(void) { return &kIntegrateVersion; }

// The text points at the style name inside the context, so the result must not be used after
// VFF_Release. A call for another context redirects the same shared record; a new context gives an
// empty text.
const ModuleVersion* VFF_GetConfigVersion(VffContext* h) {
  if (!h) return nullptr;
  g_configVersion = ModuleVersion{0, 0, 0, 0, h->szStyle, nullptr, nullptr};
  return &g_configVersion;
}

const ModuleVersion* VFF_GetJuvenorVersion(void) {
  JVN_GetVersion(&g_juvenorVersion);
  return &g_juvenorVersion;
}

const ModuleVersion* VFF_GetCorvelaVersion(void) { return VFM_GetCommonVersion(); }
const ModuleVersion* VFF_GetFaceMaskVersion(void) { return VFS_GetSkinMaskVersion(); }
const ModuleVersion* VFF_GetRotessaVersion(void) { return VFS_GetRotessaVersion(); }

// The tracker has a version type of its own, so its fields are moved into a ModuleVersion on each
// call.
const ModuleVersion* VFF_GetFaceTrackingVersion(void) {
  const TrackVersionInfo* v = Velmora_Face_Tracking_GetVersion();
  g_trackingVersion = ModuleVersion{v->major, v->minor, v->build, v->revision, v->version, v->date, v->notice};
  return &g_trackingVersion;
}

}  // extern "C"
