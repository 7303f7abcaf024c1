#pragma once

#include <array>
#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "shell/invoke_channel.hpp"
#include "shell/page_window.hpp"

namespace vantrel::shell::loopback {

class PageStream;

// What the invoke channel needs of one page over the loopback channel: every
// script the shell runs in the page is sent down that page's stream. Callable
// from any thread (the work is posted to the server's thread); once the page's
// stream is gone, scripts fail and the answer or event is dropped.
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
    // Hands a frame or a sequence to the stream on the server's thread; fails
    // once the stream is gone.
    template <class Item>
    std::expected<void, std::string> send(Item item);

    boost::asio::any_io_executor executor_;
    std::string url_;
    std::weak_ptr<PageStream> stream_;
    std::atomic<bool> open_{true};
};

struct StreamLimits {
    std::chrono::milliseconds write_timeout;
    std::size_t max_queued_bytes;
};

// One page's long-lived stream: the response whose header has been written and
// whose chunks carry the shell's scripts, plus the page's window and invoke
// channel. Lives on the server's thread; it ends when the page closes the
// connection, a write stalls past its time-out, or too many single frames
// (events, console lines) wait unsent. A sequence of scripts (an answer, a
// large event) is framed one script at a time as the page reads, and never
// counts against that limit: a large answer never cuts the page off.
class PageStream : public std::enable_shared_from_this<PageStream> {
  public:
    PageStream(boost::asio::ip::tcp::socket socket, std::string id,
               std::shared_ptr<LoopbackPage> page, std::shared_ptr<PageWindow> window,
               InvokeChannel channel, StreamLimits limits);

    const std::string& id() const { return id_; }
    InvokeChannel& channel() { return channel_; }

    // Starts watching the connection; `on_closed` runs once when the stream ends.
    void start(std::function<void()> on_closed);

    // Queues one event-stream frame as a chunk of the response.
    void send(std::string frame);

    // Queues the scripts of `scripts`, each framed when its turn comes.
    void send(std::shared_ptr<ScriptSequence> scripts);

    void close();

  private:
    void write_next();
    void watch_reads();

    boost::asio::ip::tcp::socket socket_;
    boost::asio::steady_timer write_timer_;
    std::string id_;
    std::shared_ptr<LoopbackPage> page_;
    std::shared_ptr<PageWindow> window_;
    InvokeChannel channel_;
    StreamLimits limits_;
    // A ready frame, or a sequence whose scripts are framed in turn.
    struct Item {
        std::string frame;
        std::shared_ptr<ScriptSequence> scripts;
    };
    std::deque<Item> queue_;
    std::string writing_frame_;  // the frame being written
    std::size_t queued_bytes_ = 0;
    bool writing_ = false;
    bool closed_ = false;
    std::array<char, 512> discard_{};
    std::function<void()> on_closed_;
};

}  // namespace vantrel::shell::loopback
