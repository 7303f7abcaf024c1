// Stand-in for `reg delete HKCU\Software\Microsoft\Windows\CurrentVersion\Run
// /v NAME /f`: removes the user's XDG autostart entry NAME.desktop. It never
// removes anything outside that folder: a NAME that is empty, "." or "..", or
// holds "/", and an entry that is a link or no regular file, are refused.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "xdg_autostart.hpp"

namespace {

constexpr std::string_view kRunKey = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";

int fail(const std::string& name, const char* why) {
    std::fprintf(stderr, "reg: cannot remove \"%s\": %s\n", name.c_str(), why);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6 || std::string_view(argv[1]) != "delete" || argv[2] != kRunKey ||
        std::string_view(argv[3]) != "/v" || std::string_view(argv[5]) != "/f") {
        std::fprintf(stderr, "usage: reg delete %s /v NAME /f\n", kRunKey.data());
        return 2;
    }
    const std::string name = argv[4];
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        return fail(name, "not an entry name");
    }
    const std::string folder = vantrel::tools::user_autostart_folder();
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return fail(name, std::strerror(errno));
    const std::string file = name + ".desktop";
    struct stat info {};
    if (::fstatat(dir, file.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return fail(name, std::strerror(errno));
    }
    if (S_ISLNK(info.st_mode)) return fail(name, "the entry is a link");
    if (!S_ISREG(info.st_mode)) return fail(name, "the entry is no regular file");
    // unlinkat never follows a link, even one swapped in since the check.
    if (::unlinkat(dir, file.c_str(), 0) != 0) return fail(name, std::strerror(errno));
    std::printf("removed %s/%s\n", folder.c_str(), file.c_str());
    return 0;
}
