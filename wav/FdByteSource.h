#pragma once
// A ByteSource over an open descriptor, as ReadWav reads it. A regular file
// (or block device) is read with pread through a window of
// kWavReadBufferBytes, so a walk over many small chunk headers costs one
// system call per window, not one per header. An unseekable input (pipe,
// socket) is read into memory as far as the reads ask for, at most
// kWavStreamLimit bytes, and its data is handed over without a copy.
// Standard library and POSIX only.

#include "ByteSource.h"
#include "WavFile.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace dtmf {

class FdByteSource final : public ByteSource {
 public:
  // Takes the descriptor at its current position (it stays open, the
  // caller's). False when it cannot be read as a WAV file; failure() says why.
  bool open(int fd);

  bool read(void* into, std::size_t bytes) override;
  bool skip(std::uint64_t bytes) override {
    m_pos += bytes;
    return true;
  }
  // A stream is read that far to tell.
  bool holds(std::uint64_t bytes) override;

  // Reads the next bytes into data: straight into a fresh block from a file,
  // as a part of the block already held from a stream.
  bool readData(WavData& data, std::size_t bytes);

  // The first reason a call failed, and the system's error number with it.
  WavFailure failure() const { return m_failure; }
  int systemError() const { return m_errno; }
  // Records a failure (only the first one is kept); returns false.
  bool fail(WavFailure failure, int error);

 private:
  bool preadAll(std::uint8_t* into, std::size_t bytes, std::uint64_t at);
  bool fillStream(std::uint64_t upTo);

  int m_fd = -1;
  std::uint64_t m_pos = 0;
  WavFailure m_failure = WavFailure::None;
  int m_errno = 0;

  // A file: its bytes from m_base on, and the window last read.
  std::uint64_t m_base = 0;
  std::uint64_t m_size = 0;
  std::unique_ptr<std::uint8_t[]> m_window;
  std::size_t m_windowCapacity = 0;
  std::uint64_t m_windowStart = 0;
  std::size_t m_windowBytes = 0;

  // A stream: the bytes read so far.
  bool m_stream = false;
  bool m_streamEnded = false;
  WavData::Block m_streamBytes;
  std::uint64_t m_streamSize = 0;
  std::uint64_t m_streamCapacity = 0;
};

}  // namespace dtmf
