#pragma once
// A WAV file read in place: the file is mapped read-only and its data chunk is
// handed out as a view of the mapping instead of being copied. Standard
// library and POSIX only.

#include "WavFile.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

namespace dtmf {

// Finds the format fields and the data chunk of a whole file held in memory,
// by the same rules and with the same Status as ReadWav (info is zeroed
// first; info.Data stays empty). Returns the data chunk, empty unless Status
// is kWavOk.
std::span<const std::uint8_t> LocateWavData(std::span<const std::uint8_t> file, TWavInfo& info);

// A regular file mapped read-only for as long as the object lives.
//
// Should the file be cut short while it is mapped, reading the pages past its
// new end gives zero bytes instead of ending the program with SIGBUS.
class MappedWav {
 public:
  // Maps the file and reads its header as ReadWav does, the same Status and
  // format fields going into info (info.Data stays empty). Returns nullptr,
  // with info zeroed, when the file is not a regular file that can be mapped
  // (missing, a folder, a pipe, a device): read it with ReadWav then.
  // wholeData: the caller reads all of the data chunk, so its pages are
  // entered at once; otherwise only the pages read are ever touched.
  static std::shared_ptr<const MappedWav> Open(const std::filesystem::path& fileName, TWavInfo& info,
                                               bool wholeData = true);

  ~MappedWav();
  MappedWav(const MappedWav&) = delete;
  MappedWav& operator=(const MappedWav&) = delete;

  // The bytes of the data chunk; empty unless the Status was kWavOk.
  std::span<const std::uint8_t> data() const { return m_data; }

 private:
  MappedWav() = default;

  void* m_base = nullptr;
  std::size_t m_length = 0;
  std::span<const std::uint8_t> m_data;
};

}  // namespace dtmf
