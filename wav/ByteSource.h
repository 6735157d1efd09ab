#pragma once
// The bytes of an input read front to back, for the RIFF chunk walk: a file,
// a pipe or bytes already in memory. Standard library only.

#include <cstddef>
#include <cstdint>

namespace dtmf {

// A forward reader over an input. Moving past the end is allowed; the next
// read then fails. One reader per input, used by one thread at a time.
class ByteSource {
 public:
  virtual ~ByteSource() = default;

  // Reads the next bytes into `into`; false when the input ends first or
  // cannot be read.
  virtual bool read(void* into, std::size_t bytes) = 0;

  // Moves forward by bytes; false only when the input cannot be read on the
  // way (an unseekable input is read through).
  virtual bool skip(std::uint64_t bytes) = 0;

  // Whether bytes more bytes follow the position, as far as the input can
  // tell before they are read (an input of unknown length says yes).
  virtual bool holds(std::uint64_t bytes) = 0;
};

}  // namespace dtmf
