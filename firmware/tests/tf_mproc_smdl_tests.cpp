// The SMD-lite port tests: opening a local port with given parameters, the
// loopback port that the far side of an edge serves ("LOOPBACK", which writes
// back every packet it reads), an open without callback data, and transfers
// through the loopback port: a full FIFO, a zero-length write and an overflow
// sequence that fills the transmit FIFO exactly.
#include <cstdlib>
#include <cstring>

#include "dalsys.h"
#include "mproc_test_helpers.h"
#include "smd.h"
#include "tf_mproc_lists.h"

#define SMDL_PRINT(...) DalTF_Printf(TF_PRINTF_RESERVED, __VA_ARGS__)

namespace {

constexpr const char* kLoopback = "LOOPBACK";
// An 8192-byte FIFO does not take 8192 bytes of data: the suite on the host sees room for 8168.
// The tests therefore take the size of a full write from smdl_tx_peek, not from this constant.
constexpr uint32_t kLoopbackFifo = 8192;
// Valid edges run from 0 to 18; check_edge refuses 19.
constexpr uint32_t kEdges = 19;
// Counts characters without the terminating zero, so a name of 19 passes and one of 20 is refused.
constexpr uint32_t kNameMax = 19;
constexpr uint32_t kFifoMin = 1024;
constexpr uint32_t kFifoMax = 131072;
// Has to equal the room that is free once the far side has taken part of transfer 2. A larger
// write would not be taken whole, and a smaller one could leave room for the probe that must be
// refused.
constexpr uint32_t kThirdTransfer = 492;
constexpr uint32_t kProbe = 4;

// The four wait pairs: open, read, write, close; in each a normal event the
// callback triggers and a time-out event.
enum wait_kind { kOpen = 0, kRead = 1, kWrite = 2, kClose = 3 };
constexpr uint32_t kPairEvents = 8;
// The pair of a wait_kind k sits at 2k and 2k + 1: the normal event has the even index and the
// time-out event the odd one. kWrite, for example, uses entries 4 and 5. Callback and waiter both
// index by this rule, so the order here and in wait_kind must stay in step.
const uint32_t kPairAttrs[kPairEvents] = {0, DALSYS_EVENT_ATTR_TIMEOUT_EVENT, 0, DALSYS_EVENT_ATTR_TIMEOUT_EVENT,
                                          0, DALSYS_EVENT_ATTR_TIMEOUT_EVENT, 0, DALSYS_EVENT_ATTR_TIMEOUT_EVENT};

// The address of this record goes to smdl_open as callback data, so it has to stay in place for as
// long as the port is open. The callback writes the flags and triggers the events; the test does
// the waiting.
struct port_info {
  smdl_handle_type port;
  const char* name;
  uint32_t fifo;
  uint8_t edge;
  // Written by port_cb and read by the waiting test, hence volatile: the compiler has to load the
  // flag anew after the wait.
  volatile uint8_t opened, read, written;
  uint32_t* buffer;
  DALSYSEventHandle* events;
};

// The callback has no return value to report a failed trigger with. It raises this flag instead,
// and the next wait_event turns it into a failure and lowers it.
volatile bool g_cb_error;

// Turns a port event into a flag plus a triggered event, which is what wait_event waits for. It
// tolerates null data because open_null_port registers it without a record.
void port_cb(smdl_handle_type, smdl_event_type event, void* data) {
  SMDL_PRINT("Callback called with SMDL_EVENT : %d", static_cast<int>(event));
  auto* p = static_cast<port_info*>(data);
  if (!p) {
    SMDL_PRINT("Null data reference passed to cb handler");
    return;
  }
  int pair = -1;
  switch (event) {
    // The flag is set before the event is triggered further down. In the other order a waiter
    // could wake first, find the flag still down and report the event as missed.
    case SMDL_EVENT_OPEN: p->opened = 1, pair = kOpen; break;
    case SMDL_EVENT_READ: p->read = 1, pair = kRead; break;
    case SMDL_EVENT_WRITE: p->written = 1, pair = kWrite; break;
    case SMDL_EVENT_CLOSE: p->opened = 0, pair = kClose; break;
    // Other events belong to no wait pair, so nothing is triggered and pair is not used as an
    // index while it is -1.
    default: return;
  }
  const DALResult r = DALSYS_EventCtrl(p->events[2 * pair], DALSYS_EVENT_CTRL_TRIGGER);
  if (r != DAL_SUCCESS) {
    g_cb_error = true;
    SMDL_PRINT("DalSys Event Signal Failed with error code : %d ", static_cast<int>(r));
  }
}

// Parameter count and channel type, common to every test.
bool check_edge(uint32_t argc, const char* argv[], uint32_t want, uint8_t* edge) {
  if (!argv) {
    SMDL_PRINT("Input Param Objects found to be NULL");
    return false;
  }
  if (argc != want) {
    SMDL_PRINT("[KVT]Number of input parameters incorrect: exp %d got %d", static_cast<int>(want),
               static_cast<int>(argc));
    return false;
  }
  *edge = static_cast<uint8_t>(std::strtoul(argv[0], nullptr, 10));
  SMDL_PRINT("Channel Type passed = %d", *edge);
  if (*edge >= kEdges) {
    SMDL_PRINT("Wrong Channel Type Entered, Retry with Supported channeltypes on target");
    return false;
  }
  return true;
}

// Waits for an event of the port; the matching flag must show it.
bool wait_event(port_info* p, wait_kind kind) {
  static const char* const kMissed[] = {"Failed to receive SMDL_EVENT_OPEN ", "Failed to receive SMDL_EVENT_READ ",
                                        "Failed to receive SMDL_EVENT_WRITE ", "Failed to receive SMDL_EVENT_CLOSE "};
  if (!p || !p->events) {
    SMDL_PRINT("pSmdLitePortInfoObj in SmdlTestWaitEvent found to be NULL");
    return false;
  }
  uint32_t idx = 0;
  // The pair is passed as two handles, normal event first. The index that comes back is not used:
  // the return value tells a time-out from an event, and the flag confirms which event it was.
  const DALResult r = DALSYS_EventMultipleWait(&p->events[2 * kind], 2, MPROC_WAIT_BOUND_US, &idx);
  bool ok = r == DAL_SUCCESS;
  if (!ok) {
    if (r == DAL_ERROR_TIMEOUT)
      SMDL_PRINT("DalSys Wait Failed with TIME OUT %d", static_cast<int>(r));
    else
      SMDL_PRINT("DalSys Wait Failed with generic error code : %d ", static_cast<int>(r));
  } else {
    volatile uint8_t* flag = kind == kOpen ? &p->opened : kind == kRead ? &p->read : kind == kWrite ? &p->written
                                                                                                    : &p->opened;
    // A close is reported by opened going to 0, the other kinds by their flag going to 1.
    const bool seen = kind == kClose ? *flag == 0 : *flag != 0;
    if (!seen) {
      SMDL_PRINT("%s", kMissed[kind]);
      ok = false;
    }
    // Lowering the flag makes the next wait of the same kind depend on a new callback.
    if (kind != kClose) *flag = 0;
  }
  // Checked after a failed wait as well, so that an error of this wait is not carried over into
  // the next one.
  if (g_cb_error) {
    SMDL_PRINT("[KVT]Error in executing DalSysEventCtrl in callback");
    g_cb_error = false;
    ok = false;
  }
  if (ok) {
    // Without the reset a later wait for the same kind could return at once on the old signal.
    // data_overflow waits for three read events in a row and relies on this.
    const DALResult rr = DALSYS_EventCtrl(p->events[2 * kind], DALSYS_EVENT_CTRL_RESET);
    if (rr != DAL_SUCCESS) {
      SMDL_PRINT("DalSys Event Reset Failed with error code : %d ", static_cast<int>(rr));
      ok = false;
    }
  }
  return ok;
}

// Returns true with the port open on both sides, or false with the port closed and the handle
// null. The callback may come before smdl_open returns; it uses the record and not the handle, so
// that does no harm.
bool open_port(port_info* p) {
  p->port = smdl_open(p->name, p->edge, 0, p->fifo, port_cb, p);
  if (!p->port) {
    SMDL_PRINT("Failed to open loopback port");
    return false;
  }
  if (!wait_event(p, kOpen)) {
    SMDL_PRINT("Closing the port on local processor");
    smdl_close(p->port);
    // A null handle keeps the destructor of port_test from closing the port a second time.
    p->port = nullptr;
    return false;
  }
  return true;
}

bool close_port(port_info* p) {
  const int32_t r = smdl_close(p->port);
  // Cleared before the result is looked at, so the port is not closed again by the destructor even
  // when smdl_close reports an error.
  p->port = nullptr;
  if (r != 0) {
    SMDL_PRINT("Failed to close the port on local host : %d ", static_cast<int>(r));
    return false;
  }
  return wait_event(p, kClose);
}

// Waits for the read event, not the write event: it returns true once the echo of the packet has
// come back, which is when receive_verify can be called.
bool write_wait(port_info* p, uint32_t n, const void* buffer) {
  if (smdl_write(p->port, n, buffer, 0) != static_cast<int32_t>(n)) {
    SMDL_PRINT("writing data in SMEM fifo failed");
    return false;
  }
  return wait_event(p, kRead);
}

// Takes one packet off the port and checks its length and content. The length is compared by a
// peek first, so a packet of another size is left unread and the test fails.
bool receive_verify(port_info* p, uint32_t n) {
  if (smdl_rx_peek(p->port) != static_cast<int32_t>(n)) {
    SMDL_PRINT("Buffer Size of data written is not equal to data during peek");
    return false;
  }
  void* mem = nullptr;
  // A length of 0 still asks for one byte, so that a null pointer can be treated as a failed
  // allocation.
  if (DALSYS_Malloc(n ? n : 1, &mem) != DAL_SUCCESS || !mem) {
    SMDL_PRINT("Error allocating local buffer, malloc returned");
    return false;
  }
  bool ok = smdl_read(p->port, n, mem, 0) == static_cast<int32_t>(n);
  if (!ok) SMDL_PRINT("Buffer Size of data written is not equal to data during peek");
  if (ok) {
    // The word pattern 0, 1, 2, ... sums to k(k - 1) / 2 over its k words.
    const uint32_t k = n / 4;
    // For 8168 bytes k is 2042 and the sum 2042 * 2041 / 2 = 2083861; for 492 bytes k is 123 and
    // the sum 7503. The product is formed in 64 bits and then cut to 32, which matches the
    // wrap-around of the running sum.
    const uint32_t expect = static_cast<uint32_t>(static_cast<uint64_t>(k) * (k ? k - 1 : 0) / 2);
    uint32_t sum = 0, w = 0;
    for (uint32_t i = 0; i < k; ++i) {
      // Copied bytewise into w, so the read does not depend on the alignment of the buffer.
      std::memcpy(&w, static_cast<uint8_t*>(mem) + 4 * i, 4);
      sum += w;
    }
    if (sum != expect) {
      SMDL_PRINT("[KVT]The Test Failed checksum = %d and comparesum = %d do not match", static_cast<int>(expect),
                 static_cast<int>(sum));
      ok = false;
    }
  }
  DALSYS_Free(mem);
  return ok;
}

// One test's port record with its wait pairs; the destructor releases what the test took.
struct port_test {
  DALSYSEventHandle events[kPairEvents] = {};
  port_info info = {};
  bool events_made = false;
  port_test(const char* name, uint32_t fifo, uint8_t edge) {
    info.name = name;
    info.fifo = fifo;
    info.edge = edge;
    info.events = events;
  }
  // Assigns and returns in one step: events_made stays false when the creation fails, and the
  // destructor then leaves the handles alone.
  bool make_events() { return events_made = mprocTestCreateEventObj(events, kPairAttrs, kPairEvents) == 0; }
  // The last argument is the number of pattern words, so 8168 bytes get 2042 words. A size of 0
  // still allocates 4 bytes, with no pattern. The pointer is overwritten, so an earlier buffer has
  // to go through free_buffer first.
  bool make_buffer(uint32_t bytes) { return mprocTestCreateBuffer(&info.buffer, bytes ? bytes : 4, bytes / 4) == 0; }
  void free_buffer() {
    if (info.buffer) mprocTestDestroyBuffer(info.buffer);
    info.buffer = nullptr;
  }
  // The order matters: the port is closed first because its callback still uses the events, and
  // these are destroyed last. Thanks to this a test may return at any step.
  ~port_test() {
    if (info.port) smdl_close(info.port);
    free_buffer();
    if (events_made) mprocTestDestroyEventObj(events, kPairEvents);
  }
};

uint32_t result(bool ok) { return ok ? TF_RESULT_PASS : TF_RESULT_FAIL; }

// --- The tests -----------------------------------------------------------------------------

uint32_t open_local_port(uint32_t argc, const char* argv[]) {
  uint8_t edge = 0;
  if (!check_edge(argc, argv, 3, &edge)) return TF_RESULT_BAD_PARAMS;
  const char* name = argv[1];
  if (!name) {
    SMDL_PRINT("Port Name is NULL");
    return TF_RESULT_BAD_PARAMS;
  }
  const size_t len = std::strlen(name);
  if (len > kNameMax) {
    SMDL_PRINT("port name length is more then max allowed %d", static_cast<int>(kNameMax));
    return TF_RESULT_BAD_PARAMS;
  }
  // Only the exact name is refused. LOOPBACKS has nine characters and passes.
  if (len == 8 && std::strncmp(name, kLoopback, 8) == 0) {
    SMDL_PRINT("Port Name is not expected to be LOOPBACK");
    return TF_RESULT_BAD_PARAMS;
  }
  const uint32_t fifo = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
  SMDL_PRINT("Fifo size passed = %d", static_cast<int>(fifo));
  if (fifo < kFifoMin || fifo > kFifoMax) {
    SMDL_PRINT("Invalid fifo Sz requested,should be Greater than or equal to 1024 or less than or equal to 64x1024");
    return TF_RESULT_BAD_PARAMS;
  }
  // Both limits are multiples of 32 themselves. 1056 = 33 * 32 passes, 1057 does not.
  if (fifo % 32 != 0) {
    SMDL_PRINT("Invalid fifo Sz requested, it should be multiple of 32");
    return TF_RESULT_BAD_PARAMS;
  }
  port_test t(name, fifo, edge);
  if (!t.make_events()) return TF_RESULT_FAIL;
  t.info.port = smdl_open(name, edge, 0, fifo, port_cb, &t.info);
  if (!t.info.port) {
    SMDL_PRINT("[KVT]Failed to open port on local host");
    return TF_RESULT_FAIL;
  }
  const int32_t r = smdl_close(t.info.port);
  t.info.port = nullptr;
  if (r != 0) SMDL_PRINT("Failed to close the port on local host : %d ", static_cast<int>(r));
  return result(r == 0);
}

uint32_t open_lb_port(uint32_t argc, const char* argv[]) {
  uint8_t edge = 0;
  if (!check_edge(argc, argv, 1, &edge)) return TF_RESULT_BAD_PARAMS;
  port_test t(kLoopback, kLoopbackFifo, edge);
  if (!t.make_events()) return TF_RESULT_FAIL;
  return result(open_port(&t.info) && close_port(&t.info));
}

// The name is the ordinary loopback name; what is null is the callback data. The test passes if
// the open is refused. There is no port_test here, so an accepted port is closed by hand.
uint32_t open_null_port(uint32_t argc, const char* argv[]) {
  uint8_t edge = 0;
  if (!check_edge(argc, argv, 1, &edge)) return TF_RESULT_BAD_PARAMS;
  smdl_handle_type port = smdl_open(kLoopback, edge, 0, kLoopbackFifo, port_cb, nullptr);
  if (!port) return TF_RESULT_PASS;
  SMDL_PRINT("[KVT]SMDLite opens a port with port name as NULL");
  smdl_close(port);
  return TF_RESULT_FAIL;
}

uint32_t close_port_test(uint32_t argc, const char* argv[]) {
  uint8_t edge = 0;
  if (!check_edge(argc, argv, 1, &edge)) return TF_RESULT_BAD_PARAMS;
  port_test t(kLoopback, kLoopbackFifo, edge);
  if (!t.make_events()) return TF_RESULT_FAIL;
  SMDL_PRINT("Step 1 : Opening the Loopback Port");
  if (!open_port(&t.info)) return TF_RESULT_FAIL;
  SMDL_PRINT("Step 2 : Closing the Loopback Port");
  if (!close_port(&t.info)) return TF_RESULT_FAIL;
  SMDL_PRINT("Step 3 : Reopening the Loopback Port to verify previous close");
  // The same record and events serve the second open, which works because wait_event has reset
  // both after each step.
  if (!open_port(&t.info)) return TF_RESULT_FAIL;
  SMDL_PRINT("Step 4 : Closing the Loopback Port for second open");
  return result(close_port(&t.info));
}

// Sends as much as the transmit FIFO takes in one packet and checks the echo of it.
uint32_t data_transfer(uint32_t argc, const char* argv[]) {
  uint8_t edge = 0;
  if (!check_edge(argc, argv, 1, &edge)) return TF_RESULT_BAD_PARAMS;
  port_test t(kLoopback, kLoopbackFifo, edge);
  if (!t.make_events() || !open_port(&t.info)) return TF_RESULT_FAIL;
  const int32_t n = smdl_tx_peek(t.info.port);
  if (n < 0 || !t.make_buffer(static_cast<uint32_t>(n))) return TF_RESULT_FAIL;
  if (!write_wait(&t.info, static_cast<uint32_t>(n), t.info.buffer) ||
      !receive_verify(&t.info, static_cast<uint32_t>(n)))
    return TF_RESULT_FAIL;
  return result(close_port(&t.info));
}

// A zero-length write must return 0 and must not lead to a read event. Absence can only be shown
// by waiting, so a passing run lasts the whole MPROC_WAIT_BOUND_US.
uint32_t zero_transfer(uint32_t argc, const char* argv[]) {
  uint8_t edge = 0;
  if (!check_edge(argc, argv, 1, &edge)) return TF_RESULT_BAD_PARAMS;
  port_test t(kLoopback, kLoopbackFifo, edge);
  if (!t.make_events() || !open_port(&t.info)) return TF_RESULT_FAIL;
  const int32_t n = smdl_tx_peek(t.info.port);
  if (n < 0 || !t.make_buffer(static_cast<uint32_t>(n))) return TF_RESULT_FAIL;
  const int32_t w = smdl_write(t.info.port, 0, t.info.buffer, 0);
  if (w != 0) {
    SMDL_PRINT("Unexpected behaviour from SmdLite on Zero/Overflow Transfer,expected 0 got %d ", static_cast<int>(w));
    return TF_RESULT_FAIL;
  }
  uint32_t idx = 0;
  // Waits directly instead of through wait_event, which would count the time-out as a failure.
  // Here an event is the failure.
  const DALResult r = DALSYS_EventMultipleWait(&t.events[2 * kRead], 2, MPROC_WAIT_BOUND_US, &idx);
  if (r == DAL_SUCCESS) {
    SMDL_PRINT("[KVT]callback called by Smd Lite, unexpected behaviour");
    if (t.info.read) SMDL_PRINT("SMDL_EVENT_READ Signaled by SmdLite");
    return TF_RESULT_FAIL;
  }
  SMDL_PRINT("DALSys Wait Fail is expected behaviour");
  if (r == DAL_ERROR_TIMEOUT)
    SMDL_PRINT("DalSys Wait Failed expected with TIME OUT %d", static_cast<int>(r));
  else
    SMDL_PRINT("DalSys Wait Failed with generic error code : %d ", static_cast<int>(r));
  return result(close_port(&t.info));
}

struct tx_space {
  smdl_handle_type port;
  int32_t seen;
};
// Polled by mproc_wait_for. It ends the wait at the first result other than 0 and keeps that
// result in seen.
bool tx_space_back(void* arg) {
  auto* s = static_cast<tx_space*>(arg);
  s->seen = smdl_tx_peek(s->port);
  SMDL_PRINT("smdl_tx_peek returned %d for next write", static_cast<int>(s->seen));
  return s->seen != 0;
}

// Fills the transmit FIFO while echoes are left unread. Transfer 1 is echoed but not read,
// transfer 2 is taken only in part, transfer 3 uses up the room that this frees, and a 4-byte
// probe must then be refused. Only after that are the three echoes read back in the order they
// were sent.
uint32_t data_overflow(uint32_t argc, const char* argv[]) {
  uint8_t edge = 0;
  if (!check_edge(argc, argv, 1, &edge)) return TF_RESULT_BAD_PARAMS;
  port_test t(kLoopback, kLoopbackFifo, edge);
  if (!t.make_events() || !open_port(&t.info)) return TF_RESULT_FAIL;
  port_info* p = &t.info;

  const int32_t s1 = smdl_tx_peek(p->port);
  SMDL_PRINT("smdl_tx_peek returned %d during 1st peek for write", static_cast<int>(s1));
  if (s1 < 0 || !t.make_buffer(static_cast<uint32_t>(s1))) return TF_RESULT_FAIL;
  SMDL_PRINT("Transfer 1 : Writing %d bytes of data in Tx fifo ", static_cast<int>(s1));
  if (!write_wait(p, static_cast<uint32_t>(s1), p->buffer)) return TF_RESULT_FAIL;
  t.free_buffer();

  p->read = 0;
  const int32_t s2 = smdl_tx_peek(p->port);
  SMDL_PRINT("smdl_tx_peek returned %d during 2nd peek for write", static_cast<int>(s2));
  if (s2 < 0 || !t.make_buffer(static_cast<uint32_t>(s2))) return TF_RESULT_FAIL;
  SMDL_PRINT("Transfer 2: Writing %d bytes of data in Tx fifo ", static_cast<int>(s2));
  // Not write_wait: the echo of transfer 1 is still unread, and the read event of this transfer is
  // awaited only after that echo has been taken.
  if (smdl_write(p->port, static_cast<uint32_t>(s2), p->buffer, 0) != s2) {
    SMDL_PRINT("writing data in SMEM fifo failed");
    return TF_RESULT_FAIL;
  }
  t.free_buffer();

  // The far side frees room as it takes the second transfer; the poll is bounded.
  tx_space space = {p->port, 0};
  if (!mproc_wait_for("transmit space", tx_space_back, &space, 1000)) return TF_RESULT_FAIL;
  if (!t.make_buffer(kThirdTransfer)) return TF_RESULT_FAIL;
  SMDL_PRINT("Transfer 3: Writing %d bytes of data in Tx fifo ", static_cast<int>(kThirdTransfer));
  const int32_t w3 = smdl_write(p->port, kThirdTransfer, p->buffer, 0);
  SMDL_PRINT("Transfer 3 : smdl_write returned %d ", static_cast<int>(w3));
  if (w3 != static_cast<int32_t>(kThirdTransfer)) return TF_RESULT_FAIL;
  // The probe has to return exactly 0. Taken bytes or an error code both end the test.
  const int32_t w4 = smdl_write(p->port, kProbe, p->buffer, 0);
  if (w4 != 0) {
    SMDL_PRINT("Unexpected behaviour, expecting 0 free bytes in channel fifo , got %d", static_cast<int>(w4));
    return TF_RESULT_FAIL;
  }
  t.free_buffer();

  SMDL_PRINT("Verify 1st Transmit");
  // Reading the first echo makes room on the receive side, so the far side can go on with
  // transfers 2 and 3. The waits for write and read events below depend on this step.
  if (!receive_verify(p, static_cast<uint32_t>(s1))) return TF_RESULT_FAIL;
  SMDL_PRINT("Waiting for Write Event");
  // Write and read events have separate pairs, so this order of waits holds whichever of the two
  // arrives first.
  if (!wait_event(p, kWrite)) return TF_RESULT_FAIL;
  SMDL_PRINT("Write Event Received ");
  SMDL_PRINT("Waiting for Read Event");
  if (!wait_event(p, kRead)) return TF_RESULT_FAIL;
  SMDL_PRINT("Read Event Received ");
  SMDL_PRINT("Verify 2nd Transmit");
  if (!receive_verify(p, static_cast<uint32_t>(s2))) return TF_RESULT_FAIL;
  if (!wait_event(p, kRead)) return TF_RESULT_FAIL;
  SMDL_PRINT("Verify 3rd Transmit");
  if (!receive_verify(p, kThirdTransfer)) return TF_RESULT_FAIL;
  // After three packets sent and three read, nothing may be left; the refused probe must not have
  // reached the far side.
  if (smdl_rx_peek(p->port) != 0) {
    SMDL_PRINT("channel is not empty");
    return TF_RESULT_FAIL;
  }
  return result(close_port(p));
}

// --- The list ------------------------------------------------------------------------------

const TF_TestAttributes kAttrs = {75, 0, 0};
const TF_ParamDesc kEdgeParams[] = {
    {"2", "channel_type", "E.g 0:SMD_APPS_MODEM\n ,6:SMD_APPS_PYXA\n,7:SMD_MODEM_PYXA"}};
const TF_ParamDesc kLocalParams[] = {
    {"2", "channel_type", "E.g 0 for SMD_APPS_MODEM\n ,1 for SMD_APPS_KDSP\n,2 for SMD_MODEM_KDSP"},
    {"6", "port name", "Name of the port to be opened e.g.\nSMD_PORT_LOOPBACK/SMD_PORT_DIAG"},
    {"2", "fifo size", "buffer size in bytes allocated to channel"}};

// The count comes from sizeof, so params has to name an array, not a pointer.
#define SMDL_HELP(var, text, params) const TF_TestHelp var = {text, sizeof params / sizeof params[0], params}
SMDL_HELP(kLocalHelp, "TC_MPROC_SMD_LITE_OPEN_LCL_PORT_TEST", kLocalParams);
SMDL_HELP(kLbHelp, "TC_MPROC_SMD_LITE_OPEN_LB_PORT_TEST", kEdgeParams);
SMDL_HELP(kNullHelp, "TC_MPROC_SMD_LITE_OPEN_NULL_PORT_TEST", kEdgeParams);
SMDL_HELP(kCloseHelp, "TC_MPROC_SMD_LITE_CLOSE_PORT_TEST", kEdgeParams);
SMDL_HELP(kZeroHelp, "TC_MPROC_SMD_LITE_NO_TRSFR_TEST", kEdgeParams);
SMDL_HELP(kTrsfrHelp, "TC_MPROC_SMD_LITE_TRSFR_TEST", kEdgeParams);
SMDL_HELP(kOverflowHelp, "TC_MPROC_SMD_LITE_OVERFLOW_TEST", kEdgeParams);

// The cast removes the function's type, so the compiler no longer checks it. Whatever is passed as
// fn must take (uint32_t, const char*[]) and return uint32_t, as the functions above do.
#define SMDL_TEST(var, name, fn, help) \
  const TF_TestCase var = {name, reinterpret_cast<TF_AnyFunction>(fn), &help, &kAttrs, TF_KIND_SIMPLE}
SMDL_TEST(kLocal, "[KVT]SmdlOpenLocalPort", open_local_port, kLocalHelp);
SMDL_TEST(kLb, "[KVT]SmdlOpenLbPort", open_lb_port, kLbHelp);
SMDL_TEST(kNull, "[KVT]SmdlOpenNullPort", open_null_port, kNullHelp);
SMDL_TEST(kClosePort, "[KVT]SmdlClosePort", close_port_test, kCloseHelp);
SMDL_TEST(kZero, "[KVT]SmdlZeroDataTrsfr", zero_transfer, kZeroHelp);
SMDL_TEST(kTrsfr, "[KVT]SmdlDataTrsfr", data_transfer, kTrsfrHelp);
SMDL_TEST(kOverflow, "[KVT]SmdlDataOverflow", data_overflow, kOverflowHelp);

// The suite on the host compares the names with this order, so a change here needs the same change
// there.
const TF_TestCase* const kTests[] = {&kLocal, &kLb, &kNull, &kClosePort, &kZero, &kTrsfr, &kOverflow};

}  // namespace

// A const at namespace scope is local to its file by default. The extern declaration in
// tf_mproc_lists.h is what makes this one visible to the control tests.
const tf_test_list tf_mproc_smdl_list = {kTests, sizeof kTests / sizeof kTests[0]};
