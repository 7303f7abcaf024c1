#include "app/args.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace vantrel::app {
namespace {

std::string arg_error(std::string_view command, std::string_view key, std::string_view reason) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
           "`: " + std::string(reason);
}

// How a JSON value is named in a type error: "null", "boolean `true`",
// "integer `5`", "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe_found(const shell::CallArgs& value);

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

// Shortest text that reads back as the same double, in plain (not exponent)
// notation, always with a decimal point.
std::string float_text(double value) {
    if (!std::isfinite(value)) return value != value ? "NaN" : (value > 0 ? "inf" : "-inf");
    char buffer[512];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    std::string text(buffer, result.ptr);
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
}

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

std::string describe_found(const shell::CallArgs& value) {
    switch (value.type()) {
        case shell::CallArgs::value_t::null:
            return "null";
        case shell::CallArgs::value_t::boolean:
            return value.get<bool>() ? "boolean `true`" : "boolean `false`";
        case shell::CallArgs::value_t::number_unsigned:
            return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
        case shell::CallArgs::value_t::number_integer:
            return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
        case shell::CallArgs::value_t::number_float:
            return "floating point `" + float_text(value.get<double>()) + "`";
        case shell::CallArgs::value_t::string:
            return "string " + quoted(value.get_ref<const std::string&>());
        case shell::CallArgs::value_t::array:
            return "sequence";
        case shell::CallArgs::value_t::object:
            return "map";
        default:
            return "unknown";
    }
}

}  // namespace

std::expected<std::string, std::string> get_command_arg_string(const shell::CallArgs& args,
                                                               std::string_view command,
                                                               std::string_view key) {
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
        if (value < 0 || value > static_cast<std::int64_t>(max)) {
            return std::unexpected(out_of_range(command, key, std::to_string(value)));
        }
        return static_cast<std::uint32_t>(value);
    }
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
        if (!element.is_string()) {
            return std::unexpected(invalid_type(command, key, element, "a string"));
        }
        list.push_back(element.get<std::string>());
    }
    return list;
}

}  // namespace vantrel::app
