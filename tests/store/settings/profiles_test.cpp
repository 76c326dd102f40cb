// The four built-in profiles: their exact texts and rule lists.
#include <gtest/gtest.h>

#include "store/profiles.h"

namespace tarnel::store {
namespace {

// Returns the first rule whose type matches byte for byte, or null when there is none. The pointer
// refers into the given rules and is valid while their list is unchanged. The tests below
// dereference it directly, so ask just for types the profile has.
const TypeRule* find_rule(const NamingRules& rules, std::string_view type) {
  for (const TypeRule& rule : rules.by_type) {
    if (rule.document_type == type) return &rule;
  }
  return nullptr;
}

TEST(Profiles, IdsNamesAndCommonShape) {
  auto profiles = builtin_profiles();
  // The loop below indexes four profiles, so a wrong count has to end the test here.
  ASSERT_EQ(profiles.size(), 4u);
  const char* ids[] = {"general", "real-estate-address", "real-estate-client", "dealership"};
  const char* names[] = {"General", "Real estate \u2014 by property address",
                         "Real estate \u2014 by client name", "Car dealership"};
  // Each count is the trade's own rules plus the nine general ones: 0 + 9, 7 + 9, 7 + 9 and 8 + 9.
  // The custom-type counts are the first summand, since each trade type has one rule.
  const size_t rule_counts[] = {9, 16, 16, 17};
  const size_t type_counts[] = {0, 7, 7, 8};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(profiles[i].id, ids[i]);
    EXPECT_EQ(profiles[i].name, names[i]);
    EXPECT_EQ(profiles[i].rules.profile, ids[i]);
    EXPECT_EQ(profiles[i].rules.default_folder, "");
    EXPECT_EQ(profiles[i].rules.finance_version, 1u);
    EXPECT_EQ(profiles[i].rules.by_type.size(), rule_counts[i]) << ids[i];
    EXPECT_EQ(profiles[i].rules.custom_types.size(), type_counts[i]) << ids[i];
    // Every profile ends with the nine general rules, unchanged.
    auto general = general_type_rules();
    // Has to hold before the next check, which steps back nine rules from the end and would
    // otherwise start before the list.
    ASSERT_GE(profiles[i].rules.by_type.size(), general.size());
    EXPECT_TRUE(std::equal(general.begin(), general.end(), profiles[i].rules.by_type.end() - 9)) << ids[i];
  }
  EXPECT_EQ(profiles[1].description,
            "One folder per property: Transactions/123_Maple_St/123_Maple_St_Smith_Purchase_Agreement.");
  EXPECT_EQ(profiles[3].description,
            "One folder per deal: Deals/Chen_2024_Sedan/Chen_2024_Sedan_Bill_of_Sale. Titles and "
            "registrations by "
            "VIN.");
  EXPECT_EQ(general_naming_rules(), profiles[0].rules);
}

TEST(Profiles, GeneralRules) {
  NamingRules general = general_naming_rules();
  EXPECT_EQ(general.default_template, "{date}_{vendor}_{description}_{document_type}");
  // A Statement has a rule of its own although it uses the default template, so the lookup finds
  // an entry instead of null.
  EXPECT_EQ(find_rule(general, "Statement")->template_, general.default_template);
  EXPECT_EQ(find_rule(general, "Quote")->template_, "{date}_{vendor}_{document_type}_{amount}");
  EXPECT_EQ(find_rule(general, "Photo")->template_, "{date}_{description}_{document_type}");
  for (const TypeRule& rule : general.by_type) EXPECT_EQ(rule.folder, "");
}

TEST(Profiles, TradeRulesAndOverrides) {
  auto profiles = builtin_profiles();
  const NamingRules& address = profiles[1].rules;
  const NamingRules& client = profiles[2].rules;
  const NamingRules& dealer = profiles[3].rules;
  // The seven trade rules come first and run parallel to the custom types: rule i is for custom
  // type i. Adding a type at another position in just one of the lists breaks this pairing.
  for (size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(address.by_type[i].folder, "Transactions\\{address}");
    EXPECT_EQ(client.by_type[i].folder, "Clients\\{client_last}");
    EXPECT_EQ(address.by_type[i].document_type, address.custom_types[i].name);
  }
  // The two real-estate profiles share their types but lead the file name with a different part:
  // the address in one, the client's last name in the other.
  EXPECT_EQ(find_rule(address, "Lease")->template_, "{address}_{client_last}_{document_type}_{date}");
  EXPECT_EQ(find_rule(client, "Lease")->template_, "{client_last}_{address}_{document_type}_{date}");
  // Some types replace the profile's usual template. A purchase agreement names the buyer and a
  // listing agreement the seller in place of the client, and a disclosure names no person.
  EXPECT_EQ(find_rule(address, "Purchase Agreement")->template_,
            "{address}_{buyer_last}_{document_type}_{date}");
  EXPECT_EQ(find_rule(client, "Listing Agreement")->template_,
            "{seller_last}_{address}_{document_type}_{date}");
  EXPECT_EQ(find_rule(address, "Disclosure")->template_, "{address}_{document_type}_{date}");
  for (size_t i = 0; i < 8; ++i) {
    const TypeRule& rule = dealer.by_type[i];
    // Titles and registrations are filed by the vehicle's VIN, while the other six types go into
    // the deal's folder by client and vehicle. The flag picks the matching template and folder
    // together.
    bool by_vin = rule.document_type == "Title" || rule.document_type == "Registration";
    EXPECT_EQ(rule.template_,
              by_vin ? "{vehicle}_{vin}_{document_type}" : "{client_last}_{vehicle}_{document_type}_{date}");
    EXPECT_EQ(rule.folder, by_vin ? "Vehicles\\{vin}" : "Deals\\{client_last}_{vehicle}");
  }
  EXPECT_EQ(dealer.custom_types[1].phrases[0], "buyer's order");
  EXPECT_EQ(address.custom_types[6].phrases,
            (std::vector<std::string>{"statement of adjustments", "closing statement", "settlement statement",
                                      "closing disclosure"}));
  // Equal but separate custom-type lists.
  EXPECT_EQ(address.custom_types, client.custom_types);
  // "address" refers to this same record, so the edit also changes what it shows and has to come
  // after the checks above. The client profile must keep its name, which a shared list would not
  // allow.
  profiles[1].rules.custom_types[0].name = "changed";
  EXPECT_EQ(profiles[2].rules.custom_types[0].name, "Purchase Agreement");
}

TEST(Profiles, OverridesMatchExactBytes) {
  std::vector<CustomType> types = {custom_type_from_phrases("Lease", {}),
                                   custom_type_from_phrases("Other", {})};
  // "lease" differs from "Lease" in case and therefore has no effect, so that type keeps the
  // common template "T". "Other" matches twice, and the earlier entry wins.
  const TemplateOverride overrides[] = {{"lease", "lower"}, {"Other", "first"}, {"Other", "second"}};
  // Builds one rule per type in the order of the types. An override replaces the template and
  // leaves the common folder "F" as it is.
  auto rules = type_rules_for_types(types, "T", "F", overrides);
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_EQ(rules[0], (TypeRule{"Lease", "T", "F"}));
  EXPECT_EQ(rules[1], (TypeRule{"Other", "first", "F"}));
}

}  // namespace
}  // namespace tarnel::store
