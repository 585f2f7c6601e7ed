// A scripted HTTP transport for unit tests: records every request and answers from a script.
#pragma once
#include <deque>
#include <string>
#include <vector>

#include "server/http.h"

namespace qz {

struct ScriptedReply {
  int status = 200;
  Headers headers;
  std::string body;
  // When set, reading the body fails with this description after the body's bytes.
  std::optional<std::string> body_error;
  // When set, send() fails with this description (no answer).
  std::optional<std::string> no_answer;
};

class FakeTransport final : public HttpTransport {
 public:
  std::deque<ScriptedReply> replies;
  std::vector<HttpRequest> requests;

  Result<std::unique_ptr<HttpReply>> send(const HttpRequest& request) override {
    requests.push_back(request);
    if (replies.empty()) return Error{request.url + ": Connection Failed: no scripted reply"};
    ScriptedReply reply = std::move(replies.front());
    replies.pop_front();
    if (reply.no_answer) return Error{*reply.no_answer};
    return std::unique_ptr<HttpReply>(new Reply(std::move(reply)));
  }

 private:
  class Reply final : public HttpReply {
   public:
    explicit Reply(ScriptedReply r) : r_(std::move(r)) {}
    int status() const override { return r_.status; }
    const Headers& headers() const override { return r_.headers; }
    Result<std::size_t> read_body(char* buffer, std::size_t size) override {
      const std::size_t n = std::min(size, r_.body.size() - offset_);
      if (n == 0 && r_.body_error) return Error{*r_.body_error};
      r_.body.copy(buffer, n, offset_);
      offset_ += n;
      return n;
    }

   private:
    ScriptedReply r_;
    std::size_t offset_ = 0;
  };
};

}  // namespace qz
