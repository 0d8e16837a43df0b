// The records the HAL and the link manager share, in one place for both sides:
// the HAL-to-SLM message header and ids, the 424-byte firmware configuration
// block and the memory map `memMap`, all little-endian at fixed offsets in chip
// RAM (the init request carries their chip addresses).
#pragma once

#include <cstdint>

// HAL-to-SLM message: u16 id, u16 total length, u16 sequence, u8 source module,
// u8 flags (bit 7 response requested), then the body.
constexpr uint32_t SLM_MSG_HEADER_LEN = 8;
constexpr uint16_t RWLANFW_SLM_INIT_REQ = 0x100;
constexpr uint16_t RWLANFW_HOST2FW_SET_CHANNEL_REQ = 0x102;
constexpr uint16_t RWLANFW_HOST2FW_SCAN_START_REQ = 0x104;
constexpr uint16_t RWLANFW_HOST2FW_SCAN_STOP_REQ = 0x105;
constexpr uint16_t RWLANFW_CONN_STATUS_1 = 0x106;
constexpr uint16_t RWLANFW_CONN_END_STA = 0x107;
constexpr uint16_t RWLANFW_CONN_STATUS_0 = 0x108;
constexpr uint16_t RWLANFW_HAL_REQ = 0x10A;
constexpr uint16_t RWLANFW_HOST2FW_DEINIT_REQ = 0x11F;
constexpr uint16_t RWLANFW_CONN_STATUS_2 = 0x12B;
constexpr uint16_t RWLANFW_CONN_END_AP1 = 0x12C;
constexpr uint16_t RWLANFW_CONN_END_AP3 = 0x12D;
constexpr uint16_t RWLANFW_TDLS_CMD = 0x13D;
constexpr uint16_t RWLANFW_CONN_STATUS_14 = 0x144;
constexpr uint16_t RWLANFW_CONN_STATUS_15 = 0x145;
constexpr uint32_t SLM_INIT_REQ_LEN = 24;   // config block, two shared areas, memMap
constexpr uint32_t SLM_SET_CHANNEL_LEN = 164;
// SLM-to-HAL ids.
constexpr uint16_t RWLANFW_SLM_INIT_RSP = 512;
constexpr uint16_t RWLANFW_FW2HOST_SET_CHANNEL_RSP = 514;
constexpr uint16_t RWLANFW_FW2HOST_SCAN_START_RSP = 516;
constexpr uint16_t RWLANFW_FW2HOST_SCAN_STOP_RSP = 517;
constexpr uint16_t RWLANFW_FW2HOST_DEL_STA = 518;
constexpr uint16_t RWLANFW_FW2HOST_DEINIT_RSP = 530;
constexpr uint16_t RWLANFW_FW2HOST_STATUS = 525;
constexpr uint16_t RWLANFW_FW2HOST_TDLS_IND = 542;
constexpr uint16_t RWLANFW_FW2HOST_IBSS_PEER_INACTIVITY_IND = 543;

// The scan requests (0x104, 0x105): 52 bytes. BSSID at 8, notify flag at 14, frame
// length at 15, frame-type flag at 16, scan-mode flag at 17 (start only), the
// 24-byte frame header at 20, per active BSS its self and BSS station indices
// from 44, the active-BSS count at 48. Their answers (516, 517): u32 status at 8.
constexpr uint32_t SLM_SCAN_REQ_LEN = 52;
constexpr uint32_t SLM_SCAN_RSP_LEN = 12;

// The link manager's record of a BSS (`halFW_AddBssReq`): BSS index at 0, firmware
// system role at 1, u16 beacon interval at 2, DTIM period at 4, the update flag at
// 5, the associated flag (link state 2) at 6, the peer station's address at 8, the
// u32 control word at 16 (an AP sets bits 0 and 1), the beacon, probe-response and
// link-manager software template addresses at 20, 24 and 28.
constexpr uint32_t SLM_BSS_REC_LEN = 32;
constexpr uint32_t SLM_BSS_REC_ROLE = 1;
constexpr uint32_t SLM_BSS_REC_BEACON_INTERVAL = 2;
constexpr uint32_t SLM_BSS_REC_DTIM = 4;
constexpr uint32_t SLM_BSS_REC_UPDATE = 5;
constexpr uint32_t SLM_BSS_REC_ASSOCIATED = 6;
constexpr uint32_t SLM_BSS_REC_PEER_MAC = 8;
constexpr uint32_t SLM_BSS_REC_CONTROL = 16;
constexpr uint32_t SLM_BSS_REC_BEACON_TEMPLATE = 20;
constexpr uint32_t SLM_BSS_REC_PROBE_RSP_TEMPLATE = 24;
constexpr uint32_t SLM_BSS_REC_SLM_TEMPLATE = 28;
constexpr uint32_t SLM_BSS_TEMPLATE_STRIDE = 384;  // one template slot per BSS

// The link manager's status indication (525): u32 code at 8, u8 argument at 12
// (code 10, link loss: the BSS index).
constexpr uint32_t SLM_FW_STATUS_LEN = 13;
// The TDLS indication (542): u8 station index at 8, u8 status at 9, u8 reason at 10.
constexpr uint32_t SLM_TDLS_IND_LEN = 11;
// The IBSS peer-inactivity indication (543): u8 BSS index at 8, u8 station index at 9.
constexpr uint32_t SLM_IBSS_INACTIVE_LEN = 10;

// The link manager's station-deletion message (518): u16 association id at 8,
// u16 station index at 10, u32 reason code at 12.
constexpr uint32_t SLM_DEL_STA_LEN = 16;

// Firmware configuration block (424 bytes). The places the link manager's own
// users keep are left to them: the flag word at 16, the word at 348 and the
// bytes 345, 353, 354 and 355.
constexpr uint32_t FW_CFG_BLOCK_LEN = 424;
constexpr uint32_t FW_CFG_MAILBOX = 0;
constexpr uint32_t FW_CFG_VERSION_FLAGS = 4;
constexpr uint32_t FW_CFG_FLAGS = 8;          // bit 2 set at start
constexpr uint32_t FW_CFG_SLM_FLAGS = 16;     // the link manager's
constexpr uint32_t FW_CFG_BYTE_22 = 22;       // 5
constexpr uint32_t FW_CFG_WORD_24 = 24;       // 64
constexpr uint32_t FW_CFG_BSS = 28;           // per BSS: u32, u32, u8 flag, u8 control bit 23, u8 0, u8 pad
constexpr uint32_t FW_CFG_BSS_STRIDE = 12;
constexpr uint32_t FW_CFG_COPIES = 52;        // u32 copies of the items in kFwCfgCopiedItems
constexpr uint32_t FW_CFG_COPY_COUNT = 24;
constexpr uint32_t FW_CFG_PHY_THRESH10 = 148;  // 10 x u32
constexpr uint32_t FW_CFG_PHY_THRESH6 = 188;   // 6 x u32
constexpr uint32_t FW_CFG_TX_POWER = 212;      // the transmit-power configuration value
constexpr uint32_t FW_CFG_SLM_BYTE_345 = 345;
constexpr uint32_t FW_CFG_SLM_WORD_348 = 348;
constexpr uint32_t FW_CFG_SLM_BYTE_353 = 353;
constexpr uint32_t FW_CFG_SLM_BYTES_354 = 354;  // two bytes
constexpr uint32_t FW_CFG_TRAILING = 412;       // 10, 10, 2
constexpr uint32_t kFwCfgCopiedItems[FW_CFG_COPY_COUNT] = {76, 77, 78, 84, 85, 86, 87, 88, 89, 90, 91, 92,
                                                           93, 94, 95, 96, 103, 166, 167, 168, 169, 174, 198, 211};

// Memory map (`memMap`): counts, region bounds, then each region's offset and
// size in the order of the start's log lines.
constexpr uint32_t MEMMAP_LEN = 160;
constexpr uint32_t MEMMAP_MAX_BSS = 0;
constexpr uint32_t MEMMAP_MAX_STA = 4;
constexpr uint32_t MEMMAP_MAX_DPU = 8;
constexpr uint32_t MEMMAP_COUNT = 12;  // 11
constexpr uint32_t MEMMAP_REGION_BASE = 16;
constexpr uint32_t MEMMAP_REGION_SIZE = 20;
constexpr uint32_t MEMMAP_DESC_BASE = 24;
constexpr uint32_t MEMMAP_DPU_DESC = 28;      // offset, size
constexpr uint32_t MEMMAP_KEY_DESC = 36;
constexpr uint32_t MEMMAP_MIC_KEY = 44;
constexpr uint32_t MEMMAP_REPLAY = 52;
constexpr uint32_t MEMMAP_TPE_STA = 60;       // offset, then the virtual stations' block, then size
constexpr uint32_t MEMMAP_TPE_VSTA = 64;
constexpr uint32_t MEMMAP_TPE_STA_SIZE = 68;
constexpr uint32_t MEMMAP_RPE_STA = 72;
constexpr uint32_t MEMMAP_RPE_BITMAP = 80;
constexpr uint32_t MEMMAP_BTQM_WQ = 88;
constexpr uint32_t MEMMAP_SW_TEMPLATE = 96;
constexpr uint32_t MEMMAP_SLM_SW_TEMPLATE = 104;
constexpr uint32_t MEMMAP_BEACON_TEMPLATE = 112;
constexpr uint32_t MEMMAP_PROBE_RSP_TEMPLATE = 120;
constexpr uint32_t MEMMAP_ADU_UMA = 128;
constexpr uint32_t MEMMAP_ADU_RECFG = 136;
constexpr uint32_t MEMMAP_ADU_RECFG_COPY = 144;
constexpr uint32_t MEMMAP_PACKET_MEMORY = 148;
constexpr uint32_t MEMMAP_LOCAL_PKT_START = 152;
constexpr uint32_t MEMMAP_LOCAL_PKT_END = 156;
