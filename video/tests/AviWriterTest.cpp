// The AVI writer, read back by FFmpeg's own tools: the streams' properties,
// files that decode without a message, the copies of the catch-up rule,
// pictures centred or cropped in the frame, the sound taken from a growing WAV
// file and padded with silence, and the failures (missing folder, full disk,
// a name that is taken).
#include "AviWriter.h"
#include "PrivateMounts.h"
#include "VideoReadBack.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using dtmf::AviError;
using dtmf::AviWriter;
using dtmf::RgbPicture;
using namespace dtmf::test;

namespace {

fs::path tempDir(const std::string& name) {
  const fs::path dir = fs::temp_directory_path() / ("dtmf-avi-" + name + "-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// A picture of one colour, three bytes a pixel or four (blue, green, red, unused).
struct Picture {
  int width, height;
  bool bgrx;
  std::vector<std::uint8_t> bytes;
  Picture(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b, bool fourBytes = false)
      : width(w), height(h), bgrx(fourBytes) {
    for (int i = 0; i < w * h; ++i) {
      if (bgrx)
        bytes.insert(bytes.end(), {b, g, r, 0x55});
      else
        bytes.insert(bytes.end(), {r, g, b});
    }
  }
  int bpp() const { return bgrx ? 4 : 3; }
  void fill(int x, int y, int w, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    for (int i = 0; i < w; ++i) {
      std::uint8_t* p = &bytes[static_cast<std::size_t>(bpp() * (y * width + x + i))];
      if (bgrx) {
        p[0] = b, p[1] = g, p[2] = r;
      } else {
        p[0] = r, p[1] = g, p[2] = b;
      }
    }
  }
  RgbPicture view() const {
    return {bytes.data(), width, height, bpp() * width, bgrx ? dtmf::PixelOrder::Bgrx : dtmf::PixelOrder::Rgb};
  }
};

// The first decoded frame as RGB bytes.
std::vector<std::uint8_t> firstFrame(const fs::path& file) {
  const std::string raw =
      run("ffmpeg -nostdin -v error -i '" + file.string() + "' -frames:v 1 -f rawvideo -pix_fmt rgb24 - 2>/dev/null");
  return {raw.begin(), raw.end()};
}

}  // namespace

// About two seconds of video with its sound: a Motion-JPEG stream at 25 frames
// per second of the frame size, a PCM stream of the same length, read and
// decoded without a message; the sound is taken while it grows.
TEST(AviWriter, VideoWithSoundReadsBackClean) {
  const fs::path dir = tempDir("clean");
  const fs::path file = dir / "14-05-33.avi";
  const fs::path wav = dir / "~AWTemp.wav";
  AviWriter writer;
  writer.Width = 322;
  writer.Height = 151;
  writer.WavFileName = wav;
  std::int64_t reported = 0;
  writer.OnProgress = [&](std::int64_t count, bool&) { reported = count; };
  writer.open(file);
  const Picture picture(322, 151, 40, 200, 90);
  for (int frame = 0; frame < 50; ++frame) {
    if (frame % 12 == 0) appendSound(wav, 22050);  // a half-second block
    writer.addFrame(picture.view(), 0);
  }
  EXPECT_GT(writer.soundFrames(), 0) << "the sound is muxed while the file grows";
  appendSound(wav, 8000);  // the rest, short of the video's length
  writer.finish();
  EXPECT_EQ(reported, 50);

  const auto v = probe(file, "v:0");
  EXPECT_EQ(v.at("codec_name"), "mjpeg");
  EXPECT_EQ(v.at("codec_tag_string"), "MJPG");
  EXPECT_EQ(v.at("width"), "322");
  EXPECT_EQ(v.at("height"), "151");
  EXPECT_EQ(v.at("r_frame_rate"), "25/1");
  EXPECT_EQ(v.at("nb_read_frames"), "50");
  const auto a = probe(file, "a:0");
  EXPECT_EQ(a.at("codec_name"), "pcm_s16le");
  EXPECT_EQ(a.at("sample_rate"), "44100");
  EXPECT_EQ(a.at("channels"), "2");
  // Five blocks and the rest (118250 frames) exceed the 2 s video; silence
  // would make up a shortfall.
  EXPECT_NEAR(soundSeconds(a), 5 * 22050 / 44100.0 + 8000 / 44100.0, 0.05);
  EXPECT_EQ(complaints(file), "");
  fs::remove_all(dir);
}

// No sound at all (an empty recording): the sound track is silence as long as the video.
TEST(AviWriter, MissingSoundBecomesSilence) {
  const fs::path dir = tempDir("silent");
  const fs::path file = dir / "v.avi";
  const fs::path wav = dir / "~AWTemp.wav";
  appendSound(wav, 0);
  AviWriter writer;
  writer.Width = 64;
  writer.Height = 48;
  writer.WavFileName = wav;
  writer.open(file);
  const Picture picture(64, 48, 0, 0, 255);
  for (int frame = 0; frame < 25; ++frame) writer.addFrame(picture.view(), 0);
  writer.finish();
  EXPECT_NEAR(soundSeconds(probe(file, "a:0")), 1.0, 0.001);
  EXPECT_NEAR(std::stod(probe(file, "v:0").at("duration")), 1.0, 0.05);
  EXPECT_EQ(complaints(file), "");
  fs::remove_all(dir);
}

// The catch-up rule: a picture held for `delay` ms is written n + 1 times with
// n = delay / 40 truncated toward zero, and not at all when n < 0.
TEST(AviWriter, CopiesOfAPicture) {
  const struct {
    int delay;
    int copies;
  } cases[] = {{0, 1}, {39, 1}, {40, 2}, {85, 3}, {-39, 1}, {-40, 0}, {-200, 0}};
  const fs::path dir = tempDir("copies");
  const Picture picture(32, 32, 255, 255, 255);
  for (const auto& c : cases) {
    AviWriter writer;
    writer.Width = writer.Height = 32;
    int raised = 0;
    writer.OnProgress = [&](std::int64_t, bool&) { ++raised; };
    writer.open(dir / ("c" + std::to_string(c.delay) + ".avi"));
    writer.addFrame(picture.view(), c.delay);
    EXPECT_EQ(writer.frameCount(), c.copies) << "delay " << c.delay;
    EXPECT_EQ(raised, c.copies) << "delay " << c.delay;
    writer.finish();
  }
  fs::remove_all(dir);
}

// A picture smaller than the frame sits in its middle on black; a larger one
// shows its middle. Both pixel layouts; the colours come through.
TEST(AviWriter, PictureCentredOrCropped) {
  const fs::path dir = tempDir("centre");
  const int w = 64, h = 48;
  auto pixel = [&](const std::vector<std::uint8_t>& rgb, int x, int y, int c = 0) {
    return rgb[static_cast<std::size_t>(3 * (y * w + x) + c)];
  };
  for (const bool bgrx : {false, true}) {
    SCOPED_TRACE(bgrx ? "four bytes a pixel" : "three bytes a pixel");
    {
      AviWriter writer;
      writer.Width = w;
      writer.Height = h;
      const fs::path small = dir / (bgrx ? "small4.avi" : "small3.avi");
      writer.open(small);
      writer.addFrame(Picture(32, 16, 255, 40, 40, bgrx).view(), 0);
      writer.finish();
      const auto rgb = firstFrame(small);
      ASSERT_EQ(rgb.size(), static_cast<std::size_t>(3 * w * h));
      EXPECT_GT(pixel(rgb, 32, 24, 0), 220);  // middle: the picture, red
      EXPECT_LT(pixel(rgb, 32, 24, 2), 80);
      EXPECT_LT(pixel(rgb, 2, 2), 25);  // corners: black
      EXPECT_LT(pixel(rgb, 61, 45), 25);
      EXPECT_LT(pixel(rgb, 32, 6), 25);  // above the picture (rows 16..31 hold it)
    }
    {
      // 128 x 96, white in the middle 64 x 48, black around it.
      Picture big(128, 96, 0, 0, 0, bgrx);
      for (int y = 24; y < 72; ++y) big.fill(32, y, 64, 255, 255, 255);
      AviWriter writer;
      writer.Width = w;
      writer.Height = h;
      const fs::path large = dir / (bgrx ? "big4.avi" : "big3.avi");
      writer.open(large);
      writer.addFrame(big.view(), 0);
      writer.finish();
      const auto rgb = firstFrame(large);
      ASSERT_EQ(rgb.size(), static_cast<std::size_t>(3 * w * h));
      EXPECT_GT(pixel(rgb, 1, 1), 220);
      EXPECT_GT(pixel(rgb, 62, 46), 220);
      EXPECT_GT(pixel(rgb, 32, 24), 220);
    }
  }
  fs::remove_all(dir);
}

// A missing folder: open fails with the writer's message and leaves nothing open.
TEST(AviWriter, MissingFolder) {
  const fs::path dir = tempDir("missing");
  AviWriter writer;
  try {
    writer.open(dir / "gone" / "v.avi");
    FAIL() << "opened";
  } catch (const AviError& e) {
    EXPECT_NE(std::string(e.what()).find("Failed to create AVI video file"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(writer.isOpen());
  fs::remove_all(dir);
}

// A full disk (a 1 MiB tmpfs, in a mount namespace of a child process): adding
// a frame fails with the writer's message; finishing keeps what was recorded
// up to the failure, says so, and the file decodes cleanly with those frames.
TEST(AviWriter, FullDiskKeepsWhatWasRecorded) {
  const fs::path dir = tempDir("full");
  std::fflush(nullptr);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!dtmf::test::EnterPrivateMountNamespace()) ::_exit(77);
    if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=1m") != 0) ::_exit(77);
    const fs::path file = dir / "v.avi";
    const fs::path wav = dir / "~AWTemp.wav";
    appendSound(wav, 0);
    AviWriter writer;
    writer.Width = 320;
    writer.Height = 240;
    writer.Quality = 10000;
    writer.WavFileName = wav;
    writer.open(file);
    // Noise compresses badly: a few frames fill the disk.
    Picture noise(320, 240, 0, 0, 0);
    std::uint32_t seed = 1;
    for (auto& b : noise.bytes) b = static_cast<std::uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
    bool failed = false;
    for (int i = 0; i < 200 && !failed; ++i) {
      try {
        appendSound(wav, 1764);  // a frame time of sound
        writer.addFrame(noise.view(), 0);
      } catch (const AviError& e) {
        failed = std::string(e.what()).find("Failed to add frame to AVI") != std::string::npos;
        if (!failed) std::fprintf(stderr, "unexpected message: %s\n", e.what());
      }
    }
    if (!failed) ::_exit(2);
    std::string said;
    try {
      writer.finish();
    } catch (const AviError& e) {
      said = e.what();
    }
    const std::size_t kept = said.find("kept up to the failure (");
    if (kept == std::string::npos) {
      std::fprintf(stderr, "finish said: '%s'\n", said.c_str());
      ::_exit(3);
    }
    if (!fs::exists(file)) ::_exit(4);
    const std::string frames = said.substr(kept + 24, said.find(' ', kept + 24) - kept - 24);
    const auto v = probe(file, "v:0");
    if (std::stoi(frames) < 1 || v.count("nb_read_frames") == 0 || v.at("nb_read_frames") != frames ||
        v.at("nb_frames") != frames) {
      std::fprintf(stderr, "kept %s frames, ffprobe reads %s (header %s)\n", frames.c_str(),
                   v.count("nb_read_frames") ? v.at("nb_read_frames").c_str() : "none",
                   v.count("nb_frames") ? v.at("nb_frames").c_str() : "none");
      ::_exit(5);
    }
    const std::string complaint = complaints(file);
    if (!complaint.empty()) {
      std::fprintf(stderr, "kept file does not decode cleanly:\n%s\n", complaint.c_str());
      ::_exit(6);
    }
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  fs::remove_all(dir);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace for a tmpfs here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
