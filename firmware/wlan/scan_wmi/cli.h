// The WLAN debug console on the core's UART: prompt "rwlan> ", line editing with
// echo, a 32-line history with recall, a batch mode and a table of 36 commands,
// in the workloop "SLM_CLI" that only cliInit starts.
#pragma once

#include <cstdint>

#include <cstdarg>

#include "cli_log.h"
#include "dalsys.h"

constexpr uint32_t CLI_UART_BASE = 0xfb207000;
constexpr uint32_t CLI_LINE_SIZE = 128;
constexpr uint32_t CLI_LINE_MAX = 126;      // characters an edited line keeps
constexpr uint32_t CLI_HISTORY_ENTRIES = 32;
constexpr uint32_t CLI_BATCH_ENTRIES = 32;
constexpr uint32_t CLI_MAX_ARGS = 16;
constexpr uint32_t CLI_TX_RING_SIZE = 256;  // holds at most 255 bytes

typedef void (*cliCmdHandler)(uint32_t argc, char** argv, const uint32_t* argn);

struct cliCommand {
  const char* name;
  cliCmdHandler handler;
  const char* help;
  const char* usage;
};
struct cliCommand2 {
  const char* word1;
  const char* word2;
  cliCmdHandler handler;
  const char* usage;
};
extern const cliCommand cliCommandTable[];
extern const uint32_t cliCommandCount;
extern const cliCommand2 cliCommand2Table[];
extern const uint32_t cliCommand2Count;

// Console start-up and its workloop: the set-up and restart error counts.
struct cliWorkLoopCtx {
  DALSYSWorkLoopHandle workloop;
  DALSYSEventHandle event;
  uint32_t setupErrors;
  uint32_t restartErrors;
};

void cliInit(void);
const cliWorkLoopCtx& cliGetWorkLoopCtx(void);
void cliRun(const char* prompt);
void cliExecute(const char* line);
// Splits a trimmed line at spaces into at most 16 tokens (ended in place) and their
// numeric values; the token count.
uint32_t cliSplitLine(char* line, char** argv, uint32_t* argn);
void cliReadLine(char* buffer);
int cliGetChar(uint32_t wait);
int cliWrite(const void* data, uint32_t length);
int cliPutChar(char c);
int cliPutString(const char* s);
int cliPrintf(uint32_t module, uint32_t level, const char* format, ...);
int cliPuts(uint32_t module, uint32_t level, const char* text);
void cliHexDump(uint32_t address, uint32_t length);
uint32_t cliHistoryCount(void);
const char* cliHistoryGet(uint32_t index);
void cliUartInit(void);

void cliCmdHelp(uint32_t argc, char** argv, const uint32_t* argn);
void cliCmdHistory(uint32_t argc, char** argv, const uint32_t* argn);

// String and number helpers (also used by other code).
uint32_t cliStrLen(const char* s);
int cliStrCmp(const char* a, const char* b);
int cliStrNCmp(const char* a, const char* b, uint32_t n);
int cliStrCaseCmp(const char* a, const char* b);
uint32_t cliStrLCopy(char* dst, const char* src, uint32_t size);
uint32_t cliStrLCat(char* dst, const char* src, uint32_t size);
char* cliStrChr(const char* s, int c);
char* cliTrim(char* s);
char* cliStrTok(char** save, char* s, const char* delims);
uint32_t cliStrToUl(const char* text, const char** end, uint32_t base);
void cliParseRange(const char* text, uint32_t* low, uint32_t* high);
uint32_t cliDivide32(uint32_t dividend, uint32_t divisor, uint32_t* remainder);
void cliMemSet(void* dst, uint8_t value, uint32_t length);
void cliWordCopy(void* dst, const void* src, uint32_t length);
uint32_t cliRegRead(uint32_t address);
void cliRegWrite(uint32_t address, uint32_t value);
// The console's formatter: %% %c %d %u %x %X %s %p, flags - + 0, width or *, l skipped.
int cliVFormat(char* buf, uint32_t size, const char* format, va_list ap);

// The SLM frame tests.
uint32_t slmTestComposeProbeReq(void);
uint32_t slmTestComposeTestLoopbackFrame(void);
void slmTestSendProbeReq(void);
void slmTestSendTestLoopbackFrame(void);
void slmTestIsrWq16Register(void);
uint32_t slmTestIsrWq16(void* context, uint32_t source);
struct slmTestRecord {
  uint8_t addr1[6];  // the frames' address 2 (their source)
  uint8_t addr2[6];  // the frames' addresses 1 and 3
  uint8_t bdFlag;
};
extern slmTestRecord slmTestRec;
extern uint16_t slmTestSeqNum;
