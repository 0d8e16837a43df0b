// RAM logs: named, binary, low-cost logs. Each log is a power-of-two ring buffer
// in RAM into which writers append compact records (a printf record keeps only
// the format's address and the raw argument words); the reader (ulog_read.cpp)
// copies whole records out and formats them when they are read. A log can send
// its records to the trace port or to an alternate writer instead, and a
// multi-log handle lets one write reach several logs.
#pragma once

#include <stdarg.h>

#include <cstdint>

#include "core_work.h"

typedef void* ULogHandle;
typedef int32_t ULogResult;

constexpr ULogResult ULOG_R_OK = 0;
constexpr ULogResult ULOG_R_BAD_NAME = 1;
constexpr ULogResult ULOG_R_BAD_PARAM = 2;
constexpr ULogResult ULOG_R_EXISTS = 4;
constexpr ULogResult ULOG_R_ENABLED = 6;
constexpr ULogResult ULOG_R_NOT_READY = 7;
constexpr ULogResult ULOG_R_READ_ONLY = 8;
constexpr ULogResult ULOG_R_MULTI = 9;
constexpr ULogResult ULOG_R_NO_MEMORY = 10;
constexpr ULogResult ULOG_R_ATTACH = 11;
constexpr ULogResult ULOG_R_TOO_SMALL = 12;
constexpr ULogResult ULOG_R_NO_LOCK = 14;
constexpr ULogResult ULOG_R_OVERRUN = 15;
constexpr ULogResult ULOG_R_UNSUPPORTED = 16;
constexpr ULogResult ULOG_R_ERROR = -1;

constexpr uint32_t ULOG_MAX_NAME = 23;
constexpr uint32_t ULOG_MAX_RECORD = 1024;
constexpr int32_t ULOG_KIND_LOG = 4;
constexpr int32_t ULOG_KIND_MULTI = static_cast<int32_t>(0x80000001u);

// Memory type bits.
constexpr uint32_t ULOG_MEMORY_LOCAL = 0x1;      // buffer from DALSYS_Malloc
constexpr uint32_t ULOG_MEMORY_FIXED = 0x4;      // cannot be resized
constexpr uint32_t ULOG_MEMORY_READ = 0x100;
constexpr uint32_t ULOG_MEMORY_WRITE = 0x200;
constexpr uint32_t ULOG_MEMORY_UNSUPPORTED = 0x20000;
constexpr uint32_t ULOG_MEMORY_DEFAULT = 0x10301;  // what this system's logs use

// Lock types.
constexpr uint32_t ULOG_LOCK_NONE = 0;
constexpr uint32_t ULOG_LOCK_OS = 1;
constexpr uint32_t ULOG_LOCK_SPIN = 2;  // not supported
constexpr uint32_t ULOG_LOCK_INT = 3;

// Status bits.
constexpr uint32_t ULOG_STATUS_DEFINED = 0x1;
constexpr uint32_t ULOG_STATUS_ENABLED = 0x2;
constexpr uint32_t ULOG_STATUS_MPM_ACTIVE = 0x4;
constexpr uint32_t ULOG_STATUS_ALLOC_FAILED = 0x8;
constexpr uint32_t ULOG_STATUS_ATTACH_FAILED = 0x10;
constexpr uint32_t ULOG_STATUS_READ_STARTED = 0x20;
constexpr uint32_t ULOG_STATUS_OVERRUN_REPORTED = 0x80;

// Write flags.
constexpr uint32_t ULOG_WR_UNREAD_OVERWRITE = 0x1;
constexpr uint32_t ULOG_WR_TOO_LARGE = 0x2;
constexpr uint32_t ULOG_WR_READER_SKIPPED = 0x4;
constexpr uint32_t ULOG_WR_RESET = 0x8;

// Read flags and read options.
constexpr uint32_t ULOG_RD_RESET_TO_OLDEST = 0x1;
constexpr uint32_t ULOG_READ_OPT_EMPTY_RESETS = 0x1;

// Record types.
constexpr uint16_t ULOG_TYPE_RAW = 0;
constexpr uint16_t ULOG_TYPE_PRINTF = 1;
constexpr uint16_t ULOG_TYPE_CHAR_ARRAY = 2;
constexpr uint16_t ULOG_TYPE_STRING = 3;
constexpr uint16_t ULOG_TYPE_WORD_DATA = 4;
constexpr uint16_t ULOG_TYPE_CSV = 5;
constexpr uint16_t ULOG_TYPE_VECTOR = 6;
constexpr uint16_t ULOG_TYPE_MULTIPART = 7;
constexpr uint16_t ULOG_TYPE_MPM_END = 8;  // the trace port's closing word

// Transports.
constexpr uint8_t ULOG_TRANSPORT_RAM = 0;
constexpr uint8_t ULOG_TRANSPORT_STM = 1;
constexpr uint8_t ULOG_TRANSPORT_ALTERNATE = 2;

// Write kinds passed to an interface's write.
constexpr uint32_t ULOG_WRITE_RAW = 1;
constexpr uint32_t ULOG_WRITE_REALTIME = 2;

struct ULogStruct;

// What a writer calls; one table per transport (and one for multi-log handles).
struct ULOG_CORE_VTABLE {
  ULogResult (*write)(ULogHandle h, uint32_t first_len, const char* first, uint32_t second_len,
                      const char* second, uint32_t kind);
  uint32_t (*multipart_begin)(ULogHandle h);
  void (*multipart_end)(ULogHandle h);
};

struct ULogReadState {
  uint32_t read;
  uint32_t flags;
};
struct ULogWriteState {
  uint32_t write;
  uint32_t oldest;
  uint32_t flags;
};

// A log, zero-filled when first connected and never freed.
struct ULogStruct {
  ULogStruct* next;
  int32_t kind;
  char name[24];
  uint32_t status;
  uint8_t* buffer;
  uint32_t buf_size;
  uint32_t buf_mask;
  uint32_t requested_size;
  uint32_t resize_size;
  uint32_t memory_type;
  uint32_t lock_type;
  CoreMutex* lock;
  ULogStruct* shared_header;
  ULogReadState* read_state;
  ULogWriteState* write_state;
  uint32_t msg_len;
  uint32_t msg_start;
  int32_t reserved_minus_one;
  char* header;
  uint32_t read_options;
  uint32_t mpm_start;
  uint8_t transport;
  uint8_t protocol;  // bit 7: text mode
  uint8_t flags;
  uint8_t reset_count;
  void* stm_handle;  // trace-port handle
  const ULOG_CORE_VTABLE* alt;
};

// --- Creation and lookup ------------------------------------------------------------------
ULogResult ULogCore_LogCreate(ULogHandle* out, const char* name, uint32_t size,
                              uint32_t memory_type, uint32_t lock_type);
ULogResult ULogFront_RealTimeInit(ULogHandle* out, const char* name, uint32_t size,
                                  uint32_t memory_type, uint32_t lock_type);
ULogResult ULogFront_RawInit(ULogHandle* out, const char* name, uint32_t size,
                             uint32_t memory_type, uint32_t lock_type);
ULogResult ULogCore_Connect(ULogHandle* out, const char* name);
ULogHandle ULogCore_HandleGet(const char* name);
uint32_t ULogCore_IsLogPresent(ULogHandle h, const char* name);
ULogResult ULogCore_Enable(ULogHandle h);
ULogResult ULogCore_Disable(ULogHandle h);
uint32_t ULogCore_IsEnabled(ULogHandle h, const ULOG_CORE_VTABLE** out_table);
ULogResult ULogCore_HeaderSet(ULogHandle h, const char* header);
ULogResult ULogCore_SetBufferSize(ULogHandle h, uint32_t size);
ULogResult ULogCore_ListNames(uint32_t start, uint32_t* total, uint32_t size, uint32_t* copied,
                              char* buffer);
ULogResult ULogCore_List(uint32_t* total, uint32_t size, uint32_t* copied, char* buffer);
ULogResult ULogCore_QueryItem(ULogHandle h, uint32_t item, uint32_t* value);

// --- Transports ---------------------------------------------------------------------------
ULogResult ULogCore_SetTransportToRAM(ULogHandle h);
ULogResult ULogCore_SetTransportToStm(ULogHandle h, uint8_t protocol);
ULogResult ULogCore_SetTransportToStmAscii(ULogHandle h, uint8_t protocol);
ULogResult ULogCore_SetTransportToAlt(ULogHandle h, const ULOG_CORE_VTABLE* table);

// --- Multi-log handles --------------------------------------------------------------------
ULogHandle ULogCore_JoinLogs(ULogHandle h, ULogHandle other);
ULogHandle ULogCore_SplitLogs(ULogHandle h, ULogHandle other);

// --- Writers (0 on success, -1 on a bad argument or a full or disabled log) ---------------
ULogResult ULogFront_RealTimePrintf(ULogHandle h, uint32_t nargs, const char* format, ...);
ULogResult ULogFront_RealTimeVprintf(ULogHandle h, uint32_t nargs, const char* format, va_list ap);
ULogResult ULogFront_RealTimeData(ULogHandle h, uint32_t count, ...);
ULogResult ULogFront_RealTimeWordArray(ULogHandle h, uint32_t count, const uint32_t* words);
ULogResult ULogFront_RealTimeCsv(ULogHandle h, uint32_t count, const uint32_t* words);
ULogResult ULogFront_RealTimeCharArray(ULogHandle h, uint32_t count, const char* chars);
ULogResult ULogFront_RealTimeString(ULogHandle h, const char* str);
ULogResult ULogFront_RealTimeVector(ULogHandle h, const char* format, uint16_t element_size,
                                    uint16_t count, const void* elements);
uint32_t ULogFront_RealTimeMultipartMsgBegin(ULogHandle h);
void ULogFront_RealTimeMultipartMsgEnd(ULogHandle h);
ULogResult ULogFront_RawLog(ULogHandle h, const char* data, uint32_t size);

// --- Reading and formatting (ulog_read.cpp) -------------------------------------------------
ULogResult ULogCore_Read(ULogHandle h, uint32_t size, char* buffer, uint32_t* out_read);
ULogResult ULogCore_ReadLimited(ULogHandle h, uint32_t size, char* buffer, uint32_t* out_read,
                                uint32_t max_records);
ULogResult ULogCore_MsgFormat(ULogHandle h, const char* record, char* out, uint32_t out_size,
                              uint32_t* out_len);
ULogResult ULogCore_HeaderRead(ULogHandle h, uint32_t offset, char* out, uint32_t out_size,
                               uint32_t* out_len);

// --- Diag access (ulog_diag.cpp) ------------------------------------------------------------
typedef int32_t (*ULOG_DIAG_PLUGIN_FNCPTR)(uint32_t argument);
ULogResult ULogDiag_RegisterFunction(ULOG_DIAG_PLUGIN_FNCPTR fn, uint32_t id);
// Start-up entry "ulog_backend": registers the diag plug-in (subsystem 77).
void ulog_backend_init(void);

// --- Addresses in records ------------------------------------------------------------------
// Records keep 32-bit addresses: the format of a printf or vector record, and a "%s"
// or "&" argument. A pointer into chip RAM is its chip address; any other pointer (the
// image's read-only data: format strings, constant texts) gets an address in the
// read-only window, which the formatter maps back. 0 for null or a full window.
uint32_t ulog_address(const void* p);
// The readable host pointer for [address, address + len): a read-only window address
// the writer gave out, or mapped chip RAM; null otherwise (nothing is faulted).
const void* ulog_address_lookup(uint32_t address, uint32_t len);
// A string at the address, bounded to max bytes; null when it is not readable.
const char* ulog_address_string(uint32_t address, uint32_t max, uint32_t* len);

// The system timer count written into every record.
uint64_t ulog_timestamp(void);
