// The receive buffer chain and ACL delivery to the host.
#include "pfal_lc_rxchain.h"

#include "bt_buf.h"
#include "bt_core.h"
#include "bt_dbg.h"
#include "bt_llm.h"
#include "hif_server.h"
#include "pfal_lc.h"
#include "pfal_lc_regs.h"
#include "pfal_voice.h"
#include "slc_frame.h"
#include "sys_db.h"

// Moves received payloads from the baseband's fixed exchange-memory area into pool buffers and
// passes them on as HCI ACL packets. PFAL_LC_ResetRxFrame must run before a frame: it tops up the
// chain, recomputes its byte and buffer counts and clears the pending byte.
// PFAL_LC_ReadRxPayloadHeader then checks the payload against those counts, copies it and sets the
// pending byte, which PFAL_LC_DeliverAclToHost needs before it takes the buffers out again.
// Entries not taken keep their buffers for the next frame. The FHS buffer is held apart from the
// chain and refilled by the same reset.
PFAL_LC_RxEntry PFAL_LC_rxChain[PFAL_LC_RX_CHAIN + 1];
uint32_t PFAL_LC_rxChainSpace;
uint16_t PFAL_LC_rxBufferSize;
// Four chain buffers: the receive pool's buffers carry 335 payload bytes, so four
// take the largest packet (a 3-DH5's 1021 bytes) whole, and two such packets of the
// pool's eight can wait for the host at once.
uint8_t PFAL_LC_rxWanted = 4;
BT_BufPool* PFAL_LC_rxPool;
uint32_t PFAL_LC_rxBytes[32];
uint8_t PFAL_LC_rxPending;
PFAL_LC_FhsRecord PFAL_LC_fhs;
BT_BufPool* PFAL_LC_fhsPool;

namespace {
constexpr const char* kFile = "PFAL_LC";
constexpr uint32_t kRxPayloadArea = BB_XM_RX_PAYLOAD, kRxPayloadMax = 1021;
constexpr uint32_t kRxGatherReg = 0x0E4;  // the chip address of the payload's receive table
constexpr uint32_t kFhsArea = BB_XM_RX_FHS, kFhsBytes = 18;
constexpr uint32_t kVoiceRxGather = BB_XM_RX_GATHER_VOICE;
constexpr uint8_t kPoolLow = 1u << 4;  // register 0x1A4
constexpr uint32_t kLeRxBytes = 32;
constexpr uint8_t kModePark = 3;       // the link's current mode byte: 0 active, 1 hold, 2 sniff, 3 park

BT_BufPool* pool() { return PFAL_LC_rxPool ? PFAL_LC_rxPool : SYS_DB_aclPool; }

// An explicitly set size wins; otherwise 4 bytes of each pool buffer are kept for the ACL header,
// so a payload_size of 339 gives 335. Zero means no usable pool: the reset then draws no buffers
// and PFAL_LC_ReadRxPayloadHeader refuses data.
uint16_t buffer_size() {
  if (PFAL_LC_rxBufferSize) return PFAL_LC_rxBufferSize;
  const BT_BufPool* p = pool();
  return p && p->payload_size > 4 ? static_cast<uint16_t>(p->payload_size - 4) : 0;
}

// Writes a one-entry gather table and the zero length that ends it. For 1021 bytes at 0x874 the
// entry word is 0x087403FD.
void table(uint32_t at, uint16_t length, uint16_t offset) {
  pfal_xm_out(at, pfal_bb_gather_entry(length, offset));
  pfal_xm_out(at + 4, 0);
}
}  // namespace

void PFAL_LC_ResetRxFrame(void) {
  PFAL_LC_Context& c = PFAL_LC_Ctx;
  c.rx_chain_read = 0;
  PFAL_LC_rxPending = 0;
  if (!SLC_activity.params && !SLC_frame.test_mode) {
    pfal_bb_out(BB_REG_0D8, 0);
    pfal_xm_out(kVoiceRxGather, 0);
  } else if (SLC_VoiceSlot* voice = PFAL_VOICE_SlotOfActivity(&SLC_activity)) {
    PFAL_VOICE_SelectRxBuffer(voice);  // the copy buffer this reception lands in
  }
  BT_BufPool* p = pool();
  const uint16_t size = buffer_size();
  uint32_t wanted = PFAL_LC_rxWanted;
  const uint32_t free = p ? p->free_count : 0;
  // The comparison uses the free count before this call draws its own buffers, and the wanted
  // number before it is limited to the chain's 16.
  pfal_bb_out_masked(BB_REG_1A4, kPoolLow, free < wanted ? kPoolLow : 0);
  if (wanted > PFAL_LC_RX_CHAIN) wanted = PFAL_LC_RX_CHAIN;
  // Fill the empty entries from the front; the chain keeps at most 16 entries,
  // and the terminating entry always has its own slot.
  uint32_t count = 0;
  PFAL_LC_rxChainSpace = 0;
  bool early = false;
  for (uint32_t i = 0; i < PFAL_LC_RX_CHAIN && count < wanted; ++i) {
    PFAL_LC_RxEntry& e = PFAL_LC_rxChain[i];
    if (!e.payload) {
      uint8_t* b = p && size ? BT_BufGet(p) : nullptr;
      if (!b) {
        early = true;
        break;
      }
      e = {size, b + 4};
    }
    PFAL_LC_rxChainSpace += e.length;
    ++count;
  }
  // The pool ran dry at an empty entry. PFAL_LC_CopyRxToChain stops at the first empty entry, so
  // buffers behind the gap would be counted as space but never filled unless they moved down.
  if (early) {
    // Entries left beyond the gap move down behind the ones in use.
    for (uint32_t i = count; i < PFAL_LC_RX_CHAIN; ++i) {
      PFAL_LC_RxEntry& e = PFAL_LC_rxChain[i];
      if (!e.payload) continue;
      if (i != count) {
        PFAL_LC_rxChain[count] = e;
        e = {};
      }
      PFAL_LC_rxChainSpace += PFAL_LC_rxChain[count].length;
      ++count;
    }
  }
  c.rx_chain_buffers = static_cast<uint8_t>(count);
  c.rx_free_buffers = static_cast<uint8_t>(count);
  PFAL_LC_rxChain[count] = {};
  // The hardware sees one 1021-byte area, not the chain buffers, so the table is the same for any
  // chain length.
  table(BB_XM_RX_GATHER_PAYLOAD, kRxPayloadMax, kRxPayloadArea);
  pfal_bb_out(kRxGatherReg, PFAL_BB_EXCHANGE + BB_XM_RX_GATHER_PAYLOAD);
  if (!PFAL_LC_fhs.payload) {
    BT_BufPool* fp = PFAL_LC_fhsPool ? PFAL_LC_fhsPool : &BT_StaticPools[BT_POOL_LC_RECORD];
    // Needs 18 bytes plus the 2 in front. If no buffer can be had the record stays empty, and the
    // next reset tries again.
    if (fp->payload_size >= kFhsBytes + 2)
      if (uint8_t* b = BT_BufGet(fp)) PFAL_LC_fhs = {kFhsBytes, b + 2, {0, 0}};
  }
  PFAL_LC_fhs.spare[0] = PFAL_LC_fhs.spare[1] = 0;
  table(BB_XM_RX_GATHER_FHS, kFhsBytes, kFhsArea);
}

void PFAL_LC_CopyLeRxToChain(void) {
  PFAL_LC_RxEntry& e = PFAL_LC_rxChain[0];
  if (!e.payload) return;
  // Copies up to 32 bytes whatever length was received. The buffer stays in the chain and no count
  // changes.
  const uint32_t n = e.length < kLeRxBytes ? e.length : kLeRxBytes;
  for (uint32_t k = 0; k < n; ++k) e.payload[k] = in_byte(PFAL_BB_EXCHANGE + kRxPayloadArea + k);
}

// Ownership passes to the caller with the pointer moved back to the buffer's start. Clearing the
// record makes the next reset draw a new buffer.
uint8_t* PFAL_LC_TakeFhsBuffer(void) {
  PFAL_LC_FhsRecord& r = PFAL_LC_fhs;
  if (!r.payload) {
    PFAL_DBG_Fault(kFile, __LINE__);
    return nullptr;
  }
  for (uint32_t k = 0; k < kFhsBytes; ++k) r.payload[k] = in_byte(PFAL_BB_EXCHANGE + kFhsArea + k);
  uint8_t* b = r.payload - 2;
  r = {};
  return b;
}

void PFAL_LC_CopyRxToChain(void) {
  uint32_t left = SLC_frame.payload_length, at = kRxPayloadArea;
  // The header's length field has 10 bits and can read 1023, beyond the 1021-byte area.
  if (left > kRxPayloadMax) left = kRxPayloadMax;
  for (uint32_t i = 0; i < PFAL_LC_RX_CHAIN && left; ++i) {
    PFAL_LC_RxEntry& e = PFAL_LC_rxChain[i];
    if (!e.payload) break;
    const uint32_t n = left < e.length ? left : e.length;
    for (uint32_t k = 0; k < n; ++k) e.payload[k] = in_byte(PFAL_BB_EXCHANGE + at + k);
    at += n;
    left -= n;
  }
}

void PFAL_LC_CopyRxIfData(void) {
  if (SLC_frame.payload_length && (SLC_frame.rx_llid == 1 || SLC_frame.rx_llid == 2)) PFAL_LC_CopyRxToChain();
}

void PFAL_LC_SetChainBufferSize(void) {
  for (uint32_t i = 0; i < PFAL_LC_RX_CHAIN; ++i)
    if (PFAL_LC_rxChain[i].payload) PFAL_LC_rxChain[i].length = PFAL_LC_rxBufferSize;
}

uint8_t* PFAL_LC_TakeRxBuffer(void) {
  for (uint32_t i = 0; i < PFAL_LC_RX_CHAIN; ++i) {
    PFAL_LC_RxEntry& e = PFAL_LC_rxChain[i];
    if (!e.payload) continue;
    // Stops at zero, since the unsigned count would otherwise wrap to a huge space.
    PFAL_LC_rxChainSpace -= e.length < PFAL_LC_rxChainSpace ? e.length : PFAL_LC_rxChainSpace;
    // Undoes the offset of 4 added when the chain was filled, giving back the buffer's start.
    uint8_t* b = e.payload - 4;
    e = {};
    return b;
  }
  PFAL_DBG_Fault(kFile, __LINE__);
  return nullptr;
}

void PFAL_LC_ReadRxHeader(void) {
  const PFAL_BB_RxHeader h = pfal_bb_decode_rx_header(pfal_bb_in(BB_RX_HEADER));
  SLC_frame.rx_lt_addr = h.lt_addr;
  SLC_frame.rx_type = h.type;
  SLC_frame.rx_flow = h.flow;
  SLC_frame.rx_arqn = h.arqn;
  SLC_frame.rx_seqn = h.seqn;
}

void PFAL_LC_ReadRxPayloadHeader(void) {
  const PFAL_BB_RxPayloadHeader h = pfal_bb_decode_rx_payload_header(pfal_bb_in(BB_RX_PAYLOAD_HEADER));
  SLC_frame.rx_llid = h.llid;
  SLC_frame.rx_payload_flow = h.flow;
  SLC_frame.payload_length = h.length;
  if (!h.length) return;
  const uint16_t size = buffer_size();
  // Rounds up: 1021 bytes in 335-byte buffers need 4. With no buffer size the result is 17, more
  // than the chain can hold, so the test below refuses data.
  const uint32_t units = size ? (h.length + size - 1u) / size : PFAL_LC_RX_CHAIN + 1;
  PFAL_LC_Context& c = PFAL_LC_Ctx;
  // Only a payload the chain holds whole is taken: a part of an L2CAP packet must
  // never reach the host.
  if ((h.llid == 1 || h.llid == 2) && (h.length > PFAL_LC_rxChainSpace || units > c.rx_free_buffers)) {
    // The pending byte stays 0 here, so PFAL_LC_DeliverAclToHost passes nothing on for this frame.
    SLC_frame.flags |= SLC_FF_NOT_TAKEN;
    return;
  }
  if (h.llid == 1 || h.llid == 2) c.rx_free_buffers = static_cast<uint8_t>(c.rx_free_buffers - units);
  PFAL_LC_CopyRxIfData();
  PFAL_LC_rxPending = 1;
}

void PFAL_LC_DeliverAclToHost(void) {
  SLC_FrameCtx& f = SLC_frame;
  if (!PFAL_LC_rxPending || !(f.flags & SLC_FF_POST_RX) || !(f.flags & SLC_FF_PAYLOAD_OK)) return;
  // Cleared before delivery, so a second call in the same frame does nothing.
  PFAL_LC_rxPending = 0;
  LLM_LinkRecord* link = f.snapshot.link;
  if (!link) return;
  if (link->link_index < 32) PFAL_LC_rxBytes[link->link_index] += f.payload_length;
  const uint8_t pb = f.rx_llid == 1 ? 1 : f.rx_llid == 2 ? 2 : 0;
  uint8_t bc = 0;
  // LT_ADDR 0 marks a broadcast: flag 2 when the link is parked, 1 otherwise.
  if (f.rx_lt_addr == 0) bc = link->lm && link->lm->proc.mode == kModePark ? 2 : 1;
  // Handle 0x123 with LLID 2 on a point-to-point link gives 0x21: the start flag in bits 4-5 and
  // the handle's top four bits below.
  uint8_t b1 = static_cast<uint8_t>(((bc << 2 | pb) << 4) | (link->handle >> 8 & 0x0F));
  BT_BufQueue* q = &link->host_queue;
  if (!PFAL_LC_GetLinkFlags() && (hif_state.flow_control == 0 || hif_state.flow_control == 2))
    q = &hif_host_acl_queue;
  uint32_t left = f.payload_length;
  const uint16_t size = buffer_size();
  while (left) {
    uint8_t* b = PFAL_LC_TakeRxBuffer();
    if (!b) return;
    const uint16_t n = static_cast<uint16_t>(left < size ? left : size);
    b[0] = static_cast<uint8_t>(link->handle);
    b[1] = b1;
    b[2] = static_cast<uint8_t>(n);
    b[3] = static_cast<uint8_t>(n >> 8);
    // Later pieces carry the continuation flag, with broadcast bits and handle kept: 0x21 becomes
    // 0x11. A 1021-byte payload leaves as 335, 335, 335 and 16 bytes.
    b1 = static_cast<uint8_t>((b1 & 0xCF) | 0x10);
    BT_BufQueuePut(b, q);
    left -= n;
  }
  // Raised once, after the last piece is queued.
  bt_hif_TriggerEvent(BT_HIF_EV_ACL_WRITE);
}
