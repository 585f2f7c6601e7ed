// The HTTP transport of both builds, over libcurl: HTTPS only, verified against the given roots
// alone (no TLS configuration file is read), TLS 1.2 at least, no proxy, no redirects followed,
// gzip and x-gzip bodies decoded, a fresh connection for every request. The body is read by the
// caller in pieces while the transfer goes on.
#pragma once
#include <string>
#include <string_view>

#include "server/http.h"
#include "server/trusted_roots.h"

namespace qz {

class CurlTransport final : public HttpTransport {
 public:
  // trusted_roots_pem: the PEM bundle that is the only source of trust; parsed here, once.
  // Sets up the TLS library (tls_library.h), so it is made before anything else uses the library.
  explicit CurlTransport(std::string_view trusted_roots_pem);
  ~CurlTransport() override;
  CurlTransport(const CurlTransport&) = delete;
  CurlTransport& operator=(const CurlTransport&) = delete;

  Result<std::unique_ptr<HttpReply>> send(const HttpRequest& request) override;

 private:
  bool tls_ready_;  // first: the library is set up before the roots are parsed
  TrustedRoots roots_;
};

}  // namespace qz
