/*
 * Tests parsing with a table of argv cases, each giving the full switch map and the argument list
 * expected, then checks lookups of absent switches and the once-only process-wide instance.
 */
#include "base/command_line.h"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace base {
namespace {

// One parse case: the raw argv with the program first, every switch expected with its value, and
// the plain arguments in order.
struct CommandLineCase {
  std::vector<std::string> argv;
  std::map<std::string, std::string> switches;
  std::vector<std::string> args;
};

class CommandLineParseTest : public ::testing::TestWithParam<CommandLineCase> {
};

TEST_P(CommandLineParseTest, Parses) {
  const CommandLineCase& c = GetParam();
  std::vector<const char*> argv;
  for (const std::string& arg : c.argv)
    argv.push_back(arg.c_str());
  // |c| outlives the parse, so the c_str pointers borrowed from its strings stay valid.
  CommandLine cl(static_cast<int>(argv.size()), argv.data());

  // Copying into a std::map with the default comparator gives the same type as the expected map,
  // which EXPECT_EQ needs to compare them.
  std::map<std::string, std::string> switches(cl.GetSwitches().begin(),
                                              cl.GetSwitches().end());
  EXPECT_EQ(switches, c.switches);
  EXPECT_EQ(cl.GetArgs(), c.args);
  // The lookup methods are checked too, since they search the map by string_view rather than
  // reading it directly.
  for (const auto& [name, value] : c.switches) {
    EXPECT_TRUE(cl.HasSwitch(name)) << name;
    EXPECT_EQ(cl.GetSwitchValueASCII(name), value) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Forms,
    CommandLineParseTest,
    ::testing::Values(
        CommandLineCase{{"vncd"}, {}, {}},
        CommandLineCase{{"vncd", "--set-password"}, {{"set-password", ""}}, {}},
        CommandLineCase{{"vncd", "--port=5901"}, {{"port", "5901"}}, {}},
        // An empty value is a value.
        CommandLineCase{{"vncd", "--port="}, {{"port", ""}}, {}},
        CommandLineCase{{"vncd", "--state-dir=/tmp/a=b"},
                        {{"state-dir", "/tmp/a=b"}},
                        {}},
        // A value is never taken from the next argument.
        CommandLineCase{{"vncd", "--port", "5901"}, {{"port", ""}}, {"5901"}},
        // The last of a repeated switch wins.
        CommandLineCase{{"vncd", "--port=1", "--port=2"}, {{"port", "2"}}, {}},
        // Switches and arguments mix; "--" ends the switches.
        CommandLineCase{
            {"vncd", "a", "--display=internal", "--", "--port=1", "b"},
            {{"display", "internal"}},
            {"a", "--port=1", "b"}},
        // A single dash works like two; a lone dash is an argument.
        CommandLineCase{{"vncd", "-start-enabled", "-"},
                        {{"start-enabled", ""}},
                        {"-"}},
        // Names are case-sensitive.
        CommandLineCase{{"vncd", "--Port=1"}, {{"Port", "1"}}, {}}));

TEST(CommandLineTest, AbsentSwitch) {
  const char* argv[] = {"vncd", "--state-dir=/var/lib/x"};
  CommandLine cl(2, argv);
  EXPECT_FALSE(cl.HasSwitch("port"));
  EXPECT_EQ(cl.GetSwitchValueASCII("port"), "");
  EXPECT_EQ(cl.GetSwitchValuePath("state-dir"),
            std::filesystem::path("/var/lib/x"));
  EXPECT_EQ(cl.GetProgram(), std::filesystem::path("vncd"));
}

TEST(CommandLineTest, CurrentProcessInitOnce) {
  // Resets first, because Init refuses to run while an instance left by an earlier test exists.
  CommandLine::Reset();
  const char* first[] = {"vncd", "--port=1"};
  const char* second[] = {"vncd", "--port=2"};
  EXPECT_TRUE(CommandLine::Init(2, first));
  // The second Init fails and keeps the first instance, so the port stays "1".
  EXPECT_FALSE(CommandLine::Init(2, second));
  EXPECT_EQ(CommandLine::ForCurrentProcess()->GetSwitchValueASCII("port"), "1");
  // Resets again so that later tests start with no instance.
  CommandLine::Reset();
  EXPECT_FALSE(CommandLine::InitializedForCurrentProcess());
}

}  // namespace
}  // namespace base
