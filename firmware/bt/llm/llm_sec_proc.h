// The BR/EDR security procedures the LMP procedure engine runs: legacy
// authentication (E1, verifier and claimant, mutual), legacy pairing with a PIN
// (Kinit with E22, combination keys with E21, unit keys), the link-key change, and
// the host's security commands that feed them.
#pragma once

#include <cstdint>

#include "bt_llm.h"

// The controller's security configuration. The defaults carry no fixed PIN and no
// unit key, prefer combination keys and leave the debug option off.
struct LLM_SecConfig {
  uint8_t key_preference;  // 1 combination keys, 0 unit keys
  uint8_t fixed_pin[16];
  uint8_t fixed_pin_length;  // 0: no fixed PIN (the host is asked even with PIN type fixed)
  uint8_t unit_key[16];
  // Bit 0: LMP_comb_key / LMP_unit_key are taken whatever their transaction id
  // (for test tools only).
  uint8_t options;
};
extern LLM_SecConfig LLM_secConfig;
void LLM_secConfigDefaults(void);

// Engine events of the host's replies.
enum : uint8_t {
  LMP_PROCeHCI_PIN_RESPONSE = 0x12,
  LMP_PROCeHCI_NO_PIN = 0x13,
  LMP_PROCeHCI_NO_LINK_KEY = 0x15,
  LMP_PROCeHCI_VALID_LINK_KEY = 0x16,
  LMP_PROCeLMP_SRES_TX_NOTIFY = 0x81,
};

// Returns a buffer that held a secret (a PIN, the pairing's private key and
// DHKey) to its pool with its payload cleared first, so that no later user of the
// pool reads it.
void LLM_secFreeSecret(uint8_t* buf);

// The key the link's procedures use now (the link key; Kinit while pairing).
uint8_t* LLM_secCurrentKey(LLM_LmRecord* conn);
// The link's ACO from its last authentication.
const uint8_t* LLM_secAco(const LLM_LinkRecord* link);

// Steps of the engine.
uint8_t LLM_secStartAuthentication(LLM_LmRecord* conn, uint8_t tid);
uint8_t LLM_secSendInRand(LLM_LmRecord* conn, uint8_t tid);
void LLM_secInitKey(LLM_LmRecord* conn, const uint8_t in_rand[16], bool local_claimant);
uint8_t* LLM_secSendKeyPdu(LLM_LmRecord* conn, uint8_t tid);
void LLM_secDeriveLinkKey(LLM_LmRecord* conn, uint8_t event, const uint8_t* pdu, const uint8_t* lk_rand);
bool LLM_secSspPossible(const LLM_LmRecord* conn);
uint8_t LLM_secVerifierStep(LLM_LmRecord* conn);
uint8_t LLM_secClaimantStep(LLM_LmRecord* conn, uint8_t* au_rand);
// Secure Connections: the own LMP_au_rand answering the peer's, the h5 values, state 60.
uint8_t LLM_secResponderStep(LLM_LmRecord* conn, const uint8_t* au_rand);
uint8_t LLM_secStartPairing(LLM_LmRecord* conn);
uint8_t LLM_secPeerPairing(LLM_LmRecord* conn, uint8_t* in_rand);
uint8_t LLM_secPeerKeyChange(LLM_LmRecord* conn, uint8_t event, uint8_t* key_pdu);
uint8_t LLM_secStartKeyChange(LLM_LmRecord* conn);
uint8_t LLM_secAfterKeyExchange(LLM_LmRecord* conn, uint8_t tid);
// Master link key: the master's temporary key to one slave (LMP_temp_rand,
// LMP_temp_key, then authentication with it), the switch back to the
// semi-permanent key (state 27), and the slave's side of both.
uint8_t LLM_secSendTempKey(LLM_LmRecord* conn);
uint8_t LLM_secSemiPermanentSwitch(LLM_LmRecord* conn);
void LLM_secTempRandReceived(LLM_LmRecord* conn, const uint8_t* pdu);
void LLM_secTempKeyReceived(LLM_LmRecord* conn, const uint8_t* pdu);
// The connection set-up's security steps: the Secure Connections decision (both
// hosts and controllers use Secure Connections, so pairing is P-256 and encryption
// AES, and the host's authentication setting asks for authentication before the
// set-up completes), the step after Connection Complete (authentication the host's
// setting asks for and the set-up did not run), and the master's step after an
// encryption change (the peer's held requests run again).
bool LLM_secAuthBeforeSetup(const LLM_LmRecord* conn);
void LLM_secPostConnection(LLM_LmRecord* conn);
void LLM_secPostEncryption(LLM_LmRecord* conn);
// Outcome 5 or 6 with the re-authentication mark (transaction flag 0x0040, set
// by a pairing on an encrypted Secure Connections link): clears the mark and
// queues a key refresh on the link's deferral queue, so that encryption takes a
// key of the new link key. True when a refresh was queued; the host's
// Authentication Complete then waits for the refresh's end.
bool LLM_secRefreshAfterPairing(LLM_LmRecord* conn);
// A link that goes: the host's security requests still open on it (Authentication
// Requested, Simple Pairing, Change Connection Link Key, Master Link Key) are each
// answered once with the reason, and their bits cleared.
void LLM_secEndHostRequests(LLM_LmRecord* conn, uint8_t reason);
// HCI Master Link Key on the own piconet once the key-size masks are in: key flag
// 1 temporary key, 0 back to the semi-permanent keys.
void LLM_secMasterLinkKey(uint8_t key_flag);
// Engine states 1-6 (legacy authentication and pairing).
uint8_t LLM_secLegacyStateEvent(LLM_LmRecord* conn, uint8_t event, uint8_t* buf, bool* kept);
// A security state's event: its status; 0x0C for an event the state does not
// list, which changes nothing.
uint8_t LLM_secStateEvent(LLM_LmRecord* conn, uint8_t event, uint8_t* buf, bool* kept);

// The host's security commands (Authentication Requested, Change Connection Link
// Key, the link key and PIN replies); true when the command buffer was passed on.
bool LLM_secHciCommand(uint16_t opcode, uint8_t* cmd);

// --- Encryption --------------------------------------------------------------------
// A link's encryption fields: the switch instant, the key handed to the baseband,
// the EN_RAND / AES nonce seed, the baseband words, IV, programming instant and
// counter, the peer's key-size mask (bit n: size n + 1), the key size, the AES
// state (bit 0 AES-CCM) and AES key bits (bit 0 AES key, bit 1 nonce from the
// pause request), and the encryption mode (0 off, 1 point-to-point, 2 with broadcast).
struct LLM_EncRecord {
  uint32_t switch_instant;
  uint8_t key[16];
  uint8_t nonce_seed[16];
  uint32_t bb_words[4];
  uint8_t iv[8];
  uint32_t program_instant;
  uint8_t counter;
  uint16_t peer_mask;
  uint8_t key_size;
  uint8_t aes_state, aes_key;
  uint8_t mode;
};
LLM_EncRecord* LLM_secEncRecord(const LLM_LinkRecord* link);
// A new link: no key known, encryption off, no ACO.
void LLM_secNewLink(LLM_LmRecord* conn);
// The broadcast key size (the size a temporary key's links use) and the own
// piconet's broadcast EN_RAND.
extern uint8_t LLM_secBroadcastKeyBytes;
extern uint8_t LLM_secBroadcastEnRand[16];
// Recomputes the broadcast key size from the configured range and the key-size
// masks the links of the own piconet reported; the new size.
uint8_t LLM_secBroadcastKeySize(void);
// The master key of a link's piconet, and the overlay a slave took from the
// master's LMP_temp_rand (null for a link without a piconet). Never logged.
uint8_t* LLM_secMasterKey(const LLM_LinkRecord* link);
uint8_t* LLM_secTempOverlay(const LLM_LinkRecord* link);
// Clears every piconet's master key, overlay and the broadcast EN_RAND.
void LLM_secClearPiconetKeys(void);
// A link of the own piconet (the broadcast link aside) uses the temporary key.
bool LLM_secOwnPiconetLinkOnTempKey(void);
// Brings the piconet broadcast link's encryption in step with the links of the
// own piconet that use the temporary key with broadcast encryption.
void LLM_secSyncBroadcastEncryption(LLM_LmRecord* conn);
bool LLM_SecureConnectionsBoth(const LLM_LmRecord* conn);
uint32_t LLM_secSwitchInstant(LLM_LmRecord* conn, bool key_computed);
void LLM_secSetSwitchInstant(LLM_LmRecord* conn, uint32_t instant);
void LLM_secComputeEncryptionKey(LLM_LmRecord* conn, const uint8_t en_rand[16], uint8_t key_size);
void LLM_secProgramEncryption(LLM_LmRecord* conn);
// The LLM task's encryption event: the frame engine takes the link's new key
// from its encryption record (E0, or AES-CCM with fresh packet counters) and
// enciphers the directions the link flags give (`LLM_secSyncCipher` again after
// every change of them). Enciphered: both directions are on the air enciphered.
void LLM_signalEncryptionEvent(LLM_LinkRecord* link);
void LLM_secSyncCipher(LLM_LinkRecord* link);
bool LLM_secLinkEnciphered(const LLM_LinkRecord* link);
void LLM_secPauseEncryption(LLM_LmRecord* conn);
// The encryption events of the idle state and the state-independent ones
// (0x27, 0x2A, 0x2D, 0x30), and engine states 7-12, 35 and 36.
uint8_t LLM_secEncryptionEvent(LLM_LmRecord* conn, uint8_t event, uint8_t* buf);
uint8_t LLM_secEncryptionStateEvent(LLM_LmRecord* conn, uint8_t event, uint8_t* buf);

// --- Secure Simple Pairing -----------------------------------------------------------
// The initiator's pairing fields once the IO Capability Request went to the host.
void LLM_sspInitiatorStarted(LLM_LmRecord* conn);
// The peer's LMP_IO_capability_req in the idle state.
uint8_t LLM_sspPeerStart(LLM_LmRecord* conn, uint8_t* io_cap);
// States 43-48, 52 and 53.
uint8_t LLM_sspStateEvent(LLM_LmRecord* conn, uint8_t event, uint8_t* buf);
// The pairing waits for this host reply (IO capability, user confirmation).
bool LLM_sspWaitsForHost(const LLM_LmRecord* conn, uint16_t opcode);
// Read Local OOB (Extended) Data: C192, R192 [, C256, R256] into the reply's
// return parameters after the status; the private keys and randomizers are kept
// for a pairing whose peer has them.
void LLM_sspReadLocalOobData(uint8_t* reply, bool extended);
