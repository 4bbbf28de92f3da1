/*
 * Tests flatFields, fieldToEnvVar and intModeFromTag on hand-built descriptors and on the shared
 * OIDC test record.
 */
#include "internal/fields.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/testing/matchers.hpp"
#include "internal/test_record.hpp"

namespace gcfgenv {
namespace {

using ::testing::ElementsAre;

// With settable_only, fields that cannot be set are left out, which separates an embedded struct
// offered as a whole from the leaves beneath it.
std::vector<std::string> names(const std::vector<FlatField>& fields, bool settable_only = false) {
  std::vector<std::string> out;
  for (const FlatField& field : fields) {
    if (!settable_only || field.settable) {
      out.push_back(field.name);
    }
  }
  return out;
}

// BASEOIDC shows up in the full list but not in the settable list. Claim exists both at depth 0
// and inside the embedded base, and only the shallower one survives. The indices 1 and 2 used
// below follow the order asserted here.
TEST(FlatFieldsTest, PromotesEmbeddedFieldsUnlessShadowed) {
  const std::vector<FlatField> fields = flatFields(testing::oidcDesc());
  EXPECT_THAT(names(fields), ElementsAre("BASEOIDC", "ISSUER", "CLAIM", "CLIENTID"));
  EXPECT_THAT(names(fields, true), ElementsAre("ISSUER", "CLAIM", "CLIENTID"));

  testing::OIDCConfig oidc;
  // The write goes through locate, so it tests that the stored path reaches the member inside the
  // outer record.
  ASSERT_OK(fields[1].ops().read_ini(fields[1].locate(&oidc), "https://id", 0));
  ASSERT_OK(fields[2].ops().read_ini(fields[2].locate(&oidc), "outer", 0));
  EXPECT_EQ(oidc.Issuer, "https://id");
  EXPECT_EQ(oidc.Claim, "outer");  // the nearer field wins
  EXPECT_EQ(oidc.BaseOIDC::Claim, "");
}

struct A {
  std::string Name;
};
struct B {
  std::string Name;
};
struct Both : A, B {
  std::string Dir;
  std::string Other;
};

// The two Name fields meet at depth 1, and Dir collides with Other, which is declared as "dir" and
// so also becomes DIR, at depth 0. Every name ties, so nothing is left.
TEST(FlatFieldsTest, NamesMetTwiceAtTheSameDepthCancel) {
  static const StructDesc a = Struct<A>("A", {Field<&A::Name>("Name")});
  static const StructDesc b = Struct<B>("B", {Field<&B::Name>("Name")});
  static const StructDesc both = Struct<Both>("Both", {
                                                          Embedded<Both, A>("A", a, /*exported=*/false),
                                                          Embedded<Both, B>("B", b, /*exported=*/false),
                                                          Field<&Both::Dir>("Dir"),
                                                          Field<&Both::Other>("Other").Ini("dir"),
                                                      });
  EXPECT_THAT(names(flatFields(both)), ElementsAre());
}

TEST(FieldToEnvVarTest, DeclaredNameOrFieldNameInUpperCase) {
  EXPECT_EQ(fieldToEnvVar(FieldDesc{.name = "DataDir"}), "DATADIR");
  EXPECT_EQ(fieldToEnvVar(FieldDesc{.name = "CustomHeaders", .ini = "CustomHeader"}), "CUSTOMHEADER");
  EXPECT_EQ(fieldToEnvVar(FieldDesc{.name = "X", .ini = "data-dir,int=d"}), "DATA_DIR");
  EXPECT_EQ(fieldToEnvVar(FieldDesc{.name = "Default_Builder"}), "DEFAULT_BUILDER");
  EXPECT_EQ(fieldToEnvVar(FieldDesc{.name = "Mode", .ini = ",int=o"}), "MODE");
}

// "int=d" without a leading comma is read as a name and yields 0, and the unknown letter x adds no
// mode.
TEST(IntModeFromTagTest, ReadsTheLettersOfIntOptions) {
  const struct {
    std::string_view ini;
    IntModes want;
  } cases[] = {
      {"", 0}, {"Name", 0}, {",int=dH", kDecimal | kHexadecimal}, {"Name,other,int=o", kOctal},
      {",int=x", 0}, {",int=hod", kDecimal | kHexadecimal | kOctal}, {"int=d", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(intModeFromTag(FieldDesc{.name = "F", .ini = c.ini}), c.want) << c.ini;
  }
}

}  // namespace
}  // namespace gcfgenv
