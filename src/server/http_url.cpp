#include "server/http_url.h"

#include <vector>

namespace qz {
namespace {

bool is_scheme_char(char c, bool first) {
  const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  return letter || (!first && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
}

// Length of a leading "scheme:", or 0 when the text has none.
std::size_t scheme_length(std::string_view url) {
  for (std::size_t i = 0; i < url.size(); ++i) {
    if (url[i] == ':') return i > 0 ? i + 1 : 0;
    if (!is_scheme_char(url[i], i == 0)) return 0;
  }
  return 0;
}

std::string_view without_fragment(std::string_view url) {
  return url.substr(0, url.find('#'));
}

// Removes "." and ".." segments from an absolute path (RFC 3986, 5.2.4).
std::string remove_dot_segments(std::string_view path) {
  std::vector<std::string_view> segments;
  std::size_t start = 1;  // past the leading "/"
  bool ends_with_directory = false;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view segment = path.substr(start, end - start);
    ends_with_directory = segment == "." || segment == "..";
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
    } else if (segment != ".") {
      segments.push_back(segment);
    }
    start = end + 1;
  }
  std::string out;
  for (const auto segment : segments) out.append("/").append(segment);
  if (ends_with_directory || out.empty()) out += "/";
  return out;
}

}  // namespace

std::string resolve_url(std::string_view base, std::string_view location) {
  location = without_fragment(location);
  base = without_fragment(base);
  if (scheme_length(location) > 0) return std::string(location);
  const std::size_t scheme_end = scheme_length(base);
  if (location.starts_with("//"))
    return std::string(base.substr(0, scheme_end)) + std::string(location);

  const std::size_t authority_start = scheme_end + 2;  // past "//"
  const std::size_t path_start = std::min(base.find_first_of("/?", authority_start), base.size());
  const std::string origin(base.substr(0, path_start));
  const std::string_view base_rest = base.substr(path_start);
  const std::string_view base_path = base_rest.substr(0, base_rest.find('?'));
  if (location.empty()) return std::string(base);
  if (location.starts_with("?")) {
    return origin + (base_path.empty() ? "/" : std::string(base_path)) + std::string(location);
  }

  const std::string_view location_path = location.substr(0, location.find('?'));
  const std::string_view query = location.substr(location_path.size());
  std::string path;
  if (location.starts_with("/")) {
    path = std::string(location_path);
  } else {
    const std::size_t last_slash = base_path.rfind('/');
    const std::string_view directory =
        last_slash == std::string_view::npos ? "/" : base_path.substr(0, last_slash + 1);
    path = std::string(directory) + std::string(location_path);
  }
  return origin + remove_dot_segments(path) + std::string(query);
}

}  // namespace qz
