// The naming page's own checks of patterns and folder rules, and the small
// pure steps of its editing. They mirror the back end's checks in the same
// scanning order, so the page marks a bad pattern at once and skips pointless
// calls; the back end checks everything again when the rules are saved.
import type { NamingRules, Settings } from "../backend/types";
import type { UiKey } from "../i18n/keys";
import { translate } from "../i18n/translate";

export const MAX_FOLDER_LEVELS = 5;
export const MIN_PHRASE_CHARS = 4;

// The insert picker's groups, in picker order. Only names the back end
// returns are offered; the labels shown are the back end's.
export const TEMPLATE_DETAIL_GROUPS: readonly { label: UiKey; names: readonly string[] }[] = [
  {
    label: "General",
    names: ["date", "year", "month", "document_type", "vendor", "document_number", "amount", "currency", "description", "account_last4"],
  },
  { label: "Real estate", names: ["address", "buyer", "buyer_last", "seller", "seller_last", "client", "client_last", "mls"] },
  { label: "Vehicles", names: ["vehicle", "vin", "stock_number"] },
];

export const PEOPLE_DETAILS = ["buyer", "buyer_last", "seller", "seller_last", "client", "client_last"] as const;

// Shown untranslated: they are what a rule's type is matched against.
export const BUILTIN_DOC_TYPES = [
  "Invoice",
  "Receipt",
  "Bill",
  "Quote",
  "Estimate",
  "Statement",
  "Pay Stub",
  "Payslip",
  "Payment Confirmation",
  "Order Confirmation",
  "Tax Return",
  "Tax Document",
  "Expense Report",
  "Agreement",
  "Photo",
] as const;

function unknown_detail(name: string): string {
  return translate("Unknown detail {{name}}.", { name });
}

export function check_name_template(text: string, known: ReadonlySet<string>): string | null {
  let rest = text;
  let count = 0;
  for (;;) {
    const open = rest.indexOf("{");
    if (open < 0) break;
    const close = rest.indexOf("}", open + 1);
    if (close < 0) return translate("Unclosed “{”.");
    const name = rest.slice(open + 1, close);
    if (!known.has(name)) return unknown_detail(name);
    count += 1;
    rest = rest.slice(close + 1);
  }
  if (rest.includes("}")) return translate("Unmatched “}”.");
  if (count === 0) return translate("Add at least one detail.");
  return null;
}

// On Linux a rule is relative to the watched folder, or a full path from the
// root "/" (what a drive prefix is elsewhere); levels are counted over the
// whole path, so a folder picked with Browse… under /home/u already uses two
// of the five. A colon inside a level is the back end's to refuse on saving.
export function check_folder_template(text: string, known: ReadonlySet<string>): string | null {
  const trimmed = text.trim();
  if (trimmed === "") return null;
  if (trimmed.startsWith("//") || trimmed.startsWith("\\\\")) return translate("Network paths aren't supported yet.");
  const levels = trimmed
    .split(/[\\/]/)
    .map((level) => level.trim())
    .filter((level) => level !== "");
  if (levels.length === 0) return translate("Can't move files to the top of a drive.");
  if (levels.length > MAX_FOLDER_LEVELS) return translate("At most 5 folder levels.");
  for (const level of levels) {
    if (/^\.+$/.test(level)) return translate("“.” and “..” aren't allowed.");
    for (const m of level.matchAll(/\{([^}]*)\}/g)) {
      if (!known.has(m[1])) return unknown_detail(m[1]);
    }
  }
  return null;
}

// The value after inserting the detail `name` over the selection
// [start, end): a separator keeps it apart from the text before it.
export function insert_detail(value: string, start: number, end: number, name: string, separator: string): string {
  const before = value.slice(0, start);
  const glue = before !== "" && !/[_\-\s\\/]$/.test(before) ? separator : "";
  return `${before}${glue}{${name}}${value.slice(end)}`;
}

// The phrases of a custom type as typed in one input.
export function split_phrases(text: string): string[] {
  return text
    .split(/[,，、]/)
    .map((p) => p.trim())
    .filter((p) => p !== "");
}

export function naming_problems(rules: NamingRules, known: ReadonlySet<string>): string[] {
  if (known.size === 0) return [];
  const problems: string[] = [];
  const pattern = check_name_template(rules.defaultTemplate, known);
  if (pattern) problems.push(`${translate("Default pattern")}: ${pattern}`);
  const folder = check_folder_template(rules.defaultFolder, known);
  if (folder) problems.push(`${translate("Default folder")}: ${folder}`);
  for (const rule of rules.byType) {
    if (rule.documentType.trim() === "") {
      problems.push(translate("A rule is missing its document type."));
      continue;
    }
    const message = check_name_template(rule.template, known) ?? check_folder_template(rule.folder, known);
    if (message) problems.push(`${rule.documentType}: ${message}`);
  }
  for (const type of rules.customTypes) {
    if (type.name.trim() === "") problems.push(translate("A custom document type is missing its name."));
    else if (!type.phrases.some((p) => [...p.trim()].length >= MIN_PHRASE_CHARS))
      problems.push(`${type.name}: ${translate("add at least one phrase of 4+ characters.")}`);
  }
  return problems;
}

export function uses_people_names(rules: NamingRules): boolean {
  const patterns = [rules.defaultTemplate, ...rules.byType.map((r) => r.template)];
  return patterns.some((p) => PEOPLE_DETAILS.some((name) => p.includes(`{${name}}`)));
}

export function doc_type_suggestions(rules: NamingRules): string[] {
  const names = rules.customTypes.map((t) => t.name).filter((n) => n !== "");
  return [...new Set([...names, ...BUILTIN_DOC_TYPES])];
}

// Equal as JSON values: objects by their members whatever the key order,
// lists element by element. A back end that writes its keys in another order
// than the page builds them must not leave the page "Unsaved" forever.
export function same_value(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null) return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  if (Array.isArray(a)) {
    const bs = b as unknown[];
    return a.length === bs.length && a.every((x, i) => same_value(x, bs[i]));
  }
  const ao = a as Record<string, unknown>;
  const bo = b as Record<string, unknown>;
  const keys = Object.keys(ao);
  return keys.length === Object.keys(bo).length && keys.every((k) => k in bo && same_value(ao[k], bo[k]));
}

type CompanyName = Settings["companyNames"][number];

// The list with `found` → `name` added last, replacing any entry for the
// same found text in other letter case or with blanks around it; null when
// either text is blank.
export function add_company_name(list: readonly CompanyName[], found: string, name: string): CompanyName[] | null {
  const f = found.trim();
  const n = name.trim();
  if (f === "" || n === "") return null;
  const lower = f.toLowerCase();
  return [...list.filter((e) => e.found.trim().toLowerCase() !== lower), { found: f, name: n }];
}

// `current` without the entry the user removed: the one shown at `index` of
// `shown`. The list may have changed since it was shown (a save just before),
// so the entry is looked for by its value; gone already, nothing is removed.
export function without_entry<T>(current: readonly T[], shown: readonly T[], index: number): T[] {
  const target = shown[index];
  let at = index < current.length && same_value(current[index], target) ? index : -1;
  if (at < 0) at = current.findIndex((e) => same_value(e, target));
  return at < 0 ? [...current] : current.filter((_, i) => i !== at);
}
