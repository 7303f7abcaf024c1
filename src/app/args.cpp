/*
 * Reads typed command arguments from a JSON call-argument value and turns every failure into the
 * whole error text the page receives. Each public reader looks the key up only when the arguments
 * are an object, then checks the value's type and, for u32, its range. All error texts come from
 * the helpers in the anonymous namespace, which wrap a reason in arg_error's fixed prefix. Type
 * errors name the value actually found through describe_found.
 */
#include "app/args.hpp"

#include <limits>
#include <string>

#include "support/found_value.hpp"

namespace vantrel::app {
namespace {

std::string arg_error(std::string_view command, std::string_view key, std::string_view reason) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
           "`: " + std::string(reason);
}

// How a JSON value is named in a type error (see support/found_value.hpp).
std::string describe_found(const shell::CallArgs& value) {
    // Any kind not listed below falls to "unknown" instead of a support description.
    switch (value.type()) {
        case shell::CallArgs::value_t::null:
            return std::string(support::kFoundNull);
        case shell::CallArgs::value_t::boolean:
            return support::found_boolean(value.get<bool>());
        case shell::CallArgs::value_t::number_unsigned:
            return support::found_integer(value.get<std::uint64_t>());
        case shell::CallArgs::value_t::number_integer:
            return support::found_integer(value.get<std::int64_t>());
        case shell::CallArgs::value_t::number_float:
            return support::found_float(value.get<double>());
        case shell::CallArgs::value_t::string:
            return support::found_string(value.get_ref<const std::string&>());
        case shell::CallArgs::value_t::array:
            return std::string(support::kFoundSequence);
        case shell::CallArgs::value_t::object:
            return std::string(support::kFoundMap);
        default:
            return "unknown";
    }
}

// The reason repeats the command and the key, so each appears twice: command open, key path gives
// "invalid args `path` for command `open`: command open missing required key path".
std::string missing_key(std::string_view command, std::string_view key) {
    return arg_error(
        command, key,
        "command " + std::string(command) + " missing required key " + std::string(key));
}

std::string invalid_type(std::string_view command, std::string_view key,
                         const shell::CallArgs& found, std::string_view expected) {
    return arg_error(
        command, key,
        "invalid type: " + describe_found(found) + ", expected " + std::string(expected));
}

std::string out_of_range(std::string_view command, std::string_view key,
                         const std::string& number) {
    return arg_error(command, key, "invalid value: integer `" + number + "`, expected u32");
}

}  // namespace

std::expected<std::string, std::string> get_command_arg_string(const shell::CallArgs& args,
                                                               std::string_view command,
                                                               std::string_view key) {
    // Non-object arguments (null, an array, a number) use end(), so they are reported as a missing
    // key, not as a type error.
    auto it = args.is_object() ? args.find(key) : args.end();
    if (it == args.end()) return std::unexpected(missing_key(command, key));
    if (!it->is_string()) return std::unexpected(invalid_type(command, key, *it, "a string"));
    return it->get<std::string>();
}

std::expected<std::uint32_t, std::string> get_command_arg_u32(const shell::CallArgs& args,
                                                              std::string_view command,
                                                              std::string_view key) {
    auto it = args.is_object() ? args.find(key) : args.end();
    if (it == args.end()) return std::unexpected(missing_key(command, key));
    constexpr auto max = std::numeric_limits<std::uint32_t>::max();
    // 4294967295 passes, while 4294967296 gives "invalid value: integer `4294967296`, expected
    // u32".
    if (it->is_number_unsigned()) {
        auto value = it->get<std::uint64_t>();
        if (value > max) {
            return std::unexpected(out_of_range(command, key, std::to_string(value)));
        }
        return static_cast<std::uint32_t>(value);
    }
    if (it->is_number_integer()) {
        // Parsed JSON keeps non-negative integers unsigned; values built in code may be signed.
        auto value = it->get<std::int64_t>();
        // A signed -1 fails with integer `-1`, and a signed 7 returns 7.
        if (value < 0 || value > static_cast<std::int64_t>(max)) {
            return std::unexpected(out_of_range(command, key, std::to_string(value)));
        }
        return static_cast<std::uint32_t>(value);
    }
    // Floats reach this line even when whole (3.0), as do strings, booleans, null, arrays and
    // objects, and all get a type error expecting u32.
    return std::unexpected(invalid_type(command, key, *it, "u32"));
}

std::expected<std::vector<std::string>, std::string> get_command_arg_string_list(
    const shell::CallArgs& args, std::string_view command, std::string_view key) {
    auto it = args.is_object() ? args.find(key) : args.end();
    if (it == args.end()) return std::unexpected(missing_key(command, key));
    if (!it->is_array()) return std::unexpected(invalid_type(command, key, *it, "a sequence"));
    std::vector<std::string> list;
    list.reserve(it->size());
    for (const auto& element : *it) {
        // The first non-string element rejects the whole list, and the error describes that
        // element, not the array. An empty array returns an empty list.
        if (!element.is_string()) {
            return std::unexpected(invalid_type(command, key, element, "a string"));
        }
        list.push_back(element.get<std::string>());
    }
    return list;
}

}  // namespace vantrel::app
