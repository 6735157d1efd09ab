#pragma once
// The key timeline of WAV files written as text (a title line per file, then
// one tab-separated line per key), CSV (one header row, one row per key) or
// JSON (an array of files, each with its keys or its error). Numbers use a
// point whatever the locale. Standard library only.

#include "KeyDetector.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace dtmf {

enum class TimelineFormat { Text, Csv, Json };

// "text", "csv", "json"; false for anything else.
bool ParseTimelineFormat(std::string_view text, TimelineFormat& format);

// Writes one format's framing and rows to a stream, file after file; the
// JSON array is closed when the writer goes. Not copyable.
class TimelineWriter {
 public:
  // channelColumn: every key carries the name of its channel (each channel
  // searched on its own). CSV's header row is written here.
  TimelineWriter(TimelineFormat format, bool channelColumn, std::FILE* out);
  ~TimelineWriter();
  TimelineWriter(const TimelineWriter&) = delete;
  TimelineWriter& operator=(const TimelineWriter&) = delete;

  // A file's entry: file as given (CSV and JSON), its name in the title line
  // (text) with reportedRate, sampleRate in full (JSON).
  void beginFile(const std::string& file, std::uint16_t reportedRate, std::uint32_t sampleRate);
  // One key of the current file; channel is empty without the channel column.
  void key(const DetectedKey& k, const std::string& channel);
  // The end of the current file; error is why it could not be read to its end
  // (written in JSON only), empty when it was.
  void endFile(const std::string& error);

 private:
  TimelineFormat m_format;
  bool m_channelColumn;
  std::FILE* m_out;
  std::string m_file;
  bool m_firstFile = true;
  bool m_firstKey = true;
};

}  // namespace dtmf
