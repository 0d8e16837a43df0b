// State shared by the two tasks of the subsystem monitor.
#pragma once

#include <cstdint>

constexpr const char* SYS_M_ACK = "ssr:ack";
constexpr const char* SYS_M_SHUTDOWN = "ssr:shutdown";

// Fires "ssr:shutdown", waits for every module's "ssr:ack", then sets the
// shutdown-done bit; reply 1 echoes the received message on the port.
void sys_m_shutdown(uint32_t reply);
// Set when the application processor ordered an immediate stop.
extern bool sys_m_forced_shutdown;
// The fatal-error notification on the point-to-point and state bits.
void sys_m_fatal_notify_on_links(void);
// Asks the watcher to pass the entry addresses to the low-power image.
void sys_m_request_ubsp_addresses(void);
