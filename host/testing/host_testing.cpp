#include "host_testing.h"

#include <ctype.h>
#include <elf.h>
#include <fcntl.h>
#include <ftw.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace hosttesting {

TempDir::TempDir() {
  const char* base = getenv("TMPDIR");
  std::string templ = std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") +
                      "/hosttest.XXXXXX";
  if (mkdtemp(&templ[0]) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
}

TempDir::~TempDir() {
  nftw(
      path_.c_str(),
      [](const char* p, const struct stat*, int, struct FTW*) { return remove(p); }, 16,
      FTW_DEPTH | FTW_PHYS);
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool FileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env) {
  TempDir dir;
  std::string out_file = dir.File("stdout");
  std::string err_file = dir.File("stderr");

  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; e++) {
    std::string entry(*e);
    std::string name = entry.substr(0, entry.find('='));
    if (env.count(name) == 0) env_strings.push_back(entry);
  }
  for (const auto& kv : env) {
    if (!kv.second.empty()) env_strings.push_back(kv.first + "=" + kv.second);
  }
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(&s[0]);
  envp.push_back(nullptr);

  std::vector<std::string> argv_strings{program};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argv_strings) argv.push_back(&s[0]);
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + program);

  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  RunResult result;
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = ReadFile(out_file);
  result.err = ReadFile(err_file);
  return result;
}

StderrCapture::StderrCapture() {
  char templ[] = "/tmp/stderr.XXXXXX";
  int fd = mkstemp(templ);
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  file_ = templ;
  fflush(stderr);
  saved_ = dup(2);
  dup2(fd, 2);
  close(fd);
}

StderrCapture::~StderrCapture() { Finish(); }

std::string StderrCapture::Finish() {
  if (saved_ < 0) return std::string();
  fflush(stderr);
  dup2(saved_, 2);
  close(saved_);
  saved_ = -1;
  std::string text = ReadFile(file_);
  unlink(file_.c_str());
  return text;
}

namespace {

bool Digits(const std::string& s, size_t* at) {
  size_t start = *at;
  while (*at < s.size() && isdigit(static_cast<unsigned char>(s[*at]))) ++*at;
  return *at > start;
}

bool Char(const std::string& s, size_t* at, char c) {
  if (*at >= s.size() || s[*at] != c) return false;
  ++*at;
  return true;
}

void Spaces(const std::string& s, size_t* at) {
  while (*at < s.size() && s[*at] == ' ') ++*at;
}

// "tag P mm-dd hh:mm:ss  pid  tid message"
bool ParseLogLine(const std::string& line, LogLine* out) {
  size_t at = line.find(' ');
  if (at == std::string::npos || at == 0 || at + 2 >= line.size()) return false;
  out->tag = line.substr(0, at);
  out->priority = line[at + 1];
  if (strchr("VDIWEF", out->priority) == nullptr) return false;
  at += 2;
  bool ok = Char(line, &at, ' ') && Digits(line, &at) && Char(line, &at, '-') &&
            Digits(line, &at) && Char(line, &at, ' ') && Digits(line, &at) &&
            Char(line, &at, ':') && Digits(line, &at) && Char(line, &at, ':') &&
            Digits(line, &at);
  if (!ok) return false;
  Spaces(line, &at);
  if (!Digits(line, &at)) return false;
  Spaces(line, &at);
  if (!Digits(line, &at) || !Char(line, &at, ' ')) return false;
  out->message = line.substr(at);
  return true;
}

}  // namespace

std::vector<LogLine> ParseLogLines(const std::string& text) {
  std::vector<LogLine> lines;
  std::istringstream in(text);
  std::string line;
  LogLine parsed;
  while (std::getline(in, line)) {
    if (ParseLogLine(line, &parsed)) lines.push_back(parsed);
  }
  return lines;
}

std::vector<std::string> LogMessages(const std::string& text) {
  std::vector<std::string> messages;
  for (const auto& l : ParseLogLines(text)) messages.push_back(l.message);
  return messages;
}

namespace {

struct DynamicSymbols {
  std::vector<std::string> defined;
  std::vector<std::string> undefined;
  std::vector<std::string> needed;
};

template <typename T>
const T* at(const std::string& image, uint64_t offset, uint64_t count = 1) {
  if (offset > image.size() || count * sizeof(T) > image.size() - offset) {
    throw std::runtime_error("truncated ELF file");
  }
  return reinterpret_cast<const T*>(image.data() + offset);
}

DynamicSymbols ReadDynamicSymbols(const std::string& path) {
  std::string image = ReadFile(path);
  const Elf64_Ehdr* eh = at<Elf64_Ehdr>(image, 0);
  if (memcmp(eh->e_ident, ELFMAG, SELFMAG) != 0 || eh->e_ident[EI_CLASS] != ELFCLASS64) {
    throw std::runtime_error(path + " is not a 64-bit ELF file");
  }
  const Elf64_Shdr* sections = at<Elf64_Shdr>(image, eh->e_shoff, eh->e_shnum);
  DynamicSymbols result;
  for (int i = 0; i < eh->e_shnum; i++) {
    const Elf64_Shdr& sh = sections[i];
    const char* strtab = at<char>(image, sections[sh.sh_link].sh_offset);
    if (sh.sh_type == SHT_DYNSYM) {
      size_t count = sh.sh_size / sizeof(Elf64_Sym);
      const Elf64_Sym* syms = at<Elf64_Sym>(image, sh.sh_offset, count);
      for (size_t s = 1; s < count; s++) {
        int bind = ELF64_ST_BIND(syms[s].st_info);
        if (bind != STB_GLOBAL && bind != STB_WEAK) continue;
        std::string name(strtab + syms[s].st_name);
        (syms[s].st_shndx == SHN_UNDEF ? result.undefined : result.defined).push_back(name);
      }
    } else if (sh.sh_type == SHT_DYNAMIC) {
      size_t count = sh.sh_size / sizeof(Elf64_Dyn);
      const Elf64_Dyn* dyn = at<Elf64_Dyn>(image, sh.sh_offset, count);
      for (size_t d = 0; d < count && dyn[d].d_tag != DT_NULL; d++) {
        if (dyn[d].d_tag == DT_NEEDED) result.needed.emplace_back(strtab + dyn[d].d_un.d_val);
      }
    }
  }
  return result;
}

}  // namespace

std::vector<std::string> DynamicExports(const std::string& elf_path) {
  return ReadDynamicSymbols(elf_path).defined;
}
std::vector<std::string> DynamicImports(const std::string& elf_path) {
  return ReadDynamicSymbols(elf_path).undefined;
}
std::vector<std::string> NeededLibraries(const std::string& elf_path) {
  return ReadDynamicSymbols(elf_path).needed;
}

}  // namespace hosttesting
