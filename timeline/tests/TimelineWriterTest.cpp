// The timeline writers byte for byte: each format with and without the
// channel column, names that need quoting or escaping, a rate above 65535,
// files without keys, and a file that failed after some keys.

#include "TimelineWriter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

using dtmf::DetectedKey;
using dtmf::TimelineFormat;
using dtmf::TimelineWriter;

// One input file as the writer is fed it. reportedRate is what the text header prints after Fd and
// sampleRate what JSON prints as sample_rate; a uint16 cannot hold 96000, so the second entry
// reports 96000 - 65536 = 30464.
struct FileEntry {
  std::string file;
  std::uint16_t reportedRate;
  std::uint32_t sampleRate;
  std::vector<std::pair<DetectedKey, std::string>> keys;  // with the channel's name
  // Empty when the file was read to its end; otherwise it is passed to endFile and shows up only
  // in the JSON output.
  std::string error;
};

// Times print to three decimals and frequencies and levels to one, so 0.5004 shows as 0.500,
// 0.0712 as 0.071 and -21.06 as -21.1; the last field appears in no expected output.
const DetectedKey kOne{0.1, 0.07, '1', 697.04, 1209.31, -12.26, -12.34, 0.0};
const DetectedKey kHash{0.5004, 0.0712, '#', 941.0, 1477.0, -20.0, -21.06, 0.0};

// a.wav with two keys; a quoted name at 96000 Hz with one key and then a read
// failure; a name with a tab and a backslash and no keys; a file not read.
const std::vector<FileEntry> kFiles{
    {"calls/a.wav", 8000, 8000, {{kOne, "left"}, {kHash, "right"}}, ""},
    {"calls/we\"ird,name.wav", 30464, 96000, {{kOne, "right"}}, "the data chunk is cut short"},
    {"tab\there\\c.wav", 16000, 16000, {}, ""},
    {"bad.wav", 0, 0, {}, "is not a RIFF WAVE file"},
};

// Runs one writer over the files into a memory stream and returns every byte. The writer lives in
// an inner block so whatever it writes on destruction, such as the closing bracket JSON needs even
// with no files, reaches the stream before fclose.
std::string write(TimelineFormat format, bool channelColumn, const std::vector<FileEntry>& files) {
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&buffer, &size);
  {
    TimelineWriter writer(format, channelColumn, out);
    for (const FileEntry& f : files) {
      writer.beginFile(f.file, f.reportedRate, f.sampleRate);
      // Without the channel column an empty name is passed, so the expected output cannot depend
      // on the channel names.
      for (const auto& [k, channel] : f.keys) writer.key(k, channelColumn ? channel : "");
      // Called for every file, also after keys were written and also when there were none.
      writer.endFile(f.error);
    }
  }
  std::fclose(out);
  std::string text(buffer, size);
  std::free(buffer);
  return text;
}

// noFiles runs the writer over an empty list instead of kFiles.
struct Case {
  const char* name;
  TimelineFormat format;
  bool channelColumn;
  bool noFiles;
  std::string expected;
};

class TimelineOutput : public ::testing::TestWithParam<Case> {};

TEST_P(TimelineOutput, IsExactly) {
  const Case& c = GetParam();
  EXPECT_EQ(write(c.format, c.channelColumn, c.noFiles ? std::vector<FileEntry>{} : kFiles), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, TimelineOutput,
    ::testing::Values(
        Case{"Text", TimelineFormat::Text, false, false,
             "File: a.wav / Fd [Hz]= 8000\n"
             "0.100\t0.070\t1\t697.0\t1209.3\t-12.3\t-12.3\n"
             "0.500\t0.071\t#\t941.0\t1477.0\t-20.0\t-21.1\n"
             "File: we\"ird,name.wav / Fd [Hz]= 30464\n"
             "0.100\t0.070\t1\t697.0\t1209.3\t-12.3\t-12.3\n"
             "File: tab\\there\\c.wav / Fd [Hz]= 16000\n"
             "File: bad.wav / Fd [Hz]= 0\n"},
        Case{"TextWithChannels", TimelineFormat::Text, true, false,
             "File: a.wav / Fd [Hz]= 8000\n"
             "0.100\t0.070\t1\tleft\t697.0\t1209.3\t-12.3\t-12.3\n"
             "0.500\t0.071\t#\tright\t941.0\t1477.0\t-20.0\t-21.1\n"
             "File: we\"ird,name.wav / Fd [Hz]= 30464\n"
             "0.100\t0.070\t1\tright\t697.0\t1209.3\t-12.3\t-12.3\n"
             "File: tab\\there\\c.wav / Fd [Hz]= 16000\n"
             "File: bad.wav / Fd [Hz]= 0\n"},
        Case{"Csv", TimelineFormat::Csv, false, false,
             "file,start_s,duration_s,key,low_hz,high_hz,low_dbfs,high_dbfs\n"
             "calls/a.wav,0.100,0.070,1,697.0,1209.3,-12.3,-12.3\n"
             "calls/a.wav,0.500,0.071,#,941.0,1477.0,-20.0,-21.1\n"
             "\"calls/we\"\"ird,name.wav\",0.100,0.070,1,697.0,1209.3,-12.3,-12.3\n"},
        Case{"CsvWithChannels", TimelineFormat::Csv, true, false,
             "file,start_s,duration_s,key,channel,low_hz,high_hz,low_dbfs,high_dbfs\n"
             "calls/a.wav,0.100,0.070,1,left,697.0,1209.3,-12.3,-12.3\n"
             "calls/a.wav,0.500,0.071,#,right,941.0,1477.0,-20.0,-21.1\n"
             "\"calls/we\"\"ird,name.wav\",0.100,0.070,1,right,697.0,1209.3,-12.3,-12.3\n"},
        Case{"Json", TimelineFormat::Json, false, false,
             "[\n"
             "  {\"file\": \"calls/a.wav\", \"sample_rate\": 8000, \"keys\": [\n"
             "    {\"start_s\": 0.100, \"duration_s\": 0.070, \"key\": \"1\", \"low_hz\": 697.0, \"high_hz\": 1209.3, "
             "\"low_dbfs\": -12.3, \"high_dbfs\": -12.3},\n"
             "    {\"start_s\": 0.500, \"duration_s\": 0.071, \"key\": \"#\", \"low_hz\": 941.0, \"high_hz\": 1477.0, "
             "\"low_dbfs\": -20.0, \"high_dbfs\": -21.1}\n"
             "  ]},\n"
             "  {\"file\": \"calls/we\\\"ird,name.wav\", \"sample_rate\": 96000, \"keys\": [\n"
             "    {\"start_s\": 0.100, \"duration_s\": 0.070, \"key\": \"1\", \"low_hz\": 697.0, \"high_hz\": 1209.3, "
             "\"low_dbfs\": -12.3, \"high_dbfs\": -12.3}\n"
             "  ], \"error\": \"the data chunk is cut short\"},\n"
             "  {\"file\": \"tab\\u0009here\\\\c.wav\", \"sample_rate\": 16000, \"keys\": []},\n"
             "  {\"file\": \"bad.wav\", \"sample_rate\": 0, \"error\": \"is not a RIFF WAVE file\"}\n"
             "]\n"},
        Case{
            "JsonWithChannels", TimelineFormat::Json, true, false,
            "[\n"
            "  {\"file\": \"calls/a.wav\", \"sample_rate\": 8000, \"keys\": [\n"
            "    {\"start_s\": 0.100, \"duration_s\": 0.070, \"key\": \"1\", \"channel\": \"left\", \"low_hz\": 697.0, "
            "\"high_hz\": 1209.3, \"low_dbfs\": -12.3, \"high_dbfs\": -12.3},\n"
            "    {\"start_s\": 0.500, \"duration_s\": 0.071, \"key\": \"#\", \"channel\": \"right\", \"low_hz\": "
            "941.0, "
            "\"high_hz\": 1477.0, \"low_dbfs\": -20.0, \"high_dbfs\": -21.1}\n"
            "  ]},\n"
            "  {\"file\": \"calls/we\\\"ird,name.wav\", \"sample_rate\": 96000, \"keys\": [\n"
            "    {\"start_s\": 0.100, \"duration_s\": 0.070, \"key\": \"1\", \"channel\": \"right\", \"low_hz\": "
            "697.0, "
            "\"high_hz\": 1209.3, \"low_dbfs\": -12.3, \"high_dbfs\": -12.3}\n"
            "  ], \"error\": \"the data chunk is cut short\"},\n"
            "  {\"file\": \"tab\\u0009here\\\\c.wav\", \"sample_rate\": 16000, \"keys\": []},\n"
            "  {\"file\": \"bad.wav\", \"sample_rate\": 0, \"error\": \"is not a RIFF WAVE file\"}\n"
            "]\n"},
        Case{"TextWithoutFiles", TimelineFormat::Text, false, true, ""},
        Case{"CsvWithoutFiles", TimelineFormat::Csv, true, true,
             "file,start_s,duration_s,key,channel,low_hz,high_hz,low_dbfs,high_dbfs\n"},
        Case{"JsonWithoutFiles", TimelineFormat::Json, false, true, "[]\n"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// A name that is not UTF-8 stays valid JSON and is kept byte for byte in file_hex.
TEST(TimelineJson, NameNotUtf8KeptInHex) {
  // The name's 0xe9 is not UTF-8: the file field shows it as U+FFFD while file_hex keeps all eight
  // bytes as sixteen digits.
  const std::string json = write(TimelineFormat::Json, false, {{"caf\xe9.wav", 8000, 8000, {{kOne, ""}}, ""}});
  // find rather than equality, since only the entry's leading fields are checked.
  EXPECT_NE(json.find("{\"file\": \"caf\xef\xbf\xbd.wav\", \"file_hex\": \"636166e92e776176\", \"sample_rate\": 8000"),
            std::string::npos)
      << json;
}

}  // namespace
