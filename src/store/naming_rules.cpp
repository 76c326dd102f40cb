// Reading and writing the naming rules and the other settings sub-records.
// Each reader is written once over the JSON source and instantiated for the
// settings text (json::TextIn) and for parsed values (json::ValueIn).
#include "store/naming_rules.h"

#include <array>

#include "store/profiles.h"

namespace tarnel::store {
namespace {

using json::RecordShape;

// The order of these keys is a contract: the index that read_record hands to a reader's callback
// is a position in this list, and the switch in read_naming_rules goes by it. "byType" sits at 3
// and so reaches case 3. Moving a key or putting one in the middle means renumbering the cases as
// well.
constexpr std::array<std::string_view, 6> kNamingKeys = {"profile", "defaultTemplate", "defaultFolder",
                                                         "byType",  "customTypes",     "financeVersion"};
constexpr std::array<std::string_view, 3> kTypeRuleKeys = {"documentType", "template", "folder"};
constexpr std::array<std::string_view, 2> kCustomTypeKeys = {"name", "phrases"};
constexpr std::array<std::string_view, 2> kTrustedSenderKeys = {"organization", "documentType"};
constexpr std::array<std::string_view, 2> kCompanyNameKeys = {"found", "name"};
constexpr std::array<std::string_view, 3> kAssistantKeys = {"enabled", "allowDocumentText", "allowActions"};

// In each shape the last number is the count of bits set in the mask before it: 0b011 and 0b11
// both go with 2, and 0 with 0. Change the two together when a key is added.
constexpr RecordShape kNamingShape{"NamingRules", kNamingKeys, 0, 0};
constexpr RecordShape kTypeRuleShape{"TypeRule", kTypeRuleKeys, 0b011, 2};
constexpr RecordShape kCustomTypeShape{"CustomType", kCustomTypeKeys, 0b11, 2};
constexpr RecordShape kTrustedSenderShape{"TrustedSender", kTrustedSenderKeys, 0b11, 2};
constexpr RecordShape kCompanyNameShape{"CompanyName", kCompanyNameKeys, 0b11, 2};
constexpr RecordShape kAssistantShape{"AssistantSettings", kAssistantKeys, 0, 0};

// Hands back a Result<void> so that a callback can return it directly. When the read fails,
// TRY_ASSIGN returns before the assignment and `field` keeps what it held.
template <class In>
Result<void> read_text_into(In in, std::string& field) {
  TRY_ASSIGN(field, in.read_string("a string"));
  return {};
}

template <class In>
Result<std::vector<std::string>> read_phrases(In in) {
  return json::read_list<std::string>(in, [](In value) { return value.read_string("a string"); });
}

template <class In>
Result<std::vector<TypeRule>> read_type_rules(In in) {
  return json::read_list<TypeRule>(in, [](In value) { return read_type_rule(value); });
}

template <class In>
Result<std::vector<CustomType>> read_custom_types(In in) {
  return json::read_list<CustomType>(in, [](In value) { return read_custom_type(value); });
}

}  // namespace

// Looks in the same key list as the reader, so the position of a known key is also its case number
// in read_naming_rules: "defaultFolder" is 2 in both.
size_t naming_rules_field(std::string_view key) {
  return json::field_index(kNamingKeys, key);
}

template <class In>
Result<NamingRules> read_naming_rules(In in) {
  // Starts from the general rules, so a field whose key is absent keeps the general value instead
  // of turning empty.
  NamingRules rules = general_naming_rules();
  // The version is the one field that doesn't fall back to the general rules: a record without
  // "financeVersion" reads as 0, which keeps it distinct from one that states the general rules'
  // own number.
  rules.finance_version = 0;
  // A field that fails to read ends the function through TRY. The half-filled `rules` is local and
  // dropped, so the caller gets a whole record or the error.
  TRY(json::read_record(in, kNamingShape, [&](size_t index, In value) -> Result<void> {
    switch (index) {
      case 0:
        return read_text_into(value, rules.profile);
      case 1:
        return read_text_into(value, rules.default_template);
      case 2:
        return read_text_into(value, rules.default_folder);
      case 3: {
        // The list read replaces the general one as a whole, with no merging by document type: an
        // empty "byType" leaves no type rules.
        TRY_ASSIGN(rules.by_type, read_type_rules(value));
        return {};
      }
      case 4: {
        TRY_ASSIGN(rules.custom_types, read_custom_types(value));
        return {};
      }
      // Index 5, "financeVersion", lands here, and so would a seventh key until it gets a case of
      // its own.
      default: {
        TRY_ASSIGN(rules.finance_version, value.read_u32("u32"));
        return {};
      }
    }
  }));
  return rules;
}

template <class In>
Result<TypeRule> read_type_rule(In in) {
  TypeRule rule;
  TRY(json::read_record(in, kTypeRuleShape, [&](size_t index, In value) -> Result<void> {
    switch (index) {
      case 0:
        return read_text_into(value, rule.document_type);
      case 1:
        return read_text_into(value, rule.template_);
      // Index 2, the folder; when the key is absent the rule keeps the folder TypeRule starts
      // with.
      default:
        return read_text_into(value, rule.folder);
    }
  }));
  return rule;
}

template <class In>
Result<CustomType> read_custom_type(In in) {
  CustomType type;
  TRY(json::read_record(in, kCustomTypeShape, [&](size_t index, In value) -> Result<void> {
    // With two keys, an index other than 0 can only be "phrases".
    if (index == 0) return read_text_into(value, type.name);
    TRY_ASSIGN(type.phrases, read_phrases(value));
    return {};
  }));
  return type;
}

template <class In>
Result<TrustedSender> read_trusted_sender(In in) {
  TrustedSender sender;
  TRY(json::read_record(in, kTrustedSenderShape, [&](size_t index, In value) -> Result<void> {
    // Both arms are std::string lvalues, so the conditional yields the member itself and the text
    // is read straight into `sender`, not into a copy.
    return read_text_into(value, index == 0 ? sender.organization : sender.document_type);
  }));
  return sender;
}

template <class In>
Result<CompanyName> read_company_name(In in) {
  CompanyName name;
  TRY(json::read_record(in, kCompanyNameShape, [&](size_t index, In value) -> Result<void> {
    return read_text_into(value, index == 0 ? name.found : name.name);
  }));
  return name;
}

template <class In>
Result<AssistantSettings> read_assistant_settings(In in) {
  AssistantSettings assistant;
  TRY(json::read_record(in, kAssistantShape, [&](size_t index, In value) -> Result<void> {
    // A reference to the chosen member, so one read serves the three switches. A key that is
    // absent leaves its switch as AssistantSettings initialises it.
    bool& field = index == 0   ? assistant.enabled
                  : index == 1 ? assistant.allow_document_text
                               : assistant.allow_actions;
    TRY_ASSIGN(field, value.read_bool("a boolean"));
    return {};
  }));
  return assistant;
}

template <class In>
Result<std::vector<TrustedSender>> read_trusted_senders(In in) {
  return json::read_list<TrustedSender>(in, [](In value) { return read_trusted_sender(value); });
}

template <class In>
Result<std::vector<CompanyName>> read_company_names(In in) {
  return json::read_list<CompanyName>(in, [](In value) { return read_company_name(value); });
}

// The reader templates are defined in this source file, so other files can link only against the
// instantiations listed here. A new public reader needs a line in the macro, and a new kind of
// source needs a use of it below.
#define TARNEL_INSTANTIATE(In)                                              \
  template Result<NamingRules> read_naming_rules<In>(In);                   \
  template Result<TypeRule> read_type_rule<In>(In);                         \
  template Result<CustomType> read_custom_type<In>(In);                     \
  template Result<TrustedSender> read_trusted_sender<In>(In);               \
  template Result<CompanyName> read_company_name<In>(In);                   \
  template Result<AssistantSettings> read_assistant_settings<In>(In);       \
  template Result<std::vector<TrustedSender>> read_trusted_senders<In>(In); \
  template Result<std::vector<CompanyName>> read_company_names<In>(In);
TARNEL_INSTANTIATE(json::TextIn)
TARNEL_INSTANTIATE(json::ValueIn)
#undef TARNEL_INSTANTIATE

Result<NamingRules> naming_rules_from_value(const json::Value& value) {
  // Goes through the same template as the settings text, so a parsed value gets the same
  // fallbacks, version 0 included.
  return read_naming_rules(json::ValueIn(value));
}

// ---- writing ----

nlohmann::ordered_json naming_rules_to_json(const NamingRules& rules) {
  // Made an array up front: a default-constructed JSON value is null, so without this an empty
  // rule list would be written as null instead of [].
  nlohmann::ordered_json by_type = nlohmann::ordered_json::array();
  for (const TypeRule& rule : rules.by_type) {
    nlohmann::ordered_json item = nlohmann::ordered_json::object();
    item["documentType"] = rule.document_type;
    item["template"] = rule.template_;
    item["folder"] = rule.folder;
    by_type.push_back(std::move(item));
  }
  nlohmann::ordered_json custom = nlohmann::ordered_json::array();
  for (const CustomType& type : rules.custom_types) {
    nlohmann::ordered_json item = nlohmann::ordered_json::object();
    item["name"] = type.name;
    item["phrases"] = type.phrases;
    custom.push_back(std::move(item));
  }
  // ordered_json keeps insertion order, so the assignments below fix the order of the keys in the
  // written text. The spellings must match kNamingKeys, or the reader would not find its own
  // output.
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["profile"] = rules.profile;
  out["defaultTemplate"] = rules.default_template;
  out["defaultFolder"] = rules.default_folder;
  out["byType"] = std::move(by_type);
  out["customTypes"] = std::move(custom);
  out["financeVersion"] = rules.finance_version;
  return out;
}

// No senders gives [], not null, and the list order is kept.
nlohmann::ordered_json trusted_senders_to_json(const std::vector<TrustedSender>& senders) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const TrustedSender& sender : senders) {
    nlohmann::ordered_json item = nlohmann::ordered_json::object();
    item["organization"] = sender.organization;
    item["documentType"] = sender.document_type;
    out.push_back(std::move(item));
  }
  return out;
}

nlohmann::ordered_json company_names_to_json(const std::vector<CompanyName>& names) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const CompanyName& name : names) {
    nlohmann::ordered_json item = nlohmann::ordered_json::object();
    item["found"] = name.found;
    item["name"] = name.name;
    out.push_back(std::move(item));
  }
  return out;
}

nlohmann::ordered_json assistant_settings_to_json(const AssistantSettings& assistant) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["enabled"] = assistant.enabled;
  out["allowDocumentText"] = assistant.allow_document_text;
  out["allowActions"] = assistant.allow_actions;
  return out;
}

std::string dump_compact(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// ---- copies and builders ----

NamingRules clone_naming_rules(const NamingRules& rules) {
  // Returning by value copies the strings and lists too, so changing the result leaves `rules` as
  // it was.
  return rules;
}

std::vector<CustomType> clone_custom_types(const std::vector<CustomType>& types) {
  return types;
}

CustomType custom_type_from_phrases(std::string_view name, std::span<const std::string_view> phrases) {
  CustomType type;
  type.name = name;
  type.phrases.reserve(phrases.size());
  // Each view is copied into a string of its own, so the caller's text need not outlive the call.
  // Order, duplicates and empty phrases are kept as given.
  for (std::string_view phrase : phrases) type.phrases.emplace_back(phrase);
  return type;
}

}  // namespace tarnel::store
