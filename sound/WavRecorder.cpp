#include "WavRecorder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace dtmf {

namespace {

constexpr std::uint64_t kHeaderBytes = kWavHeaderBytes;

QString systemText(int error) {
  return QString::fromLocal8Bit(std::strerror(error));
}

// Creates the recording's file new, for reading and writing: at `name` when
// nothing is there, else at name-XXXXXX.ext beside it. Never follows a link
// and never opens an existing file. Returns the descriptor and sets `taken`.
int createNew(const std::filesystem::path& name, std::filesystem::path& taken) {
  const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd >= 0 || errno != EEXIST) {
    taken = name;
    return fd;
  }
  const std::string ext = name.extension().string();
  std::string pattern = (name.parent_path() / name.stem()).string() + "-XXXXXX" + ext;
  // mkostemps creates exclusively (O_EXCL), so a link at the unique name fails too.
  const int unique = ::mkostemps(pattern.data(), static_cast<int>(ext.size()), O_CLOEXEC);
  if (unique >= 0) {
    taken = pattern;
  }
  return unique;
}

// Brings the RIFF and data sizes of the header at the start of `fd` up to
// `dataBytes`; overwrites bytes already there, so it needs no new space.
bool writeSizes(int fd, std::uint64_t dataBytes) {
  const auto data = static_cast<std::uint32_t>(dataBytes);
  const std::uint32_t riff = data + 36;
  const std::uint8_t r[4] = {static_cast<std::uint8_t>(riff), static_cast<std::uint8_t>(riff >> 8),
                             static_cast<std::uint8_t>(riff >> 16), static_cast<std::uint8_t>(riff >> 24)};
  const std::uint8_t d[4] = {static_cast<std::uint8_t>(data), static_cast<std::uint8_t>(data >> 8),
                             static_cast<std::uint8_t>(data >> 16), static_cast<std::uint8_t>(data >> 24)};
  return ::pwrite(fd, r, 4, 4) == 4 && ::pwrite(fd, d, 4, 40) == 4;
}

}  // namespace

std::uint32_t WavRecorder::MaxDataBytes(std::uint32_t blockAlign) {
  const std::uint32_t most = 0xFFFFFFFFu - kWavHeaderRiffBytes;
  return blockAlign ? most / blockAlign * blockAlign : most;
}

namespace {
// Blocks of half a second of the file's default format.
constexpr WavCaptureFormat kRecordFormat{};
constexpr CaptureFormat kRecordBlocks{static_cast<int>(kRecordFormat.sampleRate),
                                      static_cast<int>(kRecordFormat.channels),
                                      static_cast<int>(kRecordFormat.sampleRate / 2)};
}  // namespace

WavRecorder::WavRecorder(QObject* parent) : QObject(parent), m_engine(kRecordBlocks) {
  m_engine.setWork([this](const CapturedBlock& block) { return appendBlock(block.values); });
  connect(&m_engine, &CaptureEngine::resultReady, this, &WavRecorder::onEarlyStop);
  m_engine.setKeepAcrossLoss(true);  // what was recorded before a loss stays in the file
  connect(&m_engine, &CaptureEngine::inputLost, this, &WavRecorder::inputLost);
  connect(&m_engine, &CaptureEngine::inputRestored, this, &WavRecorder::inputRestored);
}

WavRecorder::~WavRecorder() {
  stop();
}

std::filesystem::path WavRecorder::start(const std::filesystem::path& fileName, int sampleRate, int channels,
                                         int bitsPerSample) {
  stop();
  if (bitsPerSample != 8 * CaptureFormat::kBytesPerValue || channels < 1 || channels > 8 || sampleRate < 2)
    throw std::invalid_argument("the capture records 16-bit PCM only, 1 to 8 channels");
  m_format = {static_cast<std::uint32_t>(channels), static_cast<std::uint32_t>(sampleRate),
              static_cast<std::uint32_t>(bitsPerSample)};
  setFailure({});
  m_bytes = 0;
  m_halted = false;
  const std::uint32_t blockAlign = m_format.channels * m_format.bitsPerSample / 8;
  m_limit = MaxDataBytes(blockAlign);
  if (m_limitOverride) m_limit = std::min<std::uint64_t>(m_limit, m_limitOverride / blockAlign * blockAlign);

  std::filesystem::path taken;
  const int fd = createNew(fileName, taken);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot create " + fileName.string());
  ::flock(fd, LOCK_EX | LOCK_NB);
  std::FILE* file = ::fdopen(fd, "r+b");
  if (!file) {
    const int error = errno;
    ::close(fd);
    throw std::system_error(error, std::generic_category(), "cannot create " + taken.string());
  }
  // Unbuffered: each block goes to the file in one write, and a failed write
  // tells how much of it reached the file.
  std::setvbuf(file, nullptr, _IONBF, 0);
  const TWavHeader header = BuildWavHeader(m_format, 0);
  if (std::fwrite(header.data(), 1, header.size(), file) != header.size()) {
    const int error = errno;
    std::fclose(file);
    ::unlink(taken.c_str());  // the empty file this start made
    throw std::system_error(error, std::generic_category(), "cannot write " + taken.string());
  }
  m_file = file;
  m_path = taken;
  // Half a second per block.
  m_engine.setFormat({sampleRate, channels, sampleRate / 2});
  m_engine.start();  // quietly records nothing without an input
  return m_path;
}

// Called on the capture's notification thread, one block at a time.
std::any WavRecorder::appendBlock(std::span<const std::int16_t> values) {
  if (m_halted || !m_file) return {};
  const std::uint64_t bytes = values.size_bytes();
  const std::uint64_t done = m_bytes.load();
  const std::uint64_t room = m_limit - done;
  const std::uint64_t take = std::min(bytes, room);
  const std::size_t written = take ? std::fwrite(values.data(), 1, take, m_file) : 0;
  int error = errno;
  m_bytes = done + written;
  // The header counts the whole frames in the file, block by block.
  const std::uint32_t blockAlign = m_format.channels * m_format.bitsPerSample / 8;
  if (written == take && !writeSizes(::fileno(m_file), (done + written) / blockAlign * blockAlign)) {
    error = errno;
    halt(QStringLiteral("Запись в %1 прервана: %2").arg(QString::fromStdString(m_path.string()), systemText(error)));
    return QString();
  }
  if (written < take) {
    halt(QStringLiteral("Запись в %1 прервана: %2").arg(QString::fromStdString(m_path.string()), systemText(error)));
    return QString();
  }
  if (take < bytes) {
    halt(QStringLiteral("Запись в %1 остановлена: файл WAV достиг предела в 4 ГБ")
             .arg(QString::fromStdString(m_path.string())));
    return QString();
  }
  return {};
}

// Notification thread: no more appending, and the owner is told.
void WavRecorder::halt(const QString& reason) {
  m_halted = true;
  setFailure(reason);
}

void WavRecorder::setFailure(const QString& reason) {
  std::lock_guard lock(m_failureMutex);
  m_failure = reason;
}

QString WavRecorder::failure() const {
  std::lock_guard lock(m_failureMutex);
  return m_failure;
}

void WavRecorder::onEarlyStop() {
  if (!m_engine.takeResult() || !m_file) return;
  m_engine.stop();
  completeFile();
  emit stoppedEarly(failure());
}

bool WavRecorder::stop() {
  if (!m_file) {
    m_engine.stop();
    return failure().isEmpty();
  }
  m_engine.finish();  // the last, partly filled block is appended too
  return completeFile();
}

bool WavRecorder::completeFile() {
  std::FILE* file = m_file;
  m_file = nullptr;
  // A write cut short may have left part of a frame: the data keeps whole frames.
  const std::uint32_t blockAlign = m_format.channels * m_format.bitsPerSample / 8;
  std::uint64_t bytes = m_bytes.load();
  bool ok = true;
  if (bytes % blockAlign) {
    bytes -= bytes % blockAlign;
    ok = ::ftruncate(::fileno(file), static_cast<off_t>(kHeaderBytes + bytes)) == 0;
  }
  m_bytes = bytes;
  const bool headerOk = WriteWavHeader(file, m_format, static_cast<std::uint32_t>(bytes));
  const int error = errno;
  const bool closed = std::fclose(file) == 0;
  if (!headerOk || !closed || !ok) {
    if (failure().isEmpty())
      setFailure(
          QStringLiteral("Файл %1 не завершен: %2").arg(QString::fromStdString(m_path.string()), systemText(error)));
    return false;
  }
  return failure().isEmpty();
}

}  // namespace dtmf
