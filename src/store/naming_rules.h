// The naming configuration and the other sub-records of the settings: plain
// values that own their texts and lists. Fields are in declaration order,
// which is also the key order of the written JSON and the value order of the
// array form.
//
// Each record is read from JSON text (inside the settings text) or from an
// already parsed value (command arguments, the naming file) by the same
// reader, a template over the two sources of common/json_reader.h; the
// readers check JSON shape only. What the values must look like (non-empty
// types, valid templates, non-blank company names) is checked by the naming
// checks and the settings validation before anything is saved.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/json_reader.h"
#include "common/result.h"

namespace tarnel::store {

// The naming rule for one document type.
struct TypeRule {
  std::string document_type;  // "documentType"
  std::string template_;      // "template"; empty: the default template
  std::string folder;         // "folder"; may be empty
  bool operator==(const TypeRule&) const = default;
};

// A document type the user defines, recognised by its phrases.
struct CustomType {
  std::string name;
  std::vector<std::string> phrases;
  bool operator==(const CustomType&) const = default;
};

struct NamingRules {
  std::string profile;                   // "profile"
  std::string default_template;          // "defaultTemplate"
  std::string default_folder;            // "defaultFolder"
  std::vector<TypeRule> by_type;         // "byType"
  std::vector<CustomType> custom_types;  // "customTypes"
  uint32_t finance_version = 0;          // "financeVersion"
  bool operator==(const NamingRules&) const = default;
};

struct TrustedSender {
  std::string organization;
  std::string document_type;  // "documentType"
  bool operator==(const TrustedSender&) const = default;
};

struct CompanyName {
  std::string found;
  std::string name;
  bool operator==(const CompanyName&) const = default;
};

struct AssistantSettings {
  bool enabled = false;
  bool allow_document_text = false;  // "allowDocumentText"
  bool allow_actions = false;        // "allowActions"
  bool operator==(const AssistantSettings&) const = default;
};

// The field index of a NamingRules member name (exact bytes): profile 0,
// defaultTemplate 1, defaultFolder 2, byType 3, customTypes 4,
// financeVersion 5; any other name 6.
size_t naming_rules_field(std::string_view key);

// ---- reading ----
// `In` is json::TextIn or json::ValueIn (the only two instantiations).
//
// NamingRules: a missing key among the first five takes the value of the
// "general" profile's rules, a missing financeVersion is 0, so that rules
// stored before the finance types existed get them at load time. The array
// form may stop early with the same defaults.
template <class In>
Result<NamingRules> read_naming_rules(In in);
// TypeRule: documentType and template required, folder empty when missing.
template <class In>
Result<TypeRule> read_type_rule(In in);
template <class In>
Result<CustomType> read_custom_type(In in);
template <class In>
Result<TrustedSender> read_trusted_sender(In in);
template <class In>
Result<CompanyName> read_company_name(In in);
// Every switch false when missing.
template <class In>
Result<AssistantSettings> read_assistant_settings(In in);
// Lists must be arrays ("a sequence").
template <class In>
Result<std::vector<TrustedSender>> read_trusted_senders(In in);
template <class In>
Result<std::vector<CompanyName>> read_company_names(In in);

// The naming configuration from a parsed value (naming preview, settings
// update, naming-file import).
Result<NamingRules> naming_rules_from_value(const json::Value& value);

// ---- writing ----
// Every key always, in declaration order. Dumped compact, these are the
// members of the settings text; the naming file dumps the rules with an
// indent of two.
nlohmann::ordered_json naming_rules_to_json(const NamingRules& rules);
nlohmann::ordered_json trusted_senders_to_json(const std::vector<TrustedSender>& senders);
nlohmann::ordered_json company_names_to_json(const std::vector<CompanyName>& names);
nlohmann::ordered_json assistant_settings_to_json(const AssistantSettings& assistant);

// A JSON value as compact text: no white space; quote, backslash and control
// characters escaped, everything else written as UTF-8 (ill-formed UTF-8 as
// U+FFFD, so the text always reads back).
std::string dump_compact(const nlohmann::ordered_json& value);

// ---- copies and builders ----

// An independent deep copy: the naming rules in effect for one file, the
// naming-file import.
NamingRules clone_naming_rules(const NamingRules& rules);
// The user's custom types, copied for the analysis of one document.
std::vector<CustomType> clone_custom_types(const std::vector<CustomType>& types);
CustomType custom_type_from_phrases(std::string_view name, std::span<const std::string_view> phrases);

}  // namespace tarnel::store
