// Feeds arbitrary bytes to the WAV reader through a real file and checks what
// it promises: a known status, data only on success, never more than the file.

#include "WavFile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

std::string scratchFile()
{
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/fuzz_readwav." + std::to_string(getpid()) + ".wav";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string path = scratchFile();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    dtmf::TWavInfo info;
    dtmf::ReadWav(path, info);
    const auto s = info.Status;
    if (s != 0 && s != 1 && s != 2 && s != 3 && s != 5)
        std::abort();
    if (s != 0 && info.Data.size() != 0)
        std::abort();
    if (info.Data.size() > size)
        std::abort();
    std::remove(path.c_str());
    return 0;
}
