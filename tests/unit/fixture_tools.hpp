#pragma once

#include <sys/stat.h>

#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "disk_fixture.hpp"
#include "platform/tool_runner.hpp"

// A folder of fixture tools put first in the tool lookup: each is one script that
// logs its argument vector, writes the given standard error and output, and ends
// with the given exit code (or hangs with a child of its own, or waits to be
// released, when asked).
namespace vantrel::testing {

class FixtureTools {
  public:
    FixtureTools() : path_env_("PATH", dir_.path() + ":/usr/bin:/bin") {
        for (const char* name : {"tasklist", "taskkill", "wmic", "reg"}) install(name, kScript);
    }

    const std::string& folder() const { return dir_.path(); }

    void set(const std::string& name, const std::string& out, const std::string& err = "",
             int code = 0) {
        write(name + ".out", out);
        write(name + ".err", err);
        write(name + ".code", std::to_string(code));
    }

    // The tool starts a child of its own, then waits for it for good.
    void hang(const std::string& name) { write(name + ".hang", ""); }

    // Each later run waits, once it has logged its arguments, until `release`
    // (at most a minute).
    void hold(const std::string& name) { write(name + ".wait", ""); }
    void release(const std::string& name) { write(name + ".release", ""); }

    // The pid of the child a hanging tool started, or 0.
    int hung_child(const std::string& name) const {
        std::ifstream in(dir_ / (name + ".child"));
        int pid = 0;
        in >> pid;
        return pid;
    }

    void remove(const std::string& name) { ::unlink((dir_ / name).c_str()); }

    // A tool of the test's own making in the same folder.
    void install(const std::string& name, const std::string& contents, mode_t mode = 0755) {
        write(name, contents);
        ::chmod((dir_ / name).c_str(), mode);
    }

    // The argument vectors of every run of `name`, in order.
    std::vector<std::vector<std::string>> runs(const std::string& name) const {
        std::ifstream in(dir_ / (name + ".log"), std::ios::binary);
        std::vector<std::vector<std::string>> all;
        std::string count;
        while (std::getline(in, count, '\0')) {
            std::vector<std::string> args(std::stoul(count));
            for (std::string& arg : args) std::getline(in, arg, '\0');
            all.push_back(std::move(args));
        }
        return all;
    }

  private:
    static constexpr const char* kScript = R"(#!/bin/sh
PATH=/usr/bin:/bin
here=${0%/*}
name=${0##*/}
{ printf '%s\0' "$#"; for a in "$@"; do printf '%s\0' "$a"; done; } >> "$here/$name.log"
if [ -f "$here/$name.wait" ]; then
  i=0
  while [ ! -f "$here/$name.release" ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done
fi
[ -f "$here/$name.err" ] && cat "$here/$name.err" >&2
[ -f "$here/$name.out" ] && cat "$here/$name.out"
if [ -f "$here/$name.hang" ]; then
  sleep 1000 &
  echo $! > "$here/$name.child"
  wait
fi
code=0
[ -f "$here/$name.code" ] && read code < "$here/$name.code"
exit $code
)";

    void write(const std::string& file, const std::string& text) {
        std::ofstream out(dir_ / file, std::ios::binary | std::ios::trunc);
        out << text;
    }

    TempDir dir_;
    ScopedEnv path_env_;
};

// True while `pid` names a process that has not ended (a zombie has ended).
inline bool is_running(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) return false;
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

}  // namespace vantrel::testing
