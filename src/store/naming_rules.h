// The naming configuration and the other sub-records of the settings: plain
// values that own their texts and lists. Fields are in declaration order,
// which is also the key order of the written JSON and the value order of the
// array form.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
  std::string profile;           // "profile"
  std::string default_template;  // "defaultTemplate"
  std::string default_folder;    // "defaultFolder"
  std::vector<TypeRule> by_type;            // "byType"
  std::vector<CustomType> custom_types;     // "customTypes"
  uint32_t finance_version = 0;             // "financeVersion"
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

}  // namespace tarnel::store
