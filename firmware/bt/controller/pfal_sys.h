// The Bluetooth system services beside the wake workloop (sys_wake.h): the
// instruction TCM enable, the eight code patch windows with their shadows and
// the patch RAM allocator, and the controller's client of the power manager.
#pragma once

#include <cstdint>

// The instruction TCM: base 0xFB2C0000, its first 64 KB patchable.
constexpr uint32_t PFAL_SYS_TCM_BASE = 0xFB2C0000;
constexpr uint32_t PFAL_SYS_TCM_PATCHABLE = 0x10000;
constexpr uint32_t PFAL_SYS_PATCH_RAM = 0xFB2D0000;
constexpr uint32_t PFAL_SYS_PATCH_RAM_END = 0xFB2D0200;
constexpr uint32_t PFAL_SYS_PATCH_REGS = 0xFB205000;  // R0, R1, S0..S3, E0..E3
constexpr uint32_t PFAL_SYS_PATCH_WINDOWS = 8;

// One patch: the code it replaces, replacement words already in place (or 0),
// the fix-up byte (bit 7: the word at byte offset bits 0..5 of the replacement is
// relocated by the replacement's address), the bytes the window covers, and the
// replacement image to copy.
struct PFAL_SYS_PatchDesc {
  uint32_t target;
  uint32_t replacement;
  uint8_t fixup;
  uint8_t window_length;
  uint8_t image_length;
  const uint8_t* image;
};

// 1; ORs the region's base and enable into the instruction TCM region register.
uint32_t PFAL_SYS_EnableTcm(void);
uint32_t PFAL_SYS_InstallPatches(void);
void PFAL_SYS_SetPatchWindow(uint32_t window, uint32_t target, uint32_t replacement, uint32_t length);
bool PFAL_SYS_IsPatchWindowFree(uint32_t window);
bool PFAL_SYS_IsPatchable(uint32_t address);
// The next free patch RAM address, or 0 when fewer than n bytes are left; advances
// by n rounded up to whole words.
uint32_t PFAL_SYS_PatchAlloc(uint32_t n);
void PFAL_SYS_RestorePatchWindows(void);
// The coexistence hardware restore after sleep.
void PFAL_SYS_RestoreCoex(void);
// Clears the allocation and the window shadows (the system services' init).
void PFAL_SYS_PatchInit(void);
// The shadow of register i (0 R0, 1 R1, 2..5 S0..S3, 6..9 E0..E3).
uint32_t PFAL_SYS_PatchShadow(uint32_t i);
// The descriptor table InstallPatches reads (empty in the image); tests put theirs.
void PFAL_SYS_SetPatchTableForTest(const PFAL_SYS_PatchDesc* table, uint32_t count);

// --- Power manager client -----------------------------------------------------------
constexpr uint32_t PFAL_SYS_STATUS_BYTES = 98;
constexpr uint32_t PFAL_SYS_STATUS_TABLE_MAX = 20;  // entries of 3 bytes from byte 4, below byte 64
int PFAL_SYS_RegisterPowerClient(void);
// The three callbacks: init stores the boot ROM's status-record address into the
// word it is given; enter fills the record (the entry count written, or 0 when it
// zeroed it); exit runs the wake check.
void PFAL_SYS_PowerInit(void** word, void* arg);
uint32_t PFAL_SYS_PowerEnterFill(uint8_t* record);
void PFAL_SYS_PowerEnter(void* record, void* arg);
void PFAL_SYS_PowerExit(void* record, void* arg);
// The boot ROM's service (0x62, 5): the address of the Bluetooth record of 0x62
// bytes in the low-power image's memory (its shared-record allocator, id 5).
uint32_t PFAL_SYS_BootRomService(uint32_t size, uint32_t id);
