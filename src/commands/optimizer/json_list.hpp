#pragma once

#include <vector>

#include "commands/optimizer.hpp"

namespace vantrel::commands::optimizer {

// A JSON array of records, each written by its own to_json, in list order.
template <typename Record>
shell::Json json_list(const std::vector<Record>& records) {
    shell::Json list = shell::Json::array();
    for (const Record& record : records) list.push_back(to_json(record));
    return list;
}

}  // namespace vantrel::commands::optimizer
