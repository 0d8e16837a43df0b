/*
 * Runs the built btmacinit program once for each row of a table and compares what it leaves behind
 * with what the row expects. A row supplies the command line, the files in a fresh directory and
 * the contents of the property store; the test sets these up, starts the tool as a child process
 * and then checks its exit status, standard output, log lines and the stored address. The child
 * and the later check meet only through the store file named by ANDROID_PROPERTY_FILE, so the run
 * has to finish before the property is read back. Small builders supply the log lines that several
 * rows share.
 */
#include <cutils/properties.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host_testing.h"

namespace {

using hosttesting::TempDir;

// The first byte is zero, so this array cannot be used as a C string: its strlen is 0.
const char kRawAddr[] = "\x00\x11\x22\xAA\xBB\xCC";
// The explicit length 6 keeps the leading zero byte and leaves out the literal's terminator. Raw
// format reads exactly six bytes, so a string built without the length would be empty and the load
// would fail.
const std::string kRawFile(kRawAddr, 6);
// A file of the case made as a FIFO (nobody writes to it).
const std::string kFifo = "<fifo>";

// One run of the tool. "{dir}" in arguments, files and log lines stands for a fresh
// directory; log lines are "P message" with P the priority letter.
struct ToolCase {
  // Becomes the last part of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores, as GoogleTest requires.
  const char* name;
  // Arguments after the program name; the placeholder is expanded just before the run.
  std::vector<std::string> args;
  // Keys are paths relative to the fresh directory, with at most one subdirectory level. Values
  // are written byte for byte, except the FIFO marker, which is compared as a whole string.
  std::map<std::string, std::string> files;
  std::string properties;  // the store file before the run
  // The tool itself returns 0 or 1; 124 here would mean that timeout(1) stopped it.
  int exit_status;
  // Compared exactly, and the tool prints no line end. It can be non-empty although the run fails,
  // because the address is printed before the property is set.
  std::string out;
  std::string stored;  // persist.service.bdroid.bdaddr after the run ("" = unset)
  // The complete log in order: an extra, absent or swapped line fails the case.
  std::vector<std::string> log;
  // Defaults to false so that a row may leave it out; only a row that needs the store to fail
  // gives it.
  bool store_unwritable = false;
};

// The search restarts at the beginning after each replacement, so `dir` must not itself contain
// the placeholder or the loop would not end. The 5 is the placeholder's length: with dir "/tmp/x",
// "{dir}/none" becomes "/tmp/x/none".
std::string Expand(std::string text, const std::string& dir) {
  for (size_t at; (at = text.find("{dir}")) != std::string::npos;) text.replace(at, 5, dir);
  return text;
}

// Log of a raw file that passes the address check. The converted digits appear without colons
// because hex_to_ascii logs before add_separators runs, and a successful store adds no line of its
// own.
const std::vector<std::string> kRawStoredLog = {
    "I option : f={dir}/bdaddr.bin",
    "I option : h",
    "I option : x",
    "I Read From {dir}/bdaddr.bin by Path type(0x11), Data type (0x21)",
    "I Output Data type(0x22), bPrintout(1), bPath((null))",
    "I Loaded Data type(0x21)",
    "I hex_to_ascii() - converted Data (001122AABBCC)",
};

// Ends where the loaded type is logged, which is the whole log of a successful text run. Rows
// whose text is refused append the two error lines with Plus.
std::vector<std::string> PropertyTextLog(const std::string& name) {
  return {"I option : p=" + name,
          "I option : s",
          "I option : x",
          "I Read From " + name + " by Path type(0x12), Data type (0x22)",
          "I Output Data type(0x22), bPrintout(1), bPath((null))",
          "I Loaded Data type(0x22)"};
}

// A text of 17 characters and its zero from {dir}/bdaddr.txt, refused as no device address.
std::vector<std::string> TextFileRefusedLog(const std::string& text) {
  // The file read succeeds here, so there are no read errors; the refusal comes from
  // write_addr_data, and main adds the last line.
  return {"I option : f={dir}/bdaddr.txt",
          "I option : s",
          "I option : x",
          "I Read From {dir}/bdaddr.txt by Path type(0x11), Data type (0x22)",
          "I Output Data type(0x22), bPrintout(1), bPath((null))",
          "I Loaded Data type(0x22)",
          "E Invalid Data is loaded : " + text,
          "E Fail to write data !!"};
}

// Six raw bytes from {dir}/bdaddr.bin, shown as `hex`, refused as no device address.
std::vector<std::string> RawFileRefusedLog(const std::string& hex, const std::string& text) {
  // The same address is passed twice because it is logged in two forms: `hex` before the
  // separators go in, such as FFFFFFFFFFFF, and `text` after, such as FF:FF:FF:FF:FF:FF.
  return {"I option : f={dir}/bdaddr.bin",
          "I option : h",
          "I option : x",
          "I Read From {dir}/bdaddr.bin by Path type(0x11), Data type (0x21)",
          "I Output Data type(0x22), bPrintout(1), bPath((null))",
          "I Loaded Data type(0x21)",
          "I hex_to_ascii() - converted Data (" + hex + ")",
          "E Invalid Data is loaded : " + text,
          "E Fail to write data !!"};
}

// Takes `a` by value, so appending to a shared list such as kRawStoredLog leaves that list
// unchanged for other rows.
std::vector<std::string> Plus(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Built at start-up from the constants above, which must stay defined before it in this file. Some
// lengths sit on limits: a text file needs 18 bytes, so 17 characters plus a line end are read but
// refused as 18 characters. A raw property holds at most 5 characters, and its terminator supplies
// the sixth byte: ABCDE gives 41:42:43:44:45:00. Twelve digits get separators at indexes 2, 5, 8,
// 11 and 14, making 17 characters. A missing format prints as "0x 0" because %2x pads with a
// space.
const ToolCase kCases[] = {
    {"RawFileIsPrintedAndStoredAsText",
     {"-f", "{dir}/bdaddr.bin", "-h", "-x"},
     {{"bdaddr.bin", kRawFile}},
     "",
     0,
     "00:11:22:AA:BB:CC",
     "00:11:22:AA:BB:CC",
     kRawStoredLog},
    {"RawFileReadAsTextIsTooShort",
     {"-f", "{dir}/bdaddr.bin", "-s", "-x"},
     {{"bdaddr.bin", kRawFile}},
     "",
     1,
     "",
     "",
     {"I option : f={dir}/bdaddr.bin", "I option : s", "I option : x",
      "I Read From {dir}/bdaddr.bin by Path type(0x11), Data type (0x22)",
      "E Fail to read Address data from FTM area", "E Fail to read BDAddr from {dir}/bdaddr.bin",
      "E Fail to load data !!"}},
    {"TextFileOfSeventeenCharactersAndZeroIsStored",
     {"-f", "{dir}/bdaddr.txt", "-s", "-x"},
     {{"bdaddr.txt", std::string("00:11:22:33:44:55\0trailing", 26)}},
     "",
     0,
     "00:11:22:33:44:55",
     "00:11:22:33:44:55",
     {"I option : f={dir}/bdaddr.txt", "I option : s", "I option : x",
      "I Read From {dir}/bdaddr.txt by Path type(0x11), Data type (0x22)",
      "I Output Data type(0x22), bPrintout(1), bPath((null))", "I Loaded Data type(0x22)"}},
    {"TextFileWithLineEndIsEighteenCharactersAndRefused",
     {"-f", "{dir}/bdaddr.txt", "-s", "-x"},
     {{"bdaddr.txt", "00:11:22:33:44:55\n"}},
     "",
     1,
     "",
     "",
     {"I option : f={dir}/bdaddr.txt", "I option : s", "I option : x",
      "I Read From {dir}/bdaddr.txt by Path type(0x11), Data type (0x22)",
      "I Output Data type(0x22), bPrintout(1), bPath((null))", "I Loaded Data type(0x22)",
      "E Invalid Data is loaded : 00:11:22:33:44:55", "E Fail to write data !!"}},
    {"MissingFileIsReported",
     {"-f", "{dir}/none", "-h", "-x"},
     {},
     "",
     1,
     "",
     "",
     {"I option : f={dir}/none", "I option : h", "I option : x",
      "I Read From {dir}/none by Path type(0x11), Data type (0x21)",
      "W There is no Address File in FTM area : {dir}/none", "E Fail to read BDAddr from {dir}/none",
      "E Fail to load data !!"}},
    {"FileUnderDataIsOpenedThroughTheDataRoot",
     {"-f", "/data/misc/bdaddr.bin", "-h", "-x"},
     {{"misc/bdaddr.bin", kRawFile}},
     "",
     0,
     "00:11:22:AA:BB:CC",
     "00:11:22:AA:BB:CC",
     {"I option : f=/data/misc/bdaddr.bin", "I option : h", "I option : x",
      "I Read From /data/misc/bdaddr.bin by Path type(0x11), Data type (0x21)",
      "I Output Data type(0x22), bPrintout(1), bPath((null))", "I Loaded Data type(0x21)",
      "I hex_to_ascii() - converted Data (001122AABBCC)"}},
    {"PropertyWithColonsIsStoredUnchanged",
     {"-p", "ro.bt.addr", "-s", "-x"},
     {},
     "ro.bt.addr=00:11:22:aa:bb:cc\n",
     0,
     "00:11:22:aa:bb:cc",
     "00:11:22:aa:bb:cc",
     PropertyTextLog("ro.bt.addr")},
    {"PropertyOfTwelveDigitsGetsColons",
     {"-p", "ro.bt.addr", "-s", "-x"},
     {},
     "ro.bt.addr=001122aabbcc\n",
     0,
     "00:11:22:aa:bb:cc",
     "00:11:22:aa:bb:cc",
     PropertyTextLog("ro.bt.addr")},
    {"PropertyWithDotsKeepsThem",
     {"-p", "ro.bt.addr", "-s", "-x"},
     {},
     "ro.bt.addr=00.11.22.33.44.55\n",
     0,
     "00.11.22.33.44.55",
     "00.11.22.33.44.55",
     PropertyTextLog("ro.bt.addr")},
    {"EmptyPropertyIsInvalidData",
     {"-p", "ro.bt.addr", "-s", "-x"},
     {},
     "",
     1,
     "",
     "",
     Plus(PropertyTextLog("ro.bt.addr"),
          {"E Invalid Data is loaded : ", "E Fail to write data !!"})},
    {"PropertyOverSeventeenCharactersIsRefused",
     {"-p", "ro.bt.addr", "-s", "-x"},
     {},
     "ro.bt.addr=00:11:22:aa:bb:cc:dd\n",
     1,
     "",
     "",
     {"I option : p=ro.bt.addr", "I option : s", "I option : x",
      "I Read From ro.bt.addr by Path type(0x12), Data type (0x22)",
      "E Fail to read BDAddr from ro.bt.addr", "E Fail to load data !!"}},
    {"RawPropertyOfFiveCharactersFillsSixBytes",
     {"-p", "ro.bt.raw", "-h", "-x"},
     {},
     "ro.bt.raw=ABCDE\n",
     0,
     "41:42:43:44:45:00",
     "41:42:43:44:45:00",
     {"I option : p=ro.bt.raw", "I option : h", "I option : x",
      "I Read From ro.bt.raw by Path type(0x12), Data type (0x21)",
      "I Output Data type(0x22), bPrintout(1), bPath((null))", "I Loaded Data type(0x21)",
      "I hex_to_ascii() - converted Data (414243444500)"}},
    {"WithoutFormatTheLoadFailsSilently",
     {"-f", "{dir}/bdaddr.bin", "-x"},
     {{"bdaddr.bin", kRawFile}},
     "",
     1,
     "",
     "",
     {"I option : f={dir}/bdaddr.bin", "I option : x",
      "I Read From {dir}/bdaddr.bin by Path type(0x11), Data type (0x 0)",
      "E Fail to load data !!"}},
    {"WithoutSourceTheArgumentIsInvalid",
     {"-h", "-x"},
     {},
     "",
     1,
     "",
     "",
     {"I option : h", "I option : x", "I Read From (null) by Path type(0x 0), Data type (0x21)",
      "E Error invalid argument : (0)", "E Fail to read BDAddr from (null)",
      "E Fail to load data !!"}},
    {"WithoutPrintFlagNothingIsStored",
     {"-f", "{dir}/bdaddr.bin", "-h"},
     {{"bdaddr.bin", kRawFile}},
     "",
     1,
     "",
     "",
     {"I option : f={dir}/bdaddr.bin", "I option : h",
      "I Read From {dir}/bdaddr.bin by Path type(0x11), Data type (0x21)",
      "I Output Data type(0x22), bPrintout(0), bPath((null))", "I Loaded Data type(0x21)",
      "I hex_to_ascii() - converted Data (001122AABBCC)",
      "E Invalid Data is loaded : 00:11:22:AA:BB:CC", "E Fail to write data !!"}},
    {"UnknownOptionAndMissingArgumentAreLoggedAndSkipped",
     {"-z", "-h", "-f"},
     {},
     "",
     1,
     "",
     "",
     {"W Unknown option : ?", "I option : h", "W Unknown option : :",
      "I Read From (null) by Path type(0x 0), Data type (0x21)", "E Error invalid argument : (0)",
      "E Fail to read BDAddr from (null)", "E Fail to load data !!"}},
    {"LaterSourceAndFormatReplaceEarlierOnes",
     {"-p", "ro.bt.addr", "-s", "-f", "{dir}/bdaddr.bin", "-h", "-x"},
     {{"bdaddr.bin", kRawFile}},
     "ro.bt.addr=00:11:22:aa:bb:cc\n",
     0,
     "00:11:22:AA:BB:CC",
     "00:11:22:AA:BB:CC",
     Plus({"I option : p=ro.bt.addr", "I option : s"}, kRawStoredLog)},
    {"FailedStoreIsAFailure",
     {"-f", "{dir}/bdaddr.bin", "-h", "-x"},
     {{"bdaddr.bin", kRawFile}},
     "",
     1,
     "00:11:22:AA:BB:CC",
     "",
     Plus(kRawStoredLog, {"E Failed to set address in prop persist.service.bdroid.bdaddr",
                          "E Fail to write data !!"}),
     true},
    {"AllZeroAddressFromAnEmptyRawPropertyIsRefused",
     {"-p", "ro.bt.raw", "-h", "-x"},
     {},
     "",
     1,
     "",
     "",
     {"I option : p=ro.bt.raw", "I option : h", "I option : x",
      "I Read From ro.bt.raw by Path type(0x12), Data type (0x21)",
      "I Output Data type(0x22), bPrintout(1), bPath((null))", "I Loaded Data type(0x21)",
      "I hex_to_ascii() - converted Data (000000000000)",
      "E Invalid Data is loaded : 00:00:00:00:00:00", "E Fail to write data !!"}},
    {"BroadcastAddressFromRawBytesIsRefused",
     {"-f", "{dir}/bdaddr.bin", "-h", "-x"},
     {{"bdaddr.bin", std::string(6, '\xff')}},
     "",
     1,
     "",
     "",
     RawFileRefusedLog("FFFFFFFFFFFF", "FF:FF:FF:FF:FF:FF")},
    {"AllZeroAddressFromRawBytesIsRefused",
     {"-f", "{dir}/bdaddr.bin", "-h", "-x"},
     {{"bdaddr.bin", std::string(6, '\0')}},
     "",
     1,
     "",
     "",
     RawFileRefusedLog("000000000000", "00:00:00:00:00:00")},
    {"AllZeroAddressAsTextIsRefused",
     {"-f", "{dir}/bdaddr.txt", "-s", "-x"},
     {{"bdaddr.txt", std::string("00.00.00.00.00.00\0", 18)}},
     "",
     1,
     "",
     "",
     TextFileRefusedLog("00.00.00.00.00.00")},
    {"BroadcastAddressAsTextFileIsRefused",
     {"-f", "{dir}/bdaddr.txt", "-s", "-x"},
     {{"bdaddr.txt", std::string("FF:FF:FF:FF:FF:FF\0", 18)}},
     "",
     1,
     "",
     "",
     TextFileRefusedLog("FF:FF:FF:FF:FF:FF")},
    {"BroadcastAddressAsLowerCaseTextIsRefused",
     {"-p", "ro.bt.addr", "-s", "-x"},
     {},
     "ro.bt.addr=ff:ff:ff:ff:ff:ff\n",
     1,
     "",
     "",
     Plus(PropertyTextLog("ro.bt.addr"),
          {"E Invalid Data is loaded : ff:ff:ff:ff:ff:ff", "E Fail to write data !!"})},
    {"TextThatIsNoAddressIsRefused",
     {"-p", "ro.bt.addr", "-s", "-x"},
     {},
     "ro.bt.addr=zz:zz:zz:zz:zz:zz\n",
     1,
     "",
     "",
     Plus(PropertyTextLog("ro.bt.addr"),
          {"E Invalid Data is loaded : zz:zz:zz:zz:zz:zz", "E Fail to write data !!"})},
    {"DeviceAsAddressFileIsNotRead",
     {"-f", "/dev/zero", "-h", "-x"},
     {},
     "",
     1,
     "",
     "",
     {"I option : f=/dev/zero", "I option : h", "I option : x",
      "I Read From /dev/zero by Path type(0x11), Data type (0x21)",
      "E Fail to read Address data from FTM area", "E Fail to read BDAddr from /dev/zero",
      "E Fail to load data !!"}},
    {"FifoAsAddressFileIsNotWaitedFor",
     {"-f", "{dir}/bdaddr.bin", "-h", "-x"},
     {{"bdaddr.bin", kFifo}},
     "",
     1,
     "",
     "",
     {"I option : f={dir}/bdaddr.bin", "I option : h", "I option : x",
      "I Read From {dir}/bdaddr.bin by Path type(0x11), Data type (0x21)",
      "E Fail to read Address data from FTM area", "E Fail to read BDAddr from {dir}/bdaddr.bin",
      "E Fail to load data !!"}},
};

// GoogleTest finds this overload by argument type and shows the row's name in messages instead of
// a dump of the struct's bytes.
void PrintTo(const ToolCase& c, std::ostream* os) { *os << c.name; }

class BtMacInitProgram : public ::testing::TestWithParam<ToolCase> {};

TEST_P(BtMacInitProgram, ExitStatusOutputLogAndStoredAddress) {
  const ToolCase& c = GetParam();
  TempDir dir;
  for (const auto& f : c.files) {
    std::string path = dir.File(f.first);
    size_t slash = path.rfind('/');
    // Creates the parent for a key such as misc/bdaddr.bin. The result is ignored because for a
    // plain file name the parent is the fresh directory itself, which already exists.
    mkdir(path.substr(0, slash).c_str(), 0700);
    if (f.second == kFifo) {
      // An ASSERT, since without the FIFO the run would only exercise a missing file.
      ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    } else {
      hosttesting::WriteFile(path, f.second);
    }
  }
  // Nothing creates the "missing" directory, so the tool cannot write a store there and
  // property_set fails. Such a row must leave `properties` empty, or the test would try to write
  // that file itself.
  std::string store = c.store_unwritable ? dir.File("missing/props") : dir.File("props");
  // With empty properties no store file exists before the run, so the tool reads the property as
  // unset.
  if (!c.properties.empty()) hosttesting::WriteFile(store, c.properties);

  // Under timeout(1), so a tool that blocks fails its case (status 124) instead of
  // hanging the test program.
  std::vector<std::string> args = {"20", BTMACINIT_PATH};
  for (const auto& a : c.args) args.push_back(Expand(a, dir.path()));
  // ANDROID_DATA points at the fresh directory, so the row that opens /data/misc/bdaddr.bin reads
  // the file made under misc there and not the host's /data.
  hosttesting::RunResult run = hosttesting::RunProgram(
      "/usr/bin/timeout", args, {{"ANDROID_PROPERTY_FILE", store}, {"ANDROID_DATA", dir.path()}});

  // The checks from here on are EXPECTs, so one failing case reports its status, output, log and
  // stored value together.
  EXPECT_EQ(run.exit_status, c.exit_status);
  EXPECT_EQ(run.out, c.out);
  std::vector<std::string> log;
  // The log is taken from the child's standard error, apart from the printed address on standard
  // output.
  for (const auto& line : hosttesting::ParseLogLines(run.err)) {
    EXPECT_EQ(line.tag, "btmacinit");
    log.push_back(std::string(1, line.priority) + " " + line.message);
  }
  std::vector<std::string> expected_log;
  for (const auto& l : c.log) expected_log.push_back(Expand(l, dir.path()));
  // Needs equal length and order; the raw standard error is added to a failure so that lines the
  // parser did not return can still be seen.
  EXPECT_THAT(log, ::testing::ElementsAreArray(expected_log)) << run.err;

  // The child received this variable through its own environment; the test process must set it too
  // before property_get can look in the same store.
  setenv("ANDROID_PROPERTY_FILE", store.c_str(), 1);
  char stored[PROPERTY_VALUE_MAX];
  // The empty default makes an unset property and an empty one compare alike, which is how rows
  // state that nothing was stored.
  property_get("persist.service.bdroid.bdaddr", stored, "");
  // Removed again so that the setting does not carry over into the next case in this process.
  unsetenv("ANDROID_PROPERTY_FILE");
  EXPECT_EQ(std::string(stored), c.stored);
}

// The generator replaces the default numeric suffix, so a test can be selected by a name ending in
// /MissingFileIsReported and keeps that name when rows are added or moved.
INSTANTIATE_TEST_SUITE_P(Cases, BtMacInitProgram, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ToolCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
