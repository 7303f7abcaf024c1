#pragma once

#include <array>
#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/invoke_channel.hpp"
#include "shell/page_window.hpp"

namespace vantrel::shell::loopback {

class PageStream;

// What the invoke channel needs of one page over the loopback channel: every
// script the shell runs in the page is sent down that page's stream. Callable
// from any thread (the work is posted to the server's thread); while the page's
// connection is down its scripts wait for the page to come back, and once the
// page is gone for good, scripts fail and the answer or event is dropped.
class LoopbackPage final : public PageScripts {
  public:
    LoopbackPage(boost::asio::any_io_executor executor, std::string url)
        : executor_(std::move(executor)), url_(std::move(url)) {}

    std::expected<void, std::string> run_script(std::string script) override;
    std::expected<void, std::string> run_scripts(std::shared_ptr<ScriptSequence> scripts) override;
    std::string page_url() const override { return url_; }

    // Server thread only.
    void attach(std::weak_ptr<PageStream> stream) { stream_ = std::move(stream); }
    void detach() { open_ = false; }

  private:
    // Hands a script or a sequence to the stream on the server's thread; fails
    // once the page is gone.
    template <class Item>
    std::expected<void, std::string> send(Item item);

    boost::asio::any_io_executor executor_;
    std::string url_;
    std::weak_ptr<PageStream> stream_;
    std::atomic<bool> open_{true};
};

struct StreamLimits {
    // Single scripts (events, console lines) waiting unsent. Beyond it, older
    // events are merged into newer ones of the same listener, and then the
    // oldest single scripts dropped; an answer is never dropped.
    std::size_t max_queued_bytes;
    // Frames written but not yet confirmed by the page, kept so that a page
    // that comes back on a new connection gets them again. A page that
    // confirms nothing loses the oldest beyond this.
    std::size_t max_unconfirmed_bytes;
};

// The listener an event script is meant for (its document and handler), by
// which a newer event replaces an older one that waits; none for any other
// script.
std::optional<std::string_view> event_listener_of(std::string_view script);

// One page and its stream of scripts, across the connections that carry it.
// Each script goes out as one numbered event-stream frame ("id: <n>" and its
// "data:" lines). The page confirms the frames it has run; a page whose
// connection ends (a reload, a network error, a renderer that went away) comes
// back with the last number it ran and gets every frame after it, and what was
// queued meanwhile. A slow page is never cut off: writes wait for it as long as
// it takes, and what waits is bounded (see StreamLimits). A sequence of scripts
// (an answer, a large event) is framed one script at a time as the page reads.
// Lives on the server's thread.
class PageStream : public std::enable_shared_from_this<PageStream> {
  public:
    PageStream(std::string id, std::shared_ptr<LoopbackPage> page,
               std::shared_ptr<PageWindow> window, InvokeChannel channel, StreamLimits limits);

    const std::string& id() const { return id_; }
    InvokeChannel& channel() { return channel_; }
    bool connected() const { return link_ != nullptr; }

    // Carries the page on `socket`, whose response head has been written:
    // every frame after `seen` goes out on it, then what comes next. A
    // connection the page still had is closed. `on_lost` runs when this
    // connection ends, unless a newer one or close() replaced it.
    void attach(boost::asio::ip::tcp::socket socket, std::uint64_t seen,
                std::function<void()> on_lost);

    // The page has run every frame up to `seen`.
    void confirm(std::uint64_t seen);

    // Queues one script.
    void send(std::string script);
    // Queues the scripts of `scripts`, each framed when its turn comes.
    void send(std::shared_ptr<ScriptSequence> scripts);

    // The page is gone for good: its connection closes and what waits is dropped.
    void close();

  private:
    struct Link;
    struct Frame {
        std::uint64_t number;
        std::shared_ptr<const std::string> text;
    };
    // A single script, or a sequence whose scripts are framed in turn.
    struct Item {
        std::string script;
        std::shared_ptr<ScriptSequence> scripts;
    };

    void write_next();
    void watch_reads(std::shared_ptr<Link> link);
    void lose(const std::shared_ptr<Link>& link);
    // The next script to frame, or none when nothing waits.
    std::optional<std::string> take_script();
    void make_room();
    void forget_confirmed(std::uint64_t seen);
    void trim_unconfirmed();

    std::string id_;
    std::shared_ptr<LoopbackPage> page_;
    std::shared_ptr<PageWindow> window_;
    InvokeChannel channel_;
    StreamLimits limits_;
    std::shared_ptr<Link> link_;  // the connection now, if any
    std::deque<Item> queue_;      // not yet framed
    std::size_t queued_bytes_ = 0;
    std::deque<Frame> unconfirmed_;  // framed and numbered, oldest first
    std::size_t unconfirmed_bytes_ = 0;
    std::uint64_t next_number_ = 1;   // of the next frame made
    std::uint64_t write_number_ = 1;  // of the next frame to write on the link
    bool writing_ = false;
    bool closed_ = false;
};

}  // namespace vantrel::shell::loopback
