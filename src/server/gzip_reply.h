// A reply whose body came gzip-compressed ("content-encoding" gzip or x-gzip), decoded as the
// caller reads it: each read inflates only as much as the caller's buffer holds, so that what a
// body costs in memory is one compressed piece, however far it inflates.
#pragma once
#include <memory>
#include <string>

#include "server/http.h"

namespace qz {

// Whether the reply's body is to be decoded: its "content-encoding" is gzip or x-gzip (ASCII case
// ignored, white space around it allowed).
bool is_gzip_encoded(const HttpReply& reply);

// The reply with its body decoded: every gzip member of it, one after another. After the last
// member, what follows (bytes that do not begin a gzip member) is read and dropped, up to 4 KiB.
// Error of a read: the raw body's read error, or url + ": Bad Encoding: " + what is wrong with the
// compressed data (damaged, cut short, more than 4 KiB after it, or more than 1 MiB of it in a row
// that decodes to nothing).
std::unique_ptr<HttpReply> decode_gzip(std::unique_ptr<HttpReply> raw, std::string url);

}  // namespace qz
