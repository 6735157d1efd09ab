#pragma once
// Finding and finishing the recordings that a program ended while recording
// left in its output folder: videos without their index and final sizes, and
// the temporary sound files ("~AWTemp*.wav") that were to become their sound
// track. Standard library, POSIX and libavformat; no Qt. Call at start-up, on
// any thread, before the program records into that folder itself; files that
// another running recording holds (it locks them) are left alone.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace dtmf {

// Prefix of the temporary sound files of the video recording.
inline constexpr char kTemporarySoundPrefix[] = "~AWTemp";

// One recording found unfinished, and what became of it.
struct RecoveredRecording {
  // The video, completed in place: its frames kept, its headers completed,
  // its index appended when there was room. Empty for a sound file alone.
  std::filesystem::path video;
  std::int64_t videoFrames = 0;
  std::int64_t soundFrames = 0;  // in the video's sound track afterwards
  // The temporary sound file that belonged to it (empty: none). Its sound is
  // added to the video's track where the video lacks it; the file is removed
  // once its whole sound is in the video and the video reads back complete.
  std::filesystem::path temporarySound;
  bool soundAdded = false;  // sound came from the temporary file
  bool temporarySoundRemoved = false;
  // A sound file that is kept: the temporary file under a name of its own
  // ("recovered-sound.wav", "recovered-sound-2.wav"...) with a valid header,
  // when it was not (wholly) taken into a video.
  std::filesystem::path keptSound;
  std::string problem;  // what could not be done; empty when all went well
};

// Finishes every unfinished recording in `dir` as described above and says
// what it did, one entry per recording (none when there was nothing to do).
// Never removes a file other than a temporary sound file whose sound is in a
// finished video (or that holds no sound at all), and never follows a link.
std::vector<RecoveredRecording> RecoverRecordings(const std::filesystem::path& dir);

}  // namespace dtmf
