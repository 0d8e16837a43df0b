// Software transmit queues of the SoftAP's virtual stations: 11 queues per station
// chained through the BMU's per-BD next index, their counts and status, and the
// duplicate detection and reassembly of frames received from them.
#include <cstring>

#include "hal_internal.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "slm_ap.h"
#include "slm_common.h"
#include "slm_tx.h"
#include "wlan_log.h"
#include "wlan_util_io.h"

namespace {
// Keeps frames for virtual stations in linked lists whose links live in the BMU, so a queue entry
// needs just a head, a tail and a count. A BD belongs to the queue from enqueue until dequeue
// hands it to the caller or a clean-up releases it. The same entries carry receive state, the last
// sequence number and any reassembly in progress, so clearing a station's queues also clears its
// duplicate history. Fragments are collected in a list BD, which passes to the caller with the
// last one.
constexpr char kLogSource[] = "slm_ap_swq.cpp";
using hal_bytes::ld32;
using hal_bytes::st32;

constexpr uint8_t kTidToQueue[16] = {0, 1, 2, 3, 4, 5, 6, 7, 0, 0, 0, 0, 0, 0, 0, 0};

ApSwQueue* queue_of(uint8_t sta, uint8_t q) {
  return sta < AP_NUM_STA && q < AP_QUEUES ? &gApCtx.sta[sta].q[q] : nullptr;
}
// An unreadable BD counts as 0 PDUs, so it still adds its own 1 to the buffered total.
uint32_t pdu_count(uint16_t bd) {
  uint8_t b[SLM_BD_LEN];
  return slmCommonReadBd(bd, b) ? (ld32(b + 12) & 0x7f) : 0;
}
void release(uint16_t bd) { slmCommonReleaseBd(bd, "ApSwQ", 0); }

// A received frame's header bytes (the header offset at byte 14, big-endian words);
// false when the header does not lie inside the BD.
bool header_bytes(uint16_t bd, uint8_t* out, uint32_t n) {
  uint8_t b[SLM_BD_LEN];
  if (!slmCommonReadBd(bd, b)) return false;
  const uint32_t off = b[14];
  if (off + n > SLM_BD_LEN) return false;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t at = off + i;
    // Undoes the byte order within a word: with the header at 76, header byte 22 is at 98 and is
    // read from 97.
    out[i] = b[(at & ~3u) + 3 - (at & 3)];
  }
  return true;
}
}  // namespace

uint16_t ApSwQ_NextBd(uint16_t bd) {
  return static_cast<uint16_t>(WLAN_Util_RegRead(SLM_REG_BMU_CMD | uint32_t{bd} << 8 | 0x24) & 0x7ff);
}
void ApSwQ_SetNextBd(uint16_t bd, uint16_t next) { WLAN_Util_RegWrite(SLM_REG_BMU_CMD | uint32_t{bd} << 8 | 0x20, next); }

void ApSwQ_Init(uint8_t staIdx) {
  if (staIdx >= AP_NUM_STA) return;
  std::memset(gApCtx.sta[staIdx].q, 0, sizeof gApCtx.sta[staIdx].q);
  gApCtx.sta[staIdx].bufferedTotal = 0;
}

// Takes ownership of the BD in either case: a bad station or queue sends it back to the pool. BD 0
// is ignored, as 0 marks the end of a chain.
void ApSwQ_Enqueue(uint8_t staIdx, uint8_t queue, uint16_t bd) {
  ApSwQueue* q = queue_of(staIdx, queue);
  if (!q || !bd) {
    if (bd) release(bd);
    return;
  }
  if (q->tail)
    ApSwQ_SetNextBd(q->tail, bd);
  else
    q->head = bd;
  q->tail = bd;
  // The BD may carry a link from earlier use; without the 0 the queue would run on into frames
  // that aren't its own.
  ApSwQ_SetNextBd(bd, 0);
  ++q->count;
  // A BD with 3 PDUs adds 4 to the total, and dequeue takes off the same amount.
  gApCtx.sta[staIdx].bufferedTotal = static_cast<uint16_t>(gApCtx.sta[staIdx].bufferedTotal + 1 + pdu_count(bd));
}

// Returns the count before removal, so 1 means the caller got the last frame and 0 that there was
// none. The BD then belongs to the caller.
uint32_t ApSwQ_Dequeue(uint8_t staIdx, uint8_t queue, uint16_t* bd) {
  ApSwQueue* q = queue_of(staIdx, queue);
  *bd = 0;
  if (!q || !q->head) return 0;
  const uint32_t before = q->count;
  const uint16_t head = q->head;
  // The link must be read before the next line clears it, or the rest of the queue would be lost.
  const uint16_t next = ApSwQ_NextBd(head);
  ApSwQ_SetNextBd(head, 0);
  q->head = next;
  if (!next) q->tail = 0;
  if (q->count) --q->count;
  const uint32_t dec = 1 + pdu_count(head);
  uint16_t& total = gApCtx.sta[staIdx].bufferedTotal;
  // Stops at 0, since wrapping would turn a small mismatch into a huge total.
  total = static_cast<uint16_t>(total > dec ? total - dec : 0);
  *bd = head;
  return before;
}

// Puts a linked chain in front of the queue. The count must match the BDs from head to tail,
// because the total is summed by walking that many links and a larger count would run on into the
// frames already queued.
void ApSwQ_PrependChain(uint8_t staIdx, uint8_t queue, uint16_t head, uint16_t tail, uint16_t count) {
  ApSwQueue* q = queue_of(staIdx, queue);
  if (!q || !head || !tail) return;
  // Joined while q->head still names the old first frame; for an empty queue this writes the 0
  // that ends the chain.
  ApSwQ_SetNextBd(tail, q->head);
  if (!q->head) q->tail = tail;
  q->head = head;
  q->count = static_cast<uint16_t>(q->count + count);
  uint32_t added = 0;
  uint16_t bd = head;
  for (uint32_t i = 0; i < count && bd; ++i) {
    added += 1 + pdu_count(bd);
    bd = ApSwQ_NextBd(bd);
  }
  gApCtx.sta[staIdx].bufferedTotal = static_cast<uint16_t>(gApCtx.sta[staIdx].bufferedTotal + added);
}

// Packs the counts into 4 bits per queue, capped at 15 so that one can't spill into the next. With
// 17 frames on queue 2, nonEmpty is 0x4 and counts is 0xf00.
void ApSwQ_GetQueueStatus(uint8_t staIdx, uint32_t* nonEmpty, uint64_t* counts) {
  *nonEmpty = 0;
  *counts = 0;
  if (staIdx >= AP_NUM_STA) return;
  for (uint8_t q = 0; q < AP_QUEUES; ++q) {
    const ApSwQueue& e = gApCtx.sta[staIdx].q[q];
    if (e.count) *nonEmpty |= 1u << q;
    *counts |= uint64_t{e.count > 15 ? 15u : e.count} << (4 * q);
  }
}

uint32_t ApSwQ_QueueCount(uint8_t staIdx, uint8_t queue) {
  const ApSwQueue* q = queue_of(staIdx, queue);
  return q ? q->count : 0;
}

void ApSwQ_CleanQueues(uint8_t staIdx) {
  if (staIdx >= AP_NUM_STA) return;
  for (uint8_t q = 0; q < AP_QUEUES; ++q) {
    uint16_t bd = 0;
    while (ApSwQ_Dequeue(staIdx, q, &bd) && bd) release(bd);
    // Must come before ApSwQ_Init, which zeroes rxSeq and with it the only record of the list BD
    // and its fragments.
    ApSwQ_FlushFragRsrcs(&gApCtx.sta[staIdx].q[q]);
  }
  ApSwQ_Init(staIdx);
}

// After a BMU reset the BDs are back in the hardware's lists: the queues only forget them.
void ApSwQ_ResetAllQueues(void) {
  // A virtual station in a slot is passed over and keeps its entries.
  for (uint8_t s = AP_HW_STA; s < AP_NUM_STA; ++s)
    if (!gApCtx.sta[s].inSlot) ApSwQ_Init(s);
}

uint32_t ApSwQ_TotalFrames(uint8_t staIdx) {
  uint32_t sum = 0;
  for (uint8_t q = 0; q < AP_QUEUES; ++q) {
    const uint32_t c = ApSwQ_QueueCount(staIdx, q);
    sum += c > 15 ? 15 : c;
  }
  return sum;
}

// Unlike ApSwQ_TotalFrames this doesn't cap a queue at 15: 17 frames in a delivery-enabled queue
// count as 17.
uint32_t ApSwQ_DeliveryEnabledFrames(uint8_t staIdx) {
  if (staIdx >= AP_NUM_STA) return 0;
  uint32_t sum = 0;
  for (uint8_t q = 0; q < AP_QUEUES; ++q)
    if (gApCtx.sta[staIdx].deliveryMask & 1u << q) sum += ApSwQ_QueueCount(staIdx, q);
  return sum;
}

uint32_t ApSwQ_NonDeliveryEnabledFrames(uint8_t staIdx) {
  if (staIdx >= AP_NUM_STA) return 0;
  uint32_t sum = 0;
  for (uint8_t q = 0; q < AP_QUEUES; ++q)
    if (!(gApCtx.sta[staIdx].deliveryMask & 1u << q)) sum += ApSwQ_QueueCount(staIdx, q);
  return sum;
}

// In rxSeq, bit 0 marks a stored sequence number, bits 1 to 12 hold it, bit 13 marks a reassembly
// in progress and bits 16 to 31 name its list BD. Without bit 13 there is nothing to release.
void ApSwQ_FlushFragRsrcs(ApSwQueue* entry) {
  if (!(entry->rxSeq & 1u << 13)) return;
  const uint16_t list = static_cast<uint16_t>(entry->rxSeq >> 16);
  uint8_t b[SLM_BD_LEN];
  if (list && slmCommonReadBd(list, b)) {
    for (uint32_t w = 2; w < SLM_BD_LEN / 4; ++w) {
      const uint16_t bd = static_cast<uint16_t>(ld32(b + 4 * w) & 0x7ff);
      // Fragments fill the list from word 2 without gaps, so the first 0 ends it.
      if (!bd) break;
      release(bd);
    }
    release(list);
  }
  // The last sequence number stays, so duplicate detection goes on after a dropped reassembly.
  entry->rxSeq &= ~(1u << 13 | 0xffffu << 16);
}

// 1: drop (the caller returns `bd` to the pool; the BDs of a discarded reassembly
// are returned here), 0: keep.
uint32_t ApSwQ_DuplicateDetectionAndReassembly(uint8_t staIdx, uint16_t bd, uint16_t* listBd) {
  *listBd = 0;
  if (staIdx >= AP_NUM_STA) return 1;
  uint8_t h[26];
  if (!header_bytes(bd, h, sizeof h)) return 1;
  const uint8_t type = h[0] >> 2 & 3, subtype = h[0] >> 4;
  const bool qos = type == 2 && subtype >= 8;
  // QoS frames are tracked by TID, with TIDs 8 to 15 sharing entry 0; other frames use entry 8.
  const uint32_t entryIdx = qos ? kTidToQueue[h[24] & 0xf] : 8;
  ApSwQueue& e = gApCtx.sta[staIdx].q[entryIdx];
  const uint16_t sc = static_cast<uint16_t>(h[22] | h[23] << 8);
  const uint32_t seq = sc >> 4, frag = sc & 0xf;
  const bool moreFrags = (h[1] & 0x04) != 0;
  if (e.rxSeq & 1) {
    // The distance is taken modulo 4096, so 0 after 4095 is 1 ahead. With 100 stored, 2147 is 2047
    // ahead and kept, 2148 is 2048 ahead and dropped, and a repeated 100 is turned from 0 into
    // 4096 to be dropped as well.
    uint32_t diff = (seq - (e.rxSeq >> 1 & 0xfff)) & 0xfff;
    if (diff == 0) diff = 4096;
    if (diff >= 2048) return 1;
  }
  auto keep_as_last = [&] { e.rxSeq = (e.rxSeq & ~(0xfffu << 1)) | seq << 1 | 1; };
  if (!moreFrags && frag == 0) {
    ApSwQ_FlushFragRsrcs(&e);
    keep_as_last();
    return 0;
  }
  const bool inProgress = (e.rxSeq & 1u << 13) != 0;
  if (inProgress) {
    const uint32_t last = e.frag & 0xf;
    // A repeated fragment is dropped and the reassembly goes on; a skipped one can't be recovered,
    // so the whole reassembly is given up.
    if (frag <= last) return 1;
    if (frag != last + 1) {
      ApSwQ_FlushFragRsrcs(&e);
      return 1;
    }
  } else if (frag == 0) {
    const uint32_t list = WLAN_Util_RegRead(SLM_REG_BMU_ALLOC) & 0x7ff;
    if (!list) {
      // No list BD: the fragment cannot be kept (the caller releases it).
      return 1;
    }
    // The zeroed words matter: they mark the end of the fragments for ApSwQ_FlushFragRsrcs.
    uint8_t lb[SLM_BD_LEN] = {};
    st32(lb, 1);
    slmCommonWriteBd(list, lb);
    e.rxSeq = (e.rxSeq & 0xffffu) | 1u << 13 | list << 16;
  } else {
    return 1;
  }
  const uint16_t list = static_cast<uint16_t>(e.rxSeq >> 16);
  uint8_t lb[SLM_BD_LEN];
  if (!slmCommonReadBd(list, lb) || 2 + frag >= SLM_BD_LEN / 4) {
    // The current BD isn't in the list yet, so the flush doesn't release it and the caller can do
    // so once.
    ApSwQ_FlushFragRsrcs(&e);
    return 1;
  }
  // Fragment n goes into word 2 + n, so fragment 0 is at byte 8 and fragment 2 at byte 16.
  st32(lb + 4 * (2 + frag), bd);
  slmCommonWriteBd(list, lb);
  e.frag = (e.frag & ~0xfu) | frag;
  if (!moreFrags) {
    *listBd = list;
    // The list now belongs to the caller, so it is forgotten here and not flushed. The sequence
    // number is stored only at this point; stored earlier, it would make the remaining fragments
    // look like duplicates.
    e.rxSeq &= ~(1u << 13 | 0xffffu << 16);
    keep_as_last();
  }
  return 0;
}

void ApSwQ_PrintAllStaQueues(void) { ApSwQ_DumpQueues(); }
void ApSwQ_PrintHwStaBdCounts(void) { ApPwrSave_DumpHwQueues(); }
void ApSwQ_SetStaFlag(uint8_t staIdx, uint32_t value) {
  if (staIdx >= AP_NUM_STA) return;
  uint32_t& w = gApCtx.sta[staIdx].swqFlags;
  // Only bit 0 of the value counts: 3 sets bit 29 and 2 clears it, with the other flags unchanged.
  w = (w & ~(1u << 29)) | (value & 1u) << 29;
}

void ApSwQ_DumpQueues(void) {
  const tHalMacContext* pMac = halGetMacContext();
  for (uint8_t s = AP_HW_STA; s < AP_NUM_STA; ++s) {
    if (!hal_table::sta_valid(pMac, s)) continue;
    for (uint8_t q = 0; q < AP_QUEUES; ++q) {
      const ApSwQueue& e = gApCtx.sta[s].q[q];
      WLAN_LOG(WLAN_MODULE_SLM, 4, "StaID %d, AssocID %d, uQid%d, headBd 0x%X, tailBd 0x%X, numBds %d, PM State 0X%X", s,
               hal_table::g_sta[s].assocId, q, e.head, e.tail, e.count, gApCtx.sta[s].psByte);
    }
  }
}
