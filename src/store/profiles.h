// The four built-in naming profiles: complete naming configurations for
// everyday documents and for trades whose documents are named after a
// property, a client or a vehicle. Fixed data, built afresh on every call
// and owned by the caller. The rules of "general" are also the default
// naming configuration of the settings.
//
// Folder rules keep "\" between levels, as the naming files and the page
// show them; the folder-rule evaluation reads "\" and "/" alike.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/naming_rules.h"

namespace tarnel::store {

struct Profile {
  std::string id;  // "general", "real-estate-address", "real-estate-client", "dealership"
  std::string name;
  std::string description;
  NamingRules rules;  // rules.profile == id, empty default folder, finance version 1
  bool operator==(const Profile&) const = default;
};

// The four profiles in the order general, real-estate-address,
// real-estate-client, dealership.
std::vector<Profile> builtin_profiles();

// The rules of the profile "general": the default naming configuration.
NamingRules general_naming_rules();

// A rule for `document_type` with `template_text` and an empty folder.
TypeRule new_type_rule(std::string_view document_type, std::string_view template_text);

// The nine rules of the general profile (Invoice ... Photo), folders empty.
std::vector<TypeRule> general_type_rules();

// One rule per custom type, in order: the type's name, the template of the
// first override whose name equals it byte for byte (else `template_text`),
// and `folder`.
using TemplateOverride = std::pair<std::string_view, std::string_view>;
std::vector<TypeRule> type_rules_for_types(std::span<const CustomType> types, std::string_view template_text,
                                           std::string_view folder,
                                           std::span<const TemplateOverride> overrides);

// Copies of the entries of `first` followed by those of `second`.
std::vector<TypeRule> concat_type_rules(const std::vector<TypeRule>& first,
                                        const std::vector<TypeRule>& second);

}  // namespace tarnel::store
