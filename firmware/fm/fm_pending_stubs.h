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
// The WLAN channel the coexistence wants FM to know: 0 with both values.
int halGetCoexChannelInfo(uint32_t* first, uint32_t* second);
// Crystal code of the power manager (its own, in fw_sleep): 1 19.2 MHz, 2 38.4 MHz,
// 3 48 MHz.
uint32_t pm_get_status_flag(void);
void pm_vote_power_mode(uint32_t word, uint32_t value);



// What the temporary versions saw.
struct fm_pending_counts {
  uint32_t rx_dispatch;
  uint8_t last_rx_event[3];  // the last event a machine's step took
  uint32_t table_moves;
  uint16_t last_tune;
};
extern fm_pending_counts fm_pending_calls;
