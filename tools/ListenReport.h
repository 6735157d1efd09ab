#pragma once
// dtmf-report --listen: every key heard on a sound input, printed as soon as
// the decoder component reports it, until a signal or the loss of the input.

#include "TimelineWriter.h"

#include <cstdio>
#include <string>

namespace dtmf {

// Listens to the sound input named device (empty: the server's default
// source) through TDTMF and writes each key it reports to out, one flushed
// line per key: the timeline's text line, a CSV row (file column: the input's
// name) after the header row, or one JSON object per line. Returns 0 after
// SIGINT or SIGTERM, 1 with a line on err when no input can be opened (at
// once) or when the input goes away. Makes its own QCoreApplication; call
// from main's thread, once.
int ListenForKeys(const std::string& device, TimelineFormat format, std::FILE* out, std::FILE* err);

// One key as a JSON object on one line (the fields of the timeline's JSON).
std::string KeyJsonLine(const DetectedKey& key);

}  // namespace dtmf
