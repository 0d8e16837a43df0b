// The LE commands (OGF 0x08): the handler the command decoder calls, its
// parameter checkers, the LE state they write and the LE Meta events.
#include <cstring>

#include "bt_buf.h"
#include "bt_config.h"
#include "bt_core.h"
#include "bt_dbg.h"
#include "cxm.h"
#include "dalsys.h"
#include "llm_conndb.h"
#include "llm_data.h"
#include "llm_eptm.h"
#include "llm_hci_cmd_table.h"
#include "llm_hci_event.h"
#include "llm_jobs.h"
#include "llm_le.h"
#include "slc_acl_frag.h"
#include "llm_le_conn.h"
#include "llm_pending.h"
#include "llm_scan_jobs.h"
#include "llm_sec.h"
#include "llm_timer.h"
#include "pfal_crypto.h"
#include "pfal_lc_le.h"
#include "slc_dispatcher.h"
#include "slc_le.h"
#include "slc_test_pkt.h"
#include "sys_db.h"
#include "sys_le_adv.h"
#include "bt_le_vendor.h"
#include "sys_le_store.h"
#include "sys_util.h"
#include "sys_wake.h"

// Carries out the host's LE commands, keeps the state they set and builds the LE Meta events that
// answer them. The entry point near the end selects advertising set 0, a switch on the opcode
// checks and applies the parameters, and a reply goes out before the command buffer is freed or
// handed on. Commands for a connection go to its dispatcher or its deferred queue. Host scan and
// batch scan share one scanner record, and LLM_leScanOwner decides whose parameters are loaded.
// LLM_LE_reset puts this state back to its defaults.
LLM_LeAdvSet LLM_leAdvSets[LLM_LE_ADV_SETS];
uint8_t LLM_leCurrentSet;
SYS_DB_AdvSet LLM_leFrameSets[LLM_LE_ADV_SETS];
// Both scans run on the one scanner record, so their parameters are kept apart here.
// LLM_LE_setScanParams copies one of them into the record each time the scanner changes hands.
LLM_LeScanParams LLM_leHostScan, LLM_leBackgroundScan;
// 0 means no batch scan, 1 means the batch scan runs on the scanner, 2 means it waits for the
// host's scan to stop.
uint8_t LLM_leScanOwner;
LLM_LeInitiatorSettings LLM_leInit;
// One bit for each of the 37 data channels, channel 0 in bit 0 of byte 0. The top three bits of
// the last byte stay clear, hence 0x1F.
uint8_t LLM_leHostChannels[5] = {0xFF, 0xFF, 0xFF, 0xFF, 0x1F};
LLM_LeTestState LLM_leTestState;
// A single slot: whoever stores a new event must first free the one still waiting.
LLM_LeDeferredEvent LLM_leDeferred;
// Zero turns off the override that LLM_LE_setScanParams applies to scans whose window equals their
// interval.
uint16_t LLM_leContinuousScanValue;

namespace {

constexpr uint8_t kOk = 0, kUnknownConn = 0x02, kMemory = 0x07, kConnLimit = 0x09, kDisallowed = 0x0C,
                  kUnsupported = 0x11, kInvalid = 0x12, kRepeated = 0x17, kUnspecified = 0x1F;
constexpr uint32_t kTestEndWaitUs = 100000;
// The power levels of an advertising set's TX power index (level 0 the lowest).
constexpr uint8_t kPowerLevels = 8;

// HCI fields are little endian and may lie at odd offsets, so they are read byte by byte: 0x34,
// 0x12 gives 0x1234.
uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// Bits above the low 16 are dropped, so a caller with a wider count must clamp it first, as the
// test end does.
void put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
// Never returns null: without a configured address the caller gets six zero bytes and can copy
// from the result unconditionally.
const uint8_t* public_address() {
  static const uint8_t kNone[6] = {};
  const uint8_t* a = BT_CFG_Item(BT_CFG_ITEM_BDADDR);
  return a ? a : kNone;
}
// Scanner and initiator have no random address of their own. With a nonzero type they use the one
// held in advertising set 0.
const uint8_t* own_address(uint8_t own_type) {
  return own_type ? LLM_leAdvSets[0].random_addr : public_address();
}
// Bit 6 of feature byte 4 is the LE Supported (Controller) bit of the LMP features.
bool le_supported() { return LLM_getLocalFeatures()[4] & 0x40; }
bool advertising(const LLM_LeAdvSet& s) { return s.role_flags & (LLM_LE_ADV_NONCONN | LLM_LE_ADV_CONN); }

// The channel list of a map: 37, 38, 39 where the bit is set, else 0xFF.
void build_channel_list(LLM_LeAdvSet& s) {
  // Positions are kept and unused ones marked, not closed up: map 5 gives 37, 0xFF, 39.
  for (uint32_t i = 0; i < 3; ++i) s.channel_list[i] = s.channel_map >> i & 1 ? static_cast<uint8_t>(37 + i) : 0xFF;
}
uint8_t first_channel(const LLM_LeAdvSet& s) {
  for (uint8_t c : s.channel_list)
    if (c != 0xFF) return c;
  // Reached only when the list has no usable entry, so the caller still gets a valid advertising
  // channel.
  return 37;
}

void reply_status(uint16_t opcode, uint8_t status) { LLM_HCI_SendCommandComplete(status, opcode); }
void reply_handle(uint16_t opcode, uint8_t status, uint16_t handle) {
  // The length 3 covers the status and the two handle bytes. If no event can be built, no reply is
  // sent.
  if (uint8_t* ev = LLM_HCI_BuildCommandCompleteHandle(3, opcode, status, handle)) LLM_HCI_SendEvent(ev);
}

// --- Advertising data -------------------------------------------------------------------------
uint8_t store_data(LLM_LeAdvData& d, const uint8_t* cmd) {
  // The command starts with a two-byte opcode and a length byte, so cmd[3] is the first parameter,
  // here the data length, and the data follows from cmd[4].
  const uint8_t n = cmd[3];
  if (n > 31) return kMemory;
  // A length of zero empties the data but keeps the buffer for the next command.
  if (n == 0) {
    d.length = 0;
    return kOk;
  }
  // The buffer is allocated at the first nonempty data and then reused; LLM_LE_reset keeps it too.
  // On failure the length is zeroed, so no length ever stands without a buffer.
  if (!d.buffer) {
    d.buffer = LLM_connDbAllocBuffer(31);
    if (!d.buffer) {
      d.length = 0;
      return kMemory;
    }
    d.capacity = 31;
  }
  if (n > d.capacity) return kMemory;
  std::memcpy(d.buffer, cmd + 4, n);
  // The rest is cleared so that no bytes of longer, earlier data remain: 10 new bytes in a buffer
  // of 31 leave 21 zeroed.
  std::memset(d.buffer + n, 0, d.capacity - n);
  d.length = n;
  return kOk;
}

// --- White list in use ---------------------------------------------------------------------------
bool white_list_in_use() {
  // The list counts as used when the running scanner filters by it, when the running initiator
  // connects through it, or when set 0 advertises with a nonzero filter policy. The commands that
  // clear, add or remove entries are refused meanwhile.
  const LLM_LeScanRecord& sc = LLM_leScanner();
  if ((sc.run_state & 0x80) && (sc.filter_policy & 1)) return true;
  if ((LLM_leInitiator().run_state & 0x80) && LLM_leInit.white_list) return true;
  const LLM_LeAdvSet& s0 = LLM_leAdvSets[0];
  return advertising(s0) && s0.filter_policy != 0;
}

// --- Scan enable ----------------------------------------------------------------------------------
// The background (batch) scan's state as the report path reads it: 1 running
// alone, 2 suspended while the host scans.
void set_background_state(uint8_t state) {
  BT_BufLock();
  SYS_leBackgroundScan.state = state;
  BT_BufUnlock();
}

uint8_t set_scan_enable(const uint8_t* p) {
  // p[0] is the enable value and p[1] the duplicate filter. Any enable value other than 1 takes
  // the stop path below.
  if (!le_supported()) return kDisallowed;
  LLM_LeAdvSet& s0 = LLM_leAdvSets[0];
  if (p[0] == 1) {
    if (s0.role_flags & LLM_LE_SCANNING) return kDisallowed;
    // The host's scan takes precedence. A running batch scan is stopped before its parameters in
    // the shared record are overwritten, and owner 2 remembers that it has to be resumed.
    if (LLM_leScanOwner == 1) {
      LLM_leScanEnableRequest(&LLM_leScanner(), 0);
      LLM_leScanOwner = 2;
      set_background_state(2);
    }
    LLM_leHostScan.filter_duplicates = p[1];
    // The parameters have to be in the scanner record before the enable request that starts
    // scanning with them.
    LLM_LE_setScanParams(&LLM_leHostScan);
    LLM_leScanEnableRequest(&LLM_leScanner(), 1);
    return kOk;
  }
  LLM_leScanEnableRequest(&LLM_leScanner(), 0);
  // The batch scan was only suspended, so it gets the scanner back with its own parameters. This
  // path returns without draining the report queue, since scanning goes on.
  if (LLM_leScanOwner == 2) {
    LLM_leScanOwner = 1;
    set_background_state(1);
    LLM_LE_setScanParams(&LLM_leBackgroundScan);
    LLM_leScanEnableRequest(&LLM_leScanner(), 1);
    return kOk;
  }
  // What the scanner left on the queue is reported or freed by the report step.
  LLM_LE_drainAdvQueue();
  return kOk;
}

uint8_t set_scan_params(const uint8_t* p) {
  if (LLM_leAdvSets[0].role_flags & LLM_LE_SCANNING) return kDisallowed;
  const uint8_t type = p[0], own = p[5];
  const uint16_t interval = u16(p + 1), window = u16(p + 3);
  if (type > 1 || own > 1 || (window > interval && window >= 4 && interval >= 4)) return kInvalid;
  // The values are only stored here. They reach the scanner at the next scan enable, which is why
  // a change is refused while scanning.
  LLM_leHostScan.window = window;
  LLM_leHostScan.interval = interval;
  LLM_leHostScan.own_addr_type = own;
  LLM_leHostScan.scan_type = type;
  LLM_leHostScan.filter_policy = p[6];
  return kOk;
}

// --- Encrypt ------------------------------------------------------------------------------------
void le_encrypt(const uint8_t* p) {
  uint8_t key[16], plain[16], out[16];
  for (uint32_t i = 0; i < 16; ++i) {
    // HCI sends key and plaintext with the least significant byte first, while AES takes the most
    // significant first. Both are reversed on the way in, the key from p[0..15] and the plaintext
    // from p[16..31], and the result is reversed again on the way out.
    key[i] = p[15 - i];
    plain[i] = p[31 - i];
  }
  PFAL_CRYPTO_AesEncrypt(out, plain, key);
  std::memset(key, 0, sizeof key);
  if (uint8_t* ev = LLM_HCI_BuildCommandCompleteStatus(17, 0x2017, kOk)) {
    // Bytes 0 to 5 of a Command Complete event hold code, length, packet count, opcode and status,
    // so return values start at byte 6. The length 17 counts the status and 16 result bytes.
    for (uint32_t i = 0; i < 16; ++i) ev[6 + i] = out[15 - i];
    LLM_HCI_SendEvent(ev);
  }
}

// --- Test end ---------------------------------------------------------------------------------
void test_end() {
  LLM_LeTestState& t = LLM_leTestState;
  // The count stays 0 for a transmitter test, when no test was running, and when a receiver test
  // has no result buffer. The reply is sent in all these cases.
  uint16_t count = 0;
  if (t.state == 6 || t.state == 7) {
    // State 6 is the transmitter test and 7 the receiver test. On the direct path the stop call
    // returns the packet count itself, so there is no baseband tick to wait for.
    if (t.state == 7 && t.direct_path) {
      count = PFAL_LC_StopLeTest();
      t.state = 0;
    } else {
      if (t.state == 7 && t.result) {
        // The receiver test's count: the windows that took a good packet.
        const SLC_LeTestCounters& c = SLC_leTestCounters;
        // For example, 1500 windows with 20 missed and 5 in error give 1475. The reply has a
        // 16-bit field, so larger counts are clamped to 0xFFFF.
        const uint32_t good = c.windows - c.missed - c.errors;
        put16(t.result, good > 0xFFFF ? 0xFFFF : good);
        count = u16(t.result);
      }
      // State 8 marks the test as ending, and kind 8 passes the request to the baseband, which is
      // taken to have finished once kind reads 0.
      t.state = 8;
      SLC_leTest.kind = 8;
    }
    // The baseband ends the test at its next tick; wait for it, at most 100 ms.
    for (uint32_t waited = 0; t.state != 0 && waited < kTestEndWaitUs; waited += 1000) {
      DALSYS_BusyWait(1000);
      if (SLC_leTest.kind == 0) t.state = 0;
    }
    // The wait ran out. The state is forced to idle so that the test does not stay in its ending
    // state.
    if (t.state != 0) {
      t.state = 0;
      BT_DBG_LogText(2, "LE TEST END TO");
    }
  }
  if (uint8_t* ev = LLM_HCI_BuildCommandCompleteStatus(3, 0x201F, kOk)) {
    put16(ev + 6, count);
    LLM_HCI_SendEvent(ev);
  }
  LLM_eptmTestEnd();
  if (t.context) {
    // The context goes unless another test (device under test, enhanced test) took it since.
    if (t.context == SLC_testPkt && SLC_testPkt->test_kind == 0) SLC_ANT_FreeContext();
    t.context = nullptr;
  }
  // The count was copied into the reply above, so the buffer can go now. Clearing the pointer
  // makes the next test allocate a new one.
  if (t.result) {
    BT_BufFree(t.result);
    t.result = nullptr;
  }
  LLM_applyScans();
}

// --- Connection-handle commands ----------------------------------------------------------------
bool detaching(const LLM_LinkRecord* link) { return link->lm && link->lm->proc.detach_reason != 0; }

// The LE connection dispatcher, or the deferred-command queue when it holds
// commands; the status of the reply.
uint8_t to_connection(LLM_LinkRecord* link, uint8_t event, uint8_t** cmd, bool deferrable, uint16_t request_bit) {
  // Once commands are waiting, a new deferrable one must join them, or it would overtake those the
  // host sent earlier.
  if (deferrable && !LLM_LE_deferredQueueEmpty(link)) {
    const uint8_t st = LLM_LE_deferCommand(link, event, *cmd);
    if (st == 0) *cmd = nullptr;  // the queue took it
    return st;
  }
  // Setting *cmd to null tells the caller that the buffer now belongs to someone else and must not
  // be freed. This holds for the queue above and for a procedure that parks the command here.
  const uint8_t st = LLM_LE_dispatchEvent(link, event, *cmd);
  if (LLM_LE_isDeferred(*cmd)) *cmd = nullptr;  // a busy procedure parked it
  // The request is noted only after a successful dispatch. A command that went to the queue has
  // already returned and leaves the bit alone.
  if (st == 0 && request_bit && link->lm) link->lm->proc.host_requests |= request_bit;
  return st;
}

void handle_command(uint8_t*& cmd, uint16_t opcode) {
  const uint8_t* p = cmd + 3;
  LLM_LinkRecord* link = nullptr;
  switch (opcode) {
    case 0x2001:
      std::memcpy(LLM_LE_eventMask, p, 8);
      reply_status(opcode, kOk);
      break;
    case 0x2002:
      // The LE data pool's payload less the 4-byte header, and its buffers; 0 and 0
      // without a pool (the host then uses the shared ACL buffers).
      if (uint8_t* ev = LLM_HCI_BuildCommandCompleteStatus(4, opcode, kOk)) {
        const BT_BufPool* pool = LLM_leDataPool;
        // A pool payload of 31 bytes, for instance, is reported as 27.
        put16(ev + 6, pool && pool->payload_size > 4 ? static_cast<uint16_t>(pool->payload_size - 4) : 0);
        ev[8] = pool ? SYS_DB_LE_POOL_COUNT : 0;
        LLM_HCI_SendEvent(ev);
      }
      break;
    case 0x2003:
      if (uint8_t* ev = LLM_HCI_BuildCommandCompleteStatus(9, opcode, kOk)) {
        const uint8_t* item = BT_CFG_Item(90);
        // Only the low five bits of the first byte can be reported; the other seven bytes are
        // always 0. A missing or short configuration item reads as 0, and an item starting with
        // 0xFF reports 0x1F.
        for (uint32_t i = 0; i < 8; ++i) ev[6 + i] = static_cast<uint8_t>((item && i < BT_CFG_ItemLength(90) ? item[i] : 0) & (i == 0 ? 0x1F : 0));
        LLM_HCI_SendEvent(ev);
      }
      break;
    case 0x2005: reply_status(opcode, LLM_HCI_setLeRandomAddress(cmd)); break;
    case 0x2006: reply_status(opcode, LLM_HCI_checkLeAdvParams(p, 0)); break;
    case 0x2007:
      if (uint8_t* ev = LLM_HCI_BuildCommandCompleteStatus(2, opcode, kOk)) {
        ev[6] = static_cast<uint8_t>(LLM_powerIndexFromLevel(LLM_leSet().tx_power, kPowerLevels, 0,
                                                              static_cast<int8_t>(LLM_cfgByte(56, 0))));
        LLM_HCI_SendEvent(ev);
      }
      break;
    case 0x2008: reply_status(opcode, LLM_HCI_checkLeAdvData(cmd)); break;
    case 0x2009: reply_status(opcode, LLM_HCI_checkLeScanRspData(cmd)); break;
    case 0x200A: reply_status(opcode, LLM_HCI_leSetAdvertiseEnable(cmd)); break;
    case 0x200B: reply_status(opcode, set_scan_params(p)); break;
    case 0x200C: reply_status(opcode, set_scan_enable(p)); break;
    case 0x200D: {
      uint8_t st = kOk;
      if ((LLM_leAdvSets[0].role_flags & LLM_LE_INITIATING) || !le_supported()) st = kDisallowed;
      else if (!LLM_LE_checkConnParams(opcode, cmd) || p[5] > 1 || p[12] > 1) st = kInvalid;
      else st = LLM_LE_createConnection(cmd);
      // This command is answered with Command Status, not Command Complete, because the outcome of
      // the connection attempt comes later in an event of its own.
      LLM_HCI_SendCommandStatus(st, opcode);
      break;
    }
    case 0x200E: {
      // Initiator state, link and peer address are sampled together under the lock, so the event
      // built later describes the attempt that was actually found running.
      BT_BufLock();
      LLM_LinkRecord* l = LLM_leInit.link;
      const bool held = (LLM_leInitiator().run_state & 0x80) && l && l->lm;
      uint8_t peer_type = 0, peer[6] = {};
      if (held) {
        peer_type = LLM_leInit.peer_addr_type;
        std::memcpy(peer, LLM_leInit.peer_addr, 6);
      }
      BT_BufUnlock();
      if (!held) {
        reply_status(opcode, kDisallowed);
        break;
      }
      // The reply goes out before the connection event is built, because the host expects the
      // Command Complete for its cancel first and the connection event with status 0x02 after it.
      reply_status(opcode, kOk);
      LLM_leScanEnableRequest(&LLM_leInitiator(), 0);
      if (uint8_t* ev = LLM_HCI_buildLeConnectionFailed(0, peer_type, peer, 0, kUnknownConn)) {
        // An event still waiting in the slot is freed before it is replaced, otherwise its buffer
        // would be lost.
        if (LLM_leDeferred.event) BT_BufFree(LLM_leDeferred.event);
        LLM_leDeferred.event = ev;
        LLM_leDeferred.flag = 1;
      }
      // If the initiator has already stopped, the event can go at once. Otherwise it stays in the
      // slot until a later flush.
      if (!(LLM_leInitiator().run_state & 0x80)) LLM_HCI_flushDeferredEvent();
      break;
    }
    case 0x200F:
      if (uint8_t* ev = LLM_HCI_BuildCommandCompleteStatus(2, opcode, kOk)) {
        // This is the size of the list, not the number of free entries.
        ev[6] = SYS_DB_whiteList.capacity;
        LLM_HCI_SendEvent(ev);
      }
      break;
    case 0x2010:
      if (white_list_in_use()) reply_status(opcode, kDisallowed);
      else {
        SYS_FilterListClear(&SYS_DB_whiteList);
        reply_status(opcode, kOk);
      }
      break;
    case 0x2011: {
      uint8_t st = kOk;
      // The order of the tests decides the status: list in use gives 0x0C, an entry already
      // present 0x17, and a bad address type or a failed insertion 0x07. The list functions return
      // 255 for not found or not added.
      if (white_list_in_use()) st = kDisallowed;
      else if (SYS_FilterListFind(&SYS_DB_whiteList, p + 1, p[0]) != 255) st = kRepeated;
      else if (p[0] > 1 || SYS_FilterListAdd(&SYS_DB_whiteList, p + 1, p[0]) == 255) st = kMemory;
      reply_status(opcode, st);
      break;
    }
    case 0x2012:
      if (white_list_in_use()) reply_status(opcode, kDisallowed);
      else {
        (void)SYS_FilterListRemove(&SYS_DB_whiteList, p + 1, p[0]);
        // The result of the removal is ignored, so removing an address that is not on the list
        // also succeeds.
        reply_status(opcode, kOk);
      }
      break;
    case 0x2013:
    case 0x2016: {
      uint8_t st = LLM_LE_findLeLink(u16(p), &link);
      if (st == kOk && detaching(link)) st = kUnknownConn;
      if (st == kOk && opcode == 0x2013 && !LLM_LE_checkConnParams(opcode, cmd)) st = kInvalid;
      if (st == kOk)
        st = opcode == 0x2013 ? to_connection(link, CMeLE_CONN_PARAMS_UPDATE_LOCAL, &cmd, true, 0x0001)
                              : to_connection(link, CMeLE_FEATURE_REQ_LOCAL, &cmd, true, 0x0002);
      LLM_HCI_SendCommandStatus(st, opcode);
      // This follows the Command Status, so whatever it sets off cannot come ahead of the reply.
      if (st == kOk) LLM_LE_afterHostCommand(link);
      // 0x3A is the HCI code for a busy controller. The host gets the completion event as well as
      // the status, with zeroed values, so that nothing is left waiting for it.
      if (st == 0x3A) {
        if (opcode == 0x2013) LLM_HCI_leConnUpdateComplete(u16(p) & 0x0FFF, st, 0, 0, 0);
        else LLM_HCI_leReadRemoteFeaturesComplete(u16(p) & 0x0FFF, st, nullptr);
      }
      break;
    }
    case 0x2014: reply_status(opcode, LLM_LE_setHostChannelClassification(cmd)); break;
    case 0x2015: {
      const uint8_t st = LLM_LE_findLeLink(u16(p), &link);
      if (uint8_t* ev = LLM_HCI_BuildCommandCompleteHandle(8, opcode, st, u16(p) & 0x0FFF)) {
        // On an unknown handle the reply still carries the full five-byte map field, all zero. The
        // length 8 is status, handle and map.
        std::memset(ev + 8, 0, 5);
        if (st == kOk) LLM_LE_readChannelMap(link, ev + 8);
        LLM_HCI_SendEvent(ev);
      }
      break;
    }
    case 0x2017: le_encrypt(p); break;
    case 0x2019: {
      uint8_t st = LLM_LE_findLeLink(u16(p), &link);
      if (st == kOk) st = to_connection(link, CMeLE_ENCR_EVENT_START_ENCRYPTION, &cmd, true, 0);
      // Nothing of the host's goes out in the clear once it asked for encryption.
      if (st == kOk && link->lm) link->lm->proc.conn_flags |= LLM_CONN_ACL_HELD;
      LLM_HCI_SendCommandStatus(st, opcode);
      if (st == 0x3A) LLM_HCI_sendEncryptionChange(st, u16(p) & 0x0FFF, 0);
      break;
    }
    case 0x201A:
    case 0x201B: {
      // Both commands answer a key request raised by the controller. They are passed as not
      // deferrable, so they reach the dispatcher even when other commands of the host are queued.
      uint8_t st = LLM_LE_findLeLink(u16(p), &link);
      if (st == kOk)
        st = to_connection(link, opcode == 0x201A ? CMeLE_ENCR_EVENT_RX_LTK : CMeLE_ENCR_EVENT_NO_LTK, &cmd, false, 0);
      reply_handle(opcode, st, u16(p) & 0x0FFF);
      break;
    }
    case 0x201C:
      if (uint8_t* ev = LLM_HCI_BuildCommandCompleteStatus(9, opcode, kOk)) {
        static const uint8_t kStates[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x03, 0x00};
        std::memcpy(ev + 6, kStates, 8);
        LLM_HCI_SendEvent(ev);
      }
      break;
    case 0x201D: reply_status(opcode, LLM_LE_startTest(0, p[0], 0, 0, 0)); break;
    case 0x201E: reply_status(opcode, LLM_LE_startTest(1, p[0], p[1], p[2], 0)); break;
    case 0x201F: test_end(); break;
    case 0x2020:
    case 0x2021: {
      const uint16_t handle = u16(p) & 0x0FFF;
      uint8_t st = LLM_LE_findLeLink(u16(p), &link);
      if (st == kOk && detaching(link)) st = kUnknownConn;
      if (st == kOk && opcode == 0x2020 && !LLM_LE_checkConnParams(opcode, cmd)) st = kInvalid;
      // Bit 0x0040 stands for a connection parameter request that is waiting for the host's
      // answer. Without it there is nothing to reply to.
      if (st == kOk && !(link->lm && (link->lm->proc.host_requests & 0x0040))) st = kDisallowed;
      if (st == kOk) {
        st = to_connection(link, opcode == 0x2020 ? CMeLE_CONN_PARAM_REQ_REPLY : CMeLE_CONN_PARAM_REQ_NEG_REPLY,
                           &cmd, false, 0);
        // The bit is cleared whatever the dispatcher returned, so one request takes one answer and
        // a second reply gets 0x0C.
        if (link->lm) link->lm->proc.host_requests = static_cast<uint16_t>(link->lm->proc.host_requests & ~0x0040);
      }
      reply_handle(opcode, st, handle);
      break;
    }
    default:
      // OCFs the decoder's table marks unsupported never arrive; nothing is sent.
      break;
  }
}

}  // namespace

// --- Checkers ------------------------------------------------------------------------------------

uint8_t LLM_HCI_checkLeAdvParams(const uint8_t* p, uint8_t extended) {
  LLM_LeAdvSet& s = LLM_leSet();
  if (advertising(s)) return kDisallowed;
  // The extended form carries a six-byte random address after p[5], which moves the later fields
  // by 6: the channel map is at p[13] in the plain form and at p[19] in the extended one.
  const uint32_t x = extended ? 6 : 0;
  const uint16_t min = u16(p), max = u16(p + 2);
  const uint8_t type = p[4], own = p[5], peer_type = p[6 + x], map = p[13 + x] & 7, policy = p[14 + x];
  bool bad = type > 4 || own > 1 || map == 0;
  // High duty cycle directed advertising (type 1) ignores the intervals, so they are not checked.
  // Scannable and nonconnectable advertising (types 2 and 3) need at least 0x00A0, which is 160 x
  // 0.625 ms = 100 ms.
  if (type == 1) bad = bad || peer_type > 1;
  else if (type <= 4) bad = bad || max < min || ((type == 2 || type == 3) && min < 0x00A0);
  // All checks come before the first write, so a refused command leaves the set as it was.
  if (bad) return kInvalid;
  s.adv_type = type;
  s.own_addr_type = own;
  if (extended && own == 1) std::memcpy(s.random_addr, p + 6, 6);
  // Directed types store the peer's address. Type 1 stores no interval, because the enable step
  // sets a fixed one.
  if (type == 1 || type == 4) {
    s.peer_addr_type = peer_type;
    std::memcpy(s.peer_addr, p + 7 + x, 6);
    if (type == 4) s.interval = max;
  } else {
    s.interval = max;
    s.filter_policy = policy;
  }
  s.channel_map = map;
  // The list is derived from the map and has to be rebuilt whenever the map changes.
  build_channel_list(s);
  return kOk;
}

// Takes the whole command, header included, because the length and data are read at fixed offsets
// from its start.
uint8_t LLM_HCI_checkLeAdvData(const uint8_t* cmd) { return store_data(LLM_leSet().adv, cmd); }
uint8_t LLM_HCI_checkLeScanRspData(const uint8_t* cmd) { return store_data(LLM_leSet().rsp, cmd); }

uint8_t LLM_HCI_setLeRandomAddress(const uint8_t* cmd) {
  LLM_LeAdvSet& s = LLM_leSet();
  std::memcpy(s.random_addr, cmd + 3, 6);
  // adv_addr is otherwise filled in only when advertising is enabled, so a set that uses its
  // random address gets the new one here too.
  if (s.own_addr_type == 1) std::memcpy(s.adv_addr, cmd + 3, 6);
  return kOk;
}

uint8_t LLM_HCI_leSetAdvertiseEnable(const uint8_t* cmd) {
  if (!le_supported()) return kDisallowed;
  return LLM_LE_applyAdvEnable(cmd[3]);
}

uint8_t LLM_LE_applyAdvEnable(uint8_t enable) {
  LLM_LeAdvSet& s = LLM_leSet();
  // The remainder keeps the index within the set array, whatever value the current set has.
  const uint8_t index = static_cast<uint8_t>(LLM_leCurrentSet % LLM_LE_ADV_SETS);
  if (enable != 1) {
    // Stopping reports success even if the set was not advertising.
    LLM_leAdvStop(index);
    return kOk;
  }
  // A set that still holds a job is refused even if its role flags are already clear.
  if (advertising(s) || s.job) return kDisallowed;
  const uint8_t* own = s.own_addr_type ? s.random_addr : public_address();
  // Types 0, 1 and 4 can be answered by a connection request, so a link record is reserved before
  // advertising starts. Without a free one the command fails with 0x09 and the set does not start.
  if (s.adv_type == 0 || s.adv_type == 1 || s.adv_type == 4) {
    LLM_LinkRecord* link = LLM_leCreateAdvLink(own);
    if (!link) return kConnLimit;
    s.link = link;
    s.piconet = link->piconet;
    if (s.adv_type == 1) {
      // The timer bounds high duty cycle advertising: 0x800 slots of 0.625 ms are 1.28 s, the
      // longest time HCI allows for it.
      s.interval = 4;
      LLM_timerStart(LLM_TK_LE_DIRECTED_ADV, link->link_index, 0x800, LLM_TIMER_SLOTS_UNIT, nullptr);
    }
    LLM_LE_setAdvSetOfLink(link, index);
  } else {
    // The set may have been connectable before, so its old link and piconet must not be carried
    // into advertising that accepts no connection.
    s.link = nullptr;
    s.piconet = nullptr;
  }
  std::memcpy(s.adv_addr, own, 6);
  s.first_channel = 0x27;
  // Starts at the lowest enabled channel: map 6 gives 38. The start call comes last, once address,
  // link and channel are in place.
  s.current_channel = first_channel(s);
  LLM_leAdvStart(index);
  return kOk;
}

// The connection values have the same layout in all three commands and differ only in where they
// begin. c points at the minimum interval: offset 13 in 0x200D, after the scan and address fields,
// and offset 2 in 0x2013 and 0x2020, after the handle.
bool LLM_LE_checkConnParams(uint16_t opcode, const uint8_t* cmd) {
  const uint8_t* p = cmd + 3;
  const uint8_t* c = nullptr;
  if (opcode == 0x200D) {
    // The scan window must not be longer than the scan interval.
    if (u16(p) < u16(p + 2)) return false;
    c = p + 13;
  } else if (opcode == 0x2013 || opcode == 0x2020) {
    c = p + 2;
  } else {
    // 0x2021 has no intervals to check and passes. Any other opcode fails.
    return opcode == 0x2021;
  }
  const uint32_t min = u16(c), max = u16(c + 2), latency = u16(c + 4), timeout = u16(c + 6);
  const uint32_t min_ce = u16(c + 8), max_ce = u16(c + 10);
  if (max < min) return false;
  // Intervals count 1.25 ms and the timeout 10 ms, so 8 x timeout is in interval units.
  if (8 * timeout < max) return false;
  // The zero test must come first because it guards the division. With timeout 100 and max 40, 800
  // / 40 = 20, so a latency up to 19 passes and 20 is refused.
  if (max == 0 || (8 * timeout) / max < latency + 1) return false;
  return min_ce <= max_ce;
}

// Searches from max down to min for a value that equals the base, is a multiple of it or divides
// it. With base 3, the range 24 to 40 gives 39, while 40 to 41 has no match and gives max, 41. A
// base of 0 is taken as 3.
uint16_t LLM_LE_chooseConnInterval(uint16_t min, uint16_t max, uint32_t, uint32_t, uint16_t base) {
  if (base == 0) base = 3;
  if (min == max) return max;
  for (uint32_t v = max; v >= min && v > 0; --v) {
    if (v == base || (base < v && v % base == 0) || (v < base && base % v == 0)) return static_cast<uint16_t>(v);
    if (v == min) break;
  }
  return max;
}

uint8_t LLM_LE_findLeLink(uint16_t handle_field, LLM_LinkRecord** link) {
  // Only 12 bits are the handle; the upper four of the field are flags or reserved. *link is set
  // to null first, so it is non-null exactly when the result is 0.
  const uint16_t handle = handle_field & 0x0FFF;
  *link = nullptr;
  if (handle >= LLM_LINK_COUNT) return kUnknownConn;
  const LLM_LinkTableEntry& e = LLM_linkTable[handle];
  // A handle that belongs to another kind of link is reported as unknown, which keeps the LE
  // commands off it.
  if (!e.record || e.kind != LLM_LINK_LE) return kUnknownConn;
  *link = static_cast<LLM_LinkRecord*>(e.record);
  return kOk;
}

uint8_t LLM_LE_setHostChannelClassification(const uint8_t* cmd) {
  const uint8_t* p = cmd + 3;
  // At least one of the 37 data channels must stay usable. Bits above channel 36 do not count and
  // are masked off when the map is stored.
  if (!(p[0] | p[1] | p[2] | p[3] | (p[4] & 0x1F))) return kInvalid;
  std::memcpy(LLM_leHostChannels, p, 5);
  LLM_leHostChannels[4] &= 0x1F;
  LLM_LE_channelMapToLinks();
  return kOk;
}

void LLM_LE_channelMapFromAfh(const uint8_t map[10]) {
  uint8_t le[5] = {};
  for (uint32_t k = 0; k < 37; ++k) {
    // AFH channels are 1 MHz apart from 2402 MHz, LE data channels 2 MHz apart from 2404 MHz with
    // a gap at advertising channel 38 (2426 MHz). So data channel 10 is AFH channel 22, 11 is 26,
    // and 24 is skipped.
    const uint32_t ch = k <= 10 ? 2 * k + 2 : 2 * k + 4;
    if (map[ch / 8] >> (ch % 8) & 1) le[k / 8] = static_cast<uint8_t>(le[k / 8] | 1u << (k % 8));
  }
  // A map that leaves no LE channel is ignored, and the previous one stays in force.
  if (le[0] | le[1] | le[2] | le[3] | le[4]) {
    std::memcpy(LLM_leHostChannels, le, 5);
    LLM_LE_channelMapToLinks();
  }
}

// Reserves a link, fills LLM_leInit with everything the connection request needs, copies the scan
// part to the initiator record and starts it last. Until that request, a failure needs only the
// link and the settings undone.
uint8_t LLM_LE_createConnection(const uint8_t* cmd) {
  const uint8_t* p = cmd + 3;
  if (p[5] > 1 || p[12] > 1) return kInvalid;
  LLM_LinkRecord* link = LLM_leCreateMasterLink(p + 6);
  if (!link) return kConnLimit;
  LLM_LeInitiatorSettings& in = LLM_leInit;
  in = {};
  in.state = 2;
  in.own_addr_type = p[12];
  in.interval = u16(p);
  in.window = u16(p + 2);
  in.white_list = p[4] != 0;
  in.link = link;
  SYS_LeSyncContext aa{};
  if (!SYS_LeNewAccessAddress(&aa)) {
    // The reserved link is given back and the settings are cleared, so that LLM_leInit does not go
    // on pointing at a released link.
    LLM_leReleaseReservedLink(link, false);
    in = {};
    return kUnspecified;
  }
  in.access_address = aa.access_address;
  link->le_access_address = aa.access_address;
  in.peer_addr_type = p[5];
  std::memcpy(in.peer_addr, p + 6, 6);
  std::memcpy(SLC_leOwn.initiator, own_address(p[12]), 6);
  SLC_leOwn.initiator_type = p[12];
  in.latency = u16(p + 17);
  in.timeout = u16(p + 19);
  // A minimum event length of 0 or 1 is raised to 2.
  in.min_ce = u16(p + 21) < 2 ? 2 : u16(p + 21);
  in.max_ce = u16(p + 23);
  in.conn_interval = LLM_LE_chooseConnInterval(u16(p + 13), u16(p + 15), 0, 0, 0);
  std::memcpy(in.channel_map, LLM_leHostChannels, 5);
  const uint16_t r = SYS_Lfsr16Next(&SYS_leLfsrState);
  // The hop must lie between 5 and 16. The low four bits plus 1 give 1 to 16, and results below 5
  // are replaced by the same bits plus 6: a value of 2 gives 3 at first, then 8, while 4 gives 5
  // and stays.
  in.hop = static_cast<uint8_t>((r & 0xF) + 1);
  if (in.hop < 5) in.hop = static_cast<uint8_t>((r & 0xF) + 6);
  // The 24-bit CRC start value takes 16 bits from the number that also gave the hop, and the last
  // 8 from a second draw.
  in.crc_init[0] = static_cast<uint8_t>(r);
  in.crc_init[1] = static_cast<uint8_t>(r >> 8);
  in.crc_init[2] = static_cast<uint8_t>(SYS_Lfsr16Next(&SYS_leLfsrState));
  LLM_LE_initiatorLinkTiming(link, in.conn_interval);
  LLM_LeScanRecord& r1 = LLM_leInitiator();
  // The link pointer travels in the record as an integer, so the link has to stay reserved as long
  // as the initiator uses it.
  r1.param = reinterpret_cast<uintptr_t>(link);
  r1.mode = 2;
  r1.window = in.window;
  r1.interval = in.interval;
  r1.own_addr_type = in.own_addr_type;
  r1.filter_policy = in.white_list;
  LLM_leScanEnableRequest(&r1, 1);
  return kOk;
}

void LLM_LE_setScanParams(const LLM_LeScanParams* params) {
  // Works on a copy, so the override below does not alter the stored host or batch parameters.
  LLM_LeScanParams p = *params;
  const uint16_t continuous = LLM_leContinuousScanValue;
  // Equal window and interval mean continuous scanning. If a replacement value is set and is not
  // larger, it is used for both: 160/160 with a value of 48 becomes 48/48.
  if (p.window == p.interval && continuous && continuous <= p.window) p.window = p.interval = continuous;
  LLM_LeScanRecord& r = LLM_leScanner();
  r.window = p.window;
  r.interval = p.interval;
  r.own_addr_type = p.own_addr_type;
  r.scan_type = p.scan_type;
  r.filter_policy = p.filter_policy;
  r.filter_duplicates = p.filter_duplicates;
  r.scan_option = p.scan_option;
  r.job_state = 0;
  r.spare = 0;
  r.window_count = 1;
  r.window_limit = 1;
  // The list of advertisers already seen is emptied, so a newly started scan reports them again.
  SYS_FilterListClear(&LLM_leDuplicates);
  // The own address is kept both in the scan record and in SLC_leOwn, and the two must match.
  std::memcpy(r.scan_addr, own_address(p.own_addr_type), 6);
  SLC_leOwn.scanner_type = p.own_addr_type;
  std::memcpy(SLC_leOwn.scanner, r.scan_addr, 6);
}

uint8_t LLM_LE_startTest(uint8_t direction, uint8_t channel, uint8_t length, uint8_t payload, uint8_t enhanced) {
  LLM_LeTestState& t = LLM_leTestState;
  // Direction 0 is the receiver test, anything else the transmitter test. A running test must be
  // ended first.
  if (t.state == 6 || t.state == 7) return kDisallowed;
  // The test channel is an RF channel index 0-39; 2 x ch + 2 is programmed.
  if (length >= 0x26 || payload >= 8 || channel > 39) return kInvalid;
  // The direct path serves only the receiver test. It needs no context, result buffer or job, and
  // returns before any is allocated.
  if (direction == 0 && t.direct_path) {
    t.state = 7;
    LLM_applyScans();
    PFAL_LC_StartLeTest(channel);
    return kOk;
  }
  t.context = SLC_ANT_AllocContext();
  // A result buffer left from before is reused, and cleared in either case so that no old count
  // shows up.
  if (t.context && !t.result) t.result = LLM_connDbAllocBuffer(140);
  if (t.result) std::memset(t.result, 0, 140);
  if (t.context) {
    t.context->le_status = 0;
    t.context->le_enhanced = enhanced;
  }
  SLC_LeTestRecord& rec = SLC_leTest;
  SLC_leTestCounters = {};
  if (direction == 0) {
    t.state = 7;
    rec.kind = 7;
    rec.rx_channel = channel;
  } else {
    static const uint8_t kCodes[8] = {4, 6, 5, 0xFF, 1, 0, 3, 2};
    const uint8_t code = kCodes[payload];
    if (code == 0xFF) {
      t.state = 0;
      t.companion = 0;
      return kUnsupported;
    }
    t.state = 6;
    rec.kind = 6;
    rec.packet_code = code;
    rec.tx_channel = channel;
    if (enhanced) rec.tx_channel = 0;
    rec.length = length;
  }
  rec.access_address = SYS_LE_TEST_ACCESS_ADDRESS;
  // The pattern is filled in after packet code and length have been set in the record.
  if (direction != 0) SLC_LeTestFillPattern(&rec);
  LLM_applyScans();
  BT_BufLock();
  SLC_DispatchJob* job = LLM_takeJob();
  if (job) {
    SYS_DB_KickWakeWorkloop();
    if (t.context) t.context->job = job;
    // The job is posted for 4 ticks after the aligned current clock, so it does not start in the
    // past.
    LLM_fillAndPost(job, LLM_JOB_LE_TEST, LLM_alignInstant(LLM_localClock()) + 4, 4, 40, 0, LLM_ownQueue());
  }
  BT_BufUnlock();
  return kOk;
}

// The vendor power step, and the radio's default at start: the transmit power level
// of the current advertising set (its next advertising start takes it).
void LLM_setAdvTxPower(uint8_t value) { LLM_leSet().tx_power = value; }
// A set number out of range is ignored.
void LLM_setAdvSetTxPower(uint8_t set, uint8_t value) {
  if (set < LLM_LE_ADV_SETS) LLM_leAdvSets[set].tx_power = value;
}

// The host's scan or the batch scan is on: the vendor edits of the advertising
// filter's lists wait until it stops.
bool LLM_scanActive(void) { return (LLM_leAdvSets[0].role_flags & LLM_LE_SCANNING) || LLM_leScanOwner != 0; }

int8_t LLM_powerIndexFromLevel(uint8_t level, uint8_t levels, uint8_t, int8_t max_dbm) {
  if (levels == 0) levels = 1;
  // Each level below the top takes 4 dB off the maximum, and higher levels count as the top one.
  // With 8 levels and a maximum of 10 dBm, level 8 gives 10, level 5 gives 10 - 12 = -2 and level
  // 0 gives -22.
  const uint8_t l = level < levels ? level : levels;
  return static_cast<int8_t>(max_dbm - 4 * (levels - l));
}

// --- The handler ----------------------------------------------------------------------------------

void LLM_HCI_handleLeCommand(uint8_t* cmd, uint16_t opcode) {
  // The commands handled here act on set 0. The set selected before is not restored afterwards.
  LLM_leCurrentSet = 0;
  uint8_t* held = cmd;
  handle_command(held, opcode);
  // held is null if the deferred queue or a procedure took the buffer; freeing it then would pull
  // it away from its new owner.
  if (held) BT_BufFree(held);
}

// --- Events -------------------------------------------------------------------------------------

bool LLM_LE_eventEnabled(uint32_t bit) {
  // Two masks apply: the general one for event 0x3E and the LE mask, where subevent n has bit n -
  // 1. Subevent 3 is therefore tested with bit 2.
  return LLM_HCI_EventEnabled(0x3E) && (LLM_LE_eventMask[bit / 8] >> (bit % 8) & 1);
}

// length counts the subevent byte and what follows, but not the two header bytes.
void LLM_HCI_setLeMetaHeader(uint8_t* event, uint8_t subevent, uint8_t length) {
  LLM_HCI_SetEventHeader(event, 0x3E, length);
  event[2] = subevent;
}

uint8_t* LLM_HCI_buildLeConnectionFailed(uint16_t handle, uint8_t peer_type, const uint8_t* peer, uint8_t role,
                                         uint8_t status) {
  // Null means either that the host has masked the event or that no buffer was free. Otherwise the
  // event belongs to the caller, who sends or frees it.
  if (!LLM_LE_eventEnabled(0)) return nullptr;
  uint8_t* ev = LLM_HCI_AllocEvent(19);
  if (!ev) return nullptr;
  // 19 parameter bytes and 2 header bytes. Clearing them all leaves interval, latency, timeout and
  // clock accuracy at 0, as no connection exists.
  std::memset(ev, 0, 21);
  LLM_HCI_setLeMetaHeader(ev, 1, 19);
  ev[3] = status;
  put16(ev + 4, handle);
  ev[6] = role;
  ev[7] = peer_type;
  std::memcpy(ev + 8, peer, 6);
  return ev;
}

void LLM_HCI_leConnectionFailed(uint16_t handle, uint8_t peer_type, const uint8_t* peer, uint8_t set_index,
                                uint8_t role, uint8_t status) {
  if (uint8_t* ev = LLM_HCI_buildLeConnectionFailed(handle, peer_type, peer, role, status)) LLM_HCI_SendEvent(ev);
  // Role 1 is the advertising side. This event and the coexistence message below go out even if
  // the host has masked the connection event.
  if (role == 1 && LLM_LE_multiAdvMode()) LLM_HCI_sendMultiAdvStateChange(set_index, status, 0xFFFF);
  // Role 0 is the initiating side. The message is sent only when neither scanner nor initiator is
  // still running.
  if (role == 0 && !(LLM_leScanner().run_state & 0x80) && !(LLM_leInitiator().run_state & 0x80))
    CxM_MSG_BT2CP_LEScan(0, 0, 0);
}

// Takes over the packet and either frees or sends it. The report is built in place: the caller
// must already have laid out everything after the first three bytes.
void LLM_HCI_sendLeAdvReport(uint8_t* packet) {
  if (!LLM_LE_eventEnabled(1)) {
    BT_BufFree(packet);
    return;
  }
  const uint8_t length = packet[LLM_ADV_LEN];
  packet[0] = 0x3E;
  // 12 bytes surround the data: subevent, report count, event type, address type, six address
  // bytes, data length and RSSI. With 31 data bytes the length is 43.
  packet[1] = static_cast<uint8_t>(length + 12);
  packet[2] = 0x02;
  LLM_HCI_SendEvent(packet);
}

void LLM_HCI_leConnUpdateComplete(uint16_t handle, uint8_t status, uint16_t interval, uint16_t latency,
                                  uint16_t timeout) {
  if (!LLM_LE_eventEnabled(2)) return;
  uint8_t* ev = LLM_HCI_AllocEvent(10);
  if (!ev) return;
  LLM_HCI_setLeMetaHeader(ev, 3, 10);
  ev[3] = status;
  put16(ev + 4, handle);
  put16(ev + 6, interval);
  put16(ev + 8, latency);
  put16(ev + 10, timeout);
  LLM_HCI_SendEvent(ev);
}

void LLM_HCI_leReadRemoteFeaturesComplete(uint16_t handle, uint8_t status, const uint8_t* features) {
  if (!LLM_LE_eventEnabled(3)) return;
  uint8_t* ev = LLM_HCI_AllocEvent(12);
  if (!ev) return;
  LLM_HCI_setLeMetaHeader(ev, 4, 12);
  ev[3] = status;
  put16(ev + 4, handle);
  // Callers reporting a failure pass null, and the host then gets eight zero bytes.
  if (features) std::memcpy(ev + 6, features, 8);
  else std::memset(ev + 6, 0, 8);
  LLM_HCI_SendEvent(ev);
}

void LLM_HCI_leLtkRequest(uint16_t handle, const uint8_t* random, uint16_t ediv) {
  if (!LLM_LE_eventEnabled(4)) return;
  uint8_t* ev = LLM_HCI_AllocEvent(13);
  if (!ev) return;
  LLM_HCI_setLeMetaHeader(ev, 5, 13);
  // This event has no status byte, so the handle follows the subevent directly.
  put16(ev + 3, handle);
  std::memcpy(ev + 5, random, 8);
  put16(ev + 13, ediv);
  LLM_HCI_SendEvent(ev);
}

void LLM_HCI_sendMultiAdvStateChange(uint8_t set_index, uint8_t status, uint16_t handle) {
  uint8_t* ev = LLM_HCI_AllocEvent(5);
  if (!ev) return;
  // This is a vendor event (0xFF), not an LE Meta event, so the LE event mask is not consulted.
  LLM_HCI_SetEventHeader(ev, 0xFF, 5);
  ev[2] = 0x55;
  ev[3] = set_index;
  ev[4] = status;
  put16(ev + 5, handle);
  LLM_HCI_SendEvent(ev);
}

void LLM_HCI_flushDeferredEvent(void) {
  if (!LLM_leDeferred.flag) return;
  uint8_t* ev = LLM_leDeferred.event;
  // The slot is emptied before sending, so the event has one owner and cannot go out twice.
  LLM_leDeferred = {};
  if (ev) LLM_HCI_SendEvent(ev);
}

void LLM_LE_reset(void) {
  // The sets keep their data buffers; everything else starts over.
  for (uint32_t i = 0; i < LLM_LE_ADV_SETS; ++i) {
    LLM_LeAdvSet& s = LLM_leAdvSets[i];
    // The sets own their data buffers. Without these copies, clearing the set would lose the
    // pointers and leak the memory. The lengths are zeroed below, so old data is no longer used.
    const LLM_LeAdvData adv = s.adv, rsp = s.rsp;
    s = {};
    s.adv = adv;
    s.rsp = rsp;
    s.adv.length = s.rsp.length = 0;
    // 0x0800 x 0.625 ms is 1.28 s, the HCI default for the advertising interval.
    s.interval = 0x0800;
    s.channel_map = 7;
    build_channel_list(s);
    std::memcpy(s.adv_addr, public_address(), 6);
    LLM_leFrameSets[i] = {};
  }
  SYS_DB_advSets = LLM_leFrameSets;
  LLM_leCurrentSet = 0;
  // The LE event mask's reset value: bits 0-4, 7 and 8.
  static const uint8_t kMaskAtReset[8] = {0x9F, 0x01, 0, 0, 0, 0, 0, 0};
  std::memcpy(LLM_LE_eventMask, kMaskAtReset, 8);
  LLM_leScanRecs[0] = {};
  LLM_leScanRecs[1] = {};
  // Window and interval of 16 units are 10 ms each, which is continuous scanning.
  LLM_leHostScan = {16, 16, 0, 0, 0, 0, 0};
  LLM_leBackgroundScan = LLM_leHostScan;
  LLM_leScanOwner = 0;
  LLM_leInit = {};
  LLM_AdvLinkShare = {};
  LLM_leActivityFlags = 0;
  std::memcpy(LLM_leHostChannels, "\xFF\xFF\xFF\xFF\x1F", 5);
  if (LLM_leTestState.result) BT_BufFree(LLM_leTestState.result);
  // Whether the receiver test takes the direct path is not test progress, so it survives the
  // reset.
  const uint8_t direct = LLM_leTestState.direct_path;
  LLM_leTestState = {};
  LLM_leTestState.direct_path = direct;
  if (LLM_leDeferred.event) BT_BufFree(LLM_leDeferred.event);
  LLM_leDeferred = {};
  LLM_LE_releaseDuplicateList();
  // The LE random generator (advertising delays, access addresses, hops).
  uint8_t seed[2] = {};
  LLM_SP_generateRandom(seed, 2);
  // The lowest bit is forced on because a shift register seeded with zero would produce nothing
  // but zeros.
  SYS_leLfsrState = (uint32_t{seed[0]} | uint32_t{seed[1]} << 8) | 1;
}

// --- Batch scan ----------------------------------------------------------------------------------

void LLM_LE_batchScanStart(uint8_t modes, uint32_t listen, uint32_t period, uint8_t own_type) {
  // A new numbering of scan periods for the stored results.
  BT_BufLock();
  SYS_leBackgroundScan.modes = modes;
  SYS_leBackgroundScan.interval = listen;
  SYS_leBackgroundScan.counter = 0;
  SYS_leBackgroundScan.interval_end = 0xFFFFFFFFu;
  BT_BufUnlock();
  // Full results take scan responses: an active scan.
  LLM_leBackgroundScan = {static_cast<uint16_t>(listen), static_cast<uint16_t>(period), own_type,
                          static_cast<uint8_t>(modes & 2 ? 1 : 0), 0, 0, 0};
  // While the host scans, the batch scan waits and resumes when that scan stops.
  if (LLM_leScanOwner == 0 && (LLM_leAdvSets[0].role_flags & LLM_LE_SCANNING)) LLM_leScanOwner = 2;
  // The new parameters are already stored, and set_scan_enable loads them when the host's scan
  // stops.
  if (LLM_leScanOwner == 2) {
    set_background_state(2);
    return;
  }
  // A batch scan already running is stopped first, so that the scanner restarts with the new
  // parameters.
  if (LLM_leScanOwner == 1) LLM_leScanEnableRequest(&LLM_leScanner(), 0);
  LLM_leScanOwner = 1;
  set_background_state(1);
  LLM_LE_setScanParams(&LLM_leBackgroundScan);
  LLM_leScanEnableRequest(&LLM_leScanner(), 1);
}

void LLM_LE_batchScanStop(void) {
  // A host scan running goes on alone.
  if (LLM_leScanOwner == 1) LLM_leScanEnableRequest(&LLM_leScanner(), 0);
  // With owner 0, stopping the host's scan later no longer brings back a suspended batch scan.
  LLM_leScanOwner = 0;
  set_background_state(0);
}

bool LLM_LE_multiAdvMode(void) { return PFAL_LE_multiAdvInUse != 0; }
