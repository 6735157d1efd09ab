// dtmf-report end to end: real files in a temporary folder, the real binary.

#include "WavFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

namespace {

using dtmf::testing::TempDir;
using dtmf::testing::tonePair;
using dtmf::testing::WavBuilder;

struct ReportRun {
    int exitCode;
    std::string out;
    std::string err;
};

std::string slurp(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string quote(const std::string& s) { return "'" + s + "'"; }

ReportRun runReport(const TempDir& dir, const std::string& args, const std::string& locale = "C")
{
    const std::string command = "LC_ALL=" + locale + " " + quote(DTMF_REPORT_BIN) + " " + args + " >"
                                + quote((dir / "out.txt").string()) + " 2>" + quote((dir / "err.txt").string());
    const int raw = std::system(command.c_str());
    return {WEXITSTATUS(raw), slurp(dir / "out.txt"), slurp(dir / "err.txt")};
}

TEST(DtmfReport, DecodesFilesInOrder)
{
    TempDir dir;
    WavBuilder().header().fmt(2, 44100, 16).data(tonePair(770, 1336, 44100, 4000, 2)).save(dir / "key5.wav");
    WavBuilder().header().fmt(1, 44100, 16).data(tonePair(770, 1336, 44100, 4000, 1)).save(dir / "mono5.wav");
    WavBuilder().header().fmt(2, 44100, 16).data(tonePair(941, 1209, 44100, 4000, 2)).save(dir / "star.wav");

    const ReportRun run = runReport(dir, quote((dir / "key5.wav").string()) + " " + quote((dir / "mono5.wav").string())
                                       + " " + quote((dir / "star.wav").string()));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "");
    std::istringstream lines(run.out);
    std::vector<std::string> line;
    for (std::string l; std::getline(lines, l);)
        line.push_back(l);
    ASSERT_EQ(line.size(), 6u) << run.out;
    EXPECT_EQ(line[0], "File: key5.wav / Fd [Hz]= 44100");
    EXPECT_EQ(line[1].rfind("DTMF(5):  A1= ", 0), 0u) << line[1];
    EXPECT_NE(line[1].find("[775 Hz]"), std::string::npos) << line[1];
    EXPECT_NE(line[1].find("[1335 Hz]"), std::string::npos) << line[1];
    EXPECT_EQ(line[2], "File: mono5.wav / Fd [Hz]= 44100");
    EXPECT_EQ(line[3].rfind("DTMF(not):  ", 0), 0u) << line[3];
    EXPECT_NE(line[3].find("[1550 Hz]"), std::string::npos) << line[3];
    EXPECT_NE(line[3].find("[2670 Hz]"), std::string::npos) << line[3];
    EXPECT_EQ(line[5].rfind("DTMF(*):  ", 0), 0u) << line[5];
}

TEST(DtmfReport, UnreadableFilesGiveAnEmptyReportAndExitOne)
{
    TempDir dir;
    std::ofstream(dir / "notes.txt") << "not a wave file at all";
    WavBuilder().header().fmt(2, 22050, 16).raw("data").u32(5000).raw("abcd").save(dir / "cut.wav");
    WavBuilder().header().fmt(2, 8000, 16).data({}).save(dir / "empty.wav");
    const ReportRun run = runReport(dir, quote((dir / "notes.txt").string()) + " " + quote((dir / "cut.wav").string())
                                       + " " + quote((dir / "empty.wav").string()));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "File: notes.txt / Fd [Hz]= 0\n\nFile: cut.wav / Fd [Hz]= 22050\n\n"
                       "File: empty.wav / Fd [Hz]= 8000\n\n");
    EXPECT_NE(run.err.find("notes.txt: is not a RIFF WAVE file (status 5)\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("cut.wav: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("(status 1)\n"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("empty.wav"), std::string::npos) << run.err;
}

TEST(DtmfReport, FftPointsAndUsage)
{
    TempDir dir;
    const std::string file = quote((dir / "k.wav").string());
    WavBuilder().header().fmt(2, 44100, 16).data(tonePair(852, 1477, 44100, 9000, 2)).save(dir / "k.wav");

    struct Case {
        std::string args;
        int exitCode;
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

TEST(DtmfReport, GroupsThousandsInTheCLocale)
{
    TempDir dir;
    // Silence has no second peak, so its report carries -1000 with a group.
    WavBuilder().header().fmt(2, 44100, 16).data(std::vector<std::int16_t>(4096, 0)).save(dir / "silence.wav");
    const ReportRun run = runReport(dir, quote((dir / "silence.wav").string()), "POSIX");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "File: silence.wav / Fd [Hz]= 44100\nDTMF(not):  A1= -145.00 [0 Hz]  A2= -1,000.00 [0 Hz]\n");
}

} // namespace
