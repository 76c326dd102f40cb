import { cleanup, fireEvent, screen, waitFor, within } from "@testing-library/preact";
import { afterEach, describe, expect, it } from "vitest";
import { FakeBridge } from "../backend/fake";
import type { JobStatus, JobView } from "../backend/types";
import { apply_language } from "../i18n/language";
import { PageStore } from "../state/store";
import { ActivityPage } from "./activity";
import { LYING, LYING_DRAWN, TANGLED, TANGLED_DRAWN, calls_of, controls_confined, make_job, show_page } from "./testing";

afterEach(() => {
  cleanup();
  apply_language("en");
});

function fake_with(jobs: JobView[]): FakeBridge {
  const fake = new FakeBridge();
  fake.data.jobs = jobs;
  fake.on("export_years", () => []);
  for (const command of ["reveal_job", "undo_job", "retry_job", "approve_job", "reject_job", "convert_job"])
    fake.on(command, () => null);
  return fake;
}

const row = (name: string) => screen.findByRole("button", { name: new RegExp(`^${name.replace(/\./g, "\\.")}`) });

async function open_row(name: string) {
  const button = await row(name);
  fireEvent.click(button);
  return button.nextElementSibling as HTMLElement;
}

const action_names = (detail: HTMLElement) =>
  [...detail.querySelector(".actions")!.querySelectorAll(":scope > button, :scope > span > button")].map(
    (b) => b.textContent,
  );

describe("open row actions", () => {
  const show = "Show in folder";
  it.each<[JobStatus, string | null, string | null, string[]]>([
    ["processing", null, null, [show]],
    ["renaming", null, null, [show]],
    ["renamed", null, null, [show, "Undo rename", "Convert…"]],
    ["renamed", null, "pdf", [show, "Undo conversion", "Convert…"]],
    ["renamed", "convert", "pdf", [show, "Undo conversion", "Convert…"]],
    ["review", null, null, [show, "Retry", "Approve", "Keep original"]],
    ["review", "convert", null, [show, "Approve", "Keep original"]],
    ["skipped", null, null, [show, "Convert…", "Retry"]],
    ["skipped", "convert", null, [show, "Convert…"]],
    ["failed", null, null, [show, "Convert…", "Retry"]],
    ["failed", "convert", null, [show, "Convert…"]],
    ["rejected", null, null, [show, "Convert…", "Retry"]],
    ["rejected", "convert", null, [show, "Convert…"]],
    ["undone", null, null, [show, "Convert…", "Retry"]],
    ["undone", "convert", null, [show, "Convert…"]],
  ])("%s, method %s, conversion %s", async (status, method, convertFormat, actions) => {
    const job = make_job({ status, convertFormat, details: method ? { method } : null });
    show_page(ActivityPage, fake_with([job]));
    expect(action_names(await open_row("scan.pdf"))).toEqual(actions);
  });

  it("a renamed conversion explains itself and its undo; a rename shows its reason", async () => {
    const converted = make_job({
      id: 1,
      status: "renamed",
      originalName: "scan.jpg",
      originalPath: "/d/scan.jpg",
      currentName: "scan.pdf",
      currentPath: "/d/scan.pdf",
      convertedFrom: "/d/Originals/scan.jpg",
      convertFormat: "pdf",
      fileKind: "Image",
      outputs: 1,
      originals: 1,
      reason: "Converted.",
    });
    const renamed = make_job({ id: 2, status: "renamed", originalName: "b.pdf", reason: "Approved.", details: { fields: {} } });
    show_page(ActivityPage, fake_with([converted, renamed]));
    const detail = await open_row("scan.jpg");
    const undo = "Undo puts the photo back as scan.jpg and moves the PDF to the Trash.";
    expect(detail.firstElementChild!.textContent).toBe("Converted to PDF. The photo was moved to Originals/scan.jpg.");
    expect(within(detail).getByRole("button", { name: "Undo conversion" }).getAttribute("title")).toBe(undo);
    expect(detail.lastElementChild!.textContent).toBe(undo);
    const second = await open_row("b.pdf");
    // Opening one row closes the other.
    expect(screen.getAllByRole("button", { expanded: true })).toHaveLength(1);
    expect(second.firstElementChild!.textContent).toBe("Approved.");
    expect(within(second).getByRole("button", { name: "Undo rename" }).getAttribute("title")).toBeNull();
  });

  it("a one-PDF conversion of several files says how many more it took, its format, and that it converted", async () => {
    const merged = make_job({
      status: "renamed",
      originalName: "p1.jpg",
      convertFormat: "pdf",
      originals: 4,
      outputs: 1,
      details: { method: "convert" },
    });
    const renamed = make_job({ id: 2, status: "renamed", originalName: "b.jpg", convertFormat: "pdf", details: { method: "rules" } });
    show_page(ActivityPage, fake_with([merged, renamed]));
    const merged_row = await row("p1.jpg");
    expect(merged_row.querySelector(".job-names > span")!.textContent).toBe("p1.jpg and 3 more");
    const tags = (button: HTMLElement) => [...button.querySelectorAll(".tag")].map((t) => t.textContent);
    expect(tags(merged_row)).toEqual(["PDF", "Converted"]);
    expect(tags(await row("b.jpg"))).toEqual(["PDF", "Renamed"]);
  });

  it("says the concerns once: in the panel's list, not again after the reason", async () => {
    const job = make_job({
      status: "skipped",
      reason: "Low confidence (25%); left unchanged. No date was found. No amount was found.",
      details: { fields: {}, reasons: ["Looks like a receipt"], concerns: ["No date was found.", "No amount was found."] },
    });
    show_page(ActivityPage, fake_with([job]));
    const detail = await open_row("scan.pdf");
    expect(detail.firstElementChild!.textContent).toBe("Low confidence (25%); left unchanged.");
    expect([...detail.querySelectorAll(".concerns li")].map((li) => li.textContent)).toEqual([
      "No date was found.",
      "No amount was found.",
    ]);
  });

  it("runs an action, shows its failure and clears it after the next success", async () => {
    const fake = fake_with([make_job({ id: 4, status: "renamed" })]);
    fake.fail("reveal_job", "The file is no longer at its last known location.");
    const page = show_page(ActivityPage, fake);
    const detail = await open_row("scan.pdf");
    fireEvent.click(within(detail).getByRole("button", { name: "Show in folder" }));
    expect((await screen.findByRole("alert")).textContent).toBe("The file is no longer at its last known location.");
    await waitFor(() => expect(page.refreshes).toBe(1));
    // The open row survives the reload.
    fireEvent.click(within(await row("scan.pdf").then((b) => b.nextElementSibling as HTMLElement)).getByRole("button", { name: "Undo rename" }));
    await waitFor(() => expect(screen.queryByRole("alert")).toBeNull());
    expect(calls_of(fake, "undo_job")).toEqual([{ id: 4 }]);
  });
});

describe("focus after an action", () => {
  it("an Undo pressed from the keyboard leaves the focus on the job's row, not the page's body", async () => {
    const job = make_job({ id: 4, status: "renamed" });
    const fake = fake_with([job]);
    fake.on("undo_job", () => {
      fake.data.jobs = [{ ...job, status: "undone" }];
      return null;
    });
    show_page(ActivityPage, fake);
    const detail = await open_row("scan.pdf");
    const undo = within(detail).getByRole("button", { name: "Undo rename" });
    undo.focus();
    fireEvent.click(undo);
    await waitFor(() => expect(within(detail).queryByRole("button", { name: "Undo rename" })).toBeNull());
    await waitFor(() => expect(document.activeElement).not.toBe(document.body));
    // On the job's own row, which stays open.
    expect(document.activeElement).toBe(await row("scan.pdf"));
  });
});

describe("rows and filters", () => {
  const jobs = [
    make_job({ id: 1, status: "processing", originalName: "p.pdf" }),
    make_job({
      id: 2,
      status: "renamed",
      originalName: "r.pdf",
      originalPath: "/home/ann/Downloads/r.pdf",
      currentName: "2024_Bill.pdf",
      currentPath: "/home/ann/Downloads/Taxes/2024_Bill.pdf",
      docType: "Bill",
      fileKind: "PDF",
      confidence: 0.91,
    }),
    make_job({ id: 3, status: "review", originalName: "v.pdf", proposedName: "Acme.pdf" }),
    make_job({ id: 4, status: "skipped", originalName: "s.pdf" }),
    make_job({ id: 5, status: "rejected", originalName: "k.pdf" }),
    make_job({ id: 6, status: "undone", originalName: "u.pdf" }),
    make_job({ id: 7, status: "failed", originalName: "f.pdf" }),
    make_job({ id: 8, status: "renamed", originalName: "same.pdf", currentName: "Same.pdf", currentPath: "/home/ann/Downloads/Same.pdf", convertFormat: "csv" }),
    // Converted on request: renamed nothing, so Renamed leaves it out.
    make_job({ id: 9, status: "renamed", originalName: "c.jpg", currentName: "c.pdf", convertFormat: "pdf", details: { method: "convert" } }),
  ];

  it.each([
    ["All", ["p.pdf", "r.pdf", "v.pdf", "s.pdf", "k.pdf", "u.pdf", "f.pdf", "same.pdf", "c.jpg"]],
    ["Renamed", ["r.pdf", "same.pdf"]],
    ["Needs review", ["v.pdf"]],
    ["Skipped", ["s.pdf", "k.pdf", "u.pdf"]],
    ["Failed", ["f.pdf"]],
  ])("the %s chip", async (chip, names) => {
    const fake = fake_with(jobs);
    show_page(ActivityPage, fake);
    await row("p.pdf");
    const tab = screen.getByRole("tab", { name: chip });
    fireEvent.click(tab);
    expect(tab.getAttribute("aria-selected")).toBe("true");
    const shown = [...document.querySelectorAll(".job-row")].map((r) => r.querySelector(".job-names")!.firstChild!.textContent);
    expect(shown).toEqual(names);
    expect(calls_of(fake, "list_jobs")).toEqual([{ reviewOnly: false }]);
  });

  it("the filter and the open row are as the user left them when the page is shown again", async () => {
    const store = new PageStore();
    show_page(ActivityPage, fake_with(jobs), store);
    await row("p.pdf");
    fireEvent.click(screen.getByRole("tab", { name: "Skipped" }));
    await open_row("k.pdf");
    cleanup();
    show_page(ActivityPage, fake_with(jobs), store);
    expect((await row("k.pdf")).getAttribute("aria-expanded")).toBe("true");
    expect(screen.getByRole("tab", { name: "Skipped" }).getAttribute("aria-selected")).toBe("true");
    expect(document.querySelectorAll(".job-row")).toHaveLength(3);
    // Another job under the open one's id is not opened.
    cleanup();
    show_page(ActivityPage, fake_with(jobs.map((j) => (j.id === 5 ? { ...j, createdAt: "2025-01-01T00:00:00Z" } : j))), store);
    expect((await row("k.pdf")).getAttribute("aria-expanded")).toBe("false");
  });

  it("the chips are tabs: one Tab stop, the arrows and Home/End move to a chip and choose it", async () => {
    show_page(ActivityPage, fake_with(jobs));
    await row("p.pdf");
    const list = screen.getByRole("tablist", { name: "Filter activity" });
    const tabs = within(list).getAllByRole("tab");
    const state = () => tabs.map((t) => [t.textContent, t.tabIndex, t.getAttribute("aria-selected")].join(" "));
    expect(state()).toEqual(["All 0 true", "Renamed -1 false", "Needs review -1 false", "Skipped -1 false", "Failed -1 false"]);
    // The list is the panel the chosen tab labels.
    const panel = screen.getByRole("tabpanel");
    expect(tabs.map((t) => t.getAttribute("aria-controls"))).toEqual(Array(5).fill(panel.id));
    expect(panel.getAttribute("aria-labelledby")).toBe(tabs[0].id);
    expect(panel.tabIndex).toBe(0);
    for (const [key, chosen] of [
      ["ArrowLeft", "Failed"],
      ["ArrowRight", "All"],
      ["ArrowRight", "Renamed"],
      ["End", "Failed"],
      ["Home", "All"],
    ]) {
      fireEvent.keyDown(document.activeElement === document.body ? tabs[0] : document.activeElement!, { key });
      const tab = screen.getByRole("tab", { name: chosen });
      expect([tab.getAttribute("aria-selected"), tab.tabIndex, document.activeElement]).toEqual(["true", 0, tab]);
      expect(panel.getAttribute("aria-labelledby")).toBe(tab.id);
    }
    expect(tabs.filter((t) => t.tabIndex === 0)).toHaveLength(1);
  });

  it("cells: moved name, suggestion, type and format, badge, status, local time", async () => {
    show_page(ActivityPage, fake_with(jobs));
    const cells = (name: string) =>
      row(name).then((r) => [...r.children].map((c) => c.textContent));
    // Tests run with TZ=UTC.
    expect(await cells("r.pdf")).toEqual(["r.pdf→ Taxes/2024_Bill.pdf", "Bill · PDF", "91%", "Renamed", "Mar 7, 2024, 2:05 PM"]);
    expect(await cells("same.pdf")).toEqual(["same.pdf→ Same.pdf", "PDF CSV", "—", "Renamed", "Mar 7, 2024, 2:05 PM"]);
    expect((await cells("v.pdf"))[0]).toBe("v.pdfsuggested: Acme.pdf");
    // The suggestion follows its label as the language sets it: no blank
    // after the full-width colon.
    cleanup();
    apply_language("ja");
    show_page(ActivityPage, fake_with(jobs));
    expect((await cells("v.pdf"))[0]).toBe("v.pdf候補：Acme.pdf");
    const names = (await row("r.pdf")).querySelectorAll(".job-names > span");
    expect([...names].map((n) => n.getAttribute("title"))).toEqual([
      "/home/ann/Downloads/r.pdf",
      "/home/ann/Downloads/Taxes/2024_Bill.pdf",
    ]);
  });

  it("empty texts: no jobs at all, and none matching", async () => {
    const fake = fake_with([]);
    const page = show_page(ActivityPage, fake);
    expect(await screen.findByText("No files processed yet. New files in your watched folders will appear here.")).toBeTruthy();
    fireEvent.click(screen.getByRole("tab", { name: "Failed" }));
    expect(screen.getByText("No files processed yet. New files in your watched folders will appear here.")).toBeTruthy();
    fake.data.jobs = [make_job({ status: "renamed" })];
    await page.reload();
    expect(await screen.findByText("Nothing matches this filter.")).toBeTruthy();
  });

  it("shows a hostile file name as text", async () => {
    const evil = "<img src=x onerror=alert(1)>.pdf";
    show_page(ActivityPage, fake_with([make_job({ originalName: evil, reason: evil, status: "failed" })]));
    const detail = await open_row("<img");
    expect(document.querySelector("img")).toBeNull();
    expect(detail.firstElementChild!.textContent).toBe(evil);
  });

  it("a direction control in a name turns nothing around: each is drawn as a mark", async () => {
    const renamed = make_job({
      id: 1,
      status: "renamed",
      originalName: LYING,
      originalPath: `/home/ann/Downloads/${LYING}`,
      currentName: `2024_${LYING}`,
      currentPath: `/home/ann/Downloads/Taxes/2024_${LYING}`,
      reason: `Renamed ${LYING} after its date, like “${TANGLED}”`,
      // A type from an imported naming file.
      docType: `Lease${LYING}`,
    });
    const waiting = make_job({ id: 2, originalName: TANGLED, proposedName: LYING });
    const fake = fake_with([renamed, waiting]);
    fake.fail("undo_job", `A file named “${LYING}” already exists, so undoing would overwrite it.`);
    show_page(ActivityPage, fake);
    const detail = await open_row(LYING_DRAWN);
    const list = document.querySelector(".job-list")!;
    expect([...list.querySelectorAll(".job-names > span > bdi")].map((b) => b.textContent)).toEqual([
      LYING_DRAWN,
      `Taxes/2024_${LYING_DRAWN}`,
      TANGLED_DRAWN,
      LYING_DRAWN,
    ]);
    expect(list.querySelector(".job-row .muted.small")!.textContent).toBe(`Lease${LYING_DRAWN} · PDF`);
    expect(detail.querySelector("p > bdi")!.textContent).toBe(`Renamed ${LYING_DRAWN} after its date, like “${TANGLED_DRAWN}”`);
    // The program's own refusal that quotes the name, in the banner.
    fireEvent.click(within(detail).getByRole("button", { name: "Undo rename" }));
    const banner = await screen.findByRole("alert");
    expect(banner.textContent).toBe(`A file named “${LYING_DRAWN}” already exists, so undoing would overwrite it.`);
    expect(controls_confined(list)).toEqual([]);
    expect(controls_confined(banner)).toEqual([]);
  });
});

describe("convert menu", () => {
  const formats = [
    { id: "csv", label: "CSV", ext: "csv" },
    { id: "pdf", label: "PDF", ext: "pdf" },
  ];
  const job = make_job({
    id: 9,
    status: "renamed",
    originalName: "report.final.xlsx",
    currentName: "report.final.xlsx",
    currentPath: "/d/report.final.xlsx",
  });

  it("loads the formats, names the result by pointer and focus, and converts", async () => {
    const fake = fake_with([job]);
    fake.hold("convert_options");
    show_page(ActivityPage, fake);
    const detail = await open_row("report.final.xlsx");
    const toggle = within(detail).getByRole("button", { name: "Convert…" });
    fireEvent.click(toggle);
    expect(toggle.getAttribute("aria-expanded")).toBe("true");
    expect(within(detail).getByText("Loading…")).toBeTruthy();
    expect(fake.held("convert_options")[0].args).toEqual({ paths: ["/d/report.final.xlsx"] });
    fake.held("convert_options")[0].resolve({ files: [{ path: "/d/report.final.xlsx", name: "x", kind: "Spreadsheet", formats }], common: [], onePdf: false });
    const items = await within(detail).findAllByRole("menuitem");
    expect(items.map((i) => i.textContent)).toEqual(["CSV .csv", "PDF .pdf"]);
    const note = () => detail.querySelector(".convert-menu > p")!.textContent;
    expect(note()).toBe("Makes report.final.csv. The original goes to Originals.");
    fireEvent.focus(items[1]);
    expect(note()).toBe("Makes report.final.pdf. The original goes to Originals.");
    fireEvent.mouseEnter(items[0]);
    expect(note()).toBe("Makes report.final.csv. The original goes to Originals.");
    fireEvent.click(items[1]);
    expect(within(detail).queryByRole("menu")).toBeNull();
    await waitFor(() => expect(calls_of(fake, "convert_job")).toEqual([{ id: 9, format: "pdf" }]));
  });

  it("a failed look-up offers nothing; a second click only closes", async () => {
    const fake = fake_with([job]);
    fake.fail("convert_options", "boom");
    fake.data.settings.convertOriginals = "beside";
    show_page(ActivityPage, fake);
    const detail = await open_row("report.final.xlsx");
    const toggle = within(detail).getByRole("button", { name: "Convert…" });
    fireEvent.click(toggle);
    expect(await within(detail).findByText("This file can't be converted on this computer.")).toBeTruthy();
    expect(screen.queryByRole("alert")).toBeNull();
    fireEvent.click(toggle);
    expect(toggle.getAttribute("aria-expanded")).toBe("false");
    expect(fake.count("convert_options")).toBe(1);
    // Opened again, it asks again.
    fake.on("convert_options", () => ({ files: [{ path: "", name: "", kind: "Spreadsheet", formats }], common: [], onePdf: false }));
    fireEvent.click(toggle);
    await within(detail).findAllByRole("menuitem");
    expect(detail.querySelector(".convert-menu > p")!.textContent).toBe("Makes report.final.csv. The original stays next to it.");
  });
});

describe("year export", () => {
  it("keeps the chosen year when still listed, else takes the first", async () => {
    const fake = fake_with([]);
    fake.on("export_years", () => [
      { year: 2024, documents: 3 },
      { year: 2023, documents: 1 },
    ]);
    const page = show_page(ActivityPage, fake);
    const select = (await screen.findByLabelText("Year")) as HTMLSelectElement;
    expect([...select.options].map((o) => o.textContent)).toEqual(["2024 (3 documents)", "2023 (1 document)"]);
    expect(select.value).toBe("2024");
    fireEvent.change(select, { target: { value: "2023" } });
    await page.reload();
    await waitFor(() => expect(fake.count("export_years")).toBe(2));
    expect((screen.getByLabelText("Year") as HTMLSelectElement).value).toBe("2023");
    fake.on("export_years", () => [{ year: 2025, documents: 2 }, { year: 2024, documents: 3 }]);
    await page.reload();
    await waitFor(() => expect((screen.getByLabelText("Year") as HTMLSelectElement).value).toBe("2025"));
    fake.fail("export_years", "database error");
    await page.reload();
    expect(await screen.findByText("No renamed documents yet.")).toBeTruthy();
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("exports into the chosen folder and says what was copied, without a reload", async () => {
    const fake = fake_with([]);
    fake.on("export_years", () => [{ year: 2024, documents: 4 }]);
    fake.hold("export_year");
    const page = show_page(ActivityPage, fake);
    const button = await screen.findByRole("button", { name: "Export…" });
    fake.dialogAnswers.push(null);
    fireEvent.click(button);
    await waitFor(() => expect(fake.dialogCalls).toHaveLength(1));
    expect(fake.dialogCalls[0].options).toEqual({ title: "Choose where to put the 2024 folder", directory: true, multiple: false });
    expect(fake.count("export_year")).toBe(0);

    fake.dialogAnswers.push("/home/ann/Desktop");
    fireEvent.click(button);
    expect(await screen.findByRole("button", { name: "Copying…" })).toHaveProperty("disabled", true);
    expect((screen.getByLabelText("Year") as HTMLSelectElement).disabled).toBe(true);
    const held = fake.held("export_year")[0];
    expect(held.args).toEqual({ year: 2024, parent: "/home/ann/Desktop" });
    held.resolve({ folder: "/home/ann/Desktop/2024 documents", copied: 3, missing: 1 });
    expect(
      await screen.findByText(
        "Copied 3 documents to /home/ann/Desktop/2024 documents. 1 file is no longer where tarnel left it and wasn't included.",
      ),
    ).toBeTruthy();
    expect(page.refreshes).toBe(0);

    fake.release("export_year");
    fake.fail("export_year", "Choose an existing folder to export into.");
    fake.dialogAnswers.push("/gone");
    fireEvent.click(screen.getByRole("button", { name: "Export…" }));
    const alert = await screen.findByRole("alert");
    expect(alert.textContent).toBe("Choose an existing folder to export into.");
    expect(alert.closest(".card")!.querySelector("h2")!.textContent).toBe("Export a year for your accountant");
    expect(document.querySelector(".banner-info")).toBeNull();
  });
});
