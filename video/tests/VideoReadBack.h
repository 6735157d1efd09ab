#pragma once
// Reading the test videos back with FFmpeg's own tools (ffprobe, ffmpeg), and
// the growing sound file that a recording takes its sound from.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace dtmf::test {

namespace fs = std::filesystem;

// Output of a shell command, stderr included.
inline std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return "popen failed";
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

// key=value lines of ffprobe for one stream ("v:0", "a:0").
inline std::map<std::string, std::string> probe(const fs::path& file, const std::string& stream) {
  const std::string text = run("ffprobe -v error -count_frames -select_streams " + stream +
                               " -show_entries stream=codec_name,codec_tag_string,width,height,r_frame_rate,"
                               "nb_read_frames,nb_frames,sample_rate,channels,duration -of default=nw=1 '" +
                               file.string() + "'");
  std::map<std::string, std::string> values;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end - at);
    const std::size_t eq = line.find('=');
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return values;
}

// Length of a sound stream in seconds (an AVI's sound stream states its frames, not a duration).
inline double soundSeconds(const std::map<std::string, std::string>& a) {
  return std::stod(a.at("nb_frames")) / std::stod(a.at("sample_rate"));
}

// What FFmpeg says when it reads and decodes the whole file: nothing for a good one.
inline std::string complaints(const fs::path& file) {
  return run("ffprobe -v warning -show_streams '" + file.string() + "' >/dev/null; ffmpeg -nostdin -v error -i '" +
             file.string() + "' -f null -");
}

// Appends sound frames (a 1 kHz tone) to a WAV file of 16-bit stereo at
// 44100 Hz; the header is a placeholder of zeros, like a recording's.
inline void appendSound(const fs::path& wav, int frames) {
  const bool fresh = !fs::exists(wav);
  std::ofstream out(wav, std::ios::binary | std::ios::app);
  if (fresh) out.write(std::string(44, '\0').data(), 44);
  for (int n = 0; n < frames; ++n) {
    const auto v = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 1000 * n / 44100.0));
    out.write(reinterpret_cast<const char*>(&v), 2);
    out.write(reinterpret_cast<const char*>(&v), 2);
  }
}

}  // namespace dtmf::test
