#pragma once
// Lets the file system refuse writes beyond a size, as a full disk does, while
// the object lives. The limit binds root too, where permissions do not: a
// write that must fail in CI fails with it. Regular files only; pipes and
// devices are not limited.
//
//   {
//     TFileSizeLimit limit(0);  // not a byte more into any file
//     ... the write fails with EFBIG ...
//   }

#include <sys/resource.h>

#include <csignal>

class TFileSizeLimit {
public:
  explicit TFileSizeLimit(rlim_t bytes) {
    // Ignored, the signal becomes an EFBIG from the write that went too far.
    PreviousHandler = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &Previous);
    rlimit limit = Previous;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~TFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &Previous);
    std::signal(SIGXFSZ, PreviousHandler);
  }
  TFileSizeLimit(const TFileSizeLimit&) = delete;
  TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

private:
  rlimit Previous{};
  void (*PreviousHandler)(int) = nullptr;
};
