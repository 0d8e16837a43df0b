// The configuration blob's record parser, open to the tests and the fuzz target.
#ifndef FACELIB_FRAMEWORK_VFF_CONFIG_H
#define FACELIB_FRAMEWORK_VFF_CONFIG_H

#include "vff_context.h"

#ifdef __cplusplus
extern "C" {
#endif

// Marker and key of scrambled encoded models. The scrambling only keeps model files
// from being opened as plain pictures; it protects nothing.
#define VFF_SCRAMBLE_MARKER "Vel"
#define VFF_SCRAMBLE_KEY 0x5Au

typedef struct VffLevelRecord {
  int32_t lLevel;
  int32_t lCleared[3];
  int32_t lLevelGiven;
} VffLevelRecord;

typedef struct VffColorRecord {
  uint32_t u32Color[4];
  int32_t lColorNum;
} VffColorRecord;

// Reads one standard record body of `bodyBytes` bytes; null destinations skip their
// part. Returns the bytes read, -4 for an encoded model without decoder, -201 when a
// key-point or plane buffer cannot be had, -1508 for a body that runs past its
// bytes or holds more colours or images than a record takes. Nothing of a failed
// record is stored.
int32_t _VFFParseConfigRecord(MMemMgr hMem, uint8_t* status, VffLevelRecord* level, VffModelSlot* slot,
                              VffColorRecord* colour, const uint8_t* body, int32_t bodyBytes, VffDecodeFn decode);

// Undoes the scrambling of an encoded model in place: returns the plain length.
int32_t vffDescramble(uint8_t* data, int32_t size);

void vffReleaseModel(MMemMgr hMem, ModelImage* model);

#ifdef __cplusplus
}
#endif

#endif
