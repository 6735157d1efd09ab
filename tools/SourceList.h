#pragma once
// dtmf-report --list-devices: the capture sources of the sound server.

#include <string>
#include <vector>

namespace dtmf {

// One source the sound server records from.
struct CaptureSource {
  std::string name;         // what --device takes
  std::string description;  // for people
};

// Asks the sound server for its sources, in its order (monitors of the
// outputs included). False with error set when there is no server or it does
// not answer within a few seconds. Blocks the calling thread meanwhile.
bool ListCaptureSources(std::vector<CaptureSource>& sources, std::string& error);

}  // namespace dtmf
