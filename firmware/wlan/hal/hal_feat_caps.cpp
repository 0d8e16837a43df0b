// The capability bitmaps of host and firmware, kept from the exchange until the
// HAL stops.
#include "hal_feat_caps.h"

#include <cstring>

#include "hal_chip_info.h"
#include "hal_context.h"
#include "hal_internal.h"
#include "hal_msg.h"
#include "hal_callees.h"
#include "wlan_pal.h"

using hal_bytes::ld32;
using hal_bytes::st16;
using hal_bytes::st32;

namespace {

struct Caps {
  uint32_t* host;
  uint32_t* fw;
} g_caps;

uint32_t query(const uint32_t* bitmap, uint32_t bit) {
  if (!bitmap) {
    HAL_LOG(halGetMacContext(), 2, "Caps exchange feature NOT supported. Return NOT SUPPORTED for %u feature\n", bit);
    return 0;
  }
  if (bit > 127) return 0;
  return bitmap[bit / 32] >> (bit % 32) & 1;
}

void clear_bit(uint32_t* bitmap, uint32_t bit) { bitmap[bit / 32] &= ~(1u << (bit % 32)); }

}  // namespace

const uint8_t halFwFeatureList[HAL_FW_FEATURE_COUNT] = {0,  1,  2,  3,  4,  5,  6,  7,  9,  10, 12, 13, 14, 19,
                                                        20, 21, 22, 8,  23, 27, 24, 32, 26, 28, 29, 30, 31, 34,
                                                        33, 35, 36, 37, 39, 40, 41, 42, 43, 44, 47, 48, 46};

void halSetFeatCapsBits(uint32_t* bitmap, const uint8_t* list, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i)
    if (list[i] < 128) bitmap[list[i] / 32] |= 1u << (list[i] % 32);
}

uint32_t halInitFwFeatureCapabilities(tHalMacContext* pMac) {
  if (!g_caps.fw) {
    void* mem = nullptr;
    if (palAllocateMemory(&mem, 16) != PAL_STATUS_SUCCESS || !mem) {
      HAL_LOG(pMac, 2, "Memory Allocation Failed for FW caps bitmap!");
      return 28;
    }
    g_caps.fw = static_cast<uint32_t*>(mem);
  }
  std::memset(g_caps.fw, 0, 16);
  halSetFeatCapsBits(g_caps.fw, halFwFeatureList, HAL_FW_FEATURE_COUNT);
  if (!rfIs11acSupported()) {
    clear_bit(g_caps.fw, 2);
    clear_bit(g_caps.fw, 41);
  }
  uint16_t rf = ChipInfo_GetRfChipId();
  if (rf != 0x0400 && !(rf & 0x4000)) clear_bit(g_caps.fw, 34);
  return 0;
}

uint32_t halMsg_ExcFeatCaps(tHalMacContext* pMac, void* msg, uint32_t len) {
  // The bitmap must lie inside what arrived.
  if (len < 24) {
    HAL_LOG(pMac, 2, "Invalid message length %d", len);
    palFreeCommandBuff(msg);
    return 5;
  }
  if (!g_caps.host) {
    void* mem = nullptr;
    if (palAllocateMemory(&mem, 16) != PAL_STATUS_SUCCESS || !mem) {
      HAL_LOG(pMac, 2, "Memory Allocation Failed for Host caps bitmap!");
      palFreeCommandBuff(msg);
      return 28;
    }
    g_caps.host = static_cast<uint32_t*>(mem);
  }
  const auto* p = static_cast<const uint8_t*>(msg) + 8;
  for (int i = 0; i < 4; ++i) g_caps.host[i] = ld32(p + 4 * i);
  HAL_LOG(pMac, 4, "bit 0 - %x %x %x %x - bit 128\n", g_caps.host[0], g_caps.host[1], g_caps.host[2], g_caps.host[3]);
  palFreeCommandBuff(msg);
  if (WLANWMI_ShouldSendHalRsp() == 1) halMsg_ExcFeatCapsRsp(pMac, 0);
  return 0;
}

uint32_t halMsg_ExcFeatCapsRsp(tHalMacContext* pMac, uint32_t) {
  if (halInitFwFeatureCapabilities(pMac) != 0) {
    HAL_LOG(pMac, 2, "FW capability initialization failed!");
    return 28;
  }
  void* mem = nullptr;
  if (palAllocateCommandBuff(&mem, HAL_FEAT_CAPS_RSP_LEN) != PAL_STATUS_SUCCESS || !mem) {
    HAL_LOG(pMac, 2, "Memory Allocation Failed!");
    return 28;
  }
  HAL_LOG(pMac, 4, "bit 0 - %x %x %x %x - bit 128\n", g_caps.fw[0], g_caps.fw[1], g_caps.fw[2], g_caps.fw[3]);
  auto* m = static_cast<uint8_t*>(mem);
  std::memset(m, 0, HAL_FEAT_CAPS_RSP_LEN);
  st16(m, 176);
  st32(m + 4, HAL_FEAT_CAPS_RSP_LEN);
  for (int i = 0; i < 4; ++i) st32(m + 8 + 4 * i, g_caps.fw[i]);
  uint32_t r = halSendUmacMsg(pMac, m, HAL_FEAT_CAPS_RSP_LEN);
  if (r != 0) {
    HAL_LOG(pMac, 2, "Sending FW capability as part of exchange req failed");
    palFreeCommandBuff(m);
  }
  return r;
}

uint32_t halMsg_GetFwWlanFeatCaps(uint32_t bit) { return query(g_caps.fw, bit); }
uint32_t halMsg_GetHostWlanFeatCaps(uint32_t bit) { return query(g_caps.host, bit); }

void halFreeFeatureCapabilities(void) {
  if (g_caps.host) palFreeMemory(g_caps.host);
  if (g_caps.fw) palFreeMemory(g_caps.fw);
  g_caps = Caps{};
}
