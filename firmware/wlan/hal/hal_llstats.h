// The link-layer statistics tables: the radio block (channel times, scan and power
// times), the two interface blocks (one per BSS index) with their peer and rate
// records, and the measurement records of the host's interface ids. The scan,
// channel-switch and BSS code write the radio block's channel-time fields; rate
// adaptation's per-rate statistics feed the peer records through the table
// operations below. Layouts are fixed: the host receives parts of them unchanged.
#pragma once

#include <cstddef>
#include <cstdint>

struct tHalMacContext;

constexpr uint32_t HAL_LL_NUM_SLOTS = 46;
constexpr uint32_t HAL_LL_NUM_PEERS = 16;
constexpr uint32_t HAL_LL_NUM_RATES = 50;
constexpr uint32_t HAL_LL_NUM_IFACE_IDS = 41;
constexpr uint32_t HAL_LL_MSG_LIMIT = 4096;  // every notify message stays below this

// One channel of the radio block (48 bytes).
struct tHalLlChannelSlot {
  uint8_t inUse;
  uint8_t pad1;
  uint16_t channel;
  // Sent to the host unchanged: u8 width (0 20, 1 40, 2 80 MHz), u32 centre frequency,
  // u32 centre frequency 0, u32 centre frequency 1 (unaligned, little-endian).
  uint8_t info[13];
  uint8_t pad17[3];
  uint32_t onTimeMs;
  uint64_t periodStart;  // ticks
  uint64_t periodEnd;    // ticks
  uint32_t ccaBusy;
  uint8_t pad44[4];
};
static_assert(sizeof(tHalLlChannelSlot) == 48);
static_assert(offsetof(tHalLlChannelSlot, channel) == 2);
static_assert(offsetof(tHalLlChannelSlot, info) == 4);
static_assert(offsetof(tHalLlChannelSlot, onTimeMs) == 20);
static_assert(offsetof(tHalLlChannelSlot, periodStart) == 24);
static_assert(offsetof(tHalLlChannelSlot, periodEnd) == 32);
static_assert(offsetof(tHalLlChannelSlot, ccaBusy) == 40);

// Running-scan flag bits of the radio block and the scan time record each uses.
constexpr uint32_t HAL_LL_SCAN_PNO = 1u << 1;
constexpr uint32_t HAL_LL_SCAN_HOST = 1u << 3;

// The radio block (5024 bytes).
struct alignas(8) tHalLlRadioStats {
  uint32_t startingCcaBusy;  // the CCA-busy counter when the current period started
  uint32_t endCcaBusy;
  tHalLlChannelSlot homeBssChannel;
  uint32_t homeBssChannelIndex;
  uint32_t scanFlags;  // bits 0-3, one per scan kind
  uint8_t poweredUp;
  uint8_t poweredDown;
  uint8_t pad66[6];
  uint64_t hostScanStart;  // ticks
  uint64_t hostScanEnd;    // ticks
  uint32_t hostScanOnTimeMs;
  uint8_t pad92[4];
  uint64_t lastPowerUp;    // ticks
  uint64_t lastPowerDown;  // ticks
  int32_t curChannel;      // -1: none
  uint32_t curSlot;
  uint8_t pad120[4];
  uint32_t poweredOnMs;  // accumulated powered-on time
  // Scan on-time accumulators (ms): [3] neighbour discovery, [4] gscan, [5] roam,
  // [6] PNO, [7] hotspot 2.0.
  uint32_t scanOnMs[8];
  uint32_t numChannels;
  uint8_t pad164[4];
  tHalLlChannelSlot slot[HAL_LL_NUM_SLOTS];
  // Eight scan time records; the first 8 bytes hold a running scan's start (ticks).
  uint8_t scanTime[8][16];
  uint8_t reserved[5024 - 2504];
};
static_assert(sizeof(tHalLlRadioStats) == 5024);
static_assert(offsetof(tHalLlRadioStats, endCcaBusy) == 4);
static_assert(offsetof(tHalLlRadioStats, homeBssChannel) == 8);
static_assert(offsetof(tHalLlRadioStats, homeBssChannelIndex) == 56);
static_assert(offsetof(tHalLlRadioStats, scanFlags) == 60);
static_assert(offsetof(tHalLlRadioStats, poweredUp) == 64);
static_assert(offsetof(tHalLlRadioStats, poweredDown) == 65);
static_assert(offsetof(tHalLlRadioStats, hostScanStart) == 72);
static_assert(offsetof(tHalLlRadioStats, hostScanEnd) == 80);
static_assert(offsetof(tHalLlRadioStats, hostScanOnTimeMs) == 88);
static_assert(offsetof(tHalLlRadioStats, lastPowerUp) == 96);
static_assert(offsetof(tHalLlRadioStats, lastPowerDown) == 104);
static_assert(offsetof(tHalLlRadioStats, curChannel) == 112);
static_assert(offsetof(tHalLlRadioStats, curSlot) == 116);
static_assert(offsetof(tHalLlRadioStats, poweredOnMs) == 124);
static_assert(offsetof(tHalLlRadioStats, scanOnMs) == 128);
static_assert(offsetof(tHalLlRadioStats, numChannels) == 160);
static_assert(offsetof(tHalLlRadioStats, slot) == 168);
static_assert(offsetof(tHalLlRadioStats, scanTime) == 2376);

#pragma pack(push, 1)
// Access-category record (57 bytes): the category, then 14 counters.
struct tHalLlAcStats {
  uint8_t ac;
  uint32_t txMpdu;    // 1
  uint32_t rxMpdu;    // 5
  uint32_t txMcast;   // 9
  uint32_t rxMcast;   // 13
  uint32_t rxAmpdu;   // 17
  uint32_t txAmpdu;   // 21
  uint32_t mpduLost;  // 25
  uint32_t retries;   // 29
  uint32_t other[6];  // 33-53, cleared with the record, otherwise sent unchanged
};
static_assert(sizeof(tHalLlAcStats) == 57);
static_assert(offsetof(tHalLlAcStats, txMcast) == 9);
static_assert(offsetof(tHalLlAcStats, txAmpdu) == 21);
static_assert(offsetof(tHalLlAcStats, mpduLost) == 25);
static_assert(offsetof(tHalLlAcStats, retries) == 29);

// Rate record (32 bytes, sent to the host unchanged).
struct tHalLlRateRecord {
  uint8_t rateBits;  // bits 0-2 preamble, 3-4 spatial streams, 5-7 bandwidth
  uint8_t mcs;
  uint16_t reserved;  // the transmit rate-table index
  uint32_t bitRate;
  uint32_t txMpdu;  // 8
  uint32_t rxMpdu;  // 12
  uint32_t mpduLost;  // 16
  uint32_t retries;   // 20
  uint32_t retriesShort, retriesLong;  // 24, 28
};
static_assert(sizeof(tHalLlRateRecord) == 32);
static_assert(offsetof(tHalLlRateRecord, mpduLost) == 16);

struct tHalLlRateEntry {
  tHalLlRateRecord record;
  uint16_t rateId;  // the HAL rate id
  uint8_t occupied;
  uint8_t pad;
};
static_assert(sizeof(tHalLlRateEntry) == 36);

struct tHalLlPeer {
  uint8_t peerId;  // the station index
  uint8_t pending;
  uint8_t inUse;
  uint8_t type;
  uint8_t mac[6];
  uint32_t capabilities;
  tHalLlAcStats ac[4];
  uint32_t numRates;
  tHalLlRateEntry rate[HAL_LL_NUM_RATES];
};

struct tHalLlIface {
  uint32_t beaconsRx;
  tHalLlAcStats ac[4];
  uint32_t numPeers;
  tHalLlPeer peer[HAL_LL_NUM_PEERS];
};
#pragma pack(pop)

// Measurement record of one host interface id (the self-station index).
struct tHalLlMeasurement {
  uint8_t state;  // 0 none, 1 radio measurement, 2 radio and link-layer measurement
  uint8_t associated;
  uint8_t valid;
  uint8_t bssIdx;  // the BSS it is associated with
};

extern tHalLlRadioStats gHalLlRadio;
extern tHalLlIface gHalLlIface[2];
extern tHalLlMeasurement gHalLlMeas[HAL_LL_NUM_IFACE_IDS];
// The start (offset 40) and end (offset 48) of the last scan, in ticks, for the scan
// statistics of the WMI scan code and the link-layer statistics.
extern uint8_t gHalScanTimeRecord[56];

// Ticks of the 19.2 MHz system timer between two readings, in milliseconds (the
// difference taken modulo 2^64, so a wrapped counter still gives the true span).
uint32_t halMsg_TsfDiffToMs(uint64_t start, uint64_t end);

// Channel-time statistics.
int32_t halChanStats_FindSlot(uint32_t channel, uint32_t* found);
void NextChannelStartcalc(uint32_t channel, uint32_t cbState);
void CurrentChannelEndCalc(int32_t channel, uint32_t slot);
// Closes the current channel's period and opens one for `channel`.
void halChanStats_MoveTo(uint8_t channel, uint32_t cbState);
// The BSS life cycle's uses: a period for the BSS's channel, the copy of the current
// slot into the home-channel record, and the delete-BSS on-time close.
void halChanStats_StartSlot(tHalMacContext* pMac, uint8_t channel, uint32_t cbState);
void halChanStats_CopyHomeChannel(tHalMacContext* pMac);
void halChanStats_CloseOnTime(tHalMacContext* pMac);

// Table operations.
void halLlStats_Init(tHalMacContext* pMac);
void halLlStats_SetAssociated(tHalMacContext* pMac, uint8_t selfStaIdx);
// A deleted BSS: its interfaces are no longer associated, its block and groups 0xF0 cleared.
void halLlStats_BssDeleted(tHalMacContext* pMac, uint8_t bssIdx);
void halLlStats_ClearIface(uint8_t bssIdx);
void halLlStats_ClearPeer(uint32_t peerSlot, uint8_t bssIdx);
// The peer record of a station (16: none free or a bad BSS index).
uint32_t halLlStats_GetPeerSlot(uint8_t bssIdx, uint8_t staIdx);
// The rate entry of a HAL rate id in a peer record (50: none free or bad arguments);
// `wasPresent` is set to 1 when the entry already held the id.
uint32_t halLlStats_GetRateSlot(uint16_t rateId, uint32_t peerSlot, uint8_t bssIdx, uint8_t* wasPresent);
uint32_t halLlStats_GetNumPeers(uint8_t bssIdx);
void halLlStats_SumAcStats(uint8_t bssIdx);
uint8_t halLlStats_StaBssIdx(uint8_t staIdx);
uint8_t halLlStats_StaBssIdxIfValid(uint8_t staIdx);
uint32_t halMsg_LlClearStatReqHelper(tHalMacContext* pMac, uint32_t mask, uint8_t bssIdx);

// Host messages: set (262), get (264), clear (266) and the notify (268).
constexpr uint32_t HAL_LL_SET_LEN = 21, HAL_LL_GET_LEN = 17, HAL_LL_CLEAR_LEN = 18;
constexpr uint32_t HAL_LL_NOTIFY_HDR = 21;
constexpr uint32_t HAL_LL_RADIO_HDR = 65, HAL_LL_RADIO_PER_CHANNEL = 21;
constexpr uint32_t HAL_LL_IFACE_LEN = 335;
uint32_t halMsg_LlSetStatReq(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halMsg_LlGetStatReq(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halMsg_LlClearStatReq(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halMsg_LlNotifyStat(tHalMacContext* pMac, uint8_t interfaceId, uint32_t group, uint32_t requestId);
uint32_t sendDummyMsg(tHalMacContext* pMac, uint8_t interfaceId, uint32_t group, uint32_t requestId);
// The built-in exercise of the three handlers (cases 1 to 34); 0 when the case ran.
uint32_t linklayerfeature_DoUnitTest(uint32_t testCase, tHalMacContext* pMac);
