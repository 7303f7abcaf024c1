#include "walk/prefetch_walk.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/sized_thread.hpp"
#include "support/failure_text.hpp"
#include "support/unicode.hpp"
#include "walk/folder_paths.hpp"

namespace vantrel::walk {
namespace {

using platform::EntryKind;
using platform::ListedEntry;
using platform::Listing;
using platform::ListStep;

// What one task reads of a folder at most; the visitor's thread reads the rest.
constexpr std::size_t kTaskEntries = 4096;
constexpr std::size_t kTaskNameBytes = 256 * 1024;
// The work ahead: folders listed and not yet reached, and their memory.
constexpr std::size_t kFoldersAheadPerThread = 8;
constexpr std::size_t kBytesAhead = 16 * 1024 * 1024;
// A worker lists folders and reads their entries: system calls and the
// walk's own small frames, nothing that needs a large stack.
constexpr std::size_t kWorkerStackBytes = 256 * 1024;
// Folders read ahead in a row that the visitor did not enter, after which no
// task starts until it enters one: past a descent bound or a depth limit the
// hint does not know, the work ahead would all be thrown away.
constexpr std::size_t kPassedOverBeforePause = 3;

// The worker threads of a walk of `threads`: one fewer, so that on many
// processors the visitor's thread keeps one of its own (a scan that keeps a
// million records is busy there), but at least two: on two processors the
// visitor's thread mostly waits, and a single worker would list at the speed
// of the one-thread walk.
std::size_t workers_for(std::size_t threads) { return std::max<std::size_t>(2, threads - 1); }

// One listing step read ahead; the name is in the folder's `names`.
struct Step {
    ListStep step = ListStep::entry;
    std::uint32_t name_at = 0;
    std::uint32_t name_size = 0;
    platform::Metadata info;
};

enum class State : std::uint8_t {
    waiting,   // in the queue, not started
    busy,      // a thread opens it and reads its first entries
    listed,    // open, its first entries read
    unlisted,  // it could not be opened
};

// A folder known to the walk: the root, a folder on the visitor's way, or one
// read ahead of it. Its sub-folders that may be entered are its children.
struct Node {
    Node(Node* parent_node, std::string_view own_name, std::uint32_t at_depth)
        : parent(parent_node), name(own_name), depth(at_depth) {}

    struct Child {
        std::size_t step;  // the folder step of `steps` it belongs to
        std::unique_ptr<Node> node;
    };

    Node* const parent;      // null for the root
    const std::string name;  // as listed in the parent; the root: its path
    const std::uint32_t depth;

    State state = State::waiting;
    bool lacks_resources = false;  // unlisted for want of descriptors or memory
    std::string failure;           // then the system's text
    std::atomic<bool> cancelled{false};
    bool queued = false;                // `slot` is its place (or its mark) in the queue
    std::list<Node*>::iterator slot{};  //
    bool ahead = false;                 // counted in the work ahead
    bool on_path = false;               // entered by the visitor and not ended
    bool released = false;              // the listing gave its descriptor back
    std::size_t bytes = 0;              // memory of what was read

    // Declared before `children`, so that the children's listings end first.
    std::unique_ptr<Listing> listing;
    std::vector<Step> steps;
    std::string names;
    bool ended = false;         // `steps` run to the listing's end (or read failure)
    std::size_t unopened = 0;   // children still waiting
    std::size_t opening = 0;    // children being opened from `listing` outside the lock
    std::vector<Child> children;  // in step order
};

class PrefetchWalker {
  public:
    PrefetchWalker(platform::ListingSource& source, Visitor& visitor, const Options& options)
        : source_(source),
          visitor_(visitor),
          options_(options),
          max_open_(options.max_open_listings == 0 ? 1 : options.max_open_listings),
          max_workers_(workers_for(options.threads)),
          max_ahead_(options.threads * kFoldersAheadPerThread) {}

    ~PrefetchWalker() { shut_down(); }

    WalkResult run(std::string_view root) {
        paths_.push_root(root);
        if (!root_is_listed(source_, root, visitor_, options_, paths_.top(nullptr))) return {};
        visitor_.folder_begin(paths_.top(nullptr));
        // As in descend: threads may read the node until they have ended.
        auto node = std::make_unique<Node>(nullptr, root, 0);
        try {
            {
                std::unique_lock lock(mutex_);
                list(*node, lock);
                if (node->state == State::unlisted && node->lacks_resources) {
                    fail(support::out_of_resources_text(node->failure));
                }
            }
            if (failed_) {
                shut_down();
                return result();
            }
            if (node->state == State::unlisted) {
                visitor_.folder_end(paths_.top(nullptr), false);
                return {};
            }
            enter(node);
        } catch (...) {
            shut_down();
            throw;
        }
        loop();
        return result();
    }

  private:
    struct Frame {
        std::unique_ptr<Node> node;
        std::size_t next_step = 0;
        std::size_t next_child = 0;
    };

    // ---- the visitor's thread ----

    void loop() {
        ListedEntry live;
        while (!frames_.empty() && !failed_.load(std::memory_order_relaxed)) {
            Frame& frame = frames_.back();
            Node& node = *frame.node;
            ListStep step;
            std::string_view name;
            platform::Metadata info;
            Node::Child* child = nullptr;
            if (frame.next_step < node.steps.size()) {
                const std::size_t at = frame.next_step++;
                const Step& read = node.steps[at];
                step = read.step;
                name = std::string_view(node.names).substr(read.name_at, read.name_size);
                info = read.info;
                if (frame.next_child < node.children.size() &&
                    node.children[frame.next_child].step == at) {
                    child = &node.children[frame.next_child++];
                }
            } else if (node.ended) {
                finish_top();
                continue;
            } else {
                // The rest of a large folder, read here as the one-thread walk
                // reads it. No other thread reads this listing.
                step = node.listing->next(live);
                name = live.name;
                info = live.info;
            }
            if (step == ListStep::entry_error) continue;
            if (step != ListStep::entry) {
                finish_top();
                continue;
            }
            const Entry entry{name, info, node.depth + 1, paths_.top(nullptr), nullptr};
            const Decision decision = visitor_.entry(entry);
            if (decision == Decision::stop) return;
            if (decision == Decision::enter && info.kind == EntryKind::folder) {
                descend(name, child);
            } else if (child != nullptr) {
                abandon(*child);
            }
        }
    }

    void descend(std::string_view name, Node::Child* child) {
        paths_.push(name);
        visitor_.folder_begin(paths_.top(nullptr));
        if (options_.folders_by_path_text && !support::is_valid_utf8(paths_.top_name())) {
            // No task was made for it.
            unlisted();
            return;
        }
        // Outside the try block, so that a failure ends every thread of the
        // walk before the node, which tasks under way may read, is destroyed.
        std::unique_ptr<Node> node;
        try {
            std::unique_lock lock(mutex_);
            if (child != nullptr) {
                node = std::move(child->node);
            } else {
                Node& parent = *frames_.back().node;
                node = std::make_unique<Node>(&parent, paths_.top_name(), parent.depth + 1);
            }
            if (node->state == State::waiting) {
                list(*node, lock);
            } else {
                done_.wait(lock, [&] { return node->state != State::busy; });
            }
            if (node->state == State::unlisted && node->lacks_resources && !failed_) {
                // Read ahead while other tasks held descriptors: this thread
                // tries once more before the walk fails.
                leave_ahead(*node);
                node->state = State::waiting;
                node->lacks_resources = false;
                list(*node, lock);
            }
            leave_ahead(*node);
            if (node->state == State::unlisted && node->lacks_resources) {
                fail(support::out_of_resources_text(node->failure));
            }
            if (failed_) {
                lock.unlock();
                shut_down();
                return;
            }
            if (node->state == State::unlisted) node.reset();
            if (passed_over_ >= kPassedOverBeforePause) work_.notify_all();
            passed_over_ = 0;
            lock.unlock();
            if (!node) {
                unlisted();
                return;
            }
            enter(node);
        } catch (...) {
            shut_down();
            throw;
        }
    }

    void unlisted() {
        visitor_.folder_end(paths_.top(nullptr), false);
        paths_.pop();
    }

    // Takes `node` over only once nothing can fail any more: it stays the
    // caller's until then.
    void enter(std::unique_ptr<Node>& node) {
        std::unique_lock lock(mutex_);
        frames_.reserve(frames_.size() + 1);
        node->on_path = true;
        if (!node->released) ++open_on_path_;
        frames_.push_back({std::move(node)});
        // The one-thread walk's bound: the shallowest listings on the way give
        // their descriptor back; the root's keeps its own (Listing::release).
        first_open_ = std::clamp<std::size_t>(first_open_, 1, frames_.size());
        while (open_on_path_ > max_open_) {
            while (first_open_ < frames_.size() && frames_[first_open_].node->released) {
                ++first_open_;
            }
            if (first_open_ == frames_.size()) break;
            Node& shallowest = *frames_[first_open_].node;
            done_.wait(lock, [&] { return shallowest.opening == 0; });
            // A thread may have released it meanwhile.
            if (!shallowest.released) release(shallowest);
        }
    }

    void finish_top() {
        std::unique_ptr<Node> done = std::move(frames_.back().node);
        frames_.pop_back();
        {
            std::lock_guard lock(mutex_);
            if (!done->released) --open_on_path_;
            done->listing.reset();
        }
        visitor_.folder_end(paths_.top(nullptr), true);
        paths_.pop();
        std::lock_guard lock(mutex_);
        done.reset();
    }

    // A folder the visitor does not enter: the tasks below it end.
    void abandon(Node::Child& child) {
        std::unique_lock lock(mutex_);
        std::vector<Node*> below{child.node.get()};
        std::vector<Node*> busy;
        for (std::size_t i = 0; i < below.size(); ++i) {
            Node& node = *below[i];
            switch (node.state) {
                case State::waiting:
                    queue_.erase(node.slot);
                    node.queued = false;
                    break;
                case State::busy:
                    node.cancelled.store(true, std::memory_order_relaxed);
                    busy.push_back(&node);
                    break;
                case State::listed:
                    for (Node::Child& inner : node.children) below.push_back(inner.node.get());
                    break;
                case State::unlisted:
                    break;
            }
        }
        Node& parent = *child.node->parent;
        if (child.node->state == State::waiting) {
            --parent.unopened;
        } else {
            ++passed_over_;
        }
        done_.wait(lock, [&] {
            for (const Node* node : busy) {
                if (node->state == State::busy) return false;
            }
            return true;
        });
        for (Node* node : below) leave_ahead(*node);
        child.node.reset();
        settle(parent);
    }

    // ---- every thread, under the lock ----

    // Opens the folder and reads its first entries; the lock is let go while
    // the system is asked. Never throws: a failure (memory that cannot be had)
    // fails the walk, and the folder ends unlisted, so no thread waits for it.
    void list(Node& node, std::unique_lock<std::mutex>& lock) {
        bool opened = false;
        try {
            opened = open_and_read(node, lock);
        } catch (...) {
            if (!lock.owns_lock()) lock.lock();
            fail(support::current_failure_text());
        }
        publish(node, opened);
    }

    bool open_and_read(Node& node, std::unique_lock<std::mutex>& lock) {
        if (node.queued) {
            *node.slot = nullptr;  // its mark: its children take its place
        } else {
            // The visitor's own: what it holds comes before everything queued.
            node.slot = queue_.insert(queue_.begin(), nullptr);
        }
        node.state = State::busy;
        const bool was_waiting = node.queued;
        node.queued = true;
        Node* parent = node.parent;
        if (parent != nullptr && was_waiting) --parent->unopened;
        std::expected<std::unique_ptr<Listing>, platform::ListingError> opened =
            std::unexpected(platform::ListingError(std::string()));
        if (parent == nullptr) {
            lock.unlock();
            opened = source_.open(node.name);
            lock.lock();
        } else if (parent->released) {
            // Reached again through its ancestors: only under the lock.
            opened = source_.open_child(*parent->listing, node.name);
            settle(*parent);
        } else {
            ++parent->opening;
            lock.unlock();
            try {
                opened = source_.open_child(*parent->listing, node.name);
            } catch (...) {
                lock.lock();
                --parent->opening;
                throw;
            }
            lock.lock();
            --parent->opening;
            settle(*parent);
        }
        if (!opened) {
            node.lacks_resources = opened.error().lacks_resources;
            if (node.lacks_resources) node.failure = std::move(opened.error().text);
            return false;
        }
        node.listing = std::move(*opened);
        lock.unlock();
        read_first_entries(node);
        lock.lock();
        return true;
    }

    void read_first_entries(Node& node) {
        ListedEntry entry;
        while (node.steps.size() < kTaskEntries && node.names.size() < kTaskNameBytes) {
            // Nobody will read what a cancelled task would read.
            if (node.cancelled.load(std::memory_order_relaxed) ||
                stopping_.load(std::memory_order_relaxed)) {
                return;
            }
            const ListStep step = node.listing->next(entry);
            if (step == ListStep::end || step == ListStep::read_failed) {
                node.ended = true;
                return;
            }
            Step read;
            read.step = step;
            if (step == ListStep::entry) {
                read.name_at = static_cast<std::uint32_t>(node.names.size());
                read.name_size = static_cast<std::uint32_t>(entry.name.size());
                read.info = entry.info;
                node.names.append(entry.name);
            }
            node.steps.push_back(read);
        }
    }

    void publish(Node& node, bool opened) {
        std::size_t added = 0;
        if (opened && !node.cancelled.load(std::memory_order_relaxed) && !stopping_) {
            try {
                added = add_children(node);
            } catch (...) {
                fail(support::current_failure_text());
            }
            node.unopened = added;
        }
        if (node.queued) queue_.erase(node.slot);
        node.queued = false;
        node.state = opened ? State::listed : State::unlisted;
        node.bytes = node.steps.capacity() * sizeof(Step) + node.names.capacity() +
                     node.children.size() * (sizeof(Node) + sizeof(Node::Child));
        if (node.ahead) bytes_ahead_ += node.bytes;
        settle(node);
        done_.notify_all();
        if (added > 0) {
            start_worker();
            work_.notify_all();
        }
    }

    // Makes a task of each sub-folder read ahead that may be entered; the
    // number made. A child is queued only once its place among the children
    // is sure, so a failure leaves no task that nobody owns.
    std::size_t add_children(Node& node) {
        const std::uint32_t depth = node.depth + 1;
        if (depth > options_.deepest_entered) return 0;
        std::size_t folders = 0;
        for (const Step& step : node.steps) {
            if (step.step == ListStep::entry && step.info.kind == EntryKind::folder) ++folders;
        }
        node.children.reserve(folders);
        for (std::size_t at = 0; at < node.steps.size(); ++at) {
            const Step& step = node.steps[at];
            if (step.step != ListStep::entry || step.info.kind != EntryKind::folder) continue;
            const std::string_view name =
                std::string_view(node.names).substr(step.name_at, step.name_size);
            if (options_.folders_by_path_text && !support::is_valid_utf8(name)) continue;
            auto child = std::make_unique<Node>(&node, name, depth);
            child->slot = queue_.insert(node.slot, child.get());
            child->queued = true;
            node.children.push_back({at, std::move(child)});
        }
        return node.children.size();
    }

    // Gives back the descriptor of a listing nobody needs to open from.
    void settle(Node& node) {
        if (node.state == State::listed && !node.released && node.ended &&
            node.unopened == 0 && node.opening == 0) {
            release(node);
        }
    }

    void release(Node& node) {
        node.listing->release();
        node.released = true;
        if (node.on_path) --open_on_path_;
    }

    void leave_ahead(Node& node) {
        if (!node.ahead) return;
        node.ahead = false;
        --folders_ahead_;
        bytes_ahead_ -= node.bytes;
        work_.notify_all();
    }

    // ---- the worker threads ----

    void start_worker() {
        if (idle_ > 0 || workers_.size() >= max_workers_) return;
        try {
            workers_.reserve(workers_.size() + 1);
            workers_.push_back(platform::SizedThread::start(kWorkerStackBytes, [this] { work(); }));
        } catch (...) {
            // The threads there are do the work; the visitor's lists the rest.
        }
    }

    void work() {
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            Node* node = next_task();
            if (node == nullptr) {
                ++idle_;
                work_.wait(lock);
                --idle_;
                continue;
            }
            node->ahead = true;
            ++folders_ahead_;
            list(*node, lock);
        }
    }

    // The first waiting folder in visiting order, when the work ahead allows.
    Node* next_task() {
        if (folders_ahead_ >= max_ahead_ || bytes_ahead_ >= kBytesAhead ||
            passed_over_ >= kPassedOverBeforePause) {
            return nullptr;
        }
        for (Node* node : queue_) {
            if (node != nullptr) return node;
        }
        return nullptr;
    }

    // Ends the walk with `text`, under the lock: the threads stop, and every
    // wait ends.
    void fail(std::string text) {
        if (!failed_) failure_ = std::move(text);
        failed_ = true;
        stopping_ = true;
        done_.notify_all();
        work_.notify_all();
    }

    WalkResult result() {
        std::lock_guard lock(mutex_);
        if (!failed_) return {};
        return std::unexpected(failure_);
    }

    void shut_down() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        work_.notify_all();
        for (platform::SizedThread& worker : workers_) worker.join();
        workers_.clear();
        // Deepest first: a listing ends before the one it was opened from.
        while (!frames_.empty()) frames_.pop_back();
    }

    platform::ListingSource& source_;
    Visitor& visitor_;
    const Options& options_;
    const std::size_t max_open_;
    const std::size_t max_workers_;
    const std::size_t max_ahead_;

    // The visitor's thread only.
    FolderPaths paths_;
    std::vector<Frame> frames_;  // the folders on its way, root first
    std::size_t first_open_ = 0;

    std::mutex mutex_;
    std::condition_variable work_;  // a task or room ahead
    std::condition_variable done_;  // a task ended, or an open from a listing
    std::atomic<bool> stopping_{false};
    std::atomic<bool> failed_{false};
    std::string failure_;     // the first failure's text
    std::list<Node*> queue_;  // waiting folders in visiting order; null marks busy ones
    std::size_t open_on_path_ = 0;
    std::size_t folders_ahead_ = 0;
    std::size_t bytes_ahead_ = 0;
    std::size_t passed_over_ = 0;  // started folders not entered since the last one entered
    std::size_t idle_ = 0;
    std::vector<platform::SizedThread> workers_;
};

}  // namespace

WalkResult prefetching_walk(platform::ListingSource& source, std::string_view root,
                            Visitor& visitor, const Options& options) {
    return PrefetchWalker(source, visitor, options).run(root);
}

}  // namespace vantrel::walk
