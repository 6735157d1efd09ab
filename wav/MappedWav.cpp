#include "MappedWav.h"

#include "MemoryByteSource.h"
#include "RiffChunks.h"

#include <array>
#include <atomic>
#include <csignal>
#include <mutex>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dtmf {
namespace {

// --- pages of a file cut short while mapped ---
// Reading a mapped page that lies wholly past the end of its file raises
// SIGBUS. For the ranges registered here the handler puts zero pages in place
// of the rest of the mapping, so the read is repeated and finds zeros.

struct GuardedRange {
  std::atomic<std::uintptr_t> begin{0};
  std::atomic<std::uintptr_t> end{0};
};

std::array<GuardedRange, 64> g_guarded;
std::mutex g_guardMutex;  // claiming and releasing slots, outside the handler
struct sigaction g_previousBus {};
std::uintptr_t g_pageSize = 4096;

// The SIGBUS handler: runs on whichever thread's read faulted, and does only
// what a signal handler may (atomic loads, mmap, sigaction).
void onBus(int sig, siginfo_t* info, void* context) {
  const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  for (GuardedRange& r : g_guarded) {
    const std::uintptr_t begin = r.begin.load(std::memory_order_acquire);
    const std::uintptr_t end = r.end.load(std::memory_order_acquire);
    if (begin != 0 && begin <= address && address < end) {
      const std::uintptr_t page = address & ~(g_pageSize - 1);
      if (mmap(reinterpret_cast<void*>(page), end - page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) !=
          MAP_FAILED)
        return;
      break;
    }
  }
  // Not ours: what was there before.
  if ((g_previousBus.sa_flags & SA_SIGINFO) && g_previousBus.sa_sigaction) {
    g_previousBus.sa_sigaction(sig, info, context);
  } else if (g_previousBus.sa_handler != SIG_DFL && g_previousBus.sa_handler != SIG_IGN) {
    g_previousBus.sa_handler(sig);
  } else {
    // The fault repeats on return and takes the default action.
    sigaction(SIGBUS, &g_previousBus, nullptr);
  }
}

// Registers [begin, end); false when every slot is taken.
bool guard(const void* begin, std::size_t length) {
  std::lock_guard lock(g_guardMutex);
  static const bool installed = [] {
    g_pageSize = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    struct sigaction action {};
    action.sa_sigaction = onBus;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    return sigaction(SIGBUS, &action, &g_previousBus) == 0;
  }();
  if (!installed) return false;
  for (GuardedRange& r : g_guarded) {
    if (r.begin.load(std::memory_order_relaxed) == 0) {
      const auto b = reinterpret_cast<std::uintptr_t>(begin);
      r.end.store(b + length, std::memory_order_release);
      r.begin.store(b, std::memory_order_release);
      return true;
    }
  }
  return false;
}

void unguard(const void* begin) {
  std::lock_guard lock(g_guardMutex);
  for (GuardedRange& r : g_guarded) {
    if (r.begin.load(std::memory_order_relaxed) == reinterpret_cast<std::uintptr_t>(begin)) {
      r.begin.store(0, std::memory_order_release);
      r.end.store(0, std::memory_order_release);
      return;
    }
  }
}

}  // namespace

std::span<const std::uint8_t> LocateWavData(std::span<const std::uint8_t> file, TWavInfo& info) {
  info = TWavInfo{};
  MemoryByteSource in(file);
  const RiffChunks chunks = ReadWavChunks(in, info);
  return info.Status == kWavOk ? in.take(chunks.dataBytes) : std::span<const std::uint8_t>{};
}

std::shared_ptr<const MappedWav> MappedWav::Open(const std::filesystem::path& fileName, TWavInfo& info,
                                                 bool wholeData) {
  info = TWavInfo{};
  // Anything but a regular file is left to the reader, before it is opened:
  // opening a pipe could wait for a writer.
  struct stat st {};
  if (stat(fileName.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  const int fd = open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return nullptr;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
    close(fd);
    return nullptr;
  }
  std::shared_ptr<MappedWav> wav(new MappedWav);
  const auto length = static_cast<std::size_t>(st.st_size);
  if (length > 0) {
    void* base = mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0);
    if (base == MAP_FAILED) {
      close(fd);
      return nullptr;
    }
    if (!guard(base, length)) {
      munmap(base, length);
      close(fd);
      return nullptr;
    }
    wav->m_base = base;
    wav->m_length = length;
  }
  close(fd);

  wav->m_data = LocateWavData({static_cast<const std::uint8_t*>(wav->m_base), wav->m_length}, info);
  if (wholeData && !wav->m_data.empty()) {
    // The data is read once, front to back, right away: its pages are
    // entered in one call instead of fault by fault.
    const auto first = reinterpret_cast<std::uintptr_t>(wav->m_data.data()) & ~(g_pageSize - 1);
    const auto last = reinterpret_cast<std::uintptr_t>(wav->m_data.data() + wav->m_data.size());
    madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_READ);
  }
  return wav;
}

MappedWav::~MappedWav() {
  if (!m_base) return;
  unguard(m_base);
  munmap(m_base, m_length);
}

}  // namespace dtmf
