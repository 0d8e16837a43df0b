// The memory-utility suite: the system heap's malloc, calloc and realloc, and on
// a 128 KB heap of its own the heap engine's block reuse, merging of free
// neighbours, cleared metadata and integrity checks. An integrity test installs
// the heap's assertion hook for its own task only, so the corrupt block it made
// is reported to the test instead of stopping the firmware; the hook is cleared
// on every exit.
#include <cstdlib>
#include <cstring>

#include "fw_malloc.h"
#include "memheap.h"
#include "msg_const.h"
#include "oru.h"
#include "tf_kvt_shared.h"
#include "tf_suite_seams.h"

namespace {

#define KVT(...) DalTF_Printf(TF_PRINTF_RESERVED, __VA_ARGS__)
#define KVT_MSG(fmt, ...)                                                                   \
  do {                                                                                      \
    static const msg_const_record kDesc = {static_cast<uint16_t>(__LINE__), 0, 0x8, fmt,    \
                                           "services_daltf_utils_tests"};                   \
    msg_send_sprintf(&kDesc, __VA_ARGS__);                                                  \
  } while (0)

constexpr uint32_t kHeapBytes = 0x20000;
constexpr uint32_t kMaxSize = 65536;
constexpr uint32_t kRandomSlots = 512;
constexpr uint16_t kNoCode = 0xFFFF;

mem_heap_type g_heap;
alignas(16) uint8_t g_heap_mem[kHeapBytes];

struct Capture {
  volatile uint16_t code;
  ORU_TCB* task;
};
Capture g_capture;


struct RandomTable {
  void* blocks[kRandomSlots];
  uint32_t count;
  bool initialised;
};
RandomTable g_random;

void heap_failed(mem_heap_type*, size_t size) { KVT_MSG("DALTF heap failed to allocate %d bytes ", static_cast<int>(size)); }

// The random pair keeps the test heap between runs; any other heap test takes
// it over and the pair starts afresh.
void init_heap(bool for_random = false) {
  if (!for_random && g_random.initialised) {
    mem_deinit_heap(&g_heap);
    g_random.initialised = false;
  }
  KVT("[KVT]Calling mem_init_heap");
  std::memset(&g_heap, 0, sizeof g_heap);
  mem_init_heap(&g_heap, g_heap_mem, kHeapBytes, heap_failed);
}
void deinit_heap() {
  mem_deinit_heap(&g_heap);
  std::memset(g_heap_mem, 0, 64);
}

struct CodeOf {
  const char* text;
  uint16_t code;
};
const CodeOf kCodes[] = {
    {"!(INTEGRITY_CHECK_ON_USED_HEADER(heap_ptr->magic_num_used,pblk))", 0},
    {"!(INTEGRITY_CHECK_ON_USED_HEADER(heap_ptr->magic_num_used, pblk))", 0},
    {"!INTEGRITY_CHECK_ON_FREE_HEADER(heap_ptr->magic_num_free, pblk)", 0},
    {"!theBlock->free_flag", 1},
    {"FRD_OFFSET_CHECK(theBlock, heap_ptr)", 2},
    {"BOUNDARY_CHECK(theBlock, heap_ptr)", 3},
    {"theBlock->forw_offset >= sizeof(freeBlockList)", 4},
    {"theBlock->extra < kMinChunkSize", 5},
    {"!(OVERFLOW_CHECK(elt_count, elt_size))", 6},
};

// Only the integrity test's own task is answered; any other task's failure goes
// on to the fatal error.
int assert_callback(const char* condition) {
  KVT("[KVT]ERR_FATAL_CALLBACK : %s", condition);
  if (oru_self() != g_capture.task) return 0;
  for (const CodeOf& c : kCodes)
    if (std::strcmp(c.text, condition) == 0) g_capture.code = c.code;
  return 1;
}

// The hook for the duration of one integrity test: set on construction, cleared
// on every way out.
struct HookScope {
  HookScope() {
    g_capture.code = kNoCode;
    g_capture.task = oru_self();
    mem_heap_set_assert_hook(assert_callback);
  }
  ~HookScope() { mem_heap_clear_assert_hook(); }
};

mem_block_header_type* header_of(void* p) {
  return reinterpret_cast<mem_block_header_type*>(static_cast<uint8_t*>(p) - sizeBlockHeader);
}
// The used block's guard halfword, by the heap's rule.
uint16_t used_guard(const mem_heap_type& heap, const mem_block_header_type* b) {
  const uint16_t h1 = static_cast<uint16_t>(b->extra | (b->flags << 8));
  return static_cast<uint16_t>(h1 ^ (b->forw_offset & 0xFFFF) ^ (b->forw_offset >> 16) ^ heap.magic_num_used);
}

bool count_ok(uint32_t argc, uint32_t want) {
  if (argc == want) return true;
  KVT("[KVT]#of input parameters incorrect: exp %d, got %d", static_cast<int>(want), static_cast<int>(argc));
  return false;
}
bool in_range(const char* s) {
  const long v = std::strtol(s, nullptr, 10);
  return v >= 0 && v <= static_cast<long>(kMaxSize);
}
uint32_t dec(const char* s) { return static_cast<uint32_t>(std::strtol(s, nullptr, 10)); }

// --- System heap ----------------------------------------------------------------------
uint32_t malloc_test(uint32_t argc, const char* argv[]) {
  KVT("[KVT]Starting Utils:malloc test");
  if (!count_ok(argc, 1)) return TF_RESULT_BAD_PARAMS;
  if (!in_range(argv[0])) {
    KVT_MSG("Invalid input parameters uiSize : %s", argv[0]);
    return TF_RESULT_BAD_PARAMS;
  }
  const uint32_t size = dec(argv[0]);
  KVT("[KVT]Allocating %d bytes using malloc\n", static_cast<int>(size));
  void* p = size ? malloc(size) : nullptr;
  if (!p) {
    KVT_MSG("malloc failed for %d bytes", static_cast<int>(size));
    return TF_RESULT_FAIL;
  }
  KVT("[KVT]malloc succeeded for %d bytes", static_cast<int>(size));
  free(p);
  return TF_RESULT_PASS;
}

uint32_t calloc_test(uint32_t argc, const char* argv[]) {
  KVT("[KVT]Starting Utils:calloc test");
  if (!count_ok(argc, 2)) return TF_RESULT_BAD_PARAMS;
  if (!in_range(argv[0]) || !in_range(argv[1])) {
    KVT_MSG("Invalid input parameters uiNum : %s, uiSize : %s ", argv[0], argv[1]);
    return TF_RESULT_BAD_PARAMS;
  }
  const uint32_t num = dec(argv[0]), size = dec(argv[1]);
  KVT("[KVT]Allocating %d blocks of %d bytes each using calloc\n", static_cast<int>(num), static_cast<int>(size));
  void* p = calloc(num, size);
  if (!p) {
    KVT_MSG("Calloc failed for %d blocks of %d bytes ", static_cast<int>(num), static_cast<int>(size));
    return TF_RESULT_FAIL;
  }
  KVT_MSG("Calloc succeeded for %d blocks of %d bytes ", static_cast<int>(num), static_cast<int>(size));
  free(p);
  return TF_RESULT_PASS;
}

uint32_t realloc_test(uint32_t argc, const char* argv[]) {
  KVT("[KVT]Starting Utils:realloc test");
  if (!count_ok(argc, 2)) return TF_RESULT_BAD_PARAMS;
  if (!in_range(argv[0]) || !in_range(argv[1])) {
    KVT_MSG("Invalid input parameters uiSize : %s, uiNewSize: %s ", argv[0], argv[1]);
    return TF_RESULT_BAD_PARAMS;
  }
  const uint32_t size = dec(argv[0]), new_size = dec(argv[1]);
  void* p = malloc(size);
  if (!p) {
    KVT_MSG("malloc failed for %d bytes", static_cast<int>(size));
    return TF_RESULT_FAIL;
  }
  KVT("[KVT]calling realloc block from %d to %d\n", static_cast<int>(size), static_cast<int>(new_size));
  void* q = realloc(p, new_size);
  if (new_size) {
    KVT("[KVT]New buffer pointer = %x \n", static_cast<unsigned>(reinterpret_cast<uintptr_t>(q)));
  } else {
    KVT("[KVT]New size zero results in freeing the pointer\n");
  }
  const bool pass = new_size == 0 ? q == nullptr : q != nullptr;
  if (q) free(q);
  else if (new_size) free(p);  // a refused growth leaves the block with its owner
  return pass ? TF_RESULT_PASS : TF_RESULT_FAIL;
}

uint32_t overflow_test(uint32_t argc, const char*[]) {
  KVT("[KVT]Starting overflow_test");
  if (!count_ok(argc, 0)) return TF_RESULT_BAD_PARAMS;
  void* p = calloc(35, 0x0FFF8973);
  if (p) {
    free(p);
    return TF_RESULT_FAIL;
  }
  return TF_RESULT_PASS;
}

uint32_t footer_test(uint32_t argc, const char*[]) {
  KVT("[KVT]Starting Utils:footer sanity test");
  if (!count_ok(argc, 0)) return TF_RESULT_BAD_PARAMS;
  void* p = malloc(256);
  if (!p) {
    KVT("[KVT]mem_malloc failed in footer_sanity_test_Func ");
    return TF_RESULT_FAIL;
  }
  mem_block_header_type* h = header_of(p);
  uint32_t words[2];
  std::memcpy(words, reinterpret_cast<uint8_t*>(h) + h->forw_offset - 8, 8);
  free(p);
  return words[0] == 0 && words[1] == 0 ? TF_RESULT_PASS : TF_RESULT_FAIL;
}

// --- Test heap ------------------------------------------------------------------------
// Blocks X, Y and Z of 256 bytes; a failed allocation frees what was made.
bool alloc_blocks(void** out, int n, const char* fail_text) {
  static const char* const kLines[] = {"[KVT]Allocating memory to X using mem_malloc\n",
                                       "[KVT]Allocating memory to Y using mem_malloc\n",
                                       "[KVT]Allocating memory to Z using mem_malloc\n"};
  static const char* const kPtrs[] = {"[KVT]ptrX = %x \n", "[KVT]ptrY = %x \n", "[KVT]ptrZ = %x \n"};
  for (int i = 0; i < n; ++i) {
    KVT("%s", kLines[i]);
    out[i] = mem_malloc(&g_heap, 256);
    if (!out[i]) {
      KVT("%s", fail_text);
      for (int k = 0; k < i; ++k) mem_free(&g_heap, out[k]);
      return false;
    }
    KVT(kPtrs[i], static_cast<unsigned>(reinterpret_cast<uintptr_t>(out[i])));
  }
  return true;
}

uint32_t mem_init_test(uint32_t argc, const char*[]) {
  KVT("[KVT]Starting Utils:mem_init_heap test");
  if (!count_ok(argc, 0)) return TF_RESULT_BAD_PARAMS;
  init_heap();
  void* p = mem_malloc(&g_heap, 256);
  if (!p) {
    KVT("[KVT]mem_malloc failed in mem_init_heap_test");
    deinit_heap();
    return TF_RESULT_FAIL;
  }
  mem_free(&g_heap, p);
  deinit_heap();
  return TF_RESULT_PASS;
}

// realloc_verify: `n` blocks, block `freed` freed (or -1), block `grown` grown.
uint32_t realloc_verify(uint32_t argc, const char* name, int n, int freed, int grown, size_t to, bool same) {
  KVT("[KVT]Starting Utils:%s test", name);
  if (!count_ok(argc, 0)) return TF_RESULT_BAD_PARAMS;
  init_heap();
  void* b[3] = {};
  if (!alloc_blocks(b, n, "[KVT]mem_malloc failed in realloc_verify test")) {
    deinit_heap();
    return TF_RESULT_FAIL;
  }
  if (freed >= 0) {
    mem_free(&g_heap, b[freed]);
    b[freed] = nullptr;
  }
  KVT(grown == 0 ? "[KVT]calling realloc block for block X \n" : "[KVT]calling realloc block for block Y \n");
  void* r = mem_realloc(&g_heap, b[grown], to);
  KVT("[KVT]Buffer pointer = %x \n", static_cast<unsigned>(reinterpret_cast<uintptr_t>(r)));
  const bool pass = r != nullptr && (r == b[grown]) == same;
  if (r) b[grown] = r;
  for (void* p : b)
    if (p) mem_free(&g_heap, p);
  deinit_heap();
  return pass ? TF_RESULT_PASS : TF_RESULT_FAIL;
}
uint32_t realloc_verify1(uint32_t argc, const char*[]) {
  return realloc_verify(argc, "realloc_verify1", 3, 1, 0, 272, true);
}
uint32_t realloc_verify2(uint32_t argc, const char*[]) {
  return realloc_verify(argc, "realloc_verify2", 3, 1, 0, 1024, false);
}
uint32_t realloc_verify3(uint32_t argc, const char*[]) {
  return realloc_verify(argc, "realloc_verify3", 2, -1, 1, 1024, true);
}

// Frees the blocks in `order`; X's forward offset must reach `at_least`.
uint32_t defrag(uint32_t argc, const char* name, int n, const int* order, uint32_t at_least, bool block_line) {
  KVT("[KVT]Starting Utils:%s test", name);
  if (!count_ok(argc, 0)) return TF_RESULT_BAD_PARAMS;
  init_heap();
  void* b[3] = {};
  if (!alloc_blocks(b, n, "[KVT]mem_malloc failed in defragmentation test")) {
    deinit_heap();
    return TF_RESULT_FAIL;
  }
  for (int i = 0; i < n; ++i) mem_free(&g_heap, b[order[i]]);
  const mem_block_header_type* x = header_of(b[0]);
  if (block_line) {
    KVT("[KVT]theBlock pointer = %x \n", static_cast<unsigned>(reinterpret_cast<uintptr_t>(x)));
    KVT("[KVT]theBlock forward offset = %d \n", static_cast<int>(x->forw_offset));
  } else {
    KVT("[KVT]ptrX pointer = %x \n", static_cast<unsigned>(reinterpret_cast<uintptr_t>(x)));
    KVT("[KVT]ptrX forward offset = %d \n", static_cast<int>(x->forw_offset));
  }
  const bool pass = x->forw_offset >= at_least;
  deinit_heap();
  return pass ? TF_RESULT_PASS : TF_RESULT_FAIL;
}
const int kPre[] = {0, 1}, kPost[] = {1, 0}, kMiddle[] = {0, 2, 1};
uint32_t defrag1(uint32_t argc, const char*[]) { return defrag(argc, "defragmentation1", 2, kPre, 513, false); }
uint32_t defrag2(uint32_t argc, const char*[]) { return defrag(argc, "defragmentation2", 2, kPost, 513, true); }
uint32_t defrag3(uint32_t argc, const char*[]) { return defrag(argc, "defragmentation3", 3, kMiddle, 769, false); }

uint32_t metadata_test(uint32_t argc, const char*[]) {
  KVT("[KVT]Starting Utils:metadata senitization test");
  if (!count_ok(argc, 0)) return TF_RESULT_BAD_PARAMS;
  init_heap();
  void* big = mem_malloc(&g_heap, 768);
  void* small = mem_malloc(&g_heap, 64);
  if (!big || !small) {
    KVT("[KVT]mem_malloc failed in metadata_senitization_test");
    if (big) mem_free(&g_heap, big);
    if (small) mem_free(&g_heap, small);
    deinit_heap();
    return TF_RESULT_FAIL;
  }
  mem_free(&g_heap, big);
  mem_free(&g_heap, small);
  uint32_t words[2];
  std::memcpy(words, header_of(small), 8);
  deinit_heap();
  return words[0] == 0 && words[1] == 0 ? TF_RESULT_PASS : TF_RESULT_FAIL;
}

uint32_t random_malloc(uint32_t argc, const char* argv[]) {
  KVT("[KVT]Starting Utils:random malloc test");
  if (!count_ok(argc, 1)) return TF_RESULT_BAD_PARAMS;
  if (!g_random.initialised) {
    init_heap(true);
    std::memset(g_random.blocks, 0, sizeof g_random.blocks);
    g_random.count = 0;
    g_random.initialised = true;
  }
  KVT("[KVT]Allocating %s bytes using malloc\n", argv[0]);
  const long size = std::strtol(argv[0], nullptr, 10);
  if (size < 0) {
    KVT_MSG("Invalid input parameters uiSize : %s", argv[0]);
    return TF_RESULT_BAD_PARAMS;
  }
  void* p = mem_malloc(&g_heap, static_cast<size_t>(size));
  if (!p) {
    KVT_MSG("malloc failed for %d bytes", static_cast<int>(size));
    return TF_RESULT_FAIL;
  }
  KVT("[KVT]malloc succeeded for %s bytes", argv[0]);
  if (g_random.count < kRandomSlots) {
    KVT("[KVT]Storing pointer at index %d", static_cast<int>(g_random.count));
    g_random.blocks[g_random.count++] = p;
    return TF_RESULT_PASS;
  }
  mem_free(&g_heap, p);
  KVT("[KVT]Number of mallocs exceeded.");
  return TF_RESULT_FAIL;
}

uint32_t random_free(uint32_t argc, const char* argv[]) {
  KVT("[KVT]Starting Utils:random free test");
  if (!count_ok(argc, 1)) return TF_RESULT_BAD_PARAMS;
  if (!g_random.initialised) {
    KVT("[KVT]Memory not initialized\n");
    return TF_RESULT_FAIL;
  }
  KVT("[KVT]Freeing memory at index %s\n", argv[0]);
  const unsigned long index = std::strtoul(argv[0], nullptr, 10);
  if (index >= kRandomSlots) {
    KVT("[KVT]Index %d out of bounds \n", static_cast<int>(index));
    return TF_RESULT_BAD_PARAMS;
  }
  if (!g_random.blocks[index]) {
    KVT_MSG("ptr is already null, free failed for buffer at index %d ", static_cast<int>(index));
    KVT("[KVT]ptr NULL for index %d", static_cast<int>(index));
    return TF_RESULT_FAIL;
  }
  mem_free(&g_heap, g_random.blocks[index]);
  g_random.blocks[index] = nullptr;
  KVT("[KVT]mem_free succeeded for index %d ", static_cast<int>(index));
  return TF_RESULT_PASS;
}

// --- Integrity tests ------------------------------------------------------------------
enum class Corrupt { HeaderGuard, DoubleFree, Boundary, BigOffset, SmallOffset };

uint32_t integrity(uint32_t argc, const char* name, Corrupt what, uint16_t expected) {
  KVT("[KVT]Starting Utils:%s test", name);
  if (!count_ok(argc, 0)) return TF_RESULT_BAD_PARAMS;
  HookScope hook;
  init_heap();
  void* p = mem_malloc(&g_heap, 256);
  if (!p) {
    KVT("[KVT]mem_malloc failed in %s", name);
    deinit_heap();
    return TF_RESULT_FAIL;
  }
  mem_block_header_type* h = header_of(p);
  const mem_block_header_type saved = *h;
  switch (what) {
    case Corrupt::HeaderGuard: {
      h->header_guard = 0x0A00;
      void* r = mem_realloc(&g_heap, p, 512);
      *h = saved;
      mem_free(&g_heap, r ? r : p);
      break;
    }
    case Corrupt::DoubleFree:
      mem_free(&g_heap, p);
      mem_free(&g_heap, p);
      break;
    case Corrupt::Boundary: {
      struct {
        mem_block_header_type header;
        uint8_t body[16];
      } copy = {saved, {}};
      mem_free(&g_heap, copy.body);
      mem_free(&g_heap, p);
      break;
    }
    case Corrupt::BigOffset:
    case Corrupt::SmallOffset:
      h->forw_offset = what == Corrupt::BigOffset ? 0x20100u : 8u;
      h->header_guard = used_guard(g_heap, h);
      mem_free(&g_heap, p);
      *h = saved;
      mem_free(&g_heap, p);
      break;
  }
  deinit_heap();
  KVT("[KVT]Assertion code %d, expected %d", static_cast<int>(g_capture.code), static_cast<int>(expected));
  return g_capture.code == expected ? TF_RESULT_PASS : TF_RESULT_FAIL;
}
uint32_t hdr_guard_test(uint32_t argc, const char*[]) {
  return integrity(argc, "hdr grd byte integrity", Corrupt::HeaderGuard, 0);
}
uint32_t double_free_test(uint32_t argc, const char*[]) {
  return integrity(argc, "double free", Corrupt::DoubleFree, 1);
}
uint32_t boundary_test(uint32_t argc, const char*[]) {
  return integrity(argc, "Boundary Check", Corrupt::Boundary, 3);
}
uint32_t big_offset_test(uint32_t argc, const char*[]) {
  return integrity(argc, "big_frd_offset", Corrupt::BigOffset, 2);
}
uint32_t small_offset_test(uint32_t argc, const char*[]) {
  return integrity(argc, "small_frd_offset", Corrupt::SmallOffset, 4);
}

// --- Records --------------------------------------------------------------------------
const TF_TestAttributes kAttrs = {75, 0, 0};
const TF_ParamDesc kSizeP[] = {{"2", "size", nullptr}};
const TF_ParamDesc kCallocP[] = {{"2", "num", nullptr}, {"2", "size", nullptr}};
const TF_ParamDesc kReallocP[] = {{"2", "size", nullptr}, {"2", "newSize", nullptr}};
const TF_ParamDesc kIndexP[] = {{"2", "index", nullptr}};
const TF_TestHelp hSize = {"Utils", 1, kSizeP};
const TF_TestHelp hCalloc = {"Utils", 2, kCallocP};
const TF_TestHelp hRealloc = {"Utils", 2, kReallocP};
const TF_TestHelp hIndex = {"Utils", 1, kIndexP};
const TF_TestHelp hNone = {"Utils", 0, nullptr};

#define KVT_TEST(var, name, fn, help) \
  const TF_TestCase var = {name, reinterpret_cast<TF_AnyFunction>(fn), &help, &kAttrs, TF_KIND_SIMPLE}
KVT_TEST(tMalloc, "[KVT]Utils:malloc test", malloc_test, hSize);
KVT_TEST(tCalloc, "[KVT]Utils:calloc test", calloc_test, hCalloc);
KVT_TEST(tRealloc, "[KVT]Utils:realloc test", realloc_test, hRealloc);
KVT_TEST(tInit, "[KVT]Utils:mem_init_heap test", mem_init_test, hNone);
KVT_TEST(tVerify1, "[KVT]Utils:realloc_verify1 test", realloc_verify1, hNone);
KVT_TEST(tVerify2, "[KVT]Utils:realloc_verify2 test", realloc_verify2, hNone);
KVT_TEST(tVerify3, "[KVT]Utils:realloc_verify3 test", realloc_verify3, hNone);
KVT_TEST(tDefrag1, "[KVT]Utils:defragmentation1 test pre", defrag1, hNone);
KVT_TEST(tDefrag2, "[KVT]Utils:defragmentation2 test post", defrag2, hNone);
KVT_TEST(tDefrag3, "[KVT]Utils:defragmentation3 test middle", defrag3, hNone);
KVT_TEST(tRandMalloc, "[KVT]Utils:random malloc test", random_malloc, hSize);
KVT_TEST(tRandFree, "[KVT]Utils:random free test", random_free, hIndex);
KVT_TEST(tHdr, "[KVT]Utils:hdr grd byte integrity test", hdr_guard_test, hNone);
KVT_TEST(tDouble, "[KVT]Utils:double free test", double_free_test, hNone);
KVT_TEST(tBoundary, "[KVT]Utils:Boundary Check test", boundary_test, hNone);
KVT_TEST(tBig, "[KVT]Utils:big_frd_offset test", big_offset_test, hNone);
KVT_TEST(tSmall, "[KVT]Utils:small_frd_offset test", small_offset_test, hNone);
KVT_TEST(tFooter, "[KVT]Utils:footer sanity", footer_test, hNone);
KVT_TEST(tMeta, "[KVT]Utils:metadata senitization", metadata_test, hNone);
KVT_TEST(tOverflow, "[KVT]Utils:integer overflow test", overflow_test, hNone);

const TF_TestCase* const kList[] = {&tMalloc,   &tCalloc,  &tRealloc, &tInit,    &tVerify1,    &tVerify2,  &tVerify3,
                                    &tDefrag1,  &tDefrag2, &tDefrag3, &tRandMalloc, &tRandFree, &tHdr,
                                    &tDouble,   &tBoundary, &tBig,    &tSmall,   &tFooter,     &tMeta,     &tOverflow};
constexpr uint32_t kCount = sizeof kList / sizeof kList[0];
static_assert(kCount == 20, "twenty utility tests");

}  // namespace

const tf_test_list tf_list_memory_utility = {kList, kCount};

int32_t services_daltf_utils_init(void) {
  KVT("[KVT]services_daltf_utils_init");
  return DalTF_AddTests(kList, kCount);
}
int32_t services_daltf_utils_deinit(void) {
  KVT("[KVT]services_daltf_utils_deinit");
  return DalTF_RemoveTests(kList, kCount);
}
