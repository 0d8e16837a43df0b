/*
 * Serves processor counts, hot-plug files and thread start-up from process-wide settings, falling
 * back to the system where none is set. The root is a plain string, not an atomic, so set it
 * before other threads read it.
 */
#include "mcv_platform.h"

#include <unistd.h>

#include <atomic>
#include <string>

namespace {

const char kDefaultSysfsRoot[] = "/sys";

std::string g_sysfs_root = kDefaultSysfsRoot;
std::atomic<int32_t> g_configured_override{-1};
std::atomic<int32_t> g_online_override{-1};
std::atomic<mcvThreadCreateFn> g_thread_create{nullptr};

}  // namespace

extern "C" void mcvPlatformSetSysfsRoot(const char* root) {
  g_sysfs_root = root ? root : kDefaultSysfsRoot;
}

// The pointer is valid only until the root is next set.
extern "C" const char* mcvPlatformSysfsRoot(void) { return g_sysfs_root.c_str(); }

extern "C" FILE* mcvPlatformOpenCpuOnline(int32_t cpu, const char* mode) {
  char tail[64];
  // At most 42 bytes with the terminator, even for an 11-character cpu number.
  snprintf(tail, sizeof tail, "/devices/system/cpu/cpu%d/online", static_cast<int>(cpu));
  const std::string path = g_sysfs_root + tail;
  return fopen(path.c_str(), mode);
}

extern "C" int32_t mcvPlatformProcessorCount(int32_t online) {
  const int32_t forced = online ? g_online_override.load() : g_configured_override.load();
  // Zero counts as an override; a sysconf failure also gives 0.
  if (forced >= 0) return forced;
  const long n = sysconf(online ? _SC_NPROCESSORS_ONLN : _SC_NPROCESSORS_CONF);
  return n < 0 ? 0 : static_cast<int32_t>(n);
}

extern "C" void mcvPlatformSetProcessorCounts(int32_t configured, int32_t online) {
  g_configured_override = configured;
  g_online_override = online;
}

extern "C" void mcvPlatformSetThreadCreate(mcvThreadCreateFn fn) { g_thread_create = fn; }

extern "C" int mcvPlatformThreadCreate(pthread_t* thread, void* (*body)(void*), void* arg) {
  // One load, so the pointer tested is the one called.
  const mcvThreadCreateFn fn = g_thread_create.load();
  if (fn) return fn(thread, nullptr, body, arg);
  return pthread_create(thread, nullptr, body, arg);
}
