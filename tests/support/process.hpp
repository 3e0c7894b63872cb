// Runs a built program as a child process and captures what it writes.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vektest {

struct Result {
  std::string out;
  std::string err;
  int status;  // the exit status, or 128 + the signal that ended it
};

// The status of a child that could not be set up as asked (see Options).
constexpr int kSetupFailed = 125;

struct Options {
  std::string cwd = ".";
  std::optional<std::string> stdinPath;   // default: /dev/null
  std::optional<std::string> stdoutPath;  // opened for writing instead of a pipe
  bool closeStdin = false;
  bool closeStdout = false;
  bool closeStderr = false;
  bool mergeStderr = false;    // standard error into the pipe of standard output
  long addressSpaceLimit = 0;  // bytes; 0 keeps the current limit
  long fileSizeLimit = 0;    // bytes; 0 keeps the current limit. SIGXFSZ kills, as after ulimit -f
  bool readOnlyTmp = false;  // /tmp read-only in a mount namespace of the child's own
  std::string tinyFs;        // a directory made a 4 KB tmpfs there, when not empty
  std::vector<std::string> environment;  // NAME=VALUE set for the child

  static Options at(std::string dir) {
    Options o;
    o.cwd = std::move(dir);
    return o;
  }
  Options& input(std::string path) { return stdinPath = std::move(path), *this; }
  Options& toFile(std::string path) { return stdoutPath = std::move(path), *this; }
  Options& closedStdin() { return closeStdin = true, *this; }
  Options& closedStdout() { return closeStdout = true, *this; }
  Options& closedStderr() { return closeStderr = true, *this; }
  Options& merged() { return mergeStderr = true, *this; }
  Options& limit(long bytes) { return addressSpaceLimit = bytes, *this; }
  Options& fileLimit(long bytes) { return fileSizeLimit = bytes, *this; }
  Options& tmpReadOnly() { return readOnlyTmp = true, *this; }
  Options& tinyFileSystem(std::string dir) { return tinyFs = std::move(dir), *this; }
  Options& env(std::string assignment) {
    return environment.push_back(std::move(assignment)), *this;
  }
};

// A mount namespace of this process's own (a user namespace too when it is
// not privileged), with mounts kept from the rest of the machine. False when
// the machine allows neither.
inline bool privateMounts() {
  if (unshare(CLONE_NEWNS) != 0) {
    uid_t uid = geteuid();
    gid_t gid = getegid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    // Only what is safe between fork and exec: no allocation.
    auto put = [](const char* path, const char* text) {
      int fd = open(path, O_WRONLY);
      auto n = static_cast<ssize_t>(std::strlen(text));
      bool ok = fd >= 0 && write(fd, text, static_cast<std::size_t>(n)) == n;
      if (fd >= 0) close(fd);
      return ok;
    };
    char uidMap[64];
    char gidMap[64];
    std::snprintf(uidMap, sizeof uidMap, "%u %u 1\n", unsigned{uid}, unsigned{uid});
    std::snprintf(gidMap, sizeof gidMap, "%u %u 1\n", unsigned{gid}, unsigned{gid});
    put("/proc/self/setgroups", "deny");
    if (!put("/proc/self/uid_map", uidMap) || !put("/proc/self/gid_map", gidMap)) return false;
  }
  return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// Makes /tmp read-only for this process alone: /tmp bound onto itself and
// remounted read-only.
inline bool makeTmpReadOnly() {
  return privateMounts() && mount("/tmp", "/tmp", nullptr, MS_BIND, nullptr) == 0 &&
         mount(nullptr, "/tmp", nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0 &&
         access("/tmp", W_OK) != 0;
}

// The command that runs a program built for another machine (a cross build's
// emulator), split at spaces; nothing in a native build.
inline std::vector<std::string> emulator() {
  std::vector<std::string> words;
#if defined(VEK_EMULATOR)
  std::string all = VEK_EMULATOR;
  for (std::size_t p = 0; p < all.size();) {
    std::size_t space = all.find(' ', p);
    if (space == std::string::npos) space = all.size();
    if (space > p) words.push_back(all.substr(p, space - p));
    p = space + 1;
  }
#endif
  return words;
}

// Whether a limit on the address space takes effect here: an emulator may
// accept the limit and ignore it.
inline bool addressSpaceLimitHolds() {
  pid_t pid = fork();
  if (pid == 0) {
    rlimit lim{64 << 20, 64 << 20};
    if (setrlimit(RLIMIT_AS, &lim) != 0) _exit(1);
    void* big = std::malloc(256 << 20);
    _exit(big == nullptr ? 0 : 1);
  }
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// Why this process cannot make a file of `bytes`, or nothing when it can:
// past the soft limit on a file's size (ulimit -f) a file cannot grow, sparse
// or not, and the process that tries is ended by SIGXFSZ.
inline std::string fileSizeLimitForbids(off_t bytes) {
  rlimit lim{};
  if (getrlimit(RLIMIT_FSIZE, &lim) != 0) return "the file-size limit cannot be read";
  if (lim.rlim_cur == RLIM_INFINITY || static_cast<rlim_t>(bytes) <= lim.rlim_cur) return "";
  return "a file of " + std::to_string(bytes) + " bytes is past the file-size limit of " +
         std::to_string(lim.rlim_cur) + " bytes";
}

inline void drain(int fd, std::string& into, bool& open) {
  char buf[1 << 16];
  ssize_t r = read(fd, buf, sizeof buf);
  if (r > 0) {
    into.append(buf, static_cast<std::size_t>(r));
  } else if (r == 0 || errno != EINTR) {
    open = false;
  }
}

inline Result run(const std::vector<std::string>& argv, const Options& opt = Options()) {
  // Everything the child needs is made before the fork: other threads of
  // the test may hold the allocator's lock at that moment.
  std::vector<std::string> words = emulator();
  words.insert(words.end(), argv.begin(), argv.end());
  std::vector<char*> args;
  args.reserve(words.size() + 1);
  for (std::string& a : words) args.push_back(a.data());
  args.push_back(nullptr);
  std::vector<std::string> settings;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view name(*e, std::strcspn(*e, "="));
    bool replaced = false;
    for (const std::string& a : opt.environment)
      replaced |= a.compare(0, name.size() + 1, std::string(name) + "=") == 0;
    if (!replaced) settings.emplace_back(*e);
  }
  settings.insert(settings.end(), opt.environment.begin(), opt.environment.end());
  std::vector<char*> envp;
  envp.reserve(settings.size() + 1);
  for (std::string& e : settings) envp.push_back(e.data());
  envp.push_back(nullptr);
  int out[2];
  int err[2];
  if (pipe(out) != 0 || pipe(err) != 0) std::abort();
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(opt.cwd.c_str()) != 0) _exit(120);
    if (opt.readOnlyTmp && !makeTmpReadOnly()) _exit(kSetupFailed);
    if (!opt.tinyFs.empty() &&
        (!privateMounts() || mount("tmpfs", opt.tinyFs.c_str(), "tmpfs", 0, "size=4k") != 0)) {
      _exit(kSetupFailed);
    }
    int in = open(opt.stdinPath ? opt.stdinPath->c_str() : "/dev/null", O_RDONLY);
    if (in < 0 || dup2(in, 0) < 0) _exit(121);
    if (opt.closeStdin) close(0);
    if (opt.closeStdout) {
      close(1);
    } else if (opt.stdoutPath) {
      int o = open(opt.stdoutPath->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (o < 0 || dup2(o, 1) < 0) _exit(122);
    } else {
      dup2(out[1], 1);
    }
    if (opt.closeStderr) {
      close(2);
    } else if (opt.mergeStderr) {
      dup2(out[1], 2);
    } else {
      dup2(err[1], 2);
    }
    for (int fd : {out[0], out[1], err[0], err[1], in}) {
      if (fd > 2) close(fd);
    }
    if (opt.addressSpaceLimit > 0) {
      rlimit lim{static_cast<rlim_t>(opt.addressSpaceLimit),
                 static_cast<rlim_t>(opt.addressSpaceLimit)};
      setrlimit(RLIMIT_AS, &lim);
    }
    if (opt.fileSizeLimit > 0) {
      rlimit lim{static_cast<rlim_t>(opt.fileSizeLimit), static_cast<rlim_t>(opt.fileSizeLimit)};
      if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(kSetupFailed);
      // A write past the limit raises SIGXFSZ, which ends the program unless
      // the program itself sets it aside, as a shell leaves it.
      std::signal(SIGXFSZ, SIG_DFL);
    }
    execvpe(args[0], args.data(), envp.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  Result r{};
  bool outOpen = true;
  bool errOpen = true;
  while (outOpen || errOpen) {
    pollfd fds[2] = {{outOpen ? out[0] : -1, POLLIN, 0}, {errOpen ? err[0] : -1, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[0].revents != 0) drain(out[0], r.out, outOpen);
    if (fds[1].revents != 0) drain(err[0], r.err, errOpen);
  }
  close(out[0]);
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

// A program run with pipes for its standard input and output, for a test
// that writes to it and reads from it in turns; the program's standard
// error is this process's.
class Piped {
 public:
  explicit Piped(const std::vector<std::string>& argv) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) std::abort();
    std::vector<std::string> words = emulator();
    words.insert(words.end(), argv.begin(), argv.end());
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
      std::vector<char*> args;
      args.reserve(words.size() + 1);
      for (std::string& w : words) args.push_back(w.data());
      args.push_back(nullptr);
      execvp(args[0], args.data());  // an emulator is found on the PATH
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    in_ = in[1];
    out_ = out[0];
  }
  Piped(const Piped&) = delete;
  Piped& operator=(const Piped&) = delete;
  ~Piped() {
    closeInput();
    if (out_ >= 0) close(out_);
    if (pid_ > 0) kill(pid_, SIGKILL), waitpid(pid_, nullptr, 0);
  }

  bool write(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t w = ::write(in_, bytes.data(), bytes.size());
      if (w <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(w));
    }
    return true;
  }
  // Reads onto `got` until `done(got)` holds; false when nothing comes for
  // `seconds` or the output ends first.
  template <class Done>
  bool readUntil(std::string& got, Done done, int seconds = 20) {
    char block[4096];
    while (!done(got)) {
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, seconds * 1000) <= 0) return false;
      const ssize_t r = read(out_, block, sizeof block);
      if (r <= 0) return false;
      got.append(block, static_cast<std::size_t>(r));
    }
    return true;
  }
  void closeInput() {
    if (in_ >= 0) close(in_);
    in_ = -1;
  }
  // All the rest of the output, then the status the program ended with.
  int finish(std::string& got) {
    closeInput();
    char block[4096];
    for (ssize_t r; (r = read(out_, block, sizeof block)) > 0;) {
      got.append(block, static_cast<std::size_t>(r));
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
};

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vek-test-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) std::abort();
    path_ = tmpl;
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  void write(const std::string& name, const std::string& content) const {
    std::ofstream(file(name), std::ios::binary) << content;
  }

 private:
  std::string path_;
};

inline const std::string kDieMessage = "error occured, bringing down the program\n";

}  // namespace vektest
