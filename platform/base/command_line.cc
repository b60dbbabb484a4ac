/*
 * Parses an argv into a program path, a sorted map of switches and a list of plain arguments, and
 * can rebuild an argv from them. One heap-allocated instance serves as the process-wide command
 * line, created by Init and deleted by Reset. Each argument is judged a switch by its dash prefix
 * and split at its first '='; a bare "--" stops all switch parsing.
 */
#include "base/command_line.h"

#include <memory>

#include "base/logging.h"

namespace base {
namespace {

CommandLine* g_current_process = nullptr;

constexpr std::string_view kSwitchTerminator = "--";

// Length of the switch prefix of |arg| ("--" or "-"), or 0 if |arg| is not a
// switch. A lone "-" (often "standard input") is an argument.
size_t SwitchPrefixLength(std::string_view arg) {
  // Examples: "--port" gives 2 and "-v" gives 1; "-" and "--" give 0, though the terminator is
  // caught before this is called; "---x" gives 2 and leaves "-x" as the name.
  if (arg.size() > 2 && arg.starts_with("--"))
    return 2;
  if (arg.size() > 1 && arg[0] == '-' && arg[1] != '-')
    return 1;
  return 0;
}

CommandLine::StringVector ToVector(int argc, const char* const* argv) {
  CommandLine::StringVector result;
  // A null entry becomes an empty string rather than being dropped, so positions keep matching
  // |argc|.
  for (int i = 0; i < argc; ++i)
    result.emplace_back(argv[i] ? argv[i] : "");
  return result;
}

}  // namespace

CommandLine::CommandLine(const std::filesystem::path& program)
    : program_(program) {}

CommandLine::CommandLine(int argc, const char* const* argv) {
  Parse(ToVector(argc, argv));
}

CommandLine::CommandLine(const StringVector& argv) {
  Parse(argv);
}

bool CommandLine::Init(int argc, const char* const* argv) {
  if (g_current_process)
    return false;
  g_current_process = new CommandLine(argc, argv);
  return true;
}

void CommandLine::Reset() {
  delete g_current_process;
  g_current_process = nullptr;
}

bool CommandLine::InitializedForCurrentProcess() {
  return g_current_process != nullptr;
}

CommandLine* CommandLine::ForCurrentProcess() {
  CHECK(g_current_process) << "CommandLine::Init() has not run";
  return g_current_process;
}

void CommandLine::Parse(const StringVector& argv) {
  if (argv.empty())
    return;
  program_ = argv[0];
  bool parse_switches = true;
  for (size_t i = 1; i < argv.size(); ++i) {
    std::string_view arg = argv[i];
    if (parse_switches && arg == kSwitchTerminator) {
      parse_switches = false;
      continue;
    }
    size_t prefix = parse_switches ? SwitchPrefixLength(arg) : 0;
    if (prefix == 0) {
      args_.emplace_back(arg);
      continue;
    }
    arg.remove_prefix(prefix);
    // Only the first '=' splits, so "--state-dir=/tmp/a=b" gets the value "/tmp/a=b"; with no '='
    // the switch gets an empty value, just as "--name=" does.
    size_t equals = arg.find('=');
    if (equals == std::string_view::npos)
      AppendSwitch(arg);
    else
      AppendSwitchASCII(arg.substr(0, equals), arg.substr(equals + 1));
  }
}

bool CommandLine::HasSwitch(std::string_view name) const {
  return switches_.find(name) != switches_.end();
}

std::string CommandLine::GetSwitchValueASCII(std::string_view name) const {
  auto it = switches_.find(name);
  return it == switches_.end() ? std::string() : it->second;
}

std::filesystem::path CommandLine::GetSwitchValuePath(
    std::string_view name) const {
  return std::filesystem::path(GetSwitchValueASCII(name));
}

CommandLine::StringVector CommandLine::argv() const {
  StringVector result;
  result.push_back(program_.string());
  // Switches come out in map order, not the order given, and one with an empty value is written
  // bare, so "--port=" comes back as "--port".
  for (const auto& [name, value] : switches_)
    result.push_back("--" + name + (value.empty() ? "" : "=" + value));
  if (!args_.empty()) {
    // The terminator goes first so that arguments starting with a dash are not read as switches
    // again.
    result.emplace_back(kSwitchTerminator);
    result.insert(result.end(), args_.begin(), args_.end());
  }
  return result;
}

void CommandLine::AppendSwitch(std::string_view name) {
  AppendSwitchASCII(name, "");
}

void CommandLine::AppendSwitchASCII(std::string_view name,
                                    std::string_view value) {
  switches_.insert_or_assign(std::string(name), std::string(value));
}

}  // namespace base
