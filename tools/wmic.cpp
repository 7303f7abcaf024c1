// Stand-in for two `wmic` queries:
// - `wmic cpu get loadpercentage /value`: "LoadPercentage=N", the share of busy
//   time of all processors in /proc/stat over 200 ms;
// - `wmic startup get caption,command,location`: a header line, then one line
//   per XDG autostart entry (the user's folder, then the system's): the file name
//   without ".desktop", its Exec line and its folder, in columns as wmic writes
//   them (each padded to its widest value and two blanks).
#include <dirent.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "printable.hpp"
#include "xdg_autostart.hpp"

namespace {

struct CpuTimes {
    unsigned long long busy = 0;
    unsigned long long total = 0;
};

// The "cpu" line of /proc/stat: user nice system idle iowait irq softirq steal.
std::optional<CpuTimes> read_cpu_times() {
    std::ifstream in("/proc/stat");
    std::string label;
    if (!(in >> label) || label != "cpu") return std::nullopt;
    unsigned long long field[8] = {};
    for (auto& value : field) {
        if (!(in >> value)) return std::nullopt;
    }
    CpuTimes times;
    for (const auto value : field) times.total += value;
    times.busy = times.total - field[3] - field[4];
    return times;
}

int load_percentage() {
    const auto before = read_cpu_times();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto after = read_cpu_times();
    if (!before || !after) {
        std::fputs("wmic: cannot read /proc/stat\n", stderr);
        return 1;
    }
    const auto total = after->total - before->total;
    const auto busy = after->busy - before->busy;
    const long percent =
        total == 0 ? 0
                   : std::lround(100.0 * static_cast<double>(busy) / static_cast<double>(total));
    std::printf("\r\nLoadPercentage=%ld\r\n\r\n", std::clamp(percent, 0L, 100L));
    return 0;
}

// The Exec value of the [Desktop Entry] group, or "" without one.
std::string exec_line(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    bool in_entry = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.starts_with('[')) {
            in_entry = line == "[Desktop Entry]";
        } else if (in_entry && line.starts_with("Exec=")) {
            return line.substr(5);
        }
    }
    return "";
}

std::vector<std::string> desktop_files(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name.size() > 8 && name.ends_with(".desktop")) names.emplace_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// The characters of UTF-8 text (wmic pads in characters, not bytes).
std::size_t characters(const std::string& text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

int startup_entries() {
    using vantrel::tools::printable;
    std::vector<std::string> folders{vantrel::tools::user_autostart_folder()};
    for (auto& folder : vantrel::tools::system_autostart_folders()) folders.push_back(folder);
    using Row = std::array<std::string, 3>;
    std::vector<Row> rows{{"Caption", "Command", "Location"}};
    for (const std::string& folder : folders) {
        for (const std::string& name : desktop_files(folder)) {
            rows.push_back({printable(name.substr(0, name.size() - 8)),
                            printable(exec_line(folder + "/" + name)), printable(folder)});
        }
    }
    std::array<std::size_t, 3> widths{};
    for (const Row& row : rows) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            widths[i] = std::max(widths[i], characters(row[i]) + 2);
        }
    }
    std::string out;
    for (const Row& row : rows) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            out += row[i] + std::string(widths[i] - characters(row[i]), ' ');
        }
        out += "\n";
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

bool arguments_are(int argc, char** argv, std::initializer_list<std::string_view> expected) {
    if (static_cast<std::size_t>(argc - 1) != expected.size()) return false;
    int i = 1;
    for (const auto word : expected) {
        if (argv[i++] != word) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (arguments_are(argc, argv, {"cpu", "get", "loadpercentage", "/value"})) {
        return load_percentage();
    }
    if (arguments_are(argc, argv, {"startup", "get", "caption,command,location"})) {
        return startup_entries();
    }
    std::fputs(
        "usage: wmic cpu get loadpercentage /value\n"
        "       wmic startup get caption,command,location\n",
        stderr);
    return 2;
}
