/*
 * The system source reads a walk root's metadata through the link-following metadata call.
 */
#include "platform/folder_listing.hpp"

namespace vantrel::platform {

std::expected<Metadata, std::string> SystemListingSource::root_metadata(std::string_view path) {
    return metadata(path);
}

}  // namespace vantrel::platform
