#include "server/curl_failure.h"

namespace qz {
namespace {

std::string_view kind_of(const CurlFailure& failure) {
  switch (failure.code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return "Dns Failed";
    case CURLE_COULDNT_CONNECT:
      return "Connection Failed";
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_USE_SSL_FAILED:
      return "Tls Failed";
    case CURLE_OPERATION_TIMEDOUT:
      return "Timed Out";
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_HTTP_RETURNED_ERROR:
      return failure.status_line_seen ? "Bad Header" : "Bad Status";
    case CURLE_BAD_CONTENT_ENCODING:
      return "Bad Encoding";
    case CURLE_URL_MALFORMAT:
      return "Bad Url";
    default:
      return "Network Error";
  }
}

}  // namespace

std::string describe_curl_failure(const CurlFailure& failure) {
  std::string detail(failure.detail);
  while (!detail.empty() && (detail.back() == '\n' || detail.back() == ' ')) detail.pop_back();
  if (detail.empty()) detail = curl_easy_strerror(failure.code);
  return std::string(kind_of(failure)) + ": " + detail;
}

}  // namespace qz
