// dtmf-report --listen as a process: keys played into the test sound server
// printed in order as they are heard; a signal ends it with status 0, the
// server going away with status 1 and a line on stderr; no server or no such
// source refused at once.
#include "DtmfKey.h"
#include "PulseTestSupport.h"
#include "WavFixtures.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using dtmf::test::Clip;
using dtmf::test::WaitFor;
using dtmf::testing::TempDir;

std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

// dtmf-report --listen ARGS running, its output and errors going to files.
class Listener {
 public:
  Listener(const TempDir& dir, const std::vector<std::string>& args) : m_out(dir / "out.txt"), m_err(dir / "err.txt") {
    std::vector<std::string> argv{DTMF_REPORT_BIN, "--listen"};
    argv.insert(argv.end(), args.begin(), args.end());
    m_pid = fork();
    if (m_pid == 0) {
      const int out = ::open(m_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err = ::open(m_err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(out, 1);
      dup2(err, 2);
      std::vector<char*> raw;
      for (std::string& a : argv) raw.push_back(a.data());
      raw.push_back(nullptr);
      execv(raw[0], raw.data());
      _exit(127);
    }
  }
  ~Listener() {
    if (m_status < 0 && m_pid > 0) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
  }
  std::string out() const { return slurp(m_out); }
  std::string err() const { return slurp(m_err); }
  void signal(int sig) const { kill(m_pid, sig); }
  // True once the process has ended within the limit; status() then holds its exit status.
  bool ended(std::chrono::milliseconds limit) {
    return WaitFor(
        [&] {
          int raw = 0;
          if (waitpid(m_pid, &raw, WNOHANG) != m_pid) return false;
          m_status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
          return true;
        },
        limit);
  }
  int status() const { return m_status; }

 private:
  std::filesystem::path m_out, m_err;
  pid_t m_pid = -1;
  int m_status = -1;
};

// Plays values into the default sink with a deep buffer, so that a loaded
// machine leaves no gap that splits a short key.
void playSteadily(const Clip& clip) {
  std::FILE* pipe =
      popen("pacat --playback --raw --format=s16le --rate=44100 --channels=2 --latency-msec=300 2>/dev/null", "w");
  ASSERT_NE(pipe, nullptr);
  std::fwrite(clip.values().data(), sizeof(std::int16_t), clip.values().size(), pipe);
  EXPECT_EQ(pclose(pipe), 0);
}

Clip allKeys(int toneMs, int pauseMs) {
  Clip clip;
  clip.silence(200);
  for (std::size_t i = 0; i < dtmf::kDtmfKeys.size(); ++i)
    clip.tones(dtmf::dtmf_low[i], dtmf::dtmf_high[i], toneMs, 5800.0).silence(pauseMs);
  return clip.silence(300);
}

class ListenOnServer : public ::testing::Test {
 protected:
  void SetUp() override {
    m_server = dtmf::test::TestServerDir();
    if (m_server.empty()) GTEST_SKIP() << "DTMF_PULSE_DIR is not set; run these tests through ctest";
    dtmf::test::UseServerAt(m_server);
  }
  std::string m_server;
};

// CSV: the header row once listening, then a row per key in order, each
// printed while the process runs; SIGTERM ends it cleanly.
TEST_F(ListenOnServer, PrintsEveryKeyOnceInOrderUntilTerminated) {
  TempDir dir;
  Listener listener(dir, {"--format", "csv"});
  ASSERT_TRUE(WaitFor([&] { return !listener.out().empty(); }, 5s)) << listener.err();
  EXPECT_EQ(listener.out(), "file,start_s,duration_s,key,low_hz,high_hz,low_dbfs,high_dbfs\n");
  playSteadily(allKeys(60, 60));
  ASSERT_TRUE(WaitFor([&] { return lines(listener.out()).size() >= 17; }, 5s)) << listener.out();
  std::this_thread::sleep_for(400ms);  // room for a late extra key
  const std::vector<std::string> rows = lines(listener.out());
  std::string keys;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    ASSERT_TRUE(rows[i].starts_with("default,")) << rows[i];
    keys += rows[i].substr(rows[i].find(",0.0") + 7, 1);  // start, duration (0.0xx), key
  }
  EXPECT_EQ(keys, std::string(dtmf::kDtmfKeys)) << listener.out();
  listener.signal(SIGTERM);
  ASSERT_TRUE(listener.ended(5s));
  EXPECT_EQ(listener.status(), 0);
  EXPECT_EQ(listener.err(), "");
}

// JSON: one object a line; SIGINT ends it cleanly too.
TEST_F(ListenOnServer, JsonLinesUntilInterrupted) {
  TempDir dir;
  Listener listener(dir, {"--format=json"});
  std::this_thread::sleep_for(500ms);  // JSON prints nothing before the first key
  playSteadily(Clip().silence(100).tones(852, 1477, 150, 5800.0).silence(300));
  ASSERT_TRUE(WaitFor([&] { return !lines(listener.out()).empty(); }, 5s)) << listener.err();
  const std::vector<std::string> out = lines(listener.out());
  ASSERT_EQ(out.size(), 1u);
  EXPECT_TRUE(out[0].starts_with("{\"start_s\": ")) << out[0];
  EXPECT_NE(out[0].find(", \"key\": \"9\", \"low_hz\": 85"), std::string::npos) << out[0];
  EXPECT_TRUE(out[0].ends_with("}")) << out[0];
  listener.signal(SIGINT);
  ASSERT_TRUE(listener.ended(5s));
  EXPECT_EQ(listener.status(), 0);
}

// The sources listed by name and description; listening to one by its name.
TEST_F(ListenOnServer, ListsSourcesAndListensToTheOneNamed) {
  TempDir dir;
  const std::string command = std::string("'") + DTMF_REPORT_BIN + "' --list-devices >'" + (dir / "list.txt").string() +
                              "' 2>'" + (dir / "list.err").string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << slurp(dir / "list.err");
  std::string monitor;
  for (const std::string& line : lines(slurp(dir / "list.txt"))) {
    const auto tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    EXPECT_GT(line.size(), tab + 1) << "a description: " << line;
    if (line.substr(0, tab).ends_with(".monitor")) monitor = line.substr(0, tab);
  }
  ASSERT_FALSE(monitor.empty()) << "the sink's monitor is a source: " << slurp(dir / "list.txt");

  Listener listener(dir, {"--device=" + monitor, "--format", "csv"});
  ASSERT_TRUE(WaitFor([&] { return !listener.out().empty(); }, 5s)) << listener.err();
  playSteadily(Clip().silence(100).tones(697, 1633, 120, 5800.0).silence(300));
  ASSERT_TRUE(WaitFor([&] { return lines(listener.out()).size() >= 2; }, 5s)) << listener.err();
  const std::string row = lines(listener.out())[1];
  EXPECT_TRUE(row.starts_with(monitor + ",")) << row;
  EXPECT_NE(row.find(",a,69"), std::string::npos) << row;
  listener.signal(SIGTERM);
  ASSERT_TRUE(listener.ended(5s));
  EXPECT_EQ(listener.status(), 0);
}

// A source the server does not have: refused at once, naming it.
TEST_F(ListenOnServer, UnknownDeviceIsRefused) {
  TempDir dir;
  Listener listener(dir, {"--device", "no.such.source"});
  ASSERT_TRUE(listener.ended(5s));
  EXPECT_EQ(listener.status(), 1);
  EXPECT_NE(listener.err().find("'no.such.source'"), std::string::npos) << listener.err();
  EXPECT_EQ(listener.out(), "");
}

// A private server of the test's own: listening ends with status 1 and a
// line on stderr when it is killed; no server at all is refused at once.
TEST(ListenPrivateServer, ServerGoingAwayEndsItNoServerIsRefused) {
  const std::string dir = dtmf::test::PrivateRuntimeDir();
  ASSERT_FALSE(dir.empty());
  ASSERT_TRUE(dtmf::test::PulseScript("start", dir));
  dtmf::test::UseServerAt(dir);
  TempDir files;
  {
    Listener listener(files, {"--format", "csv"});
    ASSERT_TRUE(WaitFor([&] { return !listener.out().empty(); }, 5s)) << listener.err();
    const int pid = dtmf::test::ServerPid(dir);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    ASSERT_TRUE(listener.ended(3s));
    EXPECT_EQ(listener.status(), 1);
    EXPECT_NE(listener.err().find("went away"), std::string::npos) << listener.err();
  }
  {
    const auto start = std::chrono::steady_clock::now();
    Listener listener(files, {});
    ASSERT_TRUE(listener.ended(5s));
    EXPECT_EQ(listener.status(), 1);
    EXPECT_NE(listener.err().find("cannot record"), std::string::npos) << listener.err();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  }
  const std::string list =
      std::string("'") + DTMF_REPORT_BIN + "' --list-devices >/dev/null 2>'" + (files / "list.err").string() + "'";
  EXPECT_EQ(WEXITSTATUS(std::system(list.c_str())), 1);
  EXPECT_NE(slurp(files / "list.err").find("no sound server"), std::string::npos);
  dtmf::test::PulseScript("stop", dir);
  std::filesystem::remove_all(dir);
}

}  // namespace
