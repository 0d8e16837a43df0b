// Keys of stations and BSSs in the encryption unit. A station's key gets a key
// descriptor, for TKIP and WPI a MIC key descriptor with the same id, for
// AES-CMAC a second key descriptor with the CMAC subkey, and a replay-counter
// record. BSS WEP keys live in the BSS's four default-key slots. Key material is
// never logged.
#include <cstring>

#include "hal_context.h"
#include "hal_dpu.h"
#include "hal_internal.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "hwunits_callees.h"
#include "wlan_crypto.h"

namespace {

tHalDpuDescRecord& rec(tHalMacContext* pMac, uint8_t index) { return pMac->hal.dpu.descriptors[index]; }

void build_wpi_pns(bool group, uint32_t paeRole, uint8_t* tx, uint8_t* rx) {
  for (int i = 0; i < 16; i += 2) {
    tx[i] = 0x36;
    tx[i + 1] = 0x5c;
    rx[i] = 0x36;
    rx[i + 1] = 0x5c;
  }
  rx[0] = 0x37;
  if (group) {
    rx[15] = 0x36;
  } else if (paeRole) {
    tx[15] = 0x37;
    rx[15] = 0x36;
  }
}

// Releases what one descriptor's key records hold (the CMAC subkey included).
void release_records(tHalMacContext* pMac, uint8_t index, uint8_t& keyId, uint8_t& keyId2, uint8_t& micId,
                     uint8_t& rcId) {
  if (rcId != 255) halDpu_ReleaseRCId(pMac, index, rcId);
  if (keyId != 255) halDpu_ReleaseKeyId(pMac, keyId);
  if (keyId2 != 255) halDpu_ReleaseKeyId(pMac, keyId2);
  if (micId != 255) halDpu_ReleaseMicKeyId(pMac, micId);
  keyId = keyId2 = micId = rcId = 255;
}

}  // namespace

uint32_t halKey_CmacSubkey(const uint8_t* key, uint8_t* out) {
  return WLAN_Crypto_CmacSubkey(key, 16, out, 16) == 0 ? 0 : 5;
}

uint32_t halSetPerStaKey(tHalMacContext* pMac, uint8_t dpuIdx, uint8_t staIdx, uint32_t encType, uint32_t rce,
                         uint32_t wce, const uint8_t* startBytes, uint8_t singleTidRc, const uint8_t* key,
                         uint32_t paeRole, uint8_t keyId) {
  uint8_t index = dpuIdx;
  const bool given = dpuIdx != 255;
  if (!given) {
    const uint32_t r = halTable_GetStaDpuIdx(pMac, staIdx, &index);
    if (r != 0) return r;
  }
  bool allocated = false;
  uint8_t newKey = 255, newKey2 = 255, newMic = 255, newRc = 255;
  uint32_t status = 0;
  if (index == 255) {
    status = halDpu_AllocId(pMac, &index);
    if (status != 0) return status;
    allocated = true;
  }
  if (index >= pMac->hal.dpu.count) return 6;
  tHalDpuDescRecord& d = rec(pMac, index);
  // What the descriptor held goes first, so repeated installs reuse the tables.
  if (d.rcId != 255) {
    halDpu_ReleaseRCId(pMac, index, d.rcId);
    d.rcId = 255;
  }
  if (d.keyId != 255) {
    if (encType == eSIR_ED_WPI) halInvalidateStaKey(pMac, d.keyId, encType);
    if (d.ownsKeys) halDpu_ReleaseKeyId(pMac, d.keyId);
    d.keyId = 255;
  }
  if (d.keyId2 != 255) {
    halDpu_ReleaseKeyId(pMac, d.keyId2);
    d.keyId2 = 255;
  }
  if (d.micKeyId != 255) {
    halDpu_ReleaseMicKeyId(pMac, d.micKeyId);
    d.micKeyId = 255;
  }
  do {
    if (encType == eSIR_ED_NONE) break;
    if ((status = halDpu_AllocKeyId(pMac, &newKey)) != 0) break;
    if (encType == eSIR_ED_WPI && newKey != keyId && !given)
      HAL_LOG(pMac, 2, "Pelmo 1.0 WAPI keyid(%d) must match keyIdx(%d)\n", newKey, keyId);
    if (encType != eSIR_ED_WEP40 && encType != eSIR_ED_WEP104)
      HAL_LOG(pMac, 2, "HAL Set keyIdx (%d) encType(%d) key = \n", keyId, encType);
    if ((status = halDpu_SetKeyDescriptor(pMac, newKey, encType, key)) != 0) break;
    if (encType == eSIR_ED_AES_128_CMAC) {
      uint8_t k1[16];
      if ((status = halDpu_AllocKeyId(pMac, &newKey2)) != 0) break;
      if ((status = halKey_CmacSubkey(key, k1)) == 0)
        status = halDpu_SetKeyDescriptor(pMac, newKey2, eSIR_ED_CCMP, k1);
      std::memset(k1, 0, sizeof k1);
      if (status != 0) break;
    }
    if (encType == eSIR_ED_TKIP) {
      if ((status = halDpu_AllocMicKeyId(pMac, &newMic, newKey)) != 0) break;
      if ((status = halDpu_SetMicKeyDescriptor(pMac, newMic, key, paeRole)) != 0) break;
    }
    if (encType == eSIR_ED_WPI) {
      if ((status = halDpu_AllocMicKeyId(pMac, &newMic, newKey)) != 0) {
        HAL_LOG(pMac, 2, " failed to allocate WPI MIC key descriptor\n");
        break;
      }
      HAL_LOG(pMac, 2, "  HAL Set WPI MickeyIdx (%d) encType(%d) key = \n", newMic, encType);
      if ((status = halDpu_SetWPIMicKeyDescriptor(pMac, newMic, key + 16)) != 0) break;
    }
    if ((status = halDpu_AllocRCId(pMac, encType, &newRc)) != 0) break;
    if (encType == eSIR_ED_WPI) {
      uint8_t tx[16], rx[16];
      build_wpi_pns(given, paeRole, tx, rx);
      HAL_LOG(pMac, 2, "  HAL Set WAPI RCIdx (%d) encType(%d)TX = %02x..%02x RX = %02x..%02x\n", newRc, encType, tx[0],
              tx[15], rx[0], rx[15]);
      status = halDpu_SetWAPIRCDescriptor(pMac, newRc, tx, rx);
    } else {
      status = halDpu_SetRCDescriptor(pMac, newRc, rce, wce, startBytes);
    }
  } while (false);
  if (status == 0) {
    HAL_LOG(pMac, 3,
            "Trying to set DPU descriptor for STA Id %d: \nDPU - %d, ENC Type - %d, PAE Role - %d, \nKEY Id - %d, "
            "MICKEY Id - %d, RC Id - %d, \nRCE - %d, WCE - %d\n",
            staIdx, index, encType, paeRole, newKey, newMic, newRc, rce, wce);
    status = halDpu_SetDescriptorAttributes(pMac, index, encType, newKey, newKey2, newMic, newRc, singleTidRc, keyId, 0,
                                            given ? 1 : 0);
    if (status == 0) return 0;
  }
  // Roll back everything this call obtained.
  if (allocated) halDpu_ResetReplayCounterEntry(pMac, index);
  release_records(pMac, index, newKey, newKey2, newMic, newRc);
  d.keyId = d.keyId2 = d.micKeyId = d.rcId = 255;
  return status;
}

namespace {
// The BSS entry that holds the BSS's default keys, or null for a BSS not in use.
tHalBssEntry* key_bss(tHalMacContext* pMac, uint8_t bssIdx) {
  return halTable_IsBssValid(pMac, bssIdx) == 0 ? halBssTableGetBssInfo(bssIdx) : nullptr;
}
}  // namespace

uint32_t halKey_SetBssKeyDesc(tHalMacContext* pMac, uint8_t bssIdx, uint32_t encType, uint8_t slot,
                              const uint8_t* key) {
  if (slot >= 4) return 6;
  tHalBssEntry* b = key_bss(pMac, bssIdx);
  if (!b) return 7;
  if (b->keyIds[slot] != 255) halDpu_ReleaseKeyId(pMac, b->keyIds[slot]);
  b->keyIds[slot] = 255;
  b->encType = encType;
  uint32_t status = 0;
  if (encType == eSIR_ED_WEP40 || encType == eSIR_ED_WEP104) {
    uint8_t id = 255;
    status = halDpu_AllocKeyId(pMac, &id);
    if (status == 0) {
      status = halDpu_SetKeyDescriptor(pMac, id, encType, key);
      if (status == 0)
        b->keyIds[slot] = id;
      else
        halDpu_ReleaseKeyId(pMac, id);
    }
  }
  return status;
}

uint32_t halInvalidateBssWepKey(tHalMacContext* pMac, uint8_t bssIdx, uint32_t encType, uint8_t slot) {
  if (slot >= 4) return 6;
  if (encType != eSIR_ED_WEP40 && encType != eSIR_ED_WEP104) return 0;
  const tHalBssEntry* b = key_bss(pMac, bssIdx);
  return halInvalidateStaKey(pMac, b ? b->keyIds[slot] : 255, encType);
}

uint32_t halInvalidateStaKey(tHalMacContext* pMac, uint8_t keyId, uint32_t encType) {
  const uint8_t zero[32] = {};
  const uint32_t r = halDpu_SetKeyDescriptor(pMac, keyId, encType ? encType : eSIR_ED_CCMP, zero);
  if (r != 0) HAL_LOG(pMac, 2, "Unable to invalidate buffer\n");
  return r;
}

uint32_t halKey_SetStaWepKeys(tHalMacContext* pMac, uint8_t staIdx, uint32_t encType, uint8_t defaultKeyId) {
  if (defaultKeyId >= 4) return 19;
  uint8_t bss = 2, dpuIdx = 255;
  uint32_t r = halTable_GetBssIndexForSta(pMac, &bss, staIdx);
  if (r != 0) return r;
  const tHalBssEntry* b = key_bss(pMac, bss);
  if (!b || b->keyIds[defaultKeyId] == 255) return 19;
  if ((r = halTable_GetStaDpuIdx(pMac, staIdx, &dpuIdx)) != 0) return r;
  return halDpu_SetWepKeys(pMac, dpuIdx, encType, defaultKeyId, b->keyIds);
}
