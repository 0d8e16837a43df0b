// The firmware image: the tables and links that join the subsystem libraries
// into one program. The kernel's start-up engine, its fatal path and the radio
// modules' start all reach the layers above the kernel only through what
// image_install_links() hands them; the program and every harness that boots
// the whole image call it once before releasing reset.
#pragma once

#include "boot.h"
#include "err.h"
#include "rcinit.h"
#include "tmc.h"

// The start-up table (rcinit_table.cpp).
extern const rcinit_table_type rcinit_image_table;
// The module-interface getters in their start order: power manager,
// coexistence, Bluetooth, WLAN, FM.
extern const radio_module_getter tmc_image_module_getters[RADIO_MODULE_COUNT];
// The fatal path's links: the subsystem monitor's reason buffer and
// notification, and the crash log record.
extern const err_fatal_links_type err_image_fatal_links;
// The low-power image's service entries the boot calls.
extern const boot_ubsp_entries_type boot_image_ubsp_entries;

// The test framework's entries (firmware/tests): present when the program links
// that library, null otherwise; the image then starts without the framework.
extern "C" {
void tests_register_drivers(void) __attribute__((weak));
uint32_t daltf_diag_init(void) __attribute__((weak));
void apttests_init(void) __attribute__((weak));
}

void image_install_links(void);
