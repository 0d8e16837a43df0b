// The LE commands on the controller's key store: LE Rand, LE Read Local P-256
// Public Key (answered by the P-256 key job, LLM event 37) and LE Generate DHKey,
// with their LE Meta events. No key byte of the store is ever logged.
#include <cstring>

#include "bt_buf.h"
#include "bt_core.h"
#include "llm_hci_event.h"
#include "llm_pending.h"
#include "llm_sec.h"

// The LE event mask has its reset value with the two key events switched on
// (bits 7 and 8 beside bits 0-4) until LE Set Event Mask writes it.
uint8_t LLM_LE_eventMask[8] = {0x9F, 0x01, 0, 0, 0, 0, 0, 0};

namespace {

constexpr uint16_t kLeRand = 0x2018, kLeReadP256 = 0x2025, kLeGenerateDhKey = 0x2026;
constexpr uint32_t kP256KeyJobEvent = 37;
constexpr uint8_t kInvalidParameters = 0x12;

bool le_event_enabled(uint32_t bit) {
  return LLM_HCI_EventEnabled(0x3E) && (LLM_LE_eventMask[bit / 8] >> (bit % 8) & 1);
}

void send_le_meta(uint32_t mask_bit, uint8_t subevent, uint8_t status, const uint8_t* key, uint32_t key_len) {
  if (!le_event_enabled(mask_bit)) return;
  const uint32_t len = 2 + key_len;
  uint8_t* ev = LLM_HCI_AllocEvent(len);
  if (!ev) return;
  LLM_HCI_SetEventHeader(ev, 0x3E, static_cast<uint8_t>(len));
  ev[2] = subevent;
  ev[3] = status;
  std::memcpy(ev + 4, key, key_len);
  LLM_HCI_SendEvent(ev);
}

void le_rand() {
  uint8_t random[16];
  LLM_SP_generateRandom(random);
  if (uint8_t* ev = LLM_HCI_BuildCommandCompleteStatus(9, kLeRand, 0)) {
    std::memcpy(ev + 6, random, 8);
    LLM_HCI_SendEvent(ev);
  }
  std::memset(random, 0, sizeof random);
}

void le_generate_dhkey(const uint8_t* remote_key) {
  uint8_t remote[64];
  std::memcpy(remote, remote_key, 64);
  LLM_HCI_SendCommandStatus(0, kLeGenerateDhKey);
  if (LLM_sspDhKey(32, LLM_LE_privateKey, remote, LLM_LE_dhKey)) {
    LLM_HCI_leDhKeyComplete(0, LLM_LE_dhKey);
  } else {
    static const uint8_t kNoKey[32] = {};
    LLM_HCI_leDhKeyComplete(kInvalidParameters, kNoKey);
  }
}

}  // namespace

void LLM_HCI_leP256KeyComplete(uint8_t status, const uint8_t key[64]) { send_le_meta(7, 0x08, status, key, 64); }
void LLM_HCI_leDhKeyComplete(uint8_t status, const uint8_t key[32]) { send_le_meta(8, 0x09, status, key, 32); }

bool LLM_LE_securityCommand(uint8_t* cmd, uint16_t opcode) {
  switch (opcode) {
    case kLeRand: le_rand(); break;
    case kLeReadP256:
      LLM_HCI_SendCommandStatus(0, kLeReadP256);
      LLM_sspPrivateKey(32, LLM_LE_privateKey, false);
      bt_llm_TriggerEvent(kP256KeyJobEvent);
      break;
    case kLeGenerateDhKey: le_generate_dhkey(cmd + 3); break;
    default: return false;
  }
  BT_BufFree(cmd);
  return true;
}

void LLM_LE_p256KeyJob(void) {
  LLM_sspPublicKey(32, LLM_LE_publicKey, LLM_LE_privateKey);
  LLM_HCI_leP256KeyComplete(0, LLM_LE_publicKey);
}
