// Chip information (device 0x0200006F) and platform information (device 0x02000139):
// what the firmware runs on, decoded once at the first attach and read-only after.
#include "chip_info.h"

#include <cstring>

#include "chip_io.h"
#include "dal_chipinfo.h"
#include "dal_glbctxt.h"
#include "dal_props.h"
#include "dalsys.h"
#include "driver_slots.h"
#include "hwio.h"

namespace {

// --- Chip tables (ours: the part numbers, ids, names, families and modem words) ---------
struct PartRow {
  // Raw part number as ChipInfoStart extracts it from the revision register.
  uint32_t part;
  uint32_t chip_id;
};
struct ChipIdRow {
  uint32_t chip_id;
  // Index into kDescriptions, so the order of that table must not change without changing these
  // numbers.
  uint32_t row;
};
struct DescriptionRow {
  const char* name;
  uint32_t family;
  uint32_t modem;
};
constexpr uint32_t kPartRows = 53;
// Used as the array size: too many initialisers fail to compile, while missing ones leave zero
// rows. The same holds for kChipIdRows, so adjust both counts together with their tables.
constexpr uint32_t kChipIdRows = 54;
constexpr uint32_t kFamilyIdLimit = 225;  // chip ids from here on have family 0

// Chip ids cannot be computed from part numbers, because 0x07E0 stands where 0x071A would be. A
// lookup takes two steps: part 0x0705 gives chip id 105, kChipIds maps 105 to row 3, and row 3 is
// SELVARN-PLUS with family 34 and modem word 255.
const PartRow kPartNumbers[kPartRows] = {
    {0x0700, 100}, {0x0701, 101}, {0x0702, 102}, {0x0703, 103}, {0x0704, 104}, {0x0705, 105},
    {0x0706, 106}, {0x0707, 107}, {0x0708, 108}, {0x0709, 109}, {0x070A, 110}, {0x070B, 111},
    {0x070C, 112}, {0x070D, 113}, {0x070E, 114}, {0x070F, 115}, {0x0710, 116}, {0x0711, 117},
    {0x0712, 118}, {0x0713, 119}, {0x0714, 120}, {0x0715, 121}, {0x0716, 122}, {0x0717, 123},
    {0x0718, 124}, {0x0719, 125}, {0x07E0, 126}, {0x071B, 127}, {0x071C, 128}, {0x071D, 129},
    {0x071E, 130}, {0x071F, 131}, {0x0720, 132}, {0x0721, 133}, {0x0722, 134}, {0x0723, 135},
    {0x0724, 136}, {0x0725, 137}, {0x0726, 138}, {0x0727, 139}, {0x0728, 140}, {0x0729, 141},
    {0x072A, 142}, {0x072B, 143}, {0x072C, 144}, {0x072D, 145}, {0x072E, 146}, {0x072F, 147},
    {0x0730, 148}, {0x0731, 149}, {0x0732, 150}, {0x0733, 151}, {0x0734, 230},
};
// Ids 152 and 153 have no entry in kPartNumbers, so only the override property can select them. Id
// 230 is absent here and is described by row 0.
const ChipIdRow kChipIds[kChipIdRows] = {
    {100, 2}, {101, 3}, {102, 4}, {103, 5}, {104, 2}, {105, 3},
    {106, 4}, {107, 5}, {108, 2}, {109, 3}, {110, 4}, {111, 5},
    {112, 2}, {113, 3}, {114, 4}, {115, 5}, {116, 2}, {117, 3},
    {118, 4}, {119, 5}, {120, 2}, {121, 3}, {122, 4}, {123, 5},
    {124, 2}, {125, 3}, {126, 1}, {127, 5}, {128, 2}, {129, 3},
    {130, 4}, {131, 5}, {132, 2}, {133, 3}, {134, 4}, {135, 5},
    {136, 2}, {137, 3}, {138, 4}, {139, 5}, {140, 2}, {141, 3},
    {142, 4}, {143, 5}, {144, 2}, {145, 3}, {146, 4}, {147, 5},
    {148, 2}, {149, 3}, {150, 4}, {151, 5}, {152, 2}, {153, 3},
};
// Row 0 is the unknown chip.
const DescriptionRow kDescriptions[] = {
    {"UNKNOWN", 0, 0},         {"SELVARN", 32, 255},     {"SELVARN-LITE", 33, 0},
    {"SELVARN-PLUS", 34, 255}, {"KVT-MODEM", 35, 0x0F}, {"KVT-AUTO", 36, 0x03},
};
constexpr uint32_t kDescriptionRows = sizeof kDescriptions / sizeof kDescriptions[0];

// Returns 0 for a part that is not in the table. ChipInfoStart takes that 0 as the signal to look
// for an override, so no real chip may be given id 0.
uint32_t ChipIdOfPart(uint32_t part) {
  for (const PartRow& r : kPartNumbers)
    if (r.part == part) return r.chip_id;
  return 0;
}
// Never fails: an id at or past the limit, an id not listed and a row index outside the table all
// end at row 0. The reference points into a constant table and stays valid.
const DescriptionRow& Description(uint32_t chip_id) {
  if (chip_id < kFamilyIdLimit)
    for (const ChipIdRow& r : kChipIds)
      if (r.chip_id == chip_id && r.row < kDescriptionRows) return kDescriptions[r.row];
  return kDescriptions[0];
}
uint32_t FamilyOf(uint32_t chip_id) { return chip_id < kFamilyIdLimit ? Description(chip_id).family : 0; }

// --- Chip information --------------------------------------------------------------------
struct ChipRecord {
  uint32_t chip_id;
  uint32_t family;
  // Major version in the upper 16 bits and minor in the lower, so version 1.3 is 0x10003.
  uint32_t version;
  uint32_t raw_version;
  uint32_t raw_part;
  uint32_t modem;
  // The longest name in the table has 12 characters, which leaves room for the terminator.
  char name[16];
  // Null when the HWIO device could not be attached; MapBase and ChipInfoStop both test for that.
  DalDeviceHandle* hwio;
};
// The single record behind every chip-information handle. The getters only read it, so it must be
// filled before they are called.
ChipRecord g_chip;

// A missing property is not reported to the caller, who sees only the fallback.
uint32_t Prop(const DALSYSPropertyHandle& props, const char* name, uint32_t fallback) {
  DALSYSPropertyVar var;
  return DALSYS_GetPropertyValue(&props, name, 0, &var) == DAL_SUCCESS ? var.Val.dwVal : fallback;
}
// The mask applies before the shift, so it is given in register position: mask 0xFF00 with shift 8
// turns 0x0103 into 1. A missing mask yields 0. The & 31 keeps the shift count below the word
// width, beyond which the result is undefined.
uint32_t Field(uint32_t value, const DALSYSPropertyHandle& props, const char* mask, const char* shift) {
  return (value & Prop(props, mask, 0)) >> (Prop(props, shift, 0) & 31);
}
// Without HWIO, or when the mapping fails, the physical address itself is returned and the
// register is read there.
uint32_t MapBase(DalDeviceHandle* hwio, uint32_t phys) {
  uint32_t virt = 0;
  if (!hwio || DalHWIO_MapRegionAtBase(hwio, phys, &virt) != DAL_SUCCESS) return phys;
  return virt;
}

DALResult ChipInfoStart(DALDrvCtxt*) {
  // Besides dropping old values, this zeroes the name buffer, which the bounded copy below relies
  // on for its terminator.
  g_chip = {};
  DALSYSPropertyHandle props;
  if (DALSYS_GetDALPropertyHandle(DALDEVICEID_CHIPINFO_DEVICE, &props) != DAL_SUCCESS) return DAL_ERROR;
  // Losing HWIO does not fail the start, whereas a missing property table does, since the register
  // addresses come from it.
  if (DAL_DeviceAttach(DALDEVICEID_HWIO, &g_chip.hwio) != DAL_SUCCESS) g_chip.hwio = nullptr;
  // Only the base is mapped; the offset is added to whichever address MapBase returns.
  uint32_t rev_reg = MapBase(g_chip.hwio, Prop(props, "HWREVNUM_PHYS_ADDR", 0)) + Prop(props, "HWREVNUM_OFFSET", 0);
  uint32_t ver_reg =
      MapBase(g_chip.hwio, Prop(props, "SOC_HW_VERSION_PHYS_ADDR", 0)) + Prop(props, "SOC_HW_VERSION_OFFSET", 0);
  uint32_t r = in_dword(rev_reg);
  uint32_t v = in_dword(ver_reg);
  uint32_t major = Field(v, props, "MAJOR_VERSION_BMSK", "MAJOR_VERSION_SHFT");
  uint32_t minor = Field(v, props, "MINOR_VERSION_BMSK", "MINOR_VERSION_SHFT");
  // A major version of 0 is reported as 1: register value 0x0007 becomes 0x10007. The minor field
  // must fit in 16 bits or it would spill into the major half.
  g_chip.version = (major ? major : 1) << 16 | minor;
  g_chip.raw_version = Field(r, props, "VERSION_ID_BMSK", "VERSION_ID_SHFT");
  // Kept as read, even if the chip id later comes from the override.
  g_chip.raw_part = Field(r, props, "PARTNUM_BMSK", "PARTNUM_SHFT");
  g_chip.chip_id = ChipIdOfPart(g_chip.raw_part);
  DALSYSPropertyVar var;
  // The override applies only to unknown parts; a part found in the table ignores the property.
  // Without either, the id stays 0 and the chip is described as UNKNOWN.
  if (g_chip.chip_id == 0 && DALSYS_GetPropertyValue(&props, "ChipIdOverride", 0, &var) == DAL_SUCCESS)
    g_chip.chip_id = var.Val.dwVal;
  // Must follow the override, so that name, family and modem word describe the final id.
  const DescriptionRow& row = Description(g_chip.chip_id);
  g_chip.family = FamilyOf(g_chip.chip_id);
  g_chip.modem = row.modem;
  // Copies at most 15 characters, leaving the last zero byte in place.
  std::strncpy(g_chip.name, row.name, sizeof g_chip.name - 1);
  return DAL_SUCCESS;
}
DALResult ChipInfoStop(DALDrvCtxt*) {
  if (g_chip.hwio) DalDevice_Close(g_chip.hwio);
  return DAL_SUCCESS;
}

// Gives the scalar getters one common null check; nothing is written when it fails.
DALResult Out(uint32_t* out, uint32_t value) {
  if (!out) return DAL_ERROR;
  *out = value;
  return DAL_SUCCESS;
}
DALResult GetChipVersion(DalDeviceHandle*, uint32_t* v) { return Out(v, g_chip.version); }
DALResult GetRawChipVersion(DalDeviceHandle*, uint32_t* v) { return Out(v, g_chip.raw_version); }
DALResult GetChipId(DalDeviceHandle*, uint32_t* v) { return Out(v, g_chip.chip_id); }
DALResult GetRawChipId(DalDeviceHandle*, uint32_t* v) { return Out(v, g_chip.raw_part); }
DALResult GetChipFamily(DalDeviceHandle*, uint32_t* v) { return Out(v, g_chip.family); }
DALResult GetModemSupport(DalDeviceHandle*, uint32_t* v) { return Out(v, g_chip.modem); }
// A short buffer truncates the name and still succeeds: size 4 yields "SEL" for SELVARN. Refusing
// size 0 also keeps size - 1 from wrapping around.
DALResult GetChipIdString(DalDeviceHandle*, char* buffer, uint32_t size) {
  if (!buffer || size == 0) return DAL_ERROR;
  std::strncpy(buffer, g_chip.name, size - 1);
  buffer[size - 1] = '\0';
  return DAL_SUCCESS;
}

// The 1 and sizeof(DALDevCtxt) in the initialisers below match the single dev member, so change
// them together.
struct OneDeviceDrv {
  DALDrvCtxt base;
  DALDevCtxt dev;
};
OneDeviceDrv g_chip_drv = {{ChipInfoStart, ChipInfoStop, 1, sizeof(DALDevCtxt), 0, 0}, {}};
DALClientCtxt g_chip_client;
// Declared ahead because the interface table and the attach function refer to each other.
DALResult ChipInfoAttach(const char*, DALDEVICEID id, DalDeviceHandle** ph);
// Entries are matched by position. Most getters share one signature, so the compiler would not
// notice two of them swapped.
const DalChipInfoInterface kChipInfoInterface = {
    {ChipInfoAttach, driver_slots::Detach, driver_slots::Zero, driver_slots::Zero, driver_slots::Open,
     driver_slots::Zero, driver_slots::Info<0x10000>, driver_slots::Power, driver_slots::SysRequest},
    GetChipVersion, GetRawChipVersion, GetChipId, GetRawChipId, GetChipIdString, GetChipFamily, GetModemSupport};
DALResult ChipInfoAttach(const char*, DALDEVICEID id, DalDeviceHandle** ph) {
  return driver_slots::AttachShared(id, &g_chip_drv.base, &g_chip_client, &kChipInfoInterface.common, ph);
}
const DALDEVICEID kChipInfoIds[] = {DALDEVICEID_CHIPINFO_DEVICE};

// --- Platform information ----------------------------------------------------------------
struct PlatformBlock {
  // The size of 44 bytes leaves 32 for this header and 12 for the three words. Other processors
  // use the same layout, so fields cannot be moved or added on one side alone.
  DALGLB_HEADER header;
  uint32_t type, version, third;
};
static_assert(sizeof(PlatformBlock) == 44, "the shared platform block is 44 bytes");

struct PlatformRecord {
  uint32_t type, version, third;
  // Stays null if no block was found and none could be allocated; the readers use the copied words
  // and never follow it.
  PlatformBlock* block;
};
PlatformRecord g_platform;

DALResult PlatformStart(DALDrvCtxt*) {
  g_platform = {};
  DALGLBCTXT_Init();
  void* found = nullptr;
  // An existing block wins outright: its words are copied and the override properties are not
  // consulted.
  if (DALGLBCTXT_FindCtxt("DAL_PLATFORM_INFO", &found) == DAL_SUCCESS) {
    g_platform.block = static_cast<PlatformBlock*>(found);
    g_platform.type = g_platform.block->type;
    g_platform.version = g_platform.block->version;
    g_platform.third = g_platform.block->third;
    return DAL_SUCCESS;
  }
  // Both overrides are optional; a board without them is type 0, version 1.0 (the
  // device has no property table at all in this configuration).
  g_platform.version = 0x10000;
  DALSYSPropertyHandle props;
  DALSYSPropertyVar var;
  if (DALSYS_GetDALPropertyHandle(DALDEVICEID_PLATFORMINFO, &props) == DAL_SUCCESS) {
    if (DALSYS_GetPropertyValue(&props, "PlatformInfoTypeOverride", 0, &var) == DAL_SUCCESS)
      g_platform.type = var.Val.dwVal;
    if (DALSYS_GetPropertyValue(&props, "PlatformInfoVersionOverride", 0, &var) == DAL_SUCCESS)
      g_platform.version = var.Val.dwVal;
  }
  void* block = nullptr;
  // Publishes the result under the name searched for above. If allocation fails the start still
  // succeeds, and the values are then known only through this device. The third word is 0 on this
  // path.
  if (DALGLBCTXT_AllocCtxt("DAL_PLATFORM_INFO", sizeof(PlatformBlock), &block) == DAL_SUCCESS) {
    g_platform.block = static_cast<PlatformBlock*>(block);
    g_platform.block->type = g_platform.type;
    g_platform.block->version = g_platform.version;
    g_platform.block->third = g_platform.third;
  }
  return DAL_SUCCESS;
}

DALResult ReadPlatformType(DalDeviceHandle*, uint32_t* type) { return Out(type, g_platform.type); }
// The caller must provide room for three words; only a null pointer can be detected here.
DALResult ReadPlatformRecord(DalDeviceHandle*, uint32_t* record) {
  if (!record) return DAL_ERROR;
  record[0] = g_platform.type;
  record[1] = g_platform.version;
  record[2] = g_platform.third;
  return DAL_SUCCESS;
}
DALResult NoOperation(DalDeviceHandle*) { return DAL_SUCCESS; }
// Accepts every request without reading its input or writing its output, so success does not mean
// that data was returned.
DALResult PlatformSysRequest(DalDeviceHandle*, uint32_t, const void*, uint32_t, void*, uint32_t, uint32_t*) {
  return DAL_SUCCESS;
}

// Has no stop function, as PlatformStart keeps no device handle that would need closing.
OneDeviceDrv g_platform_drv = {{PlatformStart, nullptr, 1, sizeof(DALDevCtxt), 0, 0}, {}};
DALClientCtxt g_platform_client;
DALResult PlatformAttach(const char*, DALDEVICEID id, DalDeviceHandle** ph);
const DalPlatformInfoInterface kPlatformInterface = {
    {PlatformAttach, driver_slots::Detach, driver_slots::Zero, driver_slots::Zero, driver_slots::Open,
     driver_slots::Zero, driver_slots::Info<0x10000>, driver_slots::Power, PlatformSysRequest},
    ReadPlatformType, ReadPlatformRecord, NoOperation};
DALResult PlatformAttach(const char*, DALDEVICEID id, DalDeviceHandle** ph) {
  // Passing the address of the common part works because it is the first member: the inline
  // wrappers cast the handle's table pointer back to the full interface.
  return driver_slots::AttachShared(id, &g_platform_drv.base, &g_platform_client, &kPlatformInterface.common, ph);
}
const DALDEVICEID kPlatformIds[] = {DALDEVICEID_PLATFORMINFO};

}  // namespace

// The 1 must equal the number of entries in the id list, here and in the next line.
const DALREG_DriverInfo DALChipInfo_DriverInfo = {ChipInfoAttach, 1, kChipInfoIds};
const DALREG_DriverInfo DALPlatformInfo_DriverInfo = {PlatformAttach, 1, kPlatformIds};

// A failed attach and a real type 0 both return 0, so callers cannot tell them apart.
uint32_t platform_info_type(void) {
  DalDeviceHandle* h = nullptr;
  uint32_t type = 0;
  if (DAL_DeviceAttach(DALDEVICEID_PLATFORMINFO, &h) == DAL_SUCCESS) DalPlatformInfo_ReadPlatformType(h, &type);
  return type;
}
