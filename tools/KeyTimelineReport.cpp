#include "KeyTimelineReport.h"

#include "FileAnalysis.h"
#include "KeyDetector.h"
#include "WavFile.h"
#include "WavStream.h"

#include <algorithm>
#include <deque>
#include <filesystem>
#include <memory>

namespace dtmf {
namespace {

// Values decoded per read, whatever the channel count (a file may declare 65535).
constexpr std::size_t kValuesPerRead = 8192;
// One detector a channel: more channels than this are refused for --channel each.
constexpr std::size_t kMaxEachChannels = 256;

std::string csvField(const std::string& s) {
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string q = "\"";
  for (char c : s) {
    if (c == '"') q += '"';
    q += c;
  }
  return q + '"';
}

std::string jsonString(const std::string& s) {
  std::string q = "\"";
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      q += '\\';
      q += c;
    } else if (u < 0x20) {
      char code[8];
      std::snprintf(code, sizeof code, "\\u%04x", u);
      q += code;
    } else {
      q += c;
    }
  }
  return q + '"';
}

// Writes one format's framing and rows.
class Writer {
 public:
  Writer(TimelineFormat format, bool channelColumn, std::FILE* out)
      : m_format(format), m_channelColumn(channelColumn), m_out(out) {
    if (m_format == TimelineFormat::Csv)
      std::fprintf(m_out, "file,start_s,duration_s,key,%slow_hz,high_hz,low_dbfs,high_dbfs\n",
                   m_channelColumn ? "channel," : "");
    else if (m_format == TimelineFormat::Json)
      std::fputs("[", m_out);
  }

  void beginFile(const std::string& file, const std::string& title, std::uint32_t rate) {
    m_file = file;
    m_firstKey = true;
    if (m_format == TimelineFormat::Text) {
      std::fprintf(m_out, "%s\n", title.c_str());
    } else if (m_format == TimelineFormat::Json) {
      std::fprintf(m_out, "%s\n  {\"file\": %s, \"sample_rate\": %u", m_firstFile ? "" : ",", jsonString(file).c_str(),
                   rate);
      m_firstFile = false;
    }
  }

  void key(const DetectedKey& k, const std::string& channel) {
    char figures[160];
    switch (m_format) {
      case TimelineFormat::Text:
        std::fprintf(m_out, "%.3f\t%.3f\t%c\t%s%s%.1f\t%.1f\t%.1f\t%.1f\n", k.startSeconds, k.durationSeconds, k.key,
                     channel.c_str(), m_channelColumn ? "\t" : "", k.lowHz, k.highHz, k.lowDbfs, k.highDbfs);
        break;
      case TimelineFormat::Csv:
        std::fprintf(m_out, "%s,%.3f,%.3f,%c,%s%s%.1f,%.1f,%.1f,%.1f\n", csvField(m_file).c_str(), k.startSeconds,
                     k.durationSeconds, k.key, csvField(channel).c_str(), m_channelColumn ? "," : "", k.lowHz, k.highHz,
                     k.lowDbfs, k.highDbfs);
        break;
      case TimelineFormat::Json:
        std::snprintf(figures, sizeof figures,
                      "\"low_hz\": %.1f, \"high_hz\": %.1f, \"low_dbfs\": %.1f, \"high_dbfs\": %.1f", k.lowHz, k.highHz,
                      k.lowDbfs, k.highDbfs);
        std::fprintf(m_out, "%s\n    {\"start_s\": %.3f, \"duration_s\": %.3f, \"key\": \"%c\", %s%s%s}",
                     m_firstKey ? ", \"keys\": [" : ",", k.startSeconds, k.durationSeconds, k.key,
                     m_channelColumn ? ("\"channel\": " + jsonString(channel) + ", ").c_str() : "", figures, "");
        m_firstKey = false;
        break;
    }
  }

  void endFile(const std::string& error) {
    if (m_format != TimelineFormat::Json) return;
    if (!m_firstKey)
      std::fputs("\n  ]", m_out);
    else if (error.empty())
      std::fputs(", \"keys\": []", m_out);
    if (!error.empty()) std::fprintf(m_out, ", \"error\": %s", jsonString(error).c_str());
    std::fputs("}", m_out);
  }

  ~Writer() {
    if (m_format == TimelineFormat::Json) std::fputs(m_firstFile ? "]\n" : "\n]\n", m_out);
  }

 private:
  TimelineFormat m_format;
  bool m_channelColumn;
  std::FILE* m_out;
  std::string m_file;
  bool m_firstFile = true;
  bool m_firstKey = true;
};

// The detectors of one file and the keys they found, handed out in order of start.
class ChannelDetectors {
 public:
  ChannelDetectors(std::size_t count, double rate) {
    for (std::size_t i = 0; i < count; ++i) m_detectors.push_back(std::make_unique<KeyDetector>(rate));
    m_found.resize(count);
  }
  KeyDetector& operator[](std::size_t i) { return *m_detectors[i]; }
  std::size_t size() const { return m_detectors.size(); }

  // Passes on every key that no detector can still precede.
  template <class Write>
  void flush(bool all, Write&& write) {
    double settled = 1e300;
    for (std::size_t i = 0; i < m_detectors.size(); ++i) {
      for (const DetectedKey& k : m_detectors[i]->takeKeys()) m_found[i].push_back(k);
      if (!all) settled = std::min(settled, m_detectors[i]->settledSeconds());
    }
    for (;;) {
      std::size_t first = m_found.size();
      for (std::size_t i = 0; i < m_found.size(); ++i)
        if (!m_found[i].empty() &&
            (first == m_found.size() || m_found[i].front().startSeconds < m_found[first].front().startSeconds))
          first = i;
      if (first == m_found.size() || m_found[first].front().startSeconds > settled) return;
      write(m_found[first].front(), first);
      m_found[first].pop_front();
    }
  }

 private:
  std::vector<std::unique_ptr<KeyDetector>> m_detectors;
  std::vector<std::deque<DetectedKey>> m_found;
};

}  // namespace

bool ParseTimelineChannels(std::string_view text, TimelineChannels& channels) {
  if (text == "mix")
    channels = TimelineChannels::Mix;
  else if (text == "left")
    channels = TimelineChannels::Left;
  else if (text == "right")
    channels = TimelineChannels::Right;
  else if (text == "each")
    channels = TimelineChannels::Each;
  else
    return false;
  return true;
}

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

int PrintKeyTimelines(const std::vector<std::string>& files, TimelineChannels channels, TimelineFormat format,
                      std::FILE* out, std::FILE* err) {
  int status = 0;
  Writer writer(format, channels == TimelineChannels::Each, out);
  std::vector<float> frames, mono;
  for (const std::string& file : files) {
    WavStream stream;
    const bool opened = stream.open(file);
    const std::string name = std::filesystem::path(file).filename().string();
    writer.beginFile(file, FileTitleLine(name, stream.reportedRate()), stream.format().sampleRate);
    std::string error = stream.error();
    const std::size_t count = stream.format().channels;
    if (opened && channels == TimelineChannels::Right && count < 2) error = "cannot decode: has no right channel";
    if (opened && channels == TimelineChannels::Each && count > kMaxEachChannels)
      error = "cannot decode: " + std::to_string(count) + " channels, --channel each takes up to " +
              std::to_string(kMaxEachChannels);
    if (!opened || !error.empty()) {
      if (!opened && stream.status() != kWavOk)
        std::fprintf(err, "%s: %s (status %u)\n", file.c_str(), error.c_str(), static_cast<unsigned>(stream.status()));
      else
        std::fprintf(err, "%s: %s\n", file.c_str(), error.c_str());
      writer.endFile(error);
      status = 1;
      continue;
    }

    const bool each = channels == TimelineChannels::Each;
    ChannelDetectors detectors(each ? count : 1, stream.format().sampleRate);
    auto label = [&](std::size_t i) -> std::string {
      if (!each) return "";
      if (count == 2) return i == 0 ? "left" : "right";
      return std::to_string(i + 1);
    };
    auto write = [&](const DetectedKey& k, std::size_t i) { writer.key(k, label(i)); };
    const std::size_t framesPerRead = std::max<std::size_t>(1, kValuesPerRead / count);
    frames.resize(framesPerRead * count);
    mono.resize(framesPerRead);
    while (const std::size_t n = stream.read(frames.data(), framesPerRead)) {
      if (each) {
        for (std::size_t c = 0; c < count; ++c) {
          for (std::size_t i = 0; i < n; ++i) mono[i] = frames[i * count + c];
          detectors[c].process(mono.data(), n);
        }
      } else if (channels == TimelineChannels::Mix && count == 2) {
        for (std::size_t i = 0; i < n; ++i) mono[i] = (frames[2 * i] + frames[2 * i + 1]) * 0.5f;
        detectors[0].process(mono.data(), n);
      } else if (channels == TimelineChannels::Mix && count > 1) {
        const float scale = 1.0f / static_cast<float>(count);
        for (std::size_t i = 0; i < n; ++i) {
          float sum = 0.0f;
          for (std::size_t c = 0; c < count; ++c) sum += frames[i * count + c];
          mono[i] = sum * scale;
        }
        detectors[0].process(mono.data(), n);
      } else {
        const std::size_t c = channels == TimelineChannels::Right ? 1 : 0;
        for (std::size_t i = 0; i < n; ++i) mono[i] = frames[i * count + c];
        detectors[0].process(mono.data(), n);
      }
      detectors.flush(false, write);
    }
    for (std::size_t i = 0; i < detectors.size(); ++i) detectors[i].finish();
    detectors.flush(true, write);
    error = stream.error();
    if (!error.empty()) {
      std::fprintf(err, "%s: %s\n", file.c_str(), error.c_str());
      status = 1;
    }
    writer.endFile(error);
  }
  return status;
}

}  // namespace dtmf
