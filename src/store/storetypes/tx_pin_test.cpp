/*
 * Checks the pin's text forms case by case and round-trips it through both encodings. The text
 * cases pair each source type with its expected lock state, version-1 text, transaction text and
 * GUID, while the encoding tests check which members appear, what survives decoding and that a
 * failed decode leaves the pin unchanged.
 */
#include "store/storetypes/tx_pin.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/testing/matchers.hpp"

namespace storetypes {
namespace {

using ::core::testing::IsOk;
using store::source::SourceType;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::string_view kLegacyGuid = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";

// Every pin shares source id 3, transaction id 40 and source GUID "source-guid", which is where
// the "3:40", "40" and "source-guid" expectations come from.
SourceTxPin pin(std::int16_t type, std::string source, std::string macro) {
  SourceTxPin p;
  p.sourceType = SourceType(type);
  p.Source = std::move(source);
  p.Macro = std::move(macro);
  p.sourceId = 3;
  p.macroId = 40;
  p.sourceGuid = "source-guid";
  return p;
}

TEST(SourceTxPin, TextForms) {
  struct Case {
    std::string name;
    SourceTxPin pin;
    std::string default_macro;
    bool locked;
    std::string v1;
    std::string macro_string;
    std::string guid;
  };
  // Type 1 at "latest" with a digest, so MacroString gives the digest alone and the default
  // transaction decides the version-1 text.
  SourceTxPin cran_sha = pin(1, "cran", "latest");
  cran_sha.sha = "abc";
  SourceTxPin bioc = pin(7, "bioconductor", "2024-01-15");
  bioc.BiocVer = "3.18";
  SourceTxPin bioc_sha = bioc;
  bioc_sha.sha = "abc";
  // A non-zero LegacyBiocSource locks this pin, so its version-1 text starts with 12 instead of 3.
  SourceTxPin legacy = bioc;
  legacy.LegacyBiocSource = 12;
  SourceTxPin curated_bioc = pin(15, "curated", "");
  // Type 15 with transaction id 0 has an empty version-1 text and MacroString "0".
  curated_bioc.macroId = 0;
  SourceTxPin curated_bioc_tx = pin(15, "curated", "");
  curated_bioc_tx.BiocVer = "3.18";
  SourceTxPin internal_bioc = pin(5, "bioconductor", "x");
  internal_bioc.BiocVer = "3.18";
  // Type 5 follows the locked flag: unset, EncodeV1 gives the plain Source; set, the pin is locked
  // and gives "3:40".
  SourceTxPin internal_locked = internal_bioc;
  internal_locked.locked = true;
  // Type 2 is always locked, and MacroString takes the archived snapshot instead of the id.
  SourceTxPin archived = pin(2, "curated", "");
  archived.UseArchivedSnapshot = "2024-02-01";

  const Case cases[] = {
      {"cran at its default", cran_sha, "latest", false, "cran", "abc", "cran"},
      {"cran elsewhere", cran_sha, "2024-01-01", false, "cran:latest", "abc", "cran"},
      {"bioconductor", bioc, "latest", false, "bioconductor@3.18:2024-01-15", "2024-01-15_3.18",
       "bioconductor"},
      {"bioconductor with sha", bioc_sha, "latest", false, "bioconductor@3.18:2024-01-15",
       "2024-01-15_3.18_abc", "bioconductor"},
      {"legacy bioconductor", legacy, "latest", true, "12:40", "2024-01-15_3.18", "source-guid"},
      {"curated bioconductor without tx", curated_bioc, "latest", false, "", "0", "curated"},
      {"curated bioconductor", curated_bioc_tx, "latest", false, "3:40", "40_3.18", "source-guid"},
      {"internal bioconductor", internal_bioc, "latest", false, "bioconductor", "40", "bioconductor"},
      {"internal bioconductor locked", internal_locked, "latest", true, "3:40", "40", "source-guid"},
      {"local", pin(0, "local", ""), "latest", true, "3:40", "40", "source-guid"},
      {"curated cran archived", archived, "latest", true, "3:40", "2024-02-01", "source-guid"},
  };
  // Each case checks the four text forms of one pin under its own trace name.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.pin.Locked(), c.locked);
    EXPECT_EQ(c.pin.EncodeV1(c.default_macro), c.v1);
    EXPECT_EQ(c.pin.MacroString(), c.macro_string);
    EXPECT_EQ(c.pin.Guid(), c.guid);
  }
  EXPECT_EQ(bioc.SourceWithBiocVersion(), "bioconductor@3.18");
  EXPECT_EQ(pin(7, "bioconductor", "").SourceWithBiocVersion(), "bioconductor");

  // A locked pin's effective GUID is the legacy GUID when that one is valid.
  EXPECT_EQ(legacy.EffectiveGuid(), "source-guid");
  ASSERT_OK(legacy.LegacyBiocSourceGuid.UnmarshalJSON(fmt::format("\"{}\"", kLegacyGuid)));
  EXPECT_EQ(legacy.EffectiveGuid(), kLegacyGuid);
  EXPECT_EQ(curated_bioc_tx.EffectiveGuid(), "source-guid");
  // An unlocked pin that is not curated Bioconductor falls back to the source name.
  EXPECT_EQ(bioc.EffectiveGuid(), "bioconductor");
}

TEST(SourceTxPin, JSONForm) {
  SourceTxPin p = pin(7, "bioconductor", "2024-01-15");
  p.BiocVer = "3.18";
  // biocVersion is not encoded; after the round trip it equals BiocVer, "3.18", not "3.17".
  p.biocVersion = "3.17";
  // ResolveOnly is in no encoding, so the decoded pin keeps its own false.
  p.ResolveOnly = true;
  auto json = p.MarshalJSON();
  ASSERT_OK(json);
  // The empty optional members (timestamp, sha, base_sha, use_archived_snapshot) are absent, and
  // the unset legacy GUID encodes as an empty string.
  EXPECT_EQ(
      *json,
      R"({"source":"bioconductor","tx":"2024-01-15","bioc_version":"3.18","source_id":3,"source_name":"",)"
      R"("tx_id":40,"source_guid":"source-guid","source_type":7,"locked":false,"legacy_macro":"",)"
      R"("legacy_bioc_source":0,"legacy_bioc_source_guid":""})");

  SourceTxPin read;
  // A value present before decoding is replaced, since the decoded pin overwrites the whole
  // identity.
  read.sourceName = "replaced";
  ASSERT_OK(read.UnmarshalJSON(*json));
  EXPECT_EQ(read.biocVersion, "3.18");
  EXPECT_EQ(read.BiocVer, "3.18");
  EXPECT_EQ(read.sourceName, "");
  EXPECT_EQ(read.sourceType, SourceType::kBioconductor);
  EXPECT_FALSE(read.ResolveOnly);
  EXPECT_FALSE(read.timestamp.has_value());

  p.timestamp = timetext::Parse(timetext::Layout::kRFC3339, "2024-01-15T10:00:00+02:00").value();
  p.sha = "s";
  p.UseArchivedSnapshot = "2024-02-01";
  ASSERT_OK(p.LegacyBiocSourceGuid.UnmarshalJSON(fmt::format("\"{}\"", kLegacyGuid)));
  json = p.MarshalJSON();
  ASSERT_OK(json);
  // The timestamp keeps its +02:00 offset in the encoded text.
  EXPECT_THAT(*json, HasSubstr(R"("timestamp":"2024-01-15T10:00:00+02:00","locked":false,"sha":"s",)"));
  EXPECT_THAT(*json, HasSubstr(R"("legacy_bioc_source_guid":"6ba7b810-9dad-11d1-80b4-00c04fd430c8",)"
                               R"("use_archived_snapshot":"2024-02-01"})"));
  ASSERT_OK(read.UnmarshalJSON(*json));
  EXPECT_EQ(read.timestamp, p.timestamp);
  EXPECT_EQ(read.LegacyBiocSourceGuid, p.LegacyBiocSourceGuid);

  // A bad GUID fails the whole pin and changes nothing.
  EXPECT_THAT(read.UnmarshalJSON(R"({"source":"x","legacy_bioc_source_guid":"nope"})"), Not(IsOk()));
  EXPECT_EQ(read.Source, "bioconductor");
}

TEST(SourceTxPin, BinaryForm) {
  // Type 15 with the locked flag, base digest, timestamp and legacy GUID set, so the binary form
  // must carry them all back.
  SourceTxPin p = pin(15, "curated", "m");
  p.BiocVer = "3.18";
  p.locked = true;
  p.baseSha = "b";
  p.timestamp = timetext::Parse(timetext::Layout::kRFC3339, "2024-01-15T10:00:00Z").value();
  ASSERT_OK(p.LegacyBiocSourceGuid.UnmarshalJSON(fmt::format("\"{}\"", kLegacyGuid)));
  auto bytes = p.GobEncode();
  ASSERT_OK(bytes);
  // The record describes itself: its field names travel with the value.
  EXPECT_THAT(*bytes, HasSubstr("LegacyBiocSourceGuid"));

  SourceTxPin read;
  ASSERT_OK(read.GobDecode(*bytes));
  EXPECT_EQ(read.Source, "curated");
  EXPECT_EQ(read.Macro, "m");
  EXPECT_EQ(read.biocVersion, "3.18");
  EXPECT_EQ(read.macroId, 40u);
  EXPECT_EQ(read.sourceType, SourceType::kCuratedBioconductor);
  EXPECT_TRUE(read.locked);
  EXPECT_EQ(read.baseSha, "b");
  EXPECT_EQ(read.timestamp, p.timestamp);
  EXPECT_EQ(read.LegacyBiocSourceGuid, p.LegacyBiocSourceGuid);

  // A one-byte input that does not decode fails, and the pin decoded before stays as it was.
  EXPECT_THAT(read.GobDecode("\xff"), Not(IsOk()));
  EXPECT_EQ(read.Source, "curated");
}

}  // namespace
}  // namespace storetypes
