// The stimulus-port allocator (device 0x0200014E): ports are 256-byte windows,
// handed out from 16-port blocks that are each one 4 KB mapping; a second,
// optional range serves clients that also need the port's DMA address.
#include "dal_props.h"
#include "driver_slots.h"
#include "kdss_drivers.h"

namespace {

// Hands out and takes back stimulus ports from two ranges under one lock. SpInit reads the ranges
// from properties and maps nothing; AllocPort takes the lowest free port of a block that is
// already open, or has OpenBlock map a new one. FreePort finds the block by virtual address and
// closes it once its last port is back. A range's block_map and the Block records must change
// together, which OpenBlock and CloseBlock do for callers that hold the lock.
constexpr uint32_t kPortBytes = 256;
constexpr uint32_t kBlockPorts = 16;
constexpr uint32_t kMaxBlocksPerRange = 32;  // one bit each in the range's block map
constexpr uint32_t kMaxBlocks = 2 * kMaxBlocksPerRange;

struct Range {
  uint32_t base_port;
  uint32_t blocks;     // 16-port blocks in the range
  uint32_t block_map;  // bit b: block b is mapped
};

struct Block {
  uint32_t first_port;
  bool used;
  // Equals 16 minus the bits set in port_map; AllocPort relies on it to know that a clear bit
  // exists.
  uint32_t free_ports;
  uint16_t port_map;  // bit i: port first + i is taken
  uint32_t virt;
  uint32_t range;
  DALSYSMemObj mem;
};

struct Allocator {
  uint32_t base_phys;
  Range range[2];  // 0 plain, 1 DMA
  Block block[kMaxBlocks];
  DALSYSSyncHandle lock;
  DALSYSSyncObj lock_obj;
  bool ready;
};
Allocator g_sp;

// A missing property gives fallback; found tells that apart from a property whose value is the
// same number.
uint32_t Prop(const DALSYSPropertyHandle& props, const char* name, uint32_t fallback, bool* found = nullptr) {
  DALSYSPropertyVar var;
  const bool ok = DALSYS_GetPropertyValue(&props, name, 0, &var) == DAL_SUCCESS;
  if (found) *found = ok;
  return ok ? var.Val.dwVal : fallback;
}

// Rounds up to whole blocks and caps at 32, the width of block_map: 17 ports give 2 blocks, 600
// give 32.
uint32_t BlocksFor(uint32_t ports) {
  const uint32_t blocks = (ports + kBlockPorts - 1) / kBlockPorts;
  return blocks > kMaxBlocksPerRange ? kMaxBlocksPerRange : blocks;
}

DALResult SpInit(DALDrvCtxt*) {
  g_sp = {};
  DALSYSPropertyHandle props;
  if (DALSYS_GetDALPropertyHandle(DALDEVICEID_STM_TRACE, &props) != DAL_SUCCESS) return DAL_ERROR;
  bool found = false;
  g_sp.base_phys = Prop(props, "stm_sp_base_addr", 0, &found);
  if (!found) return DAL_ERROR;
  g_sp.range[0] = {Prop(props, "stm_base_port", 0), BlocksFor(Prop(props, "stm_num_ports", 0)), 0};
  bool dma = false;
  const uint32_t dma_base = Prop(props, "stm_base_port_dma", 0, &dma);
  // Without the DMA base port the range keeps 0 blocks, and AllocPort then refuses requests for a
  // DMA address.
  if (dma) g_sp.range[1] = {dma_base, BlocksFor(Prop(props, "stm_num_ports_dma", 0)), 0};
  if (DALSYS_SyncCreate(DALSYS_SYNC_ATTR_RESOURCE, &g_sp.lock, &g_sp.lock_obj) != DAL_SUCCESS) return DAL_ERROR;
  g_sp.ready = true;
  return DAL_SUCCESS;
}

Block* OpenBlock(uint32_t r) {
  Range& range = g_sp.range[r];
  uint32_t b = 0;
  while (b < range.blocks && (range.block_map >> b & 1u)) ++b;
  if (b == range.blocks) return nullptr;
  Block* rec = nullptr;
  for (Block& k : g_sp.block)
    if (!k.used) {
      rec = &k;
      break;
    }
  if (!rec) return nullptr;
  const uint32_t first = range.base_port + kBlockPorts * b;
  // One mapping serves all 16 ports only if this address is 4 KB aligned, as 16 * 256 bytes fill
  // the page. Nothing is recorded until the mapping succeeds, so a failure leaves the record
  // unused.
  const uint32_t virt = kdss_map_page(g_sp.base_phys + first * kPortBytes, &rec->mem);
  if (!virt) return nullptr;
  range.block_map |= 1u << b;
  rec->used = true;
  rec->first_port = first;
  rec->free_ports = kBlockPorts;
  rec->port_map = 0;
  rec->virt = virt;
  rec->range = r;
  return rec;
}

void CloseBlock(Block& rec) {
  Range& range = g_sp.range[rec.range];
  // Turns the first port back into its block number: first port 48 in a range based at 32 is block
  // 1.
  range.block_map &= ~(1u << ((rec.first_port - range.base_port) / kBlockPorts));
  rec.used = false;
}

DALResult AllocPort(DalDeviceHandle*, uint32_t* virt, uint32_t* dma_phys) {
  if (!g_sp.ready || !virt) return DAL_ERROR;
  const uint32_t r = dma_phys ? 1 : 0;
  if (g_sp.range[r].blocks == 0) return DAL_ERROR;
  DALSYS_SyncEnter(g_sp.lock);
  Block* rec = nullptr;
  for (Block& k : g_sp.block)
    if (k.used && k.range == r && k.free_ports) {
      rec = &k;
      break;
    }
  if (!rec) rec = OpenBlock(r);
  if (!rec) {
    DALSYS_SyncLeave(g_sp.lock);
    return DAL_ERROR;
  }
  uint32_t i = 0;
  while (rec->port_map >> i & 1u) ++i;
  rec->port_map = static_cast<uint16_t>(rec->port_map | 1u << i);
  --rec->free_ports;
  const uint32_t port = rec->first_port + i;
  *virt = rec->virt + i * kPortBytes;
  // Bits 17..23 of the address are replaced by the low 7 bits of the port number: port 32 puts
  // 0x400000 there.
  if (dma_phys) *dma_phys = ((g_sp.base_phys + port * kPortBytes) & ~(0x7Fu << 17)) | (port & 0x7Fu) << 17;
  DALSYS_SyncLeave(g_sp.lock);
  return DAL_SUCCESS;
}

DALResult FreePort(DalDeviceHandle*, uint32_t virt) {
  if (!g_sp.ready) return DAL_ERROR;
  DALSYS_SyncEnter(g_sp.lock);
  DALResult result = DAL_ERROR;
  // Both ranges are searched, and an address inside a port's window counts as that port: offset
  // 0x1FF into a block is port index 1.
  for (Block& k : g_sp.block) {
    if (!k.used || virt < k.virt || virt >= k.virt + kBlockPorts * kPortBytes) continue;
    const uint32_t i = (virt - k.virt) / kPortBytes;
    if (!(k.port_map >> i & 1u)) break;  // not taken: nothing to give back
    k.port_map = static_cast<uint16_t>(k.port_map & ~(1u << i));
    if (++k.free_ports == kBlockPorts) CloseBlock(k);
    result = DAL_SUCCESS;
    break;
  }
  DALSYS_SyncLeave(g_sp.lock);
  return result;
}

// Enabling the ports brings up the path behind them: the macrocell's configuration
// (programmed at its first attach) switched on, and the funnels passing its ports.
DALResult Enable(DalDeviceHandle*, uint32_t) {
  if (!g_sp.ready) return DAL_ERROR;
  DalDeviceHandle* stm = nullptr;
  DalDeviceHandle* funnel = nullptr;
  if (DAL_DeviceAttach(DALDEVICEID_STM_CONFIG, &stm) != DAL_SUCCESS ||
      DalSTMCfg_Control(stm, STM_CTRL_ENABLE, 1) != DAL_SUCCESS)
    return DAL_ERROR;
  return DAL_DeviceAttach(DALDEVICEID_TFUNNEL, &funnel);
}

struct SpDrv {
  DALDrvCtxt base;
  DALDevCtxt dev;
};
SpDrv g_drv = {{SpInit, nullptr, 1, sizeof(DALDevCtxt), 0, 0}, {}};
DALClientCtxt g_client;
DALResult Attach(const char*, DALDEVICEID id, DalDeviceHandle** ph);
// Enable sits in the slot where the configuration device has driver_slots::Open, so opening this
// device is what brings the path up.
const DalSTMTraceInterface kInterface = {
    {Attach, driver_slots::Detach, driver_slots::Zero, driver_slots::Zero, Enable, driver_slots::Zero,
     driver_slots::Info<DAL_STM_TRACE_VERSION>, driver_slots::Power, driver_slots::SysRequest},
    AllocPort, FreePort};
DALResult Attach(const char*, DALDEVICEID id, DalDeviceHandle** ph) {
  return driver_slots::AttachShared(id, &g_drv.base, &g_client, &kInterface.common, ph);
}
const DALDEVICEID kIds[] = {DALDEVICEID_STM_TRACE};

}  // namespace

const DALREG_DriverInfo DALSTMTrace_DriverInfo = {Attach, 1, kIds};

uint32_t kdss_stm_sp_blocks(void) {
  uint32_t n = 0;
  for (const Block& k : g_sp.block) n += k.used ? 1 : 0;
  return n;
}
