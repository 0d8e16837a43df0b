// Point-to-point shared state: the item layout, the link records and the log
// shared by the modules of this folder.
#pragma once

#include <cstdint>

#include "smp2p.h"

// Item: 20-byte header {u32 identifier, u32 version word, u16 writer, u16 reader,
// u16 total entries, u16 valid entries, u32 restart flags}, then 16 entries of
// {16-byte name, u32 value}; little-endian.
constexpr uint32_t SMP2P_HEADER_BYTES = 20;
constexpr uint32_t SMP2P_ENTRY_BYTES = 20;
constexpr uint32_t SMP2P_MAX_ENTRIES = 16;
constexpr uint32_t SMP2P_ITEM_BYTES = SMP2P_HEADER_BYTES + SMP2P_MAX_ENTRIES * SMP2P_ENTRY_BYTES;
static_assert(SMP2P_ITEM_BYTES == 340, "item layout");

struct smp2p_info_type {
  uint8_t* header_tx;
  uint8_t* header_rx;
  uint32_t seen;         // the peer's entries already taken
  uint16_t peer_total;   // the peer's total entries, checked against the item
  uint32_t state;
  uint32_t bytes;
  uint32_t writes, changes, spurious;
  DALSYSSyncHandle cs;
  smp2p_context_type* out_open;
  smp2p_context_type* out_pending;
  smp2p_context_type* in_open;
  smp2p_context_type* in_pending;
};
extern smp2p_info_type smp2p_info[SMP2P_NUM_HOSTS];

// Log ring.
constexpr uint32_t SMP2P_LOG_RECORDS = 64;
enum : uint16_t {
  SMP2P_LOG_INTERRUPT = 1,
  SMP2P_LOG_CREATE = 2,
  SMP2P_LOG_REGISTER = 3,
  SMP2P_LOG_MODIFY = 4,
  SMP2P_LOG_READ = 5,
  SMP2P_LOG_LOOPBACK = 6,
  SMP2P_LOG_LINK = 14,
};
struct smp2p_log_record {
  uint32_t timestamp;
  uint8_t host;
  uint8_t state;
  uint16_t event;
  uint32_t a, b;
};
static_assert(sizeof(smp2p_log_record) == 16, "log record");
const smp2p_log_record* smp2p_log_records(uint32_t* next);

void smp2p_process_interrupt(uint32_t host);
void smp2p_loopback_start(void);
