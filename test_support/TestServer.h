#pragma once
// Pointing this process's sound clients at the private test server, or at
// none, and playing sound into it. Standard library and POSIX only, for
// GoogleTest and Qt Test programs alike.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

// A new folder of the test's own (mode 0700, a name nobody can guess ahead):
// the runtime folder of a private server, or an empty one. Short enough for
// the server's socket address. Empty when it cannot be made.
inline std::string PrivateRuntimeDir() {
  char pattern[] = "/tmp/dtmf-ns-XXXXXX";
  return mkdtemp(pattern) ? std::string(pattern) : std::string();
}

// Runs the project's server script; true on success.
inline bool PulseScript(const std::string& command, const std::string& dir) {
  const std::string line = std::string("'") + DTMF_PULSE_SCRIPT + "' " + command + " '" + dir + "' >/dev/null";
  return std::system(line.c_str()) == 0;
}

inline int ServerPid(const std::string& dir) {
  std::ifstream in(dir + "/pulse/pid");
  int pid = 0;
  in >> pid;
  return pid;
}

// How many lines of `pactl list what` (clients, sink-inputs, ...) on the
// server this process points at contain text; -1 when pactl fails.
inline int ServerListMentions(const std::string& what, const std::string& text) {
  std::FILE* pipe = popen(("pactl list " + what + " 2>/dev/null").c_str(), "r");
  if (!pipe) return -1;
  int count = 0;
  std::string line;
  for (int c; (c = std::fgetc(pipe)) != EOF;) {
    if (c != '\n') {
      line += static_cast<char>(c);
      continue;
    }
    if (line.find(text) != std::string::npos) ++count;
    line.clear();
  }
  return pclose(pipe) == 0 ? count : -1;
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
