#include "KeyTimelineReport.h"

#include "TextEscape.h"
#include "WavFile.h"

namespace dtmf {
namespace {

// The one stderr line for a file whose data chunk ended early.
void reportCutShort(const std::string& name, const WavStream& stream, std::FILE* err) {
  const auto read = static_cast<unsigned long long>(stream.dataBytesRead());
  if (stream.sizeUnwritten())
    std::fprintf(err, "%s: cut short: its data chunk's size was never written (%u); %llu bytes read to the end",
                 name.c_str(), static_cast<unsigned>(stream.format().dataBytes), read);
  else
    std::fprintf(err,
                 "%s: cut short: its data chunk declares %u bytes and holds %llu; the keys up to the cut are listed",
                 name.c_str(), static_cast<unsigned>(stream.format().dataBytes), read);
  if (stream.droppedBytes() != 0)
    std::fprintf(err, ", the last %zu bytes (an incomplete frame) left out", stream.droppedBytes());
  std::fputs("\n", err);
}

}  // namespace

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
    const WavStream& stream = search.stream();
    const bool cutShort = search.error().empty() && stream.cutShort();
    if (!search.error().empty()) {
      std::fprintf(err, "%s: %s\n", EscapeControls(file).c_str(), search.error().c_str());
      status = 1;
    } else if (cutShort) {
      reportCutShort(EscapeControls(file), stream, err);
      // Every key up to the cut is listed; only a frame broken by the cut is lost sound.
      if (stream.droppedBytes() != 0) status = 1;
    }
    writer.endFile(search.error(), cutShort);
  }
  return status;
}

}  // namespace dtmf
