// The debug console: the UART, the transmit ring, line editing with history and
// recall, the console loop with its batch mode, line execution, help, history
// and the hex dump, and the console's workloop.
#include <cstdarg>

#include "chip_io.h"
#include "cli.h"
#include "hw_wait.h"
#include "oru.h"
#include "wlan_util_io.h"

namespace {

constexpr uint32_t kUartData = CLI_UART_BASE + 0x00;
constexpr uint32_t kUartIer = CLI_UART_BASE + 0x04;
constexpr uint32_t kUartFcr = CLI_UART_BASE + 0x08;
constexpr uint32_t kUartLcr = CLI_UART_BASE + 0x0c;
constexpr uint32_t kUartMcr = CLI_UART_BASE + 0x10;
constexpr uint32_t kUartLsr = CLI_UART_BASE + 0x14;
constexpr uint32_t kLsrDataReady = 1u << 0, kLsrTxRoom = 1u << 5;
// A transmitter that takes no byte for this long drops what waits.
constexpr uint32_t kTxBoundUs = 100000;
// Typed input is polled at this period with the console's task asleep.
constexpr uint32_t kRxPollUs = 1000;

struct Console {
  char line[CLI_LINE_SIZE];
  char history[CLI_HISTORY_ENTRIES][CLI_LINE_SIZE];
  uint32_t historyCount;
  char batch[CLI_BATCH_ENTRIES][CLI_LINE_SIZE];
  uint32_t batchCount;
  bool batchMode;
  char command[CLI_LINE_SIZE];
  char* argv[CLI_MAX_ARGS];
  uint32_t argn[CLI_MAX_ARGS];
  uint8_t txRing[CLI_TX_RING_SIZE];
  uint32_t txRead, txWrite;
  cliWorkLoopCtx wl;
};
Console g_cli;

bool tx_room(void*) { return (WLAN_Util_RegRead(kUartLsr) & kLsrTxRoom) != 0; }

// Takes the next waiting byte, with interrupts masked so that every context
// shares the ring.
bool ring_take(uint8_t* out) {
  const uint32_t was = oru_int_lock();
  const bool any = g_cli.txRead != g_cli.txWrite;
  if (any) {
    *out = g_cli.txRing[g_cli.txRead];
    g_cli.txRead = (g_cli.txRead + 1) % CLI_TX_RING_SIZE;
  }
  if (!was) oru_int_free();
  return any;
}

void ring_drain() {
  uint8_t c;
  while (ring_take(&c)) {
    if (!hw_wait(tx_room, nullptr, 1, kTxBoundUs)) {
      const uint32_t was = oru_int_lock();
      g_cli.txRead = g_cli.txWrite;
      if (!was) oru_int_free();
      return;
    }
    WLAN_Util_RegWrite(kUartData, c);
  }
}

void echo(const char* s) { cliPutString(s); }
void erase(uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) cliWrite("\b \b", 3);
}

void history_add(const char* line) {
  Console& c = g_cli;
  if (c.historyCount && cliStrCmp(c.history[c.historyCount - 1], line) == 0) return;
  if (c.historyCount == CLI_HISTORY_ENTRIES) {
    for (uint32_t i = 1; i < CLI_HISTORY_ENTRIES; ++i) cliStrLCopy(c.history[i - 1], c.history[i], CLI_LINE_SIZE);
    --c.historyCount;
  }
  cliStrLCopy(c.history[c.historyCount++], line, CLI_LINE_SIZE);
}

// Name order of the one-word commands, each name once: the smallest name above
// `after` (case-insensitive), or none.
const cliCommand* next_command(const char* after) {
  const cliCommand* best = nullptr;
  for (uint32_t i = 0; i < cliCommandCount; ++i) {
    const cliCommand& c = cliCommandTable[i];
    if (after && cliStrCaseCmp(c.name, after) <= 0) continue;
    if (!best || cliStrCaseCmp(c.name, best->name) < 0) best = &c;
  }
  return best;
}

const cliCommand* find_command(const char* name) {
  for (uint32_t i = 0; i < cliCommandCount; ++i)
    if (cliStrCaseCmp(cliCommandTable[i].name, name) == 0) return &cliCommandTable[i];
  return nullptr;
}

void full_help(const char* name) {
  cliPrintf(CLI_LOG_MODULE_CLI, 0, "%s : ", name);
  const cliCommand* c = find_command(name);
  if (!c) {
    cliPuts(CLI_LOG_MODULE_CLI, 0, "No such command\r\n");
    return;
  }
  if (c->help) cliPuts(CLI_LOG_MODULE_CLI, 0, c->help);
  cliPuts(CLI_LOG_MODULE_CLI, 0, "\r\n");
  if (c->usage) {
    cliPuts(CLI_LOG_MODULE_CLI, 0, "Usage : ");
    cliPuts(CLI_LOG_MODULE_CLI, 0, c->usage);
  }
  const char* last = nullptr;
  for (;;) {
    const cliCommand2* best = nullptr;
    for (uint32_t i = 0; i < cliCommand2Count; ++i) {
      const cliCommand2& t = cliCommand2Table[i];
      if (cliStrCaseCmp(t.word1, name) != 0) continue;
      if (last && cliStrCaseCmp(t.word2, last) <= 0) continue;
      if (!best || cliStrCaseCmp(t.word2, best->word2) < 0) best = &t;
    }
    if (!best) break;
    if (best->usage) cliPuts(CLI_LOG_MODULE_CLI, 0, best->usage);
    last = best->word2;
  }
}

uint32_t cliWorkLoopHandler(DALSYSEventHandle, void* context) {
  cliWorkLoopCtx* ctx = static_cast<cliWorkLoopCtx*>(context);
  cliRun("rwlan> ");
  // Start over with a fresh prompt after "exit".
  if (DALSYS_EventCtrlEx(ctx->event, DALSYS_EVENT_CTRL_TRIGGER, 0, nullptr, 0) != DAL_SUCCESS) ++ctx->restartErrors;
  return 0;
}

}  // namespace

void cliUartInit(void) {
  WLAN_Util_RegWrite(kUartIer, 0);
  WLAN_Util_RegWrite(kUartLcr, 0x80);
  WLAN_Util_RegWrite(kUartData, 0xc3);  // divisor 195
  WLAN_Util_RegWrite(kUartIer, 0);
  WLAN_Util_RegWrite(kUartFcr, 6);
  WLAN_Util_RegWrite(kUartFcr, 1);
  WLAN_Util_RegWrite(kUartLcr, 3);
  WLAN_Util_RegWrite(kUartMcr, 0);
}

int cliWrite(const void* data, uint32_t length) {
  const uint8_t* d = static_cast<const uint8_t*>(data);
  const uint32_t was = oru_int_lock();
  const uint32_t waiting = (g_cli.txWrite + CLI_TX_RING_SIZE - g_cli.txRead) % CLI_TX_RING_SIZE;
  if (length > CLI_TX_RING_SIZE - 1 - waiting) {
    if (!was) oru_int_free();
    return -1;
  }
  for (uint32_t i = 0; i < length; ++i) {
    g_cli.txRing[g_cli.txWrite] = d[i];
    g_cli.txWrite = (g_cli.txWrite + 1) % CLI_TX_RING_SIZE;
  }
  if (!was) oru_int_free();
  ring_drain();
  return 0;
}

int cliPutChar(char c) { return cliWrite(&c, 1); }
int cliPutString(const char* s) { return cliWrite(s, cliStrLen(s)); }

int cliPrintf(uint32_t module, uint32_t level, const char* format, ...) {
  if (!cliLogPasses(module, level)) return 0;
  char text[CLI_LINE_SIZE];
  va_list ap;
  va_start(ap, format);
  const int n = cliVFormat(text, sizeof text, format, ap);
  va_end(ap);
  cliWrite(text, static_cast<uint32_t>(n));
  return n;
}

int cliPuts(uint32_t module, uint32_t level, const char* text) {
  if (!cliLogPasses(module, level)) return 0;
  return cliPutString(text);
}

int cliGetChar(uint32_t wait) {
  for (;;) {
    if (WLAN_Util_RegRead(kUartLsr) & kLsrDataReady) return static_cast<int>(WLAN_Util_RegRead(kUartData) & 0xff);
    if (!wait) return -1;
    WLAN_Util_Sleep(kRxPollUs);
  }
}

void cliReadLine(char* buffer) {
  Console& c = g_cli;
  uint32_t len = 0, pos = c.historyCount;
  buffer[0] = 0;
  for (;;) {
    const int ch = cliGetChar(1);
    if (ch >= 0x20 && ch <= 0x7e) {
      if (len < CLI_LINE_MAX) {
        buffer[len++] = static_cast<char>(ch);
        buffer[len] = 0;
        cliPutChar(static_cast<char>(ch));
      }
    } else if (ch == 8 || ch == 127) {
      if (len) {
        buffer[--len] = 0;
        erase(1);
      }
    } else if (ch == '\r' || ch == '\n') {
      echo("\r\n");
      break;
    } else if (ch == 27) {
      if (cliGetChar(1) != '[') continue;
      const int code = cliGetChar(1);
      bool moved = false;
      if (code == 'A' && pos > 0) {
        --pos;
        moved = true;
      } else if (code == 'B' && pos < c.historyCount) {
        ++pos;
        moved = true;
      } else if (code == '3') {
        cliGetChar(1);
      }
      if (moved) {
        erase(len);
        len = pos < c.historyCount ? cliStrLCopy(buffer, c.history[pos], CLI_LINE_MAX + 1) : 0;
        buffer[len] = 0;
        echo(buffer);
      }
    }
  }
  cliTrim(buffer);
  if (!buffer[0]) return;
  if (buffer[0] == '!') {
    const uint32_t n = cliStrLen(buffer) - 1;
    for (uint32_t i = c.historyCount; i-- > 0;) {
      if (cliStrNCmp(c.history[i], buffer + 1, n) == 0) {
        cliStrLCopy(buffer, c.history[i], CLI_LINE_SIZE);
        break;
      }
    }
  }
  history_add(buffer);
}

uint32_t cliSplitLine(char* line, char** argv, uint32_t* argn) {
  uint32_t argc = 0;
  char* save = nullptr;
  // Words past the vector's 16 are not kept.
  for (char* tok = cliStrTok(&save, line, " "); tok && argc < CLI_MAX_ARGS; tok = cliStrTok(&save, nullptr, " ")) {
    argv[argc] = tok;
    argn[argc] = cliStrToUl(tok, nullptr, 0);
    ++argc;
  }
  return argc;
}

void cliExecute(const char* line) {
  Console& c = g_cli;
  cliStrLCopy(c.command, line, CLI_LINE_SIZE);
  cliTrim(c.command);
  if (!c.command[0]) return;
  const uint32_t argc = cliSplitLine(c.command, c.argv, c.argn);
  if (argc >= 2) {
    for (uint32_t i = 0; i < cliCommand2Count; ++i) {
      const cliCommand2& t = cliCommand2Table[i];
      if (cliStrCaseCmp(t.word1, c.argv[0]) == 0 && cliStrCaseCmp(t.word2, c.argv[1]) == 0) {
        // An entry without a handler (the table's placeholder) does nothing.
        if (t.handler) t.handler(argc, c.argv, c.argn);
        return;
      }
    }
  }
  const cliCommand* cmd = find_command(c.argv[0]);
  if (cmd && cmd->handler) cmd->handler(argc, c.argv, c.argn);
}

void cliRun(const char* prompt) {
  Console& c = g_cli;
  c.batchMode = false;
  c.batchCount = 0;
  for (;;) {
    cliPuts(CLI_LOG_MODULE_CLI, 0, prompt);
    cliReadLine(c.line);
    if (cliStrCmp(c.line, "begin") == 0) {
      c.batchMode = true;
      c.batchCount = 0;
    } else if (cliStrCmp(c.line, "end") == 0) {
      c.batchMode = false;
      for (uint32_t i = 0; i < c.batchCount; ++i) {
        cliPrintf(CLI_LOG_MODULE_CLI, 0, "%d : %s\r\n", i + 1, c.batch[i]);
        cliExecute(c.batch[i]);
      }
      c.batchCount = 0;
    } else if (cliStrCmp(c.line, "exit") == 0) {
      return;
    } else if (c.batchMode) {
      if (c.batchCount < CLI_BATCH_ENTRIES) cliStrLCopy(c.batch[c.batchCount++], c.line, CLI_LINE_SIZE);
    } else {
      cliExecute(c.line);
    }
  }
}

uint32_t cliHistoryCount(void) { return g_cli.historyCount; }
const char* cliHistoryGet(uint32_t index) { return index < g_cli.historyCount ? g_cli.history[index] : nullptr; }

void cliCmdHelp(uint32_t argc, char** argv, const uint32_t*) {
  if (argc < 2) {
    cliPuts(CLI_LOG_MODULE_CLI, 0, "List of commands :\r\n");
    for (const cliCommand* c = next_command(nullptr); c; c = next_command(c->name)) {
      cliPrintf(CLI_LOG_MODULE_CLI, 0, "  %s : ", c->name);
      if (c->help) cliPuts(CLI_LOG_MODULE_CLI, 0, c->help);
      cliPuts(CLI_LOG_MODULE_CLI, 0, "\r\n");
    }
    return;
  }
  if (cliStrCaseCmp(argv[1], "all") == 0) {
    for (const cliCommand* c = next_command(nullptr); c; c = next_command(c->name)) {
      full_help(c->name);
      cliPuts(CLI_LOG_MODULE_CLI, 0, "\r\n");
    }
    return;
  }
  full_help(argv[1]);
}

void cliCmdHistory(uint32_t, char**, const uint32_t*) {
  if (!g_cli.historyCount) {
    cliPuts(CLI_LOG_MODULE_CLI, 0, "History buffer is empty\r\n");
    return;
  }
  for (uint32_t i = 0; i < g_cli.historyCount; ++i) cliPrintf(CLI_LOG_MODULE_CLI, 0, "%2d : %s\r\n", i + 1, g_cli.history[i]);
}

void cliHexDump(uint32_t address, uint32_t length) {
  uint32_t a = address & ~3u;
  const uint32_t end = address + length;
  while (a < end) {
    const uint32_t n = end - a < 16 ? end - a : 16;
    if (!chip_ram_mapped(a, (n + 3) & ~3u)) return;  // only memory is dumped
    const uint8_t* bytes = static_cast<const uint8_t*>(chip_to_host(a, (n + 3) & ~3u));
    cliPrintf(CLI_LOG_MODULE_CLI, 0, "%08x : ", a);
    for (uint32_t w = 0; w < 4; ++w) {
      if (w == 2) cliPuts(CLI_LOG_MODULE_CLI, 0, " ");
      if (w * 4 < n) {
        const uint8_t* p = bytes + w * 4;
        cliPrintf(CLI_LOG_MODULE_CLI, 0, "%0*x ", 8, p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
      } else {
        cliPrintf(CLI_LOG_MODULE_CLI, 0, "%*s", 9, "");
      }
    }
    cliPuts(CLI_LOG_MODULE_CLI, 0, "| ");
    for (uint32_t i = 0; i < n; ++i)
      cliPrintf(CLI_LOG_MODULE_CLI, 0, "%c", bytes[i] >= 0x20 && bytes[i] <= 0x7e ? bytes[i] : '.');
    cliPuts(CLI_LOG_MODULE_CLI, 0, "\r\n");
    a += 16;
  }
}

const cliWorkLoopCtx& cliGetWorkLoopCtx(void) { return g_cli.wl; }

void cliInit(void) {
  cliWorkLoopCtx& ctx = g_cli.wl;
  ctx.setupErrors = 0;
  ctx.restartErrors = 0;
  cliUartInit();
  cliLogInit(1);
  if (DALSYS_InitMod(nullptr) != DAL_SUCCESS) ++ctx.setupErrors;
  if (DALSYS_RegisterWorkLoopEx("SLM_CLI", 5120, 9, 10, &ctx.workloop, nullptr) != DAL_SUCCESS) ++ctx.setupErrors;
  if (DALSYS_EventCreate(DALSYS_EVENT_ATTR_WORKLOOP_EVENT, &ctx.event, nullptr) != DAL_SUCCESS) ++ctx.setupErrors;
  if (DALSYS_AddEventToWorkLoop(ctx.workloop, cliWorkLoopHandler, &ctx, ctx.event, nullptr) != DAL_SUCCESS)
    ++ctx.setupErrors;
  if (DALSYS_EventCtrlEx(ctx.event, DALSYS_EVENT_CTRL_TRIGGER, 0, nullptr, 0) != DAL_SUCCESS) ++ctx.setupErrors;
}
