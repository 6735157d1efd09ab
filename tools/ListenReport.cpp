#include "ListenReport.h"

#include "DTMF.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdlib>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

namespace dtmf {
namespace {

int g_signalPipe[2] = {-1, -1};

// Signal handler: wakes the event loop through the pipe (async-signal-safe).
void onSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

}  // namespace

std::string KeyJsonLine(const DetectedKey& k) {
  char line[256];
  std::snprintf(line, sizeof line,
                "{\"start_s\": %.3f, \"duration_s\": %.3f, \"key\": \"%c\", \"low_hz\": %.1f, \"high_hz\": %.1f, "
                "\"low_dbfs\": %.1f, \"high_dbfs\": %.1f}",
                k.startSeconds, k.durationSeconds, k.key, k.lowHz, k.highHz, k.lowDbfs, k.highDbfs);
  return line;
}

int ListenForKeys(const std::string& device, TimelineFormat format, std::FILE* out, std::FILE* err) {
  // The sound input reads the source to record from here when it is given none.
  if (!device.empty()) ::setenv("PULSE_SOURCE", device.c_str(), 1);
  const std::string inputName = device.empty() ? std::string("default") : device;

  int argc = 1;
  char name[] = "dtmf-report";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);

  if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::fprintf(err, "dtmf-report: cannot watch for signals\n");
    return 1;
  }
  QSocketNotifier signalled(g_signalPipe[0], QSocketNotifier::Read);
  QObject::connect(&signalled, &QSocketNotifier::activated, &app, [] { QCoreApplication::exit(0); });
  struct sigaction action = {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  TDTMF component;  // starts recording; returns once the server has answered
  if (!component.InputAvailable()) {
    std::fprintf(err, "dtmf-report: cannot record from the sound input '%s' (no sound server, or no such source)\n",
                 inputName.c_str());
    return 1;
  }

  // Text lines and CSV rows as the timeline writes them; JSON one object a line.
  std::optional<TimelineWriter> writer;
  if (format != TimelineFormat::Json) writer.emplace(format, false, out);
  if (format == TimelineFormat::Csv) writer->beginFile(inputName, 0, 0);  // the file column names the input
  std::fflush(out);
  QObject::connect(&component, &TDTMF::KeyDetected, &app, [&](TDTMF*, const DetectedKey& key) {
    if (format == TimelineFormat::Json)
      std::fprintf(out, "%s\n", KeyJsonLine(key).c_str());
    else
      writer->key(key, {});
    if (std::fflush(out) != 0) QCoreApplication::exit(1);  // nobody reads any more
  });
  QObject::connect(&component, &TDTMF::InputLost, &app, [&](TDTMF*) {
    std::fprintf(err, "dtmf-report: the sound input '%s' went away (the sound server stopped)\n", inputName.c_str());
    QCoreApplication::exit(1);
  });
  return app.exec();
}

}  // namespace dtmf
