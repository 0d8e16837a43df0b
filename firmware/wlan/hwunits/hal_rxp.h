// The receive processor (RXP): its start and stop, the 64 frame filters, the
// frame-disable words of the system and per-BSS receive modes, the channel index,
// the TSF extraction of the BSSs, the SSID filter, reliable multicast, the TxBF
// address-3 workaround and the two interrupts; the address search table of
// hal_rxp_table.cpp; the MCU and TXP start rows. Part of the HAL library.
#pragma once

#include <cstdint>

struct tHalMacContext;

constexpr uint32_t HAL_RXP_CONTROL = 0xfb080800;
constexpr uint32_t HAL_RXP_CHANNEL = 0xfb08080c;
constexpr uint32_t HAL_RXP_SEARCH_BOUNDS = 0xfb08082c;  // + 4 per list
constexpr uint32_t HAL_RXP_SEARCH_CMD = 0xfb080838;
constexpr uint32_t HAL_RXP_SEARCH_DATA0 = 0xfb08083c;
constexpr uint32_t HAL_RXP_SEARCH_DATA1 = 0xfb080840;
constexpr uint32_t HAL_RXP_SEARCH_DATA2 = 0xfb080a58;
constexpr uint32_t HAL_RXP_FLUSH_PULSE = 0xfb0808d0;
constexpr uint32_t HAL_RXP_FRAME_DISABLE_LO = 0xfb0808f0;
constexpr uint32_t HAL_RXP_FRAME_DISABLE_HI = 0xfb0808f4;
constexpr uint32_t HAL_RXP_FILTER_BASE = 0xfb080900;
constexpr uint32_t HAL_RXP_MODE_FIELD = 0xfb080a50;
constexpr uint32_t HAL_RXP_TIM_CTRL = 0xfb080a5c;
constexpr uint32_t HAL_RXP_SSID_WORDS = 0xfb080a68;
constexpr uint32_t HAL_RXP_RMCAST_CTRL = 0xfb080b14;
constexpr uint32_t HAL_RXP_RMCAST_B18 = 0xfb080b18;
constexpr uint32_t HAL_RXP_INT_ENABLE = 0xfb080b20;
constexpr uint32_t HAL_RXP_INT_STATUS = 0xfb080b24;
constexpr uint32_t HAL_RXP_P2PC_B7C = 0xfb080b7c;
constexpr uint32_t HAL_RXP_FLUSH_STATUS = 0xfb080eb4;
constexpr uint32_t HAL_RXP_PULSE = 0xfb080cb8;
constexpr uint32_t HAL_RXP_CBC = 0xfb080cbc;
constexpr uint32_t HAL_MCU_START_REGS = 0xfb080c98;
constexpr uint32_t HAL_RXP_INT_ERR_A = 47, HAL_RXP_INT_ERR_B = 48, HAL_RXP_INT_TXBF = 71, HAL_RXP_INT_WQ17 = 120;
constexpr uint32_t HAL_RXP_FILTERS = 64;
constexpr uint32_t HAL_RXP_FLUSH_POLLS = 1500;
constexpr uint32_t HAL_RXP_SEARCH_POLLS = 100;

// Receive modes.
enum : uint32_t {
  eRXP_IDLE_MODE = 0,
  eRXP_SCAN_MODE = 1,
  eRXP_PRE_ASSOC_MODE = 2,
  eRXP_POST_ASSOC_MODE = 4,
  eRXP_AP_MODE = 8,
  eRXP_PROMISCUOUS_MODE = 64,
  eRXP_IBSS_MODE = 128,
  eRXP_BTAMP_PREASSOC_MODE = 256,
  eRXP_BTAMP_POSTASSOC_MODE = 512,
  eRXP_BTAMP_AP_MODE = 1024,
  eRXP_MODE_8192 = 8192,
  eRXP_FTM_MODE = 16384,
  eRXP_LISTEN_MODE = 32768,
  eRXP_P2P_SEND_ACTION_MODE = 0x10000,
  eRXP_PROXIMITY_MODE = 0x20000,
  eRXP_NAN_MODE = 0x80000,
};

extern const uint32_t halRxpDefaultFilters[48];

// One search-table entry as the host keeps it (36 bytes).
struct tHalRxpSearchEntry {
  uint8_t mac[6];
  uint8_t staid;
  uint8_t reserved;
  uint32_t flags;  // bit 0 drop, 1 rmf, 2 ft, 3 dpuNE, 4 keyIdExtract
  uint32_t dpuIdx, dpuRFOrBcMcIdx, dpuMgmtBcMcIdx;
  uint32_t dpuTag, dpuDataBcMcTag, dpuMgmtBcMcTag;
};
static_assert(sizeof(tHalRxpSearchEntry) == 36, "the search-table entry is 36 bytes");
constexpr uint32_t HAL_RXP_ENTRY_DROP = 1, HAL_RXP_ENTRY_RMF = 2, HAL_RXP_ENTRY_FT = 4, HAL_RXP_ENTRY_DPU_NE = 8,
                   HAL_RXP_ENTRY_KEYID = 16;
constexpr uint32_t HAL_RXP_LIST_ROOM = 43;
constexpr uint32_t HAL_RXP_LIST_MAX = 14;

struct tHalRxpSearchTable {
  tHalRxpSearchEntry list[3][HAL_RXP_LIST_ROOM];
  struct {
    uint8_t count, low, high;
  } bounds[3];
};

// The RXP's part of the HAL context.
struct tHalRxpState {
  tHalRxpSearchTable* table;  // bound by RXP open
  uint32_t systemMode;
  uint32_t modeField;          // the receive mode field last asked for
  uint32_t rxCtrlFlags;        // bit 4: scan-mode bit owner
  uint8_t peerCtrlFlags;       // bit 0: peer control
  uint8_t dataInspection;
  uint8_t rmcastOn;
  uint8_t rmcastLeader;        // a reliable-multicast leader entry is active
  uint8_t fwDataPath;          // work queue 11 belongs in the firmware data path
  uint32_t txbfUsers;          // bitmap of TxBF workaround users
  uint32_t txbfSavedField;
  uint32_t mcastBcastFilter;   // the HAL's multicast/broadcast filter setting (1-3)
  uint32_t randAddrCount;
  uint8_t peerAddr[6];         // the peer address of host message 177
  uint8_t ftmSelfMac[6];       // the station address the NV download leaves for factory tests
  uint32_t ftmRxCount;         // the factory receive state
};

// The quiet element the RXP captured from the beacons of the BSS's context (TSF slot
// 1, the BSS context, or 3, the P2P context): {count u8, period u8, duration u16,
// offset u16}; any other context leaves the six bytes 0.
struct tHalBssEntry;
constexpr uint32_t HAL_RXP_QUIET_FIELDS[2] = {0xFB080B90, 0xFB080B98};  // then the offset word
void halRxp_GetQuietIe(tHalMacContext* pMac, tHalBssEntry* bss, uint8_t* quiet);

uint32_t halRxp_Open(tHalMacContext* pMac, void* parameter);
uint32_t halRxp_Start(tHalMacContext* pMac, void* parameter);
uint32_t halRxp_Stop(tHalMacContext* pMac, void* parameter);
uint32_t halRxp_Close(tHalMacContext* pMac, void* parameter);
uint32_t halMcu_Start(tHalMacContext* pMac, void* parameter);
// The factory-test receive start: the station's own address as a search-table entry.
uint32_t halFtmRx_Start(tHalMacContext* pMac);
uint32_t halFtm_AddStaSelf(tHalMacContext* pMac);
uint32_t halTxp_Start(tHalMacContext* pMac, void* parameter);
uint32_t halRxp_disable(tHalMacContext* pMac, uint32_t flush);
uint32_t halRxp_setFrameFilterMask(tHalMacContext* pMac, uint32_t index, uint32_t value);
// 1 when bit `typeBit` of frame-filter register `index` is set: the frame type is
// filtered to the firmware.
uint32_t halRxp_IsFrameTypeFiltered(tHalMacContext* pMac, uint32_t index, uint32_t typeBit);
uint32_t halRxp_setFilterMask(tHalMacContext* pMac, const uint32_t* table, uint32_t rest);
void halRxp_getModeWords(tHalMacContext* pMac, uint32_t mode, uint32_t* lo, uint32_t* hi, uint32_t* filter);
void halRxp_setSystemRxpFilterMode(tHalMacContext* pMac, uint32_t mode, uint32_t enable);
void halRxp_setBssRxpFilterMode(tHalMacContext* pMac, uint32_t mode, const uint8_t* peer, uint8_t bssIdx,
                                uint8_t selfStaIdx);
void halRxp_setBssRxpMode(tHalMacContext* pMac, uint32_t mode);
void halRxp_SetScanModeBit(tHalMacContext* pMac, uint32_t flag);
void halRxp_SetRxpModeField(tHalMacContext* pMac, uint32_t value);
void halRxp_SetDataInspection(tHalMacContext* pMac, uint32_t on);
void halRxp_SetFilterInspectionBit(tHalMacContext* pMac, uint32_t index, uint32_t on);
uint32_t halRxp_configureRxpFilterMcstBcst(tHalMacContext* pMac, uint32_t on);
// The 5 GHz channel list in both directions: channel -> index (0 when not listed)
// and, for `toChannel`, index -> channel.
uint32_t halRxp_ChannelCodeConvert(tHalMacContext* pMac, uint32_t value, uint32_t toChannel);
uint32_t halRxp_MapBdChannel(tHalMacContext* pMac, uint32_t value, uint32_t toChannel);
void halRxp_SetChannelIndex(tHalMacContext* pMac, uint8_t channel);
void halRxp_ResetJoinFilterRegs(tHalMacContext* pMac, uint32_t value);
void halRxp_SetDefaultFilterCtrl(tHalMacContext* pMac);
uint32_t halRxp_EnableBssTsfMode(tHalMacContext* pMac, uint8_t bssIdx, uint32_t tsfMode);
uint32_t halRxp_DisableBssTsfMode(tHalMacContext* pMac, uint8_t bssIdx, uint32_t tsfMode);
uint32_t halRxp_SwitchRxpTsfMode(tHalMacContext* pMac, uint8_t bssIdx, uint32_t newMode);
uint32_t halRxp_HandleRxpTsfForAddBss(tHalMacContext* pMac, uint8_t bssIdx);
void halRxp_HandleRxpTsfForDelBss(tHalMacContext* pMac, uint8_t bssIdx);
uint32_t halRxp_UpdateBssRxpMode(tHalMacContext* pMac, uint8_t bssIdx);
uint32_t halRxp_ClearBssRxpMode(tHalMacContext* pMac, uint8_t bssIdx);
uint32_t halRxp_GetBssTsf(tHalMacContext* pMac, uint8_t bssIdx, uint8_t* tsf);
void halRxp_EnableSSIDBasedFilter(tHalMacContext* pMac, const uint8_t* ssid);
void halRxp_EnableReliableMcast(tHalMacContext* pMac);
void halRxp_DisableReliableMcast(tHalMacContext* pMac);
void halRxp_SetRmcastCtrlField(tHalMacContext* pMac, uint32_t value);
void halRxp_EnableVhtcbAddr3workaround(tHalMacContext* pMac, uint32_t on, uint32_t unused, uint32_t bit);
void halRxp_ConfigureDefaultPushWq17Interrupt(tHalMacContext* pMac, uint32_t on);
uint32_t halRxp_ErrIntHandler(tHalMacContext* pMac, uint32_t source);
uint32_t halRxpTxBfNdpaFrmRcvIntrHandler(tHalMacContext* pMac, uint32_t source);
void halRxpDbg_PrintFilter(tHalMacContext* pMac);
void halRxpDbg_stats_dump(tHalMacContext* pMac);
void halRxp_SetBssSsidExtract(tHalMacContext* pMac);

// The address search table (hal_rxp_table.cpp).
uint32_t halRxp_AddEntry(tHalMacContext* pMac, uint8_t staIdx, const uint8_t* mac, uint32_t role, uint32_t rmfBit,
                         uint32_t dpuIdx, uint32_t dpuRFOrBcMcIdx, uint32_t dpuMgmtBcMcIdx, uint32_t dpuTag,
                         uint32_t dpuDataBcMcTag, uint32_t dpuMgmtBcMcTag, uint32_t dpuNE, uint32_t ftBit,
                         uint32_t keyIdExtract);
uint32_t halRxp_DelEntry(tHalMacContext* pMac, const uint8_t* mac);
uint32_t halRxp_UpdateEntry(tHalMacContext* pMac, uint8_t staIdx, uint32_t role, uint32_t keyIdExtract);
uint32_t halRxp_DelAllEntries(tHalMacContext* pMac);
uint32_t halRxp_AddAddr1Entry(tHalMacContext* pMac, const uint8_t* mac, uint8_t staIdx);
uint32_t halRxp_AddPreAssocAddr2Entry(tHalMacContext* pMac, const uint8_t* mac, uint8_t staIdx);
uint32_t halRxp_RemoveAddr1Entry(tHalMacContext* pMac, const uint8_t* mac);
uint32_t halRxp_RemovePreAssocAddr2Entry(tHalMacContext* pMac, const uint8_t* mac);
uint32_t halRxp_addBroadcastEntry(tHalMacContext* pMac);
uint32_t halRxp_addRandomAddr1Entry(tHalMacContext* pMac, const uint8_t* mac);
uint32_t halRxp_deleteRandomAddr1Entry(tHalMacContext* pMac, const uint8_t* mac);
uint32_t halRxp_BckupRxpSearchTable(tHalMacContext* pMac, uint32_t** cursor);
void halRxpDbg_PrintSearchTable(tHalMacContext* pMac);
// The position of `mac` among the first `count` entries of a list; -1 when absent.
int checkIfAddrExist(const tHalRxpSearchEntry* list, uint32_t count, const uint8_t* mac);
// The list's sort key: MAC bytes 2-5 as a little-endian word, then bytes 0-1.
uint64_t halRxp_SortKey(const uint8_t* mac);
// The receive settings of the WAPI receive-sensitivity test (a dump command); 0.
uint32_t Common_WapiRxSensitivityTest(void);
