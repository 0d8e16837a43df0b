// Named events and named callbacks: components that do not know each other meet
// by a string name. An event counts its signals, so a signal sent before anybody
// waits is never lost; a waiter returns once the count reaches its target, and a
// registered task or system-layer event is told on every signal. Named callbacks
// share the registry: a record created through either API is found by both.
//
// Names are not copied: the caller's string must live as long as the firmware.
#ifndef FIRMWARE_KERNEL_RCEVT_H
#define FIRMWARE_KERNEL_RCEVT_H

#include <stdint.h>

#include "oru.h"

struct rcevt_node;
typedef rcevt_node* RCEVT_HANDLE;
typedef const char* RCEVT_NAME;

// Notification types.
constexpr uint32_t RCEVT_SIGEX_TYPE_SIGDAL = 0;    // trigger a system-layer event
constexpr uint32_t RCEVT_SIGEX_TYPE_SIGORU = 1;    // set signals on a task
constexpr uint32_t RCEVT_SIGEX_TYPE_CALLBACK = 3;  // named callbacks only
constexpr uint32_t RCEVT_SIGEX_TYPE_NONE = 4;      // a free notification record

// What a notification of type 0 or 1 points at (the `sigex` arguments).
struct RCEVT_SIGEX_SIGDAL {
  void* signal;  // the system-layer event handle
};
struct RCEVT_SIGEX_SIGORU {
  ORU_TCB* signal;
  oru_sigs_type mask;
};
typedef const void* RCEVT_SIGEX;

typedef void (*RCEVT_CB_FNSIG)(void);

void rcevt_init(void);
void rcevt_term(void);

RCEVT_HANDLE rcevt_create_name(RCEVT_NAME name);
RCEVT_HANDLE rcevt_search_name(RCEVT_NAME name);
int rcevt_is_created(RCEVT_HANDLE handle);
int rcevt_exists_name(RCEVT_NAME name);

uint32_t rcevt_get_count(RCEVT_HANDLE handle);
uint32_t rcevt_get_count_name(RCEVT_NAME name);
uint32_t rcevt_registered_count(RCEVT_HANDLE handle);
uint32_t rcevt_registered_count_name(RCEVT_NAME name);

RCEVT_HANDLE rcevt_register(RCEVT_HANDLE handle, uint32_t type, RCEVT_SIGEX sigex);
RCEVT_HANDLE rcevt_register_signal_name(RCEVT_NAME name, uint32_t type, RCEVT_SIGEX sigex);
RCEVT_HANDLE rcevt_register_self(RCEVT_HANDLE handle, oru_sigs_type mask);
RCEVT_HANDLE rcevt_register_self_name(RCEVT_NAME name, oru_sigs_type mask);
// The handle, or null when no notification matched.
RCEVT_HANDLE rcevt_unregister(RCEVT_HANDLE handle, uint32_t type, RCEVT_SIGEX sigex);
RCEVT_HANDLE rcevt_unregister_signal_name(RCEVT_NAME name, uint32_t type, RCEVT_SIGEX sigex);

RCEVT_HANDLE rcevt_signal(RCEVT_HANDLE handle);
RCEVT_HANDLE rcevt_signal_name(RCEVT_NAME name);

// Return once the event has been signalled at least `count` times.
RCEVT_HANDLE rcevt_wait_for_count(RCEVT_HANDLE handle, uint32_t count, uint32_t type,
                                  RCEVT_SIGEX sigex);
RCEVT_HANDLE rcevt_wait_for_count_name(RCEVT_NAME name, uint32_t count, uint32_t type,
                                       RCEVT_SIGEX sigex);
RCEVT_HANDLE rcevt_wait_for_count_dal(RCEVT_HANDLE handle, uint32_t count);
RCEVT_HANDLE rcevt_wait_for_count_dal_name(RCEVT_NAME name, uint32_t count);

// Named callbacks.
RCEVT_HANDLE rcevt_cb_create_name(RCEVT_NAME name);
RCEVT_HANDLE rcevt_cb_search_name(RCEVT_NAME name);
int rcevt_cb_exists_name(RCEVT_NAME name);
RCEVT_HANDLE rcevt_cb_register(RCEVT_HANDLE handle, RCEVT_CB_FNSIG function);
RCEVT_HANDLE rcevt_cb_register_name(RCEVT_NAME name, RCEVT_CB_FNSIG function);
RCEVT_HANDLE rcevt_cb_unregister(RCEVT_HANDLE handle, RCEVT_CB_FNSIG function);
RCEVT_HANDLE rcevt_cb_unregister_name(RCEVT_NAME name, RCEVT_CB_FNSIG function);
int rcevt_cb_is_registered(RCEVT_HANDLE handle, RCEVT_CB_FNSIG function);
int rcevt_cb_is_registered_name(RCEVT_NAME name, RCEVT_CB_FNSIG function);
uint32_t rcevt_cb_registered_count(RCEVT_HANDLE handle);
uint32_t rcevt_cb_registered_count_name(RCEVT_NAME name);
// Call every registered callback, the most recently registered first: with the
// event's lock held, or without it.
RCEVT_HANDLE rcevt_cb_signal(RCEVT_HANDLE handle);
RCEVT_HANDLE rcevt_cb_signal_name(RCEVT_NAME name);
RCEVT_HANDLE rcevt_cb_signal_unlocked(RCEVT_HANDLE handle);
// Does nothing when no event of that name exists.
RCEVT_HANDLE rcevt_cb_signal_name_unlocked(RCEVT_NAME name);

#endif
