/*
 * Runs command lines through ParseLaunchOptions and checks the options it gives, the exit code and
 * the text on its two streams. Each test passes its arguments to Parse, which puts a program name
 * in front and keeps the result with both texts in a Parsed. A filled Options means the program
 * may start; an empty one means it ends with ExitCode, which is 0 after help or version and
 * LaunchUsageExitCode for a bad command line. The tests that change the environment or the working
 * directory restore them, since the whole process shares both.
 */
#include "frontend/launch_options.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/host_files.h"
#include "frontend/version.h"

namespace fs = std::filesystem;

namespace {

struct Parsed {
  LaunchParse Result;
  std::string Out, Err;
};

// args is taken by value so that the program name can be put in front. The pointers in argv lead
// into the strings of args, so they are collected only after the insert, which may move the
// strings. Parse({"--zoom", "2"}) thus passes a count of 3.
Parsed Parse(std::vector<std::string> args) {
  args.insert(args.begin(), "dravik");
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  std::ostringstream out, err;
  LaunchParse result = ParseLaunchOptions(int(argv.size()), argv.data(), out, err);
  return {result, out.str(), err.str()};
}

TEST(LaunchOptionsTest, NoOptionsStartAsBefore) {
  Parsed p = Parse({});
  ASSERT_TRUE(p.Result.Options);
  EXPECT_TRUE(p.Result.Options->MachineDir.empty());
  EXPECT_EQ(p.Out + p.Err, "");
}

TEST(LaunchOptionsTest, HelpAndVersionEndTheProgramWithSuccess) {
  Parsed help = Parse({"--help"});
  EXPECT_FALSE(help.Result.Options);
  EXPECT_EQ(help.Result.ExitCode, 0);
  EXPECT_NE(help.Out.find("--machine"), std::string::npos) << help.Out;
  Parsed version = Parse({"--version"});
  EXPECT_FALSE(version.Result.Options);
  EXPECT_EQ(version.Result.ExitCode, 0);
  EXPECT_NE(version.Out.find(ProgramVersion), std::string::npos) << version.Out;
}

TEST(LaunchOptionsTest, MachineDirectoryIsADirectoryOrNothingYet) {
  fs::path dir = host_files::MakeTempDir("dravik-launch");
  ASSERT_FALSE(dir.empty());
  for (const fs::path& good : {dir, dir / "missing"}) {
    Parsed p = Parse({"--machine", good.string()});
    ASSERT_TRUE(p.Result.Options) << p.Err;
    EXPECT_EQ(p.Result.Options->MachineDir, good.string());
  }
  host_files::WriteText(dir / "file", "x");
  // Neither path can become a directory: the first is a regular file and the second lies below
  // one. The second does not exist either, but unlike dir / "missing" it is refused.
  for (const fs::path& bad : {dir / "file", dir / "file" / "sub"}) {
    Parsed p = Parse({"--machine", bad.string()});
    EXPECT_FALSE(p.Result.Options) << bad;
    EXPECT_EQ(p.Result.ExitCode, LaunchUsageExitCode) << bad;
    EXPECT_NE(p.Err.find("--machine"), std::string::npos) << p.Err;
  }
  EXPECT_FALSE(fs::exists(dir / "missing"));  // made at start, not while reading the options
  fs::remove_all(dir);
}

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  // Keeps the name pointer without copying the text, so the name must outlive the object, as a
  // string literal does. The old value is copied because setenv may invalidate what getenv
  // returned. A null value removes the variable.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  ~ScopedEnv() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(LaunchOptionsTest, MachineWithoutADirectoryIsThePerUserOne) {
  {
    ScopedEnv data("XDG_DATA_HOME", "/home/someone/data");
    // In the second list the word after --machine is another option, so it must not be taken as
    // the directory.
    for (const auto& args : {std::vector<std::string>{"--machine"}, {"--machine", "--zoom", "2"}}) {
      Parsed p = Parse(args);
      ASSERT_TRUE(p.Result.Options) << p.Err;
      EXPECT_EQ(p.Result.Options->MachineDir, "/home/someone/data/dravik/machine");
    }
  }
  ScopedEnv data("XDG_DATA_HOME", nullptr);
  ScopedEnv home("HOME", nullptr);
  Parsed p = Parse({"--machine"});
  EXPECT_FALSE(p.Result.Options);
  EXPECT_NE(p.Result.ExitCode, 0);
  EXPECT_NE(p.Err.find("HOME"), std::string::npos) << p.Err;
}

TEST(LaunchOptionsTest, StateFileMustExistAndIsTakenFromTheStartingDirectory) {
  fs::path dir = host_files::MakeTempDir("dravik-launch-state");
  ASSERT_FALSE(dir.empty());
  host_files::WriteText(dir / "saved.dstate", "x");
  const fs::path before = fs::current_path();
  fs::current_path(dir);
  Parsed relative = Parse({"--state", "saved.dstate"});
  Parsed missing = Parse({"--state", "other.dstate"});
  Parsed directory = Parse({"--state", "."});
  // The working directory is restored before the first assertion, which could leave the test
  // early. The option is compared with a full path, so it still names the file from here.
  fs::current_path(before);
  ASSERT_TRUE(relative.Result.Options) << relative.Err;
  EXPECT_EQ(fs::path(relative.Result.Options->StateFile), dir / "saved.dstate");
  for (const Parsed& bad : {missing, directory}) {
    EXPECT_FALSE(bad.Result.Options);
    EXPECT_EQ(bad.Result.ExitCode, LaunchUsageExitCode);
    EXPECT_NE(bad.Err.find("--state"), std::string::npos) << bad.Err;
  }
  fs::remove_all(dir);
}

TEST(LaunchOptionsTest, ZoomAndSpeedChoices) {
  struct Case {
    std::vector<std::string> Args;
    // An empty optional stands for an option that was not given, so each case also checks that the
    // other setting is left alone.
    std::optional<int> Zoom;
    std::optional<Speed> Pace;
  };
  const Case cases[] = {
      {{}, std::nullopt, std::nullopt},
      {{"--zoom", "1"}, 1, std::nullopt},
      {{"--zoom", "4"}, 4, std::nullopt},
      {{"--zoom=fit"}, LaunchFitZoom, std::nullopt},
      {{"--speed", "pause"}, std::nullopt, Speed::Paused},
      {{"--speed", "1"}, std::nullopt, Speed::Normal},
      {{"--speed", "10", "--zoom", "2"}, 2, Speed::Tenfold},
      {{"--speed", "max"}, std::nullopt, Speed::Fastest},
  };
  for (const Case& c : cases) {
    Parsed p = Parse(c.Args);
    ASSERT_TRUE(p.Result.Options) << p.Err;
    EXPECT_EQ(p.Result.Options->Zoom, c.Zoom) << p.Err;
    EXPECT_EQ(p.Result.Options->Pace, c.Pace) << p.Err;
  }
}

TEST(LaunchOptionsTest, BadCommandLinesAreRefusedOnStandardError) {
  // Zoom 0 and 5 lie just outside the accepted 1 to 4. "2.5" and "1x" begin with a valid number,
  // so reading a leading number is not enough: the whole word has to match.
  const std::vector<std::vector<std::string>> cases = {
      {"--zom", "2"}, {"extra"}, {"-x"},
      {"--zoom", "0"}, {"--zoom", "5"}, {"--zoom", "2.5"}, {"--zoom", "Fit"}, {"--zoom"},
      {"--speed", "3"}, {"--speed", "fast"}, {"--speed", ""}, {"--speed", "1x"},
  };
  for (const auto& args : cases) {
    Parsed p = Parse(args);
    EXPECT_FALSE(p.Result.Options) << args[0];
    EXPECT_EQ(p.Result.ExitCode, LaunchUsageExitCode) << args[0];
    EXPECT_FALSE(p.Err.empty()) << args[0];
    EXPECT_EQ(p.Out, "") << args[0];
    if (args.size() > 1 && args[0] == "--speed") {
      EXPECT_NE(p.Err.find("pause, 1, 2, 4, 10, max"), std::string::npos) << p.Err;
    }
  }
}

}  // namespace
