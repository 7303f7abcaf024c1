#pragma once

#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "support/chunked_list.hpp"

// JSON text written straight from records, with no tree in between. A record
// declares its fields once beside its struct (BOOST_DESCRIBE_STRUCT); its keys
// are the field names in declaration order. Optional values write null when
// empty, vectors and chunked lists are arrays, maps with text keys are objects in their own
// iteration order, non-finite numbers are null, whole numbers are written as
// integers, and text that is not valid UTF-8 gets U+FFFD for each bad sequence.
namespace vantrel::support {

// The text being written, with a size it must not pass: once it has, writing
// stops at the next list element and the result says so.
struct JsonOut {
    std::string text;
    std::size_t max_bytes = std::numeric_limits<std::size_t>::max();

    bool over() const { return text.size() > max_bytes; }
};

// How a type that is no record, number, text or container is written: a
// specialisation beside the type gives `static void write(JsonOut&, const T&)`.
template <typename T>
struct JsonFormat;

void write_json_null(JsonOut& out);
void write_json_bool(JsonOut& out, bool value);
void write_json_unsigned(JsonOut& out, std::uint64_t value);
void write_json_signed(JsonOut& out, std::int64_t value);
void write_json_double(JsonOut& out, double value);
// The quoted, escaped form of `text`.
void write_json_string(JsonOut& out, std::string_view text);
// The same for the text that `pieces` make one after the other.
void write_json_string(JsonOut& out, std::span<const std::string_view> pieces);

namespace json_detail {

template <typename T>
struct is_optional : std::false_type {};
template <typename T>
struct is_optional<std::optional<T>> : std::true_type {};

template <typename T>
struct is_list : std::false_type {};
template <typename T, typename A>
struct is_list<std::vector<T, A>> : std::true_type {};
template <typename T, std::size_t N>
struct is_list<ChunkedList<T, N>> : std::true_type {};

template <typename T>
struct is_text_map : std::false_type {};
template <typename V, typename H, typename E, typename A>
struct is_text_map<std::unordered_map<std::string, V, H, E, A>> : std::true_type {};

template <typename T>
inline constexpr bool always_false = false;

}  // namespace json_detail

template <typename T>
void write_json(JsonOut& out, const T& value) {
    using namespace json_detail;
    if constexpr (requires { JsonFormat<T>::write(out, value); }) {
        JsonFormat<T>::write(out, value);
    } else if constexpr (std::is_same_v<T, bool>) {
        write_json_bool(out, value);
    } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
        write_json_unsigned(out, value);
    } else if constexpr (std::is_integral_v<T>) {
        write_json_signed(out, value);
    } else if constexpr (std::is_floating_point_v<T>) {
        write_json_double(out, static_cast<double>(value));
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        write_json_string(out, std::string_view(value));
    } else if constexpr (std::is_same_v<T, std::nullptr_t>) {
        write_json_null(out);
    } else if constexpr (is_optional<T>::value) {
        if (value) {
            write_json(out, *value);
        } else {
            write_json_null(out);
        }
    } else if constexpr (is_list<T>::value) {
        out.text += '[';
        bool first = true;
        for (const auto& element : value) {
            if (out.over()) return;
            if (!first) out.text += ',';
            first = false;
            write_json(out, element);
        }
        out.text += ']';
    } else if constexpr (is_text_map<T>::value) {
        out.text += '{';
        bool first = true;
        for (const auto& [key, element] : value) {
            if (out.over()) return;
            if (!first) out.text += ',';
            first = false;
            write_json_string(out, key);
            out.text += ':';
            write_json(out, element);
        }
        out.text += '}';
    } else if constexpr (boost::describe::has_describe_members<T>::value) {
        using Fields = boost::describe::describe_members<T, boost::describe::mod_public>;
        out.text += '{';
        bool first = true;
        boost::mp11::mp_for_each<Fields>([&](auto field) {
            if (!first) out.text += ',';
            first = false;
            out.text += '"';
            out.text += field.name;  // field names need no escaping
            out.text += "\":";
            write_json(out, value.*field.pointer);
        });
        out.text += '}';
    } else {
        static_assert(always_false<T>, "no JSON form for this type");
    }
}

// The JSON text of `value`.
template <typename T>
std::string json_text(const T& value) {
    JsonOut out;
    write_json(out, value);
    return std::move(out.text);
}

}  // namespace vantrel::support
