#include "shell/loopback/page_stream.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/chunk_encode.hpp>

#include "shell/loopback/bridge_script.hpp"

namespace vantrel::shell::loopback {

namespace asio = boost::asio;
namespace http = boost::beast::http;

template <class Item>
std::expected<void, std::string> LoopbackPage::send(Item item) {
    if (!open_) return std::unexpected("the page is gone");
    asio::post(executor_, [stream = stream_, item = std::move(item)]() mutable {
        if (auto live = stream.lock()) live->send(std::move(item));
    });
    return {};
}

std::expected<void, std::string> LoopbackPage::run_script(std::string script) {
    return send(event_stream_frame(script));
}

std::expected<void, std::string> LoopbackPage::run_scripts(
    std::shared_ptr<ScriptSequence> scripts) {
    return send(std::move(scripts));
}

PageStream::PageStream(asio::ip::tcp::socket socket, std::string id,
                       std::shared_ptr<LoopbackPage> page, std::shared_ptr<PageWindow> window,
                       InvokeChannel channel, StreamLimits limits)
    : socket_(std::move(socket)),
      write_timer_(socket_.get_executor()),
      id_(std::move(id)),
      page_(std::move(page)),
      window_(std::move(window)),
      channel_(std::move(channel)),
      limits_(limits) {}

void PageStream::start(std::function<void()> on_closed) {
    on_closed_ = std::move(on_closed);
    page_->attach(weak_from_this());
    watch_reads();
}

void PageStream::watch_reads() {
    // The page sends nothing more on this connection; reading only tells when
    // it goes. Whatever arrives is discarded.
    socket_.async_read_some(asio::buffer(discard_),
                            [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
                                if (ec) {
                                    self->close();
                                    return;
                                }
                                self->watch_reads();
                            });
}

void PageStream::send(std::string frame) {
    if (closed_) return;
    queued_bytes_ += frame.size();
    if (queued_bytes_ > limits_.max_queued_bytes) {
        close();  // the page does not read: it is treated as gone
        return;
    }
    queue_.push_back({std::move(frame), nullptr});
    if (!writing_) write_next();
}

void PageStream::send(std::shared_ptr<ScriptSequence> scripts) {
    if (closed_) return;
    queue_.push_back({{}, std::move(scripts)});
    if (!writing_) write_next();
}

void PageStream::write_next() {
    // The front item's next frame: a sequence gives one script per write and
    // leaves the queue when it has none left.
    std::size_t counted = 0;
    for (;;) {
        if (closed_ || queue_.empty()) {
            writing_ = false;
            return;
        }
        Item& front = queue_.front();
        if (!front.scripts) {
            writing_frame_ = std::move(front.frame);
            counted = writing_frame_.size();
            queue_.pop_front();
            break;
        }
        if (auto script = front.scripts->next()) {
            writing_frame_ = event_stream_frame(*script);
            break;
        }
        queue_.pop_front();
    }
    writing_ = true;
    write_timer_.expires_after(limits_.write_timeout);
    write_timer_.async_wait([self = shared_from_this()](boost::system::error_code ec) {
        if (!ec) self->close();
    });
    asio::async_write(socket_, http::make_chunk(asio::buffer(writing_frame_)),
                      [self = shared_from_this(), counted](boost::system::error_code ec,
                                                           std::size_t) {
                          self->write_timer_.cancel();
                          if (ec) {
                              self->close();
                              return;
                          }
                          self->queued_bytes_ -= counted;
                          std::string().swap(self->writing_frame_);
                          self->write_next();
                      });
}

void PageStream::close() {
    if (closed_) return;
    closed_ = true;
    page_->detach();
    queue_.clear();  // what was still to go, large answers included
    boost::system::error_code ignored;
    socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    write_timer_.cancel();
    if (auto done = std::move(on_closed_)) done();
}

}  // namespace vantrel::shell::loopback
