// The encrypted-data test: the host's frame is encrypted by the DPU with the host's
// key and packet number and returned, with its CRC-32, instead of going on the air.
#pragma once

#include <cstdint>

struct tHalMacContext;

constexpr uint16_t WLAN_HAL_ENCRYPT_DATA_REQ = 294, WLAN_HAL_ENCRYPT_DATA_RSP = 295;
constexpr uint32_t HAL_DISA_REQ_MIN = 288;       // through the payload length
constexpr uint32_t HAL_DISA_RSP_LEN = 1614;
constexpr uint32_t HAL_DISA_RSP_ROOM = 1596;     // data bytes the response holds
constexpr uint32_t HAL_DISA_PAYLOAD_MAX = 1600;  // the longest payload taken

// The test's state: busy from the request to the response (the DPU's encryptRspPending),
// the temporary descriptor, key and replay-counter ids (255 none) and the counters.
struct tHalDisaState {
  uint8_t dpuIdx, keyId, rcId;
  uint32_t disa_input, disa_output, disa_error;
};
extern tHalDisaState gHalDisa;

uint32_t halMsg_EncryptDataReq(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halPrepareHWForDisa(tHalMacContext* pMac, uint32_t encType, const uint8_t* key, uint8_t keySlot,
                             const uint8_t* packetNumber, uint8_t tid);
// Sends 295 with the encrypted frame (null: the failure response) and releases the
// test's DPU resources.
uint32_t halMsg_EncryptDataRsp(tHalMacContext* pMac, const uint8_t* data, uint32_t n);
// The reflected IEEE 802.3 CRC-32 (initial value and final complement all ones).
uint32_t halDisa_Crc32(uint32_t n, const uint8_t* data);
