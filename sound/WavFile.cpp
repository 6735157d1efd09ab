#include "WavFile.h"

#include <cstdlib>
#include <cstring>
#include <new>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace dtmf {
namespace {

std::uint32_t le32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8
           | static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint16_t le16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

void put32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void put16(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

// A read-only file with an explicit 64-bit position; moving forward past the
// end is allowed, the next read then fails.
class Reader {
public:
    explicit Reader(const std::filesystem::path& name) : m_file(std::fopen(name.c_str(), "rb"))
    {
        if (m_file && fseeko(m_file, 0, SEEK_END) == 0) {
            const off_t end = ftello(m_file);
            m_size = end < 0 ? 0 : static_cast<std::uint64_t>(end);
        }
    }
    ~Reader()
    {
        if (m_file)
            std::fclose(m_file);
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    bool isOpen() const { return m_file != nullptr; }
    void skip(std::uint64_t bytes) { m_pos += bytes; }
    std::uint64_t remaining() const { return m_pos >= m_size ? 0 : m_size - m_pos; }

    bool read(void* into, std::size_t bytes)
    {
        if (bytes > remaining())
            return false;
        if (fseeko(m_file, static_cast<off_t>(m_pos), SEEK_SET) != 0)
            return false;
        if (std::fread(into, 1, bytes, m_file) != bytes)
            return false;
        m_pos += bytes;
        return true;
    }

private:
    std::FILE* m_file;
    std::uint64_t m_size = 0;
    std::uint64_t m_pos = 0;
};

bool readChunkHeader(Reader& in, char tag[4], std::uint32_t& size)
{
    std::uint8_t header[8];
    if (!in.read(header, sizeof header))
        return false;
    std::memcpy(tag, header, 4);
    size = le32(header + 4);
    return true;
}

bool tagIs(const char tag[4], const char* expected) { return std::memcmp(tag, expected, 4) == 0; }

std::uint16_t readWav(const std::filesystem::path& fileName, TWavInfo& info)
{
    Reader in(fileName);
    if (!in.isOpen())
        return kWavReadFailed;

    char tag[4];
    if (!in.read(tag, 4))
        return kWavReadFailed;
    if (!tagIs(tag, "RIFF"))
        return kWavNotRiffWave;
    std::uint8_t riffSize[4];
    if (!in.read(riffSize, 4) || !in.read(tag, 4))
        return kWavReadFailed;
    if (!tagIs(tag, "WAVE"))
        return kWavNotRiffWave;

    // Chunks up to the format chunk. Bodies are skipped by exactly their
    // declared size: no pad byte is assumed after an odd size.
    std::uint32_t size = 0;
    for (;;) {
        if (!readChunkHeader(in, tag, size))
            return kWavReadFailed;
        if (size >= 0x80000000u)
            return kWavChunkTooLarge;
        if (tagIs(tag, "fmt "))
            break;
        if (tagIs(tag, "data"))
            return kWavDataBeforeFmt;
        in.skip(size);
    }

    std::uint8_t format[20] = {};
    const std::size_t formatBytes = size < 20 ? size : 20;
    if (!in.read(format, formatBytes))
        return kWavReadFailed;
    info.SampleRate = static_cast<std::uint16_t>(le32(format + 4));
    if (size > 20)
        in.skip(size - 20);

    // Chunks up to the data chunk. Sizes are unsigned and positions 64-bit, so
    // even a huge size moves forward and the search ends at the end of the file.
    for (;;) {
        if (!readChunkHeader(in, tag, size))
            return kWavReadFailed;
        if (tagIs(tag, "data"))
            break;
        in.skip(size);
    }

    info.AvgBytesPerSec = le32(format + 8);
    info.BitsPerSample = le16(format + 14);
    info.Channels = le16(format + 2);
    // Checked before allocating: a size the file cannot hold is a read failure.
    if (size > in.remaining())
        return kWavReadFailed;
    try {
        info.Data.allocate(size);
    } catch (const std::bad_alloc&) {
        return kWavReadFailed;
    }
    if (!in.read(info.Data.writable(), size)) {
        info.Data.reset();
        return kWavReadFailed;
    }
    return kWavOk;
}

} // namespace

void WavData::Free::operator()(std::uint8_t* p) const { std::free(p); }

void WavData::allocate(std::size_t size)
{
    // Large blocks go on huge pages where the system allows it: a file of a
    // hundred megabytes then costs dozens of page faults instead of tens of
    // thousands, which is most of the time of reading it from the cache.
    constexpr std::size_t kHugePage = std::size_t{2} << 20;
    std::uint8_t* p = nullptr;
    if (size >= 2 * kHugePage) {
        const std::size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
        p = static_cast<std::uint8_t*>(std::aligned_alloc(kHugePage, rounded));
#ifdef __linux__
        if (p)
            madvise(p, rounded, MADV_HUGEPAGE);
#endif
    } else {
        p = static_cast<std::uint8_t*>(std::malloc(size == 0 ? 1 : size));
    }
    if (!p)
        throw std::bad_alloc();
    m_bytes.reset(p);
    m_size = size;
}

const char* WavStatusText(std::uint16_t status)
{
    switch (status) {
    case kWavOk: return "read";
    case kWavReadFailed: return "cannot be read (missing, unreadable, cut short, or too large for memory)";
    case kWavDataBeforeFmt: return "has its sample data before the format chunk";
    case kWavChunkTooLarge: return "declares a chunk of 2 GiB or more before the format chunk";
    case kWavNotRiffWave: return "is not a RIFF WAVE file";
    default: return "cannot be read";
    }
}

void ReadWav(const std::filesystem::path& fileName, TWavInfo& info)
{
    info = TWavInfo{};
    try {
        info.Status = readWav(fileName, info);
    } catch (...) {
        info.Status = kWavReadFailed;
    }
    if (info.Status != kWavOk)
        info.Data.reset();
}

TWavHeader BuildWavHeader(const WavCaptureFormat& format, std::uint32_t dataBytes)
{
    TWavHeader h{};
    // Byte rate and block align follow 32-bit signed arithmetic: multiply
    // (wrapping), then divide by 8 truncating toward zero.
    const auto signedDiv8 = [](std::uint32_t product) {
        return static_cast<std::uint32_t>(static_cast<std::int32_t>(product) / 8);
    };
    std::memcpy(h.data(), "RIFF", 4);
    put32(h.data() + 4, dataBytes + 36);
    std::memcpy(h.data() + 8, "WAVE", 4);
    std::memcpy(h.data() + 12, "fmt ", 4);
    put32(h.data() + 16, 16);
    put16(h.data() + 20, 1);
    put16(h.data() + 22, format.channels);
    put32(h.data() + 24, format.sampleRate);
    put32(h.data() + 28, signedDiv8(format.channels * format.sampleRate * format.bitsPerSample));
    put16(h.data() + 32, signedDiv8(format.channels * format.bitsPerSample));
    put16(h.data() + 34, format.bitsPerSample);
    std::memcpy(h.data() + 36, "data", 4);
    put32(h.data() + 40, dataBytes);
    return h;
}

bool WriteWavHeader(std::FILE* file, const WavCaptureFormat& format, std::uint32_t dataBytes)
{
    if (!file)
        return false;
    const TWavHeader header = BuildWavHeader(format, dataBytes);
    if (std::fflush(file) != 0 || std::fseek(file, 0, SEEK_SET) != 0)
        return false;
    if (std::fwrite(header.data(), 1, header.size(), file) != header.size())
        return false;
    return std::fflush(file) == 0;
}

} // namespace dtmf
