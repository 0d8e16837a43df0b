// The encrypted-data test: a temporary DPU descriptor, key and replay counter for
// one frame, the frame handed to the transmit path, and the encrypted bytes back to
// the host with their CRC-32. The key reaches only the DPU: it is never logged, and
// the request's copy is wiped before the request goes back to its pool.
#include "hal_disa.h"

#include <array>
#include <cstring>

#include "hal_context.h"
#include "hal_core.h"
#include "hal_dpu.h"
#include "hal_internal.h"
#include "hal_mem_map.h"
#include "hal_msg.h"
#include "hal_slm_if.h"
#include "hal_pwrsave_links.h"
#include "wlan_log.h"
#include "wlan_pal.h"

using hal_bytes::ld16;
using hal_bytes::st16;
using hal_bytes::st32;

tHalDisaState gHalDisa = {255, 255, 255, 0, 0, 0};

namespace {

constexpr const char kLogSource[] = "halDisa";
constexpr uint32_t kTidAt = 39, kKeySlotAt = 51, kKeyAt = 76, kPnAt = 280, kPayloadLenAt = 286;
constexpr uint32_t kKeyLen = 16, kPnLen = 6;

// The table of the reflected polynomial 0xEDB88320, computed by the compiler.
constexpr std::array<uint32_t, 256> make_crc_table() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[i] = c;
  }
  return t;
}
constexpr std::array<uint32_t, 256> kCrcTable = make_crc_table();
static_assert(kCrcTable[1] == 0x77073096u, "the IEEE 802.3 table");

void release(tHalMacContext* pMac) {
  tHalDisaState& s = gHalDisa;
  if (s.dpuIdx != 255) halDpu_ResetReplayCounterEntry(pMac, s.dpuIdx);
  if (s.keyId != 255) halDpu_ReleaseKeyId(pMac, s.keyId);
  if (s.rcId != 255) halDpu_ReleaseRCId(pMac, s.dpuIdx, s.rcId);
  s.dpuIdx = s.keyId = s.rcId = 255;
}

// The 1614-byte failure response of a request refused while a test runs: the
// running test's state is left alone.
void send_refusal(tHalMacContext* pMac) {
  void* mem = nullptr;
  ++gHalDisa.disa_error;
  if (palAllocateCommandBuff(&mem, HAL_DISA_RSP_LEN) != PAL_STATUS_SUCCESS || !mem) {
    HAL_LOG(pMac, 2, "Memory Allocation Failed!");
    return;
  }
  auto* m = static_cast<uint8_t*>(mem);
  std::memset(m, 0, HAL_DISA_RSP_LEN);
  st16(m, WLAN_HAL_ENCRYPT_DATA_RSP);
  st32(m + 4, HAL_DISA_RSP_LEN);
  st32(m + 8, 5);
  if (halSendUmacMsg(pMac, m, HAL_DISA_RSP_LEN) != 0) {
    HAL_LOG(pMac, 2, "Set Encrypt data Rsp send Failed");
    palFreeCommandBuff(m);
  }
}

void free_request(void* msg, uint32_t len) {
  if (len >= kKeyAt + kKeyLen) std::memset(static_cast<uint8_t*>(msg) + kKeyAt, 0, kKeyLen);
  palFreeCommandBuff(msg);
}

}  // namespace

uint32_t halDisa_Crc32(uint32_t n, const uint8_t* data) {
  uint32_t c = 0xFFFFFFFFu;
  for (uint32_t i = 0; i < n; ++i) c = kCrcTable[(c ^ data[i]) & 0xff] ^ (c >> 8);
  return ~c;
}

uint32_t halPrepareHWForDisa(tHalMacContext* pMac, uint32_t encType, const uint8_t* key, uint8_t keySlot,
                             const uint8_t* packetNumber, uint8_t tid) {
  tHalDisaState& s = gHalDisa;
  s.dpuIdx = s.keyId = s.rcId = 255;
  HAL_LOG(pMac, 4, "halPrepareHWForDisa \n");
  uint32_t r = halDpu_AllocId(pMac, &s.dpuIdx);
  if (r != 0) {
    s.dpuIdx = 255;
    HAL_LOG(pMac, 2, "halDpu_AllocId failed\n");
    return r;
  }
  if ((r = halDpu_AllocKeyId(pMac, &s.keyId)) != 0) {
    s.keyId = 255;
    HAL_LOG(pMac, 2, "halDpu_AllocKeyId failed\n");
    release(pMac);
    return r;
  }
  if ((r = halDpu_AllocRCId(pMac, encType, &s.rcId)) != 0) {
    s.rcId = 255;
    HAL_LOG(pMac, 2, "halDpu_AllocRCId failed\n");
    release(pMac);
    return r;
  }
  if ((r = halDpu_SetKeyDescriptor(pMac, s.keyId, encType, key)) != 0) {
    HAL_LOG(pMac, 2, "halDpu_SetKeyDescriptor failed\n");
    release(pMac);
    return r;
  }
  // The frame goes out with the requested number: the counter holds the one before.
  uint64_t pn = 0;
  for (uint32_t i = 0; i < kPnLen; ++i) pn |= static_cast<uint64_t>(packetNumber[i]) << (8 * i);
  pn = (pn - 1) & 0xFFFFFFFFFFFFull;
  tHalDpuRcRecord& rc = pMac->hal.dpu.replayCounters[s.rcId];
  uint8_t* e = rc.entries[tid & 0xf];
  std::memset(e, 0, 16);
  for (uint32_t i = 0; i < kPnLen; ++i) e[i] = static_cast<uint8_t>(pn >> (8 * i));
  const uint32_t slot = (rc.baseSlot + (tid & 0xf)) % 256;
  if (halWriteDeviceMemory(halMemMap_Get(pMac, MEMMAP_REPLAY) + 4096u * rc.page + 16u * slot, e, 16) != 0) {
    release(pMac);
    return 5;
  }
  r = halDpu_SetDescriptorAttributes(pMac, s.dpuIdx, encType, s.keyId, 255, 255, s.rcId, 0, keySlot, 0, 0);
  if (r != 0) release(pMac);
  return r;
}

uint32_t halMsg_EncryptDataReq(tHalMacContext* pMac, void* msg, uint32_t len) {
  auto* m = static_cast<uint8_t*>(msg);
  tHalDpuState& d = pMac->hal.dpu;
  if (d.encryptRspPending) {
    // One test at a time: the running one keeps its resources and its answer.
    HAL_LOG(pMac, 2, "Encrypt data request while a test runs: refused");
    send_refusal(pMac);
    free_request(msg, len);
    return 5;
  }
  d.encryptRspPending = 1;
  ++gHalDisa.disa_input;
  WLAN_LOG(WLAN_MODULE_HAL, 2, "pMac->disa_input %d", gHalDisa.disa_input);
  if (len < HAL_DISA_REQ_MIN) {
    HAL_LOG(pMac, 2, "Encrypt data request of %d bytes refused", len);
    halMsg_EncryptDataRsp(pMac, nullptr, 0);
    free_request(msg, len);
    return 5;
  }
  const uint16_t payload = ld16(m + kPayloadLenAt);
  if (payload > HAL_DISA_PAYLOAD_MAX) {
    WLAN_LOG(WLAN_MODULE_HAL, 2, "Huge payload of length %d received", payload);
    halMsg_EncryptDataRsp(pMac, nullptr, 0);
    free_request(msg, len);
    return 5;
  }
  // The payload follows at 288: a request that does not hold it is refused before the
  // transmit path reads past the message.
  if (len < HAL_DISA_REQ_MIN + payload || !slmTransmitEncryptedMsg_disa) {
    HAL_LOG(pMac, 2, "Encrypt data request of %d bytes with a payload of %d refused", len, payload);
    halMsg_EncryptDataRsp(pMac, nullptr, 0);
    free_request(msg, len);
    return 5;
  }
  uint32_t r = halPrepareHWForDisa(pMac, eSIR_ED_CCMP, m + kKeyAt, m[kKeySlotAt], m + kPnAt, m[kTidAt] & 0xf);
  if (r != 0) {
    // Nothing is transmitted without a programmed descriptor.
    halMsg_EncryptDataRsp(pMac, nullptr, 0);
  } else {
    r = slmTransmitEncryptedMsg_disa(pMac, m + 8);
  }
  free_request(msg, len);
  return r;
}

uint32_t halMsg_EncryptDataRsp(tHalMacContext* pMac, const uint8_t* data, uint32_t n) {
  pMac->hal.dpu.encryptRspPending = 0;
  if (data && n > HAL_DISA_RSP_ROOM) {
    HAL_LOG(pMac, 2, "Encrypted frame of %d bytes does not fit the response", n);
    data = nullptr;
  }
  void* mem = nullptr;
  if (palAllocateCommandBuff(&mem, HAL_DISA_RSP_LEN) != PAL_STATUS_SUCCESS || !mem) {
    HAL_LOG(pMac, 2, "Memory Allocation Failed!");
    ++gHalDisa.disa_error;
    release(pMac);
    return 28;
  }
  auto* m = static_cast<uint8_t*>(mem);
  std::memset(m, 0, HAL_DISA_RSP_LEN);
  st16(m, WLAN_HAL_ENCRYPT_DATA_RSP);
  st32(m + 4, HAL_DISA_RSP_LEN);
  if (data) {
    ++gHalDisa.disa_output;
    std::memcpy(m + 14, data, n);
    st32(m + 14 + n, halDisa_Crc32(n, data));
    st16(m + 12, static_cast<uint16_t>(n + 4));
    WLAN_LOG(WLAN_MODULE_HAL, 2, " Encrypted payload to host, length excluding crc is %d", n);
    for (uint32_t i = 0; i + 16 <= n + 4; i += 16)
      HAL_LOG(pMac, 1, "0x%x 0x%x 0x%x 0x%x\n", hal_bytes::ld32(m + 14 + i), hal_bytes::ld32(m + 18 + i),
              hal_bytes::ld32(m + 22 + i), hal_bytes::ld32(m + 26 + i));
  } else {
    ++gHalDisa.disa_error;
    st32(m + 8, 5);
  }
  if (halSendUmacMsg(pMac, m, HAL_DISA_RSP_LEN) != 0) {
    HAL_LOG(pMac, 2, "Set Encrypt data Rsp send Failed");
    ++gHalDisa.disa_error;
    palFreeCommandBuff(m);
  }
  HAL_LOG(pMac, 3, "pMac->disa_error %d pMac->disa_output %d", gHalDisa.disa_error, gHalDisa.disa_output);
  release(pMac);
  return 0;
}
