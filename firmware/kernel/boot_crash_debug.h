// Boot crash debug: the application processor's reset-request interrupt (the
// firmware stops with a full crash record), the bus bridge's error interrupt,
// the boot debug features with their diag command (subsystem 41, 0x2000) and the
// task "boot_debug" that runs the boot debug actions.
#pragma once

#include <cstdint>

#include "oru.h"

// Feature-enable table: 0 the CMEM check of the low-power image, 1 interrupt-lock
// profiling, 2 reserved.
constexpr uint32_t BOOT_DEBUG_FEATURES = 3;
extern uint8_t boot_debug_features[BOOT_DEBUG_FEATURES];

constexpr uint32_t BOOT_RESET_REQ_INTERRUPT = 65;
constexpr uint32_t BOOT_BUS_ERROR_INTERRUPT = 137;
constexpr uint32_t BOOT_BUS_ERROR_STATUS = 0xfb100404;
constexpr uint32_t BOOT_BUS_ERROR_SYNDROME = 0xfb10040c;
constexpr uint8_t BOOT_DEBUG_DIAG_SUBSYS = 41;
constexpr uint16_t BOOT_DEBUG_DIAG_CMD = 0x2000;

typedef void (*boot_debug_cb)(void);

void boot_reset_req_init(void);
void boot_bus_error_init(void);
void boot_debug_diag_init(void);
void boot_debug_set_feature(uint32_t id, uint32_t value);
// Reads a boot debug request (the 4-byte header first): feature id and value, 0 when
// absent. False for a request longer than 6 bytes.
bool boot_debug_parse(const uint8_t* request, uint32_t length, uint32_t* id, uint32_t* value);
// Fills action slot id (0-2) when it is empty.
void boot_debug_register(boot_debug_cb callback, uint32_t id);
void boot_debug_task(oru_task_param_type param);

// The three watchdog values the reset-request interrupt kept (count, bark, bite).
const uint32_t* boot_reset_req_dog_values(void);
