// Capture into a WAV file: every recorded frame in the file, in order, across
// block boundaries and including the last, partly filled block; a complete
// header whenever the capture ends (stopped, no input, a full disk, the size
// limit); the file's errors before any input is opened; and real sound from
// the test server (PulseRecord, run with DTMF_PULSE_DIR).
#include "FakeChunkSource.h"
#include "PulseTestSupport.h"
#include "RECUNIT.h"
#include "WavFile.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace dtmf {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::FakeChunkSource;
using test::WaitFor;

constexpr std::int16_t kChannels = 2;
constexpr std::int16_t kBits = 16;
constexpr int kRate = 44100;

fs::path tempDir(const std::string& name) {
  const fs::path dir = fs::temp_directory_path() / ("dtmf-rec-" + name + "-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

std::vector<std::uint8_t> readFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// A complete file: 16-bit stereo at 44100 Hz, RIFF and data sizes matching
// the file's length, whole frames. Returns the data bytes.
std::vector<std::uint8_t> CheckComplete(const fs::path& file) {
  const auto bytes = readFile(file);
  EXPECT_GE(bytes.size(), 44u);
  if (bytes.size() < 44) return {};
  EXPECT_EQ(le32(bytes, 4), bytes.size() - 8) << "RIFF size";
  EXPECT_EQ(le32(bytes, 40), bytes.size() - 44) << "data size";
  EXPECT_EQ((bytes.size() - 44) % 4, 0u) << "whole frames";
  TWavInfo info;
  ReadWav(file, info);
  EXPECT_EQ(info.Status, kWavOk);
  EXPECT_EQ(info.Channels, 2);
  EXPECT_EQ(info.SampleRate, 44100);
  EXPECT_EQ(info.AvgBytesPerSec, 176400u);
  EXPECT_EQ(info.BitsPerSample, 16);
  return {bytes.begin() + 44, bytes.end()};
}

// The data holds the fake input's frames 0, 1, 2, ... without a gap.
void CheckCounting(const std::vector<std::uint8_t>& data) {
  const std::size_t frames = data.size() / 4;
  for (std::size_t n = 0; n < frames; ++n) {
    std::int16_t v[2];
    std::memcpy(v, &data[4 * n], 4);
    if (test::FrameNumber(v[0], v[1]) != n) {
      ADD_FAILURE() << "frame " << n << " holds frame " << test::FrameNumber(v[0], v[1]);
      return;
    }
  }
}

// Runs the event loop until pred holds or time runs out.
template <class Pred>
bool Await(Pred pred, std::chrono::milliseconds limit = 10s) {
  return WaitFor(
      [&] {
        QCoreApplication::processEvents();
        return pred();
      },
      limit);
}

class RecordWavTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = tempDir("t");
    UseFileCapture(&capture);
  }
  void TearDown() override {
    if (rec_on) capture.release();
    DropFileCapture(&capture);
    fs::remove_all(dir);
  }
  // The capture records from fake inputs with these options; counts the inputs opened.
  void UseFake(FakeChunkSource::Options options) {
    capture.recorder().setSourceFactory([this, options]() -> std::unique_ptr<ChunkSource> {
      ++opened;
      auto source = std::make_unique<FakeChunkSource>(options);
      fake = source.get();
      return source;
    });
  }
  void Record(const fs::path& file) { RecordWav(file, kRate, kChannels, kBits); }

  fs::path dir;
  std::atomic<int> opened{0};
  FakeChunkSource* fake = nullptr;
  FileCapture capture;  // the program's capture into a file (RecordWav, rec_on)
};

// Two and a half blocks, in chunks that do not fit the blocks: the file holds
// 88200 + 88200 + 44100 data bytes, every frame once and in order, and a
// header that says so.
TEST_F(RecordWavTest, EveryFrameAcrossBlocks) {
  FakeChunkSource::Options options;
  options.chunkBytes = {4096, 1000, 6, 3000};
  options.totalFrames = 22050 * 2 + 11025;
  options.pause = 1ms;
  UseFake(options);
  const fs::path file = dir / "~AWTemp.wav";
  Record(file);
  EXPECT_TRUE(rec_on);
  ASSERT_TRUE(WaitFor([&] { return fake->finished(); }));
  Record(file);  // stops: the file is complete when this returns
  EXPECT_FALSE(rec_on);
  const auto data = CheckComplete(file);
  EXPECT_EQ(data.size(), 220500u);
  CheckCounting(data);
}

// Starting and stopping at once, with an input and without one (no device):
// a complete file each time, 0 data bytes without an input.
TEST_F(RecordWavTest, StartThenStopAtOnce) {
  for (const bool refuse : {false, true}) {
    FakeChunkSource::Options options;
    options.refuse = refuse;
    options.pause = 1ms;
    UseFake(options);
    Record(dir / "quick.wav");
    Record(dir / "quick.wav");
    const auto data = CheckComplete(capture.recorder().fileName());
    if (refuse) {
      EXPECT_TRUE(data.empty());
    }
    CheckCounting(data);
  }
}

// A name that is taken is never emptied nor written through: a second capture
// into the same name, and one into a name where a link was planted, each go
// to a new file beside it ("again-XXXXXX.wav") and say so; the first file,
// the link and its target stay as they were.
TEST_F(RecordWavTest, ATakenNameIsNeverEmptiedNorFollowed) {
  const fs::path file = dir / "again.wav";
  FakeChunkSource::Options options;
  options.totalFrames = 30000;
  options.pause = 1ms;
  UseFake(options);
  Record(file);
  EXPECT_EQ(capture.recorder().fileName(), file);
  ASSERT_TRUE(WaitFor([&] { return fake->finished(); }));
  Record(file);
  const auto first = readFile(file);
  EXPECT_EQ(first.size(), 44u + 30000 * 4);

  std::ofstream(dir / "target") << "the link's target";
  fs::create_symlink(dir / "target", dir / "~AWTemp.wav");
  fs::create_symlink(dir / "nowhere", dir / "dangling.wav");
  options.totalFrames = 1000;
  for (const fs::path& name : {file, dir / "~AWTemp.wav", dir / "dangling.wav"}) {
    SCOPED_TRACE(name.string());
    UseFake(options);
    Record(name);
    const fs::path taken = capture.recorder().fileName();
    EXPECT_NE(taken, name);
    EXPECT_EQ(taken.parent_path(), dir);
    EXPECT_EQ(taken.extension(), ".wav");
    EXPECT_EQ(taken.stem().string().rfind(name.stem().string() + "-", 0), 0u) << taken;
    ASSERT_TRUE(WaitFor([&] { return fake->finished(); }));
    Record(name);
    EXPECT_EQ(CheckComplete(taken).size(), 1000u * 4);
  }
  EXPECT_EQ(readFile(file), first);
  EXPECT_TRUE(fs::is_symlink(dir / "~AWTemp.wav"));
  EXPECT_EQ(readFile(dir / "target").size(), std::string("the link's target").size());
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
}

// While the capture runs, the header already counts the blocks in the file:
// held after two and a half blocks, the file reads as a complete WAV of two
// blocks, also for an independent reader (sox).
TEST_F(RecordWavTest, HeaderFollowsTheDataWhileRecording) {
  std::atomic<bool> release{false};
  FakeChunkSource::Options options;
  options.chunkBytes = {4410};
  options.gate = [&](std::uint64_t sent, std::size_t) {
    if (sent >= 88200 * 2 + 44100) WaitFor([&] { return release.load(); }, 30s);
  };
  UseFake(options);
  const fs::path file = dir / "~AWTemp.wav";
  Record(file);
  ASSERT_TRUE(WaitFor([&] { return capture.recorder().dataBytes() == 88200u * 2; }));
  const auto data = CheckComplete(file);
  EXPECT_EQ(data.size(), 88200u * 2);
  CheckCounting(data);
  std::string samples;
  if (FILE* pipe = ::popen(("soxi -s '" + file.string() + "' 2>&1").c_str(), "r")) {
    char line[64] = {};
    if (std::fgets(line, sizeof line, pipe)) samples = line;
    ::pclose(pipe);
  }
  EXPECT_EQ(samples, "44100\n");
  release = true;
  Record(file);
  EXPECT_GE(CheckComplete(file).size(), 88200u * 2);
}

// A file in a missing folder: the start throws before any input is opened,
// the capture stays off, and the next call starts afresh.
TEST_F(RecordWavTest, MissingFolderFailsBeforeTheInputOpens) {
  FakeChunkSource::Options options;
  options.totalFrames = 100;
  UseFake(options);
  EXPECT_THROW(Record(dir / "gone" / "~AWTemp.wav"), std::system_error);
  EXPECT_EQ(opened, 0);
  EXPECT_FALSE(rec_on);
  EXPECT_FALSE(capture.recorder().active());
  Record(dir / "here.wav");
  EXPECT_EQ(opened, 1);
  ASSERT_TRUE(WaitFor([&] { return fake->finished(); }));
  Record(dir / "here.wav");
  EXPECT_EQ(CheckComplete(dir / "here.wav").size(), 400u);
}

// The appending ends by itself at the size limit (lowered here from the
// format's 4 GiB) or when the disk is full: the recorder completes the file
// with whole frames, says why, and the stopping call only turns the capture off.
TEST_F(RecordWavTest, EndsCleanlyAtTheLimitOrAFullDisk) {
  for (const bool fullDisk : {false, true}) {
    SCOPED_TRACE(fullDisk ? "full disk" : "size limit");
    fs::path folder = dir;
    if (fullDisk) {
      folder = dir / "small";
      fs::create_directories(folder);
      if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=1m") != 0) {
        std::printf("no tmpfs mount here (%s): the full disk is not tried\n", std::strerror(errno));
        continue;
      }
    } else {
      capture.recorder().setDataLimit(100002);  // not whole frames: 100000 are kept
    }
    FakeChunkSource::Options options;
    options.chunkBytes = {4098};
    options.totalFrames = 22050 * 20;  // 1.7 MiB: more than either allows
    options.pause = 1ms;
    UseFake(options);
    QString reason;
    const auto connection =
        QObject::connect(&capture.recorder(), &WavRecorder::stoppedEarly, [&](const QString& why) { reason = why; });
    const fs::path file = folder / "~AWTemp.wav";
    Record(file);
    EXPECT_TRUE(Await([&] { return !reason.isEmpty(); })) << "no early stop";
    QObject::disconnect(connection);
    EXPECT_FALSE(capture.recorder().active());
    EXPECT_TRUE(rec_on);  // until the caller turns it off
    const auto data = CheckComplete(file);
    if (fullDisk) {
      EXPECT_GT(data.size(), 500000u);
    } else {
      EXPECT_EQ(data.size(), 100000u);
    }
    CheckCounting(data);
    Record(file);  // off; the file stays as it is
    EXPECT_FALSE(rec_on);
    EXPECT_EQ(CheckComplete(file), data);
    EXPECT_FALSE(capture.recorder().failure().isEmpty());
    capture.recorder().setDataLimit(0);
    if (fullDisk) ::umount(folder.c_str());
  }
}

class PulseRecord : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string server = test::TestServerDir();
    if (server.empty()) GTEST_SKIP() << "DTMF_PULSE_DIR is not set; run these tests through ctest";
    test::UseServerAt(server);
    dir = tempDir("pulse");
    UseFileCapture(&capture);
  }
  void TearDown() override {
    if (rec_on) capture.release();
    DropFileCapture(&capture);
    fs::remove_all(dir);
  }
  fs::path dir;
  FileCapture capture;
};

// A counting signal played into the server's sink comes back in the file
// unchanged and without a gap across the half-second blocks.
TEST_F(PulseRecord, CountingSignalSampleExact) {
  const fs::path file = dir / "~AWTemp.wav";
  RecordWav(file, kRate, kChannels, kBits);
  std::this_thread::sleep_for(300ms);
  // Frame n: left = 1 + n % 30000, right = -left; silence (0) is told apart.
  constexpr int kFrames = 2 * 44100;
  test::Clip clip;
  for (int n = 0; n < kFrames; ++n) {
    const auto left = static_cast<std::int16_t>(1 + n % 30000);
    clip.frame(left, static_cast<std::int16_t>(-left));
  }
  clip.play();
  std::this_thread::sleep_for(300ms);
  RecordWav(file, kRate, kChannels, kBits);
  const auto data = CheckComplete(file);
  const std::size_t frames = data.size() / 4;
  ASSERT_GT(frames, static_cast<std::size_t>(kFrames));
  // The server fills a playback underrun with silence; the signal's own
  // frames must all be there, in order: a capture gap would skip some.
  int expected = 0;  // signal frames seen
  for (std::size_t n = 0; n < frames; ++n) {
    std::int16_t v[2];
    std::memcpy(v, &data[4 * n], 4);
    if (v[0] == 0 && v[1] == 0) continue;
    const int want = 1 + expected % 30000;
    ASSERT_EQ(v[0], want) << "file frame " << n << ", signal frame " << expected;
    ASSERT_EQ(v[1], -want) << "file frame " << n;
    ++expected;
  }
  EXPECT_EQ(expected, kFrames);
}

}  // namespace
}  // namespace dtmf
