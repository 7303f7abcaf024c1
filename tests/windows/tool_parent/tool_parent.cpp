// Runs vantrel_fixture_tool (beside this program) through the tool runner with
// this program's arguments, as Vantrel runs its tools: a test ends this
// process while the tool runs and sees whether the tool ends with it.
#include <windows.h>

#include <string>
#include <vector>

#include "platform/tool_runner.hpp"
#include "platform/windows/wide.hpp"

namespace {

// The fixture tool beside this program.
std::expected<std::string, std::string> beside_this_program(std::string_view name) {
    wchar_t path[MAX_PATH];
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    folder.resize(folder.find_last_of(L'\\') + 1);
    return vantrel::platform::windows::from_wide(folder) + std::string(name) + ".exe";
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(vantrel::platform::windows::from_wide(argv[i]));
    const auto run =
        vantrel::platform::run_tool("vantrel_fixture_tool", args, {.locate = &beside_this_program});
    return run ? static_cast<int>(run->exit_code) : 100;
}
