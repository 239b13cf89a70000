#pragma once
// Shared by the fuzz targets: the input as a file (the readers under test take names),
// and a quiet media layer. Each target defines LLVMFuzzerTestOneInput; built with
// libFuzzer it is fuzzed, built with ReplayMain.cpp it replays kept inputs in the tests.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace vemaro::fuzz {

// The bytes in an anonymous memory file, named through /proc for as long as it lives.
class TMemoryFile {
 public:
  TMemoryFile(const uint8_t* data, size_t size) : fd_(::memfd_create("fuzz", MFD_CLOEXEC)) {
    size_t done = 0;
    while (fd_ >= 0 && done < size) {
      const ssize_t n = ::write(fd_, data + done, size - done);
      if (n <= 0) break;
      done += size_t(n);
    }
    if (fd_ >= 0) ::lseek(fd_, 0, SEEK_SET);
  }
  ~TMemoryFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  TMemoryFile(const TMemoryFile&) = delete;
  TMemoryFile& operator=(const TMemoryFile&) = delete;
  std::string Path() const { return "/proc/self/fd/" + std::to_string(fd_); }

 private:
  int fd_;
};

}  // namespace vemaro::fuzz
