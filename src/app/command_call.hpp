#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/args.hpp"
#include "host/task.hpp"
#include "shell/window.hpp"
#include "support/failure_text.hpp"

namespace vantrel::app {

namespace command_detail {

template <typename T>
struct is_expected : std::false_type {};
template <typename T>
struct is_expected<std::expected<T, std::string>> : std::true_type {};

template <typename T>
struct is_task : std::false_type {};
template <typename T>
struct is_task<host::Task<T>> : std::true_type {};

}  // namespace command_detail

// Replies once with a feature's answer: a value, a value or its error text,
// or a task that gives one of those. A task waits on the blocking pool without
// holding this worker, and the reply goes out from wherever it ends.
template <typename Result>
void reply_with(shell::ReplyChannel&& reply, Result result) {
    if constexpr (command_detail::is_task<Result>::value) {
        host::run_detached(std::move(result), [reply = std::move(reply)](auto answer) mutable {
            reply_with(std::move(reply), std::move(answer));
        });
    } else if constexpr (command_detail::is_expected<Result>::value) {
        if (!result) return shell::reject_invoke(std::move(reply), std::move(result.error()));
        shell::respond_with(std::move(reply), *result);
    } else {
        shell::respond_with(std::move(reply), result);
    }
}

// One call as its command's row sees it: the arguments, read under the
// command's name so that their error texts name it, the invoking window and
// the reply.
class CommandCall {
  public:
    CommandCall(std::string_view name, shell::InvokeCall call)
        : name_(name), call_(std::move(call)) {}

    std::expected<std::string, std::string> text(std::string_view key) const {
        return get_command_arg_string(call_.args, name_, key);
    }
    std::expected<std::uint32_t, std::string> u32(std::string_view key) const {
        return get_command_arg_u32(call_.args, name_, key);
    }
    std::expected<std::vector<std::string>, std::string> text_list(std::string_view key) const {
        return get_command_arg_string_list(call_.args, name_, key);
    }
    const shell::Window& window() const { return call_.window; }

    // Rejects the call with the first argument error, in the order given
    // (reading has no effects, so the order of reading does not matter);
    // else runs `feature` on the values and replies with its answer.
    template <typename Feature, typename... Args>
    void answer(Feature feature, std::expected<Args, std::string>... args) {
        const std::string* error = nullptr;
        ((error = error != nullptr || args ? error : &args.error()), ...);
        if (error != nullptr) return shell::reject_invoke(std::move(call_.reply), *error);
        // A failure the feature did not handle (memory that cannot be had)
        // ends this call with its text; the program goes on serving. A call
        // answered already stays answered.
        try {
            reply_with(std::move(call_.reply), feature(std::move(*args)...));
        } catch (...) {
            shell::reject_invoke(std::move(call_.reply), support::current_failure_text());
        }
    }

  private:
    std::string_view name_;
    shell::InvokeCall call_;
};

}  // namespace vantrel::app
