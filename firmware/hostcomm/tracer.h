// Software trace through the trace macrocell's stimulus ports: tracer clients
// (one per registered entity and protocol) send data records, software events
// go out on the system port, and the debug-trace control decides what flows:
// the global trace state, the enabled entities and the enabled event ids.
#pragma once

#include <cstdint>

// Tracer handle: one per registered client.
struct tracer_client {
  uint32_t port;        // stimulus port address
  uint8_t entity;
  uint8_t protocol;
  uint8_t processor;    // entity 1 only
  uint8_t spare;
  uint16_t task_id;     // entity 1 only: the registering task
};

// tracer_data options.
constexpr uint32_t TRACER_OPT_TIMESTAMP = 1u << 0;
constexpr uint32_t TRACER_OPT_GUARANTEED = 1u << 1;

int tracer_register(void** handle, uint32_t entity, uint32_t protocol);
void tracer_unregister(void** handle);
// length 0: data is a format string formatted with the arguments.
int tracer_data(void* handle, uint32_t options, uint32_t length, const void* data, ...);
int tracer_event(void* handle, uint32_t event_id);
void tracer_event_simple(uint32_t event_id);
void tracer_event_simple_vargs(uint32_t event_id, uint32_t argc, ...);

// Control answers.
constexpr int KDSS_DONE = 0;
constexpr int KDSS_ALREADY = 1;
constexpr int KDSS_NO_OUTPUT = 2;     // recorded, but nothing flows
constexpr int KDSS_FAILED = 128;      // the clock could not be voted
constexpr int KDSS_NOT_ON = 129;      // trace could not be switched on
constexpr int KDSS_NOT_READY = 130;   // control not initialised
constexpr int KDSS_INVALID = 131;     // no such entity or event
constexpr uint32_t KDSS_ALL_ENTITIES = 255;
constexpr uint32_t KDSS_ALL_EVENTS = 0xFFFFFFFFu;

int kdss_control_set_trace_state(uint32_t on);
int kdss_control_set_entity(uint32_t entity, uint32_t enable);   // KDSS_ALL_ENTITIES for all
int tracer_event_ctrl(uint32_t event_id, uint32_t enable);       // KDSS_ALL_EVENTS for all

// Start-up entries.
void kdss_init(void);            // "kdss": the trace device attached and enabled
void tracer_simple_init(void);   // "tracer_simple": control, port pool, event 17
void kdss_err_init(void);        // "kdss_err": the crash callback
void kdss_ctrl_init(void);       // "kdss_ctrl": the trace-start command
void hwevent_init(void);         // "hwevent_init": the hardware-event command

// The state the diagnostic commands and tests read.
struct kdss_control_view {
  uint32_t trace_on;
  const uint32_t* entity_mask;  // 8 words
  uint32_t entity_count;
  const uint32_t* event_mask;   // 3 words
  uint32_t event_count;
  uint32_t boot_word_address;
  uint32_t clock_state;         // 0, 1 attached and enabled, 2 voted
  bool ready, system_port_ready, pool_ready;
};
kdss_control_view kdss_control_state(void);
// Sets the boot configuration word (value & 0xFFFF under the magic); false when the
// chip has none.
bool kdss_set_boot_word(uint32_t value);
