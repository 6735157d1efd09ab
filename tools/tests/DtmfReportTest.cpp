// dtmf-report end to end: real files in a temporary folder, the real binary.

#include "AllocFault.h"
#include "Report.h"
#include "WavFixtures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

using dtmf::testing::TempDir;
using dtmf::testing::tonePair;
using dtmf::testing::WavBuilder;

// The exit status and the full standard output and error of one shell run.
struct ReportRun {
  int exitCode;
  std::string out;
  std::string err;
};

std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Single quotes keep temporary paths with spaces or shell characters as one word.
std::string quote(const std::string& s) {
  return "'" + s + "'";
}

// Runs a shell command line with the report's output and errors caught.
ReportRun runShell(const TempDir& dir, const std::string& commandLine, const std::string& locale = "C") {
  // LC_ALL is exported in the same shell so the report sees the locale under test; both streams go
  // to fixed files in dir, which each run overwrites.
  const std::string command = "export LC_ALL=" + locale + "; " + commandLine + " >" +
                              quote((dir / "out.txt").string()) + " 2>" + quote((dir / "err.txt").string());
  const int raw = std::system(command.c_str());
  // system returns a wait status; the shell's exit code is the report's own, since the report is
  // the last command.
  return {WEXITSTATUS(raw), slurp(dir / "out.txt"), slurp(dir / "err.txt")};
}

ReportRun runReport(const TempDir& dir, const std::string& args, const std::string& locale = "C") {
  return runShell(dir, quote(DTMF_REPORT_BIN) + " " + args, locale);
}

// Files are reported in argument order, two lines each.
TEST(DtmfReport, DecodesFilesInOrder) {
  TempDir dir;
  WavBuilder().header().fmt(2, 44100, 16).data(tonePair(770, 1336, 44100, 4000, 2)).save(dir / "key5.wav");
  WavBuilder().header().fmt(1, 44100, 16).data(tonePair(770, 1336, 44100, 4000, 1)).save(dir / "mono5.wav");
  WavBuilder().header().fmt(2, 44100, 16).data(tonePair(941, 1209, 44100, 4000, 2)).save(dir / "star.wav");

  const ReportRun run = runReport(dir, quote((dir / "key5.wav").string()) + " " + quote((dir / "mono5.wav").string()) +
                                           " " + quote((dir / "star.wav").string()));
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, "");
  std::istringstream lines(run.out);
  std::vector<std::string> line;
  for (std::string l; std::getline(lines, l);) line.push_back(l);
  ASSERT_EQ(line.size(), 6u) << run.out;
  EXPECT_EQ(line[0], "File: key5.wav / Fd [Hz]= 44100");
  // The report gives frequencies near the tones, not the tones themselves: 775 Hz and 1335 Hz for
  // 770 Hz and 1336 Hz.
  EXPECT_EQ(line[1].rfind("DTMF(5):  A1= ", 0), 0u) << line[1];
  EXPECT_NE(line[1].find("[775 Hz]"), std::string::npos) << line[1];
  EXPECT_NE(line[1].find("[1335 Hz]"), std::string::npos) << line[1];
  EXPECT_EQ(line[2], "File: mono5.wav / Fd [Hz]= 44100");
  // The same tones in a mono file are not decided, and their peaks land at about twice the stereo
  // values (1550 = 2 × 775, 2670 = 2 × 1335), since the analysis reads bytes as the help text
  // describes rather than by frame.
  EXPECT_EQ(line[3].rfind("DTMF(not):  ", 0), 0u) << line[3];
  EXPECT_NE(line[3].find("[1550 Hz]"), std::string::npos) << line[3];
  EXPECT_NE(line[3].find("[2670 Hz]"), std::string::npos) << line[3];
  // line[4], the title of star.wav, is not checked.
  EXPECT_EQ(line[5].rfind("DTMF(*):  ", 0), 0u) << line[5];
}

TEST(DtmfReport, UnreadableFilesGiveAnEmptyReportAndExitOne) {
  TempDir dir;
  std::ofstream(dir / "notes.txt") << "not a wave file at all";
  // The data chunk declares 5000 bytes but holds 4.
  WavBuilder().header().fmt(2, 22050, 16).raw("data").u32(5000).raw("abcd").save(dir / "cut.wav");
  WavBuilder().header().fmt(2, 8000, 16).data({}).save(dir / "empty.wav");
  const ReportRun run = runReport(dir, quote((dir / "notes.txt").string()) + " " + quote((dir / "cut.wav").string()) +
                                           " " + quote((dir / "empty.wav").string()));
  EXPECT_EQ(run.exitCode, 1);
  // Each input still gets its title and an empty key line; notes.txt has no rate, so its Fd is 0.
  EXPECT_EQ(run.out,
            "File: notes.txt / Fd [Hz]= 0\n\nFile: cut.wav / Fd [Hz]= 22050\n\n"
            "File: empty.wav / Fd [Hz]= 8000\n\n");
  EXPECT_NE(run.err.find("notes.txt: is not a RIFF WAVE file (status 5)\n"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("cut.wav: "), std::string::npos) << run.err;
  // This status 1 line comes from cut.wav.
  EXPECT_NE(run.err.find("(status 1)\n"), std::string::npos) << run.err;
  // An empty data chunk gives an empty report but no error line; the exit status of 1 comes from
  // the other two files.
  EXPECT_EQ(run.err.find("empty.wav"), std::string::npos) << run.err;
}

TEST(DtmfReport, FftPointsAndUsage) {
  TempDir dir;
  const std::string file = quote((dir / "k.wav").string());
  WavBuilder().header().fmt(2, 44100, 16).data(tonePair(852, 1477, 44100, 9000, 2)).save(dir / "k.wav");

  struct Case {
    std::string args;
    int exitCode;
    // An empty outStart matches any output, because rfind of "" at 0 returns 0.
    const char* outStart;
  };
  const std::vector<Case> cases{
      {"--fft-points 16384 " + file, 0, "File: k.wav"},
      {"--fft-points=4096 " + file, 0, "File: k.wav"},
      {"--fft-points 32 " + file, 0, "File: k.wav"},
      {"--fft-points 31 " + file, 2, ""},
      {"--fft-points 16385 " + file, 2, ""},
      {"--fft-points 2k " + file, 2, ""},
      {"--fft-points", 2, ""},
      {"--bogus " + file, 2, ""},
      {"", 2, ""},
      {"--help", 0, "usage: dtmf-report"},
      {"--version", 0, "dtmf-report "},
  };
  for (const Case& c : cases) {
    const ReportRun run = runReport(dir, c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.args;
    EXPECT_EQ(run.out.rfind(c.outStart, 0), 0u) << c.args << ": " << run.out;
    if (c.exitCode == 2) {
      EXPECT_NE(run.err.find("usage: dtmf-report"), std::string::npos) << c.args;
    }
  }
  // 9000 frames with 16384 points: the spectrum uses the 16384 values it has.
  const ReportRun big = runReport(dir, "--fft-points 16384 " + file);
  EXPECT_NE(big.out.find("DTMF(9):  "), std::string::npos) << big.out;
}

TEST(DtmfReport, GroupsThousandsInTheCLocale) {
  TempDir dir;
  // Silence has no second peak, so its report carries -1000 with a group.
  WavBuilder().header().fmt(2, 44100, 16).data(std::vector<std::int16_t>(4096, 0)).save(dir / "silence.wav");
  const ReportRun run = runReport(dir, quote((dir / "silence.wav").string()), "POSIX");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, "File: silence.wav / Fd [Hz]= 44100\nDTMF(not):  A1= -145.00 [0 Hz]  A2= -1,000.00 [0 Hz]\n");
}

// A locale with a decimal comma, made for the test (localedef from the C
// library's locale sources): the digits are formatted the same whatever the
// locale, then given its separators.
TEST(DtmfReport, UsesTheSeparatorsOfACommaLocale) {
  TempDir dir;
  const std::string locales = (dir / "locales").string();
  // localedef compiles the locale into this folder, and LOCPATH below points the C library at it,
  // so nothing has to be installed on the system.
  std::filesystem::create_directories(locales);
  if (std::system(("localedef -i de_DE -f UTF-8 " + quote(locales + "/de_DE.UTF-8") + " >/dev/null 2>&1").c_str()) != 0)
    GTEST_SKIP() << "localedef or the de_DE locale source is missing";
  WavBuilder().header().fmt(2, 44100, 16).data(std::vector<std::int16_t>(4096, 0)).save(dir / "silence.wav");
  const ReportRun run = runShell(
      dir,
      "export LOCPATH=" + quote(locales) + "; " + quote(DTMF_REPORT_BIN) + " " + quote((dir / "silence.wav").string()),
      "de_DE.UTF-8");
  EXPECT_EQ(run.exitCode, 0);
  // A decimal comma with a dot as the group separator: -1.000,00 where the C locale gives
  // -1,000.00.
  EXPECT_EQ(run.out, "File: silence.wav / Fd [Hz]= 44100\nDTMF(not):  A1= -145,00 [0 Hz]  A2= -1.000,00 [0 Hz]\n");
}

// Standard input and pipes give what a file of the same bytes gives, line for
// line and status for status; only the name differs.
TEST(DtmfReport, StandardInputAndPipesReadLikeTheFile) {
  TempDir dir;
  WavBuilder().header().fmt(2, 44100, 16).data(tonePair(770, 1336, 44100, 4000, 2)).save(dir / "key5.wav");
  WavBuilder().header().fmt(2, 22050, 16).raw("data").u32(5000).raw("abcd").save(dir / "cut.wav");
  // The data chunk comes before the fmt chunk, so chunk order is read from a pipe as it is from a
  // file.
  WavBuilder().header().data(tonePair(770, 1336, 44100, 100, 2)).fmt(2, 44100, 16).save(dir / "early.wav");
  std::ofstream(dir / "notes.txt") << "not a wave file at all";
  // A file of zero bytes.
  std::ofstream(dir / "empty.wav");

  for (const char* file : {"key5.wav", "cut.wav", "early.wav", "notes.txt", "empty.wav"}) {
    const std::string path = quote((dir / file).string());
    const ReportRun direct = runReport(dir, path);
    // The title carries the input's name, so only the text after it must match byte for byte.
    const std::string title = std::string("File: ") + file + " / ";
    ASSERT_EQ(direct.out.rfind(title, 0), 0u) << direct.out;
    const std::string rest = direct.out.substr(title.size());
    const std::vector<std::pair<std::string, std::string>> ways{
        {"cat " + path + " | " + quote(DTMF_REPORT_BIN) + " -", "-"},
        {"cat " + path + " | " + quote(DTMF_REPORT_BIN) + " /dev/stdin", "stdin"},
        {quote(DTMF_REPORT_BIN) + " - < " + path, "-"},
    };
    for (const auto& [pipeline, name] : ways) {
      const ReportRun run = runShell(dir, pipeline);
      EXPECT_EQ(run.exitCode, direct.exitCode) << pipeline;
      EXPECT_EQ(run.out, "File: " + name + " / " + rest) << pipeline;
      EXPECT_EQ(run.err.empty(), direct.err.empty()) << pipeline << ": " << run.err;
      if (!direct.err.empty()) {
        // The error lines carry different names, so only the text from "(status " onward is
        // compared.
        const auto statusAt = direct.err.rfind("(status ");
        EXPECT_NE(run.err.find(direct.err.substr(statusAt)), std::string::npos) << pipeline << ": " << run.err;
      }
    }
  }
}

// A FIFO without a writer ends at once; a folder or a device is refused with
// its reason. Each is one error line and status 1, and the next file still runs.
TEST(DtmfReport, FifosFoldersAndDevices) {
  TempDir dir;
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  WavBuilder().header().fmt(2, 44100, 16).data(tonePair(770, 1336, 44100, 4000, 2)).save(dir / "key5.wav");
  // timeout ends a reader that waits for a writer (status 124).
  const ReportRun run =
      runShell(dir, "timeout 30 " + quote(DTMF_REPORT_BIN) + " " + quote((dir / "fifo").string()) + " /dev/null " +
                        quote(dir.path().string()) + " " + quote((dir / "key5.wav").string()));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("/fifo: ends too soon"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("/dev/null: is a folder or a device, not a file that can hold a WAV file (status 1)"),
            std::string::npos)
      << run.err;
  // key5.wav is still decoded after the three refused inputs.
  EXPECT_NE(run.out.find("File: key5.wav / Fd [Hz]= 44100\nDTMF(5):  "), std::string::npos) << run.out;

  // The timeline opens its inputs the same way: it neither waits nor reads a device.
  const ReportRun timeline =
      runShell(dir, "timeout 30 " + quote(DTMF_REPORT_BIN) + " --timeline " + quote((dir / "fifo").string()) +
                        " /dev/zero " + quote((dir / "key5.wav").string()));
  EXPECT_EQ(timeline.exitCode, 1);
  EXPECT_NE(timeline.err.find("/dev/zero"), std::string::npos) << timeline.err;
  EXPECT_NE(timeline.err.find("is a folder or a device"), std::string::npos) << timeline.err;
  EXPECT_NE(timeline.out.find("File: key5.wav / Fd [Hz]= 44100"), std::string::npos) << timeline.out;
}

// Memory running out anywhere in one file's report gives that file's error
// line and status 1, never an escaped exception (which ends the program).
TEST(DtmfReport, EveryAllocationFailureEndsInTheErrorLine) {
  TempDir dir;
  WavBuilder().header().fmt(2, 44100, 16).data(tonePair(770, 1336, 44100, 4000, 2)).save(dir / "key5.wav");
  const std::string file = (dir / "key5.wav").string();
  std::FILE* out = std::tmpfile();
  // Temporary files stand in for stdout and stderr, so the in-process report's output can be read
  // back after each run.
  std::FILE* err = std::tmpfile();
  ASSERT_TRUE(out && err);
  // Returns what was written since the last call, then rewinds and truncates, so the next run
  // starts from an empty file.
  const auto text = [](std::FILE* f) {
    std::fflush(f);
    std::string s(static_cast<std::size_t>(std::ftell(f)), '\0');
    std::rewind(f);
    s.resize(std::fread(s.data(), 1, s.size(), f));
    std::rewind(f);
    ftruncate(fileno(f), 0);
    return s;
  };
  int status = -1;
  bool threw = false;
  // The first lambda runs the report and records its status, or whether it threw; the second
  // checks that outcome for the given point.
  const std::size_t points = dtmf::test::ForEachAllocationFailure(
      [&] {
        try {
          // A default NumberFormat, since this test checks status and text, not separators.
          status = dtmf::ReportInput(file.c_str(), 2048, {}, out, err);
        } catch (...) {
          threw = true;
        }
      },
      [&](std::size_t point) {
        ASSERT_FALSE(threw) << "failure at allocation " << point;
        const std::string o = text(out);
        const std::string e = text(err);
        // A run that ended with status 0 must have produced the full report and no error text.
        if (status == 0) {
          EXPECT_EQ(e, "") << point;
          EXPECT_NE(o.find("\nDTMF(5):  "), std::string::npos) << point << ": " << o;
          return;
        }
        EXPECT_EQ(status, 1) << point;
        // A failed run still printed its title line before the error.
        EXPECT_EQ(o.rfind("File: key5.wav / Fd [Hz]= ", 0), 0u) << point << ": " << o;
        EXPECT_EQ(e.rfind(file + ": ", 0), 0u) << point << ": " << e;
        EXPECT_NE(e.find("(status 1)\n"), std::string::npos) << point << ": " << e;
      });
  // status holds the last run's value, which must be a full success.
  EXPECT_GT(points, 5u);
  EXPECT_EQ(status, 0);
  std::fclose(out);
  std::fclose(err);
}

}  // namespace
