// Effect settings: stored as given (intensities unclamped), models borrowed.
#include "vfm_settings.h"

#include <cstring>

#include "vfm_format.h"
#include "vfm_mask.h"

namespace {

// Unchecked cast of the public handle; callers test for null before they use the result.
MakeupEngine* eng(void* h) { return static_cast<MakeupEngine*>(h); }

// Shared body of the scalar setters. T is deduced from both the field and the value, so the two
// types must match exactly: an int32_t value for a uint32_t field does not compile.
template <typename T>
int32_t store(void* h, T MakeupEngine::*field, T v) {
  if (h == nullptr) return VFM_ERR_ARG;
  eng(h)->*field = v;
  return VFM_OK;
}

// Shared body of most model setters. A null model is an error, not a way to empty the slot.
int32_t storeModel(void* h, ModelImage MakeupEngine::*slot, const ModelImage* m) {
  if (h == nullptr || m == nullptr) return VFM_ERR_ARG;
  vfmStoreModel(&(eng(h)->*slot), m);
  return VFM_OK;
}

constexpr const char* kNotice = "This software is provided as is, without warranty of any kind. All rights reserved.";
const ModuleVersion kCatchLight = {1, 2, 0, 1, "Velmora_CatchLight_1.2.0.1", "09/11/2014", kNotice};
const ModuleVersion kEyeBrow = {1, 2, 0, 1, "Velmora_EyeBrow_1.2.0.1", "09/11/2014", kNotice};
const ModuleVersion kEyeLash = {1, 2, 0, 24, "Velmora_EyeLash_1.2.0.24", "09/11/2014", kNotice};
const ModuleVersion kEyeLine = {1, 2, 0, 24, "Velmora_EyeLine_1.2.0.24", "09/11/2014", kNotice};
const ModuleVersion kLipStick = {1, 2, 0, 24, "Velmora_LipStick_1.2.0.24", "09/11/2014", kNotice};
const ModuleVersion kLipTattoos = {1, 2, 0, 1, "Velmora_LipTattoos_1.2.0.1", "09/11/2014", kNotice};

}  // namespace

extern "C" {

// Copies up to four 4-byte values into `dst` and records how many were taken. A count of 6 stores
// the first 4, sets the field to 4 and still returns VFM_OK; a count of 0 fails and leaves the old
// values alone. `dst` and `countField` are not checked.
int32_t vfmSetMulti(void* h, void* dst, const void* src, int32_t count, int32_t* countField) {
  if (h == nullptr || src == nullptr) return VFM_ERR_ARG;
  if (count < 1) return VFM_ERR_COLOR_CNT;
  const int32_t n = count < 4 ? count : 4;
  std::memcpy(dst, src, static_cast<size_t>(n) * 4);
  *countField = n;
  return VFM_OK;
}

// Does no null checks; storeModel and VFM_SetLipModel make them first.
void vfmStoreModel(ModelImage* slot, const ModelImage* m) {
  *slot = *m;
  // Translated in place on the slot's own record, so the caller's ModelImage keeps its public
  // format code.
  VFM_TransToInteriorImgFmt(&slot->img, &slot->img);
}

// Prepares what an effect draws with: the frame as an interior record in `local`, and a copy of
// the slot's record in `model`. With a null or empty slot `model` stays all zero, so its format of
// 0 tells the effect there is no model.
void vfmEffectInputs(const VSVL_OFFSCREEN* img, const ModelImage* slot, InteriorImg* local, ModelImage* model) {
  VFM_TransToInteriorImgFmt(local, img);
  std::memset(model, 0, sizeof(*model));
  if (slot != nullptr && slot->img.u32PixelFormat != 0) *model = *slot;
}

// The setters from here to VFM_SetLipTattoosIntensity write one field each and fail only on a null
// handle; no mask or other state is dropped.
int32_t VFM_SetLightIntensity(void* h, int32_t v) { return store(h, &MakeupEngine::catchLightIntensity, v); }
int32_t VFM_SetIrisShineIntensity(void* h, int32_t v) { return store(h, &MakeupEngine::irisShineIntensity, v); }
int32_t VFM_SetEyebrowIntensity(void* h, int32_t v) { return store(h, &MakeupEngine::eyeBrowIntensity, v); }
int32_t VFM_SetEyebrowThickness(void* h, int32_t v) { return store(h, &MakeupEngine::eyeBrowThickness, v); }
int32_t VFM_SetEyeBrowColor(void* h, uint32_t c) { return store(h, &MakeupEngine::eyeBrowColor, c); }
int32_t VFM_SetLashIntensity(void* h, int32_t v) { return store(h, &MakeupEngine::eyeLashIntensity, v); }
int32_t VFM_SetEyeLashColor(void* h, uint32_t c) { return store(h, &MakeupEngine::eyeLashColor, c); }
// Kept as the integer given, not reduced to 0 or 1.
int32_t VFM_EnableLowerEyeLash(void* h, int32_t on) { return store(h, &MakeupEngine::lowerEyeLashOn, on); }
int32_t VFM_SetEyeLineIntensity(void* h, int32_t v) { return store(h, &MakeupEngine::eyeLineIntensity, v); }
int32_t VFM_SetEyeLineColor(void* h, uint32_t c) { return store(h, &MakeupEngine::eyeLineColor, c); }
int32_t VFM_EnableLowerEyeLine(void* h, int32_t on) { return store(h, &MakeupEngine::lowerEyeLineOn, on); }
int32_t VFM_SetLipStickIntensity(void* h, int32_t v) { return store(h, &MakeupEngine::lipStickIntensity, v); }
int32_t VFM_SetLipGlossIntensity(void* h, int32_t v) { return store(h, &MakeupEngine::lipGlossIntensity, v); }
int32_t VFM_SetLipSmoothIntensity(void* h, int32_t v) { return store(h, &MakeupEngine::lipSmoothIntensity, v); }
int32_t VFM_SetLipStickColor(void* h, uint32_t c) { return store(h, &MakeupEngine::lipStickColor, c); }
int32_t VFM_SetLipLineColor(void* h, uint32_t c) { return store(h, &MakeupEngine::lipLineColor, c); }
int32_t VFM_SetLipLineIntensity(void* h, int32_t v) { return store(h, &MakeupEngine::lipLineIntensity, v); }
int32_t VFM_SetLipTattoosIntensity(void* h, int32_t v) { return store(h, &MakeupEngine::lipTattooIntensity, v); }

// Pixels and key points stay the caller's, so they must live for as long as the engine may draw
// with the model.
int32_t VFM_SetLightShape(void* h, const ModelImage* m) { return storeModel(h, &MakeupEngine::catchLightModel, m); }
int32_t VFM_SetEyeBrowModel(void* h, const ModelImage* m) { return storeModel(h, &MakeupEngine::eyeBrowModel, m); }
int32_t VFM_SetUpperEyeLineModel(void* h, const ModelImage* m) {
  return storeModel(h, &MakeupEngine::upperEyeLineModel, m);
}
int32_t VFM_SetLowerEyeLineModel(void* h, const ModelImage* m) {
  return storeModel(h, &MakeupEngine::lowerEyeLineModel, m);
}
int32_t VFM_SetUpperEyeLashModel(void* h, const ModelImage* m) {
  return storeModel(h, &MakeupEngine::upperEyeLashModel, m);
}
int32_t VFM_SetLowerEyeLashModel(void* h, const ModelImage* m) {
  return storeModel(h, &MakeupEngine::lowerEyeLashModel, m);
}

// Needs a lip mode other than 0. Unlike VFM_SetLipModel it accepts mode 3 and keeps the lip mask.
int32_t VFM_SetLipTattoosModel(void* h, const ModelImage* m) {
  if (h == nullptr || m == nullptr) return VFM_ERR_ARG;
  // Reads through the handle, which is why the null test above comes first although storeModel
  // repeats it.
  if (eng(h)->lipMode == 0) return VFM_ERR_NOPTS;
  return storeModel(h, &MakeupEngine::lipTattooModel, m);
}

// Refuses modes 0 and 3 with different codes, leaving model and mask untouched. On success the
// current lip mask is dropped, including one given through VFM_SetLipMask, so set the model before
// the mask.
int32_t VFM_SetLipModel(void* h, const ModelImage* m) {
  if (h == nullptr || m == nullptr) return VFM_ERR_ARG;
  MakeupEngine* e = eng(h);
  if (e->lipMode == 0) return VFM_ERR_NOPTS;
  if (e->lipMode == 3) return VFM_ERR_KEYPTS;
  vfmStoreModel(&e->lipModel, m);
  vfmAreaMaskRelease(e->memMgr, &e->lipMask);
  return VFM_OK;
}

int32_t VFM_EnableAdaptiveLipMask(void* h, int32_t on) {
  if (h == nullptr) return VFM_ERR_ARG;
  MakeupEngine* e = eng(h);
  // Raw values are compared: going from 1 to 2 counts as a change and drops the mask, while
  // repeating the same value keeps it.
  if (on != e->adaptiveLipMask) vfmAreaMaskRelease(e->memMgr, &e->lipMask);
  e->adaptiveLipMask = on;
  return VFM_OK;
}

// Stores a copy of the mask in a buffer from the engine's memory manager, sized by the mask's
// rectangle.
int32_t VFM_SetLipMask(void* h, const AreaMask* mask) {
  if (h == nullptr) return VFM_ERR_ARG;
  MakeupEngine* e = eng(h);
  // A null mask is accepted and changes nothing, so it does not clear the stored one. The pointer
  // test catches the engine's own mask being passed back, whose pixels would otherwise be released
  // before they are copied.
  if (mask == nullptr || mask->pData == e->lipMask.pData) return VFM_OK;
  vfmAreaMaskRelease(e->memMgr, &e->lipMask);
  if (vfmAreaMaskCreate(e->memMgr, &e->lipMask, &mask->rcMask) != 0) {
    // The old mask is already gone here, so a failed allocation leaves the engine with an empty
    // record and no mask.
    e->lipMask = AreaMask{};
    return VFM_ERR_NOMEM;
  }
  vfmAreaMaskCpy(mask, &e->lipMask);
  return VFM_OK;
}

// Allocates room for both points on the first call and reuses it afterwards. Either pointer may be
// null to leave that point as it was; if the first call gives only `b`, the first point is (0, 0).
int32_t VFM_SetCatchLightPos(void* h, const Point* a, const Point* b) {
  if (h == nullptr) return VFM_ERR_ARG;
  MakeupEngine* e = eng(h);
  if (e->pCatchLightPos == nullptr) {
    e->pCatchLightPos = static_cast<Point*>(MMemAlloc(e->memMgr, 2 * sizeof(Point)));
    if (e->pCatchLightPos == nullptr) return VFM_ERR_NOMEM;
    std::memset(e->pCatchLightPos, 0, 2 * sizeof(Point));
  }
  if (a) e->pCatchLightPos[0] = *a;
  if (b) e->pCatchLightPos[1] = *b;
  return VFM_OK;
}

// The getters return pointers to static constants, valid without an engine and not to be freed.
const ModuleVersion* VFM_GetCatchLightVersion(void) { return &kCatchLight; }
const ModuleVersion* VFM_GetEyeBrowVersion(void) { return &kEyeBrow; }
const ModuleVersion* VFM_GetEyeLashVersion(void) { return &kEyeLash; }
const ModuleVersion* VFM_GetEyeLineVersion(void) { return &kEyeLine; }
const ModuleVersion* VFM_GetLipStickVersion(void) { return &kLipStick; }
const ModuleVersion* VFM_GetLipTattoosVersion(void) { return &kLipTattoos; }

}  // extern "C"
