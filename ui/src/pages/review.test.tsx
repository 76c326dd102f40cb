import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/preact";
import { afterEach, describe, expect, it } from "vitest";
import { AppRoot } from "../app/AppRoot";
import { DEFAULT_SLOTS } from "../app/slots";
import { make_backend } from "../backend/backend";
import { BackendContext } from "../backend/context";
import { FakeBridge } from "../backend/fake";
import type { JobView } from "../backend/types";
import { apply_language } from "../i18n/language";
import { PageStore } from "../state/store";
import { ReviewPage, queue_changed } from "./review";
import { LYING, LYING_DRAWN, TANGLED, TANGLED_DRAWN, calls_of, controls_confined, make_job, show_page } from "./testing";

afterEach(() => {
  cleanup();
  apply_language("en");
});

function fake_with(jobs: JobView[], autoThreshold = 0.8): FakeBridge {
  const fake = new FakeBridge();
  fake.data.jobs = jobs;
  fake.data.settings.autoThreshold = autoThreshold;
  for (const command of ["approve_job", "approve_and_trust", "set_company_name", "reject_job", "reveal_job"])
    fake.on(command, () => null);
  return fake;
}

const waiting = (confidence: number | null, id: number) =>
  make_job({ id, originalName: `file${id}.pdf`, proposedName: `Named${id}.pdf`, confidence });

async function card(name: string) {
  return screen.findByRole("region", { name: `Review ${name}` });
}

// A card's suggested-name field, and typing into it as the browser does: the
// field's text changes, then an input event.
const name_field = (c: HTMLElement) => within(c).getByRole("textbox", { name: "Suggested name" });
function type_name(field: HTMLElement, text: string) {
  field.textContent = text;
  fireEvent.input(field);
}

describe("approve-all banner", () => {
  it.each([
    [0.8, [0.8, 0.7999999995, 0.79, null], "2 of 4 suggestions are at 80% confidence or higher.", "Approve 2 at ≥ 80%"],
    [0.8, [0.79, null], "No suggestions reach 80% confidence; review them one at a time.", null],
    // Without a confidence a job is never approved, not even at 0.
    [0, [null, 0.1, 0], "2 of 3 suggestions are at 0% confidence or higher.", "Approve 2 at ≥ 0%"],
    [0, [null, null], "No suggestions reach 0% confidence; review them one at a time.", null],
  ])("threshold %s with %j", async (threshold, confidences, text, button) => {
    show_page(ReviewPage, fake_with(confidences.map(waiting), threshold));
    expect(await screen.findByText(text)).toBeTruthy();
    const banner = screen.getByText(text).parentElement!;
    const buttons = within(banner).queryAllByRole("button");
    expect(buttons.map((b) => b.textContent)).toEqual(button ? [button] : []);
  });

  it("is shown only when more than one job waits", async () => {
    show_page(ReviewPage, fake_with([waiting(0.9, 1)]));
    await card("file1.pdf");
    expect(document.querySelector(".banner-info")).toBeNull();
  });

  it.each([
    // "250 could not be renamed" gave no reason for any of them.
    [[1, 2, [["destination folder /d/Taxes does not exist.", 2]]], "Renamed 1 file. 2 could not be renamed and are still listed. Destination folder /d/Taxes does not exist."],
    [
      [1, 2, [["No suggested name.", 1], ["This item is no longer waiting for review.", 1]]],
      "Renamed 1 file. 2 could not be renamed and are still listed. 1 of them: No suggested name. 1 of them: This item is no longer waiting for review.",
    ],
    [[1, 2], "Renamed 1 file. 2 could not be renamed and are still listed."],
    // The back end names three reasons: the files of a fourth were left
    // uncounted; a reason worded as a phrase ran on into the next one.
    [
      [0, 7, [["No suggested name.", 3], ["Not moved: other users can change the folder “/d/Shared”", 2], ["The file already has that name.", 1]]],
      "Renamed 0 files. 7 could not be renamed and are still listed. 3 of them: No suggested name. 2 of them: Not moved: other users can change the folder “/d/Shared”. 1 of them: The file already has that name. 1 of them for other reasons.",
    ],
  ])("sends the threshold and reports renamed and failed, and why: %j", async (answer, shown) => {
    const fake = fake_with([waiting(0.9, 1), waiting(0.95, 2), waiting(0.99, 3)], 0.8);
    fake.on("approve_all", () => answer);
    const page = show_page(ReviewPage, fake);
    fireEvent.click(await screen.findByRole("button", { name: "Approve 3 at ≥ 80%" }));
    expect(await screen.findByText(shown)).toBeTruthy();
    expect(calls_of(fake, "approve_all")).toEqual([{ minConfidence: 0.8, keepWaiting: [] }]);
    expect(page.refreshes).toBe(1);
  });

  it("leaves a card with an edited name waiting, out of its count, and its name unedited meanwhile", async () => {
    const fake = fake_with([waiting(0.9, 1), waiting(0.95, 2), waiting(0.99, 3)], 0.8);
    fake.hold("approve_all");
    show_page(ReviewPage, fake);
    type_name(name_field(await card("file2.pdf")), "Mine.pdf");
    fireEvent.click(await screen.findByRole("button", { name: "Approve 2 at ≥ 80%" }));
    await waitFor(() => expect(calls_of(fake, "approve_all")).toEqual([{ minConfidence: 0.8, keepWaiting: [2] }]));
    // An edit typed while the batch runs could come too late to keep its card.
    const editable = () => [1, 2, 3].map((id) => name_field(screen.getByRole("region", { name: `Review file${id}.pdf` })).getAttribute("contenteditable"));
    await waitFor(() => expect(editable()).toEqual(["false", "false", "false"]));
    // The run may wait on a database another program holds: it says it runs.
    expect(await screen.findByText("Approving the suggestions at 80% confidence or higher…")).toBeTruthy();
    fake.held("approve_all")[0].resolve([2, 0]);
    expect(await screen.findByText("Renamed 2 files.")).toBeTruthy();
    await waitFor(() => expect(editable()).toEqual(["plaintext-only", "plaintext-only", "plaintext-only"]));
    expect(name_field(screen.getByRole("region", { name: "Review file2.pdf" })).textContent).toBe("Mine.pdf");
  });

  it("says so when every card sure enough holds an edit", async () => {
    show_page(ReviewPage, fake_with([waiting(0.9, 1), waiting(0.5, 2)], 0.8));
    type_name(name_field(await card("file1.pdf")), "Mine.pdf");
    expect(
      await screen.findByText("The suggestions at 80% confidence or higher hold your edits; rename them one at a time."),
    ).toBeTruthy();
    expect(screen.queryByRole("button", { name: /^Approve \d/ })).toBeNull();
  });

  it.each([
    ["one card", [3]],
    ["no card", []],
  ])("shows its result when %s is left", async (_, left) => {
    const fake = fake_with([waiting(0.9, 1), waiting(0.95, 2), waiting(0.5, 3)], 0.8);
    fake.on("approve_all", () => {
      fake.data.jobs = fake.data.jobs.filter((job) => left.includes(job.id));
      return [2, 0];
    });
    show_page(ReviewPage, fake);
    fireEvent.click(await screen.findByRole("button", { name: "Approve 2 at ≥ 80%" }));
    expect(await screen.findByText("Renamed 2 files.")).toBeTruthy();
    await waitFor(() => expect(document.querySelectorAll(".review-card").length).toBe(left.length));
    expect(screen.getByText("Renamed 2 files.")).toBeTruthy();
  });

  // "Renamed 2 files." stayed above "Nothing to review." once the card the
  // run left had gone by another hand.
  it.each([
    ["a job it left goes by another hand", (jobs: JobView[]) => jobs.filter((job) => job.id !== 3)],
    ["a new job comes", (jobs: JobView[]) => [...jobs, waiting(0.5, 9)]],
  ])("its result goes once %s", async (_, change) => {
    const fake = fake_with([waiting(0.9, 1), waiting(0.95, 2), waiting(0.5, 3), waiting(0.4, 4)], 0.8);
    fake.on("approve_all", () => {
      fake.data.jobs = fake.data.jobs.filter((job) => job.id > 2);
      return [2, 0];
    });
    const page = show_page(ReviewPage, fake);
    fireEvent.click(await screen.findByRole("button", { name: "Approve 2 at ≥ 80%" }));
    expect(await screen.findByText("Renamed 2 files.")).toBeTruthy();
    await waitFor(() => expect(document.querySelectorAll(".review-card")).toHaveLength(2));
    await page.reload();
    const lists = fake.count("list_jobs");
    await waitFor(() => expect(fake.count("list_jobs")).toBe(lists));
    expect(screen.getByText("Renamed 2 files.")).toBeTruthy();
    fake.data.jobs = change(fake.data.jobs);
    await page.reload();
    await waitFor(() => expect(screen.queryByText("Renamed 2 files.")).toBeNull());
  });

  it("a list read while the run went on, with jobs it renamed, is no later queue", () => {
    const result = { text: "", before: new Set([1, 2, 3, 4]), left: new Set([3, 4]) };
    const ids = (...list: number[]) => list.map((id) => ({ id }));
    expect(
      [ids(1, 2, 3, 4), ids(2, 3, 4), ids(3, 4), ids(3), ids(), ids(3, 4, 5), ids(2, 3, 9)].map((jobs) => queue_changed(result, jobs)),
    ).toEqual([false, false, false, true, true, true, true]);
    expect(queue_changed({ ...result, left: null }, ids())).toBe(false);
  });

  it("its result goes once a card left after it is approved: it spoke of a queue no longer there", async () => {
    const fake = fake_with([waiting(0.9, 1), waiting(0.95, 2), waiting(0.5, 3), waiting(0.4, 4)], 0.8);
    fake.on("approve_all", () => {
      fake.data.jobs = fake.data.jobs.filter((job) => job.id > 2);
      return [2, 0];
    });
    fake.on("approve_job", (args) => {
      fake.data.jobs = fake.data.jobs.filter((job) => job.id !== args.id);
      return null;
    });
    show_page(ReviewPage, fake);
    fireEvent.click(await screen.findByRole("button", { name: "Approve 2 at ≥ 80%" }));
    expect(await screen.findByText("Renamed 2 files.")).toBeTruthy();
    for (const name of ["file3.pdf", "file4.pdf"])
      fireEvent.click(within(await card(name)).getByRole("button", { name: "Approve" }));
    expect(await screen.findByText("Nothing to review.")).toBeTruthy();
    expect(screen.queryByText("Renamed 2 files.")).toBeNull();
  });
});

describe("review card", () => {
  it("keeps no draft for another job that took a deleted job's id", async () => {
    const store = new PageStore();
    const old = make_job({ id: 5, createdAt: "2024-03-01T09:00:00Z" });
    store.set(`review.company.5@${old.createdAt}`, "Old company");
    store.set(`review.edit.5@${old.createdAt}`, { text: "Old edit.pdf", basis: "Named5.pdf" });
    const fresh = { ...waiting(0.9, 5), details: { fields: { vendor: "Acme" } }, createdAt: "2024-03-08T10:00:00Z" };
    show_page(ReviewPage, fake_with([fresh]), store);
    const c = await card("file5.pdf");
    expect(name_field(c).textContent).toBe("Named5.pdf");
    expect(within(c).getByRole("button", { name: "Change company name" })).toBeTruthy();
    await waitFor(() => expect(store.keys("review.")).toEqual([]));
  });

  const planned = (originalName: string) =>
    make_job({
      id: 7,
      originalName,
      originalPath: `/home/ann/Downloads/${originalName}`,
      proposedName: "2024-03-07_Acme_receipt.pdf",
      fileKind: "PDF",
      details: { convert: "pdf", fields: { vendor: "Acme" } },
    });

  it.each([
    ["scan.JPG", "Acme_receipt.PDF", "Keep as .JPG", "Acme_receipt.JPG"],
    ["scan", "Acme_receipt.pdf", "Keep as .", "Acme_receipt"],
    ["scan.jpg", "Acme_receipt.docx", "Keep as .jpg", "Acme_receipt.docx"],
    ["scan.jpg", null, "Keep as .jpg", null],
  ])("keep format of %s edited to %s", async (original, edit, label, sent) => {
    const fake = fake_with([planned(original)]);
    show_page(ReviewPage, fake);
    const c = await card(original);
    if (edit !== null) type_name(name_field(c), edit);
    const button = within(c).getByRole("button", { name: label });
    expect(button.getAttribute("title")).toBe("Rename it without converting (this file only)");
    fireEvent.click(button);
    await waitFor(() => expect(calls_of(fake, "approve_job")).toEqual([{ id: 7, name: sent, keepFormat: true }]));
  });

  it("says where a planned conversion puts the original", async () => {
    const fake = fake_with([
      planned("scan.JPG"),
      make_job({ id: 8, originalName: "photo.heic", fileKind: "Image", proposedName: "a.jpg", details: { convert: "jpg" } }),
    ]);
    show_page(ReviewPage, fake);
    expect(within(await card("scan.JPG")).getByText(/^Will be saved/).textContent).toBe(
      "Will be saved as PDF. The original goes to Originals/scan.JPG.",
    );
    const photo = await card("photo.heic");
    expect(within(photo).getByText(/^Will be saved/).textContent).toBe(
      "Will be saved as JPG. The photo goes to Originals/photo.heic.",
    );
    expect(within(photo).getByRole("button", { name: "Keep as photo" })).toBeTruthy();
    cleanup();
    fake.data.settings.convertOriginals = "beside";
    show_page(ReviewPage, fake);
    expect(within(await card("photo.heic")).getByText(/^Will be saved/).textContent).toBe(
      "Will be saved as JPG. The photo stays next to it.",
    );
  });

  // Japanese and Chinese put no blank after "。"; Korean, as English, does.
  it.each([
    ["ja", "PDF として保存されます。元のファイルは隣に残ります。"],
    ["zh-Hans", null],
    ["ko", null],
  ])("the two sentences of a planned conversion in %s are joined as the language joins them", async (language, whole) => {
    apply_language(language);
    const fake = fake_with([planned("scan.JPG")]);
    fake.data.settings.convertOriginals = "beside";
    show_page(ReviewPage, fake);
    await waitFor(() => expect(document.querySelector(".review-card .move-note")).not.toBeNull());
    const text = document.querySelector(".review-card .move-note")!.textContent!;
    if (whole !== null) expect(text).toBe(whole);
    if (language === "ko") expect(text).toMatch(/\. \S/);
    else expect(text).not.toMatch(/[。．] /);
  });

  // A second copy of a file already at its suggested name says so on its
  // card, before an approval finds it out, in the page's language.
  it.each([
    ["en", "Same content as “2025-02-03_Expenses.xls”, which is already there: approving leaves this copy unchanged. Confidence 62% is below the automatic threshold."],
    ["de", "Gleicher Inhalt wie „2025-02-03_Expenses.xls“, das bereits dort liegt: Beim Genehmigen bleibt diese Kopie unverändert."],
    ["ja", "すでにある「2025-02-03_Expenses.xls」と同じ内容です。承認しても、このコピーは変更されません。"],
  ])("a second copy says so on its card: %s", async (language, start) => {
    apply_language(language);
    const job = make_job({
      proposedName: "2025-02-03_Expenses.xls",
      reason:
        "Same content as “2025-02-03_Expenses.xls”, which is already there: approving leaves this copy unchanged. Confidence 62% is below the automatic threshold.",
    });
    show_page(ReviewPage, fake_with([job]));
    await waitFor(() => expect(document.querySelector(".review-card .review-reason")).not.toBeNull());
    const c = document.querySelector(".review-card")!;
    expect(c.querySelector(".review-reason")!.textContent!.startsWith(start)).toBe(true);
    if (language !== "en") expect(c.querySelector(".review-reason")!.textContent).not.toMatch(/Same content|approving/);
  });

  it("shows the move relative to the original folder, the reason and the local time", async () => {
    const job = make_job({
      originalPath: "/home/ann/Downloads/scan.pdf",
      proposedName: "x.pdf",
      proposedDir: "/home/ann/Downloads/Taxes/2024",
      confidence: 0.62,
      reason: "Low confidence (62%); left unchanged.",
    });
    show_page(ReviewPage, fake_with([job]));
    const c = await card("scan.pdf");
    expect(c.querySelector(".move-note")!.textContent).toBe("Will be moved to Taxes/2024");
    const meta = c.querySelector(".review-meta")!;
    // Tests run with TZ=UTC.
    expect([...meta.children].map((e) => e.textContent)).toEqual([
      "62%",
      "Low confidence (62%); left unchanged.",
      "Mar 7, 2024, 2:05 PM",
    ]);
  });

  it("an edit is trimmed to compare, sent as typed, and disables what needs a name", async () => {
    const job = make_job({ proposedName: "Acme.pdf", details: { convert: "pdf", fields: { vendor: "Acme" } } });
    const fake = fake_with([job]);
    show_page(ReviewPage, fake);
    const c = await card("scan.pdf");
    const input = name_field(c);
    const enabled = () =>
      within(c.querySelector<HTMLElement>(".actions")!)
        .getAllByRole("button")
        .map((b) => `${b.textContent}${(b as HTMLButtonElement).disabled ? " (off)" : ""}`);

    type_name(input, "  Acme.pdf ");
    fireEvent.click(within(c).getByRole("button", { name: "Approve" }));
    await waitFor(() => expect(calls_of(fake, "approve_job")).toEqual([{ id: 1, name: null, keepFormat: false }]));
    await waitFor(() => expect(within(c).getByRole("button", { name: "Approve" })).toHaveProperty("disabled", false));

    type_name(input, "   ");
    expect(enabled()).toEqual([
      "Rename with my edit (off)",
      "Approve & trust Acme (off)",
      "Change company name",
      "Keep as .pdf (off)",
      "Keep original name",
      "Show in folder",
    ]);

    type_name(input, " Acme 2024.pdf ");
    fireEvent.click(within(c).getByRole("button", { name: "Approve & trust Acme" }));
    await waitFor(() => expect(calls_of(fake, "approve_and_trust")).toEqual([{ id: 1, name: " Acme 2024.pdf " }]));
  });

  // A suggestion remade while the user was away (a company name taught on
  // another card) replaced the typed name without a word.
  it("keeps the edit over reloads and over a new suggestion, which it offers and takes only when asked", async () => {
    const fake = fake_with([make_job({ proposedName: "Acme.pdf", confidence: 0.9 }), waiting(0.9, 2)]);
    const page = show_page(ReviewPage, fake);
    const input = name_field(await card("scan.pdf"));
    type_name(input, "Mine.pdf");
    await page.reload();
    await waitFor(() => expect(fake.count("list_jobs")).toBe(2));
    expect(name_field(await card("scan.pdf")).textContent).toBe("Mine.pdf");
    fake.data.jobs[0].proposedName = "Acme Corp.pdf";
    await page.reload();
    const c = await card("scan.pdf");
    const notes = () => [...c.querySelectorAll(".move-note")].map((note) => note.textContent);
    await waitFor(() => expect(notes()).toEqual(["The suggestion is now Acme Corp.pdf. Use the new suggestion"]));
    expect(name_field(c).textContent).toBe("Mine.pdf");
    // Still the user's name: Approve all leaves it waiting.
    expect(screen.getByRole("button", { name: "Approve 1 at ≥ 80%" })).toBeTruthy();
    // Typing on goes on from the edit, and the offer goes: the user has seen it.
    type_name(name_field(c), "Mine 2.pdf");
    await waitFor(() => expect(notes()).toEqual([]));
    fake.data.jobs[0].proposedName = "ACME.pdf";
    await page.reload();
    fireEvent.click(await within(c).findByRole("button", { name: "Use the new suggestion" }));
    await waitFor(() => expect(name_field(c).textContent).toBe("ACME.pdf"));
    expect(within(c).queryByRole("button", { name: "Use the new suggestion" })).toBeNull();
    expect(within(c).getByRole("button", { name: "Approve" })).toBeTruthy();
  });

  it("a card told to use Retry has Retry, which analyzes its file again", async () => {
    const fake = fake_with([make_job({ id: 7, originalName: "scan.pdf", proposedName: "Acme.pdf" })]);
    fake.fail("approve_job", "The file changed since it was analyzed. Use Retry to analyze it again.");
    show_page(ReviewPage, fake);
    const c = await card("scan.pdf");
    expect(within(c).queryByRole("button", { name: "Retry" })).toBeNull();
    fireEvent.click(within(c).getByRole("button", { name: "Approve" }));
    expect(await screen.findByText("The file changed since it was analyzed. Use Retry to analyze it again.")).toBeTruthy();
    fireEvent.click(await within(c).findByRole("button", { name: "Retry" }));
    await waitFor(() => expect(calls_of(fake, "retry_job")).toEqual([{ id: 7 }]));
  });

  it("has no sender actions without a sender", async () => {
    show_page(ReviewPage, fake_with([make_job({ proposedName: "a.pdf", details: { fields: {} } })]));
    const names = within((await card("scan.pdf")).querySelector<HTMLElement>(".actions")!)
      .getAllByRole("button")
      .map((b) => b.textContent);
    expect(names).toEqual(["Approve", "Keep original name", "Show in folder"]);
  });

  it("company-name form: focused, blank does nothing, Enter saves as typed, closes after the call", async () => {
    const fake = fake_with([make_job({ proposedName: "a.pdf", details: { fields: { vendor: "ACME CORP INC" } } })]);
    fake.fail("set_company_name", "a company name is too long");
    show_page(ReviewPage, fake);
    const c = await card("scan.pdf");
    fireEvent.click(within(c).getByRole("button", { name: "Change company name" }));
    const input = within(c).getByLabelText("Always name ACME CORP INC as") as HTMLInputElement;
    await waitFor(() => expect(document.activeElement).toBe(input));
    expect(input.value).toBe("ACME CORP INC");
    expect(within(c).queryByRole("button", { name: "Change company name" })).toBeNull();

    fireEvent.input(input, { target: { value: "  " } });
    fireEvent.submit(input.form!);
    expect(fake.count("set_company_name")).toBe(0);
    expect(within(c).getByLabelText("Always name ACME CORP INC as")).toBe(input);

    fireEvent.input(input, { target: { value: "Acme " } });
    fireEvent.submit(input.form!);
    expect((await screen.findByRole("alert")).textContent).toBe("A company name is too long");
    expect(calls_of(fake, "set_company_name")).toEqual([{ found: "ACME CORP INC", name: "Acme " }]);
    await waitFor(() => expect(c.querySelector("form")).toBeNull());

    // A later success clears the shared error.
    fireEvent.click(within(c).getByRole("button", { name: "Keep original name" }));
    await waitFor(() => expect(screen.queryByRole("alert")).toBeNull());
    expect(calls_of(fake, "reject_job")).toEqual([{ id: 1 }]);
  });

  it("a typed name and a company name being typed survive a visit to the Dashboard", async () => {
    const fake = fake_with([make_job({ id: 4, proposedName: "Acme.pdf", details: { fields: { vendor: "ACME" } } })]);
    fake.data.settings.onboarded = true;
    render(
      <BackendContext.Provider value={make_backend(fake)}>
        <AppRoot slots={{ ...DEFAULT_SLOTS, pages: { ...DEFAULT_SLOTS.pages, review: ReviewPage } }} />
      </BackendContext.Provider>,
    );
    const nav = async (label: string) => fireEvent.click(await screen.findByRole("button", { name: label }));
    await nav("Review");
    const suggested = () => within(screen.getByRole("region", { name: "Review scan.pdf" })).getByLabelText("Suggested name");
    await waitFor(() => suggested());
    type_name(suggested(), "Acme_walk.pdf");
    fireEvent.click(screen.getByRole("button", { name: "Change company name" }));
    fireEvent.input(screen.getByLabelText("Always name ACME as"), { target: { value: "Acme Ltd" } });
    await nav("Dashboard");
    expect(screen.queryByRole("region", { name: "Review scan.pdf" })).toBeNull();
    await nav("Review");
    await waitFor(() => expect(suggested().textContent).toBe("Acme_walk.pdf"));
    expect(screen.getByRole("button", { name: "Rename with my edit" })).toBeTruthy();
    expect((screen.getByLabelText("Always name ACME as") as HTMLInputElement).value).toBe("Acme Ltd");
    fireEvent.click(screen.getByRole("button", { name: "Rename with my edit" }));
    await waitFor(() => expect(calls_of(fake, "approve_job")).toEqual([{ id: 4, name: "Acme_walk.pdf", keepFormat: false }]));
  });

  it("Cancel closes the form without a call", async () => {
    const fake = fake_with([make_job({ proposedName: "a.pdf", details: { fields: { vendor: "Acme" } } })]);
    show_page(ReviewPage, fake);
    const c = await card("scan.pdf");
    fireEvent.click(within(c).getByRole("button", { name: "Change company name" }));
    fireEvent.click(within(c).getByRole("button", { name: "Cancel" }));
    expect(c.querySelector("form")).toBeNull();
    expect(fake.count("set_company_name")).toBe(0);
  });
});

describe("review list", () => {
  it("loads only jobs in review, shows the empty card and keeps the list on a failed reload", async () => {
    const fake = fake_with([]);
    const page = show_page(ReviewPage, fake);
    expect(await screen.findByText("Nothing to review.")).toBeTruthy();
    expect(calls_of(fake, "list_jobs")).toEqual([{ reviewOnly: true }]);
    fake.data.jobs = [waiting(0.5, 1)];
    await page.reload();
    await card("file1.pdf");
    fake.fail("list_jobs", "database error: locked");
    await page.reload();
    expect((await screen.findByRole("alert")).textContent).toBe("Database error: locked");
    expect(screen.getByRole("region", { name: "Review file1.pdf" })).toBeTruthy();
  });

  it("a first load that fails stays on Loading…", async () => {
    const fake = fake_with([]);
    fake.fail("list_jobs", "database error: locked");
    show_page(ReviewPage, fake);
    await screen.findByRole("alert");
    expect(screen.getByText("Loading…")).toBeTruthy();
  });

  it("shows names, reasons and evidence as text", async () => {
    const evil = "<img src=x onerror=alert(1)>.pdf";
    const job = make_job({
      originalName: evil,
      proposedName: evil,
      reason: `<b>${evil}</b>`,
      details: { fields: { vendor: evil }, reasons: [evil] },
    });
    show_page(ReviewPage, fake_with([job]));
    const c = await card(evil);
    const why = within(c).getByRole("button", { name: "Why this name?" });
    expect(why.getAttribute("aria-expanded")).toBe("false");
    expect(c.querySelector(".evidence")).toBeNull();
    fireEvent.click(why);
    await waitFor(() => expect(c.querySelector(".evidence dt")?.textContent).toBe("Organization"));
    expect(why.getAttribute("aria-expanded")).toBe("true");
    expect([...c.querySelectorAll(".evidence :is(dd, li)")].map((e) => e.textContent)).toEqual([evil, evil]);
    expect(document.querySelector("img, b")).toBeNull();
    expect(within(c).getAllByText(evil).length).toBeGreaterThan(1);
    expect(within(c).getByRole("button", { name: `Approve & trust ${evil}` })).toBeTruthy();
  });

  it("a direction control in a name turns nothing around: each is drawn as a mark", async () => {
    const job = make_job({
      originalName: LYING,
      proposedName: `2024_${LYING}`,
      reason: `Suggested for rv-${LYING}, like “${TANGLED}”`,
      details: { fields: { vendor: "Acme \u202ECorp" }, reasons: [TANGLED] },
    });
    const fake = fake_with([job]);
    fake.fail("approve_job", `Could not create /home/ann/Clients/${LYING}: Permission denied (os error 13)`);
    show_page(ReviewPage, fake);
    const c = await card(LYING);
    fireEvent.click(within(c).getByRole("button", { name: "Change company name" }));
    fireEvent.click(within(c).getByRole("button", { name: "Why this name?" }));
    await waitFor(() => expect(c.querySelector(".evidence dd")).not.toBeNull());
    const why = c.querySelector(".evidence")!;
    // The current name, the reason, the sender in the trust button and the
    // form, and the evidence, read back as they are drawn.
    expect(c.querySelector(".compare-current .path")!.textContent).toBe(LYING_DRAWN);
    expect(c.querySelector(".review-reason")!.textContent).toBe(`Suggested for rv-${LYING_DRAWN}, like “${TANGLED_DRAWN}”`);
    const trust = within(c).getByRole("button", { name: "Approve & trust Acme \uFFFDCorp" });
    expect(trust.querySelector("bdi")!.textContent).toBe("Acme \uFFFDCorp");
    expect(c.querySelector(".company-add label > bdi")!.textContent).toBe("Acme \uFFFDCorp");
    expect(why.querySelector("li")!.textContent).toBe(TANGLED_DRAWN);
    // The fields to edit leave the controls out, as the back end does in
    // every name it makes; the suggestion untouched is approved as stored.
    expect(c.querySelector(".compare-suggested .name-field")!.textContent).toBe("2024_Invoice_fdp.exe");
    expect(c.querySelector<HTMLInputElement>(".company-add input")!.value).toBe("Acme Corp");
    // A failure that quotes the name, in the banner.
    fireEvent.click(within(c).getByRole("button", { name: "Approve" }));
    const banner = await screen.findByRole("alert");
    expect(banner.textContent).toBe(`Could not create /home/ann/Clients/${LYING_DRAWN}: Permission denied (os error 13)`);
    expect(calls_of(fake, "approve_job")).toEqual([{ id: 1, name: null, keepFormat: false }]);
    expect(controls_confined(c)).toEqual([]);
    expect(controls_confined(banner)).toEqual([]);
  });
});
