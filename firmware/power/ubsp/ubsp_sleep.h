// The image's sleep and resource-power requests, and the main-loop services they use.
#pragma once

#include <cstdint>

// --- Requests at the resource-power processor -------------------------------------
void ubsp_rpm_send(const uint32_t* message, uint32_t length);
// Sends the requests of `mode` (0 lowering ids 1..n, 1 restoring ids n+1..2n) and
// waits until `mask` is acknowledged.
void ubsp_rpm_send_and_wait(uint32_t mode, uint32_t count, uint32_t mask);
// The message id a wait for an acknowledgement names when it runs out.
void ubsp_rpm_expect(uint32_t id);

// --- Votes of the four clients (0 WLAN, 1 Bluetooth, 2 main-image deadline, 3 an
// interrupt without a handler) --------------------------------------------------------
void ubsp_vote_ddr(uint32_t client, uint32_t on);
void ubsp_vote_sleep(uint32_t client, uint32_t on);

void ubsp_pm_enter(void);
void ubsp_pm_exit(void);
void ubsp_sleep_init(void);
void ubsp_sleep_powerdown(void);
void ubsp_restore_ddr(void);
uint32_t ubsp_sleep_latency(void);
uint32_t ubsp_sleep_powerdowns(void);

// --- Main-loop services --------------------------------------------------------------
// Writes `code` into bits 1..8 of the progress register; `store` also keeps it in the
// state record.
void ubsp_progress(uint32_t code, bool store);
// Kicks the watchdog and waits for an interrupt.
void ubsp_swfi(void);
// The processor's wait for interrupt as the power sequencer takes it: with a
// power-down selected the core collapses, the next reset runs the reset code and
// this call never returns; otherwise it returns once an interrupt is pending.
void ubsp_wfi(void);
// The processor jumps to an address (the reset code, a RAM vector entry).
[[noreturn]] void ubsp_jump_to_vector(uint32_t address);
typedef void (*ubsp_unregistered_irq)(uint32_t line);
void ubsp_set_unregistered_irq_handler(ubsp_unregistered_irq handler);
[[noreturn]] void ubsp_jump_to_ddr(void);

// The stay: set-up, tear-down, the loop and its dispatch.
void ubsp_init(void);
void ubsp_exit(void);
[[noreturn]] void ubsp_main_loop(void);
void ubsp_isr_dispatch(uint32_t line);
void ubsp_fiq_dispatch(void);
void ubsp_remote_error(uint32_t line);
