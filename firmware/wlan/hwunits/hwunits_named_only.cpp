// Entries of the hardware units that the system names without giving their registers,
// kept here in one place; each carries the stand-in marker the link-time check reads
// (the hardware units' README lists them with their reasons).
#include "hal_mtu.h"

// Named by the PM-frame sender's NULL-frame software-backoff workaround (MCC's PM1 frames):
// the MTU's registers give no software-backoff bit and no per-backoff contention
// window, so the image writes nothing and the frames keep the backoff the unit has.
// stand-in: halMTU_SetBkoffParams
void halMTU_SetBkoffParams(uint32_t, uint32_t, uint32_t) {}
