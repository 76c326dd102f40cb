/*
 * Runs the extraction of buyers, sellers, clients, property addresses, vehicles and listing
 * numbers on short lists of lines, and checks the reasons, the confidence change and some of the
 * fields that come out. The helpers for role words, names, model words and VINs are checked alone
 * first, then the whole extraction is run through parties_of. Each run starts from a new
 * DocAnalysis, so no case sees what another found.
 */
#include <gtest/gtest.h>

#include "common/unicode.h"
#include "rules/parties.h"

namespace tarnel::rules {
namespace {

// Gives one lowered line for each input line at the same index, as extract_parties takes both
// lists side by side. Indexes agree, byte offsets within a line may not: lower-casing can change
// how many bytes a character takes.
std::vector<std::string> lowered(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) out.push_back(unicode::to_lower(l));
  return out;
}

struct Outcome {
  store::DocFields fields;
  std::vector<std::string> reasons;
  float delta;
};

// The confidence starts at 0, so delta is exactly what this one call added.
Outcome parties_of(const std::vector<std::string>& lines) {
  DocAnalysis a;
  float conf = 0.0f;
  extract_parties(lines, lowered(lines), a, conf);
  return {a.fields, a.reasons, conf};
}

TEST(Parties, WordsAndNames) {
  for (const char* w : {"Buyer(s)", "Purchasers", "Tenants", "Vendors", "co-buyer", "Client Name"})
    EXPECT_TRUE(party_role_of_word(w).has_value()) << w;
  EXPECT_EQ(party_role_of_word("Lessee"), PartyRole::Client);
  EXPECT_EQ(party_role_of_word("agent"), std::nullopt);
  EXPECT_EQ(clean_party_name("John Smith, Mary Smith"), "John Smith");
  // The name stops before “of the late”, and what is left still counts as a name.
  EXPECT_EQ(clean_party_name("The Estate of the late J. Doe"), "The Estate");
  EXPECT_EQ(clean_party_name("123 Main St"), std::nullopt);
  EXPECT_EQ(clean_party_name("Invoice Department"), std::nullopt);
  // Model words end at the next label, here “Year:” and below “Trim:”. A text that opens with a
  // label, like “VIN 123”, therefore gives none.
  EXPECT_EQ(vehicle_model_words("Civic LX Year: 2019"), (std::vector<std::string_view>{"Civic", "LX"}));
  EXPECT_EQ(vehicle_model_words("Civic LX Trim: Sport"), (std::vector<std::string_view>{"Civic", "LX"}));
  EXPECT_TRUE(vehicle_model_words("VIN 123").empty());
}

TEST(Parties, VinCheckDigit) {
  // The weighted sum of the characters is 311, and 311 mod 11 is 3, the ninth character. With the
  // tenth character raised from 3 to 4, at weight 9, the sum is 320 and the remainder 1, so the
  // changed VIN below fails.
  EXPECT_TRUE(vin_check_digit_ok("1HGCM82633A004352"));
  EXPECT_TRUE(vin_check_digit_ok("1M8GDM9AXKP042788"));   // remainder 10 is written X
  EXPECT_FALSE(vin_check_digit_ok("1HGCM82634A004352"));  // one digit changed
  EXPECT_FALSE(vin_check_digit_ok("1HGCM8263OA004352"));  // O is no VIN character
  // Seventeen ones pass the check digit: the weights add up to 89, and 89 mod 11 is 1. Only the
  // rule that a bare VIN needs a letter keeps such a number out.
  EXPECT_EQ(next_verified_vin(std::vector<std::string>{"x 11111111111111111 1HGCM82633A004352"}),
            std::vector<std::string>{"1HGCM82633A004352"});  // no letter: skipped
}

TEST(Parties, Details) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    // Compared whole and in order, so an extra reason fails as well as a missing one. The order is
    // not always that of the text: in “stock and MLS” the stock line comes first, but the MLS
    // reason leads.
    std::vector<std::string> reasons;
    // A second find of the same family adds nothing more: one buyer gives 0.1, and so do the
    // seller and buyer of the contract sentence together.
    float delta;
  } cases[] = {
      {"address with unit",
       {"Property Address: 12b maple avenue, unit 4"},
       {"Property address “12B Maple Ave Unit 4” from “Property Address”"},
       0.15f},
      {"unit dropped without abbreviation",
       {"Subject property: 7 Oak Way Unit 2"},
       {"Property address “7 Oak Way” from “Subject Property”"},
       0.15f},
      {"address on the next line",
       {"Premises:", "44 Elm Street"},
       {"Property address “44 Elm St” from “Premises”"},
       0.15f},
      {"no boundary, no label", {"propertyaddress 1 Main Street"}, {}, 0.0f},
      {"buyer cut at comma",
       {"Buyer(s): John Smith, Mary Smith"},
       {"Buyer “John Smith” from “Buyer(s)”"},
       0.1f},
      {"buyer on next line", {"Buyer:", "John Smith"}, {"Buyer “John Smith” from “Buyer”"}, 0.1f},
      {"buyer with digits", {"Buyer: 123 Main St"}, {}, 0.0f},
      {"estate", {"Seller: The Estate of the late J. Doe"}, {"Seller “The Estate” from “Seller”"}, 0.1f},
      {"contract sentence",
       {"This agreement is made between Jane Doe (the “Seller”) and John Roe (the “Buyer”)"},
       {"Seller “Jane Doe” from the parties named in the contract",
        "Buyer “John Roe” from the parties named in the contract"},
       0.1f},
      {"first buyer wins", {"Buyer: Ann Lee", "Buyer: Bob Ray"}, {"Buyer “Ann Lee” from “Buyer”"}, 0.1f},
      {"language labels",
       {"Käufer: Hans Meier", "买方：张三公司"},
       {"Buyer “Hans Meier” from “Käufer”"},
       0.1f},
      {"CJK label",
       {"买方：张三", "卖方 李四"},
       {"Buyer “张三” from “买方”", "Seller “李四” from “卖方”"},
       0.1f},
      {"labelled VIN", {"VIN: 1hgcm82633a004352"}, {"VIN 1HGCM82633A004352 from “VIN”"}, 0.1f},
      {"bare VIN", {"Serial 1HGCM82633A004352"}, {"VIN 1HGCM82633A004352 (check digit verified)"}, 0.1f},
      {"bare VIN with a wrong check digit", {"Serial 1HGCM82634A004352"}, {}, 0.0f},
      {"vehicle line",
       {"Vehicle: 2019 Honda Civic LX"},
       {"Vehicle “2019 Honda Civic LX” from “Vehicle”"},
       0.05f},
      {"vehicle parts",
       {"Year: 2019", "Make: HONDA", "Model: Civic LX Trim: Sport"},
       {"Vehicle “2019 Honda Civic LX” from Year / Make / Model"},
       0.05f},
      {"model is a label", {"Year: 2019", "Make: Honda", "Model: VIN pending"}, {}, 0.0f},
      {"stock and MLS",
       {"Stock #: a1234", "MLS® No. r2781234"},
       {"MLS number R2781234", "Stock number A1234"},
       0.1f},
      {"nothing", {"Just some text"}, {}, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome o = parties_of(c.lines);
    EXPECT_EQ(o.reasons, c.reasons);
    EXPECT_FLOAT_EQ(o.delta, c.delta);
  }
}

TEST(Parties, ClientDefaultsAndShiftedLowerCase) {
  Outcome o = parties_of({"Buyer: Ann Lee", "Seller: Bob Ray"});
  EXPECT_EQ(o.fields.client, "Ann Lee");  // copied from the buyer, no reason
  EXPECT_EQ(o.reasons.size(), 2u);
  // With no buyer, the client falls back to the seller.
  o = parties_of({"Seller: Bob Ray"});
  EXPECT_EQ(o.fields.client, "Bob Ray");
  // The Kelvin sign lower-cases to a one-byte "k": the label's end in the
  // lower line is not the same byte in the line as written.
  o = parties_of({"\u212A\u00e4ufer: Hans Meier"});
  // “käufer” ends at byte 7 of the lowered line but at byte 9 of the line as written. No buyer is
  // reported, rather than a name cut at the wrong byte.
  EXPECT_EQ(o.fields.buyer, std::nullopt);
  // The shift can also go the other way: full case mapping turns this two-byte letter into three
  // bytes, so six of them grow from 12 to 18 bytes, more than the 15 of the whole written line.
  o = parties_of({"\u0130\u0130\u0130\u0130\u0130\u0130: X"});
  EXPECT_TRUE(o.reasons.empty());
}

}  // namespace
}  // namespace tarnel::rules
