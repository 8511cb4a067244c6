// The *-vectors commands on files they cannot use: every fault is exit 2
// with a message naming the file, or the case and the field.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include "cli/cli_runner.h"

namespace {

// One unusable input: the command to run, the complete text of its file, and a fragment the report
// must contain. The fragment is searched for, so it need not be the whole message; several cases
// leave out the leading "case 0" part.
struct BadVectorFile {
  const char* Command;
  const char* Json;
  const char* Message;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BadVectorFile. Without it a failing case would be printed as raw bytes, not as the command and
// its JSON.
void PrintTo(const BadVectorFile& c, std::ostream* os) { *os << c.Command << " " << c.Json; }

class VectorFileFaults : public ::testing::TestWithParam<BadVectorFile> {};

TEST_P(VectorFileFaults, ExitWithStatus2AndSayWhere) {
  TempFile file(GetParam().Json);
  CliResult r = RunCli(std::string(GetParam().Command) + " " + file.Path());
  EXPECT_EQ(r.ExitCode, 2) << r.Output;
  EXPECT_NE(r.Output.find(GetParam().Message), std::string::npos) << r.Output;
}

// 1e400 is beyond the range of a double, so the reader itself gives up and no field can be named.
// 18446744073709551615 is 2^64 - 1, which still parses and then fails the range check against
// 0..262143 (0x3FFFF).
INSTANTIATE_TEST_SUITE_P(
    Cases, VectorFileFaults,
    ::testing::Values(
        // A name of the wrong kind, in each command.
        BadVectorFile{"cpu-vectors", R"([{"name": 5}])", "case 0, field \"name\": expected a string"},
        BadVectorFile{"dis-vectors", R"([{"name": [], "address": 0}])", "case 0, field \"name\": expected a string"},
        BadVectorFile{"asm-vectors", R"([{"name": {}, "source": "nop", "address": 0}])",
                      "case 0, field \"name\": expected a string"},
        // Numbers the JSON reader cannot hold, and ones no field can.
        BadVectorFile{"dis-vectors", "[1e400]", "not valid JSON"},
        BadVectorFile{"cpu-vectors", R"([{"initial": {"pc": 1e400}}])", "not valid JSON"},
        BadVectorFile{"dis-vectors", R"([{"address": 18446744073709551615}])",
                      "field \"address\": 18446744073709551615 is outside 0..262143"},
        BadVectorFile{"cpu-vectors", R"([{"name": "n", "steps": 1.5}])",
                      "case 0 (\"n\"), field \"steps\": expected an integer"},
        // Values of the wrong kind deeper in a case.
        BadVectorFile{"dis-vectors", R"([{"address": 0, "mem": [[0, "x"]]}])", "field \"mem[0][1]\": \"x\" is not a number"},
        BadVectorFile{"dis-vectors", R"([{"address": 0, "mem": {"0": 1}}])", "field \"mem\": expected an array"},
        BadVectorFile{"dis-vectors", R"([{"address": true}])", "field \"address\": expected an integer"},
        BadVectorFile{"dis-vectors", R"([{"address": 0, "in_service": null}])", "field \"in_service\": expected an integer"},
        BadVectorFile{"cpu-vectors", R"([{"initial": {"mem": [[null, 1]]}}])", "field \"initial.mem[0][0]\": expected an integer"},
        BadVectorFile{"cpu-vectors", R"([{"initial": {"regs": "all"}}])", "field \"initial.regs\": expected an array"},
        BadVectorFile{"asm-vectors", R"([{"source": 5, "address": 0}])", "field \"source\": expected a string"},
        BadVectorFile{"asm-vectors", R"([{"source": "nop", "address": "zero"}])", "field \"address\": \"zero\" is not a number"},
        BadVectorFile{"asm-vectors", R"([{"source": "nop", "address": 0, "wide": 2}])", "field \"wide\": 2 is outside 0..1"},
        BadVectorFile{"asm-vectors", R"([{"address": 0}])", "field \"source\": missing"},
        // The file as a whole.
        BadVectorFile{"asm-vectors", "", "not valid JSON"},
        BadVectorFile{"asm-vectors", "[1]", "case 0 is not an object"},
        BadVectorFile{"dis-vectors", R"({"address": 0})", "expected a JSON array"}));

TEST(VectorFiles, ADirectoryOrPipeIsNoFile) {
  // The file's content plays no part here; it is created for its directory, which serves as one
  // bad path and holds the other two.
  TempFile file("[]");
  const std::string dir = std::filesystem::path(file.Path()).parent_path().string();
  const std::string pipe = dir + "/pipe.json";
  // Nobody ever opens the writing end. Opening a pipe for reading normally blocks until a writer
  // comes, so the command has to tell the file's type beforehand or this test would hang.
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const std::pair<std::string, std::string> cases[] = {
      {dir, "it is a directory"}, {pipe, "it is not a regular file"}, {dir + "/none.json", "No such file"}};
  // Three commands times three paths make nine runs, so no command can have its own way of opening
  // files.
  for (const char* command : {"cpu-vectors", "dis-vectors", "asm-vectors"}) {
    for (const auto& [path, why] : cases) {
      CliResult r = RunCli(std::string(command) + " " + path);
      EXPECT_EQ(r.ExitCode, 2) << command << " " << path << ": " << r.Output;
      EXPECT_NE(r.Output.find("cannot open " + path + ": " + why), std::string::npos) << r.Output;
    }
  }
}

TEST(VectorFiles, AnOutputThatCannotBeWrittenIsStatus2) {
  // The input is valid (248 is 0xF8, a nop at address 0), which leaves the output as the one thing
  // that can fail.
  TempFile file(R"([{"name": "nop", "address": 0, "mem": [[0, 248]]}])");
  const std::string errors = file.Path() + ".err";
  // On Linux a write to /dev/full fails for lack of space. Standard error goes to a file beside
  // the input, so the message can still be read. The result is a wait status, not an exit code,
  // hence WIFEXITED before WEXITSTATUS.
  int status = std::system((std::string(DRAVIK_CLI) + " dis-vectors " + file.Path() + " >/dev/full 2>" + errors).c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  std::ifstream in(errors);
  std::string message((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(message.find("cannot write the output"), std::string::npos) << message;
}

}  // namespace
