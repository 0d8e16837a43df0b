// The request and response layouts of the station and BSS life-cycle messages:
// one definition each, packed and little-endian as they travel on "WLAN_CTRL".
// The handlers read the requests through these, and the WMI layer builds its
// own requests with them. Offsets count from the start of the message (the
// 8-byte header included) unless a layout says it is a body.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)

struct tHalLifeMsgHeader {
  uint16_t msgType;
  uint16_t msgVersion;
  uint32_t msgLen;
};

// The station parameter block (106 bytes; 116 in the extended form).
struct tHalStaParams {
  uint8_t bssId[6];
  uint16_t assocId;
  uint8_t staType;  // 0 self, 1 peer, 2 BSS station, 3 AP broadcast, 4 TDLS peer
  uint8_t shortPreamble;
  uint8_t staMac[6];
  uint16_t listenInterval;
  uint8_t wmmEnabled;
  uint8_t htCapable;
  uint8_t txChannelWidthSet;
  uint8_t dataWait;
  uint8_t byte22;
  uint8_t maxAmpduSize;
  uint8_t ampduDensity;
  uint8_t byte25;
  uint8_t htFlag26;
  uint8_t htFlag27;
  uint8_t byte28;
  uint8_t rxpFlags[4];
  uint8_t updateSta;
  uint8_t apPsValue1;
  uint8_t apPsValue2;
  uint8_t htValue;
  uint8_t mcs[4];
  uint8_t bytes41[3];
  uint8_t staIdx;  // in: 255 allocates; out: the index
  uint8_t bssIdx;
  uint8_t fwValue;
  uint8_t extFlags;  // bits 0-1 capability, 2 vhtTxBFEnabled, 3 MU-MIMO
  uint32_t opRateMode;
  uint16_t rates11b[4];
  uint16_t ratesOfdm[8];
  uint8_t reserved[12];
  uint8_t htMcsSet[16];
  uint16_t maxDataRate;
  // Extended form.
  uint16_t rxMcsMap, rxHighestRate, txMcsMap, txHighestRate;
  uint8_t vhtCapable;
  uint8_t vhtTxChannelWidthSet;
};
constexpr uint32_t HAL_STA_PARAMS_LEN = 106;
constexpr uint32_t HAL_STA_PARAMS_EXT_LEN = 116;
static_assert(sizeof(tHalStaParams) == HAL_STA_PARAMS_EXT_LEN, "the extended station block is 116 bytes");
static_assert(offsetof(tHalStaParams, staType) == 8 && offsetof(tHalStaParams, staMac) == 10, "station block");
static_assert(offsetof(tHalStaParams, updateSta) == 33 && offsetof(tHalStaParams, mcs) == 37, "station block");
static_assert(offsetof(tHalStaParams, staIdx) == 44 && offsetof(tHalStaParams, opRateMode) == 48, "station block");
static_assert(offsetof(tHalStaParams, htMcsSet) == 88 && offsetof(tHalStaParams, rxMcsMap) == 106, "station block");

// The result record of a station add.
struct tHalAddStaResult {
  uint32_t status;
  uint8_t staIdx, bssIdx, dpuIndex, bcastDpuIndex, bcastMgmtDpuIdx;
  uint8_t ucUcastSig, ucBcastSig, ucMgmtSig;
};
static_assert(sizeof(tHalAddStaResult) == 12, "the add result record");

// One key record (57 bytes).
struct tHalKeyRecord {
  uint8_t keyId;
  uint8_t unicast;
  uint32_t keyDirection;  // 3: transmit and receive (the default WEP key)
  uint8_t keyRsc[16];
  uint8_t paeRole;
  uint16_t keyLength;  // at most 32
  uint8_t key[32];
};
static_assert(sizeof(tHalKeyRecord) == 57, "key records are 57 bytes");
constexpr uint32_t HAL_MAX_KEYS = 4;
constexpr uint32_t HAL_MAX_KEY_LEN = 32;

// The set-station-key block: the body of SET_STAKEY and the key block of CONFIG_BSS.
struct tHalSetStaKeyParams {
  uint16_t staIdx;
  uint32_t encType;
  uint32_t wepType;  // 0 static
  uint8_t defWEPIdx;  // 255: none given
  tHalKeyRecord key[HAL_MAX_KEYS];
  uint8_t singleTidRc;
};
static_assert(sizeof(tHalSetStaKeyParams) == 240, "the set-station-key block is 240 bytes");

// WLAN_HAL_CONFIG_BSS_REQ (16): 470 bytes, 482 in the extended form.
struct tHalConfigBssReq {
  tHalLifeMsgHeader header;
  uint8_t bssId[6];
  uint8_t selfMacAddr[6];
  uint32_t bssType;
  uint8_t operMode;
  uint32_t bssValue;
  uint8_t shortSlotTime;
  uint8_t byte30;
  uint8_t llbCoexist;
  uint8_t llgCoexist;
  uint8_t ht20Coexist;
  uint8_t llnNonGfCoexist;
  uint8_t lsigTxopProtection;
  uint8_t rifs;
  uint16_t beaconInterval;
  uint8_t beaconTiming;
  uint8_t channelWidth;
  uint8_t channel;
  uint8_t cbState;
  uint8_t byte43;
  uint8_t ssid[33];
  uint8_t fwBssValue;
  uint8_t bytes78[13];
  uint8_t htCapable;
  uint8_t obssProtEnabled;
  uint8_t bytes93[7];
  uint8_t flag100;
  uint8_t byte101;
  uint8_t edcaValid;
  uint8_t edca[4][4];
  uint8_t keyValid;
  tHalSetStaKeyParams key;
  uint8_t halBssPersona;
  uint8_t spectrumMgtEnable;
  int8_t txMgmtPower;
  int8_t maxTxPower;
  tHalStaParams sta;
  uint8_t groupIdFlag;
  uint8_t vhtChannelWidth;
};
constexpr uint32_t HAL_CONFIG_BSS_REQ_LEN = 470;
constexpr uint32_t HAL_CONFIG_BSS_REQ_EXT_LEN = 482;
static_assert(sizeof(tHalConfigBssReq) == HAL_CONFIG_BSS_REQ_EXT_LEN, "CONFIG_BSS_REQ is 482 bytes");
static_assert(offsetof(tHalConfigBssReq, operMode) == 24 && offsetof(tHalConfigBssReq, beaconInterval) == 37,
              "CONFIG_BSS_REQ");
static_assert(offsetof(tHalConfigBssReq, channel) == 41 && offsetof(tHalConfigBssReq, ssid) == 44, "CONFIG_BSS_REQ");
static_assert(offsetof(tHalConfigBssReq, fwBssValue) == 77 && offsetof(tHalConfigBssReq, htCapable) == 91,
              "CONFIG_BSS_REQ");
static_assert(offsetof(tHalConfigBssReq, edcaValid) == 102 && offsetof(tHalConfigBssReq, key) == 120,
              "CONFIG_BSS_REQ");
static_assert(offsetof(tHalConfigBssReq, halBssPersona) == 360 && offsetof(tHalConfigBssReq, sta) == 364,
              "CONFIG_BSS_REQ");

// WLAN_HAL_CONFIG_BSS_RSP (17): 29 bytes.
struct tHalConfigBssRsp {
  tHalLifeMsgHeader header;
  uint32_t status;
  uint8_t bssIdx;
  uint8_t dpuDescIndx, ucastDpuSignature;
  uint8_t bcastDpuDescIndx, bcastDpuSignature;
  uint8_t mgmtDpuDescIndx, mgmtDpuSignature;
  uint8_t bssStaIdx, bssSelfStaIdx, bssBcastStaIdx;
  uint8_t staMac[6];
  int8_t txMgmtPower;
};
static_assert(sizeof(tHalConfigBssRsp) == 29, "CONFIG_BSS_RSP is 29 bytes");

// WLAN_HAL_CONFIG_STA_REQ (12): 114 bytes, 124 extended; the response (13) 21 bytes.
constexpr uint32_t HAL_CONFIG_STA_REQ_LEN = 8 + HAL_STA_PARAMS_LEN;
constexpr uint32_t HAL_CONFIG_STA_REQ_EXT_LEN = 8 + HAL_STA_PARAMS_EXT_LEN;
constexpr uint32_t HAL_CONFIG_STA_RSP_LEN = 21;
// ADD_STA_SELF (125): 18 or 22 bytes, MAC at 8, persona at 18; its response (126) 15
// bytes: status, station index, DPU index, signature.
constexpr uint32_t HAL_ADD_STA_SELF_OLD_LEN = 18;
constexpr uint32_t HAL_ADD_STA_SELF_LEN = 22;
constexpr uint32_t HAL_ADD_STA_SELF_RSP_LEN = 15;
// DEL_STA_SELF (127): 14 bytes, MAC at 8; its response (128) 18 bytes, MAC at 12.
constexpr uint32_t HAL_DEL_STA_SELF_LEN = 14;
constexpr uint32_t HAL_DEL_STA_SELF_RSP_LEN = 18;
// DELETE_STA (14) and DELETE_BSS (18): 9 bytes, the index at 8; responses (15, 19) 13
// bytes with the index at 12.
constexpr uint32_t HAL_DELETE_REQ_LEN = 9;
constexpr uint32_t HAL_DELETE_RSP_LEN = 13;
// UPD_EDCA_PARAMS (36): 26 bytes, u16 BSS index at 8, the records of best effort,
// background, video and voice at 10, 14, 18, 22.
constexpr uint32_t HAL_UPD_EDCA_LEN = 26;
constexpr uint32_t HAL_STATUS_RSP_LEN = 12;

// SET_BSSKEY (24): BSS index, encType, key count, four records, the single-TID
// flag; 247 bytes with the internal-request marker.
struct tHalSetBssKeyReq {
  tHalLifeMsgHeader header;
  uint8_t bssIdx;
  uint32_t encType;
  uint8_t numKeys;
  tHalKeyRecord key[HAL_MAX_KEYS];
  uint8_t singleTidRc;
  uint32_t internalMarker;
};
constexpr uint32_t HAL_SET_BSSKEY_LEN = 243;
constexpr uint32_t HAL_SET_BSSKEY_INTERNAL_LEN = 247;
// The marker that the power-save offload puts at 243 of the group-key renewals it
// makes itself (those get no response).
constexpr uint32_t HAL_PS_INTERNAL_SETKEY_MARKER = 0x5053474bu;
static_assert(sizeof(tHalSetBssKeyReq) == HAL_SET_BSSKEY_INTERNAL_LEN, "SET_BSSKEY_REQ with the marker");
static_assert(offsetof(tHalSetBssKeyReq, key) == 14 && offsetof(tHalSetBssKeyReq, singleTidRc) == 242, "SET_BSSKEY");

// SET_STAKEY (26): the set-station-key block at 8.
struct tHalSetStaKeyReq {
  tHalLifeMsgHeader header;
  tHalSetStaKeyParams body;
};
constexpr uint32_t HAL_SET_STAKEY_LEN = 248;
static_assert(sizeof(tHalSetStaKeyReq) == HAL_SET_STAKEY_LEN, "SET_STAKEY_REQ is 248 bytes");
static_assert(offsetof(tHalSetStaKeyReq, body.key) == 19, "SET_STAKEY key records");

// RMV_BSSKEY (28): BSS index, encType, keyId, WEP type (18 bytes); RMV_STAKEY (30):
// u16 station, encType, keyId, unicast flag (16 bytes).
struct tHalRemoveBssKeyReq {
  tHalLifeMsgHeader header;
  uint8_t bssIdx;
  uint32_t encType;
  uint8_t keyId;
  uint32_t wepType;
};
static_assert(sizeof(tHalRemoveBssKeyReq) == 18, "RMV_BSSKEY_REQ is 18 bytes");
struct tHalRemoveStaKeyReq {
  tHalLifeMsgHeader header;
  uint16_t staIdx;
  uint32_t encType;
  uint8_t keyId;
  uint8_t unicast;
};
static_assert(sizeof(tHalRemoveStaKeyReq) == 16, "RMV_STAKEY_REQ is 16 bytes");

// Block-ack messages.
struct tHalAddBaSessionReq {
  tHalLifeMsgHeader header;
  uint16_t staIdx;
  uint8_t peerMac[6];
  uint8_t dialogToken;
  uint8_t tid;
  uint8_t policy;
  uint16_t bufferSize;
  uint16_t timeout;
  uint16_t ssn;
  uint8_t direction;  // 0 recipient, 1 originator
};
static_assert(sizeof(tHalAddBaSessionReq) == 26, "ADD_BA_SESSION_REQ is 26 bytes");
constexpr uint32_t HAL_ADD_BA_SESSION_RSP_LEN = 20;
constexpr uint32_t HAL_ADD_BA_REQ_LEN = 10;
constexpr uint32_t HAL_ADD_BA_RSP_LEN = 13;
struct tHalDelBaReq {
  tHalLifeMsgHeader header;
  uint16_t staIdx;
  uint8_t tid;
  uint8_t direction;
};
static_assert(sizeof(tHalDelBaReq) == 12, "DEL_BA_REQ is 12 bytes");
constexpr uint32_t HAL_TRIGGER_BA_REQ_LEN = 11;  // plus 2 bytes per candidate
constexpr uint32_t HAL_TRIGGER_BA_RSP_LEN = 20;  // plus 22 bytes per entry
constexpr uint32_t HAL_TRIGGER_BA_ENTRY = 22;
constexpr uint32_t HAL_MAX_MSG_BUFFER = 4096;

#pragma pack(pop)
