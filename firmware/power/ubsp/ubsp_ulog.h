// The image's RAM log "ubsp_ulog": printf records in the RAM-log record format in a
// 0x458-byte CMEM area (an 88-byte log header and a 1024-byte ring), created at the
// first stay and kept across stays, so that the main image reads it after the
// hand-back and the crash save carries it.
#pragma once

#include <cstdint>

constexpr uint32_t UBSP_ULOG_ADDR = 0xfb28c400;
constexpr uint32_t UBSP_ULOG_BYTES = 0x458;
constexpr uint32_t UBSP_ULOG_HEADER_BYTES = 88;
constexpr uint32_t UBSP_ULOG_RING_BYTES = 1024;
constexpr uint32_t UBSP_ULOG_MAX_ARGS = 10;
// Log header fields.
constexpr uint32_t UBSP_ULOG_KIND = 0x04;    // s32, 4 once created
constexpr uint32_t UBSP_ULOG_NAME = 0x08;    // char[24]
constexpr uint32_t UBSP_ULOG_STATUS = 0x20;  // bit 0 created, bit 1 enabled
constexpr uint32_t UBSP_ULOG_BUFFER = 0x24;  // address of the ring
constexpr uint32_t UBSP_ULOG_SIZE = 0x28;
constexpr uint32_t UBSP_ULOG_MASK = 0x2c;
constexpr uint32_t UBSP_ULOG_READ_INDEX = 0x30;
constexpr uint32_t UBSP_ULOG_WRITE_INDEX = 0x38;
constexpr uint32_t UBSP_ULOG_OLDEST_INDEX = 0x3c;
constexpr uint32_t UBSP_ULOG_WRITE_FLAGS = 0x40;  // bit 0 unread record overwritten, bit 3 reset
constexpr uint32_t UBSP_ULOG_RESETS = 0x44;
constexpr uint32_t UBSP_ULOG_RECORD_PRINTF = 1;

// Creates the log when it does not exist yet (a created log keeps its records).
void ubsp_ulog_init(void);
// A printf record with nargs (0..10) 32-bit arguments; dropped before the log exists
// or with more arguments.
void ubsp_ulog_printf(uint32_t nargs, const char* format, ...);

// One printf record as the reader returns it.
struct ubsp_ulog_record {
  uint64_t time;
  const char* format;  // null when the format word names none of the image's texts
  uint32_t nargs;
  uint32_t args[UBSP_ULOG_MAX_ARGS];
};
// Reads the record at *index (start with the oldest index of the header) and moves
// *index to the next one; false at the write index, at an index off a word, or at a
// record that is not a well-formed printf record (its length, type or argument count
// is out of range).
bool ubsp_ulog_read(uint32_t* index, ubsp_ulog_record* out);
// The oldest record's index, for a reader that starts there.
uint32_t ubsp_ulog_oldest(void);
