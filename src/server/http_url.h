// Resolving the target of a redirect ("Location") against the URL that was redirected.
#pragma once
#include <string>
#include <string_view>

namespace qz {

// The absolute URL that location names when read relative to base (an absolute URL with an
// authority, such as https://host:port/path?query). Handles absolute URLs, "//host/..."
// (scheme kept), "/path", "?query" and relative paths with "." and ".." segments.
std::string resolve_url(std::string_view base, std::string_view location);

}  // namespace qz
