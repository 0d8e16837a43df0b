// Layouts of the PMIC configurations' structure properties: the client resources
// with their mode tables, the regulator resources, the sleep-set entries and the
// PMIC GPIO layout.
#pragma once

#include <cstdint>

// Request vectors: {key (four characters, little-endian), length 4, value} per key.
constexpr uint32_t PM_LDO_WORDS = 27;   // swen lsmd pcen pcmd uv ma hr bypa corn
constexpr uint32_t PM_SMPS_WORDS = 36;  // swen ssmd pcen pcmd uv ma freq resn qm bypa corn hr
constexpr uint32_t PM_CLK_WORDS = 6;    // swen pccb (pcen)

enum pm_vector_kind : uint8_t { PM_KIND_LDO = 0, PM_KIND_SMPS = 1, PM_KIND_60 = 2, PM_KIND_48 = 3, PM_KIND_CLK = 4 };

// One regulator behind a client resource: its mode vectors, one row per mode.
struct pm_mode_table_desc {
  const uint32_t* table;
  uint8_t kind;
};

struct pm_dependency_desc {
  const char* name;
  uint32_t client_type;  // 1024 required vector, 5120 suppressible vector
};

// A client resource (unit "ModeID"); every regulator appears twice in the
// dependencies (required, then suppressible) and once in the descriptors.
struct pm_client_resource_desc {
  const char* name;
  uint32_t highest_mode;
  uint32_t attributes;
  const pm_mode_table_desc* descriptors;
  uint32_t descriptor_count;  // the descriptors that exist (a regulator without one gets no request)
  const char* node_name;
  const pm_dependency_desc* dependencies;
  uint32_t dependency_count;
};

struct pm_remote_desc {
  const char* name;
  uint32_t type;  // four characters, little-endian
  uint32_t id;
};
struct pm_remote_list {
  const pm_remote_desc* entries;
  uint32_t count;
};

struct pm_sleep_set_entry {
  const uint32_t* table;
  uint8_t sent;
  uint32_t type, id, mode;
};
struct pm_sleep_set_list {
  const pm_sleep_set_entry* entries;
  uint32_t count;
};

struct pm_gpio_common_config {
  uint16_t base;
  uint8_t pins;
};
struct pm_gpio_reg_config {
  uint8_t status, mode, pull, input, output, voltage_source, enable;
};
