#ifndef BASE_COMMAND_LINE_H_
#define BASE_COMMAND_LINE_H_

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace base {

// Chromium-style command line: switches "--name" or "--name=value" (a single
// leading "-" works too), anywhere among the arguments; "--" ends the
// switches and everything after it is an argument. A repeated switch keeps
// its last value. Names are case-sensitive.
class CommandLine {
 public:
  using StringVector = std::vector<std::string>;
  using SwitchMap = std::map<std::string, std::string, std::less<>>;

  // A command line with only a program name.
  explicit CommandLine(const std::filesystem::path& program);
  CommandLine(int argc, const char* const* argv);
  explicit CommandLine(const StringVector& argv);

  // Sets up the process-wide instance. Returns false, changing nothing, if
  // it already exists.
  static bool Init(int argc, const char* const* argv);
  // Drops the process-wide instance so Init() can run again.
  static void Reset();
  static bool InitializedForCurrentProcess();
  // The process-wide instance; Init() must have run.
  static CommandLine* ForCurrentProcess();

  const std::filesystem::path& GetProgram() const { return program_; }
  bool HasSwitch(std::string_view name) const;
  // The value of |name|, or "" when absent or given without a value.
  std::string GetSwitchValueASCII(std::string_view name) const;
  std::filesystem::path GetSwitchValuePath(std::string_view name) const;
  const SwitchMap& GetSwitches() const { return switches_; }
  // The non-switch arguments, in order.
  const StringVector& GetArgs() const { return args_; }
  // The whole command line, program first, as it would be passed to exec.
  StringVector argv() const;

 private:
  void Parse(const StringVector& argv);
  void AppendSwitch(std::string_view name);
  void AppendSwitchASCII(std::string_view name, std::string_view value);

  std::filesystem::path program_;
  SwitchMap switches_;
  StringVector args_;
};

}  // namespace base

#endif  // BASE_COMMAND_LINE_H_
