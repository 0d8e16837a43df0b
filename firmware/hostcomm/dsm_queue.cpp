// Watermark queues of data buffer packets: a byte count with low and high
// watermarks, a don't-exceed limit and callbacks as the queue fills and drains.
#include <cstring>

#include "dsm.h"
#include "dsm_internal.h"
#include "err.h"
#include "msg_const.h"

namespace {

// A null queue pointer is a fatal error, but a queue without the cookie is only logged, and the
// caller then returns without touching it.
bool Check(dsm_watermark_type* wm) {
  if (!wm) ERR_FATAL_FILE("dsm_queue", "DSM WM POINTER IS NULL", 0, 0, 0);
  if (wm->cookie != DSM_WM_COOKIE) {
    MSG_SEND_0("dsm_queue", MSG_LEGACY_ERROR,
               "DSM WM QUEUE UNINITIALIZED:Call dsm_queue_init on WMs before using.");
    return false;
  }
  if (!wm->q_ptr) ERR_FATAL_FILE("dsm_queue", "Assertion wm_ptr->q_ptr != NULL failed", 0, 0, 0);
  return true;
}

// Fires on crossings, not on levels: with a high watermark of 1000, going from 900 to 1100 calls
// hiwater_func, and 1100 to 1200 does not. Callbacks run under the caller's lock. The counts are
// passed by value, so a callback that itself enqueues or dequeues does not disturb the remaining
// tests.
void LevelCheck(dsm_watermark_type* wm, uint32_t old_cnt, uint32_t new_cnt, bool enqueue) {
  if (old_cnt == 0 && new_cnt != 0 && wm->non_empty_func) wm->non_empty_func(wm, wm->non_empty_data);
  if (old_cnt <= wm->hi_watermark && wm->hi_watermark < new_cnt && wm->hiwater_func)
    wm->hiwater_func(wm, wm->hiwater_data);
  if (enqueue && wm->each_enqueue_func) wm->each_enqueue_func(wm, wm->each_enqueue_data);
  // The count must fall strictly below the mark, so a low watermark of 0 never fires.
  if (old_cnt >= wm->lo_watermark && wm->lo_watermark > new_cnt && wm->lowater_func)
    wm->lowater_func(wm, wm->lowater_data);
  if (old_cnt != 0 && new_cnt == 0 && wm->gone_empty_func)
    wm->gone_empty_func(wm, wm->gone_empty_data);
}

}  // namespace

void dsm_queue_init(dsm_watermark_type* wm, uint32_t dont_exceed, q_type* q) {
  if (!wm) ERR_FATAL_FILE("dsm_queue", "DSM WM POINTER IS NULL", 0, 0, 0);
  // The lock field survives a repeated initialisation; a structure without the cookie starts with
  // 1.
  uint32_t lock = wm->cookie == DSM_WM_COOKIE ? wm->lock : 1;
  std::memset(wm, 0, sizeof *wm);
  wm->lock = lock;
  wm->dont_exceed_cnt = dont_exceed;
  wm->q_ptr = q;
  if (q) q_init(q);
  wm->cookie = DSM_WM_COOKIE;
}

void dsm_queue_destroy(dsm_watermark_type* wm) {
  if (!Check(wm)) return;
  // The cookie must still be valid while draining, since dsm_dequeue checks it. The low-water and
  // gone-empty callbacks can fire here.
  dsm_empty_queue(wm);
  wm->cookie = 0;
}

// Takes ownership of the packet: the caller's pointer is nulled even when the packet is dropped
// for lack of room. If the queue is not initialised, the packet stays with the caller.
void dsm_enqueue(dsm_watermark_type* wm, dsm_item_type** packet) {
  if (!packet || !*packet) return;
  if (!Check(wm)) return;
  dsm_item_type* pkt = *packet;
  *packet = nullptr;
  uint32_t length = dsm_length_packet(pkt);
  uint32_t s = dsm_lock();
  // The limit itself may be reached: with a limit of 1000 and 900 bytes queued, 100 more are
  // accepted and 101 are refused.
  if (wm->current_cnt + length > wm->dont_exceed_cnt) {
    dsm_unlock(s);
    MSG_SEND_3("dsm_queue", MSG_LEGACY_HIGH, "WM full,freeing packet 0x%x:Watermark 0x%x:Tried %d",
               reinterpret_cast<uintptr_t>(pkt), reinterpret_cast<uintptr_t>(wm), length);
    dsm_free_packet(&pkt);
    return;
  }
  wm->total_rcvd_cnt += length;
  q_link(pkt, &pkt->link);
  // Priority packets keep their own order of arrival: with P1, P2, A queued, a new P3 goes in
  // before A.
  if (pkt->priority == DSM_HIGHEST) {
    // Ahead of the first queued packet that is not itself a priority packet.
    dsm_item_type* at = static_cast<dsm_item_type*>(q_check(wm->q_ptr));
    while (at && at->priority == DSM_HIGHEST)
      at = static_cast<dsm_item_type*>(q_next(wm->q_ptr, &at->link));
    if (at) {
      q_insert(wm->q_ptr, &pkt->link, &at->link);
    } else {
      q_put(wm->q_ptr, &pkt->link);
    }
  } else {
    q_put(wm->q_ptr, &pkt->link);
  }
  uint32_t old_cnt = wm->current_cnt;
  // Updated before the callbacks run, so they read the new count.
  wm->current_cnt += length;
  LevelCheck(wm, old_cnt, wm->current_cnt, true);
  dsm_unlock(s);
}

void dsm_simple_enqueue_isr(dsm_watermark_type* wm, dsm_item_type** packet) {
  // Only a packet of a single item, or none, is accepted here; a chain is a fatal error.
  if (packet && *packet && (*packet)->pkt_ptr)
    ERR_FATAL_FILE("dsm_queue", "Assertion temp_ptr->pkt_ptr == NULL failed", 0, 0, 0);
  dsm_enqueue(wm, packet);
}

// Hands the first packet to the caller, who must free it, or returns null when the queue is empty.
dsm_item_type* dsm_dequeue(dsm_watermark_type* wm) {
  if (!Check(wm)) return nullptr;
  uint32_t s = dsm_lock();
  dsm_item_type* pkt = static_cast<dsm_item_type*>(q_get(wm->q_ptr));
  if (!pkt) {
    // With no packet left the byte count must be 0; anything else means the two have drifted
    // apart.
    if (wm->current_cnt != 0) {
      dsm_unlock(s);
      ERR_FATAL_FILE("dsm_queue", "Assertion wm_ptr->current_cnt == 0 failed", 0, 0, 0);
    }
    dsm_unlock(s);
    return nullptr;
  }
  uint32_t length = dsm_length_packet(pkt);
  uint32_t old_cnt = wm->current_cnt;
  // The length is measured again on the way out. If the packet grew while queued, the count stops
  // at 0 instead of wrapping.
  wm->current_cnt = length > old_cnt ? 0 : old_cnt - length;
  LevelCheck(wm, old_cnt, wm->current_cnt, false);
  dsm_unlock(s);
  return pkt;
}

void dsm_empty_queue(dsm_watermark_type* wm) {
  if (!Check(wm)) return;
  dsm_item_type* pkt;
  while ((pkt = dsm_dequeue(wm)) != nullptr) dsm_free_packet(&pkt);
}

int dsm_is_wm_empty(dsm_watermark_type* wm) {
  if (!Check(wm)) return 1;
  // Counts packets rather than bytes, so a queued packet of length 0 makes the queue non-empty.
  return q_cnt(wm->q_ptr) == 0;
}

void dsm_set_low_wm(dsm_watermark_type* wm, uint32_t value) {
  if (!Check(wm)) return;
  uint32_t s = dsm_lock();
  uint32_t old = wm->lo_watermark;
  wm->lo_watermark = value;
  // Fires only if the change itself puts the count below the mark: with 150 bytes queued, raising
  // it from 100 to 200 fires, and from 200 to 300 does not.
  if (wm->current_cnt < value && !(wm->current_cnt < old) && wm->lowater_func)
    wm->lowater_func(wm, wm->lowater_data);
  dsm_unlock(s);
}

void dsm_set_hi_wm(dsm_watermark_type* wm, uint32_t value) {
  if (!Check(wm)) return;
  uint32_t s = dsm_lock();
  uint32_t old = wm->hi_watermark;
  wm->hi_watermark = value;
  // The same rule upwards: with 150 bytes queued, lowering the mark from 200 to 100 fires at once.
  if (wm->current_cnt > value && !(wm->current_cnt > old) && wm->hiwater_func)
    wm->hiwater_func(wm, wm->hiwater_data);
  dsm_unlock(s);
}

void dsm_set_dne(dsm_watermark_type* wm, uint32_t value) {
  if (!Check(wm)) return;
  // Applies from the next enqueue on; packets already queued stay even if they exceed the new
  // limit.
  wm->dont_exceed_cnt = value;
}

uint32_t dsm_queue_cnt(dsm_watermark_type* wm) {
  if (!Check(wm)) return 0;
  return wm->current_cnt;
}
