import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import { AppRoot } from "../app/AppRoot";
import { APP_SLOTS } from "../app/app_slots";
import type { AppData } from "../app/load";
import { make_backend } from "../backend/backend";
import { BackendContext } from "../backend/context";
import { FakeBridge, fake_app_data } from "../backend/fake";
import type { JobStatus, JobView, WatchedFolder } from "../backend/types";
import { apply_language } from "../i18n/language";
import { DashboardPage } from "./dashboard";

afterEach(cleanup);

function job(id: number, status: JobStatus, overrides: Partial<JobView> = {}): JobView {
  return {
    id,
    folderId: 1,
    originalPath: `/home/ann/Downloads/scan${id}.pdf`,
    currentPath: `/home/ann/Downloads/2024-03-07_Receipt${id}.pdf`,
    originalName: `scan${id}.pdf`,
    currentName: `2024-03-07_Receipt${id}.pdf`,
    proposedName: null,
    proposedDir: null,
    status,
    reason: null,
    fileKind: null,
    docType: null,
    confidence: null,
    details: null,
    createdAt: "2024-03-07T14:05:00Z",
    updatedAt: "2024-03-07T14:05:00Z",
    convertFormat: null,
    convertedFrom: null,
    outputs: 0,
    originals: 0,
    ...overrides,
  };
}

function show(fake: FakeBridge, change: (data: AppData) => void = () => {}) {
  const data = fake_app_data();
  change(data);
  const go = vi.fn();
  const saveSettings = vi.fn();
  const page = (d: AppData) => (
    <BackendContext.Provider value={make_backend(fake)}>
      <DashboardPage data={d} refresh={vi.fn()} saveSettings={saveSettings} go={go} />
    </BackendContext.Provider>
  );
  const view = render(page(data));
  return { data, go, saveSettings, rerender: (d: AppData) => view.rerender(page(d)) };
}

const card = (heading: string) => screen.getByRole("region", { name: heading });
const rows = () =>
  [...card("Recent activity").querySelectorAll(".recent > .card-row")].map((row) => {
    const [name, tag, time] = [...row.children];
    return [name.textContent, name.getAttribute("title"), tag.textContent, time.textContent];
  });

describe("DashboardPage recent activity", () => {
  it("lists the 6 newest by the name rule, with path, tag and local time", async () => {
    const fake = new FakeBridge();
    const statuses: JobStatus[] = ["renamed", "review", "failed", "skipped", "rejected", "undone", "renamed"];
    fake.data.jobs = statuses.map((s, i) => job(i + 1, s));
    const { go } = show(fake);
    await waitFor(() => expect(rows()).toHaveLength(6));
    expect(rows()).toEqual([
      ["2024-03-07_Receipt1.pdf", "/home/ann/Downloads/2024-03-07_Receipt1.pdf", "Renamed", "Mar 7, 2024, 2:05 PM"],
      ["scan2.pdf", "/home/ann/Downloads/2024-03-07_Receipt2.pdf", "Needs review", "Mar 7, 2024, 2:05 PM"],
      ["scan3.pdf", "/home/ann/Downloads/2024-03-07_Receipt3.pdf", "Failed", "Mar 7, 2024, 2:05 PM"],
      ["scan4.pdf", "/home/ann/Downloads/2024-03-07_Receipt4.pdf", "Skipped", "Mar 7, 2024, 2:05 PM"],
      ["scan5.pdf", "/home/ann/Downloads/2024-03-07_Receipt5.pdf", "Kept original", "Mar 7, 2024, 2:05 PM"],
      ["scan6.pdf", "/home/ann/Downloads/2024-03-07_Receipt6.pdf", "Undone", "Mar 7, 2024, 2:05 PM"],
    ]);
    expect(fake.calls.find((c) => c.command === "list_jobs")!.args).toEqual({ reviewOnly: false });
    fireEvent.click(screen.getByRole("button", { name: "View all" }));
    expect(go).toHaveBeenCalledWith("activity");
  });

  it("tells a conversion from a rename: its format, and Converted for one asked for on Convert", async () => {
    const fake = new FakeBridge();
    fake.data.jobs = [
      job(1, "renamed", { convertFormat: "pdf", details: { method: "convert" } }),
      job(2, "renamed", { convertFormat: "pdf", details: { method: "rules" } }),
      job(3, "renamed"),
    ];
    show(fake);
    await waitFor(() => expect(rows()).toHaveLength(3));
    const texts = [...card("Recent activity").querySelectorAll(".recent > .card-row")].map((row) =>
      [...row.children].slice(1, -1).map((c) => c.textContent),
    );
    expect(texts).toEqual([["PDF", "Converted"], ["PDF", "Renamed"], ["Renamed"]]);
  });

  it("shows a hostile file name as text", async () => {
    const fake = new FakeBridge();
    const hostile = "<img src=x onerror=alert(1)>.pdf";
    fake.data.jobs = [job(1, "review", { originalName: hostile, currentPath: `/home/ann/Downloads/${hostile}` })];
    show(fake);
    await waitFor(() => expect(rows()[0][0]).toBe(hostile));
    expect(document.querySelector("img")).toBeNull();
  });

  const underway = (pending: number, reading: number) => (d: AppData) => {
    d.status.engine.pending = pending;
    d.status.engine.reading = reading;
  };
  it.each([
    ["no jobs", (_f: FakeBridge) => {}, underway(0, 0), "No files have been processed yet."],
    [
      "a failed list",
      (f: FakeBridge) => {
        f.data.jobs = [job(1, "renamed")];
        f.fail("list_jobs", "database is locked");
      },
      underway(0, 0),
      "No files have been processed yet.",
    ],
    // Files that have just arrived: what happens to them, not "nothing yet".
    ["six files arrived", (_f: FakeBridge) => {}, underway(6, 0), "6 files waiting to finish downloading."],
    ["files being read", (_f: FakeBridge) => {}, underway(2, 4), "2 files waiting to finish downloading. 4 files being read."],
  ])("%s: the empty text, no “View all”, no error", async (_name, setup, change, empty) => {
    const fake = new FakeBridge();
    setup(fake);
    show(fake, change);
    await waitFor(() => expect(fake.count("list_jobs")).toBe(1));
    await act(() => Promise.resolve());
    expect(card("Recent activity").textContent).toBe("Recent activity" + empty);
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("fetches again on every new version; a late answer to an older fetch is dropped", async () => {
    const fake = new FakeBridge();
    fake.hold("list_jobs");
    const { data, rerender } = show(fake);
    rerender({ ...data, version: 2 });
    await waitFor(() => expect(fake.held("list_jobs")).toHaveLength(2));
    const [first, second] = fake.held("list_jobs");
    second.resolve([job(2, "renamed")]);
    await waitFor(() => expect(rows().map((r) => r[0])).toEqual(["2024-03-07_Receipt2.pdf"]));
    first.resolve([job(1, "failed")]);
    await act(() => new Promise((r) => setTimeout(r, 10)));
    expect(rows().map((r) => r[0])).toEqual(["2024-03-07_Receipt2.pdf"]);
  });
});

describe("DashboardPage folders, counters and banners", () => {
  it("tags each folder: Unavailable before Active and Paused", () => {
    const folders: WatchedFolder[] = [
      { id: 1, path: "/home/ann/Downloads", enabled: true, available: true, addedAt: "" },
      { id: 2, path: "/home/ann/Scans", enabled: false, available: true, addedAt: "" },
      { id: 3, path: "/media/usb/Inbox", enabled: true, available: false, addedAt: "" },
      { id: 4, path: "/media/usb/Old", enabled: false, available: false, addedAt: "" },
    ];
    const { go } = show(new FakeBridge(), (d) => (d.folders = folders));
    const seen = [...card("Watched folders").querySelectorAll(".folder-list > div")].map((row) => {
      const [path, tag] = [...row.children];
      return [path.textContent, path.getAttribute("title"), tag.textContent, tag.className];
    });
    expect(seen).toEqual([
      ["/home/ann/Downloads", "/home/ann/Downloads", "Active", "tag tag-ok"],
      ["/home/ann/Scans", "/home/ann/Scans", "Paused", "tag"],
      ["/media/usb/Inbox", "/media/usb/Inbox", "Unavailable", "tag tag-warn"],
      ["/media/usb/Old", "/media/usb/Old", "Unavailable", "tag tag-warn"],
    ]);
    fireEvent.click(screen.getByRole("button", { name: "Manage" }));
    expect(go).toHaveBeenCalledWith("settings");
  });

  it("without folders says how to start", () => {
    show(new FakeBridge(), (d) => (d.folders = []));
    expect(card("Watched folders").querySelector(".empty")!.textContent).toBe(
      "No folders yet. Add your Downloads folder in Settings to get started.",
    );
  });

  it("shows the tagline, the tiles in order and the engine's errors as sent", () => {
    show(new FakeBridge(), (d) => {
      d.status.stats = { total: 9, renamed: 4, review: 1, skipped: 2, failed: 1, lastAutoConvert: null };
      d.status.engine.errors = ["Watching /home/ann/Gone failed: No such file or directory"];
    });
    expect(document.querySelector(".page-head")!.textContent).toBe(
      "DashboardDownload anything. Never rename a file again.",
    );
    const tiles = [...screen.getByRole("list").querySelectorAll("[role=listitem]")].map((t) => t.textContent);
    expect(tiles).toEqual(["9Processed", "4Renamed", "1Needs review", "2Left unchanged", "1Failed"]);
    expect(screen.getAllByRole("alert").map((a) => a.textContent)).toEqual([
      "Watching /home/ann/Gone failed: No such file or directory",
    ]);
  });

  // The engine's sentences are the back end's: the page shows them in its
  // language, as it does a job's reason.
  it.each([
    ["en", "The disk of the data folder is full. New files wait and are taken as soon as there is space again."],
    ["de", "Der Datenträger des Datenordners ist voll. Neue Dateien warten und werden verarbeitet, sobald wieder Platz frei ist."],
    ["ja", "データフォルダーのディスクがいっぱいです。新しいファイルは待機し、空き容量ができしだい処理されます。"],
  ])("%s: the engine's errors are shown in the page's language", (language, shown) => {
    apply_language(language);
    try {
      show(new FakeBridge(), (d) => {
        d.status.engine.errors = [
          "The disk of the data folder is full. New files wait and are taken as soon as there is space again.",
        ];
      });
      expect(screen.getAllByRole("alert").map((a) => a.textContent)).toEqual([shown]);
    } finally {
      apply_language("en");
    }
  });

  it.each([
    [0, null],
    [1, "1 suggestion is waiting for your review."],
    [3, "3 suggestions are waiting for your review."],
  ])("review count %i: waiting banner %s", (n, text) => {
    const { go } = show(new FakeBridge(), (d) => (d.status.stats.review = n));
    const banner = document.querySelector(".banner-info");
    expect(banner?.querySelector("span")!.textContent ?? null).toBe(text);
    if (banner) {
      fireEvent.click(screen.getByRole("button", { name: "Review" }));
      expect(go).toHaveBeenCalledWith("review");
    }
  });

  it.each([
    [false, 0, 0, "Watching 1 folder", "New files are processed as soon as they finish downloading.", "Pause monitoring"],
    [false, 1, 0, "Watching 1 folder", "1 file waiting to finish downloading.", "Pause monitoring"],
    [false, 3, 0, "Watching 1 folder", "3 files waiting to finish downloading.", "Pause monitoring"],
    [false, 0, 1, "Watching 1 folder", "1 file being read.", "Pause monitoring"],
    [false, 2, 4, "Watching 1 folder", "2 files waiting to finish downloading. 4 files being read.", "Pause monitoring"],
    [true, 3, 0, "Paused", "New files are not being processed.", "Resume monitoring"],
    [true, 0, 2, "Paused", "New files are not being processed. 2 files being read.", "Resume monitoring"],
  ])("paused %s, %i pending, %i being read: the monitoring card", (paused, pending, reading, label, line, action) => {
    show(new FakeBridge(), (d) => {
      d.status.monitoringPaused = paused;
      d.settings.monitoringPaused = paused;
      d.status.engine.pending = pending;
      d.status.engine.reading = reading;
    });
    const monitoring = card("Monitoring");
    expect(monitoring.querySelector(".status.status-lg")!.textContent).toBe(label);
    expect(monitoring.querySelector(".muted")!.textContent).toBe(line);
    expect(monitoring.querySelector("button")!.textContent).toBe(action);
  });
});

describe("DashboardPage monitoring switch", () => {
  it("saves the settings with the flag inverted; a refusal shows until the next success", async () => {
    const fake = new FakeBridge();
    render(
      <BackendContext.Provider value={make_backend(fake)}>
        <AppRoot slots={APP_SLOTS} />
      </BackendContext.Provider>,
    );
    fireEvent.click(await screen.findByRole("button", { name: "Pause monitoring" }));
    await screen.findByRole("button", { name: "Resume monitoring" });
    const saved = fake.calls.filter((c) => c.command === "update_settings").map((c) => c.args.settings);
    expect(saved).toEqual([{ ...fake.data.settings, monitoringPaused: true }]);

    fake.fail("update_settings", "settings could not be saved: disk full");
    fireEvent.click(screen.getByRole("button", { name: "Resume monitoring" }));
    expect(await screen.findByRole("alert")).toHaveProperty("textContent", "Settings could not be saved: disk full");
    fireEvent.click(screen.getByRole("button", { name: "Resume monitoring" }));
    await screen.findByRole("button", { name: "Pause monitoring" });
    await waitFor(() => expect(screen.queryByRole("alert")).toBeNull());
    expect(fake.data.settings.monitoringPaused).toBe(false);
  });
});
