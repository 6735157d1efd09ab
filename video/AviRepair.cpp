/*
 * Finishes in place an AVI file whose writer stopped early, working on an open file descriptor.
 * Construction reads the file size and parses the RIFF parts (the first of form "AVI ", each later
 * one "AVIX"), the hdrl headers and every complete chunk of each movi list, keeping only offsets
 * and sizes. complete() judges from that parse alone, while repair() cuts the file back to its
 * last complete movi chunk, may add sound from a source, appends indexes and then overwrites the
 * size and count fields. AviIsComplete and RepairAvi each parse the file afresh, so no state is
 * kept between calls.
 */
#include "AviRepair.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace dtmf {

namespace {

constexpr std::uint32_t kPlaceholder = 0xFFFFFFFFu;  // a size the writer has not written yet
constexpr std::uint32_t kHasIndex = 0x10;            // AVIF_HASINDEX in the main header's flags
constexpr std::uint32_t kKeyFrame = 0x10;            // AVIIF_KEYFRAME in an index entry

// Reads four bytes as a little-endian value: bytes 01 02 00 00 give 0x201, which is 513.
std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint16_t le16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
// Appends v low byte first, the inverse of le32.
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void putId(std::vector<std::uint8_t>& out, const char* id) {
  out.insert(out.end(), id, id + 4);
}

// Loops because pread may return fewer bytes than asked; retries on EINTR, and gives false on an
// error or on end of file (n == 0) before size bytes are read. pread leaves the descriptor's
// offset unchanged.
bool readAt(int fd, void* buffer, std::size_t size, std::int64_t at) {
  auto* p = static_cast<std::uint8_t*>(buffer);
  while (size > 0) {
    const ssize_t n = ::pread(fd, p, size, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n, size -= static_cast<std::size_t>(n), at += n;
  }
  return true;
}

// Same loop as readAt but for pwrite; false on an error or when pwrite writes nothing.
bool writeAt(int fd, const void* buffer, std::size_t size, std::int64_t at) {
  const auto* p = static_cast<const std::uint8_t*>(buffer);
  while (size > 0) {
    const ssize_t n = ::pwrite(fd, p, size, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n, size -= static_cast<std::size_t>(n), at += n;
  }
  return true;
}

bool write32At(int fd, std::uint32_t value, std::int64_t at) {
  const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                 static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
  return writeAt(fd, bytes, 4, at);
}

// Throws AviError with the errno text when fstat fails, so construction fails too.
std::int64_t fileSize(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw AviError(std::string("Cannot read the AVI file: ") + std::strerror(errno));
  return st.st_size;
}

// RIFF pads odd-sized data to an even length: size 5 takes 6 bytes, size 4 takes 4. The sum is
// 64-bit so a size near 0xFFFFFFFF does not wrap.
std::int64_t padded(std::uint32_t size) {
  return static_cast<std::int64_t>(size) + (size & 1);
}

// What parseStreamList finds in one strl list. strhData is the offset of the strh data, whose
// length field at +32 repair() rewrites; scale, rate and sampleSize come from strh, and the audio
// fields from strf.
struct Stream {
  bool video = false;
  bool audio = false;
  std::int64_t strhData = -1;
  std::uint32_t scale = 1, rate = 1, sampleSize = 0;
  int channels = 0, sampleRate = 0, blockAlign = 0, bits = 0;
  std::int64_t masterIndex = -1;  // chunk of the OpenDML master index (or its JUNK placeholder)
};

// One chunk recorded in a movi list: pos is the offset of its 8-byte header, size its unpadded
// data size.
struct Chunk {
  char id[4];
  int stream;  // -1: not a stream's data (JUNK, an index)
  std::int64_t pos;
  std::uint32_t size;
};

struct Segment {
  std::int64_t riff = -1;  // the RIFF chunk
  std::uint32_t riffSize = kPlaceholder;
  std::int64_t movi = -1;     // the LIST movi chunk
  std::int64_t moviEnd = -1;  // end of its last complete chunk
  bool moviComplete = false;
  bool complete = false;  // its sizes are written and cover it
  std::vector<Chunk> chunks;
};

class AviFile {
 public:
  // Parsing happens here, so a file that is not an AVI or lacks headers throws from the
  // constructor and no AviFile exists for it.
  explicit AviFile(int fd) : m_fd(fd), m_size(fileSize(fd)) { parse(); }

  // Any part without written sizes or with a movi list that ends short makes the file incomplete;
  // parse() has always stored at least one segment when construction succeeds, so back() is valid.
  bool complete() const {
    for (const Segment& s : m_segments)
      if (!s.complete || !s.moviComplete) return false;
    // The writer sets the sizes of a RIFF part last, after its index: sizes
    // that cover the whole file mean a file someone finished, index or not.
    return m_segments.back().riff + 8 + padded(m_segments.back().riffSize) >= m_size;
  }

  AviRepairResult repair(const AviSoundSource* sound);

 private:
  void parse();
  void parseHeaders(std::int64_t from, std::int64_t to);
  void parseStreamList(std::int64_t from, std::int64_t to);
  void walkMovi(Segment& segment, std::int64_t from, std::int64_t declaredEnd);
  bool header(std::int64_t at, char id[4], std::uint32_t& size) const;
  int streamOf(const char id[4]) const;
  std::int64_t count(int stream, bool bytes) const;
  // Appends `bytes` at m_end; false (and the file cut back) when they do not fit.
  bool append(const std::vector<std::uint8_t>& bytes);
  void appendSound(const AviSoundSource& source, AviRepairResult& result);
  bool appendIndex();
  bool appendStandardIndexes();

  // m_size is the size at construction and is not updated after cutting or appending; m_mainHeader
  // is the offset of the avih data.
  int m_fd;
  std::int64_t m_size;
  std::int64_t m_end = 0;  // where appending goes
  std::int64_t m_mainHeader = -1;
  std::int64_t m_odml = -1;  // the OpenDML header chunk (a JUNK until the file grows past one RIFF)
  std::int64_t m_dmlh = -1;  // its total frame count
  std::vector<Stream> m_streams;
  std::vector<Segment> m_segments;
};

// Reads the 8-byte chunk header at `at`: four id bytes, then the little-endian data size. False
// when the header would run past m_size.
bool AviFile::header(std::int64_t at, char id[4], std::uint32_t& size) const {
  std::uint8_t bytes[8];
  if (at + 8 > m_size || !readAt(m_fd, bytes, 8, at)) return false;
  std::memcpy(id, bytes, 4);
  size = le32(bytes + 4);
  return true;
}

// The first two characters as a decimal stream number: "01wb" gives 1. Only streams already parsed
// count, so an id naming an undeclared stream, or one without two leading digits such as "ix00",
// gives -1.
int AviFile::streamOf(const char id[4]) const {
  if (id[0] < '0' || id[0] > '9' || id[1] < '0' || id[1] > '9') return -1;
  const int n = (id[0] - '0') * 10 + (id[1] - '0');
  return n < static_cast<int>(m_streams.size()) ? n : -1;
}

void AviFile::parse() {
  std::uint8_t start[12];
  if (m_size < 12 || !readAt(m_fd, start, 12, 0) || std::memcmp(start, "RIFF", 4) != 0 ||
      std::memcmp(start + 8, "AVI ", 4) != 0)
    throw AviError("Not an AVI file");
  std::int64_t riff = 0;
  while (true) {
    Segment segment;
    segment.riff = riff;
    std::uint8_t head[12];
    if (!readAt(m_fd, head, 12, riff)) break;
    segment.riffSize = le32(head + 4);
    // A part is sized when its size is written and fits the file; otherwise its children are
    // walked to the file end. Example: RIFF at 0 with size 1000 in a 600-byte file is not sized,
    // and end is 600.
    const bool sized = segment.riffSize != kPlaceholder && riff + 8 + segment.riffSize <= m_size;
    const std::int64_t end = sized ? riff + 8 + segment.riffSize : m_size;
    std::int64_t at = riff + 12;
    bool whole = true;  // every child lies within its declared size
    while (at + 8 <= end) {
      char id[4];
      std::uint32_t size = 0;
      if (!header(at, id, size)) break;
      char type[4] = {};
      // When 12 bytes are not there the type stays zeroed and matches no list type.
      if (std::memcmp(id, "LIST", 4) == 0 && at + 12 <= m_size) readAt(m_fd, type, 4, at + 8);
      const bool fits = size != kPlaceholder && at + 8 + size <= end;
      // movi is walked even with a placeholder or oversized size, bounded then by the part's end.
      // It is complete only when the last whole chunk ends exactly at its declared end: movi at
      // 200 with size 1000 needs moviEnd 1208.
      if (std::memcmp(id, "LIST", 4) == 0 && std::memcmp(type, "movi", 4) == 0) {
        segment.movi = at;
        walkMovi(segment, at + 12, fits ? at + 8 + size : end);
        segment.moviComplete = fits && segment.moviEnd == at + 8 + size;
        if (!segment.moviComplete) {
          whole = false;
          break;
        }
      } else if (!fits) {
        whole = false;
        break;
      } else if (std::memcmp(id, "LIST", 4) == 0 && std::memcmp(type, "hdrl", 4) == 0) {
        parseHeaders(at + 12, at + 8 + size);
      }
      at += 8 + padded(size);
    }
    segment.complete = sized && whole;
    m_segments.push_back(std::move(segment));
    // The first incomplete part ends parsing, so m_segments.back() is that part or the last part
    // found.
    if (!sized || !whole) break;
    // A further RIFF part (a file larger than one RIFF holds)?
    const std::int64_t next = riff + 8 + padded(m_segments.back().riffSize);
    std::uint8_t more[12];
    if (next + 12 > m_size || !readAt(m_fd, more, 12, next) || std::memcmp(more, "RIFF", 4) != 0 ||
        std::memcmp(more + 8, "AVIX", 4) != 0)
      break;
    riff = next;
  }
  // Needs an avih chunk and at least one strl list in hdrl.
  if (m_mainHeader < 0 || m_streams.empty()) throw AviError("The AVI file has no complete header");
}

// Walks the children of hdrl between from and to, stopping at the first child whose data would
// pass to.
void AviFile::parseHeaders(std::int64_t from, std::int64_t to) {
  for (std::int64_t at = from; at + 8 <= to;) {
    char id[4];
    std::uint32_t size = 0;
    if (!header(at, id, size) || at + 8 + size > to) break;
    char type[8] = {};
    // Up to eight data bytes, enough to test both a LIST type and the "odmldmlh" start of a JUNK
    // placeholder; bytes not read stay zero.
    readAt(m_fd, type, std::min<std::uint32_t>(size, 8), at + 8);
    if (std::memcmp(id, "avih", 4) == 0) {
      m_mainHeader = at + 8;
    } else if (std::memcmp(id, "LIST", 4) == 0 && std::memcmp(type, "strl", 4) == 0) {
      parseStreamList(at + 12, at + 8 + size);
    } else if (std::memcmp(id, "LIST", 4) == 0 && std::memcmp(type, "odml", 4) == 0) {
      // 12 bytes of LIST header and type, then 8 of the dmlh chunk header, reach the first dmlh
      // field. In the JUNK form the data starts "odml" then the dmlh header, so the same offset
      // holds.
      m_odml = at;
      m_dmlh = at + 12 + 8;
    } else if (std::memcmp(id, "JUNK", 4) == 0 && std::memcmp(type, "odmldmlh", 8) == 0) {
      m_odml = at;
      m_dmlh = at + 12 + 8;
    }
    at += 8 + padded(size);
  }
}

// One Stream is pushed for every strl list, even one with no readable strh.
void AviFile::parseStreamList(std::int64_t from, std::int64_t to) {
  Stream stream;
  for (std::int64_t at = from; at + 8 <= to;) {
    char id[4];
    std::uint32_t size = 0;
    if (!header(at, id, size) || at + 8 + size > to) break;
    // The strh fields used sit at 0 (type), 20 (scale), 24 (rate) and 44 (sample size), so shorter
    // strh chunks are ignored.
    if (std::memcmp(id, "strh", 4) == 0 && size >= 48) {
      std::uint8_t h[48];
      readAt(m_fd, h, sizeof h, at + 8);
      stream.video = std::memcmp(h, "vids", 4) == 0;
      stream.audio = std::memcmp(h, "auds", 4) == 0;
      stream.strhData = at + 8;
      stream.scale = le32(h + 20);
      stream.rate = le32(h + 24);
      stream.sampleSize = le32(h + 44);
    } else if (std::memcmp(id, "strf", 4) == 0 && stream.audio && size >= 16) {
      std::uint8_t f[16];
      readAt(m_fd, f, sizeof f, at + 8);
      stream.channels = le16(f + 2);
      stream.sampleRate = static_cast<int>(le32(f + 4));
      stream.blockAlign = le16(f + 12);
      stream.bits = le16(f + 14);
    } else if ((std::memcmp(id, "indx", 4) == 0 || std::memcmp(id, "JUNK", 4) == 0) && size >= 24) {
      stream.masterIndex = at;
    }
    at += 8 + padded(size);
  }
  m_streams.push_back(stream);
}

// Records chunks from `from` and stops at the first that is of no known kind, has a placeholder
// size, or whose padded end passes declaredEnd. moviEnd is then the end of the last recorded
// chunk, so a chunk cut short stays outside it.
void AviFile::walkMovi(Segment& segment, std::int64_t from, std::int64_t declaredEnd) {
  std::int64_t at = from;
  segment.moviEnd = from;
  while (at + 8 <= declaredEnd) {
    char id[4];
    std::uint32_t size = 0;
    if (!header(at, id, size)) break;
    // Only what a writer puts there: a stream's data, a chunk index, padding.
    const int stream = streamOf(id);
    const bool known = stream >= 0 || (id[0] == 'i' && id[1] == 'x') || std::memcmp(id, "JUNK", 4) == 0;
    if (!known || size == kPlaceholder || at + 8 + padded(size) > declaredEnd) break;
    segment.chunks.push_back({{id[0], id[1], id[2], id[3]}, stream, at, size});
    at += 8 + padded(size);
    segment.moviEnd = at;
  }
}

// Sums over every part: the number of the stream's chunks, or their data bytes when bytes is true.
// Three 4000-byte audio chunks give 3 or 12000.
std::int64_t AviFile::count(int stream, bool bytes) const {
  std::int64_t n = 0;
  for (const Segment& s : m_segments)
    for (const Chunk& c : s.chunks)
      if (c.stream == stream) n += bytes ? c.size : 1;
  return n;
}

bool AviFile::append(const std::vector<std::uint8_t>& bytes) {
  if (writeAt(m_fd, bytes.data(), bytes.size(), m_end)) {
    m_end += static_cast<std::int64_t>(bytes.size());
    return true;
  }
  // What did fit is no use: the file ends where it ended.
  [[maybe_unused]] const int cut = ::ftruncate(m_fd, m_end);
  return false;
}

// Uses the last audio stream, only in a single-part file, and only when the source's format
// matches the stream's strf exactly.
void AviFile::appendSound(const AviSoundSource& source, AviRepairResult& result) {
  int index = -1;
  for (std::size_t i = 0; i < m_streams.size(); ++i)
    if (m_streams[i].audio) index = static_cast<int>(i);
  if (index < 0 || m_segments.size() != 1) return;
  const Stream& a = m_streams[static_cast<std::size_t>(index)];
  if (a.channels != source.channels || a.sampleRate != source.sampleRate || a.bits != source.bitsPerSample ||
      a.blockAlign != source.blockAlign || a.blockAlign <= 0)
    return;
  // Sound of the video's length, as the writer would have padded it with silence.
  std::int64_t want = source.frames;
  for (const Stream& v : m_streams)
    if (v.video && v.rate > 0)
      want = std::max(want, count(static_cast<int>(&v - m_streams.data()), false) * v.scale * a.sampleRate / v.rate);
  // 12000 bytes with a block align of 2 are 6000 frames already in the file.
  std::int64_t have = count(index, true) / a.blockAlign;
  // A chunk of at most one twenty-fifth of a second: 320 frames at 8000 Hz, and at least one
  // frame.
  const std::int64_t packet = std::max(1, a.sampleRate / 25);
  char id[4] = {static_cast<char>('0' + index / 10), static_cast<char>('0' + index % 10), 'w', 'b'};
  Segment& segment = m_segments.back();
  std::vector<std::uint8_t> chunk;
  while (have < want) {
    const std::int64_t n = std::min(packet, want - have);
    const std::size_t bytes = static_cast<std::size_t>(n * a.blockAlign);
    chunk.clear();
    putId(chunk, id);
    put32(chunk, static_cast<std::uint32_t>(bytes));
    chunk.resize(8 + bytes, 0);  // silence where the source has no more
    // The source's frames are taken as continuing where the file's sound stops. Example: source
    // 6500 frames, have 6400, n 320 gives 100 frames read and 220 left zero.
    const std::int64_t fromSource = std::clamp<std::int64_t>(source.frames - have, 0, n);
    if (fromSource > 0 && !readAt(source.fd, chunk.data() + 8, static_cast<std::size_t>(fromSource * a.blockAlign),
                                  source.dataOffset + have * a.blockAlign))
      std::fill(chunk.begin() + 8, chunk.end(), 0);
    if (bytes & 1) chunk.push_back(0);
    const std::int64_t pos = m_end;
    // The first chunk that cannot be written ends the loop, with the file cut back to before it.
    if (!append(chunk)) break;
    // Recorded so count(), the indexes and the totals in repair() include it.
    segment.chunks.push_back({{id[0], id[1], id[2], id[3]}, index, pos, static_cast<std::uint32_t>(bytes)});
    segment.moviEnd = m_end;
    have += n;
    result.soundFramesAdded += n;
  }
}

// Builds idx1 for the first part: 16 bytes an entry for each stream chunk, each marked as a key
// frame, with JUNK and ix chunks left out. The size placeholder is patched once the entries are
// in: three chunks give 56 bytes and a size of 48.
bool AviFile::appendIndex() {
  const Segment& segment = m_segments.front();
  std::vector<std::uint8_t> index;
  putId(index, "idx1");
  put32(index, 0);
  for (const Chunk& c : segment.chunks) {
    if (c.stream < 0) continue;
    index.insert(index.end(), c.id, c.id + 4);
    put32(index, kKeyFrame);
    // The first chunk, right after the type at movi + 8, gets offset 4.
    put32(index, static_cast<std::uint32_t>(c.pos - (segment.movi + 8)));  // from the "movi" mark
    put32(index, c.size);
  }
  const auto size = static_cast<std::uint32_t>(index.size() - 8);
  for (int i = 0; i < 4; ++i) index[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(size >> (8 * i));
  return append(index);
}

// The chunk indexes of the last RIFF part of a large file, inside its movi,
// and their entries in each stream's master index.
bool AviFile::appendStandardIndexes() {
  Segment& segment = m_segments.back();
  const std::size_t part = m_segments.size() - 1;
  const std::int64_t base = segment.movi + 8;
  for (std::size_t s = 0; s < m_streams.size(); ++s) {
    const Stream& stream = m_streams[s];
    if (stream.masterIndex < 0) return false;
    std::vector<std::uint8_t> ix;
    // The chunk index of stream 3 is named "ix03".
    const char tag[4] = {'i', 'x', static_cast<char>('0' + s / 10), static_cast<char>('0' + s % 10)};
    std::uint32_t entries = 0, bytes = 0;
    for (const Chunk& c : segment.chunks)
      if (c.stream == static_cast<int>(s)) ++entries, bytes += c.size;
    putId(ix, tag);
    // 24 bytes of index header after the chunk header, plus 8 bytes an entry.
    put32(ix, entries * 8 + 24);
    ix.insert(ix.end(), {2, 0, 0, 1});  // two longs an entry, an index of chunks
    put32(ix, entries);
    const char id[4] = {static_cast<char>('0' + s / 10), static_cast<char>('0' + s % 10), stream.video ? 'd' : 'w',
                        stream.video ? 'c' : 'b'};
    putId(ix, id);
    // The base offset is the movi type field; each entry's offset below is the chunk's data
    // position minus it.
    for (int i = 0; i < 8; ++i) ix.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(base) >> (8 * i)));
    put32(ix, 0);
    for (const Chunk& c : segment.chunks)
      if (c.stream == static_cast<int>(s)) {
        put32(ix, static_cast<std::uint32_t>(c.pos + 8 - base));
        // Clearing bit 31, which OpenDML sets for a chunk that is not a key frame.
        put32(ix, c.size & 0x7FFFFFFFu);
      }
    // at is where this ix chunk's header lands; its master entry points there.
    const std::int64_t at = m_end;
    if (!append(ix)) return false;
    // The ix chunk lies inside movi, so the movi end moves past it.
    segment.moviEnd = m_end;
    // The master index entry of this part: where, how long, how many frames.
    std::uint8_t master[24];
    if (!readAt(m_fd, master, sizeof master, stream.masterIndex)) return false;
    // Slots follow the master index's 24-byte header, 16 bytes each: a chunk size of 4120 holds
    // 256 parts, and a part past the last slot gives false.
    const std::uint32_t capacity = (le32(master + 4) - 24) / 16;
    if (part >= capacity) return false;
    std::vector<std::uint8_t> entry;
    for (int i = 0; i < 8; ++i) entry.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(at) >> (8 * i)));
    put32(entry, static_cast<std::uint32_t>(ix.size()));
    // A stream with a sample size counts its duration in samples, others in chunks.
    const std::uint32_t duration = stream.sampleSize ? bytes / stream.sampleSize : entries;
    put32(entry, duration);
    // Sets the id to indx (renaming a JUNK slot), the count of entries in use at masterIndex + 12
    // to part + 1, and writes this part's entry into its slot.
    if (!writeAt(m_fd, "indx", 4, stream.masterIndex) ||
        !write32At(m_fd, static_cast<std::uint32_t>(part + 1), stream.masterIndex + 8 + 4) ||
        !writeAt(m_fd, entry.data(), entry.size(), stream.masterIndex + 8 + 24 + 16 * static_cast<std::int64_t>(part)))
      return false;
  }
  return true;
}

// A complete file is left untouched and reported as complete and indexed.
AviRepairResult AviFile::repair(const AviSoundSource* sound) {
  AviRepairResult result;
  if (complete()) {
    result.wasComplete = true;
    result.indexed = true;
  } else {
    Segment& last = m_segments.back();
    // Throws when the last part has no movi list.
    if (last.movi < 0) throw AviError("The AVI file holds no frames section");
    // Whatever follows the last complete chunk (a chunk cut short, an index
    // cut short) goes; the frames before it stay.
    m_end = last.moviEnd;
    if (m_end < m_size) {
      if (::ftruncate(m_fd, m_end) != 0)
        throw AviError(std::string("Cannot complete the AVI file: ") + std::strerror(errno));
      result.bytesCut = static_cast<std::uint64_t>(m_size - m_end);
    }
    if (sound) appendSound(*sound, result);
    const bool large = m_segments.size() > 1;
    // A file of several parts gets ix chunks within its last movi and no idx1, and is reported as
    // indexed either way.
    if (large) appendStandardIndexes();
    // Taken before idx1 is appended, so idx1 lies after the movi list but within the RIFF size.
    const std::int64_t moviEnd = m_end;
    result.indexed = large || appendIndex();
    // The sizes and counts, over their placeholders.
    bool ok = write32At(m_fd, static_cast<std::uint32_t>(moviEnd - last.movi - 8), last.movi + 4) &&
              write32At(m_fd, static_cast<std::uint32_t>(m_end - last.riff - 8), last.riff + 4);
    std::int64_t frames = 0;
    for (std::size_t s = 0; s < m_streams.size(); ++s) {
      const Stream& stream = m_streams[s];
      // Bytes over the sample size for streams that have one, chunk counts otherwise; written over
      // the length field at strh + 32, with frames the largest video count.
      const std::int64_t n =
          stream.sampleSize ? count(static_cast<int>(s), true) / stream.sampleSize : count(static_cast<int>(s), false);
      if (stream.video) frames = std::max(frames, n);
      if (stream.strhData >= 0) ok = ok && write32At(m_fd, static_cast<std::uint32_t>(n), stream.strhData + 32);
    }
    // In a single part the has-index flag in avih is set or cleared by whether idx1 was written,
    // and the total frame count goes to avih + 16.
    if (!large) {
      std::uint8_t flags[4];
      ok = ok && readAt(m_fd, flags, 4, m_mainHeader + 12);
      const std::uint32_t mainFlags = result.indexed ? le32(flags) | kHasIndex : le32(flags) & ~kHasIndex;
      ok = ok && write32At(m_fd, mainFlags, m_mainHeader + 12) &&
           write32At(m_fd, static_cast<std::uint32_t>(frames), m_mainHeader + 16);
    } else if (m_odml >= 0) {
      // A JUNK placeholder becomes the odml LIST just by its id, since its data already starts
      // with "odml".
      ok = ok && writeAt(m_fd, "LIST", 4, m_odml) && write32At(m_fd, static_cast<std::uint32_t>(frames), m_dmlh);
    }
    // Any failed write or read above ends in one AviError carrying the errno text.
    if (!ok) throw AviError(std::string("Cannot complete the AVI file: ") + std::strerror(errno));
  }
  // Totals come from the recorded chunks of every part, whether or not the file was changed.
  for (std::size_t s = 0; s < m_streams.size(); ++s) {
    const Stream& stream = m_streams[s];
    if (stream.video) result.videoFrames = std::max(result.videoFrames, count(static_cast<int>(s), false));
    if (stream.audio && stream.blockAlign > 0)
      result.soundFrames += count(static_cast<int>(s), true) / stream.blockAlign;
  }
  return result;
}

}  // namespace

bool AviIsComplete(int fd) {
  return AviFile(fd).complete();
}

AviRepairResult RepairAvi(int fd, const AviSoundSource* sound) {
  return AviFile(fd).repair(sound);
}

}  // namespace dtmf
