#pragma once
// Pointing this process's sound clients at the private test server, or at
// none. Standard library and POSIX only, for GoogleTest and Qt Test mains alike.

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace dtmf::test {

// Points this process at the server whose runtime folder is dir. Must run
// before Qt first talks to a sound server (once per process).
inline void UseServerAt(const std::string& dir)
{
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    setenv("PULSE_SERVER", ("unix:" + dir + "/pulse/native").c_str(), 1);
    setenv("PULSE_COOKIE", (dir + "/cookie").c_str(), 1);
}

// The test server (DTMF_PULSE_DIR, set by ctest) when wanted and known;
// otherwise an empty runtime folder of this process's own, named nonePrefix
// and the process id, where no server is found. Returns that folder (for the
// caller to remove at the end), empty when the server is used.
inline std::filesystem::path UseTestServerOrNone(bool wantServer, const std::string& nonePrefix)
{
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

} // namespace dtmf::test
