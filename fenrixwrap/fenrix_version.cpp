// Version exports of the wrapper.
#include "fenrixwrap.h"

#include <string.h>

namespace {

// Each text is seven characters, so its terminating zero fills the 8-byte field; the empty braces
// zero the reserved bytes.
const FenrixWrapVersion kVersion = {
    "Fenrix ", "Lib    ", "       ", {0, 9999}, 30, "NDX_Z  ", 0x99999999u, 0x09062013u, 6465, {},
};

}  // namespace

extern "C" uint16_t* FenrixGetWrapVersion(uint16_t* out) {
  out[0] = kVersion.version[0];
  out[1] = kVersion.version[1];
  return out;
}

extern "C" void FenrixWrapGetInternalVer(FenrixWrapVersion* out) {
  // `out` needs room for all 64 bytes.
  memcpy(out, &kVersion, sizeof(kVersion));
}
