// Link-manager notifications: small records the baseband posts on queue 9 with
// LLM event 5, from the frame interrupt and the scheduler.
#pragma once

#include <cstdint>

#include "bt_buf.h"

// A frame-interrupt completion buffer. Senders fill {word, value}, {code only} or
// {word, word2}; the word is as a rule the link-manager or connection record.
struct SLC_Notification {
  uint8_t code;
  uint8_t value;
  uintptr_t word;
  uintptr_t word2;
};
static_assert(sizeof(SLC_Notification) <= BT_NOTIFY_PAYLOAD, "a notification must fit its buffer");

constexpr uint32_t BT_LLM_EV_NOTIFY = 5;

// Each posts one notification; with no free completion buffer nothing is sent.
void SLC_NotifyLinkManager(uint8_t code, uintptr_t word, uint8_t value);
void SLC_NotifyLinkManagerCode(uint8_t code);
void SLC_NotifyLinkManagerWords(uint8_t code, uintptr_t word, uintptr_t word2);
// All fields; false when no completion buffer was free (nothing was sent).
bool SLC_NotifyLinkManagerPosted(uint8_t code, uintptr_t word, uint8_t value, uintptr_t word2);
