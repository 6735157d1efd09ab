#pragma once
// Reading and writing RIFF WAVE files: the reader hands back the format fields
// and the raw bytes of the data chunk; the writer builds the canonical 44-byte
// PCM header of a capture file. Standard library only.

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>

namespace dtmf {

// Result codes of ReadWav.
enum WavStatus : std::uint16_t {
    kWavOk = 0,
    kWavReadFailed = 1,   // cannot open, read past the end, or no memory
    kWavDataBeforeFmt = 2,
    kWavChunkTooLarge = 3, // a chunk of 2^31 bytes or more before the format chunk
    kWavNotRiffWave = 5,
};

// The bytes of a data chunk, owned; not zero-filled before reading.
class WavData {
public:
    std::size_t size() const { return m_size; }
    const std::uint8_t* data() const { return m_bytes.get(); }
    std::span<const std::uint8_t> bytes() const { return {m_bytes.get(), m_size}; }
    void reset()
    {
        m_bytes.reset();
        m_size = 0;
    }
    // Throws std::bad_alloc when the memory cannot be had.
    void allocate(std::size_t size);
    std::uint8_t* writable() { return m_bytes.get(); }

private:
    struct Free {
        void operator()(std::uint8_t* p) const;
    };
    std::unique_ptr<std::uint8_t[], Free> m_bytes;
    std::size_t m_size = 0;
};

struct TWavInfo {
    std::uint16_t Status = 0;
    std::uint32_t AvgBytesPerSec = 0;
    std::uint16_t BitsPerSample = 0;
    std::uint16_t Channels = 0;
    WavData Data;
    std::uint16_t SampleRate = 0; // low 16 bits of the header's rate: 96000 reads as 30464
};

// Plain words for a reader status, for messages.
const char* WavStatusText(std::uint16_t status);

// Reads the named file into info (every field zeroed first). Never throws;
// every failure is a Status. Never allocates more than the file holds.
void ReadWav(const std::filesystem::path& fileName, TWavInfo& info);

// The values a capture puts into its header.
struct WavCaptureFormat {
    std::uint32_t channels = 2;
    std::uint32_t sampleRate = 44100;
    std::uint32_t bitsPerSample = 16;
};

using TWavHeader = std::array<std::uint8_t, 44>;

// The canonical 44-byte PCM header for dataBytes bytes of sample data.
TWavHeader BuildWavHeader(const WavCaptureFormat& format, std::uint32_t dataBytes);

// Writes the header over the first 44 bytes of an open file (opened for
// update, e.g. "w+b" or "r+b") without truncating it; the sample data after
// it stays untouched. Returns false when the write fails.
bool WriteWavHeader(std::FILE* file, const WavCaptureFormat& format, std::uint32_t dataBytes);

} // namespace dtmf
