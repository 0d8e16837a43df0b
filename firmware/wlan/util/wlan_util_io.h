// Checked register access of the WLAN firmware and the small services around
// DMA: firmware/bus address translation, cache maintenance of DMA buffers, a
// blocking sleep and a busy wait. Every WLAN register access goes through here.
#pragma once

#include <cstdint>

// The on-chip memory of the low-power image: uncached, seen at the same address
// by the processor and the WLAN hardware.
constexpr uint32_t WLAN_UTIL_CMEM_BASE = 0xFB280000u;
constexpr uint32_t WLAN_UTIL_CMEM_SIZE = 0x1E000u;

int WLAN_Util_Addr_IsValid(uint32_t address);
// A word-aligned register of the WLAN core that outside requests (dump and test
// commands) may read or write: the MAC, PHY and RF registers, the DXE, its
// configuration and the CCU, and the boot-control block with the chip version.
bool WLAN_Util_IsCoreRegister(uint32_t address);
// Fatal ("Assertion WLAN_Util_Addr_IsValid(uAddr) failed") outside every window.
uint32_t WLAN_Util_RegRead(uint32_t address);
void WLAN_Util_RegWrite(uint32_t address, uint32_t value);
// The same write through the second entry (power save's TSF and DXE writes).
void WLAN_Util_RegWriteAlt(uint32_t address, uint32_t value);
void WLAN_Util_RegSetBits(uint32_t address, uint32_t bits);
void WLAN_Util_RegClearBits(uint32_t address, uint32_t bits);
void WLAN_Util_RegUpdateBits(uint32_t address, uint32_t value, uint32_t mask);

uint32_t WLAN_Util_GetPhysAddr(uint32_t address);
uint32_t WLAN_Util_GetVirtAddr(uint32_t address);
uint32_t WLAN_Util_VirtToPhys(uint32_t address);
uint32_t WLAN_Util_PhysToVirt(uint32_t address);
int32_t WLAN_Util_CacheCmd(uint32_t command, uint32_t address, uint32_t length);
int32_t WLAN_Util_Sleep(uint32_t microseconds);
// A timer length a thousand times finer (seconds to milliseconds, milliseconds to
// microseconds), held at the largest 32-bit value: a long length from the host must not
// wrap to a short one, or to none.
inline uint32_t WLAN_Util_Thousandfold(uint32_t value) {
  const uint64_t finer = uint64_t{value} * 1000u;
  return finer > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(finer);
}
void WLAN_Util_BusyWait(uint32_t microseconds);
