// The JPEG encoder and the file writer: the file's properties read back by
// libjpeg and by ImageMagick's identify, the pixels through a stride, refused
// pictures, and writes into a missing, read-only or full folder.
#include "JpegEncoder.h"
#include "PrivateMounts.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include <jpeglib.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using dtmf::RgbPicture;

namespace {

// A picture with colour edges and gradients, rows `pad` bytes longer than
// needed, the padding filled with a value that must not show.
struct TestPicture {
  int width, height, pad;
  std::vector<std::uint8_t> bytes;
  TestPicture(int w, int h, int padding = 0) : width(w), height(h), pad(padding) {
    bytes.assign(static_cast<std::size_t>((3 * w + pad) * h), 0xEE);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        std::uint8_t* p = &bytes[static_cast<std::size_t>(y * (3 * w + pad) + 3 * x)];
        p[0] = static_cast<std::uint8_t>(x * 255 / w);
        p[1] = static_cast<std::uint8_t>(y * 255 / h);
        p[2] = (x / 16 + y / 16) % 2 ? 200 : 40;
      }
  }
  RgbPicture view() const { return {bytes.data(), width, height, 3 * width + pad}; }
  const std::uint8_t* at(int x, int y) const { return &bytes[static_cast<std::size_t>(y * (3 * width + pad) + 3 * x)]; }
};

struct Decoded {
  int width = 0, height = 0, components = 0;
  int h[3] = {}, v[3] = {};
  bool progressive = false, jfif = false;
  int colourSpace = 0;
  unsigned quant0[64] = {}, quant1[64] = {};
  std::vector<std::uint8_t> rgb;
};

Decoded decode(const std::vector<std::uint8_t>& file) {
  Decoded d;
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&cinfo, TRUE);
  d.width = static_cast<int>(cinfo.image_width);
  d.height = static_cast<int>(cinfo.image_height);
  d.components = cinfo.num_components;
  for (int c = 0; c < cinfo.num_components && c < 3; ++c) {
    d.h[c] = cinfo.comp_info[c].h_samp_factor;
    d.v[c] = cinfo.comp_info[c].v_samp_factor;
  }
  d.progressive = cinfo.progressive_mode;
  d.jfif = cinfo.saw_JFIF_marker;
  d.colourSpace = cinfo.jpeg_color_space;
  for (int i = 0; i < 64; ++i) {
    d.quant0[i] = cinfo.quant_tbl_ptrs[0]->quantval[i];
    d.quant1[i] = cinfo.quant_tbl_ptrs[1]->quantval[i];
  }
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  d.rgb.resize(static_cast<std::size_t>(d.width * d.height * 3));
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = d.rgb.data() + cinfo.output_scanline * static_cast<std::size_t>(d.width) * 3;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return d;
}

std::vector<std::uint8_t> readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The frame type: the marker of the first start-of-frame segment (0xC0 baseline).
int frameMarker(const std::vector<std::uint8_t>& f) {
  std::size_t i = 2;
  while (i + 4 <= f.size() && f[i] == 0xFF) {
    const int marker = f[i + 1];
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) return marker;
    i += 2 + (static_cast<std::size_t>(f[i + 2]) << 8 | f[i + 3]);
  }
  return -1;
}

std::string run(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
  }
  return out;
}

fs::path tempDir(const std::string& name) {
  const fs::path dir = fs::temp_directory_path() / ("dtmf-video-" + name + "-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

bool onlyFile(const fs::path& dir, const std::string& name) {
  int n = 0;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().filename() != name) return false;
    ++n;
  }
  return n == 1;
}

}  // namespace

// Odd sizes too: the 4:2:0 blocks do not divide them.
class JpegProperties : public ::testing::TestWithParam<std::pair<int, int>> {};

TEST_P(JpegProperties, ReadBackFromTheFile) {
  const auto [w, h] = GetParam();
  const TestPicture pic(w, h, 5);
  const fs::path dir = tempDir("props");
  const fs::path file = dir / "chart.jpg";
  dtmf::WriteJpegFile(file, pic.view());
  const auto bytes = readFile(file);
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(frameMarker(bytes), 0xC0);  // baseline sequential Huffman

  const Decoded d = decode(bytes);
  EXPECT_EQ(d.width, w);
  EXPECT_EQ(d.height, h);
  EXPECT_EQ(d.components, 3);
  EXPECT_EQ(d.colourSpace, JCS_YCbCr);
  EXPECT_TRUE(d.jfif);
  EXPECT_FALSE(d.progressive);
  EXPECT_EQ(std::make_pair(d.h[0], d.v[0]), std::make_pair(2, 2));
  EXPECT_EQ(std::make_pair(d.h[1], d.v[1]), std::make_pair(1, 1));
  EXPECT_EQ(std::make_pair(d.h[2], d.v[2]), std::make_pair(1, 1));
  // Quality 100 scales every entry of both standard tables down to 1.
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(d.quant0[i], 1u) << i;
    EXPECT_EQ(d.quant1[i], 1u) << i;
  }
  // The pixels come through the stride (not the padding): at quality 100
  // only the chroma subsampling changes them, away from the colour edges.
  double diff = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c)
        diff += std::abs(int(pic.at(x, y)[c]) - int(d.rgb[static_cast<std::size_t>((y * w + x) * 3 + c)]));
  EXPECT_LT(diff / (w * h * 3), 6.0);

  // ImageMagick reads the same.
  if (std::system("command -v identify >/dev/null 2>&1") == 0) {
    const std::string id =
        run("identify -format '%w %h %Q %[jpeg:sampling-factor] %[colorspace]' '" + file.string() + "'");
    EXPECT_EQ(id, std::to_string(w) + " " + std::to_string(h) + " 100 2x2,1x1,1x1 sRGB");
  }
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Sizes, JpegProperties,
                         ::testing::Values(std::make_pair(320, 240), std::make_pair(101, 37), std::make_pair(1, 1)));

TEST(JpegEncoder, QualityGivesTheTables) {
  const TestPicture pic(64, 48);
  // Quality 60 (the video frames): the standard luma table's first entry 16 scaled by 80 %.
  const Decoded d = decode(dtmf::EncodeJpeg(pic.view(), {60}));
  EXPECT_EQ(d.quant0[0], 13u);
  EXPECT_EQ(d.quant1[0], 14u);
}

TEST(JpegEncoder, RefusesWhatItCannotEncode) {
  const TestPicture pic(8, 8);
  const struct {
    RgbPicture picture;
    int quality;
  } cases[] = {
      {{nullptr, 8, 8, 24}, 100},
      {{pic.bytes.data(), 0, 8, 24}, 100},
      {{pic.bytes.data(), 8, -1, 24}, 100},
      {{pic.bytes.data(), 8, 8, 23}, 100},
      {{pic.bytes.data(), 70000, 1, 210000}, 100},
      {pic.view(), 0},
      {pic.view(), 101},
  };
  for (const auto& c : cases) EXPECT_THROW(dtmf::EncodeJpeg(c.picture, {c.quality}), dtmf::JpegError);
}

TEST(JpegFile, ReplacesAnEarlierFileWhole) {
  const fs::path dir = tempDir("replace");
  const fs::path file = dir / "11.12.2025 14-05-33.jpg";
  dtmf::WriteJpegFile(file, TestPicture(200, 100).view());
  const auto first = readFile(file);
  dtmf::WriteJpegFile(file, TestPicture(50, 20).view());
  EXPECT_NE(readFile(file), first);
  EXPECT_EQ(decode(readFile(file)).width, 50);
  EXPECT_TRUE(onlyFile(dir, file.filename().string()));
  fs::remove_all(dir);
}

TEST(JpegFile, MissingFolderOrNameTakenByAFolder) {
  const fs::path dir = tempDir("missing");
  fs::create_directory(dir / "taken.jpg");
  const struct {
    fs::path path;
    int error;
  } cases[] = {{dir / "gone" / "x.jpg", ENOENT}, {dir / "taken.jpg", EISDIR}};
  for (const auto& c : cases) {
    try {
      dtmf::WriteJpegFile(c.path, TestPicture(16, 16).view());
      ADD_FAILURE() << c.path << " written";
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code().value(), c.error) << e.what();
      // The path and the system's reason, for the user.
      EXPECT_NE(std::string(e.what()).find(c.path.string()), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(std::strerror(c.error)), std::string::npos) << e.what();
    }
  }
  EXPECT_TRUE(onlyFile(dir, "taken.jpg"));  // no temporary file left
  fs::remove_all(dir);
}

// A read-only and a full file system, each a small tmpfs mounted in a mount
// namespace of a child process (as root, or as the root of a new user
// namespace): the write fails with the system's reason, an older file of the
// same name stays as it was, and no temporary file is left.
TEST(JpegFile, ReadOnlyOrFullFileSystem) {
  const fs::path dir = tempDir("mount");
  std::fflush(nullptr);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!dtmf::test::EnterPrivateMountNamespace()) ::_exit(77);
    int failures = 0;
    auto check = [&](bool ok, const char* what) {
      if (!ok) {
        std::fprintf(stderr, "failed: %s\n", what);
        ++failures;
      }
    };
    const std::string target = dir.string();
    // Full: 16 KiB hold an older small file but not a large picture.
    if (::mount("tmpfs", target.c_str(), "tmpfs", 0, "size=16k") != 0) ::_exit(77);
    const fs::path file = dir / "snap.jpg";
    dtmf::WriteJpegFile(file, TestPicture(8, 8).view());
    const auto old = readFile(file);
    try {
      dtmf::WriteJpegFile(file, TestPicture(400, 300).view());
      check(false, "full: written");
    } catch (const std::system_error& e) {
      check(e.code().value() == ENOSPC, e.what());
    }
    check(readFile(file) == old, "full: the older file changed");
    check(onlyFile(dir, "snap.jpg"), "full: a temporary file is left");
    // Read-only.
    if (::mount(nullptr, target.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) ::_exit(77);
    try {
      dtmf::WriteJpegFile(file, TestPicture(8, 8).view());
      check(false, "read-only: written");
    } catch (const std::system_error& e) {
      check(e.code().value() == EROFS, e.what());
    }
    check(readFile(file) == old, "read-only: the older file changed");
    ::_exit(failures ? 1 : 0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  fs::remove_all(dir);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace for a tmpfs here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
