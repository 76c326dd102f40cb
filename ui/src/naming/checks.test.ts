import { describe, expect, it } from "vitest";
import type { NamingRules } from "../backend/types";
import {
  add_company_name,
  check_folder_template,
  check_name_template,
  doc_type_suggestions,
  insert_detail,
  naming_problems,
  same_value,
  split_phrases,
  without_entry,
} from "./checks";

const KNOWN = new Set(["date", "year", "vendor", "document_type", "address", "client_last", "vehicle"]);

describe("check_name_template", () => {
  it.each([
    ["{date}_{vendor}", null],
    ["{date", "Unclosed “{”."],
    ["{date}}", "Unmatched “}”."],
    ["{date}_x}", "Unmatched “}”."],
    ["a}b{date}", null],
    ["invoice", "Add at least one detail."],
    ["", "Add at least one detail."],
    ["{Date}", "Unknown detail {Date}."],
    ["{ date }", "Unknown detail { date }."],
    ["{}", "Unknown detail {}."],
    // The first problem in scanning order wins.
    ["{dte}_{date", "Unknown detail {dte}."],
  ])("%j → %j", (text, message) => {
    expect(check_name_template(text, KNOWN)).toBe(message);
  });
});

describe("check_folder_template", () => {
  it.each([
    ["", null],
    ["   ", null],
    ["\\\\server\\share", "Network paths aren't supported yet."],
    ["//srv/share", "Network paths aren't supported yet."],
    ["  //srv/share", "Network paths aren't supported yet."],
    ["/", "Can't move files to the top of a drive."],
    ["\\", "Can't move files to the top of a drive."],
    [" / ", "Can't move files to the top of a drive."],
    ["a\\b\\c\\d\\e\\f", "At most 5 folder levels."],
    ["/home/u/a/b/c", null],
    ["/home/u/a/b/c/d", "At most 5 folder levels."],
    ["Taxes/{year}", null],
    ["Taxes\\{year}", null],
    ["Taxes/../x", "“.” and “..” aren't allowed."],
    ["Taxes/.../x", "“.” and “..” aren't allowed."],
    ["Deals/{client_last}_{vehicel}", "Unknown detail {vehicel}."],
    // A colon is the back end's to refuse when the rules are saved.
    ["C:\\Taxes", null],
    ["C:", null],
    ["a/b/c/d/e/{x}", "At most 5 folder levels."],
    ["Taxes/{yaer/x", null],
  ])("%j → %j", (text, message) => {
    expect(check_folder_template(text, KNOWN)).toBe(message);
  });
});

describe("insert_detail", () => {
  it.each([
    ["{date}", 6, 6, "_", "{date}_{vendor}"],
    ["{date}_", 7, 7, "_", "{date}_{vendor}"],
    ["{date}-", 7, 7, "_", "{date}-{vendor}"],
    ["{date} ", 7, 7, "_", "{date} {vendor}"],
    ["", 0, 0, "_", "{vendor}"],
    ["Transactions", 12, 12, "/", "Transactions/{vendor}"],
    ["Transactions/", 13, 13, "/", "Transactions/{vendor}"],
    ["Transactions\\", 13, 13, "/", "Transactions\\{vendor}"],
    // A selected range is replaced; the separator follows the text before it.
    ["{date}_{year}_x", 7, 13, "_", "{date}_{vendor}_x"],
    ["ab{year}", 2, 8, "_", "ab_{vendor}"],
  ])("%j at [%i, %i) → %j", (value, start, end, sep, result) => {
    expect(insert_detail(value, start, end, "vendor", sep)).toBe(result);
  });
});

describe("split_phrases", () => {
  it.each([
    ["abc,", ["abc"]],
    ["abc, d", ["abc", "d"]],
    ["abc,d", ["abc", "d"]],
    ["Kaufvertrag，Übergabe", ["Kaufvertrag", "Übergabe"]],
    ["売買契約書、重要事項", ["売買契約書", "重要事項"]],
    [" , ,", []],
  ])("%j → %j", (text, phrases) => {
    expect(split_phrases(text)).toEqual(phrases);
  });
});

function rules(over: Partial<NamingRules> = {}): NamingRules {
  return {
    profile: "general",
    defaultTemplate: "{date}_{vendor}",
    defaultFolder: "",
    byType: [],
    customTypes: [],
    financeVersion: 1,
    ...over,
  };
}

describe("naming_problems", () => {
  it("lists the problems in order: default pattern, default folder, rules, custom types", () => {
    const r = rules({
      defaultTemplate: "{dte}",
      defaultFolder: "..",
      byType: [
        { documentType: "  ", template: "{nothing}", folder: "" },
        { documentType: "Invoice ", template: "{date}", folder: "{bad}" },
        { documentType: "Receipt", template: "plain", folder: "{bad}" },
      ],
      customTypes: [
        { name: " ", phrases: [] },
        { name: "Deed", phrases: ["abc", " ab "] },
        { name: "Lease", phrases: ["abc", "abcdef"] },
      ],
    });
    expect(naming_problems(r, KNOWN)).toEqual([
      "Default pattern: Unknown detail {dte}.",
      "Default folder: “.” and “..” aren't allowed.",
      "A rule is missing its document type.",
      "Invoice : Unknown detail {bad}.",
      "Receipt: Add at least one detail.",
      "A custom document type is missing its name.",
      "Deed: add at least one phrase of 4+ characters.",
    ]);
  });

  it("a rule added from a failing default pattern repeats its problem under the rule's type", () => {
    const r = rules({ defaultTemplate: "{date", byType: [{ documentType: "Bill", template: "{date", folder: "" }] });
    expect(naming_problems(r, KNOWN)).toEqual(["Default pattern: Unclosed “{”.", "Bill: Unclosed “{”."]);
  });

  it("lists nothing while no detail is known", () => {
    expect(naming_problems(rules({ defaultTemplate: "{" }), new Set())).toEqual([]);
  });
});

describe("same_value (dirty)", () => {
  it("compares structure, not key order", () => {
    const saved = rules({ byType: [{ documentType: "Invoice", template: "{date}", folder: "" }] });
    const reordered = JSON.parse(
      '{"financeVersion":1,"customTypes":[],"byType":[{"folder":"","template":"{date}","documentType":"Invoice"}],"defaultFolder":"","defaultTemplate":"{date}_{vendor}","profile":"general"}',
    );
    expect(same_value(saved, reordered)).toBe(true);
    const edited = structuredClone(saved);
    edited.byType[0].template = "{date}_{year}";
    expect(same_value(saved, edited)).toBe(false);
    edited.byType[0].template = "{date}";
    expect(same_value(saved, edited)).toBe(true);
    expect(same_value(saved, { ...saved, extra: 1 })).toBe(false);
    expect(same_value([1, 2], [2, 1])).toBe(false);
    expect(same_value({ a: [] }, { a: {} })).toBe(false);
  });
});

describe("add_company_name and without_entry", () => {
  const list = [
    { found: "ACME Corp", name: "Acme" },
    { found: "Royal Bank of Canada", name: "RBC" },
  ];

  it("replaces an entry found in other letter case or with blanks, and puts it last", () => {
    expect(add_company_name(list, "  acme corp ", " ACME ")).toEqual([
      { found: "Royal Bank of Canada", name: "RBC" },
      { found: "acme corp", name: "ACME" },
    ]);
    expect(add_company_name([{ found: " Telus ", name: "T" }], "TELUS", "Telus")).toEqual([{ found: "TELUS", name: "Telus" }]);
  });

  it.each([
    ["   ", "Acme"],
    ["Acme", " "],
    ["", ""],
  ])("blank %j or %j does nothing", (found, name) => {
    expect(add_company_name(list, found, name)).toBeNull();
  });

  it("removes the entry shown, also after the list changed under it", () => {
    expect(without_entry(list, list, 0)).toEqual([list[1]]);
    // An earlier removal of the first entry moved the second up.
    expect(without_entry([list[1]], list, 1)).toEqual([]);
    // Already gone: nothing else is removed.
    expect(without_entry([list[1]], list, 0)).toEqual([list[1]]);
  });
});

describe("doc_type_suggestions", () => {
  it("puts custom names first, without blanks or repeats", () => {
    const r = rules({
      customTypes: [
        { name: "Invoice", phrases: [] },
        { name: "", phrases: [] },
        { name: "Deed", phrases: [] },
        { name: "Invoice", phrases: [] },
      ],
    });
    const list = doc_type_suggestions(r);
    expect(list.slice(0, 3)).toEqual(["Invoice", "Deed", "Receipt"]);
    expect(list.filter((t) => t === "Invoice")).toHaveLength(1);
    expect(list.at(-1)).toBe("Photo");
  });
});
