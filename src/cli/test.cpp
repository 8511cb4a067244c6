// dravik-cli test: runs test files of key presses, waits and checks against
// the machine, each in a process of its own on a fresh copy of its machine
// directory, and reports what failed.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <pugixml.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>

#include "cli/command.h"
#include "cli/number_option.h"
#include "cli/machine_option.h"
#include "cli/test_file.h"
#include "cli/test_run.h"

namespace fs = std::filesystem;

namespace {

constexpr int MaxJobs = 64;

struct TestOptions {
  std::vector<std::string> Paths;
  bool Update = false;
  int Jobs = 1;
  std::string Junit;
};

// A test file and how it went.
struct TestEntry {
  fs::path File;
  // RunAll starts no process for an entry without a script; its Outcome was already set when
  // reading failed.
  std::optional<TestScript> Script;  // none for a bad file
  TestOutcome Outcome;
  std::string Messages;  // what the machine reported on its way
  // From the fork until the process was reaped; stays 0 for a bad file.
  double HostSeconds = 0;
};

// A file that cannot be opened gives an empty string. Reap relies on that: empty text is not JSON,
// so a missing result becomes a failed test.
std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Carries the outcome from the test's process to the runner. OutcomeOf reads the same keys and
// types, so a new field has to be added to both.
TestJson OutcomeJson(const TestOutcome& o) {
  return {{"status", int(o.Status)}, {"step", o.Step}, {"report", o.Report},
          {"seconds", o.EmulatedSeconds}, {"updates", o.Updates}};
}

// A missing key or a wrong type throws a TestJson exception, which Reap catches together with
// parse errors.
TestOutcome OutcomeOf(const TestJson& j) {
  TestOutcome o;
  o.Status = TestStatus(j.at("status").get<int>());
  o.Step = j.at("step").get<int>();
  o.Report = j.at("report").get<std::string>();
  o.EmulatedSeconds = j.at("seconds").get<double>();
  o.Updates = j.at("updates").get<std::vector<std::string>>();
  return o;
}

// The signals that end a run early: Ctrl+C, a kill, a closed terminal.
constexpr int StopSignals[] = {SIGINT, SIGTERM, SIGHUP};
// Zero means no signal yet. The handler does nothing but set this, which is about all a signal
// handler may do; the loops in RunAll look at it between steps.
volatile std::sig_atomic_t StopSignal = 0;

void NoteStop(int signal) { StopSignal = signal; }

// The flags stay zero, without SA_RESTART, so a signal makes a blocked waitpid return with EINTR.
// With restarting, Ctrl+C would go unnoticed until the next test ended.
void HandleStopSignals(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  for (int s : StopSignals) sigaction(s, &action, nullptr);
}

// A test's process: the machine's messages go to a file, the outcome to
// another, and its temporary files (the copy of the machine) into the
// results directory, which the runner removes however the run ends.
[[noreturn]] void RunChild(const TestScript& script, bool update, const fs::path& results, size_t index) {
  // The fork inherited NoteStop, which would only set a variable here. With the default action
  // back, the SIGTERM from EndChildren ends the process.
  HandleStopSignals(SIG_DFL);
  // The standard library's temp_directory_path looks at TMPDIR first.
  setenv("TMPDIR", results.c_str(), 1);
  std::string base = (results / std::to_string(index)).string();
  std::freopen((base + ".messages").c_str(), "w", stderr);
  // Keeps whatever the test prints out of the runner's progress lines.
  std::freopen("/dev/null", "w", stdout);
  TestOutcome outcome = RunTest(script, update);
  // The stream is a temporary, closed at the end of this statement; _exit below would not flush
  // it.
  std::ofstream(base + ".json") << OutcomeJson(outcome).dump();
  std::fflush(nullptr);
  // Leaves without the exit handlers and static destructors copied from the runner, hence the
  // explicit flush before it.
  _exit(0);
}

// Runs the entries' scripts in up to Jobs processes at once and fills in their outcomes. Each
// process leaves its files in results_ under its entry's index, and Reap collects them from there.
// The options and entries are only referenced and must outlive the runner.
class Runner {
 public:
  Runner(const TestOptions& options, std::vector<TestEntry>& entries) : options_(options), entries_(entries) {
    std::error_code ec;
    std::string name = (fs::temp_directory_path(ec) / "dravik-results-XXXXXX").string();
    // mkdtemp replaces the X's within the string itself. On failure results_ stays empty, which
    // RunAll reports, as it can throw with a clear message.
    if (mkdtemp(name.data())) results_ = name;
  }
  // The error_code form keeps a failed removal from throwing out of a destructor.
  ~Runner() {
    std::error_code ec;
    if (!results_.empty()) fs::remove_all(results_, ec);
  }

  // False when a stop signal ended the run: the test processes are gone
  // then, and StopSignal says which signal it was.
  bool RunAll() {
    if (results_.empty()) throw std::runtime_error("cannot make a temporary directory for the results");
    for (size_t i = 0; i < entries_.size() && !StopSignal; ++i) {
      if (!entries_[i].Script) {
        Finished(entries_[i]);
        continue;
      }
      while (running_.size() >= size_t(options_.Jobs) && !StopSignal) Reap();
      // Asked again because Reap may just have returned on account of a stop signal.
      if (!StopSignal) Start(i);
    }
    while (!running_.empty() && !StopSignal) Reap();
    if (!StopSignal) return true;
    EndChildren();
    return false;
  }

 private:
  struct Child {
    size_t Index;
    std::chrono::steady_clock::time_point Start;
  };

  void Start(size_t i) {
    // Text still in a buffer would be copied by the fork and written by both processes.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("cannot start a test process");
    // RunChild does not return, so what follows runs in the runner only.
    if (pid == 0) RunChild(*entries_[i].Script, options_.Update, results_, i);
    running_[pid] = {i, std::chrono::steady_clock::now()};
  }

  // Waits for whichever test ends first. Callers make sure one is running; with none, waitpid
  // fails and this throws.
  void Reap() {
    int status = 0;
    pid_t pid = waitpid(-1, &status, 0);
    // A signal came in: back to the caller's loop, which checks StopSignal.
    if (pid < 0 && errno == EINTR) return;
    auto it = running_.find(pid);
    if (pid < 0 || it == running_.end()) throw std::runtime_error("lost a test process");
    TestEntry& e = entries_[it->second.Index];
    e.HostSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - it->second.Start).count();
    std::string base = (results_ / std::to_string(it->second.Index)).string();
    e.Messages = ReadWhole(base + ".messages");
    // A process that died early leaves no result or a cut-off one, and both fail to parse. The
    // exit status is consulted only then, to say whether a signal was the cause.
    try {
      e.Outcome = OutcomeOf(TestJson::parse(ReadWhole(base + ".json")));
    } catch (const TestJson::exception&) {
      e.Outcome.Status = TestStatus::Failed;
      e.Outcome.Report = WIFSIGNALED(status) ? "  the test's process ended by signal " + std::to_string(WTERMSIG(status)) + "\n"
                                             : "  the test's process ended without a result\n";
    }
    running_.erase(it);
    Finished(e);
  }

  // All are signalled before the first wait, so they end side by side. The waits make sure that
  // none still writes into the results directory when the destructor removes it.
  void EndChildren() {
    for (const auto& [pid, child] : running_) kill(pid, SIGTERM);
    for (const auto& [pid, child] : running_) waitpid(pid, nullptr, 0);
    running_.clear();
  }

  // A progress line per test when the output is a terminal.
  void Finished(const TestEntry& e) {
    ++done_;
    if (!isatty(STDOUT_FILENO)) return;
    // Indexed by the number of the status, so the order must match the values of TestStatus.
    static const char* const Words[] = {"PASS", "FAIL", "BAD "};
    std::printf("[%zu/%zu] %s %s", done_, entries_.size(), Words[int(e.Outcome.Status)], e.File.c_str());
    if (e.Script) std::printf(" (%.2f s emulated, %.2f s)", e.Outcome.EmulatedSeconds, e.HostSeconds);
    std::printf("\n");
    std::fflush(stdout);
  }

  const TestOptions& options_;
  std::vector<TestEntry>& entries_;
  fs::path results_;
  std::map<pid_t, Child> running_;
  size_t done_ = 0;
};

std::string Indented(const std::string& text, const std::string& indent) {
  std::string out;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) out += indent + line + "\n";
  return out;
}

// Goes through the entries in the order they were collected, so the report does not depend on
// which process ended first.
void PrintReports(const std::vector<TestEntry>& entries) {
  for (const TestEntry& e : entries) {
    const TestOutcome& o = e.Outcome;
    if (!o.Updates.empty()) {
      std::cout << "UPDATED " << e.File.string() << ":";
      // Compares addresses, not texts, so a repeated text in the middle still gets its comma.
      for (const std::string& u : o.Updates) std::cout << " " << u << (&u == &o.Updates.back() ? "" : ",");
      std::cout << "\n";
    }
    if (o.Status == TestStatus::Passed) continue;
    std::cout << (o.Status == TestStatus::Bad ? "BAD " : "FAIL ") << e.File.string() << "\n" << o.Report;
    if (!e.Messages.empty()) std::cout << "  the machine reported:\n" << Indented(e.Messages, "    ");
  }
}

int Count(const std::vector<TestEntry>& entries, TestStatus status) {
  return int(std::count_if(entries.begin(), entries.end(), [&](const TestEntry& e) { return e.Outcome.Status == status; }));
}

std::string SecondsText(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", s);
  return text;
}

std::string FirstLine(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  // For text of spaces only, find_first_not_of gives npos; the minimum turns that into an empty
  // result where substr would throw.
  return line.substr(std::min(line.find_first_not_of(' '), line.size()));
}

// A JUnit XML report: one test case a file, its directory as the class.
// pugixml does the escaping that reports full of <, & and quotes need.
bool WriteJunit(const std::string& path, const std::vector<TestEntry>& entries) {
  pugi::xml_document doc;
  auto decl = doc.append_child(pugi::node_declaration);
  decl.append_attribute("version") = "1.0";
  decl.append_attribute("encoding") = "UTF-8";
  double total = 0;
  // A sum over the tests, so with several jobs it can exceed the time the whole run took.
  for (const TestEntry& e : entries) total += e.HostSeconds;
  pugi::xml_node suites = doc.append_child("testsuites");
  pugi::xml_node suite = suites.append_child("testsuite");
  // The loop copies the nodes, but a pugixml node is a handle: the attributes land in the
  // document. Both levels get the same figures, as there is one suite.
  for (pugi::xml_node n : {suites, suite}) {
    n.append_attribute("name") = "dravik-cli test";
    n.append_attribute("tests") = int(entries.size());
    n.append_attribute("failures") = Count(entries, TestStatus::Failed);
    n.append_attribute("errors") = Count(entries, TestStatus::Bad);
    n.append_attribute("time") = SecondsText(total).c_str();
  }
  for (const TestEntry& e : entries) {
    pugi::xml_node c = suite.append_child("testcase");
    // "/work/lcd/a.test.json" gives the class "work.lcd"; relative_path drops the leading slash,
    // which would otherwise become a leading dot.
    std::string dir = e.File.parent_path().relative_path().generic_string();
    std::replace(dir.begin(), dir.end(), '/', '.');
    c.append_attribute("name") = (e.Script ? e.Script->Name : e.File.filename().string()).c_str();
    c.append_attribute("classname") = dir.c_str();
    c.append_attribute("file") = e.File.string().c_str();
    c.append_attribute("time") = SecondsText(e.HostSeconds).c_str();
    if (e.Outcome.Status != TestStatus::Passed) {
      pugi::xml_node f = c.append_child(e.Outcome.Status == TestStatus::Bad ? "error" : "failure");
      f.append_attribute("message") = FirstLine(e.Outcome.Report).c_str();
      f.text() = e.Outcome.Report.c_str();
    }
    if (!e.Messages.empty()) c.append_child("system-err").text() = e.Messages.c_str();
  }
  if (doc.save_file(path.c_str(), "  ")) return true;
  std::cerr << "error: cannot write " << path << '\n';
  return false;
}

int RunTests(const TestOptions& options) {
  std::optional<fs::path> machine;
  if (!MachineOptionDir().empty()) machine = fs::absolute(MachineOptionDir());
  std::vector<TestEntry> entries;
  for (const fs::path& file : CollectTestFiles(options.Paths)) {
    TestEntry e;
    e.File = file;
    // A bad file becomes an entry of its own, so the remaining files are still run.
    try {
      e.Script = ReadTestFile(file, machine);
    } catch (const BadTestFile& bad) {
      e.Outcome = BadOutcome(bad);
    }
    entries.push_back(std::move(e));
  }
  if (entries.empty()) {
    std::cerr << "error: no test files (*" << TestFileSuffix << ") found\n";
    return 2;
  }
  HandleStopSignals(NoteStop);
  // The runner is a temporary, destroyed at the end of this statement. The results directory is
  // therefore gone before the signal is raised again below.
  bool finished = Runner(options, entries).RunAll();
  HandleStopSignals(SIG_DFL);
  // Ended as the signal would have ended it, with the temporary files gone.
  if (!finished) raise(StopSignal);
  PrintReports(entries);
  int bad = Count(entries, TestStatus::Bad), failed = Count(entries, TestStatus::Failed);
  if (bad) std::cout << bad << " bad test file" << (bad == 1 ? "" : "s") << "\n";
  std::cout << Count(entries, TestStatus::Passed) << " passed, " << failed << " failed\n";
  bool junitOk = options.Junit.empty() || WriteJunit(options.Junit, entries);
  // Bad files outrank failures: one bad file and two failed tests give 2. With every test passed,
  // an unwritten JUnit file still gives 1.
  return bad ? 2 : failed || !junitOk ? 1 : 0;
}

void SetupTest(CLI::App& app) {
  auto* cmd = app.add_subcommand(
      "test",
      "Run test files (*.test.json; every one under a directory): key presses, waits and checks of the "
      "screen, memory, registers, serial line and disk, each on a fresh copy of its machine directory.");
  static TestOptions options;
  cmd->add_option("paths", options.Paths, "test files and directories of them")->type_name("FILE|DIR")->required();
  AddMachineOption(cmd, "run every test on a copy of DIR instead of the machine its file names (DIR must exist)");
  cmd->add_flag("--update", options.Update,
                "write what was found into the expected values of failing checks (text, pictures, files)");
  cmd->add_option("-j,--jobs", options.Jobs, "tests run at once, each in its own process (default 1)")
      ->type_name("N")
      ->check(DecimalText(true))
      ->check(CLI::Range(1, MaxJobs));
  cmd->add_option("--junit", options.Junit, "write a JUnit XML report to FILE")->type_name("FILE");
  cmd->footer(
      "Exit status: 0 when every test passed; 1 when one failed or the JUnit file could not be written; "
      "2 when a test file is bad, and for a wrong option or value.");
  cmd->callback([] {
    try {
      SetExitCode(RunTests(options));
    } catch (const std::exception& e) {  // a directory that cannot be read, no processes left
      std::cerr << "error: " << e.what() << '\n';
      SetExitCode(2);
    }
  });
}

}  // namespace

DRAVIK_CLI_COMMAND(SetupTest);
