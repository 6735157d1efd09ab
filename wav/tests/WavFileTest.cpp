/*
 * Checks ReadWav against files built with WavBuilder and by hand: the format fields and data bytes
 * it puts into TWavInfo, what it keeps or resets when it fails, how it handles FIFOs, folders and
 * devices, and how many read calls a long run of empty chunks costs. WriteWavHeader is checked by
 * overwriting a 44-byte placeholder in front of raw samples and reading the file back with
 * ReadWav. BuildWavHeader is checked by decoding its little-endian fields.
 */
#include "WavFile.h"
#include "WavFixtures.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <chrono>
#include <fstream>
#include <future>
#include <thread>

namespace dtmf {
namespace {

using testing::TempDir;
using testing::WavBuilder;

// In little-endian order these four samples are the eight bytes 01 00 FE FF 2C 01 00 80 that
// FormatFieldsAndDataBytes expects.
const std::vector<std::int16_t> kFour{1, -2, 300, -32768};

TEST(ReadWav, FormatFieldsAndDataBytes) {
  TempDir dir;
  struct Case {
    std::uint16_t channels;
    std::uint32_t rate;
    std::uint16_t bits;
    std::uint16_t expectedRate;
  };
  // The third case shows that SampleRate keeps only the low 16 bits: 96000 - 65536 = 30464.
  // AvgBytesPerSec still uses the full rate: 96000 * 2 * 16 / 8 = 384000.
  for (const Case c :
       {Case{2, 44100, 16, 44100}, Case{1, 48000, 24, 48000}, Case{2, 96000, 16, 30464}, Case{1, 8000, 8, 8000}}) {
    WavBuilder().header().fmt(c.channels, c.rate, c.bits, 40).data(kFour).save(dir / "f.wav");
    TWavInfo info;
    ReadWav(dir / "f.wav", info);
    ASSERT_EQ(info.Status, 0);
    EXPECT_EQ(info.Channels, c.channels);
    EXPECT_EQ(info.BitsPerSample, c.bits);
    EXPECT_EQ(info.SampleRate, c.expectedRate);
    EXPECT_EQ(info.AvgBytesPerSec, c.rate * c.channels * c.bits / 8);
    const std::vector<std::uint8_t> expected{1, 0, 0xFE, 0xFF, 0x2C, 0x01, 0x00, 0x80};
    EXPECT_EQ(std::vector<std::uint8_t>(info.Data.bytes().begin(), info.Data.bytes().end()), expected);
  }
}

TEST(ReadWav, FailuresAfterTheFormatChunkKeepTheRateReadSoFar) {
  TempDir dir;
  // The data chunk declares 100 bytes, but the file ends right after the size field, so the read
  // fails after the format chunk has been read.
  WavBuilder().header().fmt(2, 22050, 16).raw("data").u32(100).save(dir / "cut.wav");
  TWavInfo info;
  ReadWav(dir / "cut.wav", info);
  EXPECT_EQ(info.Status, 1);
  EXPECT_EQ(info.SampleRate, 22050);

  // The same info is reused here. A file that cannot be opened resets SampleRate to 0 rather than
  // leaving the 22050 from the call before.
  ReadWav(dir / "missing.wav", info);
  EXPECT_EQ(info.Status, 1);
  EXPECT_EQ(info.SampleRate, 0);
  ReadWav(dir.path(), info);  // a folder
  EXPECT_EQ(info.Status, 1);
}

// A FIFO never holds the reader in its open: without a writer it is an input
// that ends at once; with one it is read to the end like a pipe.
TEST(ReadWav, FifoWithAndWithoutAWriter) {
  TempDir dir;
  const auto fifo = dir / "f.wav";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

  // ReadWav runs on its own thread, so a call that blocks in open cannot hang the test; the
  // 20-second wait decides the outcome.
  auto alone = std::async(std::launch::async, [&] {
    TWavInfo info;
    ReadWav(fifo, info);
    return info;
  });
  if (alone.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    // Let the reader go (a writer's open ends its wait) before failing.
    ::close(::open(fifo.c_str(), O_WRONLY));
    FAIL() << "ReadWav waited for a writer";
  }
  const TWavInfo info = alone.get();
  EXPECT_EQ(info.Status, 1);
  EXPECT_EQ(info.Failure, WavFailure::CutShort);

  const WavBuilder file = WavBuilder().header().fmt(2, 44100, 16).data(kFour);
  std::thread writer([&] {
    std::ofstream(fifo, std::ios::binary).write(file.bytes().data(), static_cast<std::streamsize>(file.bytes().size()));
  });
  // The writer may open only after the reader: wait until the bytes are in.
  TWavInfo written;
  written.Status = 1;
  // Up to 2000 tries 5 ms apart, about 10 seconds in all. A read that opens the FIFO before the
  // writer does sees an input that ends at once and fails, so the read is repeated until the whole
  // file arrives.
  for (int tries = 0; tries < 2000 && written.Status != 0; ++tries) {
    ReadWav(fifo, written);
    if (written.Status != 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  writer.join();
  EXPECT_EQ(written.Status, 0);
  EXPECT_EQ(written.Data.size(), 8u);
}

TEST(ReadWav, RefusesFoldersAndDevicesWithAReason) {
  TempDir dir;
  for (const std::filesystem::path& path :
       {dir.path(), std::filesystem::path("/dev/null"), std::filesystem::path("/dev/zero")}) {
    TWavInfo info;
    ReadWav(path, info);
    EXPECT_EQ(info.Status, 1) << path;
    EXPECT_EQ(info.Failure, WavFailure::NotAFile) << path;
    EXPECT_NE(std::string(WavFailureText(info)).find("not a file"), std::string::npos) << path;
  }
  TWavInfo missing;
  ReadWav(dir / "missing.wav", missing);
  EXPECT_EQ(missing.Failure, WavFailure::Open);
  EXPECT_EQ(missing.SystemError, ENOENT);
}

// Takes the count of read system calls from the syscr line of /proc/self/io. It returns 0 when
// that line is missing, and then the caller's difference is 0.
std::uint64_t readCallsSoFar() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "syscr:") return value;
  }
  return 0;
}

// Zero-size chunks are walked through a buffer: a megabyte of them (131072
// chunk headers) costs a few dozen reads, not one system call per header.
TEST(ReadWav, ZeroSizeChunksAreWalkedThroughABuffer) {
  TempDir dir;
  WavBuilder().header().fmt(2, 44100, 16).raw(std::string(1 << 20, '\0')).data(kFour).save(dir / "z.wav");
  TWavInfo info;
  const std::uint64_t before = readCallsSoFar();
  ReadWav(dir / "z.wav", info);
  const std::uint64_t calls = readCallsSoFar() - before;
  EXPECT_EQ(info.Status, 0);
  EXPECT_EQ(info.Data.size(), 8u);
  EXPECT_LT(calls, 64u);
}

TEST(WriteWavHeader, OverwritesThePlaceholderAndKeepsTheData) {
  TempDir dir;
  const auto path = dir / "capture.wav";
  std::FILE* file = std::fopen(path.c_str(), "w+b");
  ASSERT_NE(file, nullptr);
  const std::vector<std::uint8_t> placeholder(44, 0);
  std::fwrite(placeholder.data(), 1, placeholder.size(), file);
  // 352800 bytes is two seconds of 44100 Hz 16-bit stereo: 44100 * 2 * 2 * 2.
  std::vector<std::uint8_t> samples(352800);
  // Because i * 7 wraps modulo 256, data read from a shifted offset would not compare equal.
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint8_t>(i * 7);
  std::fwrite(samples.data(), 1, samples.size(), file);
  ASSERT_TRUE(WriteWavHeader(file, WavCaptureFormat{2, 44100, 16}, 352800));
  std::fclose(file);

  // The header is rewritten in place and adds no bytes: 44 + 352800 = 352844.
  EXPECT_EQ(std::filesystem::file_size(path), 352844u);
  TWavInfo info;
  ReadWav(path, info);
  ASSERT_EQ(info.Status, 0);
  EXPECT_EQ(info.Channels, 2);
  EXPECT_EQ(info.SampleRate, 44100);
  EXPECT_EQ(info.BitsPerSample, 16);
  EXPECT_EQ(info.AvgBytesPerSec, 176400u);
  ASSERT_EQ(info.Data.size(), samples.size());
  EXPECT_TRUE(std::equal(samples.begin(), samples.end(), info.Data.data()));

  const TWavHeader h = BuildWavHeader(WavCaptureFormat{2, 44100, 16}, 352800);
  const auto u32 = [&](int at) {
    return h[at] | h[at + 1] << 8 | h[at + 2] << 16 | static_cast<std::uint32_t>(h[at + 3]) << 24;
  };
  // The RIFF size counts everything after its own 8 bytes: 352800 + 36 = 352836.
  EXPECT_EQ(u32(4), 352836u);
  EXPECT_EQ(u32(16), 16u);
  // Format tag 1 sits at offset 20. The data size sits at offset 40, just before the samples at
  // 44.
  EXPECT_EQ(h[20], 1);
  EXPECT_EQ(h[32], 4);  // block align
  EXPECT_EQ(u32(40), 352800u);
}

TEST(WriteWavHeader, ReportsAFileThatCannotBeWritten) {
  TempDir dir;
  const auto path = dir / "ro.wav";
  WavBuilder().header().fmt(2, 44100, 16).data(kFour).save(path);
  // The file is opened read-only, so writing the header must fail and return false; a null FILE
  // must also return false.
  std::FILE* file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(WriteWavHeader(file, WavCaptureFormat{}, 8));
  std::fclose(file);
  EXPECT_FALSE(WriteWavHeader(nullptr, WavCaptureFormat{}, 8));
}

}  // namespace
}  // namespace dtmf
