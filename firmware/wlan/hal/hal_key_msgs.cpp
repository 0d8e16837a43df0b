// The key messages: BSS (group) and station (pairwise) keys and their removals,
// the key block of a BSS set-up, and the set-key-done job of the link manager.
// No key byte and nothing derived from one is ever logged; the requests are
// wiped before they are released.
#include <cstring>

#include "hal_context.h"
#include "hal_internal.h"
#include "hal_life.h"
#include "hal_ps_offload.h"
#include "hal_life_internal.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "hal_pwrsave_links.h"
#include "hal_callees.h"
#include "wlan_pal.h"

using hal_bytes::st16;
using hal_bytes::st32;

namespace {

// Turns the host's key requests into key descriptors, DPU descriptor and station table updates,
// then reports the outcome. A set request is checked before its keys are read, its key bytes are
// inverted when both_caps reports that capability, the keys are installed, a set-key-done job may
// be posted, and the response goes out before the buffer is released. Station keys pass through
// halKey_InstallStaKeys both for the host message and for a BSS set-up. install_bss_wep stores the
// default WEP index per BSS in hal.life.defWepIdx, and the later steps that bind WEP keys read it
// from there.
constexpr uint32_t kSetKeyDoneJob = 35;
constexpr uint16_t kSetKeyDoneMsg = 54;
constexpr uint32_t kCapInvertedKeys = 46;
// Stands in for a receive counter where the record's keyRsc is not used: unencrypted stations and
// non-WEP BSS keys.
const uint8_t kZeroSeq[16] = {};

bool is_wep(uint32_t encType) { return encType == 1 || encType == 2; }

// Must pass before a record is used, because keyLength and the record count come from the request.
// A count above HAL_MAX_KEYS is refused before the loop, so the loop cannot run past the key
// array.
uint32_t check_keys(const tHalKeyRecord* keys, uint32_t count) {
  if (count > HAL_MAX_KEYS) return 5;
  for (uint32_t i = 0; i < count; ++i)
    if (keys[i].keyLength > HAL_MAX_KEY_LEN) return 5;
  return 0;
}

void wipe_and_free(void* msg, uint32_t len) {
  palFillMemory(msg, len, 0);
  palFreeCommandBuff(msg);
}

// Set-key responses are sent in host mode only, while the removal handlers pass setKey as false
// and so answer in either mode.
void answer(tHalMacContext* pMac, uint16_t type, uint32_t status, bool setKey, const char* failed) {
  if (setKey && !hal_life::host_mode()) return;
  hal_life::send_status(pMac, type, HAL_STATUS_RSP_LEN, status, nullptr, 0, failed);
}

// The BSS default keys from the records; the one with direction 3 sets the index.
uint32_t install_bss_wep(tHalMacContext* pMac, uint8_t bssIdx, uint32_t encType, const tHalKeyRecord* keys,
                         uint32_t count, bool ap) {
  // Stops at the first descriptor that fails; those already written stay in place and the caller
  // gets the error.
  for (uint32_t i = 0; i < count; ++i) {
    if (ap && keys[i].keyDirection == 3) {
      pMac->hal.life.defWepIdx[bssIdx] = keys[i].keyId;
      HAL_LOG(pMac, 2, "Default WEP keyId=%d\n", keys[i].keyId);
    }
    // The mask maps the key id to one of four WEP slots, so an id of 6 lands in slot 2.
    const uint32_t r = halKey_SetBssKeyDesc(pMac, bssIdx, encType, keys[i].keyId & 3, keys[i].key);
    if (r != 0) return r;
  }
  return 0;
}

// Invalidates the key descriptor that a DPU descriptor points at.
uint32_t invalidate_dpu_key(tHalMacContext* pMac, uint8_t dpu, uint32_t encType) {
  // Two steps are needed because tables hand out DPU indexes, while invalidation wants the key
  // descriptor behind them. A failed lookup returns early, so the placeholder 255 is never passed
  // on.
  uint8_t keyDesc = 255;
  const uint32_t status = halDpu_GetKeyDescIdx(pMac, dpu, &keyDesc);
  return status != 0 ? status : halInvalidateStaKey(pMac, keyDesc, encType);
}

}  // namespace

// XOR with 0xff is its own inverse, so 0x3c becomes 0xc3 and a second call would restore 0x3c; it
// must therefore run once per request. Both loops are also capped by the array limits, whatever
// count and keyLength say.
void halKey_InvertKeyBytes(tHalKeyRecord* records, uint32_t count) {
  for (uint32_t i = 0; i < count && i < HAL_MAX_KEYS; ++i)
    for (uint32_t k = 0; k < records[i].keyLength && k < HAL_MAX_KEY_LEN; ++k) records[i].key[k] ^= 0xff;
}

uint32_t halMsg_sendSetKeyDoneMsg(tHalMacContext* pMac, uint8_t bssIdx, uint8_t encType) {
  uint8_t job[128] = {};
  job[0] = kSetKeyDoneJob;
  // The record starts four bytes into the job. Its length of 10 covers the type and padding (4),
  // the length word (4), the BSS index and the encryption type (1 each).
  uint8_t* rec = job + 4;
  st16(rec, kSetKeyDoneMsg);
  st32(rec + 4, 10);
  rec[8] = bssIdx;
  rec[9] = encType;
  if (slmJobPost(job, 1) != 0) {
    HAL_LOG(pMac, 2, "RWLANFW_JOB_SET_KEYDONE_MSG slmJobPost Failed");
    return 5;
  }
  return 0;
}

// The station-key steps shared by the set-station-key message and the key block
// of a BSS set-up; the result is in `status`, the return value says whether the
// set-key-done job is due.
uint32_t halKey_InstallStaKeys(tHalMacContext* pMac, tHalSetStaKeyParams* k, uint32_t* status) {
  const uint8_t sta = static_cast<uint8_t>(k->staIdx);
  // The station is marked authenticated before any key is written, and a refusal ends the
  // installation with no key touched.
  if ((*status = halTable_SetStaAuthState(pMac, sta, 1)) != 0) {
    HAL_LOG(pMac, 2, "Unable to set STAID %d to Authenticated state.\n", sta);
    return 0;
  }
  // HAL_NUM_BSSID means "no BSS known"; the later steps that index by BSS test for it, and role
  // falls back to 0.
  uint8_t bss = HAL_NUM_BSSID;
  halTable_GetBssIndexForSta(pMac, &bss, sta);
  const uint8_t role = bss < HAL_NUM_BSSID ? halGetBssSystemRole(pMac, bss) : 0;
  bool perSta = true;
  if (is_wep(k->encType)) {
    uint8_t def = k->defWEPIdx;
    // With wepType 0, no default index given (255) and role 1, the records become the BSS default
    // keys, and the index is the one install_bss_wep has just recorded or an earlier one.
    if (k->wepType == 0 && k->defWEPIdx == 255 && role == 1 && bss < HAL_NUM_BSSID) {
      if ((*status = install_bss_wep(pMac, bss, k->encType, k->key, HAL_MAX_KEYS, true)) != 0) return 0;
      def = pMac->hal.life.defWepIdx[bss];
    }
    halRxp_UpdateEntry(pMac, sta, 2, 1);
    if (k->wepType == 0) {
      perSta = false;
      // Skips the case above, whose keys are already in the BSS descriptors. Here empty records
      // are passed over, so their slots keep what they had.
      if (bss < HAL_NUM_BSSID && !(k->defWEPIdx == 255 && role == 1)) {
        for (const tHalKeyRecord& r : k->key) {
          if (r.keyLength == 0) continue;
          if ((*status = halKey_SetBssKeyDesc(pMac, bss, k->encType, r.keyId & 3, r.key)) != 0) return 0;
        }
      }
      // An index still at 255 falls back to slot 0. A station bound to the shared WEP keys needs
      // no key of its own, hence perSta is false.
      if ((*status = halKey_SetStaWepKeys(pMac, sta, k->encType, def == 255 ? 0 : def)) != 0) return 0;
    }
  }
  if (perSta) {
    // Only the first record supplies a per-station key. Type 0 still makes the call, with no key
    // and a zero counter.
    const tHalKeyRecord& r = k->key[0];
    if (k->encType == 0)
      *status = halSetPerStaKey(pMac, 255, sta, 0, 0, 0, kZeroSeq, k->singleTidRc, nullptr, 0, 0);
    else
      *status = halSetPerStaKey(pMac, 255, sta, k->encType, 0, 0, r.keyRsc, k->singleTidRc, r.key, r.paeRole, r.keyId);
    if (*status != 0) return 0;
  }
  if (bss < HAL_NUM_BSSID && halGetBssPersona(pMac, bss) == 0) {
    uint8_t self = 255;
    if (halTable_GetBssSelfStaIdxForBss(pMac, bss, &self) == 0) if (PwrSave_UpdatePeriodicTxPtrn) PwrSave_UpdatePeriodicTxPtrn(self);
  }
  if ((*status = halTable_SetStaEncType(pMac, sta, k->encType)) != 0) {
    HAL_LOG(pMac, 2, "Unable to record the encryption type of sta %d", sta);
    return 0;
  }
  // A failure here is logged but does not change the status, so the key installation still counts
  // as done.
  if (k->encType != 0 && halGetDriverTypeByte(pMac) != 0 && halAdu_UpdateUmaDescForPrivacy(pMac, sta) != 0)
    HAL_LOG(pMac, 2, "UMA privacy update failed for sta %d", sta);
  uint8_t type = 255;
  if (halTable_GetStaType(pMac, sta, &type) == 0 && type == 4 && slmTdlsKeySet) slmTdlsKeySet(sta);
  const uint8_t persona = bss < HAL_NUM_BSSID ? halGetBssPersona(pMac, bss) : 0;
  // The job is due for types 0 to 2, and for other types only when role is 1 and persona is 3. The
  // early exits above return 0, so a failed installation never asks for it.
  return (k->encType <= 2 || (role == 1 && persona == 3)) ? 1 : 0;
}

// The variant for a key block inside a BSS set-up: it sends no response and neither inverts, wipes
// nor frees the block, which stays with the caller.
uint32_t halMsg_ExtBssSetStaKey(tHalMacContext* pMac, tHalSetStaKeyParams* keys) {
  if (check_keys(keys->key, HAL_MAX_KEYS) != 0) return 5;
  uint32_t status = 0;
  const bool done = halKey_InstallStaKeys(pMac, keys, &status) != 0;
  uint8_t bss = HAL_NUM_BSSID;
  halTable_GetBssIndexForSta(pMac, &bss, static_cast<uint8_t>(keys->staIdx));
  if (status == 0 && done) halMsg_sendSetKeyDoneMsg(pMac, bss, static_cast<uint8_t>(keys->encType));
  return status;
}

uint32_t halMsg_SetBssKey(tHalMacContext* pMac, void* msg, uint32_t len) {
  auto* req = static_cast<tHalSetBssKeyReq*>(msg);
  // The length test comes first so that a short message is never inspected. An internal request
  // skips the inversion, the set-key-done job and the host response.
  const bool internal = len >= HAL_SET_BSSKEY_LEN && halPS_CheckInternalSetKeyRequest(pMac, msg, len) != 0;
  uint32_t status = 0;
  if (len < HAL_SET_BSSKEY_LEN || check_keys(req->key, req->numKeys) != 0) {
    HAL_LOG(pMac, 2, "Incorrect set BSS key request, length %d", len);
    status = 5;
  }
  // bssIdx is read only once the length has been accepted.
  const uint8_t bss = status == 0 ? req->bssIdx : HAL_NUM_BSSID;
  if (status == 0 && halTable_IsBssValid(pMac, bss) != 0) status = 16;
  if (status == 0) {
    if (!internal && hal_life::both_caps(kCapInvertedKeys)) halKey_InvertKeyBytes(req->key, req->numKeys);
    const uint8_t role = halGetBssSystemRole(pMac, bss);
    const uint32_t defKey = role == 2 ? 0 : 255;
    const uint32_t enc = req->encType;
    if (is_wep(enc)) {
      status = install_bss_wep(pMac, bss, enc, req->key, req->numKeys, role == 1);
      if (status == 0) {
        uint8_t dpu = 255;
        halTable_GetBssDpuIdx(pMac, bss, &dpu);
        // Only role 1 uses the recorded default index; the other roles transmit with slot 0. The
        // descriptors must be written first, since the DPU is then given the BSS's keyIds.
        const uint8_t def = role == 1 ? pMac->hal.life.defWepIdx[bss] : 0;
        status = halDpu_SetWepKeys(pMac, dpu, enc, def, halBssTableGetBssInfo(bss)->keyIds);
      }
    } else if (enc >= 3 && enc <= 6 && req->numKeys >= 1) {
      uint8_t dpu = 255;
      // Type 6 goes to the management DPU descriptor, types 3 to 5 to the ordinary one of the BSS.
      if (enc == 6)
        halTable_GetBssMgmtDpuIdx(pMac, bss, &dpu);
      else
        halTable_GetBssDpuIdx(pMac, bss, &dpu);
      const tHalKeyRecord& r = req->key[0];
      status = halSetPerStaKey(pMac, dpu, 0, enc, defKey, 0, kZeroSeq, req->singleTidRc, r.key, r.paeRole, r.keyId);
    }
    if (status == 0 && enc != 0) {
      bool post = true;
      uint8_t bssSta = 255;
      if ((role == 1 || role == 2 || role == 4 || role == 5) && halTable_GetStaIndexForBss(pMac, bss, &bssSta) == 0) {
        const uint32_t r = halTable_SetStaEncType(pMac, bssSta, enc);
        if (r != 0) {
          HAL_LOG(pMac, 2, "Unable to record the encryption type of sta %d", bssSta);
          status = r;
          // If the BSS station's type cannot be recorded, the job is held back and the response
          // carries that error.
          post = false;
        }
      }
      if (post && !internal) halMsg_sendSetKeyDoneMsg(pMac, bss, static_cast<uint8_t>(enc));
    }
  }
  if (internal)
    HAL_LOG(pMac, 2, "Internal set BSS key done, status %d", status);
  else
    answer(pMac, 25, status, true, "%s: %d: WLAN_HAL_SET_BSSKEY_RSP send Failed");
  wipe_and_free(msg, len);
  return status;
}

uint32_t halMsg_SetStaKey(tHalMacContext* pMac, void* msg, uint32_t len) {
  auto* req = static_cast<tHalSetStaKeyReq*>(msg);
  uint32_t status = 0;
  if (len < HAL_SET_STAKEY_LEN || check_keys(req->body.key, HAL_MAX_KEYS) != 0) {
    HAL_LOG(pMac, 2, "Incorrect set STA key request, length %d", len);
    answer(pMac, 27, 5, true, "%s: %d: WLAN_HAL_SET_STAKEY_RSP send Failed");
    wipe_and_free(msg, len);
    return 5;
  }
  if (hal_life::both_caps(kCapInvertedKeys)) halKey_InvertKeyBytes(req->body.key, HAL_MAX_KEYS);
  // Queue 3 is held while the keys change. No return may be added before the matching enable
  // below, or the queue would stay stopped.
  halBmu_SetWqDequeueEnable(pMac, 3, 0);
  const bool done = halKey_InstallStaKeys(pMac, &req->body, &status) != 0;
  if (status == 0 && done) {
    uint8_t bss = HAL_NUM_BSSID;
    halTable_GetBssIndexForSta(pMac, &bss, static_cast<uint8_t>(req->body.staIdx));
    halMsg_sendSetKeyDoneMsg(pMac, bss, static_cast<uint8_t>(req->body.encType));
  }
  halBmu_SetWqDequeueEnable(pMac, 3, 1);
  answer(pMac, 27, status, true, "%s: %d: WLAN_HAL_SET_STAKEY_RSP send Failed");
  wipe_and_free(msg, len);
  return status;
}

uint32_t halMsg_RemoveBssKey(tHalMacContext* pMac, void* msg, uint32_t len) {
  const auto* req = static_cast<const tHalRemoveBssKeyReq*>(msg);
  uint32_t status = 5;
  if (len >= sizeof(tHalRemoveBssKeyReq)) {
    uint8_t dpu = 255;
    status = halTable_GetBssDpuIdx(pMac, req->bssIdx, &dpu);
    if (status != 0) {
      // The DPU lookup precedes both branches, so a BSS without one fails even for shared WEP
      // keys, which are removed by slot instead.
      HAL_LOG(pMac, 2, "Unable to get Bssidx\n");
    } else if (is_wep(req->encType) && req->wepType == 0) {
      status = halInvalidateBssWepKey(pMac, req->bssIdx, req->encType, req->keyId & 3);
    } else {
      status = invalidate_dpu_key(pMac, dpu, req->encType);
    }
  }
  // The request is gone from here on; only the local status may be used for the answer.
  palFreeCommandBuff(msg);
  answer(pMac, 29, status, false, "%s: %d: WLAN_HAL_RMV_BSSKEY_RSP send Failed");
  return status;
}

uint32_t halMsg_RemoveStaKey(tHalMacContext* pMac, void* msg, uint32_t len) {
  const auto* req = static_cast<const tHalRemoveStaKeyReq*>(msg);
  uint32_t status = 5;
  if (len >= sizeof(tHalRemoveStaKeyReq)) {
    uint8_t dpu = 255;
    const uint8_t sta = static_cast<uint8_t>(req->staIdx);
    // Picks the station's own or its broadcast DPU descriptor; the removal is then the same for
    // both.
    if (req->unicast) {
      status = halTable_GetStaDpuIdx(pMac, sta, &dpu);
      if (status != 0) HAL_LOG(pMac, 2, "Unable to get station DPU index");
    } else {
      status = halTable_GetStaBcastDpuIdx(pMac, sta, &dpu);
      if (status != 0) HAL_LOG(pMac, 2, "Unable to get station's Broadcast  DPU index");
    }
    if (status == 0) status = invalidate_dpu_key(pMac, dpu, req->encType);
  }
  palFreeCommandBuff(msg);
  answer(pMac, 31, status, false, "%s: %d: WLAN_HAL_RMV_STAKEY_RSP send Failed");
  return status;
}
