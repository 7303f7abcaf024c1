#include "shell/loopback/page_stream.hpp"

#include <algorithm>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/chunk_encode.hpp>
#include <unordered_set>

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
    return send(std::move(script));
}

std::expected<void, std::string> LoopbackPage::run_scripts(
    std::shared_ptr<ScriptSequence> scripts) {
    return send(std::move(scripts));
}

std::optional<std::string_view> event_listener_of(std::string_view script) {
    // window.__VANTREL_BRIDGE__.event("<document>",<handler>,...: the part up
    // to the handler's comma names the listener.
    constexpr std::string_view head = "window.__VANTREL_BRIDGE__.event(\"";
    if (!script.starts_with(head)) return std::nullopt;
    std::size_t at = head.size();
    while (at < script.size() && script[at] != '"') at += script[at] == '\\' ? 2 : 1;
    if (at + 1 >= script.size() || script[at + 1] != ',') return std::nullopt;
    std::size_t end = script.find(',', at + 2);
    if (end == std::string_view::npos || end == at + 2) return std::nullopt;
    std::string_view handler = script.substr(at + 2, end - at - 2);
    if (handler.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    return script.substr(0, end + 1);
}

struct PageStream::Link {
    explicit Link(asio::ip::tcp::socket s) : socket(std::move(s)) {}
    asio::ip::tcp::socket socket;
    std::array<char, 512> discard{};
    std::function<void()> on_lost;

    void shut() {
        boost::system::error_code ignored;
        socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
        socket.close(ignored);
    }
};

PageStream::PageStream(std::string id, std::shared_ptr<LoopbackPage> page,
                       std::shared_ptr<PageWindow> window, InvokeChannel channel,
                       StreamLimits limits)
    : id_(std::move(id)),
      page_(std::move(page)),
      window_(std::move(window)),
      channel_(std::move(channel)),
      limits_(limits) {}

void PageStream::attach(asio::ip::tcp::socket socket, std::uint64_t seen,
                        std::function<void()> on_lost) {
    page_->attach(weak_from_this());
    auto link = std::make_shared<Link>(std::move(socket));
    if (closed_) {
        link->shut();
        return;
    }
    if (link_) link_->shut();  // its handlers see that it is no longer the page's
    link->on_lost = std::move(on_lost);
    link_ = link;
    writing_ = false;
    forget_confirmed(seen);
    // Everything the page has not confirmed goes again, in order.
    write_number_ = unconfirmed_.empty() ? next_number_ : unconfirmed_.front().number;
    watch_reads(link);
    write_next();
}

void PageStream::watch_reads(std::shared_ptr<Link> link) {
    // The page sends nothing more on this connection; reading only tells when
    // it goes. Whatever arrives is discarded.
    link->socket.async_read_some(
        asio::buffer(link->discard),
        [self = shared_from_this(), link](boost::system::error_code ec, std::size_t) {
            if (link != self->link_) return;
            if (ec) {
                self->lose(link);
                return;
            }
            self->watch_reads(link);
        });
}

void PageStream::lose(const std::shared_ptr<Link>& link) {
    if (link != link_) return;
    link_.reset();
    writing_ = false;
    link->shut();
    if (auto lost = std::move(link->on_lost)) lost();
}

void PageStream::confirm(std::uint64_t seen) {
    forget_confirmed(seen);
    write_next();
}

void PageStream::forget_confirmed(std::uint64_t seen) {
    while (!unconfirmed_.empty() && unconfirmed_.front().number <= seen) {
        unconfirmed_bytes_ -= unconfirmed_.front().text->size();
        unconfirmed_.pop_front();
    }
    // A page cannot have run what was never written; if it says so, what it
    // skipped is not written either.
    std::uint64_t oldest = unconfirmed_.empty() ? next_number_ : unconfirmed_.front().number;
    write_number_ = std::max(write_number_, oldest);
}

void PageStream::trim_unconfirmed() {
    // Only frames already written go: the page got them once.
    while (unconfirmed_bytes_ > limits_.max_unconfirmed_bytes && !unconfirmed_.empty() &&
           unconfirmed_.front().number < write_number_) {
        unconfirmed_bytes_ -= unconfirmed_.front().text->size();
        unconfirmed_.pop_front();
    }
}

void PageStream::send(std::string script) {
    if (closed_) return;
    queued_bytes_ += script.size();
    queue_.push_back({std::move(script), nullptr});
    if (queued_bytes_ > limits_.max_queued_bytes) make_room();
    write_next();
}

void PageStream::send(std::shared_ptr<ScriptSequence> scripts) {
    if (closed_) return;
    queue_.push_back({{}, std::move(scripts)});
    write_next();
}

void PageStream::make_room() {
    // Events report where a command is, not what changed: a newer event of a
    // listener stands for the older ones still waiting. Never across a
    // sequence, so that no event arrives after an answer that came after it.
    std::deque<Item> kept;
    std::unordered_set<std::string> newer;
    for (auto it = queue_.rbegin(); it != queue_.rend(); ++it) {
        if (it->scripts) {
            newer.clear();
        } else if (auto listener = event_listener_of(it->script);
                   listener && !newer.emplace(*listener).second) {
            queued_bytes_ -= it->script.size();
            continue;
        }
        kept.push_front(std::move(*it));
    }
    queue_ = std::move(kept);
    // Still too much (many listeners, console lines): the oldest single scripts go.
    for (auto it = queue_.begin();
         it != queue_.end() && queued_bytes_ > limits_.max_queued_bytes / 2;) {
        if (it->scripts) {
            ++it;
            continue;
        }
        queued_bytes_ -= it->script.size();
        it = queue_.erase(it);
    }
}

std::optional<std::string> PageStream::take_script() {
    while (!queue_.empty()) {
        Item& front = queue_.front();
        if (!front.scripts) {
            std::string script = std::move(front.script);
            queued_bytes_ -= script.size();
            queue_.pop_front();
            return script;
        }
        if (auto script = front.scripts->next()) return script;
        queue_.pop_front();
    }
    return std::nullopt;
}

void PageStream::write_next() {
    if (closed_ || !link_ || writing_) return;
    if (write_number_ == next_number_) {
        auto script = take_script();
        if (!script) return;
        auto text = std::make_shared<const std::string>("id: " + std::to_string(next_number_) +
                                                        "\n" + event_stream_frame(*script));
        unconfirmed_bytes_ += text->size();
        unconfirmed_.push_back({next_number_++, std::move(text)});
    }
    const Frame& frame = unconfirmed_[write_number_ - unconfirmed_.front().number];
    writing_ = true;
    asio::async_write(link_->socket, http::make_chunk(asio::buffer(*frame.text)),
                      [self = shared_from_this(), link = link_, text = frame.text,
                       number = frame.number](boost::system::error_code ec, std::size_t) {
                          if (link != self->link_) return;
                          self->writing_ = false;
                          if (ec) {
                              self->lose(link);
                              return;
                          }
                          self->write_number_ = std::max(self->write_number_, number + 1);
                          self->trim_unconfirmed();
                          self->write_next();
                      });
}

void PageStream::close() {
    if (closed_) return;
    closed_ = true;
    page_->detach();
    queue_.clear();  // what was still to go, large answers included
    unconfirmed_.clear();
    if (auto link = std::move(link_)) link->shut();
}

}  // namespace vantrel::shell::loopback
