/*
 * Builds the JSON body for one crash entry, posts it and sorts the result into three outcomes.
 * assemble_crash_report supplies the kind, the report text and the optional dump, and crash_body
 * adds the remaining facts. A failure that carries no HTTP status becomes Unreachable, one with a
 * status becomes Rejected.
 */
#include "crash/crash_upload.h"

#include "build_config.h"
#include "crash/assemble.h"
#include "server/server_message.h"

namespace qz {
namespace {

// The id of a report the server took: the string member "id" of a JSON object body.
std::string report_id(HttpReply& reply) {
  auto body = read_json_reply(reply);
  // The server has already taken the report by now, so a body of the wrong shape costs only the id
  // and does not turn success into failure.
  if (!body.has_value() || !body->is_object()) return "";
  const auto id = body->find("id");
  return id != body->end() && id->is_string() ? id->get<std::string>() : "";
}

nlohmann::json crash_body(CrashPayload payload, const CrashFiles& entry,
                          const std::string& game_version, const std::string& client_digest,
                          std::optional<std::uint32_t> exit_code) {
  // nlohmann::json keeps object members sorted by name, so the order of the assignments below does
  // not decide the order sent.
  nlohmann::json body = nlohmann::json::object();
  body["client_sha256"] = client_digest;
  body["crashed_at"] = entry.number;
  // The member is left out when there is no dump, whereas exit_code is written either way, as null
  // when unknown.
  if (payload.dump_gz) body["dump_gz"] = std::move(*payload.dump_gz);
  body["exit_code"] = exit_code ? nlohmann::json(*exit_code) : nlohmann::json(nullptr);
  body["game_version"] = game_version;
  body["kind"] = std::move(payload.kind);
  body["launcher_version"] = build::LAUNCHER_VERSION;
  body["report"] = std::move(payload.report);
  return body;
}

}  // namespace

UploadOutcome send_crash_report(ApiClient& api, const std::string& authorization,
                                const CrashFiles& entry, const std::string& game_version,
                                const std::string& client_digest,
                                std::optional<std::uint32_t> exit_code) {
  nlohmann::json body = crash_body(assemble_crash_report(entry, game_version, exit_code), entry,
                                   game_version, client_digest, exit_code);
  ApiRequest request = api.api_request(RequestKind::CrashReport);
  set_header(request.http.headers, "Authorization", authorization);
  auto sent = api.send_with_json(std::move(request), body);
  if (sent.has_value()) return {UploadOutcome::Kind::Sent, report_id(**sent)};
  RequestFailure failure = std::move(sent).error();
  // The lines below read the status, so a failure without one has to leave here.
  if (!failure.status) return {UploadOutcome::Kind::Unreachable, cant_reach_text(failure)};
  std::string reason = server_message(failure).value_or("");
  // A missing message and an empty one both end here; status 413 then reads "the server said no
  // (error 413)".
  if (reason.empty()) reason = "the server said no (error " + std::to_string(*failure.status) + ")";
  return {UploadOutcome::Kind::Rejected, std::move(reason)};
}

}  // namespace qz
