// Firmware-side access to the chip: register and memory accessors on chip
// addresses, and translation between chip addresses and host pointers for RAM.
// An access outside the map (or misaligned) is a firmware bug: it is recorded
// and halts the core.
#pragma once

#include <cstdint>

uint8_t in_byte(uint32_t address);
uint16_t in_word(uint32_t address);
uint32_t in_dword(uint32_t address);
void out_byte(uint32_t address, uint8_t value);
void out_word(uint32_t address, uint16_t value);
void out_dword(uint32_t address, uint32_t value);
// Read-modify-write of the bits in mask.
void out_dword_masked(uint32_t address, uint32_t mask, uint32_t value);

// Host pointer to [address, address + len) of a RAM region.
void* chip_to_host(uint32_t address, uint32_t len);
// Chip address of a host pointer into a RAM region; false for host memory
// outside the chip's RAM.
bool host_to_chip(const void* host, uint32_t* address);
// Whether [address, address + len) is mapped RAM (through the page tables when
// they are on); records nothing, so firmware may probe an address it was given.
bool chip_ram_mapped(uint32_t address, uint32_t len);
