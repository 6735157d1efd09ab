#include "MappedWav.h"
#include "WavFile.h"
#include "WavFixtures.h"

#include <gtest/gtest.h>

#include <csignal>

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

const std::vector<std::int16_t> kFour{1, -2, 300, -32768};

struct LayoutCase {
  const char* name;
  WavBuilder file;
  std::uint16_t status;
  std::size_t dataBytes;
};

LayoutCase layout(const char* name, WavBuilder file, std::uint16_t status, std::size_t dataBytes = 0) {
  return {name, std::move(file), status, dataBytes};
}

std::vector<LayoutCase> layoutCases() {
  const std::string list("INFOISFT\x04\0\0\0abcd", 16);
  return {
      layout("fmt of 16 then data", WavBuilder().header().fmt(2, 44100, 16).data(kFour), 0, 8),
      layout("fmt of 18", WavBuilder().header().fmt(2, 44100, 16, 18).data(kFour), 0, 8),
      layout("fmt of 40, last 20 skipped", WavBuilder().header().fmt(2, 44100, 16, 40).data(kFour), 0, 8),
      layout("LIST before fmt", WavBuilder().header().chunk("LIST", 16, list).fmt(1, 8000, 8).data(kFour), 0, 8),
      layout("LIST between fmt and data", WavBuilder().header().fmt(1, 8000, 8).chunk("LIST", 16, list).data(kFour), 0,
             8),
      layout("odd chunk with pad byte: the search goes astray",
             WavBuilder().header().fmt(2, 44100, 16).chunk("JUNK", 3, std::string("abc\0", 4)).data(kFour), 1),
      layout("data before fmt", WavBuilder().header().data(kFour).fmt(2, 44100, 16), 2),
      layout("not RIFF", WavBuilder().raw("RIFX").u32(0).raw("WAVE").fmt(2, 44100, 16).data(kFour), 5),
      layout("not WAVE", WavBuilder().raw("RIFF").u32(0).raw("AVI ").fmt(2, 44100, 16).data(kFour), 5),
      layout("truncated data", WavBuilder().header().fmt(2, 44100, 16).raw("data").u32(1000).raw("12345678"), 1),
      layout("data declaring 4 GiB",
             WavBuilder().header().fmt(2, 44100, 16).raw("data").u32(0xFFFFFFFFu).raw("12345678"), 1),
      layout("data size 0", WavBuilder().header().fmt(2, 44100, 16).data({}), 0, 0),
      layout("huge chunk before fmt", WavBuilder().header().chunk("JUNK", 0x80000000u, "").fmt(2, 44100, 16), 3),
      layout("huge chunk after fmt: forward only, then past the end",
             WavBuilder().header().fmt(2, 44100, 16).chunk("JUNK", 0xFFFFFFF8u, "").data(kFour), 1),
      layout("no data chunk", WavBuilder().header().fmt(2, 44100, 16), 1),
      layout("empty file", WavBuilder(), 1),
      layout("RIFF alone", WavBuilder().raw("RIFF"), 1),
      layout("short fmt body", WavBuilder().header().chunk("fmt ", 4, std::string("\x01\0\x02\0", 4)).data(kFour), 0,
             8),
  };
}

TEST(ReadWav, ChunkLayouts) {
  TempDir dir;
  for (const LayoutCase& c : layoutCases()) {
    const auto path = dir / "case.wav";
    c.file.save(path);
    TWavInfo info;
    info.Status = 77;
    ReadWav(path, info);
    EXPECT_EQ(info.Status, c.status) << c.name;
    EXPECT_EQ(info.Data.size(), c.dataBytes) << c.name;
    if (c.status != 0) {
      EXPECT_EQ(info.Data.data(), nullptr) << c.name;
    }
  }
}

// A file read in place finds the same status, fields and data as one read.
TEST(MappedWav, SameResultAsReadWav) {
  TempDir dir;
  for (const LayoutCase& c : layoutCases()) {
    const auto path = dir / "case.wav";
    c.file.save(path);
    TWavInfo read;
    ReadWav(path, read);
    TWavInfo inPlace;
    const auto wav = MappedWav::Open(path, inPlace);
    ASSERT_NE(wav, nullptr) << c.name;
    TWavInfo fromBytes;
    const auto bytes =
        LocateWavData({reinterpret_cast<const std::uint8_t*>(c.file.bytes().data()), c.file.bytes().size()}, fromBytes);
    for (const TWavInfo* info : {&inPlace, &fromBytes}) {
      EXPECT_EQ(info->Status, read.Status) << c.name;
      EXPECT_EQ(info->SampleRate, read.SampleRate) << c.name;
      EXPECT_EQ(info->AvgBytesPerSec, read.AvgBytesPerSec) << c.name;
      EXPECT_EQ(info->BitsPerSample, read.BitsPerSample) << c.name;
      EXPECT_EQ(info->Channels, read.Channels) << c.name;
    }
    const std::vector<std::uint8_t> expected(read.Data.bytes().begin(), read.Data.bytes().end());
    EXPECT_EQ(std::vector<std::uint8_t>(wav->data().begin(), wav->data().end()), expected) << c.name;
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), expected) << c.name;
  }
}

TEST(ReadWav, FormatFieldsAndDataBytes) {
  TempDir dir;
  struct Case {
    std::uint16_t channels;
    std::uint32_t rate;
    std::uint16_t bits;
    std::uint16_t expectedRate;
  };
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
  WavBuilder().header().fmt(2, 22050, 16).raw("data").u32(100).save(dir / "cut.wav");
  TWavInfo info;
  ReadWav(dir / "cut.wav", info);
  EXPECT_EQ(info.Status, 1);
  EXPECT_EQ(info.SampleRate, 22050);

  ReadWav(dir / "missing.wav", info);
  EXPECT_EQ(info.Status, 1);
  EXPECT_EQ(info.SampleRate, 0);
  ReadWav(dir.path(), info);  // a folder
  EXPECT_EQ(info.Status, 1);
}

// Writes bytes into the write end of a pipe from a thread of its own, then
// closes it (the reader may stop early: a broken pipe just ends the writing).
std::thread writeAndClose(int fd, std::string bytes) {
  return std::thread([fd, bytes = std::move(bytes)] {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
  });
}

// A pipe gives the status and data that a file of the same bytes gives.
TEST(ReadWav, PipeReadsLikeAFileOfTheSameBytes) {
  signal(SIGPIPE, SIG_IGN);
  TempDir dir;
  for (const LayoutCase& c : layoutCases()) {
    c.file.save(dir / "case.wav");
    TWavInfo fromFile;
    ReadWav(dir / "case.wav", fromFile);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::thread writer = writeAndClose(fds[1], c.file.bytes());
    TWavInfo fromPipe;
    ReadWav(fds[0], fromPipe);
    ::close(fds[0]);
    writer.join();
    EXPECT_EQ(fromPipe.Status, fromFile.Status) << c.name;
    EXPECT_EQ(fromPipe.SampleRate, fromFile.SampleRate) << c.name;
    EXPECT_EQ(fromPipe.Channels, fromFile.Channels) << c.name;
    ASSERT_EQ(fromPipe.Data.size(), fromFile.Data.size()) << c.name;
    EXPECT_TRUE(std::equal(fromFile.Data.bytes().begin(), fromFile.Data.bytes().end(), fromPipe.Data.data())) << c.name;
  }
}

// A FIFO never holds the reader in its open: without a writer it is an input
// that ends at once; with one it is read to the end like a pipe.
TEST(ReadWav, FifoWithAndWithoutAWriter) {
  TempDir dir;
  const auto fifo = dir / "f.wav";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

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
  std::vector<std::uint8_t> samples(352800);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint8_t>(i * 7);
  std::fwrite(samples.data(), 1, samples.size(), file);
  ASSERT_TRUE(WriteWavHeader(file, WavCaptureFormat{2, 44100, 16}, 352800));
  std::fclose(file);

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
  EXPECT_EQ(u32(4), 352836u);
  EXPECT_EQ(u32(16), 16u);
  EXPECT_EQ(h[20], 1);
  EXPECT_EQ(h[32], 4);  // block align
  EXPECT_EQ(u32(40), 352800u);
}

TEST(WriteWavHeader, ReportsAFileThatCannotBeWritten) {
  TempDir dir;
  const auto path = dir / "ro.wav";
  WavBuilder().header().fmt(2, 44100, 16).data(kFour).save(path);
  std::FILE* file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(WriteWavHeader(file, WavCaptureFormat{}, 8));
  std::fclose(file);
  EXPECT_FALSE(WriteWavHeader(nullptr, WavCaptureFormat{}, 8));
}

}  // namespace
}  // namespace dtmf
