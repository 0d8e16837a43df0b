// The hand-over of a BR/EDR link's encryption key to the frame engine, and the
// cipher the link's packets take on the air from the encryption procedure's link
// flags: both set, both directions enciphered; bit 1 alone (a master between its
// LMP_start_encryption_req and the slave's answer), receptions enciphered and
// transmissions still in the clear, as the slave expects the request; bit 0
// alone (a master between its LMP_stop_encryption_req and the slave's answer),
// transmissions enciphered and receptions in the clear, as the slave sends its
// answer; none, the clear. Legacy links take E0
// (the key in BB_ENC_KEY, the master's address in the encryption context),
// Secure Connections links the CCM engine (the key, the IV and the two packet
// counters with their directions). The key is never logged.
#include <cstring>

#include "bt_buf.h"
#include "bt_config.h"
#include "llm_pending.h"
#include "llm_sec_proc.h"
#include "pfal_crypto.h"
#include "slc_acl.h"

namespace {

// The frame engine's side of each link's cipher: the CCM state and the three
// E0 context words the channel set-ups write with BB_MODE bit 7.
struct FrameCipher {
  PFAL_CRYPTO_BrRecord ccm;
  uint32_t e0_words[3];
};
FrameCipher g_cipher[LLM_LINK_COUNT];

// The E0 context's direction bits (word 1; bytes 4-5 of the master's address below them).
constexpr uint32_t kCtxTransmit = 1u << 16, kCtxReceive = 1u << 17;
// The CCM nonce's direction: bit 7 of counter byte 4 on the master's packets.
constexpr uint8_t kFromMaster = 0x80;
// Frame flags: bit 1 encrypted, bit 2 transmissions, bit 3 receptions in the clear.
constexpr uint8_t kEncrypted = 0x02, kTransmitClear = 0x04, kReceiveClear = 0x08;

bool is_slave(const LLM_LinkRecord* link) { return link->piconet && link->piconet->role; }

const uint8_t* master_address(const LLM_LinkRecord* link) {
  static const uint8_t kNone[6] = {};
  if (is_slave(link)) return link->peer_addr;
  const uint8_t* own = BT_CFG_Item(BT_CFG_ITEM_BDADDR);
  return own ? own : kNone;
}

LLM_SecurityRecord* security_record(LLM_LinkRecord* link) {
  if (!link->lm) return nullptr;
  if (!link->lm->security) {
    void* r = LLM_connDbAllocSideRecord();
    if (!r) return nullptr;
    std::memset(r, 0, sizeof(LLM_SecurityRecord));
    link->lm->security = r;
  }
  return static_cast<LLM_SecurityRecord*>(link->lm->security);
}

// Under the buffer lock: the frame engine's view from the link flags.
void apply(LLM_LinkRecord* link) {
  SLC_AclLink* s = SLC_AclLinkOf(link);
  const LLM_EncRecord* e = LLM_secEncRecord(link);
  if (!s || !e || !link->lm) return;
  const uint16_t flags = link->lm->proc.link_flags & 3;
  const auto* sec = static_cast<const LLM_SecurityRecord*>(link->lm->security);
  if (!flags || !sec) {
    link->enc_flags = static_cast<uint8_t>(link->enc_flags & ~(kEncrypted | kTransmitClear | kReceiveClear));
    link->mode_word = static_cast<uint16_t>(link->mode_word & ~3u);
    link->security_flags = static_cast<uint8_t>(link->security_flags & ~1u);
    s->cipher_words = nullptr;
    s->ccm = nullptr;
    return;
  }
  const bool transmit = flags & 1, receive = flags & 2;
  FrameCipher& c = g_cipher[link->link_index];
  const bool aes = sec->flags & 0x01;
  if (aes) {
    s->cipher_words = nullptr;
    s->ccm = &c.ccm;
    link->security_flags |= 0x01;
  } else {
    const uint8_t* m = master_address(link);
    c.e0_words[0] = m[0] | m[1] << 8 | m[2] << 16 | static_cast<uint32_t>(m[3]) << 24;
    c.e0_words[1] = (m[4] | m[5] << 8) | (receive ? kCtxReceive : 0) | (transmit ? kCtxTransmit : 0);
    c.e0_words[2] = 0;
    s->cipher_words = c.e0_words;
    s->ccm = nullptr;
    link->security_flags = static_cast<uint8_t>(link->security_flags & ~1u);
  }
  link->enc_flags = static_cast<uint8_t>((link->enc_flags & ~(kTransmitClear | kReceiveClear)) | kEncrypted |
                                         (transmit ? 0 : kTransmitClear) | (receive ? 0 : kReceiveClear));
  link->mode_word = static_cast<uint16_t>((link->mode_word & ~3u) | (e->mode ? e->mode & 3 : 1));
}

}  // namespace

void LLM_signalEncryptionEvent(LLM_LinkRecord* link) {
  const LLM_EncRecord* e = LLM_secEncRecord(link);
  if (!e || !link->lm) return;
  BT_BufLock();
  if (LLM_SecurityRecord* sec = security_record(link)) {
    std::memcpy(sec->key, e->key, 16);
    sec->flags = static_cast<uint8_t>((sec->flags & ~1u) | (e->aes_state & 1));
    sec->mic_failures = 0;
    // A new key starts both packet counters again, each with its direction.
    FrameCipher& c = g_cipher[link->link_index];
    c.ccm = PFAL_CRYPTO_BrRecord{};
    std::memcpy(c.ccm.iv, e->iv, 8);
    c.ccm.tx_counter[4] = is_slave(link) ? 0 : kFromMaster;
    c.ccm.rx_counter[4] = is_slave(link) ? kFromMaster : 0;
  }
  apply(link);
  BT_BufUnlock();
}

void LLM_secSyncCipher(LLM_LinkRecord* link) {
  if (!link || link->link_index >= LLM_LINK_COUNT) return;
  BT_BufLock();
  apply(link);
  BT_BufUnlock();
}

bool LLM_secLinkEnciphered(const LLM_LinkRecord* link) {
  if (!link || link->link_index >= LLM_LINK_COUNT) return false;
  const SLC_AclLink* s = SLC_AclLinkOf(link);
  return s && (link->enc_flags & (kEncrypted | kTransmitClear | kReceiveClear)) == kEncrypted &&
         (s->cipher_words || s->ccm);
}
