// Entries of the FM radio's later components (chip layer, signal metrics, RDS,
// the receive and transmit state machines, the item apply steps, the audio
// mailbox), with their final names and signatures. Until each component lands
// its temporary version records the call and succeeds (pending_stubs.cpp).
#pragma once

#include <cstdint>

#include "audio_mailbox.h"
#include "pfal_fm_audio.h"
#include "dal_device.h"
#include "pfal_fm_core.h"
#include "pfal_fm_rxtx.h"
#include "pfal_fm_ssbi.h"
#include "pfal_fm_sys.h"
#include "pfal_fm_testsig.h"
#include "pfal_fm_tune.h"
#include "fm_rx_rds.h"
#include "pfal_fm_rds.h"



// --- Chip-layer neighbours: audio path, receiver and transmitter set-up, RDS intake,
// signal quality, and the platform services the chip core asks ------------------------
// WLAN's channels (the HAL's) and the power manager's crystal code and votes.
#include "hal_channel.h"
#include "pm.h"



// What the temporary versions saw.
struct fm_pending_counts {
  uint32_t rx_dispatch;
  uint8_t last_rx_event[3];  // the last event a machine's step took
  uint32_t table_moves;
  uint16_t last_tune;
};
extern fm_pending_counts fm_pending_calls;
