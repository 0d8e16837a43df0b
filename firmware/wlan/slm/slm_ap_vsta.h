// Helpers shared by the SoftAP's virtual-station files (management, scheduler,
// receive side): the interrupt hold, the event history, the descriptors and the
// frame bytes of a BD.
#pragma once

#include <cstdint>

#include "slm_ap.h"

namespace ap_vsta {

// The WLAN work-queue interrupts held while slots change: saved and written 0 at
// the start, written back with the requests made meanwhile at the end. A hold
// taken inside another (the receive handlers hold them already) changes nothing.
class IntrHold {
 public:
  IntrHold();
  ~IntrHold();
  IntrHold(const IntrHold&) = delete;
  IntrHold& operator=(const IntrHold&) = delete;

 private:
  bool owner_ = false;
  uint32_t saved_[2] = {};
};

void event(uint8_t n, uint32_t a, uint32_t b);

bool is_vsta(uint8_t sta);   // a virtual station index with its flag set
ApGpSlot* slot_of(uint8_t sta);  // the slot the station is in, null when none
uint8_t slot_index(const ApGpSlot* s);
bool bss_paused(uint8_t sta);
uint8_t sta_bss(uint8_t sta);
// The station's mapping for the transmit hand-over: frames go to the slot while the
// slot is active, not paused and the station awake; else to the software queues.
void update_mapping(uint8_t sta);

// TPE descriptors: the GP station's in the TPE table, the virtual station's copy in
// memory (0: none); the delivery field (offset 0x53) set or cleared.
uint32_t hw_desc(uint8_t gpSta);
uint32_t mem_desc(uint8_t vsta);
void copy_desc(uint32_t from, uint32_t to);
void set_delivery_bits(uint8_t gpSta, bool set);
uint8_t desc_pm_bit(uint8_t gpSta);

// The null-frame type of a station (QoS NULL with the delivery TID, or NULL).
uint32_t null_type(uint8_t sta);
void send_null(uint8_t sta);

// Byte `k` of the frame a BD holds (header offset at byte 14, big-endian words).
inline uint8_t& frame_byte(uint8_t* bd, uint32_t hdrOff, uint32_t k) {
  const uint32_t at = hdrOff + k;
  return bd[(at & ~3u) + 3 - (at & 3)];
}

// The slot-timer period and budget helpers.
void start_timer(ApGpSlot& s, uint32_t ticks);
void stop_timer(ApGpSlot& s);
// Serves the station in the slot (the scheduler's step for the same station).
void serve(ApGpSlot& s, uint8_t vsta);

}  // namespace ap_vsta
