/*
 * Writes a timeline format's framing across a fixed order of calls. The constructor writes the CSV
 * header row or the opening "["; then each file takes beginFile, one key call per key, and
 * endFile; the destructor closes the JSON array. m_firstFile and m_firstKey decide where JSON
 * commas and the "keys" array opener go, so the calls must come in that order. Text and CSV rows
 * are complete in each key call, and endFile writes for JSON only.
 */
#include "TimelineWriter.h"

#include "FileAnalysis.h"
#include "TextEscape.h"

#include <filesystem>

namespace dtmf {
namespace {

// Quotes a field only when it holds a comma, quote, CR or LF, doubling inner quotes: a"b,c becomes
// "a""b,c".
std::string csvField(const std::string& s) {
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string q = "\"";
  for (char c : s) {
    if (c == '"') q += '"';
    q += c;
  }
  return q + '"';
}

}  // namespace

bool ParseTimelineFormat(std::string_view text, TimelineFormat& format) {
  if (text == "text")
    format = TimelineFormat::Text;
  else if (text == "csv")
    format = TimelineFormat::Csv;
  else if (text == "json")
    format = TimelineFormat::Json;
  else
    return false;
  return true;
}

TimelineWriter::TimelineWriter(TimelineFormat format, bool channelColumn, std::FILE* out)
    : m_format(format), m_channelColumn(channelColumn), m_out(out) {
  // The channel column appears only with channelColumn, placed after key as in each row.
  if (m_format == TimelineFormat::Csv)
    std::fprintf(m_out, "file,start_s,duration_s,key,%slow_hz,high_hz,low_dbfs,high_dbfs\n",
                 m_channelColumn ? "channel," : "");
  else if (m_format == TimelineFormat::Json)
    std::fputs("[", m_out);
}

TimelineWriter::~TimelineWriter() {
  // With no file written the output is "[]"; otherwise the last object ends on its own line before
  // "]".
  if (m_format == TimelineFormat::Json) std::fputs(m_firstFile ? "]\n" : "\n]\n", m_out);
}

void TimelineWriter::beginFile(const std::string& file, std::uint16_t reportedRate, std::uint32_t sampleRate) {
  m_file = file;
  m_firstKey = true;
  if (m_format == TimelineFormat::Text) {
    // Text shows only the last path component, escaped for the terminal.
    const std::string name = std::filesystem::path(file).filename().string();
    std::fprintf(m_out, "%s\n", FileTitleLine(EscapeControls(name), reportedRate).c_str());
  } else if (m_format == TimelineFormat::Json) {
    // A name that is not UTF-8 is shown with U+FFFD and kept byte for byte in file_hex.
    const std::string hex = IsValidUtf8(file) ? std::string() : ", \"file_hex\": \"" + HexBytes(file) + "\"";
    // A comma precedes every object but the first, and the object is left open for its keys and
    // endFile.
    std::fprintf(m_out, "%s\n  {\"file\": %s%s, \"sample_rate\": %u", m_firstFile ? "" : ",", JsonString(file).c_str(),
                 hex.c_str(), sampleRate);
    m_firstFile = false;
  }
}

void TimelineWriter::key(const DetectedKey& k, const std::string& channel) {
  char figures[160];
  switch (m_format) {
    case TimelineFormat::Text:
      // channel is empty without the channel column, and its tab is written only with it, so those
      // rows gain no extra field.
      std::fprintf(m_out, "%.3f\t%.3f\t%c\t%s%s%.1f\t%.1f\t%.1f\t%.1f\n", k.startSeconds, k.durationSeconds, k.key,
                   channel.c_str(), m_channelColumn ? "\t" : "", k.lowHz, k.highHz, k.lowDbfs, k.highDbfs);
      break;
    case TimelineFormat::Csv:
      // The name is escaped, then quoted, so control bytes cannot split a row.
      std::fprintf(m_out, "%s,%.3f,%.3f,%c,%s%s%.1f,%.1f,%.1f,%.1f\n", csvField(EscapeControls(m_file)).c_str(),
                   k.startSeconds, k.durationSeconds, k.key, csvField(channel).c_str(), m_channelColumn ? "," : "",
                   k.lowHz, k.highHz, k.lowDbfs, k.highDbfs);
      break;
    case TimelineFormat::Json:
      std::snprintf(figures, sizeof figures,
                    "\"low_hz\": %.1f, \"high_hz\": %.1f, \"low_dbfs\": %.1f, \"high_dbfs\": %.1f", k.lowHz, k.highHz,
                    k.lowDbfs, k.highDbfs);
      // The first key opens the "keys" array and later keys get a comma. The temporary from
      // JsonString lives until the end of the full expression, so its c_str stays valid during
      // fprintf.
      std::fprintf(m_out, "%s\n    {\"start_s\": %.3f, \"duration_s\": %.3f, \"key\": \"%c\", %s%s%s}",
                   m_firstKey ? ", \"keys\": [" : ",", k.startSeconds, k.durationSeconds, k.key,
                   m_channelColumn ? ("\"channel\": " + JsonString(channel) + ", ").c_str() : "", figures, "");
      m_firstKey = false;
      break;
  }
}

void TimelineWriter::endFile(const std::string& error) {
  if (m_format != TimelineFormat::Json) return;
  // The keys array is closed if a key opened it. A file with no key and no error still gets
  // "keys": [], while one with an error and no key gets no keys member.
  if (!m_firstKey)
    std::fputs("\n  ]", m_out);
  else if (error.empty())
    std::fputs(", \"keys\": []", m_out);
  if (!error.empty()) std::fprintf(m_out, ", \"error\": %s", JsonString(error).c_str());
  std::fputs("}", m_out);
}

}  // namespace dtmf
