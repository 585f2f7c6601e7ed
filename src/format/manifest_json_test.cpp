/*
 * Pins the exact bytes that manifest_json writes and checks that parse_manifest turns them back
 * into an equal list.
 */
#include "format/manifest_json.h"

#include <gtest/gtest.h>

#include "format/strict_reader.h"

namespace qz {
namespace {

TEST(ManifestJson, CompactFormThatReadsBackAsTheSameList) {
  const std::string digest(64, 'a');
  // The second size is 2^64 - 1, the most the field holds, and must keep every digit.
  const Manifest manifest{
      "1.2 \"beta\"\n",
      {{"a/b.bin", 0, digest}, {"d\\e \xC3\xA9\x01.txt", 18446744073709551615u, digest}}};
  const std::string json = manifest_json(manifest);
  EXPECT_EQ(json, R"({"version":"1.2 \"beta\"\n","files":[{"path":"a/b.bin","size":0,"sha256":")" +
                      digest +
                      R"("},{"path":"d\\e )"
                      "\xC3\xA9"
                      R"(\u0001.txt","size":18446744073709551615,"sha256":")" +
                      digest + R"("}]})");
  const auto read = parse_manifest(json);
  ASSERT_TRUE(read.has_value()) << read.error().text;
  EXPECT_EQ(read->version, manifest.version);
  EXPECT_EQ(read->files, manifest.files);
  EXPECT_EQ(manifest_json({"7", {}}), R"({"version":"7","files":[]})");
}

}  // namespace
}  // namespace qz
