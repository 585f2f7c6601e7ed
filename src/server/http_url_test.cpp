#include "server/http_url.h"

#include <gtest/gtest.h>

namespace qz {
namespace {

TEST(ResolveUrl, ReadsLocationRelativeToTheRedirectedUrl) {
  const std::string base = "https://localhost:8443/files/a/b.json?x=1";
  struct Case {
    std::string location, expected;
  } cases[] = {
      {"https://other.example/next", "https://other.example/next"},
      {"//cdn.example:9/f", "https://cdn.example:9/f"},
      {"/elsewhere", "https://localhost:8443/elsewhere"},
      {"/p?q=2#frag", "https://localhost:8443/p?q=2"},
      {"c.json", "https://localhost:8443/files/a/c.json"},
      {"../up/c.json", "https://localhost:8443/files/up/c.json"},
      {"./", "https://localhost:8443/files/a/"},
      {"../../../../top", "https://localhost:8443/top"},
      {"?y=2", "https://localhost:8443/files/a/b.json?y=2"},
      {"", "https://localhost:8443/files/a/b.json?x=1"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_url(base, c.location), c.expected) << c.location;
  EXPECT_EQ(resolve_url("https://h", "x"), "https://h/x");
  EXPECT_EQ(resolve_url("https://h?q", "x/../y/"), "https://h/y/");
}

}  // namespace
}  // namespace qz
