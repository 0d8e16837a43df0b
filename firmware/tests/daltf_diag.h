// The framework's diag front end: subsystem 75 with the subsystem command code of
// this processor's port-table slot (0x702 here), and the start-up entries of the
// framework and its suites.
#pragma once

#include <cstdint>

constexpr uint8_t DALTF_DIAG_SUBSYS = 75;

extern "C" {
// Start-up entry "daltf": attaches the framework, reads its configuration,
// registers the sample tests and the diag command. 1 once started.
uint32_t daltf_diag_init(void);
// Start-up entry "apttests" (before "daltf"): builds the framework and registers
// the suites listed by the suite-list device.
void apttests_init(void);
// The framework's drivers (DalTF and the suite list) join the image's driver list.
void tests_register_drivers(void);
}

uint32_t daltf_diag_deinit(void);
void daltf_diag_register(uint16_t code);
void* daltf_diag_handler(void* request, uint16_t length);
void daltf_diag_forward(const char* text);
