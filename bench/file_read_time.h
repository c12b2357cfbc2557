#pragma once
// Wall time for benchmarks that measure reading a file, and the floor they are
// held against: the system copying the same file to nowhere.

#include <QString>
#include <chrono>
#include <cstdlib>
#include <string>

using TWallClock = std::chrono::steady_clock;

inline double SecondsSince(TWallClock::time_point start) {
  return std::chrono::duration<double>(TWallClock::now() - start).count();
}

// Seconds `cat FILE > /dev/null` takes; -1 when it fails.
inline double CatSeconds(const QString& path) {
  const std::string command = "cat '" + path.toStdString() + "' > /dev/null";
  const auto start = TWallClock::now();
  if (std::system(command.c_str()) != 0) return -1;
  return SecondsSince(start);
}
