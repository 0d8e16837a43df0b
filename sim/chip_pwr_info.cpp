#include "chip_pwr_info.h"

#include "chip_memory.h"

namespace sim {

void build_chip_identity(AddressSpace& memory) {
  Register& revision = memory.reg(kChipHwRevision);
  revision.value = kChipHwRevisionDefault;
  revision.writable = 0;
  Register& version = memory.reg(kChipSocVersion);
  version.value = kChipSocVersionDefault;
  version.writable = 0;
}

}  // namespace sim
