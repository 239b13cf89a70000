/*
 * Provides the test helpers: fixture and program folders taken from environment variables, scratch
 * folders that are removed at exit, and a child-process runner. RunCommand forks, redirects the
 * child's output into two pipes, and drains both pipes until each reaches end-of-file before it
 * waits for the exit status.
 */
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <random>

namespace fs = std::filesystem;

namespace vemaro::test {

static fs::path FromEnv(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  // An empty variable counts as unset, so the fallback applies.
  return fs::path(v && *v ? v : fallback);
}

fs::path FixtureDir() { return FromEnv("VEMARO_FIXTURES", "fixtures"); }

fs::path Fixture(const std::string& name) {
  fs::path p = FixtureDir() / name;
  EXPECT_TRUE(fs::exists(p)) << "missing fixture " << p;
  return p;
}

fs::path BinDir() { return FromEnv("VEMARO_BIN", "bin"); }

namespace {
struct ScratchRegistry {
  std::mutex m;
  std::vector<fs::path> dirs;
  ~ScratchRegistry() {
    std::error_code ec;
    for (auto& d : dirs) fs::remove_all(d, ec);
  }
};
ScratchRegistry& Registry() {
  // A function-local static, so its destructor deletes every folder ScratchDir made when the
  // process exits.
  static ScratchRegistry r;
  return r;
}
}  // namespace

fs::path ScratchDir(const std::string& hint) {
  std::random_device rd;
  for (;;) {
    fs::path p = fs::temp_directory_path() /
                 ("vemaro-" + hint + "-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    std::error_code ec;
    // Fails if the name already exists, so the loop retries with a new random suffix.
    if (fs::create_directory(p, ec)) {
      std::lock_guard lk(Registry().m);
      Registry().dirs.push_back(p);
      return p;
    }
  }
}

CommandResult RunCommand(const std::vector<std::string>& argv) {
  CommandResult r;
  int outPipe[2], errPipe[2];
  // O_CLOEXEC closes the pipe ends at exec, while dup2's copies on descriptors 1 and 2 stay open.
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) return r;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // 127 reports that execvp failed.
    _exit(127);
  }
  close(outPipe[1]);
  close(errPipe[1]);
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&r.out, &r.err};
  int open = 2;
  char buf[65536];
  // Polls both pipes together, so a child that fills one pipe while the other is being read cannot
  // stall either side.
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, size_t(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // Death by signal is reported as 128 plus the signal number.
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

}  // namespace vemaro::test
