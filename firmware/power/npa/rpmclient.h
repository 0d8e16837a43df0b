// The client of the resource-power processor: requests by resource type and id
// carrying key-value pairs, recorded per set (0 active, 1 sleep, 2 next active);
// only changed keys are sent, as "req" messages on the port "rpm_requests"
// (edge 18), each acknowledged by the other side with its message id.
#pragma once

#include <cstdint>

// --- Key-value buffers ------------------------------------------------------------------------
// Entries, little-endian: key (four ASCII characters, low byte first), length,
// value padded with zeros to a multiple of 4. Length 0 invalidates the key.
struct bytearray {
  uint8_t external;  // the bytes belong to somebody else: never grown or freed
  uint32_t size;
  uint32_t capacity;
  uint8_t* data;
};
struct kvp {
  bytearray* buffer;
  uint32_t read_offset;
};

constexpr uint32_t RPM_KEY_MAX = 0x0078616D;   // "max"
constexpr uint32_t RPM_KEY_MSG = 0x2367736D;   // "msg#"
constexpr uint32_t RPM_KEY_ERR = 0x00727265;   // "err"
constexpr uint32_t RPM_SERVICE_REQ = 0x00716572;  // "req"

kvp* kvp_create(uint32_t capacity);
kvp* kvp_create_over(void* data, uint32_t length);  // wraps the caller's bytes, no copy
void kvp_destroy(kvp* k);
void kvp_put(kvp* k, uint32_t key, uint32_t length, const void* value);
void kvp_clear(kvp* k);
void kvp_reset(kvp* k);
// The next entry; 0 at the end or when the rest is not a whole entry.
int kvp_get(kvp* k, uint32_t* key, uint32_t* length, const uint8_t** value);
int kvp_eof(const kvp* k);
uint32_t kvp_get_size(const kvp* k);
const uint8_t* kvp_get_raw_bytes(const kvp* k);
void kvp_swapbuffer(kvp* k, void* data, uint32_t length);

void bytearray_init(bytearray* b, uint32_t capacity);
void bytearray_free(bytearray* b);
void bytearray_put(bytearray* b, const void* data, uint32_t length);
void bytearray_clear(bytearray* b);

// --- Requests ---------------------------------------------------------------------------------
enum rpm_set_type : uint32_t { RPM_ACTIVE_SET = 0, RPM_SLEEP_SET = 1, RPM_NEXT_ACTIVE_SET = 2 };

void rpmclient_init(void);
// The message id, or 0 when nothing had to be sent. A null kvp invalidates the
// resource in the set.
uint32_t rpm_post_request(uint32_t set, uint32_t resource_type, uint32_t id, kvp* k);
// Returns once the message is acknowledged: 0, or -1 for a negative acknowledgement.
int32_t rpm_barrier(uint32_t msg_id);
// Processes acknowledgements in the calling task until the message is acknowledged.
int32_t rpm_churn_queue(uint32_t msg_id);
uint32_t rpm_force_sync(uint32_t set);
int rpm_is_mq_empty(void);
int rpm_is_up(void);
int32_t rpm_signal_set(uint32_t value);
void rpm_retire_all(void);
void rpm_prepare_key(uint32_t resource_type, uint32_t id, uint32_t key, uint32_t size);
typedef void (*rpm_service_fcn)(kvp* message, void* context);
void rpm_register_service(uint32_t service, rpm_service_fcn handler, void* context);

// Counters of what the client refused or could not send (never reset).
struct rpm_stats_type {
  uint32_t dropped_messages;  // completed at once while the port was not up
  uint32_t wire_errors;       // packets from the other side read and discarded
  uint32_t negative_acks;
};
extern rpm_stats_type rpm_stats;

// The id the next message gets (never 0); tests reach the id wrap with it.
void rpm_mq_set_next_id(uint32_t id);
