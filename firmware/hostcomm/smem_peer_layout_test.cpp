// Shared-memory layouts the other processors wrote wrongly before this
// processor started: every bad offset, size or count stops the firmware on the
// fatal error that names it, never on an address outside the block. Then 300
// seeded random layouts in a full boot: each one boots or stops on a named
// fatal, and none crashes the host.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>

#include "boot_harness.h"
#include "firmware_test.h"
#include "hostcomm_test_support.h"
#include "peer_smem_layout.h"
#include "smem.h"
#include "smsm.h"

namespace {

using sim::smem::st16;
using sim::smem::st32;

uint8_t* block(sim::Chip& chip) {
  return static_cast<uint8_t*>(chip.memory().to_host(sim::kSharedMemBase, sim::kSharedMemSize));
}
uint8_t* target_info(sim::Chip& chip) {
  return static_cast<uint8_t*>(chip.memory().to_host(sim::smem::kTargInfo, 16));
}

// Where the application processor's layout puts things.
constexpr uint32_t kToc = sim::kSharedMemSize - 4096;
constexpr uint32_t kTocEntry0 = kToc + 32;  // the partition shared with host 0
constexpr uint32_t kPart0 = 0x80000;
constexpr uint32_t kPart0Size = 0xc0000;

uint8_t* entry(uint8_t* b, uint32_t item) {
  return b + sim::smem::kAllocTable + item * sim::smem::kEntryBytes;
}

struct FatalCase {
  const char* what;
  void (*damage)(sim::SmemPeer& apps, uint8_t* block, uint8_t* info);
  void (*body)();
  const char* fatal;
  bool check_values = false;  // the fatal's three values, below
  uint32_t values[3] = {0, 0, 0};
};

void alloc_dynamic() {
  smem_init();
  smem_alloc(200, 64);
}
void lookup_partition_item() {
  smem_init();
  smem_alloc_params_type p = {0, 300, 0, nullptr, 0};
  smem_get_addr_ex(&p);
}
void start_smsm() {
  smem_init();
  smsm_init();
}

const FatalCase kFatalCases[] = {
    {"heap free offset past the block",
     [](sim::SmemPeer&, uint8_t* b, uint8_t*) { st32(b + sim::smem::kHeapInfo + 4, 0x1FFFFC); },
     alloc_dynamic, "Invalid SMEM heap free offset 0x%X requested %d for %d"},
    {"heap free offset that wraps to the fixed items",
     [](sim::SmemPeer&, uint8_t* b, uint8_t*) { st32(b + sim::smem::kHeapInfo + 4, 0xFFFFFFF0u); },
     alloc_dynamic, "Invalid SMEM heap free offset 0x%X requested %d for %d"},
    {"allocated entry at a wild offset",
     [](sim::SmemPeer&, uint8_t* b, uint8_t*) {
       st32(entry(b, 200) + 4, 0xFFFFF000u);
       st32(entry(b, 200) + 8, 64);
       st32(entry(b, 200), 1);
     },
     alloc_dynamic, "Invalid SMEM offset 0x%X for memory %d of %d bytes."},
    {"allocated entry running past the block's end",
     [](sim::SmemPeer&, uint8_t* b, uint8_t*) {
       st32(entry(b, 200) + 4, sim::kSharedMemSize - 16);
       st32(entry(b, 200) + 8, 64);
       st32(entry(b, 200), 1);
     },
     alloc_dynamic, "Invalid SMEM offset 0x%X for memory %d of %d bytes."},
    {"target information naming a block of one page",
     [](sim::SmemPeer&, uint8_t*, uint8_t* info) { st32(info + 4, 4096); }, [] { smem_init(); },
     "Assertion DAL_SUCCESS == result failed"},
    {"target information naming a block off a page boundary",
     [](sim::SmemPeer&, uint8_t*, uint8_t* info) { st32(info + 8, sim::kSharedMemBase + 0x10); },
     [] { smem_init(); }, "Assertion DAL_SUCCESS == result failed"},
    {"partition cache line larger than a page",
     [](sim::SmemPeer&, uint8_t* b, uint8_t*) { st32(b + kTocEntry0 + 16, 0x80000000u); },
     [] { smem_init(); }, "SMEM Partition %d init failed with status 0x%x"},
    {"partition item whose padding exceeds its data area",
     [](sim::SmemPeer&, uint8_t* b, uint8_t*) {
       uint8_t* ih = b + kPart0 + 32;
       st16(ih, sim::smem::kCanary);
       st16(ih + 2, 300);
       st32(ih + 4, 16);
       st16(ih + 8, 0x40);
       st32(b + kPart0 + 12, 32 + 16 + 16);
     },
     lookup_partition_item, "Invalid SMEM item padding 0x%X of size 0x%X at location 0x%X", true,
     {0x40, 16, sim::kSharedMemBase + kPart0 + 32}},
    {"partition item with a broken canary after a sound one",
     [](sim::SmemPeer&, uint8_t* b, uint8_t*) {
       uint8_t* ih = b + kPart0 + 32;
       st16(ih, sim::smem::kCanary);
       st16(ih + 2, 1);  // the first item is not the one the start-up scan looks for
       st32(ih + 4, 16);
       st16(ih + 32, 0x1234);
       st32(b + kPart0 + 12, 32 + 2 * (16 + 16));
     },
     [] { smem_init(); }, "Invalid SMEM canary 0x%X at location 0x%X", true,
     {0x1234, sim::kSharedMemBase + kPart0 + 64, 0}},
    {"partition at offset 0",
     [](sim::SmemPeer&, uint8_t* b, uint8_t*) { st32(b + kTocEntry0, 0); }, [] { smem_init(); },
     "Assertion partition_offset > 0 failed", true, {}},
    {"partition in the table of contents' page",
     [](sim::SmemPeer&, uint8_t* b, uint8_t*) { st32(b + kTocEntry0, kToc); }, [] { smem_init(); },
     "Assertion partition_offset < smem_size - (4 * 1024) failed", true, {}},
    {"table of contents of another version",
     [](sim::SmemPeer&, uint8_t* b, uint8_t*) { st32(b + kToc + 4, 2); }, [] { smem_init(); },
     "Assertion (*(uint32*)(&toc->version)) == 1 failed", true, {}},
    {"table of contents with eight entries",
     [](sim::SmemPeer&, uint8_t* b, uint8_t*) { st32(b + kToc + 8, 8); }, [] { smem_init(); },
     "Assertion (*(uint32*)(&toc->num_entries)) <= 7 failed", true, {}},
    {"partition entry with first host 7",
     [](sim::SmemPeer&, uint8_t* b, uint8_t*) { st16(b + kTocEntry0 + 12, 7); }, [] { smem_init(); },
     "Assertion host0 < SMEM_NUM_HOSTS || host0 == SMEM_INVALID_HOST failed", true, {}},
    {"partition entry with second host 9",
     [](sim::SmemPeer&, uint8_t* b, uint8_t*) { st16(b + kTocEntry0 + 14, 9); }, [] { smem_init(); },
     "Assertion host1 < SMEM_NUM_HOSTS || host1 == SMEM_INVALID_HOST failed", true, {}},
    {"partition off a page boundary",
     [](sim::SmemPeer&, uint8_t* b, uint8_t*) { st32(b + kTocEntry0, kPart0 + 0x800); }, [] { smem_init(); },
     "Assertion ((unsigned int)hdr & 0x00000FFF) == 0 failed", true, {}},
    {"partition header without its identifier",
     [](sim::SmemPeer&, uint8_t* b, uint8_t*) { st32(b + kPart0, 0x54525025); }, [] { smem_init(); },
     "Assertion hdr->identifier == 0x54525024 failed", true, {}},
    {"partition header size off a page multiple",
     [](sim::SmemPeer&, uint8_t* b, uint8_t*) { st32(b + kPart0 + 8, kPart0Size - 0x800); }, [] { smem_init(); },
     "Assertion (size & 0x00000FFF) == 0 failed", true, {}},
    {"state-bit size information without this processor's entry",
     [](sim::SmemPeer& apps, uint8_t*, uint8_t*) {
       uint8_t* si = apps.alloc_item(sim::smem::kSmsmSizeInfo, 16, true);
       st32(si, 2);
       st32(si + 4, 2);
     },
     start_smsm, "smsm_init: size info of %d hosts and %d entries refused"},
    {"state-bit size information with more entries than there are",
     [](sim::SmemPeer& apps, uint8_t*, uint8_t*) {
       uint8_t* si = apps.alloc_item(sim::smem::kSmsmSizeInfo, 16, true);
       st32(si, 5);
       st32(si + 4, 0x40000001u);  // entries x hosts x 4 would wrap
     },
     start_smsm, "smsm_init: size info of %d hosts and %d entries refused"},
    {"state-bit size information of more hosts than the state bits carry",
     [](sim::SmemPeer& apps, uint8_t*, uint8_t*) {
       uint8_t* si = apps.alloc_item(sim::smem::kSmsmSizeInfo, 16, true);
       st32(si, 17);
       st32(si + 4, 17);
     },
     start_smsm, "Assertion info->num_hosts <= SMSM_HOSTS_MAX failed", true, {0, 0, 0}},
    {"state-bit size information of three hosts, this processor being the fourth",
     [](sim::SmemPeer& apps, uint8_t*, uint8_t*) {
       uint8_t* si = apps.alloc_item(sim::smem::kSmsmSizeInfo, 16, true);
       st32(si, 3);
       st32(si + 4, 3);
     },
     start_smsm, "smsm_init: size info of %d hosts and %d entries refused", true, {3, 3, 0}},
    {"state-bit entry past the six the size information gives",
     [](sim::SmemPeer& apps, uint8_t*, uint8_t*) {
       uint8_t* si = apps.alloc_item(sim::smem::kSmsmSizeInfo, 16, true);
       st32(si, 5);
       st32(si + 4, 6);
     },
     [] {
       start_smsm();
       smsm_state_set(6, 1);
     },
     "Assertion (uint32)entry < SMSM_NUM_ENTRIES && (uint32)entry < info->num_entries failed"},
};

const FatalCase* g_case = nullptr;

void run_fatal_case(sim::Chip& chip) {
  auto peer = std::make_unique<sim::SmemPeer>(0);
  sim::SmemPeer& apps = *peer;
  chip.add_peer(std::move(peer));
  apps.lay_out(true);
  apps.set_version(107, 0x20000);
  g_case->damage(apps, block(chip), target_info(chip));
  hostcomm_test::apps_peer() = &apps;
  hostcomm_test::scenario() = g_case->body;
  hostcomm_test::boot_kernel(chip);
  chip.run_until_idle();
  ASSERT_TRUE(chip.core().halted());
  EXPECT_EQ(chip.halt().message, g_case->fatal);
  if (g_case->check_values) {  // a message without conversions carries zeros
    EXPECT_EQ(chip.halt().args[0], g_case->values[0]);
    EXPECT_EQ(chip.halt().args[1], g_case->values[1]);
    EXPECT_EQ(chip.halt().args[2], g_case->values[2]);
  }
}

}  // namespace

TEST(SmemPeerLayout, BadValueStopsOnTheFatalErrorNamingIt) {
  for (const FatalCase& c : kFatalCases) {
    SCOPED_TRACE(c.what);
    g_case = &c;
    sim::testing::run_isolated(run_fatal_case);
  }
}

// --- Random layouts --------------------------------------------------------------------------

namespace {

// Items the firmware looks up or allocates while it boots.
constexpr uint16_t kItems[] = {3,   13,  14,  15,  16,  17,  18,  19,  20,  78,  79,  85,  107,
                               109, 110, 131, 333, 338, 339, 340, 341, 342, 343, 344, 405, 406,
                               407, 417, 419, 420, 422, 431, 451, 455, 463, 469, 477};

class Scrambler {
 public:
  Scrambler(uint32_t seed, sim::SmemPeer& apps, uint8_t* b, uint8_t* info)
      : rng_(seed), apps_(apps), b_(b), info_(info) {}

  // Items go in through the peer's own allocator while the layout is still
  // whole; the raw damage comes after.
  void run() {
    if (pick(3) == 0) fill_item();
    int n = 1 + pick(4);
    for (int i = 0; i < n; i++) mutate();
  }

 private:
  uint32_t pick(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng_); }
  uint32_t any() { return static_cast<uint32_t>(rng_()); }
  uint16_t item() { return kItems[pick(sizeof kItems / sizeof kItems[0])]; }
  // Plausible values near the edges most of the time, any value otherwise.
  uint32_t offset() {
    const uint32_t v[] = {0, 16, 8648, 0x7fff0, kPart0, kPart0 + 32, sim::kSharedMemSize - 8,
                          sim::kSharedMemSize, sim::kSharedMemSize - 4096, 0xFFFFF000u, 0x80000000u};
    return pick(4) == 0 ? any() : v[pick(sizeof v / sizeof v[0])];
  }
  uint32_t size() {
    const uint32_t v[] = {0, 4, 8, 16, 40, 88, 340, 2048, 2 * 1024, 2 * 8192, 4096, 0x10000, 0xFFFFFFF8u};
    return pick(4) == 0 ? any() : v[pick(sizeof v / sizeof v[0])];
  }

  // Counts and headers inside items the firmware reads.
  void fill_item() {
    switch (pick(4)) {
      case 3: {  // a channel table left from before the reset, with headers and FIFOs
        uint8_t* t = apps_.alloc_item(sim::smem::kChannelTable, sim::smem::kChannelTableBytes);
        if (!t) break;
        static const char* const kNames[] = {"sys_mon", "APPS_PYXA_DATA", "APPS_PYXA_CTRL", "OTHER"};
        for (uint32_t i = 1 + pick(3); i < 64; i += 1 + pick(16)) {
          uint8_t* e = t + i * sim::smem::kChannelEntryBytes;
          const char* name = kNames[pick(4)];
          std::memcpy(e, name, std::strlen(name));
          st32(e + 20, pick(4) ? i : any());
          st32(e + 24, pick(3) ? (pick(3) << 8 | (pick(4) ? 6 : pick(19))) : any());
          st32(e + 28, pick(3));
          uint8_t* h = apps_.alloc_item(sim::smem::kChannelHeaderBase + i, pick(3) ? 40 : 8 * (1 + pick(12)));
          if (h) st32(h + (pick(2) ? 0 : 20), pick(3) ? pick(7) : any());
          if (pick(2)) apps_.alloc_item(sim::smem::kChannelFifoBase + i, pick(2) ? 2048 : 8 * (1 + pick(600)));
        }
        break;
      }
      case 0: {
        uint8_t* si = apps_.alloc_item(sim::smem::kSmsmSizeInfo, 16, true);
        if (si) {
          st32(si, pick(2) ? pick(20) : any());
          st32(si + 4, pick(2) ? pick(20) : any());
        }
        break;
      }
      case 1: {
        uint8_t* t = apps_.alloc_item(sim::smem::kLoopbackTable, 44 * (1 + pick(4)), true);
        if (t)
          for (uint32_t i = 0; i < 44; i += 4) st32(t + i, pick(2) ? pick(8) : any());
        break;
      }
      default: {
        uint8_t* h = apps_.alloc_item(431, pick(2) ? 340 : 8 * (1 + pick(40)));
        if (h) {
          st32(h, sim::smem::kSmp2pId);
          st32(h + 4, pick(2) ? 0x101 : any());
          st32(h + 12, pick(2) ? pick(20) : any());
        }
      }
    }
  }

  void mutate() {
    switch (pick(8)) {
      case 0: {  // the target information
        const uint32_t sizes[] = {0, 4096, 12288, 0x100000, 0x1FF000, 0x1FFFFF};
        if (pick(2)) st32(info_ + 4, sizes[pick(6)]);
        if (pick(4) == 0) st32(info_ + 8, sim::kSharedMemBase + (pick(2) ? 0x10 : 0x1000));
        if (pick(8) == 0) st32(info_, any());
        break;
      }
      case 1: {  // the heap information
        const uint32_t field = pick(3) * 4;
        st32(b_ + sim::smem::kHeapInfo + field, field == 0 ? pick(3) : pick(2) ? offset() : size());
        break;
      }
      case 2: {  // an allocation-table entry
        uint8_t* e = entry(b_, item());
        st32(e + 4, offset());
        st32(e + 8, size());
        st32(e + 12, pick(3) == 0 ? (pick(2) ? 0xFC428000u : any()) : 0);
        st32(e, pick(4) ? 1 : any());
        break;
      }
      case 3: {  // the table of contents
        uint8_t* toc = b_ + kToc;
        switch (pick(5)) {
          case 0: st32(toc + pick(3) * 4, pick(2) ? any() : pick(9)); break;
          default: {
            uint8_t* e = toc + 32 + 48 * pick(3);
            const uint32_t field = pick(5);
            if (field < 2) st32(e + 4 * field, field == 0 ? offset() : size());
            if (field == 2) st16(e + 12 + 2 * pick(2), static_cast<uint16_t>(pick(10)));
            if (field >= 3) st32(e + 16, pick(2) ? any() : 1u << pick(14));
          }
        }
        break;
      }
      case 4: {  // a partition header
        uint8_t* h = b_ + kPart0;
        const uint32_t field = pick(4);
        st32(h + (field == 0 ? 0 : 4 + 4 * field), field == 0 ? any() : pick(2) ? offset() : size());
        break;
      }
      case 5: {  // an uncached item header at the partition's free offset
        uint8_t* h = b_ + kPart0;
        uint32_t free_u = sim::smem::ld32(h + 12);
        if (free_u > kPart0Size - 16) break;
        uint8_t* ih = h + free_u;
        uint32_t sz = pick(2) ? size() : 8 * pick(64);
        st16(ih, pick(6) ? sim::smem::kCanary : static_cast<uint16_t>(any()));
        st16(ih + 2, item());
        st32(ih + 4, sz);
        st16(ih + 8, static_cast<uint16_t>(pick(4) ? pick(8) : any()));
        st32(h + 12, pick(4) ? free_u + 16 + sz : any());
        break;
      }
      case 6: {  // a cached item header at the top of the partition
        uint8_t* h = b_ + kPart0;
        uint32_t sz = pick(2) ? size() : 32 * pick(16);
        uint8_t* ih = h + kPart0Size - 32;
        st16(ih, pick(6) ? sim::smem::kCanary : static_cast<uint16_t>(any()));
        st16(ih + 2, item());
        st32(ih + 4, sz);
        st16(ih + 8, static_cast<uint16_t>(pick(4) ? pick(32) : any()));
        st32(h + 16, kPart0Size - 32 - sz);
        break;
      }
      default: {  // any bytes over the fixed items and the allocation table
        uint32_t at = pick(sim::smem::kFixedEnd - 4);
        st32(b_ + at, any());
        break;
      }
    }
  }

  std::mt19937 rng_;
  sim::SmemPeer& apps_;
  uint8_t* b_;
  uint8_t* info_;
};

// One stop is the chip's, not the firmware's: a block that the target
// information places partly outside the chip's RAM cannot be mapped, which stops
// the core cleanly. Items in the secondary region (the resource-power processor's
// message RAM) are held to its 16 KB and never fault.
enum Outcome : uint8_t { kNotRun, kBooted, kNamedFatal, kBlockUnmapped, kOther };
constexpr uint32_t kSeeds = 300;
Outcome* g_outcomes = nullptr;  // shared with the forked children
uint32_t g_seed = 0;

void run_random_layout(sim::Chip& chip) {
  power_register_drivers();
  boot_harness::load_image(chip);
  sim::SmemPeer& apps = boot_harness::bring_up_shared_memory(chip);
  Scrambler(g_seed, apps, block(chip), target_info(chip)).run();
  const uint32_t block_base = sim::smem::ld32(target_info(chip) + 8);
  chip.boot(boot_harness::reset_entry);
  boot_harness::run_boot(chip);
  Outcome& out = g_outcomes[g_seed];
  if (!chip.core().halted()) {
    out = kBooted;
    return;
  }
  const sim::HaltInfo& h = chip.halt();
  if (h.file != "sim") {
    out = kNamedFatal;
  } else if (h.args[0] == block_base) {
    out = kBlockUnmapped;
  } else {
    out = kOther;
    ADD_FAILURE() << "seed " << g_seed << ": stopped on \"" << h.message << "\" at 0x" << std::hex
                  << h.args[0];
  }
}

}  // namespace

TEST(SmemPeerLayout, RandomLayoutsBootOrStopOnANamedFatal) {
  void* shared = mmap(nullptr, kSeeds, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  g_outcomes = static_cast<Outcome*>(shared);
  std::memset(g_outcomes, kNotRun, kSeeds);
  // SMEM_LAYOUT_SEED=n runs that seed alone (with SIM_NO_FORK=1, in this process).
  const char* only = std::getenv("SMEM_LAYOUT_SEED");
  if (only) {
    g_seed = static_cast<uint32_t>(std::atoi(only)) % kSeeds;
    sim::testing::run_isolated(run_random_layout);
    munmap(shared, kSeeds);
    return;
  }
  for (g_seed = 0; g_seed < kSeeds; g_seed++) {
    SCOPED_TRACE("seed " + std::to_string(g_seed));
    sim::testing::run_isolated(run_random_layout);
  }
  uint32_t count[5] = {};
  for (uint32_t s = 0; s < kSeeds; s++) count[g_outcomes[s]]++;
  std::printf("random layouts: %u booted, %u named fatal, %u block outside RAM, %u other, %u died\n",
              count[kBooted], count[kNamedFatal], count[kBlockUnmapped], count[kOther], count[kNotRun]);
  munmap(shared, kSeeds);
  EXPECT_EQ(count[kNotRun], 0u);  // a child that died never wrote its outcome
  // The layouts reach both ends: some still boot, many are refused.
  EXPECT_GT(count[kBooted], kSeeds / 10);
  EXPECT_GT(count[kNamedFatal], kSeeds / 4);
}

// A partition header naming a size past the block (found by the layout fuzz target,
// which crashed the application processor's side): the peer does not walk past the
// block either, but takes the partition as absent, as the firmware does.
FW_TEST(SmemPeerLayout, PartitionPastTheBlockIsAbsentOnBothSides) {
  power_register_drivers();
  boot_harness::load_image(chip);
  sim::SmemPeer& apps = boot_harness::bring_up_shared_memory(chip);
  st32(block(chip) + kPart0 + 8, 0x04050000);
  EXPECT_EQ(apps.find_item(sim::smem::kChannelTable), nullptr);
  chip.boot(boot_harness::reset_entry);
  boot_harness::run_boot(chip);
  ASSERT_FALSE(chip.core().halted()) << chip.halt().message;
  const int port = apps.open_port("APPS_PYXA_DATA", 6, 8192);
  ASSERT_GE(port, 0);
  EXPECT_TRUE(boot_harness::run_boot(chip, 19200 * 20) != sim::Core::Stop::Halted && apps.port_open(port));
}
