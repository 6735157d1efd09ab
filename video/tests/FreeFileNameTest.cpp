// New output files never take a name in use: the numbered series, exclusive
// creation, renames that do not replace, the snapshot writer and the video
// writer refusing a name that is taken, a link there included.
#include "AviWriter.h"
#include "FreeFileName.h"
#include "JpegEncoder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

fs::path tempDir(const std::string& name) {
  const fs::path dir = fs::temp_directory_path() / ("dtmf-free-" + name + "-" + std::to_string(::getpid()));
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

void put(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

}  // namespace

// What the folder holds, and the name each way of making a file takes.
TEST(FreeFileName, TakesTheFirstFreeNameOfTheSeries) {
  const struct {
    std::vector<std::string> files;  // "name" a file, "name>" a dangling link
    std::string expected;
  } cases[] = {
      {{}, "v.avi"},
      {{"v.avi"}, "v-2.avi"},
      {{"v.avi>"}, "v-2.avi"},
      {{"v.avi", "v-2.avi"}, "v-3.avi"},
      {{"v.avi", "v-3.avi"}, "v-2.avi"},
      {{"v-2.avi"}, "v.avi"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const fs::path dir = tempDir("series" + std::to_string(n++));
    for (const std::string& f : c.files) {
      if (f.back() == '>')
        fs::create_symlink(dir / "nowhere", dir / f.substr(0, f.size() - 1));
      else
        put(dir / f, "old " + f);
    }
    SCOPED_TRACE(testing::PrintToString(c.files));
    EXPECT_EQ(dtmf::FreeFileName(dir, "v", ".avi"), dir / c.expected);
    const dtmf::NewFile created = dtmf::CreateFreeFile(dir, "v", ".avi");
    ::close(created.fd);
    EXPECT_EQ(created.name, dir / c.expected);
    // The name just created is taken now: a rename moves on past it.
    put(dir / "new", "moved");
    const fs::path moved = dtmf::MoveToFreeName(dir / "new", dir, "v", ".avi");
    EXPECT_NE(moved, created.name);
    EXPECT_EQ(moved.parent_path(), dir);
    EXPECT_EQ(contents(moved), "moved");
    EXPECT_EQ(contents(created.name), "");
    for (const std::string& f : c.files)
      if (f.back() != '>') {
        EXPECT_EQ(contents(dir / f), "old " + f) << "replaced";
      }
    EXPECT_FALSE(fs::exists(dir / "nowhere")) << "written through the link";
    fs::remove_all(dir);
  }
}

// Three snapshots in one second keep three pictures; the earlier ones and a
// planted link are left as they are.
TEST(FreeFileName, SnapshotsOfOneSecondKeepEveryPicture) {
  const fs::path dir = tempDir("jpeg");
  fs::create_symlink(dir / "target", dir / "14-05-33-2.jpg");
  std::vector<std::uint8_t> pixels(16 * 16 * 3, 200);
  const dtmf::RgbPicture picture{pixels.data(), 16, 16, 48, dtmf::PixelOrder::Rgb};
  std::vector<fs::path> names;
  for (int i = 0; i < 3; ++i) names.push_back(dtmf::WriteJpegFileNew(dir, "14-05-33", picture));
  EXPECT_EQ(names, (std::vector<fs::path>{dir / "14-05-33.jpg", dir / "14-05-33-3.jpg", dir / "14-05-33-4.jpg"}));
  for (const fs::path& name : names) EXPECT_EQ(contents(name).substr(0, 2), "\xFF\xD8") << name;
  EXPECT_FALSE(fs::exists(dir / "target"));
  EXPECT_TRUE(fs::is_symlink(dir / "14-05-33-2.jpg"));
  fs::remove_all(dir);
}

// The video writer never opens a name that is taken: a file keeps its bytes,
// a link's target is neither written nor created; the message says why.
// openNew takes the next free name instead.
TEST(FreeFileName, VideoNeverReplacesOrFollows) {
  const fs::path dir = tempDir("avi");
  put(dir / "file.avi", "a user's file");
  put(dir / "target", "the link's target");
  fs::create_symlink(dir / "target", dir / "link.avi");
  fs::create_symlink(dir / "missing", dir / "dangling.avi");
  for (const char* name : {"file.avi", "link.avi", "dangling.avi"}) {
    dtmf::AviWriter writer;
    try {
      writer.open(dir / name);
      ADD_FAILURE() << "opened " << name;
    } catch (const dtmf::AviError& e) {
      EXPECT_NE(std::string(e.what()).find("exists"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(writer.isOpen());
  }
  EXPECT_EQ(contents(dir / "file.avi"), "a user's file");
  EXPECT_EQ(contents(dir / "target"), "the link's target");
  EXPECT_FALSE(fs::exists(dir / "missing"));
  EXPECT_TRUE(fs::is_symlink(dir / "link.avi"));

  std::vector<std::uint8_t> pixels(32 * 32 * 3, 90);
  const dtmf::RgbPicture picture{pixels.data(), 32, 32, 96, dtmf::PixelOrder::Rgb};
  std::vector<fs::path> made;
  for (const char* stem : {"file", "dangling", "dangling"}) {
    dtmf::AviWriter writer;
    writer.Width = writer.Height = 32;
    made.push_back(writer.openNew(dir, stem));
    writer.addFrame(picture, 0);
    writer.finish();
  }
  EXPECT_EQ(made, (std::vector<fs::path>{dir / "file-2.avi", dir / "dangling-2.avi", dir / "dangling-3.avi"}));
  EXPECT_EQ(contents(dir / "file.avi"), "a user's file");
  EXPECT_FALSE(fs::exists(dir / "missing"));
  for (const fs::path& name : made) EXPECT_EQ(contents(name).substr(0, 4), "RIFF") << name;
  fs::remove_all(dir);
}
