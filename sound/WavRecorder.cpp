#include "WavRecorder.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace dtmf {

namespace {

constexpr std::uint64_t kHeaderBytes = 44;

QString systemText(int error) {
  return QString::fromLocal8Bit(std::strerror(error));
}

}  // namespace

std::uint32_t WavRecorder::MaxDataBytes(std::uint32_t blockAlign) {
  const std::uint32_t most = 0xFFFFFFFFu - 36u;
  return blockAlign ? most / blockAlign * blockAlign : most;
}

WavRecorder::WavRecorder(QObject* parent) : QObject(parent), m_engine({44100, 2, 22050}) {
  m_engine.setWork([this](const CapturedBlock& block) { return appendBlock(block.values); });
  connect(&m_engine, &CaptureEngine::resultReady, this, &WavRecorder::onEarlyStop);
  m_engine.setKeepAcrossLoss(true);  // what was recorded before a loss stays in the file
  connect(&m_engine, &CaptureEngine::inputLost, this, &WavRecorder::inputLost);
  connect(&m_engine, &CaptureEngine::inputRestored, this, &WavRecorder::inputRestored);
}

WavRecorder::~WavRecorder() {
  stop();
}

void WavRecorder::start(const std::filesystem::path& fileName, int sampleRate, int channels, int bitsPerSample) {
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

  std::FILE* file = std::fopen(fileName.c_str(), "w+b");
  if (!file) throw std::system_error(errno, std::generic_category(), "cannot create " + fileName.string());
  // Unbuffered: each block goes to the file in one write, and a failed write
  // tells how much of it reached the file.
  std::setvbuf(file, nullptr, _IONBF, 0);
  if (std::fwrite(m_header.data(), 1, m_header.size(), file) != m_header.size()) {
    const int error = errno;
    std::fclose(file);
    throw std::system_error(error, std::generic_category(), "cannot write " + fileName.string());
  }
  m_file = file;
  m_path = fileName;
  // Half a second per block.
  m_engine.setFormat({sampleRate, channels, sampleRate / 2});
  m_engine.start();  // quietly records nothing without an input
}

// Called on the capture's notification thread, one block at a time.
std::any WavRecorder::appendBlock(std::span<const std::int16_t> values) {
  if (m_halted || !m_file) return {};
  const std::uint64_t bytes = values.size_bytes();
  const std::uint64_t done = m_bytes.load();
  const std::uint64_t room = m_limit - done;
  const std::uint64_t take = std::min(bytes, room);
  const std::size_t written = take ? std::fwrite(values.data(), 1, take, m_file) : 0;
  const int error = errno;
  m_bytes = done + written;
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
  if (headerOk) m_header = BuildWavHeader(m_format, static_cast<std::uint32_t>(bytes));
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
