import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/preact";
import { afterEach, describe, expect, it } from "vitest";
import { FakeBridge } from "../backend/fake";
import type { ConvertOptions, TargetFormat } from "../backend/types";
import { handover_text } from "../state/handover";
import { PageStore } from "../state/store";
import { ConvertPage } from "./convert";
import { calls_of, show_page } from "./testing";

afterEach(cleanup);

const F = (id: string, label = id.toUpperCase()): TargetFormat => ({ id, label, ext: id });
const IMAGE = ["pdf", "jpg", "png", "webp", "tiff"];

// convert_options as the back end answers it, for images, spreadsheets and
// files it cannot convert: a name without a dot is a folder, and the paths
// in `gone` name nothing any more.
function options(args: Record<string, unknown>, gone: ReadonlySet<string> = new Set()): ConvertOptions {
  const files = (args.paths as string[]).map((path) => {
    const name = path.slice(path.lastIndexOf("/") + 1);
    const ext = name.slice(name.lastIndexOf(".") + 1).toLowerCase();
    if (gone.has(path)) return { path, name, kind: null, formats: [], problem: "gone" as const };
    if (!name.includes(".")) return { path, name, kind: null, formats: [], problem: "folder" as const };
    if (IMAGE.slice(1).includes(ext))
      return { path, name, kind: "Image", formats: IMAGE.filter((f) => f !== ext).map((f) => F(f)), problem: null };
    if (ext === "xlsx") return { path, name, kind: "Spreadsheet", formats: [F("csv"), F("pdf")], problem: null };
    return { path, name, kind: null, formats: [], problem: "other" as const };
  });
  const all = ["pdf", "jpg", "png", "webp", "tiff", "csv"];
  const common = files.some((f) => f.kind === null)
    ? []
    : all
        .filter((id) => files.every((f) => f.formats.some((t) => t.id === id) || f.name.toLowerCase().endsWith(`.${id}`)))
        .filter((id) => files.some((f) => f.formats.some((t) => t.id === id)))
        .map((id) => F(id));
  return { files, common, onePdf: files.length >= 2 && files.every((f) => f.kind === "Image") };
}

function fake(): FakeBridge {
  const fake = new FakeBridge();
  fake.on("convert_options", (args) => options(args));
  let job = 100;
  fake.on("convert_files", (args) => {
    const path = (args.paths as string[])[0];
    return { jobId: job++, outputs: [path.replace(/\.[^.]+$/, `.${args.format}`)], original: path, needsFolder: null };
  });
  fake.on("undo_job", () => "Conversion undone.");
  fake.on("reveal_job", () => null);
  return fake;
}

const drop = (f: FakeBridge, paths: string[]) => act(() => f.emit("drag-drop", { type: "drop", paths }));
const file_lines = () => [...document.querySelectorAll(".card-row")].map((r) => r.firstElementChild!.textContent);
const result_rows = () => [...document.querySelectorAll(".convert-result")].map((r) => r.textContent);
// Each results card's title with its rows.
const result_cards = () =>
  [...document.querySelectorAll(".convert-results")].map((list) => [
    list.closest(".card")!.querySelector(".card-title")!.textContent,
    [...list.querySelectorAll(".convert-result")].map((r) => r.textContent),
  ]);

describe("selection", () => {
  it("keeps each path once, from drops and the dialog", async () => {
    const f = fake();
    show_page(ConvertPage, f);
    await waitFor(() => expect(f.listenerCount("drag-drop")).toBe(1));
    await drop(f, ["/d/a.png", "/d/a.png"]);
    await drop(f, ["/d/a.png", "/d/b.jpg"]);
    f.dialogAnswers.push(["/d/b.jpg", "/d/c.png"]);
    fireEvent.click(screen.getByRole("button", { name: "Choose files…" }));
    await waitFor(() => expect(file_lines()).toEqual(["a.png · Image", "b.jpg · Image", "c.png · Image"]));
    expect(f.dialogCalls[0].options).toEqual({ title: "Choose files to convert", directory: false, multiple: true });
    expect(calls_of(f, "convert_options").at(-1)).toEqual({ paths: ["/d/a.png", "/d/b.jpg", "/d/c.png"] });
    expect(screen.getByRole("heading", { name: "3 files" })).toBeTruthy();
  });

  // Looking at thousands of files takes the back end a while: the card says
  // so at once, and never offers the formats of the selection before.
  it("says the files are being looked at until their answer is in, and offers nothing meanwhile", async () => {
    const f = fake();
    f.hold("convert_options");
    show_page(ConvertPage, f);
    await waitFor(() => expect(f.listenerCount("drag-drop")).toBe(1));
    await drop(f, ["/d/a.png", "/d/b.png"]);
    await waitFor(() => expect(f.held("convert_options")).toHaveLength(1));
    expect(document.querySelector('[aria-busy="true"]')!.textContent).toBe("2 filesLoading…");
    const held = f.held("convert_options")[0];
    held.resolve(options(held.args));
    f.release("convert_options");
    await waitFor(() => expect(document.querySelector('[aria-busy="true"]')).toBeNull());
    await drop(f, ["/d/c.png"]);
    expect(document.querySelector('[aria-busy="true"]')!.textContent).toBe("3 filesLoading…");
    expect(screen.queryByRole("button", { name: "One PDF .pdf" })).toBeNull();
    await waitFor(() => expect(document.querySelector('[aria-busy="true"]')).toBeNull());
    expect(file_lines()).toHaveLength(3);
  });

  it("follows the drag over the drop area and stops listening when left", async () => {
    const f = fake();
    const page = show_page(ConvertPage, f);
    await waitFor(() => expect(f.listenerCount("drag-drop")).toBe(1));
    const area = screen.getByRole("region", { name: "Files to convert" });
    await act(() => f.emit("drag-drop", { type: "enter" }));
    expect(area.className).toContain("drop-over");
    await act(() => f.emit("drag-drop", { type: "leave" }));
    expect(area.className).not.toContain("drop-over");
    page.unmount();
    expect(f.listenerCount("drag-drop")).toBe(0);
  });

  it("a file that can't be converted blocks the buttons until removed", async () => {
    const f = fake();
    show_page(ConvertPage, f);
    await waitFor(() => expect(f.listenerCount("drag-drop")).toBe(1));
    await drop(f, ["/d/a.png", "/d/setup.zip"]);
    expect(await screen.findByText("Remove the files that can't be converted to convert the rest.")).toBeTruthy();
    expect(file_lines()).toEqual(["a.png · Image", "setup.zip · Can't be converted"]);
    fireEvent.click(screen.getByRole("button", { name: "Remove setup.zip" }));
    expect(await screen.findByRole("button", { name: "PDF .pdf" })).toBeTruthy();
    expect(screen.getByRole("heading", { name: "1 file" })).toBeTruthy();
  });

  // Advice for a selection ("convert them separately") was given to one
  // path that named nothing any more, and to a folder.
  it.each([
    [["/d/gone.png"], ["gone.png · The file is gone"], null],
    [["/d/Scans"], ["Scans · A folder is not a file to convert"], null],
    [["/d/setup.zip"], ["setup.zip · Can't be converted"], null],
    [
      ["/d/a.png", "/d/gone.png", "/d/Scans"],
      ["a.png · Image", "gone.png · The file is gone", "Scans · A folder is not a file to convert"],
      "Remove the files that can't be converted to convert the rest.",
    ],
    [["/d/a.png", "/d/b.xlsx"], ["a.png · Image", "b.xlsx · Spreadsheet"], null],
  ])("a selection of %j says what each file is, and what to do only where something can be done", async (paths, lines, advice) => {
    const f = fake();
    f.on("convert_options", (args) => options(args, new Set(["/d/gone.png"])));
    show_page(ConvertPage, f);
    await waitFor(() => expect(f.listenerCount("drag-drop")).toBe(1));
    await drop(f, paths);
    await waitFor(() => expect(file_lines()).toEqual(lines));
    const card = screen.getByRole("heading", { name: paths.length === 1 ? "1 file" : `${paths.length} files` }).parentElement!;
    expect(card.textContent).not.toContain("separately");
    expect(card.querySelector("p.muted:not(.small)")?.textContent ?? null).toBe(advice);
    // Nothing at all to convert: no formats are spoken of.
    expect(within(card).queryByText("Convert to") === null).toBe(lines.every((line) => !/Image|Spreadsheet/.test(line)));
  });

  it("files that have no common format are told to be converted separately", async () => {
    const f = fake();
    f.on("convert_options", () => ({
      files: [
        { path: "/d/a.csv", name: "a.csv", kind: "Spreadsheet", formats: [F("xlsx")], problem: null },
        { path: "/d/b.md", name: "b.md", kind: "Markdown", formats: [F("html")], problem: null },
      ],
      common: [],
      onePdf: false,
    }));
    show_page(ConvertPage, f);
    await waitFor(() => expect(f.listenerCount("drag-drop")).toBe(1));
    await drop(f, ["/d/a.csv", "/d/b.md"]);
    expect(await screen.findByText("These files can't be converted to the same format. Convert them separately.")).toBeTruthy();
  });

  it("notes where originals go and what spreadsheets lose", async () => {
    const f = fake();
    f.data.settings.convertOriginals = "beside";
    show_page(ConvertPage, f);
    await waitFor(() => expect(f.listenerCount("drag-drop")).toBe(1));
    await drop(f, ["/d/book.xlsx"]);
    expect(
      await screen.findByText(
        "The original stays next to the new file. Values carry over; colours, formulas and charts don't.",
      ),
    ).toBeTruthy();
  });
});

describe("lead", () => {
  it.each([
    ["originals", "The original goes to Originals."],
    ["beside", "The original stays next to it."],
  ] as const)("says what the original-file setting %s does", async (setting, sentence) => {
    const f = fake();
    f.data.settings.convertOriginals = setting;
    show_page(ConvertPage, f);
    const lead = document.querySelector(".page-head .muted")!;
    expect(lead.textContent).toBe(
      `Save documents in another format: select, convert, done. The new file goes in the original's folder; nothing is overwritten. ${sentence}`,
    );
  });
});

describe("runs", () => {
  it("a batch runs on without the page, holds the hand-over until its last file is answered, and its rows are there on return", async () => {
    const f = fake();
    f.hold("convert_files");
    const store = new PageStore();
    const working = () => JSON.parse(handover_text(store)).working;
    const page = show_page(ConvertPage, f, store);
    await waitFor(() => expect(f.listenerCount("drag-drop")).toBe(1));
    await drop(f, ["/d/a.png", "/d/b.png", "/d/c.png"]);
    expect(working()).toBe(false);
    fireEvent.click(await screen.findByRole("button", { name: "JPG .jpg" }));
    await waitFor(() => expect(f.held("convert_files")).toHaveLength(1));
    expect(working()).toBe(true);
    // The user goes to another page; the batch goes on.
    page.unmount();
    const answer = (i: number) => {
      const held = f.held("convert_files")[i];
      const path = (held.args.paths as string[])[0];
      held.resolve({ jobId: 100 + i, outputs: [path.replace(".png", ".jpg")], original: path, needsFolder: null });
    };
    for (const i of [0, 1]) {
      answer(i);
      await waitFor(() => expect(f.held("convert_files")).toHaveLength(i + 2));
      // Between two files no command is out, and still the page may not go.
      expect(working()).toBe(true);
    }
    answer(2);
    await waitFor(() => expect(working()).toBe(false));
    show_page(ConvertPage, f, store);
    expect(result_rows()).toEqual([
      "a.png→ a.jpgShow in folderUndo",
      "b.png→ b.jpgShow in folderUndo",
      "c.png→ c.jpgShow in folderUndo",
    ]);
    expect(file_lines()).toEqual([]);
    expect(screen.getByRole("button", { name: "Choose files…" }).hasAttribute("disabled")).toBe(false);
  });

  it("PNG and JPG to JPG converts the PNG alone and leaves the JPG", async () => {
    const f = fake();
    const page = show_page(ConvertPage, f);
    await waitFor(() => expect(f.listenerCount("drag-drop")).toBe(1));
    await drop(f, ["/d/a.png", "/d/b.jpg"]);
    fireEvent.click(await screen.findByRole("button", { name: "JPG .jpg" }));
    await waitFor(() =>
      expect(result_cards()).toEqual([
        ["Converted", ["a.png→ a.jpgShow in folderUndo"]],
        ["Not converted", ["b.jpgAlready JPG; left as it is."]],
      ]),
    );
    expect(calls_of(f, "convert_files")).toEqual([{ paths: ["/d/a.png"], format: "jpg" }]);
    expect(file_lines()).toEqual([]);
    expect(page.refreshes).toBe(1);
  });

  it("an original that stayed beside because Originals was refused says where it is and why, in the page's language", async () => {
    const f = fake();
    const stayed = "The original stayed where it was: it couldn't be moved to “Originals” (the folder /d/Originals belongs to another user).";
    f.on("convert_files", () => ({ jobId: 8, outputs: ["/d/photo.png"], original: "/d/photo.heic", needsFolder: null, note: stayed }));
    show_page(ConvertPage, f);
    await waitFor(() => expect(f.listenerCount("drag-drop")).toBe(1));
    await drop(f, ["/d/photo.webp"]);
    fireEvent.click(await screen.findByRole("button", { name: "PNG .png" }));
    await waitFor(() => expect(result_cards()).toEqual([["Converted", [`photo.webp→ photo.png${stayed}Show in folderUndo`]]]));
  });

  it("One PDF makes one call and one row; the newest run goes on top", async () => {
    const f = fake();
    show_page(ConvertPage, f);
    await waitFor(() => expect(f.listenerCount("drag-drop")).toBe(1));
    await drop(f, ["/d/x.png"]);
    fireEvent.click(await screen.findByRole("button", { name: "PDF .pdf" }));
    await waitFor(() => expect(result_rows()).toHaveLength(1));
    await drop(f, ["/d/a.png", "/d/b.jpg"]);
    fireEvent.click(await screen.findByRole("button", { name: "One PDF .pdf" }));
    await waitFor(() => expect(result_rows()[0]).toBe("2 images→ a.pdfShow in folderUndo"));
    // A count is a label, not a path: only a file's name takes the path style.
    const [count, file] = [...document.querySelectorAll(".convert-result")].map((r) => r.firstElementChild!);
    expect([count.textContent, count.classList.contains("path")]).toEqual(["2 images", false]);
    expect([file.textContent, file.classList.contains("path")]).toEqual(["x.png", true]);
    expect(calls_of(f, "convert_files")).toEqual([
      { paths: ["/d/x.png"], format: "pdf" },
      { paths: ["/d/a.png", "/d/b.jpg"], format: "pdf" },
    ]);
  });

  // A file of the batch goes to Originals as it is converted; judged again
  // during the run it read as one gone, and the card told the user to
  // convert the files separately.
  it("runs one file at a time, keeps a drop made meanwhile for the next run, judging only it, and shows a failure on its row", async () => {
    const f = fake();
    f.hold("convert_files");
    f.on("convert_options", (args) =>
      options(args, new Set(f.held("convert_files").flatMap((held) => held.args.paths as string[]))),
    );
    show_page(ConvertPage, f);
    await waitFor(() => expect(f.listenerCount("drag-drop")).toBe(1));
    await drop(f, ["/d/a.png", "/d/b.png"]);
    const button = await screen.findByRole("button", { name: "WEBP .webp" });
    fireEvent.click(button);
    fireEvent.click(button);
    await waitFor(() => expect(f.held("convert_files")).toHaveLength(1));
    expect(result_rows()).toEqual(["a.pngConverting…", "b.pngConverting…"]);
    expect((screen.getByRole("button", { name: "Choose files…" }) as HTMLButtonElement).disabled).toBe(false);
    await drop(f, ["/d/late.png"]);
    await waitFor(() => expect(file_lines()).toEqual(["late.png · Image"]));
    expect(calls_of(f, "convert_options").at(-1)).toEqual({ paths: ["/d/late.png"] });
    expect(screen.getByRole("heading", { name: "1 file" })).toBeTruthy();
    for (const name of ["WEBP .webp", "Remove late.png"])
      expect((screen.getByRole("button", { name }) as HTMLButtonElement).disabled).toBe(true);
    f.held("convert_files")[0].reject("The file is larger than 200 MB, too large to convert.");
    await waitFor(() => expect(f.held("convert_files")).toHaveLength(2));
    f.held("convert_files")[1].resolve({ jobId: 5, outputs: ["/d/b.webp"], original: null, needsFolder: null });
    await waitFor(() =>
      expect(result_cards()).toEqual([
        ["Converted", ["b.png→ b.webpShow in folderUndo"]],
        ["Not converted", ["a.pngThe file is larger than 200 MB, too large to convert."]],
      ]),
    );
    expect(f.held("convert_files").map((h) => h.args)).toEqual([
      { paths: ["/d/a.png"], format: "webp" },
      { paths: ["/d/b.png"], format: "webp" },
    ]);
    // The late file was not converted: it waits, alone, for the next run.
    await waitFor(() => expect((screen.getByRole("button", { name: "WEBP .webp" }) as HTMLButtonElement).disabled).toBe(false));
    expect(file_lines()).toEqual(["late.png · Image"]);
    fireEvent.click(screen.getByRole("button", { name: "WEBP .webp" }));
    await waitFor(() => expect(f.held("convert_files")).toHaveLength(3));
    expect(f.held("convert_files")[2].args).toEqual({ paths: ["/d/late.png"], format: "webp" });
  });

  it("a failed One PDF keeps its images selected, marks the one that stopped it, and runs again without it once removed", async () => {
    const f = fake();
    f.fail("convert_files", "“b.jpg”: This image couldn't be opened.");
    const page = show_page(ConvertPage, f);
    await waitFor(() => expect(f.listenerCount("drag-drop")).toBe(1));
    await drop(f, ["/d/a.png", "/d/b.jpg", "/e/c.png"]);
    fireEvent.click(await screen.findByRole("button", { name: "One PDF .pdf" }));
    // A run that made nothing is not listed as converted.
    await waitFor(() => expect(result_cards()).toEqual([["Not converted", ["3 images“b.jpg”: This image couldn't be opened."]]]));
    await waitFor(() => expect(page.refreshes).toBe(1));
    expect(file_lines()).toEqual(["a.png · Image", "b.jpg · Image · This image stopped the PDF", "c.png · Image"]);
    expect([...document.querySelectorAll(".convert-file-stopped")].map((row) => row.textContent)).toEqual([
      "b.jpg · Image · This image stopped the PDF×",
    ]);
    expect(screen.getByText("Remove or replace the marked image, then press “One PDF” again.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Remove b.jpg" }));
    await waitFor(() => expect(file_lines()).toEqual(["a.png · Image", "c.png · Image"]));
    expect(screen.queryByText("Remove or replace the marked image, then press “One PDF” again.")).toBeNull();
    // Chosen again (mended, or another file of that name), it is not marked.
    await drop(f, ["/d/b.jpg"]);
    await waitFor(() => expect(file_lines()).toEqual(["a.png · Image", "c.png · Image", "b.jpg · Image"]));
    fireEvent.click(screen.getByRole("button", { name: "Remove b.jpg" }));
    await waitFor(() => expect(file_lines()).toHaveLength(2));
    f.on("convert_files", () => ({ jobId: 7, outputs: ["/d/a.pdf"], original: null, needsFolder: null }));
    fireEvent.click(await screen.findByRole("button", { name: "One PDF .pdf" }));
    await waitFor(() => expect(file_lines()).toEqual([]));
    expect(calls_of(f, "convert_files").at(-1)).toEqual({ paths: ["/d/a.png", "/e/c.png"], format: "pdf" });
  });

  // Replaced on disk under the same name, the image is pressed again: its
  // mark goes with the run that speaks of it, and a failure that names no
  // image of the selection marks none.
  it("pressing One PDF again takes the old mark away, and keeps the images until a run succeeds", async () => {
    const f = fake();
    const failures = ["“b.jpg”: This image couldn't be opened.", "The PDF would be larger than 200 MB."];
    f.on("convert_files", () => {
      const failure = failures.shift();
      if (failure !== undefined) throw failure;
      return { jobId: 9, outputs: ["/d/a.pdf"], original: null, needsFolder: null };
    });
    show_page(ConvertPage, f);
    await waitFor(() => expect(f.listenerCount("drag-drop")).toBe(1));
    await drop(f, ["/d/a.png", "/d/b.jpg"]);
    const press = async (rows: number) => {
      fireEvent.click(await screen.findByRole("button", { name: "One PDF .pdf" }));
      await waitFor(() => expect(result_rows()).toHaveLength(rows));
      await waitFor(() => expect(document.querySelector(".convert-result .muted")).toBeNull());
    };
    await press(1);
    await waitFor(() => expect(file_lines()).toEqual(["a.png · Image", "b.jpg · Image · This image stopped the PDF"]));
    await press(2);
    await waitFor(() => expect(file_lines()).toEqual(["a.png · Image", "b.jpg · Image"]));
    expect(result_rows()[0]).toBe("2 imagesThe PDF would be larger than 200 MB.");
    expect(screen.queryByText("Remove or replace the marked image, then press “One PDF” again.")).toBeNull();
    await press(3);
    await waitFor(() => expect(file_lines()).toEqual([]));
    expect(calls_of(f, "convert_files")).toHaveLength(3);
  });

  it("a PDF made into several images lists them all; undo turns the row into its undone text", async () => {
    const f = fake();
    f.on("convert_options", () => ({ files: [{ path: "/d/doc.pdf", name: "doc.pdf", kind: "PDF", formats: [F("png")] }], common: [F("png")], onePdf: false }));
    f.on("convert_files", () => ({ jobId: 42, outputs: ["/d/doc-1.png", "/d/doc-2.png"], original: null, needsFolder: null }));
    const page = show_page(ConvertPage, f);
    await waitFor(() => expect(f.listenerCount("drag-drop")).toBe(1));
    await drop(f, ["/d/doc.pdf"]);
    fireEvent.click(await screen.findByRole("button", { name: "PNG .png" }));
    await waitFor(() => expect(document.querySelector(".convert-result .new-name")).not.toBeNull());
    const result = document.querySelector(".convert-result .new-name")!;
    expect(result.textContent).toBe("→ doc-1.png, doc-2.png");
    const line = result.parentElement!;
    fireEvent.click(within(line).getByRole("button", { name: "Show in folder" }));
    f.fail("undo_job", "The original was moved or deleted since it was converted, so the conversion cannot be undone.");
    fireEvent.click(within(line).getByRole("button", { name: "Undo" }));
    expect((await screen.findByRole("alert")).textContent).toContain("cannot be undone");
    fireEvent.click(within(line).getByRole("button", { name: "Undo" }));
    await waitFor(() =>
      expect(line.textContent).toBe("doc.pdfUndone. The original is back and the new file is in the Trash."),
    );
    expect(within(line).queryAllByRole("button")).toEqual([]);
    expect(calls_of(f, "reveal_job")).toEqual([{ id: 42 }]);
    expect(calls_of(f, "undo_job")).toEqual([{ id: 42 }, { id: 42 }]);
    expect(page.refreshes).toBe(3);
  });

  it("shows a hostile file name as text", async () => {
    const f = fake();
    show_page(ConvertPage, f);
    await waitFor(() => expect(f.listenerCount("drag-drop")).toBe(1));
    await drop(f, ["/d/<img src=x onerror=alert(1)>.png"]);
    expect(await screen.findByText("<img src=x onerror=alert(1)>.png")).toBeTruthy();
    expect(document.querySelector("img")).toBeNull();
  });
});
