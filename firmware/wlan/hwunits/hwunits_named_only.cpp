// Entries that a description names beside the hardware units without giving their
// contents, kept here in one place: each says where it is named and what the image
// does with it, and carries the stand-in marker the link-time check reads.
#include "hwunits_named_only.h"
#include "hal_mtu.h"

// The bandwidth clock switch puts the PHY into its clock-change state and takes it out
// again: "when the PHY is active, save and clear one PHY clock register; afterwards
// restore it". The register is given nowhere, so the switch runs on its own saved
// registers and nothing more is touched. (They belong to the PHY but live here: the
// clock switch sits in the library below the HAL, which the PHY's HAL side is part of.)
// Read: the PHY interface summary and the bandwidth clock switch; none gives a body.
// stand-in: halPhy_ClockChangeEnter
void halPhy_ClockChangeEnter(tHalMacContext*) {}
// stand-in: halPhy_ClockChangeExit
void halPhy_ClockChangeExit(tHalMacContext*) {}

// Named by the PM-frame sender's NULL-frame software-backoff workaround (MCC's PM1 frames):
// the MTU's registers give no software-backoff bit and no per-backoff contention
// window, so the image writes nothing and the frames keep the backoff the unit has.
// Read: the hardware-unit interface summary and the PM-frame sender; none gives a body.
// stand-in: halMTU_SetBkoffParams
void halMTU_SetBkoffParams(uint32_t, uint32_t, uint32_t) {}
