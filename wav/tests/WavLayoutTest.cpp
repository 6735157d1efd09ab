// One table of chunk layouts run against every WAV reader: ReadWav on a file
// and on a pipe, a file read in place (MappedWav), the walk over bytes in
// memory (LocateWavData) and the streaming decoder (WavStream). Each reader
// must find the status, rate and data chunk the table gives, and agree with
// ReadWav on a file about every format field and data byte it reports.

#include "MappedWav.h"
#include "WavFile.h"
#include "WavFixtures.h"
#include "WavStream.h"

#include <gtest/gtest.h>

#include <csignal>
#include <ostream>
#include <span>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <unistd.h>

namespace dtmf {
namespace {

using testing::TempDir;
using testing::WavBuilder;

const std::vector<std::int16_t> kFour{1, -2, 300, -32768};

struct LayoutCase {
  const char* id;  // the test's name
  WavBuilder file;
  std::uint16_t status;
  std::uint16_t rate;  // SampleRate as ReadWav reports it: 0 unless the format chunk was read
  std::size_t dataBytes = 0;
  // Where the streaming decoder legitimately differs: why it cannot decode a
  // file that the chunk walk accepts.
  const char* streamError = "";
};

std::vector<LayoutCase> layoutCases() {
  const std::string list("INFOISFT\x04\0\0\0abcd", 16);
  const std::string odd("abc\0", 4);
  return {
      {"FmtOf16ThenData", WavBuilder().header().fmt(2, 44100, 16).data(kFour), kWavOk, 44100, 8},
      {"FmtOf18", WavBuilder().header().fmt(2, 44100, 16, 18).data(kFour), kWavOk, 44100, 8},
      {"FmtOf40Last20Skipped", WavBuilder().header().fmt(2, 44100, 16, 40).data(kFour), kWavOk, 44100, 8},
      {"ListBeforeFmt", WavBuilder().header().chunk("LIST", 16, list).fmt(1, 8000, 8).data(kFour), kWavOk, 8000, 8},
      {"ListBetweenFmtAndData", WavBuilder().header().fmt(1, 8000, 8).chunk("LIST", 16, list).data(kFour), kWavOk, 8000,
       8},
      {"FmtOf40ThenList", WavBuilder().header().fmt(1, 8000, 16, 40).chunk("LIST", 4, "abcd").data({1, 2}), kWavOk,
       8000, 4},
      // No pad byte is skipped: the search goes astray.
      {"OddChunkWithPadByte", WavBuilder().header().fmt(2, 44100, 16).chunk("JUNK", 3, odd).data(kFour), kWavReadFailed,
       44100},
      {"DataBeforeFmt", WavBuilder().header().data(kFour).fmt(2, 44100, 16), kWavDataBeforeFmt, 0},
      {"NotRiff", WavBuilder().raw("RIFX").u32(0).raw("WAVE").fmt(2, 44100, 16).data(kFour), kWavNotRiffWave, 0},
      {"NotWave", WavBuilder().raw("RIFF").u32(0).raw("AVI ").fmt(2, 44100, 16).data(kFour), kWavNotRiffWave, 0},
      {"TruncatedData", WavBuilder().header().fmt(2, 22050, 16).raw("data").u32(1000).raw("12345678"), kWavReadFailed,
       22050},
      {"DataDeclaring4GiB", WavBuilder().header().fmt(2, 44100, 16).raw("data").u32(0xFFFFFFFFu).raw("12345678"),
       kWavReadFailed, 44100},
      {"DataSize0", WavBuilder().header().fmt(2, 44100, 16).data({}), kWavOk, 44100, 0},
      {"HugeChunkBeforeFmt", WavBuilder().header().chunk("JUNK", 0x80000000u, "").fmt(2, 44100, 16), kWavChunkTooLarge,
       0},
      // Forward only, then past the end.
      {"HugeChunkAfterFmt", WavBuilder().header().fmt(2, 44100, 16).chunk("JUNK", 0xFFFFFFF8u, "").data(kFour),
       kWavReadFailed, 44100},
      {"NoDataChunk", WavBuilder().header().fmt(2, 44100, 16), kWavReadFailed, 44100},
      {"EmptyFile", WavBuilder(), kWavReadFailed, 0},
      {"RiffAlone", WavBuilder().raw("RIFF"), kWavReadFailed, 0},
      {"ShortFmtBody", WavBuilder().header().chunk("fmt ", 4, std::string("\x01\0\x02\0", 4)).data(kFour), kWavOk, 0, 8,
       "cannot decode: the format chunk has only 4 bytes"},
  };
}

enum class Reader { ReadWavFile, ReadWavPipe, MappedWav, LocateWavData, WavStream };

std::string readerName(Reader reader) {
  switch (reader) {
    case Reader::ReadWavFile:
      return "ReadWavFile";
    case Reader::ReadWavPipe:
      return "ReadWavPipe";
    case Reader::MappedWav:
      return "MappedWav";
    case Reader::LocateWavData:
      return "LocateWavData";
    case Reader::WavStream:
      return "WavStream";
  }
  return "";
}

// Names for failure messages.
void PrintTo(const LayoutCase& c, std::ostream* os) {
  *os << c.id;
}
void PrintTo(Reader reader, std::ostream* os) {
  *os << readerName(reader);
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

// What ReadWav reports, and what reference (ReadWav on the file) reports.
void expectAsReadWav(const TWavInfo& info, std::span<const std::uint8_t> data, const TWavInfo& reference,
                     const LayoutCase& c) {
  EXPECT_EQ(info.Status, c.status);
  EXPECT_EQ(info.SampleRate, c.rate);
  EXPECT_EQ(data.size(), c.dataBytes);
  EXPECT_EQ(info.Status, reference.Status);
  EXPECT_EQ(info.SampleRate, reference.SampleRate);
  EXPECT_EQ(info.AvgBytesPerSec, reference.AvgBytesPerSec);
  EXPECT_EQ(info.BitsPerSample, reference.BitsPerSample);
  EXPECT_EQ(info.Channels, reference.Channels);
  EXPECT_EQ(std::vector<std::uint8_t>(data.begin(), data.end()),
            std::vector<std::uint8_t>(reference.Data.bytes().begin(), reference.Data.bytes().end()));
}

class WavLayout : public ::testing::TestWithParam<std::tuple<Reader, LayoutCase>> {};

TEST_P(WavLayout, EveryReaderFindsTheSameChunks) {
  const auto& [reader, c] = GetParam();
  TempDir dir;
  const auto path = dir / "case.wav";
  c.file.save(path);
  TWavInfo reference;
  reference.Status = 77;
  ReadWav(path, reference);

  switch (reader) {
    case Reader::ReadWavFile:
      expectAsReadWav(reference, reference.Data.bytes(), reference, c);
      if (c.status != kWavOk) {
        EXPECT_EQ(reference.Data.data(), nullptr);
      }
      break;
    case Reader::ReadWavPipe: {
      signal(SIGPIPE, SIG_IGN);
      int fds[2];
      ASSERT_EQ(pipe(fds), 0);
      std::thread writer = writeAndClose(fds[1], c.file.bytes());
      TWavInfo fromPipe;
      ReadWav(fds[0], fromPipe);
      ::close(fds[0]);
      writer.join();
      expectAsReadWav(fromPipe, fromPipe.Data.bytes(), reference, c);
      if (c.status != kWavOk) {
        EXPECT_EQ(fromPipe.Data.data(), nullptr);
      }
      break;
    }
    case Reader::MappedWav: {
      TWavInfo inPlace;
      const auto wav = MappedWav::Open(path, inPlace);
      ASSERT_NE(wav, nullptr);
      expectAsReadWav(inPlace, wav->data(), reference, c);
      EXPECT_EQ(inPlace.Data.size(), 0u);
      break;
    }
    case Reader::LocateWavData: {
      TWavInfo fromBytes;
      const std::string& bytes = c.file.bytes();
      const auto data = LocateWavData({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, fromBytes);
      expectAsReadWav(fromBytes, data, reference, c);
      break;
    }
    case Reader::WavStream: {
      WavStream stream;
      const bool opened = stream.open(path);
      EXPECT_EQ(stream.status(), c.status);
      EXPECT_EQ(stream.status(), reference.Status);
      EXPECT_EQ(stream.reportedRate(), c.rate);
      EXPECT_EQ(stream.reportedRate(), reference.SampleRate);
      EXPECT_EQ(opened, c.status == kWavOk && std::string(c.streamError).empty()) << stream.error();
      if (c.status == kWavOk) {
        EXPECT_EQ(stream.format().dataBytes, c.dataBytes);
        EXPECT_EQ(stream.format().dataBytes, reference.Data.size());
        EXPECT_EQ(stream.error(), c.streamError);
      } else {
        EXPECT_EQ(stream.error(), WavStatusText(c.status));
      }
      break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    AllReaders, WavLayout,
    ::testing::Combine(::testing::Values(Reader::ReadWavFile, Reader::ReadWavPipe, Reader::MappedWav,
                                         Reader::LocateWavData, Reader::WavStream),
                       ::testing::ValuesIn(layoutCases())),
    [](const auto& info) { return readerName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).id; });

}  // namespace
}  // namespace dtmf
