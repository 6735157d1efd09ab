// dtmf-report: decodes the DTMF key at the start of WAV files, exactly as the
// analyser window's file analysis does, and prints the window's two title lines.
//
//   dtmf-report [--fft-points N] FILE...
//   dtmf-report --timeline [--channel mix|left|right|each] [--format text|csv|json] FILE...
//   (every key of each whole file instead: KeyTimelineReport.h)
//   dtmf-report --listen [--device NAME] [--format text|csv|json]
//   (every key heard on a sound input, as it is heard: ListenReport.h)
//   dtmf-report --list-devices
//   (the sound inputs --device takes: SourceList.h)
//
// For each file: the waveform title line and the key report line (empty when
// no decision is made). "-" is standard input; pipes and other unseekable
// inputs are read into memory (up to 1 GiB) and analysed as a file of the
// same bytes. Exit status 0 when every file was read, 1 when any was not, 2 on
// a usage error.

#include "FFT_Func.h"
#include "KeyTimelineReport.h"
#ifdef DTMF_HAVE_LISTEN
#include "ListenReport.h"
#include "SourceList.h"
#endif
#include "LocaleNumberFormat.h"
#include "Report.h"
#include "WavFile.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The range that parsePoints accepts, also printed in the help text.
constexpr int kMinPoints = 32;
constexpr int kMaxPoints = 16384;

// Printed after every usage error and as the start of --help; the tests look for "usage:
// dtmf-report" in both.
const char* kUsage =
    "usage: dtmf-report [--fft-points N] FILE...\n"
    "       dtmf-report --timeline [--channel mix|left|right|each] [--format text|csv|json] FILE...\n"
    "       dtmf-report --listen [--device NAME] [--format text|csv|json]\n"
    "       dtmf-report --list-devices\n";

// Three printf calls, one for file mode, one for the timeline and one for listening; the listen
// lines are printed even in a build without DTMF_HAVE_LISTEN.
void printHelp() {
  std::printf(
      "%s\n"
      "Decodes the DTMF key at the start of each WAV FILE from the spectrum of its\n"
      "first N values (second byte of every byte pair, as the analyser window does)\n"
      "and prints two lines per file: the waveform title and the key report\n"
      "(empty when no decision could be made). FILE - is standard input; a pipe\n"
      "is read into memory, up to 1 GiB.\n\n"
      "  --fft-points N  transform size, %d to %d (default %d)\n"
      "  --help          show this help and exit\n"
      "  --version       show the version and exit\n\n"
      "Numbers follow the locale (LC_ALL, LC_NUMERIC, LANG).\n"
      "Exit status: 0 all files read, 1 a file could not be read, 2 usage error.\n",
      kUsage, kMinPoints, kMaxPoints, dtmf::kDefaultTransformSize);
  std::printf(
      "\n"
      "  --timeline      every key of each whole file instead: the title line, then\n"
      "                  one line per key: start and duration in seconds, the key,\n"
      "                  low and high tone in Hz and their levels in dBFS (tabs)\n"
      "  --channel C     mix (default, all channels averaged), left, right, or each\n"
      "                  (a channel column: left, right, or 1, 2, ... beyond two)\n"
      "  --format F      text (default), csv (one header row), json\n\n"
      "Timeline numbers always use a point. Decodes PCM of 8 to 32 bits, float,\n"
      "A-law and mu-law at 8000 to 192000 Hz; other formats give a line on stderr.\n"
      "A file cut short (its data chunk declares more than follows, or 0 or\n"
      "0xFFFFFFFF bytes) is read to its end: its keys are listed, a line on stderr\n"
      "says it was cut short, JSON adds \"truncated\": true. Exit status as above;\n"
      "a file that cannot be decoded, or one cut short inside a frame, counts as\n"
      "not read; one cut short on a whole frame does not.\n");
  std::printf(
      "\n"
      "  --listen        every key heard on the sound input instead, one line per\n"
      "                  key as soon as it has ended (the timeline's columns, start\n"
      "                  in seconds since listening began; JSON: one object a line),\n"
      "                  until SIGINT or SIGTERM (status 0) or until the sound\n"
      "                  server goes away (a line on stderr, status 1)\n"
      "  --device NAME   the sound server's source to listen to (default: its\n"
      "                  default source)\n"
      "  --list-devices  the sound server's sources, one a line: name, a tab, and\n"
      "                  the description (status 1 without a sound server)\n");
}

int usageError(const std::string& message);

// --list-devices: name and description of each source, tab-separated.
int listDevices() {
#ifdef DTMF_HAVE_LISTEN
  std::vector<dtmf::CaptureSource> sources;
  std::string error;
  if (!dtmf::ListCaptureSources(sources, error)) {
    std::fprintf(stderr, "dtmf-report: cannot list the sound inputs: %s\n", error.c_str());
    return 1;
  }
  for (const dtmf::CaptureSource& s : sources) std::printf("%s\t%s\n", s.name.c_str(), s.description.c_str());
  // Printf results are not checked one by one; the final flush turns any write error on stdout,
  // such as a full disk, into status 1.
  return std::fflush(stdout) != 0 ? 1 : 0;
#else
  // Without the listen layer, --list-devices is still accepted and ends with status 1, not the
  // usage status 2.
  std::fprintf(stderr, "dtmf-report: this build cannot listen (built without the sound device layer)\n");
  return 1;
#endif
}

int usageError(const std::string& message) {
  std::fprintf(stderr, "dtmf-report: %s\n%s", message.c_str(), kUsage);
  return 2;
}

// Accepts plain decimal digits only, with no sign, space or suffix; the six-digit cap keeps the
// value below 1000000, so the int cannot overflow before the range check. For example, "2k" fails
// on 'k', "16385" passes the digits but fails the range, and "0032" gives 32 and is accepted.
bool parsePoints(std::string_view text, int& points) {
  if (text.empty() || text.size() > 6) return false;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value < kMinPoints || value > kMaxPoints) return false;
  points = value;
  return true;
}

// The user's numeric separators; the C and POSIX locales group with a comma.
dtmf::NumberFormat localeNumberFormat() {
  // An empty name takes the locale from the environment; if that locale cannot be loaded, C is set
  // explicitly. Only the per-file report calls this, so the timeline and listen paths keep the C
  // locale every program starts in, and their numbers use a point.
  if (!std::setlocale(LC_ALL, "")) std::setlocale(LC_ALL, "C");
  return dtmf::CLocaleNumberFormat();
}

// The value of "--name V" or "--name=V"; false when arg is not that option.
bool optionValue(std::string_view arg, std::string_view name, int argc, char** argv, int& i, std::string_view& value,
                 bool& missing) {
  // The separate form takes the next argument and advances i past it, so the main loop does not
  // read the value again as a file; when it is the last argument, missing is set and the value is
  // empty.
  if (arg == name) {
    missing = i + 1 >= argc;
    value = missing ? std::string_view() : std::string_view(argv[++i]);
    return true;
  }
  // The character after the name must be '=', so "--devices" is not "--device"; "--device=" yields
  // an empty value with missing false, and each caller checks emptiness itself.
  if (arg.size() > name.size() && arg.starts_with(name) && arg[name.size()] == '=') {
    value = arg.substr(name.size() + 1);
    return true;
  }
  return false;
}

// Parsing happens in two passes: the loop collects files and options and rejects an unknown option
// at once, then the combinations are checked. --help and --version return in the first pass, so
// nothing after them is checked.
int run(int argc, char** argv) {
  int points = dtmf::kDefaultTransformSize;
  bool timeline = false;
  bool timelineOption = false;
  bool listen = false;
  std::string device;
  bool deviceGiven = false;
  dtmf::TimelineChannels channels = dtmf::TimelineChannels::Mix;
  dtmf::TimelineFormat timelineFormat = dtmf::TimelineFormat::Text;
  std::string_view value;
  bool missing = false;
  std::vector<std::string> files;
  bool optionsDone = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Files are any argument not starting with '-', the lone "-" for standard input, an empty
    // argument, and every argument after "--".
    if (optionsDone || arg.empty() || arg[0] != '-' || arg == "-") {
      files.emplace_back(arg);
    } else if (arg == "--") {
      optionsDone = true;
    } else if (arg == "--help" || arg == "-h") {
      printHelp();
      return 0;
    } else if (arg == "--version") {
      std::printf("dtmf-report %s\n", DTMF_VERSION);
      return 0;
    } else if (arg == "--timeline") {
      timeline = true;
    } else if (arg == "--listen") {
      listen = true;
    } else if (arg == "--list-devices") {
      // argc equal to 2 means --list-devices must be the program's only argument.
      if (argc != 2) return usageError("--list-devices takes nothing else");
      return listDevices();
    } else if (optionValue(arg, "--device", argc, argv, i, value, missing)) {
      if (missing || value.empty()) return usageError("--device needs a source name");
      device = value;
      deviceGiven = true;
    } else if (optionValue(arg, "--channel", argc, argv, i, value, missing)) {
      // Recorded so that --channel or --format without --timeline can be refused after the loop;
      // --format also serves --listen, because the listen checks come first.
      timelineOption = true;
      if (missing || !dtmf::ParseTimelineChannels(value, channels))
        return usageError("--channel must be mix, left, right or each, not '" + std::string(value) + "'");
    } else if (optionValue(arg, "--format", argc, argv, i, value, missing)) {
      timelineOption = true;
      if (missing || !dtmf::ParseTimelineFormat(value, timelineFormat))
        return usageError("--format must be text, csv or json, not '" + std::string(value) + "'");
    } else if (arg == "--fft-points" || arg.starts_with("--fft-points=")) {
      std::string_view value;
      if (arg == "--fft-points") {
        // Without a following argument this is a usage error; "--fft-points=" instead gives an
        // empty value, which parsePoints rejects.
        if (i + 1 >= argc) return usageError("--fft-points needs a value");
        value = argv[++i];
      } else {
        value = arg.substr(std::strlen("--fft-points="));
      }
      if (!parsePoints(value, points))
        return usageError("--fft-points must be a whole number from 32 to 16384, not '" + std::string(value) + "'");
    } else {
      return usageError("unknown option '" + std::string(arg) + "'");
    }
  }
  if (listen) {
    if (timeline) return usageError("--listen and --timeline do not go together");
    if (!files.empty()) return usageError("--listen reads no FILE");
    // Only a channel other than mix is refused, so "--listen --channel mix" passes.
    if (channels != dtmf::TimelineChannels::Mix) return usageError("--channel goes with --timeline");
#ifdef DTMF_HAVE_LISTEN
    return dtmf::ListenForKeys(device, timelineFormat, stdout, stderr);
#else
    std::fprintf(stderr, "dtmf-report: this build cannot listen (built without the sound device layer)\n");
    return 1;
#endif
  }
  // Reached only without --listen.
  if (deviceGiven) return usageError("--device goes with --listen");
  if (files.empty()) return usageError("no FILE given");
  if (timelineOption && !timeline) return usageError("--channel and --format go with --timeline");
  if (timeline) {
    const int timelineStatus = dtmf::PrintKeyTimelines(files, channels, timelineFormat, stdout, stderr);
    // The timeline's own status counts only when stdout also flushed cleanly.
    return std::fflush(stdout) != 0 ? 1 : timelineStatus;
  }

  const dtmf::NumberFormat format = localeNumberFormat();
  int status = 0;
  // Every file is reported even after one fails; status only remembers that some file did.
  for (const std::string& file : files) {
    if (dtmf::ReportInput(file.c_str(), points, format, stdout, stderr) != 0) status = 1;
  }
  if (std::fflush(stdout) != 0) return 1;
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    // Any exception that escapes run, such as std::bad_alloc while the file names or error strings
    // are built, becomes one stderr line and status 1 instead of std::terminate.
    return run(argc, argv);
  } catch (...) {
    // Memory running out while the arguments are gathered.
    std::fprintf(stderr, "dtmf-report: out of memory\n");
    return 1;
  }
}
