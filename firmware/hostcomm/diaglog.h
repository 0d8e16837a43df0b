// Log packets: binary records of a log code sent to the host and to local
// listeners when the code's mask bit is set.
#pragma once

#include <cstdint>

constexpr uint8_t DIAG_LOG_F = 16;
constexpr uint32_t LOG_EQUIP_ID_MAX = 13;
constexpr uint32_t LOG_MASK_SIZE = 450;
constexpr uint32_t LOG_RECORD_HEADER = 12;

typedef void (*diaglog_listener_cb)(uint16_t code, const void* record, uint32_t length,
                                    void* data);
typedef uint32_t (*diaglog_on_demand_fn)(uint16_t code);

void* diaglog_alloc(uint16_t code, uint32_t length);
void diaglog_commit(void* record);
void diaglog_shorten(void* record, uint32_t new_length);
void diaglog_free(void* record);
int diaglog_submit(const void* record);
uint16_t diaglog_get_length(const void* record);
uint16_t diaglog_get_code(const void* record);
int diaglog_status(uint16_t code);
int diaglog_listener_add(uint16_t code, diaglog_listener_cb cb, void* data);
int diaglog_listener_remove(uint16_t code, diaglog_listener_cb cb, void* data);
int diaglog_on_demand_register(uint16_t code, diaglog_on_demand_fn fn);
int diaglog_on_demand_unregister(uint16_t code);
// Runs the function registered for the code (its result in *status); 0 when none.
int diaglog_on_demand_run(uint16_t code, uint32_t* status);
int diaglog_set_mask(uint32_t code, bool on, uint32_t stream);

// The masks, for the control channel and the mask commands.
uint16_t diaglog_largest_item(uint32_t equip_id);
uint32_t diaglog_equip_offset(uint32_t equip_id);
uint8_t* diaglog_stream_mask(uint32_t stream);  // 1 or 2
const uint8_t* diaglog_build_mask(void);     // what the build can produce
void diaglog_update_composite(uint32_t first, uint32_t last);
void diaglog_sleep_vote_update(void);
uint8_t diaglog_mode(void);
