// The Bluetooth trace logger: byte rings, two 2040-byte trace rings of 60-byte
// lines drained to the diag service by the HIF workloop, the log-buffer pool, the
// hex dump, and the crash-time snapshot of the baseband registers.
#pragma once

#include <cstdint>

#include "bt_buf.h"

// One byte is always left free, so that full and empty differ.
struct BT_ByteRing {
  uint8_t* start;
  uint8_t* last;  // start + size - 1
  uint8_t* write;
  uint8_t* read;
};
void BT_ByteRingInit(BT_ByteRing* r, uint8_t* area, uint32_t size);
void BT_ByteRingClear(BT_ByteRing* r);  // zero the area, then reset
void BT_ByteRingReset(BT_ByteRing* r);
uint32_t BT_ByteRingCount(const BT_ByteRing* r);
uint32_t BT_ByteRingSpace(const BT_ByteRing* r);
// With from_memory 0 the source is one device register (a chip address): every
// byte comes from it. Returns the bytes moved.
uint32_t BT_ByteRingWrite(BT_ByteRing* r, const void* src, uint32_t n, uint32_t from_memory);
uint32_t BT_ByteRingRead(BT_ByteRing* r, void* dst, uint32_t n, uint32_t to_memory);
uint8_t BT_ByteRingPeek(const BT_ByteRing* r, uint32_t offset);
void BT_ByteRingPoke(BT_ByteRing* r, uint32_t offset, uint8_t value);
void BT_ByteRingAdvanceRead(BT_ByteRing* r, uint32_t n);
void BT_ByteRingAdvanceWrite(BT_ByteRing* r, uint32_t n);
struct BT_ByteSpan {
  uint8_t* at;
  uint32_t len;
};
uint32_t BT_ByteRingReadable(const BT_ByteRing* r, BT_ByteSpan out[2]);
uint32_t BT_ByteRingWritable(const BT_ByteRing* r, BT_ByteSpan out[2]);

constexpr uint32_t PF_DBG_RING_BYTES = 2040;
constexpr uint32_t PF_DBG_LINE = 60;
constexpr uint32_t PF_DBG_FLUSH_AT = 1980;
constexpr uint16_t PF_DBG_LOG_HEXDUMP = 0x1485;

void PF_DBG_Init(void);
void PF_DBG_Printf(uint32_t category, const char* format, ...);
void PF_DBG_FlushTrace(void);
BT_ByteRing* PF_DBG_SwitchRing(void);
BT_ByteRing* PF_DBG_ActiveRing(void);
BT_BufPool* PF_DBG_LogPool(void);
extern uint8_t pf_dbg_trace_categories;

void PFAL_DBG_HexDump(uint32_t level, const char* name, const uint8_t* data, uint32_t length);

void PFAL_DBG_RegisterCrashSnapshot(void);
void PFAL_DBG_DeregisterCrashSnapshot(void);
void PFAL_DBG_SnapshotRegisters(void);
extern uint32_t pfal_dbg_snapshot[18];
