// Link-manager notifications on queue 9.
#include "slc_notify.h"

#include <cstring>

#include "bt_core.h"

namespace {
// Builds the record in place in a pool buffer, which belongs to the queue once it is put there.
bool post(uint8_t code, uintptr_t word, uint8_t value, uintptr_t word2) {
  uint8_t* buf = BT_BufGet(&BT_StaticPools[BT_POOL_FRAME_DONE]);
  if (!buf) return false;  // nobody retries: the sender's state already moved on
  auto* n = reinterpret_cast<SLC_Notification*>(buf);
  // All four fields are assigned below, so this clears just the padding between them.
  std::memset(n, 0, sizeof *n);
  n->code = code;
  n->value = value;
  n->word = word;
  n->word2 = word2;
  // Queued before the event is raised, so its handler finds the record waiting.
  BT_BufQueuePut(buf, &BT_Queues[BT_Q_LLM_FRAME]);
  bt_llm_TriggerEvent(BT_LLM_EV_NOTIFY);
  return true;
}
}  // namespace

// The cast drops post's result: a sender that must know of a lost notification needs
// SLC_NotifyLinkManagerPosted.
void SLC_NotifyLinkManager(uint8_t code, uintptr_t word, uint8_t value) { (void)post(code, word, value, 0); }
void SLC_NotifyLinkManagerCode(uint8_t code) { (void)post(code, 0, 0, 0); }
void SLC_NotifyLinkManagerWords(uint8_t code, uintptr_t word, uintptr_t word2) { (void)post(code, word, 0, word2); }
bool SLC_NotifyLinkManagerPosted(uint8_t code, uintptr_t word, uint8_t value, uintptr_t word2) {
  return post(code, word, value, word2);
}
