// Answer benchmarks:
//   bench_answers generate DIR      DIR/.cache with 1,000,000 empty files (kept between runs)
//   bench_answers memory KIND DIR   one answer of KIND (cleaning_scan, junk_scan) over the
//                                   real loopback server; one line of its memory figures
//   bench_answers quick DIR         the p95 of get_home_dir_cmd while 20 scans run
//   bench_answers bounded DIR       the cleaning scan of a chain of 100,000 folders with a
//                                   file each, and the cleaning and junk scans of a folder
//                                   of 3,000,000 empty files, against the answer limit
//
// The memory figures are the process's own: "peak" is the highest resident
// size during the command over the resident size before it, as a ratio to the
// answer's JSON text; "after" is the resident size once the page has the
// answer, over the size before.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/dispatch.hpp"
#include "shell/loopback/server.hpp"

namespace {

using namespace vantrel;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// Number of files generate makes under DIR/.cache; the memory run then scans that folder, so this
// count sets the size of its answer.
constexpr std::size_t kFiles = 1'000'000;

// Returns 0 at once when the marker exists; the marker is written only after every file was made,
// so a run cut short starts over on the next call, and files already there are simply reopened.
int generate(const std::string& dir) {
    const std::string folder = dir + "/.cache";
    const std::string marker = dir + "/.vantrel-answer-tree";
    if (std::ifstream(marker)) return 0;
    ::mkdir(dir.c_str(), 0755);
    ::mkdir(folder.c_str(), 0755);
    // The folder is opened once and every file is created with openat relative to it, so each of
    // the million creates skips resolving the full path; the mkdir results are ignored and this
    // open is what reports a missing folder.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 1;
    std::fprintf(stderr, "generating %zu files in %s...\n", kFiles, folder.c_str());
    for (std::size_t i = 0; i < kFiles; ++i) {
        const std::string name = "file-" + std::to_string(i) + ".tmp";
        const int file = ::openat(fd, name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        // A failed create returns 1 before the marker is written, so the tree counts as not made.
        if (file < 0) return 1;
        ::close(file);
    }
    ::close(fd);
    std::ofstream(marker) << kFiles << " files\n";
    return 0;
}

// Reads one "Name:   value kB" line of /proc/self/status and returns the value in MiB; atof stops
// at " kB", so "VmRSS:   204800 kB" gives 200. Returns 0 when no line has the field.
double status_mb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string wanted = std::string(field) + ":";
    while (std::getline(in, line)) {
        // rfind at position 0 is a prefix test, so "VmRSS:" never matches a longer field name.
        if (line.rfind(wanted, 0) == 0) return std::atof(line.c_str() + wanted.size()) / 1024.0;
    }
    return 0;
}

// The loopback server on a thread of its own, as the program runs it.
struct Server {
    asio::io_context io;
    std::shared_ptr<shell::loopback::LoopbackServer> server;
    std::thread thread;
    // request() sends this in the credential header, and post_call puts the invoke key beside it
    // in the body, so the server sees the same pair it was set up with.
    std::string credential = std::string(64, 'c');
    std::string invoke_key = std::string(64, 'e');
    // The setup below keeps a pointer to this map, so the map lives as long as the server does.
    shell::AssetMap assets;

    Server() {
        shell::loopback::ServerSetup setup;
        setup.assets = &assets;
        setup.credential = credential;
        setup.invoke_key = invoke_key;
        setup.handler = [](shell::InvokeCall&& call) { app::dispatch_command(std::move(call)); };
        // The clients never assume a port: request(), open_page and post_call all read it back
        // through port().
        server = *shell::loopback::LoopbackServer::open(io, std::move(setup), 0);
        server->start();
        // The work guard keeps run() from returning while no work is queued, so the thread serves
        // requests until io.stop().
        thread = std::thread([this] {
            auto guard = asio::make_work_guard(io);
            io.run();
        });
    }
    ~Server() {
        // The stop is posted to run on the server's own thread; the lambda holds a copy of the
        // shared pointer so the server outlives the handler, and join below waits for the thread
        // before any member is destroyed.
        asio::post(io, [s = server] { s->stop(); });
        io.stop();
        thread.join();
    }

    // Host and Origin both name the loopback address and port; "Connection: close" makes the
    // server end the connection after its reply, which is what lets post_call read until an error.
    std::string request(const std::string& target, const std::string& body) const {
        const std::string host = "127.0.0.1:" + std::to_string(server->port());
        return "POST " + target + " HTTP/1.1\r\nHost: " + host + "\r\nOrigin: http://" + host +
               "\r\nX-Vantrel-Credential: " + credential +
               "\r\nContent-Type: application/json\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    }
};

// A page's stream as the bench reads it: each frame's script is read as the
// bridge would, counting the answer's JSON text without keeping it.
struct PageReader {
    tcp::socket socket;
    // Raw bytes received but not yet split into chunks; after open_page it may already hold the
    // first body bytes.
    std::string in;
    std::string page;
    std::size_t answer_bytes = 0;
    std::size_t records = 0;
    // The tail is 7 bytes, one fewer than the 8-byte marker {"path":, so no whole marker fits
    // inside it and each marker is counted once even when split across pieces, e.g. a piece ending
    // {"pa followed by one starting th":.
    std::string tail;  // the last bytes of the previous piece, for counting across pieces
    std::string opening;

    void count(const std::string& text) {
        // Keeps only the first 120 characters of the first piece; bounded_child tests it for the
        // rejection text.
        if (opening.empty()) opening = text.substr(0, 120);
        const std::string joined = tail + text;
        for (std::size_t at = joined.find("{\"path\":"); at != std::string::npos;
             at = joined.find("{\"path\":", at + 1)) {
            if (at + 8 > tail.size()) ++records;
        }
        answer_bytes += text.size();
        tail = joined.substr(joined.size() - std::min<std::size_t>(joined.size(), 7));
    }

    // Reads frames until the reply script has come.
    bool read_answer() {
        std::array<char, 1 << 16> chunk;
        for (;;) {
            const std::size_t line = in.find("\r\n");
            if (line != std::string::npos) {
                // For "1a\r\n" the size is 26, so the chunk is complete once line + 2 + 26 + 2
                // bytes are buffered; until then more is read.
                const std::size_t size = std::stoul(in.substr(0, line), nullptr, 16);
                if (in.size() >= line + 2 + size + 2) {
                    std::string_view frame(in.data() + line + 2, size);
                    frame.remove_prefix(6);  // "data: "
                    // Drops the two bytes that end the frame, so the frame ends with the closing
                    // parenthesis.
                    frame.remove_suffix(2);
                    const auto open = frame.find('(');
                    const bool last = frame.substr(0, open).ends_with(".reply");
                    // The text between the parentheses, without the closing one, is wrapped in
                    // brackets so the arguments parse as one JSON array; index 2 is the script's
                    // text.
                    auto args = nlohmann::json::parse(
                        "[" + std::string(frame.substr(open + 1, frame.size() - open - 2)) + "]");
                    count(args[2].get_ref<const std::string&>());
                    in.erase(0, line + 2 + size + 2);
                    if (last) return true;
                    continue;
                }
            }
            boost::system::error_code ec;
            const std::size_t got = socket.read_some(asio::buffer(chunk), ec);
            // Any read error, including the server closing before a reply frame, makes the read
            // fail.
            if (ec) return false;
            in.append(chunk.data(), got);
        }
    }
};

// Opens the page's stream and returns once its headers are in; the X-Vantrel-Page value names the
// page that post_call's invoke targets, so the answer arrives on this stream.
std::optional<PageReader> open_page(asio::io_context& io, const Server& server) {
    PageReader reader{tcp::socket(io), {}, {}, 0, 0, {}, {}};
    reader.socket.connect({asio::ip::address_v4::loopback(), server.server->port()});
    asio::write(reader.socket, asio::buffer(server.request("/__vantrel/stream", "{}")));
    std::array<char, 4096> chunk;
    while (reader.in.find("\r\n\r\n") == std::string::npos) {
        boost::system::error_code ec;
        const std::size_t got = reader.socket.read_some(asio::buffer(chunk), ec);
        if (ec) return std::nullopt;
        reader.in.append(chunk.data(), got);
    }
    const std::size_t field = reader.in.find("X-Vantrel-Page: ");
    if (field == std::string::npos) return std::nullopt;
    // 16 is the length of "X-Vantrel-Page: "; the value runs to the end of its header line.
    reader.page = reader.in.substr(field + 16, reader.in.find("\r\n", field) - field - 16);
    // Only the headers are dropped; body bytes read with them stay for read_answer.
    reader.in.erase(0, reader.in.find("\r\n\r\n") + 4);
    return reader;
}

// `args` is either empty or starts with a comma, so it appends fields to the body; callback 1 and
// error 2 are the ids the reply is sent back under.
void post_call(asio::io_context& io, const Server& server, const std::string& page,
               const std::string& cmd, const std::string& args) {
    const std::string body = "{\"__invokeKey\":\"" + server.invoke_key +
                             "\",\"__document\":\"d0c\",\"cmd\":\"" + cmd +
                             "\",\"callback\":1,\"error\":2" + args + "}";
    tcp::socket socket(io);
    socket.connect({asio::ip::address_v4::loopback(), server.server->port()});
    asio::write(socket, asio::buffer(server.request("/__vantrel/invoke?page=" + page, body)));
    boost::system::error_code ec;
    std::array<char, 1024> sink;
    while (!ec) socket.read_some(asio::buffer(sink), ec);
}

struct Measured {
    double before_mb = 0, peak_mb = 0, after_mb = 0, seconds = 0;
    std::size_t answer_bytes = 0, records = 0;
    std::string opening;  // the answer's first bytes
};

std::optional<Measured> measure(const std::string& kind, const std::string& dir,
                                const std::string& folder);

// The answer size is in MB (1e6) while the resident figures are in MiB; 1.048576 turns MiB into MB
// so the ratio has no unit: a rise of 100 MiB over a 52.4 MB answer prints 2.00x.
int memory(const std::string& kind, const std::string& dir) {
    const auto run = measure(kind, dir, dir + "/.cache");
    if (!run) return 1;
    const double answer_mb = double(run->answer_bytes) / 1e6;
    std::printf(
        "answer memory %s (%zu records): answer %.1f MB, peak %.2fx answer, after %+.0f MB\n",
        kind.c_str(), run->records, answer_mb,
        (run->peak_mb - run->before_mb) * 1.048576 / answer_mb, run->after_mb - run->before_mb);
    std::fprintf(stderr, "  resident before %.0f MB, peak %.0f MB, after %.0f MB\n", run->before_mb,
                 run->peak_mb, run->after_mb);
    return 0;
}

// `kind` over `folder` (TEMP for the cleaning scan, rootPath for the junk
// scan) through the loopback server, with the process's memory around it.
std::optional<Measured> measure(const std::string& kind, const std::string& dir,
                                const std::string& folder) {
    (void)dir;
    std::string cmd, args;
    // The cleaning scan gets its folder from TEMP alone; the two other variables are cleared.
    if (kind == "cleaning_scan") {
        ::setenv("TEMP", folder.c_str(), 1);
        ::unsetenv("APPDATA");
        ::unsetenv("LOCALAPPDATA");
        cmd = "scan_for_cleaning_cmd";
    } else if (kind == "junk_scan") {
        // The user's trash is left out, so the figure does not depend on it.
        ::setenv("XDG_DATA_HOME", (folder + "/no trash here").c_str(), 1);
        cmd = "scan_for_junk_cmd";
        // The junk scan's root is the folder's parent: "/x/wide/.cache" gives "/x/wide", dumped as
        // a quoted, escaped JSON string.
        args = ",\"rootPath\":" + nlohmann::json(folder.substr(0, folder.rfind('/'))).dump();
    } else {
        std::fprintf(stderr, "unknown answer %s\n", kind.c_str());
        return std::nullopt;
    }
    // The command's console line is not one of the benchmark's.
    std::fflush(stdout);
    // Standard output is flushed, kept in a copy and pointed at /dev/null before the server
    // starts, so neither this thread nor the server's writes reach the result; it is restored
    // below.
    const int console = ::dup(1);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(null, 1);
    Server server;
    asio::io_context client;
    auto page = open_page(client, server);
    if (!page) return std::nullopt;
    Measured run;
    // The baseline is taken with the server running and the stream open, so only the command's own
    // memory counts.
    run.before_mb = status_mb("VmRSS");
    // Writing 5 to clear_refs resets the process's peak resident size (VmHWM) to its current size,
    // so the VmHWM read after the reply is the peak during the command.
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
    const auto start = Clock::now();
    post_call(client, server, page->page, cmd, args);
    if (!page->read_answer()) return std::nullopt;
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.peak_mb = status_mb("VmHWM");
    // The "after" figure is read 300 ms after the reply has come.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    run.after_mb = status_mb("VmRSS");
    ::dup2(console, 1);
    ::close(console);
    ::close(null);
    run.answer_bytes = page->answer_bytes;
    run.records = page->records;
    run.opening = page->opening;
    return run;
}

// Folder `name` in `parent_fd`, opened; -1 when it cannot be made.
int make_open_folder(int parent_fd, const char* name) {
    // An existing folder is accepted so a rerun reuses it; each folder is opened relative to its
    // parent because a chain of 100,000 "/d" parts is 200,000 characters, far beyond PATH_MAX.
    if (::mkdirat(parent_fd, name, 0755) != 0 && errno != EEXIST) return -1;
    return ::openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

bool make_empty_file(int folder_fd, const std::string& name) {
    // Without O_EXCL or O_TRUNC an existing file is simply reopened, so remaking a tree succeeds.
    const int file = ::openat(folder_fd, name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (file < 0) return false;
    ::close(file);
    return true;
}

// DIR/deep/temp: a chain of `levels` folders "d", each (and the top) holding
// one empty file "f.tmp"; DIR/wide/.cache: `files` empty files. Each made once.
bool make_bounded_trees(const std::string& dir, int levels, std::size_t files) {
    ::mkdir(dir.c_str(), 0755);
    // The marker names the level count, so a different count makes its own marker and walks the
    // chain again.
    const std::string deep_marker = dir + "/.deep-" + std::to_string(levels);
    if (!std::ifstream(deep_marker)) {
        std::fprintf(stderr, "making a chain of %d folders in %s/deep...\n", levels, dir.c_str());
        ::mkdir((dir + "/deep").c_str(), 0755);
        int fd = ::open((dir + "/deep").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int next = fd < 0 ? -1 : make_open_folder(fd, "temp");
        // With levels 2 this makes temp/f.tmp, temp/d/f.tmp and temp/d/d/f.tmp, that is levels + 1
        // folders; after the last file next is set to -2, which marks success, while -1 marks a
        // folder that could not be made.
        for (int level = 0; next >= 0 && level <= levels; ++level) {
            ::close(fd);
            fd = next;
            if (!make_empty_file(fd, "f.tmp")) return false;
            next = level < levels ? make_open_folder(fd, "d") : -2;
        }
        if (fd >= 0) ::close(fd);
        if (next == -1) return false;
        std::ofstream(deep_marker) << levels << " levels\n";
    }
    const std::string wide_marker = dir + "/.wide-" + std::to_string(files);
    if (!std::ifstream(wide_marker)) {
        std::fprintf(stderr, "making %zu files in %s/wide/.cache...\n", files, dir.c_str());
        ::mkdir((dir + "/wide").c_str(), 0755);
        ::mkdir((dir + "/wide/.cache").c_str(), 0755);
        const int fd = ::open((dir + "/wide/.cache").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return false;
        for (std::size_t i = 0; i < files; ++i) {
            if (!make_empty_file(fd, "file-" + std::to_string(i) + ".tmp")) return false;
        }
        ::close(fd);
        std::ofstream(wide_marker) << files << " files\n";
    }
    return true;
}

// Each run in a child of its own, so that its peak is its own.
int bounded(const std::string& self, const std::string& dir) {
    // The environment can override both sizes; `?:` yields the default text when the variable is
    // unset.
    const int levels = std::atoi(std::getenv("VANTREL_BENCH_DEEP_LEVELS") ?: "100000");
    const std::size_t files =
        std::strtoull(std::getenv("VANTREL_BENCH_WIDE_FILES") ?: "3000000", nullptr, 10);
    if (!make_bounded_trees(dir, levels, files)) {
        std::fprintf(stderr, "making the trees in %s failed: %s\n", dir.c_str(),
                     std::strerror(errno));
        return 1;
    }
    struct Run {
        const char* kind;
        std::string folder;
        std::string name;
    };
    const std::vector<Run> runs{
        {"cleaning_scan", dir + "/deep/temp", "chain of " + std::to_string(levels) + " folders"},
        {"cleaning_scan", dir + "/wide/.cache", std::to_string(files) + " files in one folder"},
        {"junk_scan", dir + "/wide/.cache", std::to_string(files) + " files in one folder"},
    };
    int status = 0;
    for (const Run& run : runs) {
        // Each run is a separate process of this program; a nonzero exit sets status 1, and the
        // later runs still go ahead.
        const std::string command =
            "'" + self + "' bounded-child " + run.kind + " '" + run.folder + "' '" + run.name + "'";
        if (std::system(command.c_str()) != 0) status = 1;
    }
    return status;
}

// The folder is passed as both arguments of measure; for the junk scan its parent becomes the
// root, so the wide run scans DIR/wide.
int bounded_child(const std::string& kind, const std::string& folder, const std::string& name) {
    const auto run = measure(kind, folder, folder);
    if (!run) return 1;
    // The limit is turned into MiB, the same unit as the resident figures, so the printed ratio is
    // the peak rise over the limit.
    const double limit_mb = double(shell::max_answer_bytes) / 1048576.0;
    // A refused answer is recognised by its text, a JSON string that begins with this message.
    const bool rejected = run->opening.starts_with("\"the answer is larger");
    std::printf(
        "bounded answer %s, %s: %.1f s, peak %.0f MB over %.0f MB before = %.2fx the "
        "answer limit; %s (%.1f MB)\n",
        kind.c_str(), name.c_str(), run->seconds, run->peak_mb - run->before_mb, run->before_mb,
        (run->peak_mb - run->before_mb) / limit_mb, rejected ? "rejected as too large" : "answered",
        double(run->answer_bytes) / 1e6);
    std::fprintf(stderr, "  answer begins %s\n", run->opening.substr(0, 80).c_str());
    std::fflush(stdout);
    return 0;
}

// A window that starts another scan whenever one ends, so twenty keep running.
class ScanLoop final : public shell::WindowHost {
  public:
    explicit ScanLoop(std::string root) : root_(std::move(root)) {}
    std::string_view label() const override { return "main"; }
    // Each finished scan starts another while running is set, so the number of scans in flight
    // stays at what quick started.
    void deliver_reply(std::uint32_t, std::uint32_t, bool, std::string) override {
        ++finished;
        if (running) start();
    }
    std::expected<void, std::string> deliver_event(std::string_view, std::string_view,
                                                   const std::string&) override {
        return {};
    }
    void start() {
        // self must already be set: start passes self.lock() as the window that receives the
        // reply.
        app::dispatch_command(shell::InvokeCall{
            "scan_for_malware_cmd", shell::CallArgs{{"rootPath", root_}, {"limit", 100}},
            self.lock(), shell::ReplyChannel(self.lock(), 1, 2)});
    }
    std::weak_ptr<ScanLoop> self;
    std::atomic<bool> running{true};
    std::atomic<int> finished{0};

  private:
    std::string root_;
};

class Waiter final : public shell::WindowHost {
  public:
    std::string_view label() const override { return "main"; }
    // Marks the reply and wakes wait(); only one call is in flight at a time.
    void deliver_reply(std::uint32_t, std::uint32_t, bool, std::string) override {
        std::lock_guard lock(mutex_);
        done_ = true;
        changed_.notify_all();
    }
    std::expected<void, std::string> deliver_event(std::string_view, std::string_view,
                                                   const std::string&) override {
        return {};
    }
    void wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return done_; });
        // Resetting the flag lets the same waiter serve the next call.
        done_ = false;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
};

int quick(const std::string& dir) {
    auto scans = std::make_shared<ScanLoop>(dir + "/.cache");
    scans->self = scans;
    for (int i = 0; i < 20; ++i) scans->start();
    // Gives the twenty scans a head start so every timed call runs while they are busy.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto waiter = std::make_shared<Waiter>();
    std::vector<double> times;
    for (int i = 0; i < 200; ++i) {
        const auto start = Clock::now();
        app::dispatch_command(shell::InvokeCall{"get_home_dir_cmd", shell::CallArgs::object(),
                                                waiter, shell::ReplyChannel(waiter, 1, 2)});
        waiter->wait();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    scans->running = false;
    std::sort(times.begin(), times.end());
    std::printf("quick commands under 20 scans: get_home_dir_cmd p95 %.1f ms\n",
                times[times.size() * 95 / 100]);
    std::fprintf(stderr, "  p50 %.2f ms, max %.1f ms; %d scans ended meanwhile\n",
                 times[times.size() / 2], times.back(), scans->finished.load());
    // std::_Exit flushes no stdio buffers, so the result is flushed first.
    std::fflush(stdout);
    std::_Exit(0);  // the scans still running end with the process
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "generate") return generate(args[1]);
    if (args.size() == 3 && args[0] == "memory") return memory(args[1], args[2]);
    if (args.size() == 2 && args[0] == "quick") return quick(args[1]);
    if (args.size() == 2 && args[0] == "bounded") {
        char self[4096];
        // readlink writes no terminating null, so the string is built from the returned length;
        // the path is needed to start this program again as bounded-child.
        const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
        if (length <= 0) return 1;
        return bounded(std::string(self, static_cast<std::size_t>(length)), args[1]);
    }
    // bounded-child is the form bounded starts for each run, so the usage line leaves it out.
    if (args.size() == 4 && args[0] == "bounded-child") {
        return bounded_child(args[1], args[2], args[3]);
    }
    std::fprintf(stderr, "usage: %s generate DIR | memory KIND DIR | quick DIR | bounded DIR\n",
                 argv[0]);
    return 2;
}
