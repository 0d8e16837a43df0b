// Helpers for tests of the deliverables: temp directories, running a program,
// capturing standard error, reading Android log lines and a shared library's dynamic
// symbols.
#ifndef HOST_TESTING_HOST_TESTING_H
#define HOST_TESTING_HOST_TESTING_H

#include <map>
#include <string>
#include <vector>

namespace hosttesting {

// A fresh directory under $TMPDIR (or /tmp), removed with its contents.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);

struct RunResult {
  int exit_status = -1;  // -1 when the program did not exit normally
  std::string out;
  std::string err;
};

// Runs `program` with `args` (argv[1..]) and the current environment, with `env`
// entries set on top (an empty value removes the variable).
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env);

// Redirects descriptor 2 to a file until Finish(), which returns what was written.
class StderrCapture {
 public:
  StderrCapture();
  ~StderrCapture();
  std::string Finish();

 private:
  int saved_ = -1;
  std::string file_;
};

// One line of the Android logger's standard-error output
// "tag P mm-dd hh:mm:ss pid tid message".
struct LogLine {
  std::string tag;
  char priority = 0;
  std::string message;
  bool operator==(const LogLine& o) const {
    return tag == o.tag && priority == o.priority && message == o.message;
  }
};
std::vector<LogLine> ParseLogLines(const std::string& text);
std::vector<std::string> LogMessages(const std::string& text);

// Defined global symbols of the dynamic symbol table, undefined ones, and DT_NEEDED.
std::vector<std::string> DynamicExports(const std::string& elf_path);
std::vector<std::string> DynamicImports(const std::string& elf_path);
std::vector<std::string> NeededLibraries(const std::string& elf_path);

}  // namespace hosttesting

#endif
