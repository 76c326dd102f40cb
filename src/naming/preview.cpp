/*
 * Runs one document's fields through rule choice, name rendering and folder evaluation and gathers
 * the outcome in a row, which can then be turned into JSON. The type rule found for the fields
 * supplies both template and folder rule; without one the defaults serve. Statement digits are
 * added to the local copy of the fields first, so name, notes and folder see the same values.
 * Reasons for waiting are collected as sentences and joined at the end.
 */
#include "naming/preview.h"

#include <fmt/format.h>

#include "naming/destinations.h"
#include "naming/template.h"

namespace tarnel::naming {

namespace fs = std::filesystem;
using store::DocDate;
using store::DocFields;

namespace {

// An absent text becomes an explicit null, so its key stays in the row.
nlohmann::ordered_json text_or_null(const std::optional<std::string>& s) {
  return s ? nlohmann::ordered_json(*s) : nlohmann::ordered_json(nullptr);
}

std::array<PreviewSample, 4> build_samples() {
  DocFields invoice;
  invoice.document_type = "Invoice";
  invoice.vendor = "Telus";
  invoice.document_number = "INV-1042";
  invoice.amount = "84.99";
  invoice.date = DocDate{2026, 10, 18};

  DocFields statement;
  statement.document_type = "Statement";
  statement.vendor = "RBC";
  statement.description = "Chequing";
  // No day is set, so {date} renders as "2026-10" for this sample.
  statement.date = DocDate{2026, 10, std::nullopt};

  DocFields agreement;
  agreement.document_type = "Purchase Agreement";
  agreement.amount = "650000.00";
  agreement.address = "123 Maple St";
  agreement.buyer = "John Smith and Jane Smith";
  agreement.client = agreement.buyer;
  agreement.seller = "Mary Jones";
  agreement.mls = "W1234567";
  agreement.date = DocDate{2026, 10, 12};

  DocFields sale;
  sale.document_type = "Bill of Sale";
  sale.amount = "28950.00";
  sale.buyer = "Zive Zuvu";
  sale.client = sale.buyer;
  sale.vin = "1M8GDM9AXKP042788";
  sale.vehicle = "2024 Honda Civic";
  sale.stock_number = "A1234";
  sale.date = DocDate{2026, 10, 20};

  return {{{"Sample invoice", std::move(invoice)},
           {"Sample bank statement", std::move(statement)},
           {"Sample purchase agreement", std::move(agreement)},
           {"Sample bill of sale", std::move(sale)}}};
}

}  // namespace

// ordered_json keeps insertion order, so the order of these assignments is the order of the keys.
nlohmann::ordered_json preview_row_json(const NamingPreviewRow& row) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["source"] = row.source;
  j["sample"] = row.sample;
  j["documentType"] = text_or_null(row.document_type);
  j["template"] = row.template_;
  j["name"] = text_or_null(row.name);
  j["folder"] = text_or_null(row.folder);
  j["note"] = text_or_null(row.note);
  return j;
}

const std::array<PreviewSample, 4>& preview_sample_documents() {
  // Built on the first call and shared by all later ones; a caller that wants to alter the fields
  // must copy them.
  static const std::array<PreviewSample, 4> samples = build_samples();
  return samples;
}

NamingPreviewRow preview_naming_rows(const store::NamingRules& rules, bool statement_digits,
                                     std::string source, bool sample, DocFields fields,
                                     std::string_view extension, const std::optional<fs::path>& base) {
  const store::TypeRule* rule = find_type_rule(rules, fields);
  const std::string& tmpl = rule ? rule->template_ : rules.default_template;
  // With {account_last4} in the template the digits would appear twice.
  if (statement_digits && tmpl.find("{account_last4}") == std::string::npos) append_statement_account(fields);

  std::optional<std::string> name;
  // One detail alone makes no useful name; processing would ask for review.
  if (auto rendered = render_name_template(tmpl, fields); rendered && rendered->filled > 1)
    name = join_file_name(rendered->stem, extension);

  std::vector<std::string> notes;
  const auto variables = template_variables(tmpl);
  // Only the template's first variable is checked here. For "{vendor}_{date}" without a vendor the
  // note reads "Organization not found; would wait in Review."; a name missing from the table is
  // shown as written.
  if (!variables.empty() && !template_variable_has_value(fields, variables.front())) {
    const TemplateVariable* var = find_template_variable(variables.front());
    notes.push_back(fmt::format("{} not found; would wait in Review.",
                                var ? var->label : std::string_view(variables.front())));
  }

  std::optional<std::string> folder;
  if (base) {
    const std::string& folder_rule = rule ? rule->folder : rules.default_folder;
    const Destination dest = resolve_destination(folder_rule, fields, *base);
    if (dest.kind == Destination::Kind::Refused) {
      notes.push_back(fmt::format("{} Would wait in Review.", dest.refusal));
    } else if (dest.kind == Destination::Kind::Move) {
      // With base /a/b, the folder /a/b/2026 is shown as "2026", while /a/c gives "../c" and is
      // shown as its full path. The result is empty when no relative path exists, hence the test
      // before begin() is read.
      const fs::path relative = dest.folder.lexically_relative(*base);
      const bool below = !relative.empty() && *relative.begin() != ".." && relative != ".";
      folder = below ? relative.string() : dest.folder.string();
    }
  }

  std::optional<std::string> note;
  for (const auto& n : notes) note = note ? *note + " " + n : n;

  // The fields may be moved from only here, after every step that reads them; tmpl refers into the
  // rules and is copied.
  return NamingPreviewRow{
      std::move(source), sample,         std::move(fields.document_type), tmpl, std::move(name),
      std::move(folder), std::move(note)};
}

}  // namespace tarnel::naming
