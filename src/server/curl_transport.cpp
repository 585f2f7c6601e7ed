#include "server/curl_transport.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/syserror.h"
#include "server/curl_failure.h"
#include "server/gzip_reply.h"
#include "server/tls_library.h"
#include "server/trusted_roots.h"

namespace qz {
namespace {

using Clock = std::chrono::steady_clock;

// The body is handed on in pieces of this size; the transfer pauses while this much waits.
constexpr std::size_t PIECE_SIZE = 65536;
constexpr long LONGEST_POLL_MS = 1000;

long milliseconds(std::chrono::seconds s) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(s).count());
}

// One request on its own easy handle, driven through its own multi handle so that the caller
// can read the body after the status and headers, piece by piece.
class CurlExchange final : public HttpReply {
 public:
  CurlExchange(const HttpRequest& request, const TrustedRoots& roots)
      : url_(request.url), read_timeout_(request.read_timeout) {
    easy_ = curl_easy_init();
    multi_ = curl_multi_init();
    if (request.body) body_ = *request.body;
    configure(request, roots);
  }

  ~CurlExchange() override {
    if (added_) curl_multi_remove_handle(multi_, easy_);
    if (easy_) curl_easy_cleanup(easy_);
    if (multi_) curl_multi_cleanup(multi_);
    curl_slist_free_all(header_list_);
  }

  CurlExchange(const CurlExchange&) = delete;
  CurlExchange& operator=(const CurlExchange&) = delete;

  // Starts the transfer and waits for the status and headers.
  Result<void> start() {
    if (!easy_ || !multi_ || !configured_) return Error{url_ + ": Network Error: can't set up"};
    if (curl_multi_add_handle(multi_, easy_) != CURLM_OK) {
      return Error{url_ + ": Network Error: can't start the transfer"};
    }
    added_ = true;
    auto waited = pump([this] { return headers_done_; });
    if (!waited.has_value()) return waited;
    if (!headers_done_) return Error{failure_text()};
    return ok();
  }

  int status() const override { return status_; }
  const Headers& headers() const override { return headers_; }

  Result<std::size_t> read_body(char* buffer, std::size_t size) override {
    if (buffered() == 0 && !done_ && !failure_) {
      if (paused_) {
        paused_ = false;
        curl_easy_pause(easy_, CURLPAUSE_CONT);
      }
      last_data_ = Clock::now();  // a new wait for data begins
      auto waited = pump([this] { return buffered() > 0; });
      if (!waited.has_value()) return waited.error();
    }
    if (buffered() > 0) {
      const std::size_t n = std::min(size, buffered());
      std::memcpy(buffer, buffer_.data() + offset_, n);
      offset_ += n;
      if (offset_ == buffer_.size()) {
        buffer_.clear();
        offset_ = 0;
      }
      return n;
    }
    if (failure_) return Error{*failure_};
    if (result_ != CURLE_OK) return Error{failure_text()};
    return std::size_t{0};
  }

 private:
  void set(CURLoption option, auto value) {
    if (curl_easy_setopt(easy_, option, value) != CURLE_OK) configured_ = false;
  }

  void add_header(const std::string& line) {
    curl_slist* list = curl_slist_append(header_list_, line.c_str());
    if (!list) configured_ = false;
    header_list_ = list ? list : header_list_;
  }

  void configure(const HttpRequest& request, const TrustedRoots& roots) {
    if (!easy_ || !multi_) return;
    set(CURLOPT_URL, url_.c_str());
    set(CURLOPT_PROTOCOLS_STR, "https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_ERRORBUFFER, error_buffer_);
    // Trust comes from the built-in roots alone, never from a file or store of the system: no
    // file or folder is loaded, and each new TLS context is given the roots' store.
    set(CURLOPT_CAINFO, static_cast<char*>(nullptr));
    set(CURLOPT_CAPATH, static_cast<char*>(nullptr));
    set(CURLOPT_SSL_CTX_FUNCTION, &CurlExchange::on_tls_context);
    set(CURLOPT_SSL_CTX_DATA, const_cast<TrustedRoots*>(&roots));
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    // Straight to the server, whatever the environment says about proxies.
    set(CURLOPT_PROXY, "");
    set(CURLOPT_NOPROXY, "*");
    set(CURLOPT_TCP_NODELAY, 1L);
    set(CURLOPT_FORBID_REUSE, 1L);
    set(CURLOPT_ACCEPT_ENCODING, "gzip");  // sends the header
    // The body is decoded as the caller reads it (gzip_reply.h): libcurl decodes each piece that
    // arrives whole, however far it inflates, and holds what the caller has not taken yet.
    set(CURLOPT_HTTP_CONTENT_DECODING, 0L);
    // The HTTP client's own name and version, as the server sees every request's client.
    set(CURLOPT_USERAGENT, "libcurl/" LIBCURL_VERSION);
    set(CURLOPT_BUFFERSIZE, static_cast<long>(PIECE_SIZE));
    set(CURLOPT_CONNECTTIMEOUT_MS, milliseconds(request.connect_timeout));
    if (request.total_timeout) set(CURLOPT_TIMEOUT_MS, milliseconds(*request.total_timeout));

    if (request.method == "HEAD") {
      set(CURLOPT_NOBODY, 1L);
    } else if (request.method == "GET") {
      set(CURLOPT_HTTPGET, 1L);
    } else {
      if (request.method != "POST") set(CURLOPT_CUSTOMREQUEST, request.method.c_str());
      set(CURLOPT_POST, 1L);
      set(CURLOPT_POSTFIELDS, body_.data());
      set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size()));
    }
    add_header("Accept: */*");
    add_header("Expect:");  // the body goes out at once, without waiting for "100 Continue"
    for (const auto& [name, value] : request.headers) {
      // "Name;" is how libcurl sends a header with an empty value.
      add_header(value.empty() ? name + ";" : name + ": " + value);
    }
    set(CURLOPT_HTTPHEADER, header_list_);

    set(CURLOPT_HEADERFUNCTION, &CurlExchange::on_header);
    set(CURLOPT_HEADERDATA, this);
    set(CURLOPT_WRITEFUNCTION, &CurlExchange::on_body);
    set(CURLOPT_WRITEDATA, this);
    set(CURLOPT_PREREQFUNCTION, &CurlExchange::on_connected);
    set(CURLOPT_PREREQDATA, this);
  }

  static CURLcode on_tls_context(CURL*, void* tls_context, void* roots) {
    const bool given = static_cast<const TrustedRoots*>(roots)->give_to(tls_context);
    return given ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
  }

  static int on_connected(void* self, char*, char*, int, int) {
    auto* exchange = static_cast<CurlExchange*>(self);
    exchange->connected_ = true;
    exchange->last_data_ = Clock::now();
    return CURL_PREREQFUNC_OK;
  }

  static std::size_t on_header(char* data, std::size_t, std::size_t size, void* self) {
    static_cast<CurlExchange*>(self)->take_header_line(std::string_view(data, size));
    return size;
  }

  static std::size_t on_body(char* data, std::size_t, std::size_t size, void* self) {
    auto* exchange = static_cast<CurlExchange*>(self);
    exchange->last_data_ = Clock::now();
    exchange->headers_done_ = true;
    if (exchange->buffered() >= PIECE_SIZE) {
      exchange->paused_ = true;
      return CURL_WRITEFUNC_PAUSE;  // libcurl keeps the data until the caller reads on
    }
    exchange->buffer_.append(data, size);
    return size;
  }

  void take_header_line(std::string_view line) {
    last_data_ = Clock::now();
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {  // a status line: a new response begins
      headers_.clear();
      status_line_seen_ = true;
      return;
    }
    if (line.empty()) {
      long code = 0;
      curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
      if (code >= 100 && code < 200) return;  // an interim response; the final one follows
      status_ = static_cast<int>(code);
      headers_done_ = true;
      return;
    }
    if ((line.front() == ' ' || line.front() == '\t') && !headers_.empty()) {
      headers_.back().second.append(" ").append(trim(line));
      return;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return;
    headers_.emplace_back(std::string(trim(line.substr(0, colon))),
                          std::string(trim(line.substr(colon + 1))));
  }

  static std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
  }

  std::size_t buffered() const { return buffer_.size() - offset_; }

  // The read time-out runs once the request has gone out in full: from then on, each wait for
  // data from the server may last at most that long.
  bool reading() {
    if (!connected_) return false;
    curl_off_t sent = 0;
    curl_easy_getinfo(easy_, CURLINFO_SIZE_UPLOAD_T, &sent);
    return static_cast<std::size_t>(sent) >= body_.size();
  }

  // Drives the transfer until ready() holds or the transfer ends.
  template <class Ready>
  Result<void> pump(Ready ready) {
    while (!done_ && !ready()) {
      int running = 0;
      if (curl_multi_perform(multi_, &running) != CURLM_OK) {
        return fail(url_ + ": Network Error: the transfer broke down");
      }
      int queued = 0;
      while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
        if (message->msg == CURLMSG_DONE) {
          done_ = true;
          result_ = message->data.result;
        }
      }
      if (done_ || ready()) break;
      long wait_ms = LONGEST_POLL_MS;
      if (read_timeout_ && reading()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            last_data_ + *read_timeout_ - Clock::now());
        if (left.count() <= 0) {
          return fail(url_ + ": Timed Out: no data from the server for " +
                      std::to_string(read_timeout_->count()) + " s");
        }
        wait_ms = std::min<long>(wait_ms, static_cast<long>(left.count()) + 1);
      }
      curl_multi_poll(multi_, nullptr, 0, static_cast<int>(wait_ms), nullptr);
    }
    return ok();
  }

  Result<void> fail(std::string text) {
    failure_ = text;
    return Error{std::move(text)};
  }

  std::string failure_text() const {
    long os_error = 0;
    curl_easy_getinfo(easy_, CURLINFO_OS_ERRNO, &os_error);
    const CurlFailure failure{result_, error_buffer_, status_line_seen_};
    std::string text = url_ + ": " + describe_curl_failure(failure);
    if (os_error != 0) {
      text += ": " + platform::system_error_text(static_cast<std::uint32_t>(os_error));
    }
    return text;
  }

  std::string url_;
  std::string body_;
  std::optional<std::chrono::seconds> read_timeout_;
  CURL* easy_ = nullptr;
  CURLM* multi_ = nullptr;
  curl_slist* header_list_ = nullptr;
  bool configured_ = true;
  bool added_ = false;
  char error_buffer_[CURL_ERROR_SIZE] = {};

  bool connected_ = false;
  bool status_line_seen_ = false;
  bool headers_done_ = false;
  int status_ = 0;
  Headers headers_;
  Clock::time_point last_data_ = Clock::now();

  std::string buffer_;
  std::size_t offset_ = 0;
  bool paused_ = false;
  bool done_ = false;
  CURLcode result_ = CURLE_OK;
  std::optional<std::string> failure_;
};

}  // namespace

CurlTransport::CurlTransport(std::string_view trusted_roots_pem)
    : tls_ready_(set_up_tls_library()), roots_(trusted_roots_pem) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
}

CurlTransport::~CurlTransport() {
  curl_global_cleanup();
}

Result<std::unique_ptr<HttpReply>> CurlTransport::send(const HttpRequest& request) {
  if (!request.url.starts_with("https://")) {
    return Error{request.url + ": Bad Url: only https is spoken"};
  }
  if (!tls_ready_) return Error{request.url + ": Network Error: can't set up the TLS library"};
  auto exchange = std::make_unique<CurlExchange>(request, roots_);
  auto started = exchange->start();
  if (!started.has_value()) return started.error();
  std::unique_ptr<HttpReply> reply = std::move(exchange);
  if (is_gzip_encoded(*reply)) reply = decode_gzip(std::move(reply), request.url);
  return reply;
}

}  // namespace qz
