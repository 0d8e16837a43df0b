// The feature-capability exchange: the host's and the firmware's 128-bit
// bitmaps and their bit queries.
#pragma once

#include <cstdint>

struct tHalMacContext;

constexpr uint32_t HAL_FEAT_CAPS_RSP_LEN = 24;
constexpr uint32_t HAL_FW_FEATURE_COUNT = 41;
extern const uint8_t halFwFeatureList[HAL_FW_FEATURE_COUNT];

uint32_t halInitFwFeatureCapabilities(tHalMacContext* pMac);
uint32_t halMsg_ExcFeatCaps(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halMsg_ExcFeatCapsRsp(tHalMacContext* pMac, uint32_t status);
uint32_t halMsg_GetFwWlanFeatCaps(uint32_t bit);
uint32_t halMsg_GetHostWlanFeatCaps(uint32_t bit);
void halFreeFeatureCapabilities(void);
void halSetFeatCapsBits(uint32_t* bitmap, const uint8_t* list, uint32_t count);
