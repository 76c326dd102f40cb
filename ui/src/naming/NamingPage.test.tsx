import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/preact";
import { afterEach, describe, expect, it } from "vitest";
import { AppRoot } from "../app/AppRoot";
import { DEFAULT_SLOTS, type Slots } from "../app/slots";
import { make_backend } from "../backend/backend";
import { BackendContext } from "../backend/context";
import { FakeBridge } from "../backend/fake";
import type { NamingPreviewRow, NamingRules, Settings } from "../backend/types";
import { apply_language } from "../i18n/language";
import { LYING, LYING_DRAWN, TANGLED, controls_confined } from "../pages/testing";
import { PageStore, StoreContext } from "../state/store";
import { NamingPage } from "./NamingPage";

afterEach(() => {
  cleanup();
  apply_language("en");
});

const slots: Slots = { ...DEFAULT_SLOTS, pages: { ...DEFAULT_SLOTS.pages, naming: NamingPage } };

// The naming page inside the real frame, so saves go through its queue and
// reloads; resolves once the page has its detail list.
async function open(fake = new FakeBridge()) {
  render(
    <BackendContext.Provider value={make_backend(fake)}>
      <AppRoot slots={slots} />
    </BackendContext.Provider>,
  );
  await waitFor(() => expect(document.querySelectorAll("nav button.nav-item")).toHaveLength(6));
  await act(() => (document.querySelectorAll("nav button.nav-item")[4] as HTMLButtonElement).click());
  await waitFor(() => expect(defaultPattern()).not.toBeNull());
  await act(() => new Promise((r) => setTimeout(r, 0)));
  return fake;
}

const defaultPattern = () => document.getElementById("tpl-default") as HTMLInputElement;
const type = (el: HTMLInputElement, value: string) => act(() => void fireEvent.input(el, { target: { value } }));
const saveBar = () => screen.getByRole("region", { name: "Save naming rules" });
const saveButton = () => screen.getByRole("button", { name: "Save naming rules" }) as HTMLButtonElement;
const row = (name: string): NamingPreviewRow => ({
  source: "scan.pdf",
  sample: false,
  documentType: "Invoice",
  template: "",
  name,
  folder: null,
  note: null,
});
const sleep = (ms: number) => act(() => new Promise((r) => setTimeout(r, ms)));

describe("NamingPage", () => {
  it("keeps the newest preview when answers arrive out of order", async () => {
    const fake = new FakeBridge();
    fake.hold("preview_naming");
    await open(fake);
    await waitFor(() => expect(fake.held("preview_naming")).toHaveLength(1));
    await type(defaultPattern(), "{vendor}_{date}");
    await waitFor(() => expect(fake.held("preview_naming")).toHaveLength(2));
    const [older, newer] = fake.held("preview_naming");
    expect((newer.args.rules as NamingRules).defaultTemplate).toBe("{vendor}_{date}");
    await act(() => newer.resolve([row("Telus_2026-10-18.pdf")]));
    await act(() => older.resolve([row("2026-10-18_Telus.pdf")]));
    const table = document.querySelector("table.preview")!;
    expect(table.textContent).toContain("Telus_2026-10-18.pdf");
    expect(table.textContent).not.toContain("2026-10-18_Telus.pdf");
    // The name wraps at its parts, as text.
    expect(table.querySelectorAll("tbody wbr").length).toBeGreaterThan(0);
  });

  it("shows the preview rows: samples translated, stays, kept names and notes", async () => {
    const fake = new FakeBridge();
    fake.data.preview = [
      { source: "Sample invoice", sample: true, documentType: "", template: "", name: null, folder: null, note: "Would wait in Review." },
      { source: "/home/u/<b>a</b>.pdf", sample: false, documentType: "Invoice", template: "", name: "x.pdf", folder: "Taxes/2026", note: null },
    ];
    await open(fake);
    await waitFor(() => expect(document.querySelectorAll("table.preview tbody tr")).toHaveLength(2));
    const [sample, recent] = [...document.querySelectorAll("table.preview tbody tr")].map((tr) =>
      [...tr.querySelectorAll("td")].map((td) => td.textContent),
    );
    expect(sample).toEqual(["Sample invoice", "—", "stays", "Not enough details; name kept" + "Would wait in Review."]);
    expect(recent).toEqual(["/home/u/<b>a</b>.pdf", "Invoice", "Taxes/2026", "x.pdf"]);
    // The type is a term of the words piece, as the layout check reads it.
    expect(document.querySelector("table.preview tbody tr:nth-child(2) td:nth-child(2) > .term")?.textContent).toBe("Invoice");
    expect(document.querySelector("table.preview b")).toBeNull();
  });

  it("translates sample names, checks' messages and back-end notes in the page's language", async () => {
    const fake = new FakeBridge();
    fake.data.settings.language = "fr";
    fake.data.preview = [{ source: "Sample invoice", sample: true, documentType: "Invoice", template: "", name: "a.pdf", folder: null, note: null }];
    await open(fake);
    await waitFor(() => expect(document.querySelector("table.preview tbody td")?.textContent).toBe("Exemple de facture"));
    await type(defaultPattern(), "{dte}");
    expect(document.querySelector(".field-error")!.textContent).toBe("Élément inconnu {dte}.");
  });

  it("shows the rules' type names in the page's language, as the preview does, and stores them as they were", async () => {
    const fake = new FakeBridge();
    fake.data.settings.language = "de";
    fake.data.settings.naming = {
      ...fake.data.settings.naming,
      byType: [
        { documentType: "Invoice", template: "{date}_{vendor}", folder: "" },
        { documentType: "Pay Stub", template: "{date}", folder: "" },
      ],
    };
    await open(fake);
    const germanSave = () => document.querySelector<HTMLButtonElement>(".savebar .actions .btn:not(.btn-quiet)")!;
    const types = () => [...document.querySelectorAll<HTMLInputElement>('.type-rules input[list="doc-types"]')].map((i) => i.value);
    await waitFor(() => expect(types()).toEqual(["Rechnung", "Gehaltsabrechnung"]));
    // Nothing changed: nothing to save, and a save would send the stored names.
    expect(germanSave().disabled).toBe(true);
    await type(document.querySelectorAll<HTMLInputElement>('.type-rules input[list="doc-types"]')[1], "Lohnabrechnung");
    expect(types()).toEqual(["Rechnung", "Lohnabrechnung"]);
    fireEvent.click(germanSave());
    await waitFor(() => expect(fake.count("update_settings")).toBe(1));
    const sent = fake.calls.find((c) => c.command === "update_settings")!.args.settings as Settings;
    expect(sent.naming.byType.map((r) => r.documentType)).toEqual(["Invoice", "Lohnabrechnung"]);
  });

  // Pay Stub and Payslip, Quote and Estimate are rules of their own: each
  // must read as its own in every language, and the suggestions speak the
  // page's language while a rule keeps the type's English key.
  it.each(["fr", "es", "de", "ja", "ko", "zh-Hans", "zh-Hant"])(
    "%s: every per-type rule has a name of its own, and a suggestion chosen stores the type's key",
    async (language) => {
      const fake = new FakeBridge();
      fake.data.settings.language = language;
      const twins = ["Quote", "Estimate", "Pay Stub", "Payslip"];
      fake.data.settings.naming = {
        ...fake.data.settings.naming,
        byType: twins.map((documentType) => ({ documentType, template: "{date}", folder: "" })),
      };
      await open(fake);
      const fields = () => [...document.querySelectorAll<HTMLInputElement>('.type-rules input[list="doc-types"]')];
      await waitFor(() => expect(fields()).toHaveLength(4));
      const shown = fields().map((f) => f.value);
      expect(new Set(shown).size).toBe(4);
      const offered = [...document.querySelectorAll("#doc-types option")].map((o) => o.getAttribute("value")!);
      expect(offered).toEqual(expect.arrayContaining(shown));
      expect(offered).not.toContain("Payslip");
      await type(fields()[0], shown[3]);
      await waitFor(() => expect(fields()[0].value).toBe(shown[3]));
      fireEvent.click(document.querySelector<HTMLButtonElement>(".savebar .actions .btn:not(.btn-quiet)")!);
      await waitFor(() => expect(fake.count("update_settings")).toBe(1));
      const sent = fake.calls.find((c) => c.command === "update_settings")!.args.settings as Settings;
      expect(sent.naming.byType.map((r) => r.documentType)).toEqual(["Payslip", "Estimate", "Pay Stub", "Payslip"]);
    },
  );

  it("draws rules and types another writer stored with direction controls as marks, or without them in fields", async () => {
    const fake = new FakeBridge();
    fake.data.settings.naming = {
      ...fake.data.settings.naming,
      defaultTemplate: `{date}_${TANGLED}`,
      defaultFolder: `Taxes/${LYING}`,
      byType: [{ documentType: LYING, template: `{vendor}${LYING}`, folder: `A${LYING}` }],
      customTypes: [{ name: LYING, phrases: [`lease ${LYING}`, "closing statement"] }],
    };
    fake.data.settings.trustedSenders = [{ organization: "Acme", documentType: LYING }];
    fake.data.preview = [{ source: "scan.pdf", sample: false, documentType: LYING, template: "", name: "x.pdf", folder: null, note: null }];
    await open(fake);
    await waitFor(() => expect(document.querySelectorAll("table.preview tbody tr")).toHaveLength(1));
    expect(controls_confined(document.body)).toEqual([]);
    expect(document.querySelectorAll("table.preview tbody td")[1].textContent).toBe(LYING_DRAWN);
    expect(defaultPattern().value).toBe(`{date}_Scan_${"x".repeat(21)}.pdf`);
  });

  it("lists problems instead of previewing and blocks saving; editing back makes it clean", async () => {
    const fake = await open();
    await waitFor(() => expect(fake.count("preview_naming")).toBe(1));
    const saved = defaultPattern().value;
    await type(defaultPattern(), "{dte}");
    expect(defaultPattern().getAttribute("aria-invalid")).toBe("true");
    expect(document.querySelector(".field-error")!.textContent).toBe("Unknown detail {dte}.");
    expect(document.querySelector("ul.reasons.concerns")!.textContent).toBe("Default pattern: Unknown detail {dte}.");
    expect(document.querySelector("table.preview")).toBeNull();
    expect(saveButton().disabled).toBe(true);
    // Why the save is off, beside its button.
    expect(saveBar().querySelector(".savebar-text")!.textContent).toBe("Default pattern: Unknown detail {dte}.");
    await sleep(400);
    expect(fake.count("preview_naming")).toBe(1);
    await type(defaultPattern(), saved);
    expect(saveBar().textContent).toContain("All changes saved");
    await waitFor(() => expect(fake.count("preview_naming")).toBe(2));
  });

  it("shows no message and previews anyway when the detail list fails", async () => {
    const fake = new FakeBridge();
    fake.fail("get_template_variables", "database error: locked");
    await open(fake);
    expect(screen.getByRole("alert").textContent).toBe("Database error: locked");
    await type(defaultPattern(), "{nonsense");
    expect(defaultPattern().getAttribute("aria-invalid")).toBe("false");
    expect(document.querySelector(".field-error")).toBeNull();
    await waitFor(() => expect(fake.calls.filter((c) => c.command === "preview_naming").at(-1)?.args.rules).toMatchObject({ defaultTemplate: "{nonsense" }));
    expect(saveButton().disabled).toBe(false);
  });

  it("saves through the queue; a refusal keeps the draft and shows the back end's sentence", async () => {
    const fake = await open();
    await type(defaultPattern(), "{vendor}_{date}");
    fake.fail("update_settings", "Phrases for “Deed” must be at least 4 characters, to avoid false matches.");
    await act(() => saveButton().click());
    await waitFor(() => expect(screen.getByRole("alert").textContent).toContain("must be at least 4 characters"));
    expect(defaultPattern().value).toBe("{vendor}_{date}");
    expect(saveBar().textContent).toContain("Unsaved changes");
    await act(() => saveButton().click());
    await waitFor(() => expect(saveBar().textContent).toContain("Saved. New files will be named with these rules."));
    expect(fake.data.settings.naming.defaultTemplate).toBe("{vendor}_{date}");
    expect(screen.queryByRole("alert")).toBeNull();
    expect(saveButton().disabled).toBe(true);
  });

  it("loads a profile, marks it current, and Revert returns to the saved rules", async () => {
    const fake = await open();
    const profile = (await screen.findByText("Real estate — by property address")).closest(".profile")!;
    await act(() => within(profile as HTMLElement).getByRole("button", { name: "Use this profile" }).click());
    expect(profile.classList.contains("profile-current")).toBe(true);
    expect(within(profile as HTMLElement).getByRole("button").textContent).toBe("Reset to this profile");
    expect(saveBar().textContent).toContain("Loaded “Real estate — by property address”. Review the preview below, then save to start using it.");
    expect((document.getElementById("tpl-default-folder") as HTMLInputElement).value).toBe("Transactions/{address}");
    expect(document.querySelector(".banner-info")!.textContent).toContain("people's names");
    await act(() => screen.getByRole("button", { name: "Revert" }).click());
    expect(saveBar().textContent).toContain("All changes saved");
    expect(defaultPattern().value).toBe(fake.data.settings.naming.defaultTemplate);
    expect(profile.classList.contains("profile-current")).toBe(false);
  });

  it("adds and removes rules and custom types with their accessible names", async () => {
    await open();
    await act(() => screen.getByRole("button", { name: "Add rule" }).click());
    expect((document.getElementById("tpl-rule-0") as HTMLInputElement).value).toBe(defaultPattern().value);
    expect(document.querySelector("ul.reasons")!.textContent).toBe("A rule is missing its document type.");
    const typeInput = screen.getByRole("combobox", { name: "Document type" }) as HTMLInputElement;
    expect(typeInput.getAttribute("list")).toBe("doc-types");
    screen.getByRole("button", { name: "Remove rule for new rule" });
    await type(typeInput, "Invoice");
    screen.getByRole("button", { name: "Remove rule for Invoice" });

    await act(() => screen.getByRole("button", { name: "Add type" }).click());
    await type(screen.getByRole("textbox", { name: "Document type name" }) as HTMLInputElement, "Deed");
    const phrases = screen.getByRole("textbox", { name: "Identifying phrases, separated by commas" }) as HTMLInputElement;
    // Typed one keystroke at a time: a trailing comma stays while the list
    // is unchanged, and a new phrase rewrites the text in its normal form.
    await type(phrases, "abc");
    await type(phrases, "abc,");
    expect(phrases.value).toBe("abc,");
    await type(phrases, "abc,d");
    await waitFor(() => expect(phrases.value).toBe("abc, d"));
    expect(document.querySelector("ul.reasons")!.textContent).toContain("Deed: add at least one phrase of 4+ characters.");
    await type(phrases, "abc, abcdef");
    expect(document.querySelector("ul.reasons")).toBeNull();
    expect([...document.querySelectorAll("#doc-types option")].map((o) => o.getAttribute("value")).slice(0, 2)).toEqual(["Deed", "Invoice"]);
    await act(() => screen.getByRole("button", { name: "Remove Deed" }).click());
    await act(() => screen.getByRole("button", { name: "Remove rule for Invoice" }).click());
    expect(screen.getByText("No type-specific rules; every document uses the default.")).toBeTruthy();
    expect(saveBar().textContent).toContain("All changes saved");
  });

  it("export writes the saved rules; import makes the imported rules the clean draft", async () => {
    const fake = new FakeBridge();
    const imported: NamingRules = { ...structuredClone(fake.data.settings.naming), defaultTemplate: "{year}_{vendor}" };
    fake.on("import_naming", (_args, d) => {
      d.settings.naming = structuredClone(imported);
      return imported;
    });
    await open(fake);
    await type(defaultPattern(), "{vendor}");
    fake.dialogAnswers = ["/tmp/out/tarnel-naming.json"];
    await act(() => screen.getByRole("button", { name: "Export…" }).click());
    await waitFor(() => expect(saveBar().textContent).toContain("Naming configuration exported."));
    expect(fake.dialogCalls[0]).toMatchObject({ kind: "save", options: { title: "Export naming configuration", defaultPath: "tarnel-naming.json" } });
    expect(fake.calls.find((c) => c.command === "export_naming")!.args).toEqual({ path: "/tmp/out/tarnel-naming.json" });

    // A cancelled dialog does nothing.
    await act(() => screen.getByRole("button", { name: "Import…" }).click());
    expect(fake.count("import_naming")).toBe(0);

    fake.dialogAnswers = ["/tmp/in.json"];
    await act(() => screen.getByRole("button", { name: "Import…" }).click());
    await waitFor(() => expect(saveBar().textContent).toContain("Naming configuration imported and saved."));
    expect(defaultPattern().value).toBe("{year}_{vendor}");
    await waitFor(() => expect(saveButton().disabled).toBe(true));
    expect((screen.getByRole("button", { name: "Revert" }) as HTMLButtonElement).disabled).toBe(true);

    fake.dialogAnswers = ["/tmp/bad.json"];
    fake.fail("import_naming", "That file isn't a tarnel naming configuration.");
    await act(() => screen.getByRole("button", { name: "Import…" }).click());
    await waitFor(() => expect(screen.getByRole("alert").textContent).toBe("That file isn't a tarnel naming configuration."));
    expect(defaultPattern().value).toBe("{year}_{vendor}");
  });
});

describe("TemplateInput", () => {
  it("offers the back end's details by group and inserts at the caret", async () => {
    const fake = new FakeBridge();
    fake.data.templateVariables.push({ name: "secret", label: "Unlisted", example: "" });
    await open(fake);
    const picker = screen.getAllByRole("combobox", { name: "Insert a detail" })[0] as HTMLSelectElement;
    expect(picker.options[0].textContent).toBe("Insert detail…");
    const groups = [...picker.querySelectorAll("optgroup")].map((g) => [g.label, [...g.querySelectorAll("option")].map((o) => o.textContent)]);
    expect(groups).toEqual([
      ["General", ["Date (as precise as the document)", "Year", "Document type", "Organization", "Total amount", "Detail (e.g. account type)"]],
      ["Real estate", ["Property address", "Buyer last name"]],
      ["Vehicles", []],
    ]);
    await type(defaultPattern(), "{date}{secret}");
    expect(document.querySelector(".field-error")).toBeNull();
    defaultPattern().setSelectionRange(6, 14);
    await act(() => void fireEvent.change(picker, { target: { value: "vendor" } }));
    expect(defaultPattern().value).toBe("{date}_{vendor}");
    expect(picker.value).toBe("");
    await waitFor(() => expect(document.activeElement).toBe(defaultPattern()));
  });

  // The engine changes a closed list's selection, with a change event, at
  // every arrow key: looking through it by keys must not insert.
  it("by keys the arrows only look through the list; Enter chooses, Escape and leaving choose nothing", async () => {
    await open();
    const picker = screen.getAllByRole("combobox", { name: "Insert a detail" })[0] as HTMLSelectElement;
    const label = picker.previousElementSibling!;
    const arrow = async (value: string) => {
      await act(() => void fireEvent.keyDown(picker, { key: "ArrowDown" }));
      await act(() => void fireEvent.change(picker, { target: { value } }));
    };
    for (const value of ["date", "year", "document_type", "vendor"]) await arrow(value);
    expect(defaultPattern().value).toBe("{date}_{vendor}_{description}_{document_type}");
    expect(label.textContent).toBe("Organization");
    await act(() => void fireEvent.keyDown(picker, { key: "Enter" }));
    expect(defaultPattern().value).toBe("{date}_{vendor}_{description}_{document_type}_{vendor}");
    expect(label.textContent).toBe("Insert detail…");
    expect(picker.value).toBe("");

    await arrow("year");
    await act(() => void fireEvent.keyDown(picker, { key: "Escape" }));
    await arrow("date");
    await act(() => void fireEvent.blur(picker));
    expect(defaultPattern().value).toBe("{date}_{vendor}_{description}_{document_type}_{vendor}");
    expect(label.textContent).toBe("Insert detail…");
  });

  it("Browse… remembers the folder, then the whole rule becomes its path; cancelled or failed changes nothing", async () => {
    const fake = await open();
    const rule = document.getElementById("tpl-default-folder") as HTMLInputElement;
    expect(rule.placeholder).toBe("Stay in the watched folder");
    expect(rule.title).toBe("Stay in the watched folder");
    expect(screen.getByRole("textbox", { name: "Destination folder" })).toBe(rule);
    await type(rule, "Taxes");
    const browse = screen.getAllByRole("button", { name: "Browse…" })[0];

    await act(() => browse.click());
    expect(rule.value).toBe("Taxes");
    expect(fake.dialogCalls[0].options).toMatchObject({ title: "Choose a destination folder", directory: true, multiple: false });

    fake.dialogAnswers = ["/home/u/Archive"];
    fake.fail("remember_folder", "refused");
    await act(() => browse.click());
    await sleep(0);
    expect(rule.value).toBe("Taxes");

    fake.dialogAnswers = ["/home/u/a/b/c/d"];
    fake.hold("remember_folder");
    await act(() => browse.click());
    await waitFor(() => expect(fake.held("remember_folder")).toHaveLength(1));
    expect(rule.value).toBe("Taxes");
    await act(() => fake.held("remember_folder")[0].resolve(null));
    await waitFor(() => expect(rule.value).toBe("/home/u/a/b/c/d"));
    expect(rule.getAttribute("aria-invalid")).toBe("true");
    expect(document.querySelector(".field-error")!.textContent).toBe("At most 5 folder levels.");
  });
});

describe("the cards saved at once", () => {
  it("two quick changes are both stored, and the statements switch previews again", async () => {
    const fake = new FakeBridge();
    fake.data.settings.trustedSenders = [
      { organization: "Telus", documentType: "invoice" },
      { organization: "RBC", documentType: "statement" },
    ];
    await open(fake);
    await waitFor(() => expect(fake.count("preview_naming")).toBe(1));
    const statements = screen.getByRole("switch", { name: /Add the last 4 digits/ }) as HTMLInputElement;
    const photos = screen.getByRole("switch", { name: /Read photos of receipts/ }) as HTMLInputElement;
    await act(() => {
      statements.click();
      photos.click();
    });
    // The stored value shows until the save has been reloaded.
    expect(statements.checked).toBe(false);
    await waitFor(() => expect(statements.checked).toBe(true));
    await waitFor(() => expect(photos.checked).toBe(false));
    expect(fake.data.settings).toMatchObject({ statementAccountDigits: true, readPhotoDocuments: false, convertWord: false });
    await waitFor(() => expect(fake.count("preview_naming")).toBe(2));

    await act(() => {
      screen.getByRole("button", { name: "Stop trusting Telus" }).click();
      screen.getByRole("button", { name: "Stop trusting RBC" }).click();
    });
    await waitFor(() => expect(screen.getAllByText("None yet.")).toHaveLength(2));
    expect(fake.data.settings.trustedSenders).toEqual([]);
  });

  it("a card's save leaves the unsaved naming draft out and keeps it", async () => {
    const fake = await open();
    await type(defaultPattern(), "{vendor}");
    await act(() => (screen.getByRole("switch", { name: /Old spreadsheets/ }) as HTMLInputElement).click());
    await waitFor(() => expect(fake.data.settings.convertSpreadsheets).toBe(true));
    expect(fake.data.settings.naming.defaultTemplate).not.toBe("{vendor}");
    expect(defaultPattern().value).toBe("{vendor}");
    expect(saveBar().textContent).toContain("Unsaved changes");
  });

  it("a draft left for another page is there on return, still unsaved; a saved one follows what is saved", async () => {
    const fake = await open();
    const nav = (label: string) => act(() => screen.getByRole("button", { name: label }).click());
    const template = fake.data.settings.naming.defaultTemplate;
    await type(defaultPattern(), `${template}_walk`);
    await type(screen.getByRole("textbox", { name: "Name found in documents" }) as HTMLInputElement, "ACME Corp");
    expect(saveBar().textContent).toContain("Unsaved changes");
    await nav("Settings");
    expect(defaultPattern()).toBeNull();
    await nav("Naming");
    await waitFor(() => expect(defaultPattern().value).toBe(`${template}_walk`));
    expect(saveBar().textContent).toContain("Unsaved changes");
    expect(saveButton().disabled).toBe(false);
    expect((screen.getByRole("textbox", { name: "Name found in documents" }) as HTMLInputElement).value).toBe("ACME Corp");

    // Saved, the draft is no draft any more: a change made elsewhere since
    // is what the next visit shows.
    await act(() => saveButton().click());
    await waitFor(() => expect(saveBar().textContent).toContain("Saved."));
    await nav("Settings");
    fake.data.settings.naming.defaultTemplate = "{vendor}";
    await act(() => fake.emit("settings-changed"));
    await nav("Naming");
    await waitFor(() => expect(defaultPattern().value).toBe("{vendor}"));
    expect(saveBar().textContent).toContain("All changes saved");
  });

  it("company names: blanks disabled, Enter adds, a refusal keeps the inputs", async () => {
    const fake = new FakeBridge();
    fake.data.settings.companyNames = [{ found: "ACME Corp", name: "Acme" }, { found: "Telus", name: "Telus" }];
    await open(fake);
    const found = screen.getByRole("textbox", { name: "Name found in documents" }) as HTMLInputElement;
    const name = screen.getByRole("textbox", { name: "Name to use" }) as HTMLInputElement;
    const add = screen.getByRole("button", { name: "Add name" }) as HTMLButtonElement;
    await type(found, "  acme corp ");
    await type(name, "   ");
    expect(add.disabled).toBe(true);
    await type(name, "ACME");

    fake.fail("update_settings", "a company name is too long");
    await act(() => void fireEvent.keyDown(name, { key: "Enter" }));
    await waitFor(() => expect(screen.getByRole("alert").textContent).toBe("A company name is too long"));
    expect(found.value).toBe("  acme corp ");

    await act(() => void fireEvent.keyDown(name, { key: "Enter" }));
    await waitFor(() => expect(found.value).toBe(""));
    expect(name.value).toBe("");
    expect(screen.queryByRole("alert")).toBeNull();
    expect(fake.data.settings.companyNames).toEqual([
      { found: "Telus", name: "Telus" },
      { found: "acme corp", name: "ACME" },
    ]);
    await waitFor(() => screen.getByRole("button", { name: "Remove company name acme corp" }));
  });

  it("the photo example follows convertPhotos and the originals choice saves its value", async () => {
    const fake = new FakeBridge();
    fake.data.settings.convertPhotos = false;
    await open(fake);
    const photosCard = document.querySelector('[aria-labelledby="n-photos"]')!;
    expect(photosCard.textContent).toContain("2026-11-02_Costco_Receipt_142.37.jpg");
    await act(() => (screen.getByRole("switch", { name: /Photos and scans of documents/ }) as HTMLInputElement).click());
    await waitFor(() => expect(photosCard.textContent).toContain("2026-11-02_Costco_Receipt_142.37.pdf"));
    const beside = screen.getByRole("radio", { name: "Leave it next to the new file" }) as HTMLInputElement;
    await act(() => beside.click());
    await waitFor(() => expect(beside.checked).toBe(true));
    expect((fake.data.settings as Settings).convertOriginals).toBe("beside");
  });
});

// A released page comes back where the user left Naming: the place is set
// in the drawing that brings the profile cards and the quick patterns, and
// the column stays hidden until then, so it never shows further down and
// jumps.
describe("the place taken back after a release", () => {
  it("is set, and shown, in the drawing that brings the content above it", async () => {
    const fake = new FakeBridge();
    fake.hold("get_profiles");
    const store = new PageStore();
    store.restore({ "view.page": "naming", "view.scroll": 900 });
    const seen: { cards: number; scroll: number; hidden: boolean }[] = [];
    render(
      <BackendContext.Provider value={make_backend(fake)}>
        <StoreContext.Provider value={store}>
          <AppRoot slots={slots} />
        </StoreContext.Provider>
      </BackendContext.Provider>,
    );
    await waitFor(() => expect(fake.held("get_profiles")).toHaveLength(1));
    const column = document.querySelector<HTMLElement>("main.content")!;
    const look = () =>
      seen.push({
        cards: document.querySelectorAll(".profile-grid .profile").length,
        scroll: column.scrollTop,
        hidden: column.style.visibility === "hidden",
      });
    look();
    // What is drawn when the place is set: watched as the column is shown.
    new MutationObserver(look).observe(column, { attributes: true, attributeFilter: ["style"] });
    await act(() => fake.held("get_profiles")[0].resolve(fake.data.profiles));
    await waitFor(() => expect(column.style.visibility).toBe(""));
    expect(seen[0]).toEqual({ cards: 0, scroll: 0, hidden: true });
    expect(seen.at(-1)).toEqual({ cards: fake.data.profiles.length, scroll: 900, hidden: false });
  });
});
