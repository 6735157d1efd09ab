#pragma once
// Completing an AVI file in place when its writer could not: a full disk made
// the index and the final sizes impossible to append, or the program ended
// while recording. The frames already in the file are kept as they are; an
// incomplete chunk at its end is cut off, the sizes and frame counts of the
// headers are written over their placeholders (which needs no new space), and
// the index is appended when there is room for it (without one, readers find
// the frames by walking the file). Standard library, POSIX; no Qt, no FFmpeg.
// Any thread; one file at a time.

#include "AviWriter.h"

#include <cstdint>

namespace dtmf {

// Sound to add to the video's sound stream while completing it: the sample
// data of a PCM file, read from `fd` at `dataOffset`, `frames` frames of
// `blockAlign` bytes, from its start. The frames that the video already holds
// (its sound stream is that same sound from the start) are skipped.
struct AviSoundSource {
  int fd = -1;
  std::int64_t dataOffset = 44;
  std::int64_t frames = 0;
  int blockAlign = 4;
  int channels = 2;
  int sampleRate = 44100;
  int bitsPerSample = 16;
};

struct AviRepairResult {
  bool wasComplete = false;           // nothing needed doing
  std::int64_t videoFrames = 0;       // in the file afterwards
  std::int64_t soundFrames = 0;       // in the file afterwards
  std::int64_t soundFramesAdded = 0;  // from the AviSoundSource, silence after it included
  bool indexed = false;               // the file has its index
  std::uint64_t bytesCut = 0;         // an incomplete chunk at the end
};

// True when the AVI file open on `fd` is complete: its RIFF sizes are written
// and cover the file (an AVI that a writer finished, with or without an
// index). False for an AVI cut short; throws AviError when the file is not an
// AVI at all.
bool AviIsComplete(int fd);

// Completes the AVI open on `fd` (read and write) as described above; a file
// already complete is left untouched (and no sound is added to it). With
// `sound`, the sound it holds beyond what the video's sound stream has is
// appended to that stream, followed by silence up to the video's length,
// when the formats match and there is room. Throws AviError when the file is
// not an AVI this can read or cannot be written at all.
AviRepairResult RepairAvi(int fd, const AviSoundSource* sound = nullptr);

}  // namespace dtmf
