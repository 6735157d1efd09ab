#pragma once
// Pointing this process's sound clients at the private test server, or at
// none, and playing sound into it. Standard library and POSIX only, for
// GoogleTest and Qt Test programs alike.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace dtmf::test {

// Points this process at the server whose runtime folder is dir. Each new
// connection to a sound server reads it (a capture, a key's output).
inline void UseServerAt(const std::string& dir) {
  setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  setenv("PULSE_SERVER", ("unix:" + dir + "/pulse/native").c_str(), 1);
  setenv("PULSE_COOKIE", (dir + "/cookie").c_str(), 1);
}

// The test server (DTMF_PULSE_DIR, set by ctest) when wanted and known;
// otherwise an empty runtime folder of this process's own, named nonePrefix
// and the process id, where no server is found. Returns that folder (for the
// caller to remove at the end), empty when the server is used.
inline std::filesystem::path UseTestServerOrNone(bool wantServer, const std::string& nonePrefix) {
  const char* server = std::getenv("DTMF_PULSE_DIR");
  if (wantServer && server && *server) {
    UseServerAt(server);
    return {};
  }
  namespace fs = std::filesystem;
  const fs::path empty = fs::temp_directory_path() / (nonePrefix + std::to_string(::getpid()));
  fs::create_directories(empty);
  fs::permissions(empty, fs::perms::owner_all, fs::perm_options::replace);
  UseServerAt(empty.string());
  return empty;
}

// Plays 16-bit stereo values at 44100 Hz into the default sink of the server
// this process points at; returns when they have been played, true when all were.
inline bool PlayIntoSink(const std::vector<std::int16_t>& values) {
  std::FILE* pipe =
      popen("pacat --playback --raw --format=s16le --rate=44100 --channels=2 --latency-msec=20 2>/dev/null", "w");
  if (!pipe) return false;
  const std::size_t written = std::fwrite(values.data(), sizeof(std::int16_t), values.size(), pipe);
  return pclose(pipe) == 0 && written == values.size();
}

// PlayIntoSink on a thread of its own, so that the caller's event loop keeps
// running meanwhile; the destructor waits for the end of the sound.
class BackgroundPlayer {
 public:
  explicit BackgroundPlayer(std::vector<std::int16_t> values)
      : m_thread([this, v = std::move(values)] {
          m_ok = PlayIntoSink(v);
          m_done = true;
        }) {}
  ~BackgroundPlayer() { m_thread.join(); }
  bool done() const { return m_done; }
  bool ok() const { return m_ok; }

 private:
  std::atomic<bool> m_done{false};
  std::atomic<bool> m_ok{false};
  std::thread m_thread;
};

}  // namespace dtmf::test
