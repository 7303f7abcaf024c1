#pragma once

#include <vector>

#include "shell/window.hpp"

namespace vantrel::shell {

// A JSON array of records, each written by the to_json of its own module
// (found beside the record's type), in list order.
template <typename Record>
Json json_list(const std::vector<Record>& records) {
    Json list = Json::array();
    for (const Record& record : records) list.push_back(to_json(record));
    return list;
}

}  // namespace vantrel::shell
