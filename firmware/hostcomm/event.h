// Events: numbered notifications queued per stream and sent in event reports.
#pragma once

#include <cstdint>

constexpr uint32_t EVENT_LAST_ID = 2511;
// One bit for each id from 0 to EVENT_LAST_ID: 2512 bits fill exactly 314 bytes, so a higher last
// id needs a larger mask.
constexpr uint32_t EVENT_MASK_SIZE = 314;
constexpr uint8_t DIAG_EVENT_REPORT_F = 96;

// Runs while event_report_send drains a queue, not inside event_send. The payload points into the
// queued record, which is freed after the listeners return, so a listener that needs it later must
// copy it.
typedef void (*event_listener_cb)(uint32_t id, uint64_t ts, const void* payload, uint8_t length,
                                  void* data);

void event_send(uint32_t id);
void event_send_payload(uint32_t id, uint8_t length, const void* payload);
int event_listener_add(uint32_t id, event_listener_cb cb, void* data);
int event_listener_remove(uint32_t id, event_listener_cb cb, void* data);
void event_set_all_masks(bool on, uint32_t stream);
void event_set_mask_bits(uint32_t stream, uint32_t bits, uint32_t bytes_available,
                         const uint8_t* mask);
void event_set_report_bits(bool value, uint8_t bits);
void event_set_report_params(uint32_t threshold, uint32_t count_limit, uint32_t size_limit);
void event_set_report_period(uint32_t ms);
uint8_t* event_stream_mask(uint32_t stream);  // 1 or 2

struct event_stream_stats {
  uint32_t lost_total;
  uint32_t lost_since;
  uint32_t allocated;
  uint32_t queued_bytes;
};
const event_stream_stats* event_stats(uint32_t stream);
