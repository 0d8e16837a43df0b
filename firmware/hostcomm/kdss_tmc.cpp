// The trace sink ("DALDEVICEID_TMC"): the first trace memory controller (circular
// buffer or hardware FIFO), the replicator behind it, the second controller that
// writes to a system-memory buffer, and the bridge block, switched together by
// the sink mode.
#include "driver_slots.h"
#include "hw_wait.h"
#include "kdss_drivers.h"

namespace {

// Write, Read and Modify open a component's lock for one access and close it again, while
// ReadWords and Flush hold it open themselves over a run of accesses. The entries share g_sink,
// which keeps the mapped bases, the mode and the buffer between calls. SetMode and SetBuffer only
// prepare the path; SetMode leaves capture off, and Enable then starts the blocks that the stored
// mode needs. For mode 4 the buffer has to be set before Enable, because the bridge gets its
// address from g_sink.
constexpr uint32_t kTmc1 = 0xFC307000, kTmc2 = 0xFC322000, kReplicator = 0xFC31C000, kBridge = 0xFC302000;
// Memory-controller registers.
constexpr uint32_t kBufferSize = 0x004, kStatus = 0x00C, kReadData = 0x010, kWritePointer = 0x018,
                   kCaptureCtl = 0x020, kMode = 0x028, kLevel = 0x02C, kBusCtl = 0x110, kBufferLow = 0x118,
                   kBufferHigh = 0x11C, kFormatter = 0x304;
constexpr uint32_t kReady = 1u << 2, kCapture = 1u << 0;
constexpr uint32_t kModeCircular = 0, kModeHwFifo = 2;
constexpr uint32_t kFormatterNormal = 0x33, kManualFlush = 1u << 6, kStopOnFlush = 1u << 12;
constexpr uint32_t kBridgeControl = 0x30, kBridgeWindow = 0x34, kBridgeBuffer = 0x6C;
constexpr uint32_t kMaxMode = 4;

struct Sink {
  uint32_t tmc1, tmc2, replicator, bridge;  // virtual bases
  DALSYSMemObj mem[4];
  uint32_t mode;
  // Kept because the address is needed again on each mode 4 Enable: stopping the paths zeroes the
  // bridge's copy.
  uint32_t buffer, size;
  bool mapped;
};
Sink g_sink;

// One register update of a component between its unlock and lock.
void Write(uint32_t base, uint32_t off, uint32_t v) {
  kdss_unlock(base);
  out_dword(base + off, v);
  kdss_lock(base);
}
uint32_t Read(uint32_t base, uint32_t off) {
  kdss_unlock(base);
  uint32_t v = in_dword(base + off);
  kdss_lock(base);
  return v;
}
// Bits in clear go to 0 before set is ORed in, so bits outside both keep their value. A clear of 0
// only sets bits, and a set of 0 only clears them.
void Modify(uint32_t base, uint32_t off, uint32_t clear, uint32_t set) {
  kdss_unlock(base);
  out_dword(base + off, (in_dword(base + off) & ~clear) | set);
  kdss_lock(base);
}

bool Map() {
  if (g_sink.mapped) return true;
  g_sink.tmc1 = kdss_map_page(kTmc1, &g_sink.mem[0]);
  g_sink.tmc2 = kdss_map_page(kTmc2, &g_sink.mem[1]);
  g_sink.replicator = kdss_map_page(kReplicator, &g_sink.mem[2]);
  g_sink.bridge = kdss_map_page(kBridge, &g_sink.mem[3]);
  // True only when all four bases are nonzero, so no caller goes on to touch registers with a page
  // missing.
  g_sink.mapped = g_sink.tmc1 && g_sink.tmc2 && g_sink.replicator && g_sink.bridge;
  return g_sink.mapped;
}

// Stops capture in both controllers and detaches the bridge, but leaves g_sink.mode and the stored
// buffer alone, so a later Enable restarts the same mode.
void DisableAllPaths() {
  Modify(g_sink.tmc1, kCaptureCtl, kCapture, 0);
  Modify(g_sink.tmc2, kCaptureCtl, kCapture, 0);
  Modify(g_sink.bridge, kBridgeControl, 1u << 2, 0);
  Write(g_sink.bridge, kBridgeBuffer, 0);
}

// The second controller ready to take the FIFO's output into the buffer.
void PrepareSecond() {
  Modify(g_sink.tmc2, kCaptureCtl, kCapture, 0);
  Write(g_sink.tmc2, kMode, kModeCircular);
  Modify(g_sink.tmc2, kBusCtl, 0xFu << 8, 15u << 8);
  // The mask 0xF80 keeps bits 7 to 11, so the 15 just put in bits 8 to 11 survives while the low
  // seven bits become 2: 0xF00 turns into 0xF02.
  Write(g_sink.tmc2, kBusCtl, (Read(g_sink.tmc2, kBusCtl) & 0xF80u) | 2u);
  Write(g_sink.replicator, 0x004, 0xFF);  // second output blocked
}

DALResult SetMode(DalDeviceHandle*, uint32_t mode) {
  if (mode > kMaxMode || !Map()) return DAL_ERROR;
  // Capture stops before any mode register changes, and nothing here turns it on again; Enable has
  // to follow.
  DisableAllPaths();
  if (mode == 0) {
    Write(g_sink.tmc1, kMode, kModeCircular);
  } else {
    Write(g_sink.tmc1, kMode, kModeHwFifo);
    if (mode == 2) {
      Write(g_sink.replicator, 0x004, 0);  // both outputs
    } else {
      PrepareSecond();
      if (mode == 3) {
        Modify(g_sink.bridge, kBridgeControl, 0x3u, 1u);
        // Clears bits 2 to 17, puts 4096 there and sets bit 1, which together adds 0x4002 to the
        // register.
        Modify(g_sink.bridge, kBridgeWindow, 0xFFFFu << 2, 4096u << 2 | 1u << 1);
      } else if (mode == 4) {
        Write(g_sink.bridge, kBridgeBuffer, g_sink.buffer >> 3);
      }
    }
  }
  g_sink.mode = mode;
  return DAL_SUCCESS;
}

DALResult GetBuffer(DalDeviceHandle*, uint32_t* address, uint32_t* size) {
  if (!address || !size) return DAL_ERROR;
  *address = g_sink.buffer;
  *size = g_sink.size;
  return DAL_SUCCESS;
}

DALResult SetBuffer(DalDeviceHandle*, uint32_t address, uint32_t size) {
  if (!Map()) return DAL_ERROR;
  g_sink.buffer = address;
  g_sink.size = size;
  Write(g_sink.tmc2, kBufferLow, address);
  Write(g_sink.tmc2, kBufferHigh, 0);
  // A size of 0x1000 bytes is written as 0x400; a remainder below four bytes is dropped.
  Write(g_sink.tmc2, kBufferSize, size >> 2);  // in words
  return DAL_SUCCESS;
}

DALResult Enable(DalDeviceHandle*) {
  if (!Map()) return DAL_ERROR;
  Write(g_sink.tmc1, kFormatter, kFormatterNormal);
  Modify(g_sink.tmc1, kCaptureCtl, 0, kCapture);
  // DisableAllPaths wrote 0 here, so the address has to be restored. A SetBuffer made after
  // SetMode also reaches the bridge at this point. Address 0x80000000 is written as 0x10000000.
  if (g_sink.mode == 4) Write(g_sink.bridge, kBridgeBuffer, g_sink.buffer >> 3);
  if (g_sink.mode == 1 || g_sink.mode == 3 || g_sink.mode == 4) Modify(g_sink.tmc2, kCaptureCtl, 0, kCapture);
  if (g_sink.mode == 3) Modify(g_sink.bridge, kBridgeControl, 0, 1u << 2);
  return DAL_SUCCESS;
}

DALResult Disable(DalDeviceHandle*) {
  if (!Map()) return DAL_ERROR;
  DisableAllPaths();
  return DAL_SUCCESS;
}

DALResult ReadWords(DalDeviceHandle*, uint32_t* buffer, uint32_t words, uint32_t* count) {
  if (!buffer || !count || !Map()) return DAL_ERROR;
  uint32_t n = 0;
  kdss_unlock(g_sink.tmc1);
  while (n < words) {
    const uint32_t w = in_dword(g_sink.tmc1 + kReadData);
    // An all-ones word ends the read early, so the caller must take the number of valid words from
    // count.
    if (w == 0xFFFFFFFFu) break;
    buffer[n++] = w;
  }
  kdss_lock(g_sink.tmc1);
  *count = n;
  return DAL_SUCCESS;
}

DALResult Flush(DalDeviceHandle*, uint32_t flags) {
  if (!Map()) return DAL_ERROR;
  const uint32_t tmc = g_sink.tmc1;
  kdss_unlock(tmc);
  if (flags & TMC_FLUSH_STOP) out_dword(tmc + kFormatter, in_dword(tmc + kFormatter) | kStopOnFlush);
  out_dword(tmc + kFormatter, in_dword(tmc + kFormatter) | kManualFlush);
  HW_WAIT_OR_FATAL("kdss_tmc", "TMC not ready after flush at 0x%x in %d us", tmc,
                   (in_dword(tmc + kStatus) & kReady) != 0, HW_WAIT_POLL_US, HW_WAIT_BOUND_US);
  // The stop bit comes off again after the ready wait, so it applies to this flush only.
  out_dword(tmc + kFormatter, in_dword(tmc + kFormatter) & ~kStopOnFlush);
  // Without this flag the call can return while the flush bit is still set.
  if (flags & TMC_FLUSH_WAIT)
    HW_WAIT_OR_FATAL("kdss_tmc", "TMC flush at 0x%x not complete in %d us", tmc,
                     (in_dword(tmc + kFormatter) & kManualFlush) == 0, HW_WAIT_POLL_US, HW_WAIT_BOUND_US);
  kdss_lock(tmc);
  return DAL_SUCCESS;
}

DALResult Query(DalDeviceHandle*, uint32_t what, uint32_t* out) {
  if (!out || !Map()) return DAL_ERROR;
  if (what == TMC_QUERY_WRITE_POINTER) *out = Read(g_sink.tmc2, kWritePointer);
  else if (what == TMC_QUERY_LEVEL) *out = Read(g_sink.tmc1, kLevel);
  else return DAL_ERROR;
  return DAL_SUCCESS;
}

DALResult SetProperty(DalDeviceHandle*, uint32_t property, uint32_t value) {
  if (property != 2 || !Map()) return DAL_ERROR;
  Write(g_sink.bridge, kBridgeBuffer, value >> 3);
  return DAL_SUCCESS;
}

struct TmcDrv {
  DALDrvCtxt base;
  DALDevCtxt dev;
};
TmcDrv g_drv = {{nullptr, nullptr, 1, sizeof(DALDevCtxt), 0, 0}, {}};
DALClientCtxt g_client;
DALResult Attach(const char* name, DALDEVICEID, DalDeviceHandle** ph);
const DalTMCInterface kInterface = {
    {Attach, driver_slots::Detach, driver_slots::Zero, driver_slots::Zero, driver_slots::Open, driver_slots::Zero,
     driver_slots::Info<0x10000>, driver_slots::Power, driver_slots::SysRequest},
    SetMode, GetBuffer, SetBuffer, Enable, Disable, ReadWords, Flush, Query, SetProperty};
DALResult Attach(const char* name, DALDEVICEID, DalDeviceHandle** ph) {
  return driver_slots::AttachSharedNamed(name, &g_drv.base, &g_client, &kInterface.common, ph);
}

}  // namespace

const DALREG_DriverInfo DALTMC_DriverInfo = {Attach, 0, nullptr};
