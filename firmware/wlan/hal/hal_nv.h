// The NV image download (host message WLAN_HAL_DOWNLOAD_NV_REQ, or the control
// channel's relabelled NV packets), the record reader the NV decoder reads the
// kept fragments through, the old-layout conversion, and the NV accessors of the
// PHY and production-test code.
#pragma once

#include <cstdint>

struct tHalMacContext;

constexpr uint32_t HAL_NV_MAX_FRAGMENTS = 12;
constexpr uint32_t HAL_NV_FRAGMENT_HEADER = 16;   // message header, u16 number, u16 flags, u32 size
constexpr uint16_t HAL_NV_NO_RESPONSE_VERSION = 0x7fff;
constexpr uint32_t HAL_NV_MAGIC = 0xcafebabe;
constexpr uint32_t HAL_NV_V2_BYTES = 29812;
constexpr uint32_t HAL_NV_RECORD_BUFFER_BYTES = 32488;  // the decoder's record buffer
// What the record reader reports for a record that runs past the downloaded data:
// longer than any record buffer, so the decoder refuses it as malformed.
constexpr uint32_t HAL_NV_RECORD_TRUNCATED = 0x10000;
constexpr uint32_t HAL_NV_FW_VERSION = 3;
constexpr uint32_t HAL_NV_FIELD_IDS = 14;

// The download state: the kept fragments (each slot holds the received message).
struct tHalNvDownload {
  void* fragments[HAL_NV_MAX_FRAGMENTS];
  int32_t lastFragment;    // -1 when none
  uint32_t bytes;          // fragment data accepted so far
  uint32_t lastTotal;      // the previous old-layout download's total
  uint16_t readFragment;   // the record reader's place
  uint16_t readOffset;
};
extern tHalNvDownload gHalNvDownload;

uint32_t halMsg_DownloadNvImage(tHalMacContext* pMac, void* msg, uint32_t len);
void halMsg_DownloadNvImageRsp(tHalMacContext* pMac, uint32_t status);
uint32_t halNvOpen(tHalMacContext* pMac);
void halNv_ResetDownload(void);
// Puts the record reader at byte 4 of fragment 0's data (behind the magic).
void halNv_ResetRecordReader(void);
// The length of the next record, its body copied into `dest` (a record buffer of
// HAL_NV_RECORD_BUFFER_BYTES; a longer record is not copied); `consumed` grows by
// length + 2. 0 when no record is left; HAL_NV_RECORD_TRUNCATED for a record that
// the downloaded data ends inside.
uint32_t halNv_ReadRecord(uint32_t unused0, uint32_t unused1, uint8_t* dest, uint32_t* consumed);
// The product-field tables (ids 0..5).
uint32_t halNv_GetTableLocation(tHalMacContext* pMac, uint32_t id, uint8_t** address, uint32_t* size);
uint32_t halNv_GetTableSize(tHalMacContext* pMac, uint32_t id, uint32_t* size);
uint32_t halNv_ReadTableToBuffer(tHalMacContext* pMac, uint32_t id, uint8_t* buffer);
uint32_t halNv_WriteTableFromBuffer(tHalMacContext* pMac, uint32_t id, const uint8_t* buffer);
// The field groups by id (0, 2..7, 9, 11..13).
uint32_t halNv_GetFieldById(tHalMacContext* pMac, uint32_t id, uint8_t* buffer);
uint32_t halNv_ReadFieldTable(tHalMacContext* pMac, uint32_t id, uint8_t* buffer);
// The store entries: this system keeps no NV store, so they succeed doing nothing.
uint32_t halNv_RemoveTable(tHalMacContext* pMac, uint32_t id);
uint32_t halNv_StoreTable(tHalMacContext* pMac, uint32_t id);
uint32_t halNv_BlankAllTables(tHalMacContext* pMac);
