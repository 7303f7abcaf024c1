// Runs vantrel_fixture_tool (beside this program) through the tool runner with
// this program's arguments, as Vantrel runs its tools: a test ends this
// process while the tool runs and sees whether the tool ends with it.
#include <string>
#include <vector>

#include "platform/tool_runner.hpp"
#include "platform/windows/wide.hpp"

int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(vantrel::platform::windows::from_wide(argv[i]));
    const auto run = vantrel::platform::run_tool("vantrel_fixture_tool", args);
    return run ? static_cast<int>(run->exit_code) : 100;
}
