// libfenrixwrap: runs the imported engine FenrixCore on one semi-planar YUV 4:2:0
// image (luma rows of `width` bytes, then height / 2 interleaved chroma rows) in four
// horizontal bands at once: three worker threads and the calling thread.
#ifndef FENRIXWRAP_FENRIXWRAP_H
#define FENRIXWRAP_FENRIXWRAP_H

#include <stdint.h>

#include "fenrix_param.h"

#ifdef __cplusplus
extern "C" {
#endif

// Result when a worker thread could not be joined: its band's outcome is unknown.
#define FENRIX_WRAP_JOIN_FAILED (-1)

// Processes `image` in place with the preset of `flag` and `mode`. Returns 0 when
// every band succeeded, otherwise the first non-zero engine result in band order (or
// FENRIX_WRAP_JOIN_FAILED). Images of 4 or 5 rows (whose last band would have a
// negative height), and images whose worker threads cannot be created at all, are
// processed whole on the calling thread and return the engine's result. Calls must
// not overlap: bands 1 to 3 use the library's static blocks.
FENRIX_EXPORT int32_t Fenrix(uint8_t* image, int32_t width, int32_t height, int32_t flag, int32_t mode);

// Worker thread body: runs FenrixCore on `block` (a FenrixParam) and returns the
// engine's result as the thread's result (an intptr_t).
FENRIX_EXPORT void* threadRoutine(void* block);

// The 64-byte version record.
typedef struct FenrixWrapVersion {
  char name[8];         // "Fenrix "
  char library[8];      // "Lib    "
  char blank[8];        // seven spaces
  uint16_t version[2];  // 0, 9999
  uint32_t build;       // 30
  char platform[8];     // "NDX_Z  "
  uint32_t mask;        // 0x99999999
  uint32_t date;        // 0x09062013
  uint32_t number;      // 6465
  uint8_t reserved[12];
} FenrixWrapVersion;

// Writes the two version values (0, then 9999) into out[0] and out[1]; returns `out`.
FENRIX_EXPORT uint16_t* FenrixGetWrapVersion(uint16_t* out);

// Copies the whole version record into `out`.
FENRIX_EXPORT void FenrixWrapGetInternalVer(FenrixWrapVersion* out);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(sizeof(FenrixWrapVersion) == 64, "version record is 64 bytes");
static_assert(offsetof(FenrixWrapVersion, version) == 24 && offsetof(FenrixWrapVersion, build) == 28 &&
                  offsetof(FenrixWrapVersion, platform) == 32 &&
                  offsetof(FenrixWrapVersion, mask) == 40 && offsetof(FenrixWrapVersion, number) == 48 &&
                  offsetof(FenrixWrapVersion, reserved) == 52,
              "version record offsets");
#endif

#endif
