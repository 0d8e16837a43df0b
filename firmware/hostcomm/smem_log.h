// Shared-memory event logs: two circular logs every processor writes into under
// one spinlock, so their interleaved history can be read back by any of them.
#pragma once

#include <cstdint>

constexpr uint32_t SMEM_LOG_AREA_CIRCULAR_MPROC = 0;
constexpr uint32_t SMEM_LOG_AREA_CIRCULAR_POWER = 1;
constexpr uint32_t SMEM_LOG_NUM_AREAS = 2;
constexpr uint32_t SMEM_LOG_ENTRY_WORDS = 5;
constexpr uint32_t SMEM_LOG_ENTRY_BYTES = 4 * SMEM_LOG_ENTRY_WORDS;
constexpr uint32_t SMEM_LOG_FIRST_RECORD = 0xC0000000u;
constexpr uint32_t SMEM_LOG_CONTINUATION = 0xD0000000u;

// One record as read back: {id | first/continuation, time stamp, data 1 to 3}.
struct smem_log_record {
  uint32_t words[SMEM_LOG_ENTRY_WORDS];
};

// Start-up: attaches the timetick and sets up area 0.
void smem_log_init(void);
int32_t smem_log_area_init(uint32_t area);
void smem_log_event(uint32_t area, uint32_t id, uint32_t ignored, uint32_t d1, uint32_t d2, uint32_t d3);
void smem_log_event6(uint32_t area, uint32_t id, uint32_t ignored, uint32_t d1, uint32_t d2, uint32_t d3,
                     uint32_t d4, uint32_t d5, uint32_t d6);
// Copies up to `count` unread records; the number copied, or -1.
int32_t smem_log_read(uint32_t area, uint32_t count, smem_log_record* buffer, uint32_t* lost,
                      uint32_t* remaining);
