#include "scan_wmi_pending_stubs.h"
#include "hal_table.h"

#include "cli.h"

#define CLI_DEFINE_HANDLER(name)                                                  \
  void name(uint32_t argc, char** argv, const uint32_t*) {                        \
    cliPrintf(CLI_LOG_MODULE_CLI, 0, "%s : not available\r\n", argc ? argv[0] : ""); \
  }
CLI_PENDING_HANDLERS(CLI_DEFINE_HANDLER)
#undef CLI_DEFINE_HANDLER
