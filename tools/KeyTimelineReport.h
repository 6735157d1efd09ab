#pragma once
// dtmf-report --timeline: every key of each WAV file as text, CSV or JSON.

#include "KeySearch.h"
#include "TimelineWriter.h"

#include <cstdio>
#include <string>
#include <vector>

namespace dtmf {

// Writes the timeline of each file to out in file order, and one line to err
// for each file that cannot be read or decoded. Numbers use a point whatever
// the locale. Returns 0 when every file was read and decoded, else 1.
int PrintKeyTimelines(const std::vector<std::string>& files, TimelineChannels channels, TimelineFormat format,
                      std::FILE* out, std::FILE* err);

}  // namespace dtmf
