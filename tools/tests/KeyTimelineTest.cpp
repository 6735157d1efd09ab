// dtmf-report --timeline end to end: real files (telephone formats made by
// sox), the real binary, its output parsed back.

#include "WavFixtures.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

// Passed to posix_spawn so the child gets this process's environment.
extern char** environ;

namespace {

using dtmf::testing::TempDir;
using dtmf::testing::WavBuilder;

// maxRssKb is the child's peak resident memory from wait4, in kilobytes on Linux.
struct ReportRun {
  int exitCode = -1;
  std::string out, err;
  long maxRssKb = 0;
};

std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs dtmf-report with args as its own child process and reports its peak
// memory; with input, its standard input is a pipe that input is written into.
ReportRun report(const TempDir& dir, const std::vector<std::string>& args,
                 const std::optional<std::string>& input = std::nullopt) {
  std::vector<std::string> all{DTMF_REPORT_BIN};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into the strings of all, so all must outlive the spawn.
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string outPath = (dir / "out.txt").string(), errPath = (dir / "err.txt").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stdout and stderr go to files, truncated on each run.
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int fds[2] = {-1, -1};
  if (input) {
    // O_CLOEXEC keeps the write end from reaching the child, so closing it here gives the child
    // end of input; the dup2 onto descriptor 0 does not carry the flag. If the pipe cannot be
    // made, a default run with exit code -1 is returned.
    if (::pipe2(fds, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
  }
  pid_t pid = 0;
  ReportRun run;
  const bool spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
  if (input) {
    ::close(fds[0]);
    // The child may stop reading early: a broken pipe just ends the writing.
    std::signal(SIGPIPE, SIG_IGN);
    for (std::size_t done = 0; spawned && done < input->size();) {
      const ssize_t n = ::write(fds[1], input->data() + done, input->size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fds[1]);
  }
  if (spawned) {
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    // A child ended by a signal reports -1.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.maxRssKb = usage.ru_maxrss;
  }
  posix_spawn_file_actions_destroy(&actions);
  run.out = slurp(outPath);
  run.err = slurp(errPath);
  return run;
}

// getline yields no trailing empty part, so "a\nb\n" splits into two parts, which the line counts
// below rely on.
std::vector<std::string> split(const std::string& s, char by) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(s);
  while (std::getline(in, part, by)) parts.push_back(part);
  return parts;
}

struct Key {
  char key;
  double low, high;
};
// The sixteen keys with their low row tone and high column tone; the letter keys are lowercase, as
// the report prints them.
const std::vector<Key> kKeys{{'1', 697, 1209}, {'2', 697, 1336}, {'3', 697, 1477}, {'a', 697, 1633},
                             {'4', 770, 1209}, {'5', 770, 1336}, {'6', 770, 1477}, {'b', 770, 1633},
                             {'7', 852, 1209}, {'8', 852, 1336}, {'9', 852, 1477}, {'c', 852, 1633},
                             {'*', 941, 1209}, {'0', 941, 1336}, {'#', 941, 1477}, {'d', 941, 1633}};

// One channel of 16-bit values: the given keys, 70 ms each, starting at the given times.
std::vector<std::int16_t> keyTrack(std::uint32_t rate, double seconds, const std::vector<std::pair<Key, double>>& keys,
                                   double amplitude = 8000) {
  // The track starts as silence and each key overwrites 70 ms, so at + 0.070 must fall inside
  // seconds. At 8000 Hz a key at 0.1 s fills values 800 to 1359.
  std::vector<std::int16_t> v(static_cast<std::size_t>(seconds * rate), 0);
  for (const auto& [k, at] : keys) {
    const auto first = static_cast<std::size_t>(at * rate);
    for (std::size_t i = 0; i < static_cast<std::size_t>(0.070 * rate); ++i) {
      const double t = static_cast<double>(i) / rate;
      // The sum of two sines peaks at twice the amplitude, 16000 by default, within the int16
      // range.
      v[first + i] = static_cast<std::int16_t>(
          std::lround(amplitude * (std::sin(2 * M_PI * k.low * t) + std::sin(2 * M_PI * k.high * t))));
    }
  }
  return v;
}

// Frames are laid out channel by channel (L0 R0 L1 R1); every channel must be at least as long as
// the first.
std::vector<std::int16_t> interleave(const std::vector<std::vector<std::int16_t>>& channels) {
  std::vector<std::int16_t> v;
  for (std::size_t i = 0; i < channels[0].size(); ++i)
    for (const auto& c : channels) v.push_back(c[i]);
  return v;
}

// The key column of each line after the title (and the given column of each).
std::string keysOf(const std::string& out, std::size_t column = 2) {
  std::string keys;
  for (const std::string& line : split(out, '\n'))
    if (line.rfind("File: ", 0) != 0) keys += split(line, '\t').at(column);
  return keys;
}

TEST(DtmfReportTimeline, EveryKeyInTelephoneFormats) {
  if (std::system("command -v sox >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
  TempDir dir;
  std::vector<std::pair<Key, double>> keys;
  // Key i starts at 0.1 + 0.12i s; the sixteenth starts at 1.9 s and ends at 1.97 s, inside the
  // 2.2 s track.
  for (std::size_t i = 0; i < kKeys.size(); ++i) keys.emplace_back(kKeys[i], 0.1 + 0.12 * static_cast<double>(i));
  WavBuilder().header().fmt(1, 8000, 16).data(keyTrack(8000, 2.2, keys)).save(dir / "pcm.wav");
  for (const char* encoding : {"a-law", "mu-law"}) {
    const std::string command = "sox '" + (dir / "pcm.wav").string() + "' -e " + encoding + " '" +
                                (dir / (std::string(encoding) + ".wav")).string() + "'";
    // sox writes A-law and mu-law copies at the same rate.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  const ReportRun run = report(
      dir, {"--timeline", (dir / "a-law.wav").string(), (dir / "mu-law.wav").string(), (dir / "pcm.wav").string()});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const auto lines = split(run.out, '\n');
  // Three files, each with a title and 16 key lines: 51 lines.
  ASSERT_EQ(lines.size(), 3u * 17u) << run.out;
  for (std::size_t f = 0; f < 3; ++f) {
    const std::string& title = lines[f * 17];
    SCOPED_TRACE(title);
    EXPECT_EQ(title.rfind("File: ", 0), 0u);
    EXPECT_NE(title.find(" / Fd [Hz]= 8000"), std::string::npos);
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
      const auto col = split(lines[f * 17 + 1 + i], '\t');
      ASSERT_EQ(col.size(), 7u) << lines[f * 17 + 1 + i];
      EXPECT_NEAR(std::stod(col[0]), 0.1 + 0.12 * static_cast<double>(i), 0.0025);
      EXPECT_NEAR(std::stod(col[1]), 0.070, 0.0035);
      EXPECT_EQ(col[2], std::string(1, kKeys[i].key));
      EXPECT_NEAR(std::stod(col[3]), kKeys[i].low, 2.0);
      EXPECT_NEAR(std::stod(col[4]), kKeys[i].high, 3.0);
      // 8000 of 32768 per tone.
      EXPECT_NEAR(std::stod(col[5]), 20 * std::log10(8000.0 / 32768), 0.5);
      EXPECT_NEAR(std::stod(col[6]), 20 * std::log10(8000.0 / 32768), 0.5);
    }
  }
}

TEST(DtmfReportTimeline, ChannelsOfAStereoCall) {
  TempDir dir;
  // Left has keys 1, 2, 3 at 0.1, 0.5 and 0.9 s and right has 4, 5, 6 at 0.3, 0.7 and 1.1 s, so in
  // start order they interleave as 142536.
  const auto left = keyTrack(44100, 1.3, {{kKeys[0], 0.1}, {kKeys[1], 0.5}, {kKeys[2], 0.9}});
  const auto right = keyTrack(44100, 1.3, {{kKeys[4], 0.3}, {kKeys[5], 0.7}, {kKeys[6], 1.1}});
  const auto third = keyTrack(44100, 1.3, {{kKeys[15], 0.2}});
  WavBuilder().header().fmt(2, 44100, 16).data(interleave({left, right})).save(dir / "call.wav");
  WavBuilder().header().fmt(3, 44100, 16).data(interleave({left, right, third})).save(dir / "three.wav");
  WavBuilder().header().fmt(1, 44100, 16).data(left).save(dir / "mono.wav");
  const std::string call = (dir / "call.wav").string();

  const ReportRun each = report(dir, {"--timeline", "--channel", "each", call});
  EXPECT_EQ(each.exitCode, 0) << each.err;
  EXPECT_EQ(keysOf(each.out), "142536");
  EXPECT_EQ(keysOf(each.out, 3), "leftrightleftrightleftright");
  // Each also adds the channel column, giving 8 columns instead of 7.
  EXPECT_EQ(split(split(each.out, '\n').at(1), '\t').size(), 8u);

  struct Case {
    std::vector<std::string> args;
    std::string keys;
  };
  for (const Case& c : std::vector<Case>{{{"--channel=left", call}, "123"},
                                         {{"--channel", "right", call}, "456"},
                                         {{"--channel", "mix", call}, "142536"},
                                         {{call}, "142536"},
                                         {{"--channel=left", (dir / "mono.wav").string()}, "123"}}) {
    std::vector<std::string> args{"--timeline"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ReportRun run = report(dir, args);
    EXPECT_EQ(run.exitCode, 0) << c.args[0];
    EXPECT_EQ(keysOf(run.out), c.keys) << c.args[0];
  }

  const ReportRun three = report(dir, {"--timeline", "--channel", "each", (dir / "three.wav").string()});
  // With three channels they are numbered rather than named; the third channel's d at 0.2 s falls
  // between 1 at 0.1 s and 4 at 0.3 s.
  EXPECT_EQ(keysOf(three.out), "1d42536");
  EXPECT_EQ(keysOf(three.out, 3), "1321212");

  const ReportRun noRight = report(dir, {"--timeline", "--channel", "right", (dir / "mono.wav").string(), call});
  EXPECT_EQ(noRight.exitCode, 1);
  EXPECT_NE(noRight.err.find("mono.wav: cannot decode: has no right channel"), std::string::npos) << noRight.err;
  // The channel error fails mono.wav with status 1, but call.wav is still read.
  EXPECT_EQ(keysOf(noRight.out), "456") << "the next file is still read";

  // 300 channels of 8-bit silence: mixed they are one channel; one detector each is refused.
  WavBuilder many;
  // 800 frames of 300 unsigned 8-bit channels, all at the midpoint 0x80, which is silence: 0.1 s
  // at 8000 Hz.
  many.header().fmt(300, 8000, 8).raw("data").u32(300 * 800).raw(std::string(300 * 800, '\x80'));
  many.save(dir / "many.wav");
  const ReportRun mixed = report(dir, {"--timeline", (dir / "many.wav").string()});
  EXPECT_EQ(mixed.exitCode, 0) << mixed.err;
  const ReportRun tooMany = report(dir, {"--timeline", "--channel=each", (dir / "many.wav").string()});
  EXPECT_EQ(tooMany.exitCode, 1);
  EXPECT_NE(tooMany.err.find("many.wav: cannot decode: 300 channels, --channel each takes up to 256"),
            std::string::npos)
      << tooMany.err;
}

TEST(DtmfReportTimeline, CsvJsonAndErrors) {
  TempDir dir;
  WavBuilder().header().fmt(1, 16000, 16).data(keyTrack(16000, 0.5, {{kKeys[10], 0.1}})).save(dir / "nine.wav");
  // Microsoft ADPCM: readable chunks, samples it cannot decode.
  WavBuilder b;
  // The fmt chunk is written by hand: tag 2, one channel, 8000 Hz, 4000 bytes per second, 256-byte
  // blocks and 4 bits, followed by a 4-byte data chunk.
  b.header().raw("fmt ").u32(16).u16(2).u16(1).u32(8000).u32(4000).u16(256).u16(4).raw("data").u32(4).raw("abcd");
  b.save(dir / "adpcm.wav");
  std::ofstream(dir / "notes.txt") << "not a wave file";
  const std::string nine = (dir / "nine.wav").string(), adpcm = (dir / "adpcm.wav").string(),
                    notes = (dir / "notes.txt").string();

  const ReportRun text = report(dir, {"--timeline", adpcm, notes, nine});
  EXPECT_EQ(text.exitCode, 1);
  // Three titles and one key line for nine.wav; files that fail keep their title line.
  EXPECT_EQ(split(text.out, '\n').size(), 4u) << text.out;
  EXPECT_EQ(
      text.out.rfind(
          "File: adpcm.wav / Fd [Hz]= 8000\nFile: notes.txt / Fd [Hz]= 0\nFile: nine.wav / Fd [Hz]= 16000\n0.", 0),
      0u)
      << text.out;
  EXPECT_NE(text.err.find(adpcm + ": cannot decode: format tag 2 (Microsoft ADPCM) is not decoded"), std::string::npos)
      << text.err;
  EXPECT_NE(text.err.find(notes + ": is not a RIFF WAVE file (status 5)"), std::string::npos) << text.err;

  const ReportRun csv = report(dir, {"--timeline", "--format", "csv", nine, adpcm});
  EXPECT_EQ(csv.exitCode, 1);
  const auto rows = split(csv.out, '\n');
  // CSV has no title lines: a header plus nine.wav's single row, with none for adpcm.wav.
  ASSERT_EQ(rows.size(), 2u) << csv.out;
  EXPECT_EQ(rows[0], "file,start_s,duration_s,key,low_hz,high_hz,low_dbfs,high_dbfs");
  EXPECT_EQ(rows[1].rfind(nine + ",0.1", 0), 0u) << rows[1];
  EXPECT_EQ(split(rows[1], ',').size(), 8u);
  EXPECT_EQ(split(rows[1], ',')[3], "9");

  const ReportRun each = report(dir, {"--timeline", "--format=csv", "--channel=each", nine});
  EXPECT_EQ(split(each.out, '\n').at(0), "file,start_s,duration_s,key,channel,low_hz,high_hz,low_dbfs,high_dbfs");
  // The channel of a mono file is labelled "1".
  EXPECT_EQ(split(split(each.out, '\n').at(1), ',').at(4), "1");

  const ReportRun json = report(dir, {"--timeline", "--format", "json", "--channel", "each", nine, adpcm});
  EXPECT_EQ(json.exitCode, 1);
  EXPECT_EQ(
      json.out.rfind("[\n  {\"file\": \"" + nine + "\", \"sample_rate\": 16000, \"keys\": [\n    {\"start_s\": 0.1", 0),
      0u)
      << json.out;
  EXPECT_NE(json.out.find("\"key\": \"9\", \"channel\": \"1\", \"low_hz\": 85"), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"sample_rate\": 8000, \"error\": \"cannot decode: format tag 2"), std::string::npos)
      << json.out;
  // The array is closed even though the last file failed.
  EXPECT_EQ(json.out.substr(json.out.size() - 4), "}\n]\n");

  const ReportRun none = report(dir, {"--timeline", "--format", "json", notes});
  EXPECT_EQ(none.out,
            "[\n  {\"file\": \"" + notes + "\", \"sample_rate\": 0, \"error\": \"is not a RIFF WAVE file\"}\n]\n");
}

// A recording cut short (its data chunk declares more than follows) and one
// whose size a streaming writer never wrote (0, 0xFFFFFFFF), from a file and
// from a pipe: every key is listed, one stderr line says the file was cut
// short, JSON marks it "truncated"; the status is 0 unless the cut broke a
// frame.
TEST(DtmfReportTimeline, CutShortRecordingKeepsItsKeys) {
  TempDir dir;
  const auto values =
      keyTrack(8000, 1.2, {{kKeys[0], 0.1}, {kKeys[5], 0.5}, {kKeys[14], 1.12}});  // the last just before the cut
  // 1.2 s at 8000 Hz is 9600 values, or 19200 bytes.
  const auto present = static_cast<std::uint32_t>(values.size() * 2);
  // The stderr line shows the newline escaped, as shown below.
  const std::string name = "cut\nshort.wav";  // printed escaped
  struct Case {
    std::uint32_t declared;
    bool oddByte;  // one byte of an incomplete frame after the sound
    int exitCode;
    std::string says;  // the stderr line after "NAME: "
  };
  const std::string held = std::to_string(present);
  // Four cases: more declared than held, 0, 0xFFFFFFFF, and more declared with an odd byte after
  // the sound; only the odd byte breaks a frame and gives status 1, with the odd byte counted as
  // held, so held is present + 1.
  for (const Case& c : std::vector<Case>{
           {present + 4000, false, 0,
            "cut short: its data chunk declares " + std::to_string(present + 4000) + " bytes and holds " + held +
                "; the keys up to the cut are listed\n"},
           {0, false, 0,
            "cut short: its data chunk's size was never written (0); " + held + " bytes read to the end\n"},
           {0xFFFFFFFFu, false, 0,
            "cut short: its data chunk's size was never written (4294967295); " + held + " bytes read to the end\n"},
           {present + 4000, true, 1,
            "cut short: its data chunk declares " + std::to_string(present + 4000) + " bytes and holds " +
                std::to_string(present + 1) +
                "; the keys up to the cut are listed, the last 1 bytes (an incomplete frame) left out\n"},
       }) {
    WavBuilder b;
    b.header().fmt(1, 8000, 16).raw("data").u32(c.declared);
    for (std::int16_t v : values) b.u16(static_cast<std::uint16_t>(v));
    if (c.oddByte) b.raw("x");
    b.save(dir / name);
    const std::string path = (dir / name).string();
    for (const bool viaPipe : {false, true}) {
      SCOPED_TRACE(c.says + (viaPipe ? " through a pipe" : " in a file"));
      const std::string shown = viaPipe ? "-" : (dir / "cut\\nshort.wav").string();
      // The pipe run feeds the same bytes through standard input as "-".
      const std::optional<std::string> input = viaPipe ? std::optional(b.bytes()) : std::nullopt;
      const std::string arg = viaPipe ? "-" : path;
      const ReportRun text = report(dir, {"--timeline", arg}, input);
      EXPECT_EQ(text.exitCode, c.exitCode);
      EXPECT_EQ(keysOf(text.out), "15#");
      EXPECT_EQ(text.err, shown + ": " + c.says);
      const ReportRun json = report(dir, {"--timeline", "--format=json", arg}, input);
      EXPECT_EQ(json.exitCode, c.exitCode);
      EXPECT_TRUE(json.out.ends_with("\n  ], \"truncated\": true}\n]\n")) << json.out;
      EXPECT_EQ(json.err, text.err);
    }
  }

  // A whole file is not marked.
  WavBuilder().header().fmt(1, 8000, 16).data(values).save(dir / "whole.wav");
  const ReportRun whole = report(dir, {"--timeline", "--format=json", (dir / "whole.wav").string()});
  EXPECT_EQ(whole.exitCode, 0);
  EXPECT_EQ(whole.err, "");
  EXPECT_EQ(whole.out.find("truncated"), std::string::npos);
}

TEST(DtmfReportTimeline, OptionUsage) {
  TempDir dir;
  // A track with no keys is pure silence and gives only the title line.
  WavBuilder().header().fmt(1, 8000, 16).data(keyTrack(8000, 0.3, {})).save(dir / "quiet.wav");
  const std::string file = (dir / "quiet.wav").string();
  struct Case {
    std::vector<std::string> args;
    int exitCode;
  };
  for (const Case& c : std::vector<Case>{{{"--timeline", file}, 0},
                                         {{"--timeline", "--channel", "both", file}, 2},
                                         {{"--timeline", "--format=xml", file}, 2},
                                         {{"--timeline", "--channel"}, 2},
                                         {{"--channel", "left", file}, 2},
                                         {{"--format", "csv", file}, 2},
                                         {{"--timeline"}, 2}}) {
    const ReportRun run = report(dir, c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.args[0] << " " << c.args.back();
    if (c.exitCode == 2) {
      EXPECT_NE(run.err.find("usage: dtmf-report"), std::string::npos);
    }
  }
  const ReportRun help = report(dir, {"--help"});
  EXPECT_NE(help.out.find("--timeline [--channel mix|left|right|each] [--format text|csv|json]"), std::string::npos);
}

// Two hours of 44.1 kHz stereo (1.27 GB, sparse: silence except two keys)
// go through a fixed amount of memory.
TEST(DtmfReportTimeline, TwoHourFileStreamsInBoundedMemory) {
  TempDir dir;
  const std::uint32_t rate = 44100;
  // 44100 × 7200 = 317520000 frames, or 1270080000 bytes at 4 per frame, which still fits the u32
  // size field.
  const std::uint64_t frames = std::uint64_t{rate} * 7200;
  const auto path = dir / "two-hours.wav";
  WavBuilder().header().fmt(2, rate, 16).raw("data").u32(static_cast<std::uint32_t>(frames * 4)).save(path);
  const std::uint64_t headerBytes = std::filesystem::file_size(path);
  // The bytes added are zeros, which is silence, and need no disk blocks on file systems with
  // holes.
  std::filesystem::resize_file(path, headerBytes + frames * 4);
  // Key b (770 Hz, 1633 Hz) in both channels.
  const auto key = interleave({keyTrack(rate, 0.1, {{kKeys[7], 0.0}}), keyTrack(rate, 0.1, {{kKeys[7], 0.0}})});
  {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    for (const double at : {1.0, 7199.5}) {
      // The keys are written at 1.0 s and 7199.5 s; the byte offset is the frame index times 4.
      f.seekp(static_cast<std::streamoff>(headerBytes + static_cast<std::uint64_t>(at * rate) * 4));
      f.write(reinterpret_cast<const char*>(key.data()), static_cast<std::streamsize>(key.size() * 2));
    }
  }
  const ReportRun run = report(dir, {"--timeline", "--channel", "each", path.string()});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // Each key is reported once per channel, so two keys in two channels give bbbb.
  EXPECT_EQ(keysOf(run.out), "bbbb");
  const auto lines = split(run.out, '\n');
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[1].substr(0, 12), "1.000\t0.070\t");
  EXPECT_EQ(lines[3].substr(0, 15), "7199.500\t0.070\t");
  // The memory limit stays fixed at 16 MiB whatever the file's size.
  EXPECT_LT(run.maxRssKb, 16 * 1024) << "peak memory grows with the file";
  std::filesystem::remove(path);
}

}  // namespace
