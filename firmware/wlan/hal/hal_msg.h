// The host message protocol of the HAL: the 8-byte header, the table of message
// ids with their names and handlers, the receive path from the bus abstraction
// layer, the sender to the host, the message history ring and the HAL side of
// the link manager's messages.
#pragma once

#include <cstdint>

struct tHalMacContext;

// tHalMsgHeader: u16 msgType, u16 msgVersion, u32 msgLen (header included), little-endian.
constexpr uint32_t HAL_MSG_HEADER_LEN = 8;

typedef uint32_t (*tHalMsgHandler)(tHalMacContext* pMac, void* msg, uint32_t len);
struct tHalMsgTableRow {
  uint16_t id;
  const char* name;     // null for the ids the HAL has no name for
  uint8_t namedByHal;   // 1: halMsgIdToName returns the name
  tHalMsgHandler handler;
};
extern const tHalMsgTableRow halMsgTable[];
extern const uint32_t halMsgTableRows;

int WLANHAL_BalRxMsgCback(void* pMac, uint32_t direction, void* msg, uint32_t len);
int WLANHAL_BalTxErrCback(void* pMac, uint32_t status, void* msg, uint32_t len);
uint32_t halHandleHostMsg(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halHandleUmacMsg(tHalMacContext* pMac, void* msg, uint32_t len);
const char* halMsgIdToName(uint32_t id);
const char* halMsgToName(const void* msg);
uint32_t halSendUmacMsg(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halHandleSlmMsg(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halSendSlmMsg(tHalMacContext* pMac, void* msg, uint32_t len);

// The shared WLAN message history: 512 records {u64 time, u32 kind, u32 id, 0, 0}
// in the chip's RAM, and the index of the last record written.
constexpr uint32_t HAL_MSG_HISTORY_ENTRIES = 512;
constexpr uint32_t HAL_MSG_HISTORY_HOST = 1;
constexpr uint32_t HAL_MSG_HISTORY_SLM = 3;
struct WlanMsgHistoryEntry {
  uint64_t time;
  uint32_t kind;
  uint32_t id;
  uint32_t reserved[2];
};
static_assert(sizeof(WlanMsgHistoryEntry) == 24, "24-byte records");
struct WlanMsgHistory {
  uint32_t index;
  WlanMsgHistoryEntry* entries;  // null until the first record
};
extern WlanMsgHistory halMsgHistory;
void halMsgHistoryRecord(uint32_t kind, uint32_t id);
