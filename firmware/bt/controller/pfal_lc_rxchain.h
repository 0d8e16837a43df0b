// The receive buffer chain: up to 16 receive-pool buffers made ready before each
// frame, so that the frame interrupt moves a received payload out of the
// exchange memory at once, and the delivery of received ACL payloads to the host
// interface as HCI ACL data packets.
#pragma once

#include <cstdint>

struct BT_BufPool;

struct PFAL_LC_RxEntry {
  uint32_t length;
  uint8_t* payload;  // buffer + 4 (room for the HCI ACL header); null: empty
};
constexpr uint32_t PFAL_LC_RX_CHAIN = 16;
// The 16 entries and the terminating entry after the last one in use.
extern PFAL_LC_RxEntry PFAL_LC_rxChain[PFAL_LC_RX_CHAIN + 1];
extern uint32_t PFAL_LC_rxChainSpace;  // bytes the entries in use hold
extern uint16_t PFAL_LC_rxBufferSize;  // payload bytes of one receive buffer
extern uint8_t PFAL_LC_rxWanted;       // chain buffers wanted per frame
// The pool the chain takes its buffers from (the ACL data pool when null).
extern BT_BufPool* PFAL_LC_rxPool;
// Bytes received per link-table index.
extern uint32_t PFAL_LC_rxBytes[32];
// The receive record's pending byte: the frame's payload sits in the chain.
extern uint8_t PFAL_LC_rxPending;

// The FHS buffer held ready for the next FHS: 18 bytes at 2 into a buffer of the
// FHS pool (the link controller's record pool when none is set).
struct PFAL_LC_FhsRecord {
  uint32_t length;
  uint8_t* payload;  // buffer + 2; null: none held
  uint32_t spare[2];
};
extern PFAL_LC_FhsRecord PFAL_LC_fhs;
extern BT_BufPool* PFAL_LC_fhsPool;

void PFAL_LC_ResetRxFrame(void);
void PFAL_LC_CopyRxToChain(void);
void PFAL_LC_CopyRxIfData(void);
// The 32 bytes of an LE reception into the first chain entry, when there is one.
void PFAL_LC_CopyLeRxToChain(void);
// The FHS received into the held buffer, which is handed over (null, with a
// fault report, when none is held).
uint8_t* PFAL_LC_TakeFhsBuffer(void);
void PFAL_LC_SetChainBufferSize(void);
uint8_t* PFAL_LC_TakeRxBuffer(void);
// The received payload header into the frame context: LLID, FLOW and length;
// a payload the chain cannot hold whole is not taken (the frame's no-buffer flag)
// and nothing of it is copied, so the peer repeats it; otherwise its buffers come
// off the free count and it is copied into the chain.
void PFAL_LC_ReadRxPayloadHeader(void);
// The received packet header into the frame context.
void PFAL_LC_ReadRxHeader(void);
void PFAL_LC_DeliverAclToHost(void);
