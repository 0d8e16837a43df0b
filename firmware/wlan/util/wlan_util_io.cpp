// Register windows, checked 32-bit accesses, address translation, cache
// commands and delays for the WLAN firmware.
#include "wlan_util_io.h"

#include "boot.h"
#include "chip_io.h"
#include "dalsys.h"
#include "err.h"
#include "mem_regions.h"

namespace {

// The addition wraps modulo 2^32, so one comparison tests both ends of a window starting at
// 0xFB280000. 0xFB280010 becomes 0x10, while 0xFB27FFFF becomes 0xFFFFFFFF and falls outside.
bool in_cmem(uint32_t address) { return address + 0x04D80000u < WLAN_UTIL_CMEM_SIZE; }

// The load offset of the image, computed once.
uint32_t bus_offset(void) {
  // A separate flag, because 0 can be a real offset and could not mark the value as not yet
  // fetched.
  static bool known = false;
  static uint32_t offset = 0;
  if (!known) {
    offset = boot_get_reloc_offset();
    known = true;
  }
  return offset;
}

void check(uint32_t address) {
  if (!WLAN_Util_Addr_IsValid(address))
    ERR_FATAL_FILE("wlan_util_io", "Assertion WLAN_Util_Addr_IsValid(uAddr) failed", 0, 0, 0);
}

}  // namespace

int WLAN_Util_Addr_IsValid(uint32_t a) {
  if (a >= 0x03000000u && a < 0x03080000u) return 1;
  if (a >= 0x03080000u && a < 0x03100000u) return 1;
  if (a >= 0x03100000u && a < 0x03180000u) return 1;
  if (a >= 0x03200000u && a < 0x03280000u) return 1;
  if (a >= 0x03280000u && a < 0x03300000u) return 1;
  if (a >= 0x03800000u && a < 0x04000000u) return 1;
  // Accepts 0x04000000 to 0xFFFFFBFF. Lower addresses wrap to 0xFC000000 or more and fail, as does
  // the top 1 KB.
  return a - 0x04000000u < 0xFBFFFC00u ? 1 : 0;
}

bool WLAN_Util_IsCoreRegister(uint32_t a) {
  // end is exclusive: 0xfb203000 lies in the gap between the second and third window and is no
  // core register.
  static const struct {
    uint32_t first, end;
  } kWindows[] = {{0xfb000000, 0xfb100000}, {0xfb200000, 0xfb203000}, {0xfb204000, 0xfb207000}, {0xfb21b000, 0xfb21e000}};
  if (a & 3) return false;
  for (const auto& w : kWindows)
    if (a >= w.first && a < w.end) return true;
  return false;
}

uint32_t WLAN_Util_RegRead(uint32_t address) {
  check(address);
  return in_dword(address);
}

void WLAN_Util_RegWrite(uint32_t address, uint32_t value) {
  check(address);
  out_dword(address, value);
}

void WLAN_Util_RegWriteAlt(uint32_t address, uint32_t value) { WLAN_Util_RegWrite(address, value); }

void WLAN_Util_RegSetBits(uint32_t address, uint32_t bits) {
  WLAN_Util_RegWrite(address, WLAN_Util_RegRead(address) | bits);
}

void WLAN_Util_RegClearBits(uint32_t address, uint32_t bits) {
  WLAN_Util_RegWrite(address, WLAN_Util_RegRead(address) & ~bits);
}

void WLAN_Util_RegUpdateBits(uint32_t address, uint32_t value, uint32_t mask) {
  // value is ORed in unmasked, so it must already be shifted into place and lie within mask. Old
  // 0xF3 with mask 0x0F and value 0x05 gives 0xF5.
  WLAN_Util_RegWrite(address, (WLAN_Util_RegRead(address) & ~mask) | value);
}

uint32_t WLAN_Util_GetPhysAddr(uint32_t address) {
  // Preset to the input, so the address comes back unchanged if the lookup does not store a
  // result.
  uint32_t out = address;
  vmm_get_paddr(&out, address);
  return out;
}

uint32_t WLAN_Util_GetVirtAddr(uint32_t address) {
  uint32_t out = address;
  vmm_get_vaddr(&out, address);
  return out;
}

uint32_t WLAN_Util_VirtToPhys(uint32_t address) { return in_cmem(address) ? address : address + bus_offset(); }
uint32_t WLAN_Util_PhysToVirt(uint32_t address) { return in_cmem(address) ? address : address - bus_offset(); }

int32_t WLAN_Util_CacheCmd(uint32_t command, uint32_t address, uint32_t length) {
  // No cache operation is issued for this window, and the result is the command number itself, not
  // a DALSYS status.
  if (in_cmem(address)) return static_cast<int32_t>(command);
  return DALSYS_CacheCommand(command, address, length);
}

int32_t WLAN_Util_Sleep(uint32_t microseconds) {
  DALSYSEventHandle event = nullptr;
  if (DALSYS_EventCreate(DALSYS_EVENT_ATTR_TIMEOUT_EVENT, &event, nullptr) != DAL_SUCCESS) return -1;
  uint32_t index = 0;
  // The event is local and nothing here signals it, so the wait is expected to run into its
  // timeout.
  DALResult r = DALSYS_EventMultipleWait(&event, 1, microseconds, &index);
  DALSYS_DestroyObject(event);
  // -2 therefore means the full time has passed; -1 means the event could not be created or the
  // wait ended in some other way.
  return r == DAL_ERROR_TIMEOUT ? -2 : -1;
}

void WLAN_Util_BusyWait(uint32_t microseconds) { DALSYS_BusyWait(microseconds); }
