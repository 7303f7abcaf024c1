#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel::shell::loopback {

// Subresource integrity for the page's own scripts and style sheets: the
// browser runs a script whose element names a digest only when the bytes it
// got, from the network or from its cache, have that digest, so a copy that
// another server left in the profile's cache under our address is refused.

// "sha384-<Base64 of the SHA-384 digest of bytes>".
std::string integrity_of(std::string_view bytes);

// The same value from a digest given as 96 hexadecimal digits (as the build
// writes them); nothing when the text is not one.
std::optional<std::string> integrity_from_hex(std::string_view hex);

// The integrity value for a same-origin path ("/assets/x.js"), if known.
using IntegrityLookup = std::function<std::optional<std::string>(std::string_view path)>;

// `html` with an integrity attribute added to every script element with a src,
// and every link element that loads a style sheet or a script (rel stylesheet,
// modulepreload or preload), whose address is a path of our origin that
// `lookup` knows. Elements that already carry one are left as they are.
std::string with_integrity(std::string_view html, const IntegrityLookup& lookup);

}  // namespace vantrel::shell::loopback
