#include "MappedWav.h"
#include "WavFixtures.h"

#include <gtest/gtest.h>

#include <fstream>
#include <numeric>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace dtmf {
namespace {

using testing::TempDir;
using testing::WavBuilder;

// True when the process has the file mapped.
bool mapped(const std::filesystem::path& file) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.ends_with(" " + file.string())) return true;
  return false;
}

TEST(MappedWav, FilesThatCannotBeMappedAreLeftToTheReader) {
  TempDir dir;
  const auto fifo = dir / "pipe.wav";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A pipe without a writer must not hold the caller up.
  for (const std::filesystem::path& p : {dir / "missing.wav", dir.path(), fifo, std::filesystem::path("/dev/zero")}) {
    TWavInfo info;
    info.Status = 77;
    info.SampleRate = 5;
    EXPECT_EQ(MappedWav::Open(p, info), nullptr) << p;
    EXPECT_EQ(info.Status, 0) << p;
    EXPECT_EQ(info.SampleRate, 0) << p;
  }
}

TEST(MappedWav, MappedWhileTheObjectLives) {
  TempDir dir;
  const auto path = dir / "key.wav";
  WavBuilder().header().fmt(2, 44100, 16).data(testing::tonePair(770, 1336, 44100, 4410, 2)).save(path);
  TWavInfo info;
  auto wav = MappedWav::Open(path, info);
  ASSERT_NE(wav, nullptr);
  EXPECT_EQ(info.Status, kWavOk);
  EXPECT_EQ(wav->data().size(), 4410u * 4);
  EXPECT_EQ(info.Data.size(), 0u);
  EXPECT_TRUE(mapped(path));
  wav.reset();
  EXPECT_FALSE(mapped(path));
}

// Pages past the end of a file cut short under the mapping read as zeros.
TEST(MappedWav, FileCutShortReadsAsZeros) {
  TempDir dir;
  const auto path = dir / "long.wav";
  std::vector<std::int16_t> values(64 * 1024, 0x1234);
  WavBuilder().header().fmt(2, 44100, 16).data(values).save(path);
  TWavInfo info;
  auto wav = MappedWav::Open(path, info);
  ASSERT_NE(wav, nullptr);
  ASSERT_EQ(wav->data().size(), values.size() * 2);
  EXPECT_EQ(wav->data()[100], 0x34);
  ASSERT_EQ(truncate(path.c_str(), 44), 0);
  const auto data = wav->data();
  EXPECT_EQ(std::accumulate(data.begin(), data.end(), 0u), 0u);
  // A second file mapped after the fault is read as usual.
  auto again = MappedWav::Open(path, info);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(info.Status, kWavReadFailed);
}

}  // namespace
}  // namespace dtmf
