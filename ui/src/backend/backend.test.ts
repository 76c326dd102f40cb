import { readFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { apply_language } from "../i18n/language";
import { make_backend, error_text, type DragDropEvent } from "./backend";
import {
  choose_files_to_convert,
  choose_folder_to_watch,
  choose_history_export,
  choose_naming_export,
  choose_naming_import,
  choose_year_export_parent,
} from "./dialogs";
import { FakeBridge } from "./fake";

afterEach(() => apply_language("en"));

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("BackendApi", () => {
  it("sends one object of named arguments, {} when there are none, with the defaults", async () => {
    const fake = new FakeBridge();
    fake.on("approve_job", () => "Approved.");
    fake.on("approve_and_trust", () => "ok");
    const { api } = make_backend(fake);
    await api.status();
    await api.jobs();
    await api.jobs(true);
    await api.approve(7);
    await api.approve(7, "New.pdf", true);
    await api.approveAndTrust(8);
    expect(fake.calls).toEqual([
      { command: "get_status", args: {} },
      { command: "list_jobs", args: { reviewOnly: false } },
      { command: "list_jobs", args: { reviewOnly: true } },
      { command: "approve_job", args: { id: 7, name: null, keepFormat: false } },
      { command: "approve_job", args: { id: 7, name: "New.pdf", keepFormat: true } },
      { command: "approve_and_trust", args: { id: 8, name: null } },
    ]);
  });

  it("has the 47 commands, in the command layer's order", () => {
    const source = readFileSync(join(process.cwd(), "src/backend/api.ts"), "utf8");
    const commands = [...source.matchAll(/call<[^>]*>\("([a-z_]+)"/gs)].map((m) => m[1]);
    expect(commands).toHaveLength(47);
    expect(new Set(commands).size).toBe(47);
    expect(commands.slice(0, 3)).toEqual(["get_product_info", "get_naming_presets", "get_status"]);
    expect(commands.at(-1)).toBe("take_page_state");
    expect(Object.keys(make_backend(new FakeBridge()).api)).toHaveLength(47);
  });

  it("passes failures through untouched", async () => {
    const fake = new FakeBridge();
    fake.fail("get_settings", "settings could not be read: bad");
    await expect(make_backend(fake).api.settings()).rejects.toBe("settings could not be read: bad");
    await expect(make_backend(fake).api.exportYears()).rejects.toBe("Command export_years not found");
  });
});

describe("error_text", () => {
  it.each([
    ["text", "Rename undone.", "en", "Rename undone."],
    ["Error", new Error("Rename undone."), "fr", "Renommage annulé."],
    ["translated text", "Rename undone.", "fr", "Renommage annulé."],
    ["unknown text", "Disk on fire", "fr", "Disk on fire"],
    // A refusal the back end writes in lower case to fit inside its other
    // sentences starts with a capital when shown alone, in every language.
    ["lower-case refusal", "system folders cannot be watched: /usr/share", "en", "System folders cannot be watched: /usr/share"],
    ["lower-case refusal, translated", "system folders cannot be watched: /usr/share", "fr", "Les dossiers système ne peuvent pas être surveillés : /usr/share"],
    ["unknown lower-case text", "écrit ailleurs", "fr", "Écrit ailleurs"],
    ["the product's name", "tarnel is busy; try again in a moment.", "en", "tarnel is busy; try again in a moment."],
    ["empty", "", "fr", ""],
    ["number", 42, "fr", "42"],
    ["null", null, "en", "Null"],
  ])("%s", (_, failure, code, expected) => {
    apply_language(code);
    expect(error_text(failure)).toBe(expected);
  });
});

describe("events", () => {
  it("subscribe's removal works before the registration completes", async () => {
    const fake = new FakeBridge();
    let open!: () => void;
    fake.listenGate = new Promise((resolve) => (open = resolve));
    const seen: unknown[] = [];
    const stop = make_backend(fake).subscribe("activity-changed", (e) => seen.push(e.payload));
    stop();
    open();
    await flush();
    expect(fake.listenerCount("activity-changed")).toBe(0);
    fake.emit("activity-changed", 1);
    expect(seen).toEqual([]);
  });

  it("delivers payloads until removed; listen's promise gives the remover", async () => {
    const fake = new FakeBridge();
    const backend = make_backend(fake);
    const seen: unknown[] = [];
    const stop = backend.subscribe("settings-changed", (e) => seen.push(e.payload));
    await flush();
    fake.emit("settings-changed", { theme: "dark" });
    stop();
    fake.emit("settings-changed", { theme: "light" });
    expect(seen).toEqual([{ theme: "dark" }]);
    const unlisten = await backend.listen("update-available", (e) => seen.push(e.payload));
    fake.emit("update-available", { version: "0.1.8", notes: null });
    unlisten();
    fake.emit("update-available", { version: "0.1.9", notes: null });
    expect(seen).toHaveLength(2);
  });

  it("drag and drop arrives as its payload", async () => {
    const fake = new FakeBridge();
    const seen: DragDropEvent[] = [];
    const stop = make_backend(fake).onDragDrop((e) => seen.push(e));
    await flush();
    fake.emit("drag-drop", { type: "enter", paths: [] });
    fake.emit("drag-drop", { type: "drop", paths: ["/home/ann/a b.jpg"] });
    stop();
    fake.emit("drag-drop", { type: "leave", paths: [] });
    expect(seen).toEqual([
      { type: "enter", paths: [] },
      { type: "drop", paths: ["/home/ann/a b.jpg"] },
    ]);
  });
});

describe("dialogs", () => {
  it("open and save with their titles and options; cancel gives null", async () => {
    const fake = new FakeBridge();
    const backend = make_backend(fake);
    fake.dialogAnswers = ["/home/ann/Downloads", ["/a.jpg", "/b.jpg"], "/x", "/n.json", "/e.json", null];
    expect(await choose_folder_to_watch(backend)).toBe("/home/ann/Downloads");
    expect(await choose_files_to_convert(backend)).toEqual(["/a.jpg", "/b.jpg"]);
    expect(await choose_year_export_parent(backend, 2024)).toBe("/x");
    expect(await choose_naming_import(backend)).toBe("/n.json");
    expect(await choose_naming_export(backend)).toBe("/e.json");
    expect(await choose_history_export(backend)).toBeNull();
    expect(fake.dialogCalls).toEqual([
      { kind: "open", options: { title: "Choose a folder to watch", directory: true, multiple: false } },
      { kind: "open", options: { title: "Choose files to convert", directory: false, multiple: true } },
      { kind: "open", options: { title: "Choose where to put the 2024 folder", directory: true, multiple: false } },
      {
        kind: "open",
        options: { title: "Import naming configuration", directory: false, multiple: false, filters: [{ name: "JSON", extensions: ["json"] }] },
      },
      {
        kind: "save",
        options: { title: "Export naming configuration", defaultPath: "tarnel-naming.json", filters: [{ name: "JSON", extensions: ["json"] }] },
      },
      {
        kind: "save",
        options: { title: "Export activity history", defaultPath: "tarnel-history.csv", filters: [{ name: "CSV", extensions: ["csv"] }] },
      },
    ]);
  });
});
