// The WMI vdev layer: the host's virtual interfaces mapped onto the HAL's BSS and
// station tables (vdev table and life cycle), the peers of AP vdevs, vdev
// parameters, keys and the host indications, and the command filter that runs
// vdev starts and AP peer creates once the off-channel arbiter grants the channel.
#pragma once

#include <cstdint>

#include "corex_timer.h"
#include "wmi_tlv.h"

struct tHalMacContext;
struct tHalConfigBssReq;
struct tHalStaParams;

constexpr uint32_t WMI_MAX_VDEVS = 4;
constexpr uint32_t WMI_MAX_PEERS = 41;
constexpr uint8_t WMI_INVALID_IDX = 255;
constexpr uint32_t WMI_VDEV_CACHED_KEYS = 8;

// Vdev flags.
enum : uint16_t { WMI_VDEV_UP = 1u << 0, WMI_VDEV_STARTED = 1u << 1, WMI_VDEV_VALID = 1u << 2 };
// Roles (`BssType`).
enum : uint8_t { WMI_ROLE_AP = 1, WMI_ROLE_STA = 3 };

// Pending-parameter flags of WMI_VDEV_SET_PARAM_CMDID.
enum : uint8_t {
  WMI_VDEV_PEND_WMM = 1u << 0,
  WMI_VDEV_PEND_BI = 1u << 1,
  WMI_VDEV_PEND_DTIM = 1u << 2,
  WMI_VDEV_PEND_RTS = 1u << 3,
  WMI_VDEV_PEND_FRAG = 1u << 4,
  WMI_VDEV_PEND_WMM_VALUE = 1u << 5,
};

struct tWmiVdevEntry {
  CorexListNode link;
  uint32_t vdev_id;
  uint32_t bssIdx;
  uint8_t SelfStaIdx;
  uint8_t bcastStaIdx;
  uint8_t BssType;
  uint8_t halPersona;
  uint8_t vdev_subtype;
  uint8_t vdev_type;
  uint16_t flags;
  uint8_t selfMac[6];
  uint32_t mac_addr31to0, mac_addr47to32;
  // The last WMI_PEER_CREATE_CMDID of a STA vdev (its AP), kept until the start.
  WmiTlvParamInfo* peerCreateTlvs;
  void* peerCreateMsg;
  uint32_t dtimPeriod, beaconInterval, startFlags;  // start flags: bit 0 hidden SSID, bit 1 PMF
  uint8_t ssidLen;
  uint8_t ssid[32];
  uint8_t currChannel, extChannel;
  uint8_t startPending;
  uint8_t peerCount;
  uint8_t peerWmm;
  uint16_t assocId;
  uint8_t peerStaIdx;
  // Copies of install-key commands (96 bytes) followed by the key bytes: slots 0-3
  // pairwise by key index, 4-7 group.
  uint8_t* cachedKeys[WMI_VDEV_CACHED_KEYS];
  uint8_t peerValid;
  uint8_t peerMac[6];
  uint32_t peer_mac_addr31to0, peer_mac_addr47to32;
  CorexList peerList;  // peers of an AP vdev
  uint8_t pendingFlags;
  uint16_t pendingBeaconInterval;
  uint8_t pendingDtimPeriod;
  uint32_t rtsThreshold, fragThreshold;
  uint8_t* pendingBeaconParams;  // 408 bytes handed over at the next up
  uint8_t txBfParams;            // bit 0 SU beamformee, 1 MU beamformee, 2 SU beamformer, 3 MU beamformer
  int8_t rssiThreshold;
  uint32_t monitoringPeriod;
  uint32_t rssiChangeThreshold;
  // Station power save: BMPS enable (bit 0), parameters 0 and 2, the U-APSD value
  // (parameter 4) and the modulated-DTIM count, applied again at each link-up.
  uint8_t psFlags;
  uint32_t psParam0, psParam2, uapsdValue, modDtimCount;
  // The last beacon template (kept to rebuild the beacon when the P2P element
  // changes), the P2P element, and the TIM offset of the last beacon request.
  uint8_t bcnTemplate[384];
  uint32_t bcnTemplateLen;
  uint8_t p2pIe[50];
  uint32_t p2pIeLen;
  uint32_t timIeOffset;
  // Wake-on-WLAN: the wake-event bitmap and the magic-packet address.
  uint32_t wowEventBitmap;
  uint8_t wowMagicMac[6];
};

struct tWmiVdevTable {
  uint8_t upCount;
  uint8_t startedCount;
  CorexList vdevActiveList;
  CorexList freeList;
  tWmiVdevEntry records[WMI_MAX_VDEVS];
};

struct tWmiPeerEntry {
  CorexListNode link;
  uint8_t mac[6];
  uint8_t staIdx;
  uint32_t vdev_id;
  uint8_t peerInfo[20];  // the HTT peer-information message of this peer
  uint8_t pending;       // 1 while the HAL's Config STA is outstanding or after it failed
};

struct tWmiPeerPool {
  tWmiPeerEntry records[WMI_MAX_PEERS];
  CorexList freeList;
};

// --- HTT messages and event bodies --------------------------------------------------------------
constexpr uint32_t WMI_HTT_PEER_INFO_LEN = 20;
constexpr uint32_t WMI_HTT_PEER_UNMAP_LEN = 4;
constexpr uint32_t WMI_HTT_TX_READY_LEN = 4;
enum : uint8_t { WMI_PEER_KIND_AP = 0, WMI_PEER_KIND_SELF = 1, WMI_PEER_KIND_BCAST = 3 };
// The 20-byte peer information: byte 0 = 1, DPU indices, word 1 peer index and the
// three signatures (7 bits each), word 2 kind, PMF, vdev and MAC bytes 0-1, word 3
// MAC bytes 2-5, word 4 status (byte 0).
void WLANWMI_BuildPeerInfo(uint8_t* out, uint8_t peerIdx, const uint8_t dpu[3], const uint8_t sig[3], uint8_t kind,
                           uint32_t pmf, uint32_t vdev_id, const uint8_t* mac);
uint32_t WLANWMI_SendPeerUnmap(tHalMacContext* pMac, uint8_t staIdx);
uint32_t WLANWMI_SendPeerTxReady(tHalMacContext* pMac, uint8_t staIdx);
// WMI_VDEV_START_RESP_EVENTID: type 0 start, 1 restart; status 0 success, 1 failure.
uint32_t WLANWMI_SendVdevStartResp(tHalMacContext* pMac, uint32_t vdev_id, uint32_t requestor, uint32_t type,
                                   uint32_t status);

// --- Vdev table (wmi_vdev.cpp) ------------------------------------------------------------------
tWmiVdevTable* WLANWMI_VdevTable(tHalMacContext* pMac);
void WLANWMI_VdevInit(tHalMacContext* pMac);
void WLANWMI_VdevDeInit(tHalMacContext* pMac);
uint32_t WLANWMI_VdevCommandHandler(tHalMacContext* pMac, uint32_t id, WmiTlvParamInfo* tlvs, uint32_t tlv_len,
                                    void* msg, uint8_t* free_flag);
uint32_t WLANWMI_Vdev_Start(tHalMacContext* pMac, WmiTlvParamInfo* tlvs, uint32_t tlv_len, void* msg,
                            uint8_t* free_flag);
uint32_t WLANWMI_Vdev_Delete(tHalMacContext* pMac, WmiTlvParamInfo* tlvs);

tWmiVdevEntry* WLANWMI_FindVdev(uint32_t vdev_id);
uint32_t WLANWMI_FindVdev_FromSelfMac(const uint8_t* mac, tWmiVdevEntry** out);
uint32_t WLANWMI_FindVdevId_FromBssIdx(uint32_t bssIdx, uint32_t* vdev_id);
tWmiVdevEntry* WLANWMI_FindVdev_FromBssIdx(uint32_t bssIdx);
uint32_t WLANWMI_FindBssIdx_FromVdevID(uint32_t vdev_id, uint8_t* bssIdx);
uint32_t WLANWMI_GetVdevSelfStaIdx(uint32_t vdev_id, uint8_t* staIdx);
uint32_t WLANWMI_GetVdevSelfMac(uint32_t vdev_id, uint8_t* mac);
uint32_t WLANWMI_GetFirstVdevBssIdx(uint8_t* bssIdx);
// For the off-channel arbiter: a vdev's MAC (1 when it does not exist), and the BSS
// indexes of the vdevs that are up as APs or stations (frame type 2); the count.
uint32_t WLANWMI_GetVdevMacAddr(tHalMacContext* pMac, uint32_t vdev_id, uint8_t* mac);
uint32_t WLANWMI_GetUpStaList(tHalMacContext* pMac, uint8_t* bssList, uint8_t* frameType);
uint32_t WLANWMI_GetStartedApStaBssList(uint8_t* list, uint8_t* kind);
uint32_t WLANWMI_GetStartedVdevCount(void);
uint32_t WLANWMI_IsVdevCreated(uint32_t vdev_id);
uint32_t WLANWMI_IsVdevStarted(uint32_t vdev_id);
uint32_t WLANWMI_IsVdevUp(uint32_t vdev_id);
uint32_t WLANWMI_GetVdevBssType(uint32_t vdev_id);
uint32_t WLANWMI_GetVdevHalPersona(uint32_t vdev_id);
uint32_t WLANWMI_GetVdevSubtype(uint32_t vdev_id);
uint8_t WLANWMI_VdevTypeToBssType(uint32_t vdev_type);
uint32_t WLANWMI_IsVdevSelfMac(uint32_t vdev_id, uint32_t mac31to0, uint32_t mac47to32);
uint32_t WLANWMI_Vdev_SavePeerStaIdx(uint32_t vdev_id, uint8_t staIdx, const uint8_t* mac, uint32_t mac31to0,
                                     uint32_t mac47to32);
void WLANWMI_Vdev_SaveStaModePeerCreate(WmiTlvParamInfo* tlvs, void* msg, uint32_t vdev_id);
void WLANWMI_PrintVdevEntry(uint32_t vdev_id);
// The channel bonding state of a start request's channel TLV.
uint32_t WLANWMI_GetChanBondState(const uint8_t* chan_tlv);
// Frees a vdev's kept peer-create command.
void WLANWMI_VdevFreePeerCreate(tWmiVdevEntry* vdev);

// HAL response hooks, called by the HAL's response senders while WMI runs.
void WLANWMI_VdevConfigBssRspHandler(tHalMacContext* pMac, const void* body, const uint8_t* selfMac);
void WLANWMI_VdevDelBssRspHandler(tHalMacContext* pMac, uint32_t status, uint8_t bssIdx);
void WLANWMI_VdevRestartRspHandler(tHalMacContext* pMac, uint32_t status);
void WLANWMI_DelStaSelfRspHandler(tHalMacContext* pMac, uint32_t status, const uint8_t* mac);
void WLANWMI_VdevHandleDelBss(tHalMacContext* pMac, tWmiVdevEntry* vdev);
uint32_t WLANWMI_STAPeerAssocCmdHandler(tHalMacContext* pMac, const uint8_t* assoc, const uint8_t* rates,
                                        uint32_t numRates, const tHalStaParams* staCtx);

// The HAL requests this layer hands over, each seen by the tap (if set) before
// the handler runs; tests set the tap.
extern void (*WLANWMI_HalRequestTap)(const char* handler, const void* msg, uint32_t len);
void WLANWMI_TapHalRequest(const char* handler, const void* msg, uint32_t len);

// --- Peers (wmi_peer.cpp) -----------------------------------------------------------------------
void WLANWMI_PeerInit(tHalMacContext* pMac);
uint32_t WLANWMI_PeerCommandHandler(tHalMacContext* pMac, uint32_t id, WmiTlvParamInfo* tlvs, uint32_t tlv_len,
                                    void* msg, uint8_t* free_flag);
tWmiPeerEntry* WLANWMI_AllocatePeer(tHalMacContext* pMac);
void WLANWMI_FreePeer(tHalMacContext* pMac, tWmiPeerEntry* peer);
void WLANWMI_AddPeerToVdev(tWmiVdevEntry* vdev, tWmiPeerEntry* peer);
void WLANWMI_RemovePeerFromVdev(tHalMacContext* pMac, tWmiVdevEntry* vdev, tWmiPeerEntry* peer);
void WLANWMI_RemoveAllPeers(tHalMacContext* pMac, tWmiVdevEntry* vdev);
tWmiPeerEntry* WLANWMI_FindPeer(tHalMacContext* pMac, const uint8_t* mac, tWmiVdevEntry* vdev);
uint32_t WLANWMI_PeerCreateOrAssoc(tHalMacContext* pMac, const uint8_t* fixed, const WmiTlvParamInfo* legacy,
                                   const WmiTlvParamInfo* ht, const uint8_t* vht, uint32_t assoc);
void WLANWMI_PeerConfigStaRspHandler(tHalMacContext* pMac, const void* record);
uint32_t WLANWMI_PeerDelete(tHalMacContext* pMac, uint8_t staIdx, uint32_t sendUnmap);
uint32_t WLANWMI_UpdateSelfSta(tHalMacContext* pMac, const uint8_t* assoc, const WmiTlvParamInfo* legacy,
                               const WmiTlvParamInfo* ht, const uint8_t* vht);
// The default station parameters (`staType` 0 for a self station, 1 for a peer).
void WLANWMI_FillDefaultStaParams(tHalStaParams* p, const uint8_t* bssid, const uint8_t* staMac, uint8_t staType,
                                  uint8_t rmf);
// The association parameters of a peer-assoc fixed record applied to `p`.
void WLANWMI_ApplyPeerAssocCompleteCmdId_ToConfigStaParams(tHalMacContext* pMac, tHalStaParams* p,
                                                           const uint8_t* assoc, tWmiVdevEntry* vdev,
                                                           const WmiTlvParamInfo* legacy, const WmiTlvParamInfo* ht,
                                                           uint8_t staType, uint8_t staIdx);
// The Config STA request size: 124 with 802.11ac on both sides, else 114.
uint32_t WLANWMI_ConfigStaLen(void);

// --- Parameters, keys, indications (wmi_vdev_param.cpp) -----------------------------------------
uint32_t WLANWMI_VdevSetParam(tHalMacContext* pMac, uint32_t vdev_id, uint32_t param_id, uint32_t value);
uint32_t WLANWMI_Vdev_Install_Key(tHalMacContext* pMac, WmiTlvParamInfo* tlvs);
uint32_t WLANWMI_InstallStaKey(tHalMacContext* pMac, const uint8_t* cmd, const uint8_t* key);
uint32_t WLANWMI_InstallBssKey(tHalMacContext* pMac, const uint8_t* cmd, const uint8_t* key);
uint32_t WLANWMI_InstallCachedWepKeys(tHalMacContext* pMac, uint32_t vdev_id, uint8_t* found);
void WLANWMI_VdevStorePendingBeaconParams(tWmiVdevEntry* vdev, uint8_t* buffer);
void WLANWMI_VdevFreeCachedKeys(tWmiVdevEntry* vdev);
uint32_t WLANWMI_SendTxCompleteInd(tHalMacContext* pMac, uint32_t status);
uint32_t WLANWMI_SendMicErrorInd(tHalMacContext* pMac, const uint8_t* micInfo, const uint8_t* rxBd);
uint32_t WLANWMI_SendStaKickoutEvent(tHalMacContext* pMac, const uint8_t* mac);
uint32_t WLANWMI_SendRxErrorInd(tHalMacContext* pMac, const uint8_t* rxMac, const uint8_t* txMac,
                                const uint8_t* rxBd);
uint32_t WLANWMI_SendRoamEvent(tHalMacContext* pMac, uint32_t bssIdx, uint32_t reason, uint32_t rssi);
uint32_t WLANWMI_SendMccBcnIntvlChange(tHalMacContext* pMac, uint32_t vdev_id, uint32_t interval);
void WLANWMI_Vdev_SetRssiThreshold(uint32_t vdev_id, int8_t threshold);
int8_t WLANWMI_Vdev_GetRssiThreshold(uint32_t vdev_id);
void WLANWMI_Vdev_SetMonitoringPeriod(uint32_t vdev_id, uint32_t value);
void WLANWMI_Vdev_SetRssiChangeThreshold(uint32_t vdev_id, uint32_t value);
void WLANWMI_SetRssiMonitoringMode(uint32_t value);
uint32_t WLANWMI_HalWakeReasonToWmi(uint32_t reason);
// The block-ack layer's aggregation-state trigger enable (parameter 65).
extern uint32_t WLANWMI_AggrTrigEventEnable;

// --- Command filter (wmi_filter.cpp) ------------------------------------------------------------
uint32_t wmi_filter_init(tHalMacContext* pMac, void** out_ctx);
void wmi_filter_deinit(tHalMacContext* pMac);
uint32_t wmi_filter_vdev_start(tHalMacContext* pMac, uint32_t role, WmiTlvParamInfo* tlvs, void* msg,
                               uint32_t tlv_len);
uint32_t wmi_filter_peer_create(tHalMacContext* pMac, tWmiVdevEntry* vdev, WmiTlvParamInfo* tlvs, uint32_t tlv_len,
                                void* msg, uint32_t* status);
void wmi_filter_vdev_stop(tHalMacContext* pMac, tWmiVdevEntry* vdev);
void wmi_filter_peer_delete(tHalMacContext* pMac, const uint8_t* delete_fixed);
void wmi_filter_vdev_up_complete(tHalMacContext* pMac);
void wmi_filter_peer_tx_ready(tHalMacContext* pMac, const void* payload, uint32_t len);
void WLANWMI_FilterResumeBeacon(tHalMacContext* pMac);
uint32_t wmi_filter_need_change_go(tHalMacContext* pMac, uint32_t staChan, uint32_t staBi, uint32_t* newBi,
                                   uint8_t* bssIdx);
uint32_t WLANWMI_GoBeaconInterval(uint32_t sta, uint32_t go);
