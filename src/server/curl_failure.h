// The kind and detail of a libcurl transfer that produced no usable reply, in the launcher's
// words: "Kind: detail" (the caller puts the URL in front and the system error behind).
#pragma once
#include <curl/curl.h>

#include <string>
#include <string_view>

namespace qz {

struct CurlFailure {
  CURLcode code;
  std::string_view detail;  // libcurl's error buffer; may be empty
  bool status_line_seen;    // the server's status line had arrived
};

std::string describe_curl_failure(const CurlFailure& failure);

}  // namespace qz
