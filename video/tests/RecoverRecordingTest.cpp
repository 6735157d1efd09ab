// Recordings that a program ended while recording left behind, finished at
// the next start: the video killed mid-recording gets its frames, its sound
// from the temporary sound file and an index, read back by FFmpeg; files that
// are finished, linked, in use or not videos are left alone; a sound file
// without its video is kept under a name of its own.
#include "AviWriter.h"
#include "RecoverRecording.h"
#include "VideoReadBack.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace dtmf::test;

namespace {

fs::path tempDir(const std::string& name) {
  const fs::path dir = fs::temp_directory_path() / ("dtmf-recover-" + name + "-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

std::string contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The header the sound recorder writes when it starts: 16-bit stereo at
// 44100 Hz, sizes 0 (a recording killed before its first block).
void startSoundFile(const fs::path& wav) {
  const unsigned char header[44] = {'R', 'I', 'F', 'F', 36, 0, 0,   0,   'W', 'A',  'V',  'E', 'f', 'm',  't',
                                    ' ', 16,  0,   0,   0,  1, 0,   2,   0,   0x44, 0xAC, 0,   0,   0x10, 0xB1,
                                    2,   0,   4,   0,   16, 0, 'd', 'a', 't', 'a',  0,    0,   0,   0};
  std::ofstream(wav, std::ios::binary).write(reinterpret_cast<const char*>(header), sizeof header);
}

std::vector<std::uint8_t> grey(int w, int h) {
  return std::vector<std::uint8_t>(static_cast<std::size_t>(w * h * 3), 128);
}

}  // namespace

// A recording killed after 60 frames: its video is finished in place with the
// frames that reached the disk, the whole sound of the temporary file (which
// runs ahead of the video) and an index; the temporary file goes; a second
// run finds nothing more to do.
TEST(RecoverRecording, KilledRecordingIsFinishedWithItsSound) {
  const fs::path dir = tempDir("killed");
  const fs::path video = dir / "14-05-33.avi";
  const fs::path wav = dir / "~AWTemp-Xy12Ab.wav";
  const int soundWritten = 60 * 1764 + 10000;
  std::fflush(nullptr);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    startSoundFile(wav);
    dtmf::AviWriter writer;
    writer.Width = 64;
    writer.Height = 48;
    writer.WavFileName = wav;
    writer.open(video);
    const auto pixels = grey(64, 48);
    for (int frame = 0; frame < 60; ++frame) {
      appendSound(wav, 1764);
      writer.addFrame({pixels.data(), 64, 48, 64 * 3, dtmf::PixelOrder::Rgb}, 0);
    }
    appendSound(wav, 10000);
    ::raise(SIGKILL);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));

  const std::vector<dtmf::RecoveredRecording> found = dtmf::RecoverRecordings(dir);
  ASSERT_EQ(found.size(), 1u);
  const dtmf::RecoveredRecording& r = found[0];
  EXPECT_EQ(r.video, video);
  EXPECT_EQ(r.temporarySound, wav);
  EXPECT_TRUE(r.soundAdded);
  EXPECT_TRUE(r.temporarySoundRemoved);
  EXPECT_EQ(r.problem, "");
  EXPECT_FALSE(fs::exists(wav));
  EXPECT_GT(r.videoFrames, 0);
  EXPECT_LE(r.videoFrames, 60);
  EXPECT_GE(r.soundFrames, soundWritten);

  const auto v = probe(video, "v:0");
  EXPECT_EQ(v.at("nb_read_frames"), std::to_string(r.videoFrames));
  EXPECT_EQ(v.at("nb_frames"), std::to_string(r.videoFrames));
  const auto a = probe(video, "a:0");
  EXPECT_EQ(a.at("nb_frames"), std::to_string(r.soundFrames));
  EXPECT_EQ(complaints(video), "");

  const std::string finished = contents(video);
  EXPECT_TRUE(dtmf::RecoverRecordings(dir).empty());
  EXPECT_EQ(contents(video), finished);
  fs::remove_all(dir);
}

// A finished video, a link to an unfinished one elsewhere, a recording still
// under way (its files locked by the writers) and a file that only has the
// extension: nothing is found, nothing changes.
TEST(RecoverRecording, LeavesAloneWhatIsNotAnUnfinishedRecording) {
  const fs::path dir = tempDir("alone");
  const fs::path elsewhere = tempDir("elsewhere");
  const auto pixels = grey(32, 32);
  const dtmf::RgbPicture picture{pixels.data(), 32, 32, 96, dtmf::PixelOrder::Rgb};
  {
    dtmf::AviWriter done;
    done.Width = done.Height = 32;
    done.open(dir / "done.avi");
    done.addFrame(picture, 0);
    done.finish();
  }
  // An unfinished video outside the folder: the writer's file copied mid-way.
  dtmf::AviWriter live;
  live.Width = live.Height = 32;
  live.WavFileName = dir / "~AWTemp-live.wav";
  startSoundFile(live.WavFileName);
  appendSound(live.WavFileName, 44100);
  live.open(dir / "live.avi");
  for (int frame = 0; frame < 30; ++frame) live.addFrame(picture, 0);
  fs::copy_file(dir / "live.avi", elsewhere / "cut.avi");
  fs::create_symlink(elsewhere / "cut.avi", dir / "link.avi");
  std::ofstream(dir / "notes.avi") << "not a video";
  // The sound recorder holds its file locked while it records.
  const int soundLock = ::open(live.WavFileName.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(soundLock, LOCK_EX | LOCK_NB), 0);

  std::vector<std::pair<fs::path, std::string>> before;
  for (const auto& entry : fs::directory_iterator(dir)) before.emplace_back(entry.path(), contents(entry.path()));
  const std::string cut = contents(elsewhere / "cut.avi");

  EXPECT_TRUE(dtmf::RecoverRecordings(dir).empty());
  for (const auto& [name, bytes] : before) EXPECT_EQ(contents(name), bytes) << name;
  EXPECT_EQ(contents(elsewhere / "cut.avi"), cut);
  EXPECT_TRUE(fs::is_symlink(dir / "link.avi"));

  ::close(soundLock);
  live.finish();
  EXPECT_EQ(complaints(dir / "live.avi"), "");
  fs::remove_all(dir);
  fs::remove_all(elsewhere);
}

// Temporary sound files without a video: one with sound is kept under a name
// of its own with a header that standard tools read; one that holds no sound
// goes.
TEST(RecoverRecording, SoundWithoutItsVideo) {
  const fs::path dir = tempDir("lone");
  startSoundFile(dir / "~AWTemp-aaaaaa.wav");
  appendSound(dir / "~AWTemp-aaaaaa.wav", 22050);
  startSoundFile(dir / "~AWTemp-bbbbbb.wav");

  const std::vector<dtmf::RecoveredRecording> found = dtmf::RecoverRecordings(dir);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].video, fs::path());
  EXPECT_EQ(found[0].temporarySound, dir / "~AWTemp-aaaaaa.wav");
  EXPECT_EQ(found[0].keptSound, dir / "recovered-sound.wav");
  EXPECT_FALSE(fs::exists(dir / "~AWTemp-aaaaaa.wav"));
  EXPECT_FALSE(fs::exists(dir / "~AWTemp-bbbbbb.wav"));
  EXPECT_EQ(run("soxi -s '" + (dir / "recovered-sound.wav").string() + "'"), "22050\n");
  EXPECT_TRUE(dtmf::RecoverRecordings(dir).empty());
  fs::remove_all(dir);
}
