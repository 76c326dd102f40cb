// The built-in profiles' data and their assembly. Every text here reaches
// the page and the naming files word for word.
#include "store/profiles.h"

#include <array>

namespace tarnel::store {
namespace {

// Builds four naming profiles from literal tables. A trade's custom types come first,
// type_rules_for_types turns each type into a rule by its name, concat_type_rules puts the general
// rules behind them, and make_profile packs the pieces into one record. The type names therefore
// tie the tables together: override entries and the title and registration patch find their rule
// by exact text. There is no shared mutable state, but builtin_profiles must derive its rules from
// a type list before it moves that list away.
constexpr std::string_view kAmountTemplate = "{date}_{vendor}_{document_type}_{amount}";
// Serves both as the general profile's default template and as the rule text for statements, pay
// stubs and payslips, so an edit here changes both.
constexpr std::string_view kDescriptionTemplate = "{date}_{vendor}_{description}_{document_type}";

// Both members are views. The phrase list does not own its array, so a row may be used during the
// call it is written in but must not be stored.
struct TypeRow {
  std::string_view name;
  std::initializer_list<std::string_view> phrases;
};

// The result owns its texts: CustomType holds strings, so nothing in it points back into the rows
// once this returns. Types keep the order of the rows, which later becomes the order of the rules.
std::vector<CustomType> build_types(std::initializer_list<TypeRow> rows) {
  std::vector<CustomType> types;
  types.reserve(rows.size());
  for (const TypeRow& row : rows) {
    std::vector<std::string_view> phrases(row.phrases);
    types.push_back(custom_type_from_phrases(row.name, phrases));
  }
  return types;
}

// "Purchase Agreement", "Listing Agreement" and "Lease" are repeated in the override tables of
// builtin_profiles. Renaming one only here raises no error; its rule just falls back to the shared
// template.
std::vector<CustomType> real_estate_custom_types() {
  return build_types({
      {"Purchase Agreement",
       {"agreement of purchase and sale", "purchase and sale agreement", "purchase agreement",
        "offer to purchase"}},
      {"Listing Agreement", {"listing agreement", "exclusive right to sell", "listing contract"}},
      {"Lease",
       {"lease agreement", "residential tenancy agreement", "rental agreement", "residential lease"}},
      {"Disclosure",
       {"property disclosure", "disclosure statement", "seller disclosure", "condition disclosure"}},
      {"Inspection Report", {"home inspection", "inspection report"}},
      {"Amendment", {"amendment to agreement", "addendum", "amendment"}},
      {"Closing Statement",
       {"statement of adjustments", "closing statement", "settlement statement", "closing disclosure"}},
  });
}

// builtin_profiles looks for "Title" and "Registration" by these exact names to give them a folder
// per vehicle, so rename them in both places.
std::vector<CustomType> dealership_custom_types() {
  return build_types({
      {"Bill of Sale", {"bill of sale"}},
      {"Buyers Order",
       {"buyer's order", "buyers order", "retail purchase agreement", "vehicle purchase agreement",
        "motor vehicle purchase agreement"}},
      {"Title", {"certificate of title", "title application"}},
      {"Registration", {"vehicle registration", "certificate of registration", "vehicle permit"}},
      {"Credit Application", {"credit application", "finance application"}},
      {"Trade-In Appraisal", {"trade-in appraisal", "trade appraisal", "trade-in evaluation"}},
      {"Warranty", {"extended warranty", "service contract", "warranty registration"}},
      {"Odometer Statement", {"odometer disclosure", "odometer statement"}},
  });
}

// The id goes into both the profile and its rules, so the two cannot differ. The default folder is
// not set and stays empty. The lists are taken by value, which lets a caller copy a list it still
// needs and move one it is done with.
Profile make_profile(std::string_view id, std::string_view name, std::string_view description,
                     std::string_view default_template, std::vector<TypeRule> by_type,
                     std::vector<CustomType> custom_types) {
  Profile p;
  p.id = id;
  p.name = name;
  p.description = description;
  p.rules.profile = id;
  p.rules.default_template = default_template;
  p.rules.by_type = std::move(by_type);
  p.rules.custom_types = std::move(custom_types);
  // The struct's own default is 0, which is also what a record without the key reads as, so
  // built-in rules have to set 1 explicitly.
  p.rules.finance_version = 1;
  return p;
}

Profile general_profile() {
  return make_profile(
      "general", "General",
      "Bills, statements, receipts, and everyday documents. Date first. Files stay where they are.",
      kDescriptionTemplate, general_type_rules(), {});
}

}  // namespace

TypeRule new_type_rule(std::string_view document_type, std::string_view template_text) {
  return TypeRule{std::string(document_type), std::string(template_text), {}};
}

// Used alone by the general profile and appended to the rules of the other three, so a change here
// reaches all four profiles.
std::vector<TypeRule> general_type_rules() {
  return {
      new_type_rule("Invoice", kAmountTemplate),
      new_type_rule("Receipt", kAmountTemplate),
      new_type_rule("Bill", kAmountTemplate),
      new_type_rule("Quote", kAmountTemplate),
      new_type_rule("Estimate", kAmountTemplate),
      new_type_rule("Statement", kDescriptionTemplate),
      new_type_rule("Pay Stub", kDescriptionTemplate),
      new_type_rule("Payslip", kDescriptionTemplate),
      new_type_rule("Photo", "{date}_{description}_{document_type}"),
  };
}

// With the address overrides, "Lease" matches the third entry and gets
// "{address}_{client_last}_{document_type}_{date}", while "Disclosure" matches none and keeps
// `template_text`. An override replaces the template only, never the folder, and one that names no
// listed type has no effect.
std::vector<TypeRule> type_rules_for_types(std::span<const CustomType> types, std::string_view template_text,
                                           std::string_view folder,
                                           std::span<const TemplateOverride> overrides) {
  std::vector<TypeRule> rules;
  rules.reserve(types.size());
  for (const CustomType& type : types) {
    std::string_view chosen = template_text;
    for (const auto& [name, override_template] : overrides) {
      if (name == type.name) {
        chosen = override_template;
        break;
      }
    }
    rules.push_back(TypeRule{type.name, std::string(chosen), std::string(folder)});
  }
  return rules;
}

// Duplicates are kept and the order is preserved, so a trade's own rules stand before the general
// ones. Seven real estate rules and nine general ones give sixteen.
std::vector<TypeRule> concat_type_rules(const std::vector<TypeRule>& first,
                                        const std::vector<TypeRule>& second) {
  std::vector<TypeRule> all;
  all.reserve(first.size() + second.size());
  all.insert(all.end(), first.begin(), first.end());
  all.insert(all.end(), second.begin(), second.end());
  return all;
}

std::vector<Profile> builtin_profiles() {
  std::vector<CustomType> real_estate = real_estate_custom_types();
  std::vector<CustomType> dealership = dealership_custom_types();

  std::vector<TypeRule> dealership_rules = type_rules_for_types(
      dealership, "{client_last}_{vehicle}_{document_type}_{date}", R"(Deals\{client_last}_{vehicle})", {});
  // Overrides cannot change a folder, so these two rules are patched after the build. "Title"
  // moves from the deal folder to Vehicles\{vin}, while "Warranty", for example, keeps the deal
  // folder and the shared template.
  for (TypeRule& rule : dealership_rules) {
    if (rule.document_type == "Registration" || rule.document_type == "Title") {
      rule.template_ = "{vehicle}_{vin}_{document_type}";
      rule.folder = R"(Vehicles\{vin})";
    }
  }

  const std::array<TemplateOverride, 3> address_overrides = {{
      {"Purchase Agreement", "{address}_{buyer_last}_{document_type}_{date}"},
      {"Listing Agreement", "{address}_{seller_last}_{document_type}_{date}"},
      {"Lease", "{address}_{client_last}_{document_type}_{date}"},
  }};
  // "Lease" needs no entry here, because the shared client template already starts with
  // {client_last}.
  const std::array<TemplateOverride, 2> client_overrides = {{
      {"Purchase Agreement", "{buyer_last}_{address}_{document_type}_{date}"},
      {"Listing Agreement", "{seller_last}_{address}_{document_type}_{date}"},
  }};

  // Every rule list is built before a custom-type list is moved into its
  // profile: arguments of one call may be evaluated in any order.
  std::vector<TypeRule> address_rules =
      concat_type_rules(type_rules_for_types(real_estate, "{address}_{document_type}_{date}",
                                             R"(Transactions\{address})", address_overrides),
                        general_type_rules());
  // Second and last reading of real_estate for rules; the list has to be intact up to this point.
  std::vector<TypeRule> client_rules =
      concat_type_rules(type_rules_for_types(real_estate, "{client_last}_{address}_{document_type}_{date}",
                                             R"(Clients\{client_last})", client_overrides),
                        general_type_rules());

  std::vector<Profile> profiles;
  profiles.reserve(4);
  profiles.push_back(general_profile());
  // real_estate is copied here, not moved, because the client profile below still needs it.
  profiles.push_back(make_profile(
      "real-estate-address", "Real estate \u2014 by property address",
      R"(One folder per property: Transactions/123_Maple_St/123_Maple_St_Smith_Purchase_Agreement.)",
      "{address}_{document_type}_{date}", std::move(address_rules), real_estate));
  profiles.push_back(make_profile(
      "real-estate-client", "Real estate \u2014 by client name",
      R"(One folder per client, for agents working several properties per client: Clients/Smith/Smith_123_Maple_St_Purchase_Agreement.)",
      "{client_last}_{address}_{document_type}_{date}", std::move(client_rules), std::move(real_estate)));
  // dealership may be moved in the same call because dealership_rules holds its own copies of the
  // type names, so the order in which the arguments are evaluated does not matter.
  profiles.push_back(make_profile(
      "dealership", "Car dealership",
      R"(One folder per deal: Deals/Chen_2024_Sedan/Chen_2024_Sedan_Bill_of_Sale. Titles and registrations by VIN.)",
      "{client_last}_{vehicle}_{document_type}_{date}",
      concat_type_rules(dealership_rules, general_type_rules()), std::move(dealership)));
  return profiles;
}

// Built alone: every settings read takes its defaults from here, and the
// other three profiles would be built only to be dropped.
NamingRules general_naming_rules() {
  // The rules are moved out of the temporary profile before it is destroyed at the end of the
  // statement, so the lists are not copied.
  return std::move(general_profile().rules);
}

}  // namespace tarnel::store
