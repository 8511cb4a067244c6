// The CBOR reader of snapshot and replay files refuses a document nested
// past its limit instead of recursing until the stack runs out.
#include "frontend/cbor_document.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/replay_file.h"
#include "frontend/snapshot_file.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Arrays of one element inside each other, around the number 0.
Bytes NestedArrays(int depth) {
  Bytes bytes(depth, 0x81);
  bytes.push_back(0x00);
  return bytes;
}

Bytes WithMagic(std::string_view magic, const Bytes& body) {
  Bytes bytes(magic.size() + body.size());
  std::copy(magic.begin(), magic.end(), bytes.begin());
  std::copy(body.begin(), body.end(), bytes.begin() + magic.size());
  return bytes;
}

TEST(CborDocumentTest, ReadsWhatTheLibraryWrites) {
  const nlohmann::json doc = {
      {"Version", 3}, {"Machine", {{"cpu", {{"Reg", {1, 2, 3}}}}}}, {"Bytes", nlohmann::json::binary({7, 8})}};
  EXPECT_EQ(ParseCborDocument(nlohmann::json::to_cbor(doc)), doc);
}

TEST(CborDocumentTest, NestingUpToTheLimitIsRead) {
  EXPECT_TRUE(ParseCborDocument(NestedArrays(CborNestingLimit)));
  EXPECT_FALSE(ParseCborDocument(NestedArrays(CborNestingLimit + 1)));
}

// A map or array declaring more entries than a container can hold: the
// library's builder throws for it even when asked not to.
const Bytes HugeMap = {0xBB, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE};
const Bytes HugeArray = {0x9B, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE};

TEST(CborDocumentTest, DamagedDocumentsAreRefused) {
  for (const Bytes& bytes :
       {Bytes{}, Bytes{0x82, 0x00}, Bytes{0x00, 0x00}, Bytes{0xFF}, Bytes{0xA1, 0x61}, HugeMap, HugeArray})
    EXPECT_FALSE(ParseCborDocument(bytes)) << bytes.size() << " bytes";
}

// 100,000 nested arrays overflowed the stack of the library's reader.
TEST(CborDocumentTest, DeeplyNestedOrHugeFilesAreRefusedAsDamaged) {
  for (const Bytes& body : {NestedArrays(100000), HugeMap, HugeArray}) {
    std::string error;
    EXPECT_FALSE(DecodeSnapshot(WithMagic(SnapshotMagic, body), error));
    EXPECT_EQ(error, "it is damaged or cut short");
    error.clear();
    EXPECT_FALSE(DecodeReplay(WithMagic(ReplayMagic, body), error));
    EXPECT_EQ(error, "it is damaged or cut short");
  }
}

}  // namespace
