#include "chip_pwr_info.h"

#include "chip_memory.h"

namespace sim {

void ChipIdentity::build() {
  Register& revision = memory_.reg(kChipHwRevision);
  revision.value = kChipHwRevisionDefault;
  revision.writable = 0;
  Register& version = memory_.reg(kChipSocVersion);
  version.value = kChipSocVersionDefault;
  version.writable = 0;
  // 32 KB: the debug-permission words at 0x6024 and 0x6028 lie in it too.
  memory_.add_registers("security_ctl", kSecurityCtlBase, 0x8000);
  // A read completes at once: the busy bit never shows.
  memory_.reg(kStrapControl).on_write = [this](uint32_t old, uint32_t written) {
    if (!(written & (1u << 5)) || !(written & (1u << 9)) || (old & (1u << 9))) return;
    uint32_t access = memory_.hw_value(kStrapAccess);
    auto it = internal_.find(static_cast<uint16_t>(access & 0xffff));
    uint32_t value = it == internal_.end() ? 0 : it->second;
    memory_.hw_set(kStrapAccess, (access & 0xffff) | value << 16);
    ++reads_;
  };
}

}  // namespace sim
