/*
 * Gives the receive and transmit machines one shared ring-buffer implementation: post, get and
 * reset work on whichever Machine they are handed, and the public functions bind them to g_rx or
 * g_tx. A successful post triggers that machine's own workloop event, and get hands events back
 * oldest first.
 */
#include "fm_state_queue.h"

#include <cstring>

#include "bt_buf.h"
#include "pf_platform.h"
#include "pfal_os.h"

namespace {

uint8_t g_mode;

struct Machine {
  FM_StateQueue queue;
  uint8_t state;
  uint8_t af_list_index;  // the receive machine's AF jump position
};
Machine g_rx;
Machine g_tx;

// A full ring refuses the new event and keeps the queued ones: the caller gets 0, and the last
// error carries the event's first two bytes.
uint32_t post(Machine& m, const uint8_t event[3], uint32_t workloop_event) {
  BT_BufLock();
  // read equals write both when empty and when full, so only count tells them apart.
  bool full = m.queue.count >= FM_STATE_QUEUE_SLOTS;
  if (!full) {
    std::memcpy(m.queue.events[m.queue.write], event, 3);
    // Slot 7 is followed by slot 0.
    m.queue.write = static_cast<uint8_t>((m.queue.write + 1) % FM_STATE_QUEUE_SLOTS);
    ++m.queue.count;
  }
  BT_BufUnlock();
  if (full) {
    PF_SetLastError(FM_LAST_ERROR_QUEUE_FULL, event[0], event[1]);
    return 0;
  }
  // Triggered only once the event is stored and the lock released, so a woken workloop can find
  // it.
  PFAL_OS_TriggerEvent(workloop_event);
  return 1;
}

// Returns 0 and leaves out untouched when the queue is empty.
uint32_t get(Machine& m, uint8_t out[3]) {
  BT_BufLock();
  bool any = m.queue.count != 0;
  if (any) {
    std::memcpy(out, m.queue.events[m.queue.read], 3);
    m.queue.read = static_cast<uint8_t>((m.queue.read + 1) % FM_STATE_QUEUE_SLOTS);
    --m.queue.count;
  }
  BT_BufUnlock();
  return any;
}

void reset(Machine& m) {
  BT_BufLock();
  m.queue.read = m.queue.write = m.queue.count = 0;
  m.state = 0;
  m.af_list_index = 0;
  BT_BufUnlock();
}

}  // namespace

uint8_t FM_GetMode(void) { return g_mode; }
void FM_SetMode(uint8_t mode) { g_mode = mode; }

void FM_ResetStateMachines(void) {
  g_mode = FM_MODE_OFF;
  FM_RX_STATE_Reset();
  FM_TX_STATE_ResetQueue();
}

uint32_t FM_RX_STATE_PostEvent(const uint8_t event[3]) { return post(g_rx, event, FM_WL_EV_RX_STATE); }
uint32_t FM_RX_STATE_QueueCount(void) { return g_rx.queue.count; }
uint32_t FM_RX_STATE_GetEvent(uint8_t out[3]) { return get(g_rx, out); }
void FM_RX_STATE_Reset(void) { reset(g_rx); }
uint8_t FM_RX_STATE_GetState(void) { return g_rx.state; }
void FM_RX_STATE_SetState(uint8_t state) { g_rx.state = state; }

uint32_t FM_TX_STATE_PostEvent(const uint8_t event[3]) { return post(g_tx, event, FM_WL_EV_TX_STATE); }
uint32_t FM_TX_STATE_QueueCount(void) { return g_tx.queue.count; }
uint32_t FM_TX_STATE_GetEvent(uint8_t out[3]) { return get(g_tx, out); }
// Clears the transmit state too, not just its queue.
void FM_TX_STATE_ResetQueue(void) { reset(g_tx); }
uint8_t FM_TX_STATE_GetState(void) { return g_tx.state; }
void FM_TX_STATE_SetState(uint8_t state) { g_tx.state = state; }
