/*
 * Runs a KeySearch over each file in order and sends every key it finds, with its channel's name,
 * to one TimelineWriter shared by all files, with the channel column only for
 * TimelineChannels::Each. beginFile comes before the open result is checked, so an unreadable file
 * still gets its entry, and endFile always receives the search's error. Each failure also writes
 * the control-escaped name and the reason to err and makes the result 1.
 */
#include "KeyTimelineReport.h"

#include "TextEscape.h"
#include "WavFile.h"

namespace dtmf {

int PrintKeyTimelines(const std::vector<std::string>& files, TimelineChannels channels, TimelineFormat format,
                      std::FILE* out, std::FILE* err) {
  int status = 0;
  TimelineWriter writer(format, channels == TimelineChannels::Each, out);
  for (const std::string& file : files) {
    KeySearch search(channels);
    const bool opened = search.open(file);
    writer.beginFile(file, search.reportedRate(), search.format().sampleRate);
    if (!opened) {
      if (search.status() != kWavOk)
        std::fprintf(err, "%s: %s (status %u)\n", EscapeControls(file).c_str(), search.error().c_str(),
                     static_cast<unsigned>(search.status()));
      else
        std::fprintf(err, "%s: %s\n", EscapeControls(file).c_str(), search.error().c_str());
      writer.endFile(search.error());
      status = 1;
      continue;
    }
    search.run([&](const DetectedKey& k, std::size_t detector) { writer.key(k, search.channelName(detector)); });
    if (!search.error().empty()) {
      std::fprintf(err, "%s: %s\n", EscapeControls(file).c_str(), search.error().c_str());
      status = 1;
    }
    writer.endFile(search.error());
  }
  return status;
}

}  // namespace dtmf
