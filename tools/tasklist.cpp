// Stand-in for `tasklist /FO CSV /NH`: one quoted CSV line per process of
// /proc: image name (the kernel's short name), pid, session name, session
// number, resident memory as "123,456 K".
#include <dirent.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "printable.hpp"

namespace {

// Reads to the end through the stream buffer rather than by a file size, and gives nullopt when
// the file cannot be opened or a read fails outright.
std::optional<std::string> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return text.str();
}

// "VmRSS:   1234 kB" of the status file; kernel threads have none.
std::string resident_kib(const std::string& status) {
    // The leading newline makes the match start a line; 7 then skips that newline and the six
    // characters of "VmRSS:" to land on the blanks before the number.
    const auto at = status.find("\nVmRSS:");
    if (at == std::string::npos) return "0";
    std::size_t pos = at + 7;
    while (pos < status.size() && (status[pos] == ' ' || status[pos] == '\t')) ++pos;
    std::string digits;
    while (pos < status.size() && status[pos] >= '0' && status[pos] <= '9') digits += status[pos++];
    return digits.empty() ? "0" : digits;
}

// The session id: the fourth field after the ")" that closes the name in stat.
std::string session_of(const std::string& stat) {
    // A name may itself hold ")", so the last one closes it: in "7 (a) b) S 1 7 7", the fields
    // after it give state S, ppid 1, pgrp 7 and session 7.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return "0";
    std::istringstream fields(stat.substr(close + 1));
    std::string state, ppid, pgrp, session;
    fields >> state >> ppid >> pgrp >> session;
    return session.empty() ? "0" : session;
}

// A comma goes before each digit that has a multiple of three digits left from it to the end:
// "1234567" becomes "1,234,567", "123" stays as it is.
std::string grouped(const std::string& digits) {
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

bool all_digits(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 || std::string_view(argv[1]) != "/FO" || std::string_view(argv[2]) != "CSV" ||
        std::string_view(argv[3]) != "/NH") {
        std::fputs("usage: tasklist /FO CSV /NH\n", stderr);
        return 2;
    }
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) {
        std::perror("tasklist: /proc");
        return 1;
    }
    std::string out;
    while (const dirent* entry = ::readdir(proc)) {
        const std::string pid = entry->d_name;
        // Only the numeric entries of /proc are processes; others, such as "self", are skipped.
        if (!all_digits(pid)) continue;
        const std::string base = "/proc/" + pid;
        auto name = read_file(base + "/comm");
        auto status = read_file(base + "/status");
        auto stat = read_file(base + "/stat");
        if (!name || !status || !stat) continue;  // ended meanwhile
        // comm ends with a newline, dropped here so it stays inside the quoted field.
        if (!name->empty() && name->back() == '\n') name->pop_back();
        const std::string session = session_of(*stat);
        // Session 0 is shown as "Services", any other as "Console"; only the name goes through
        // printable, since the pid and the memory figure are digits only.
        out += "\"" + vantrel::tools::printable(*name) + "\",\"" + pid + "\",\"" +
               (session == "0" ? "Services" : "Console") + "\",\"" + session + "\",\"" +
               grouped(resident_kib(*status)) + " K\"\n";
    }
    ::closedir(proc);
    std::fwrite(out.data(), 1, out.size(), stdout);
    // A failed flush, such as on a closed output, makes the exit code 1.
    return std::fflush(stdout) == 0 ? 0 : 1;
}
