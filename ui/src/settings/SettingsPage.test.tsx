import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/preact";
import { afterEach, describe, expect, it } from "vitest";
import type { FakeBridge } from "../backend/fake";
import type { Settings } from "../backend/types";
import { folder, setup_fake } from "./setup_fake";
import { retention_choices } from "./SettingsPage";
import { show_settings } from "./show_settings";

afterEach(cleanup);

const saved = (fake: FakeBridge) =>
  fake.calls.filter((c) => c.command === "update_settings").map((c) => c.args.settings as Settings);
const section = (id: string) => document.getElementById(id)!.closest("section")!;
const slider = (name: string) => screen.getByLabelText(name) as HTMLInputElement;

describe("SettingsPage", () => {
  it("shows the eleven sections in order, headed by their ids", async () => {
    await show_settings(setup_fake());
    expect([...document.querySelectorAll("section > h2, section > .card-row > h2")].map((h) => h.id)).toEqual([
      "s-mon", "s-folders", "s-auto", "s-thr", "s-startup", "s-updates", "s-types", "s-look", "s-assistant", "s-data", "s-diag",
    ]);
  });

  it.each([
    // [stored auto, stored review, slider moved, to, where it stops]
    [0.75, 0.3, "Ask for review at", 45, 45],
    [0.75, 0.45, "Ask for review at", 90, 75],
    [0.75, 0.45, "Rename automatically at", 30, 45],
    [0.75, 0.45, "Rename automatically at", 60, 60],
  ])("sliders on one scale: auto %s review %s, %s moved to %s stops at %s", async (auto, review, moved, to, stop) => {
    const fake = setup_fake((d) => {
      d.settings.autoThreshold = auto;
      d.settings.reviewThreshold = review;
    });
    await show_settings(fake);
    const other = moved === "Ask for review at" ? "Rename automatically at" : "Ask for review at";
    const before = slider(other).value;
    await act(() => void fireEvent.input(slider(moved), { target: { value: String(to) } }));
    // Both thumbs stand on 0–100, so the other one doesn't move.
    for (const name of [moved, other]) expect([slider(name).min, slider(name).max, slider(name).step]).toEqual(["0", "100", "5"]);
    expect(slider(other).value).toBe(before);
    expect(slider(moved).value).toBe(String(stop));
    expect(within(slider(moved).parentElement!).getByText(`${stop}%`)).toBeTruthy();
    // Moving saves nothing until the pointer is released.
    expect(saved(fake)).toEqual([]);
    await act(() => void fireEvent.pointerUp(slider(moved)));
    await waitFor(() => expect(saved(fake)).toHaveLength(1));
    const key = moved === "Ask for review at" ? "reviewThreshold" : "autoThreshold";
    expect(saved(fake)[0][key]).toBe(stop / 100);
  });

  it("the automatic slider moved down to 60 lets the review slider go up to 60, no further", async () => {
    const fake = setup_fake((d) => {
      d.settings.autoThreshold = 0.75;
      d.settings.reviewThreshold = 0.45;
    });
    await show_settings(fake);
    await act(() => void fireEvent.input(slider("Rename automatically at"), { target: { value: "60" } }));
    await act(() => void fireEvent.input(slider("Ask for review at"), { target: { value: "70" } }));
    expect(slider("Ask for review at").value).toBe("60");
    // A move past the stop that leaves the position as it was still puts the thumb back.
    await act(() => void fireEvent.input(slider("Ask for review at"), { target: { value: "80" } }));
    expect(slider("Ask for review at").value).toBe("60");
  });

  it("a key released on a slider saves it: Tab onto it stores the unchanged value; the review text follows", async () => {
    const fake = setup_fake();
    await show_settings(fake);
    await act(() => void fireEvent.keyUp(slider("Ask for review at"), { key: "Tab" }));
    await waitFor(() => expect(saved(fake)).toHaveLength(1));
    expect(saved(fake)[0]).toEqual(fake.data.settings);
    expect(saved(fake)[0].reviewThreshold).toBe(0.45);
    expect(screen.getByText("Below 45%, files keep their original name.")).toBeTruthy();
    await act(() => void fireEvent.input(slider("Ask for review at"), { target: { value: "30" } }));
    expect(screen.getByText("Below 30%, files keep their original name.")).toBeTruthy();
    expect(within(slider("Ask for review at").parentElement!).getByText("30%")).toBeTruthy();
  });

  it("six arrow presses in a row move six steps, though each save's reload comes back after newer presses", async () => {
    const fake = setup_fake((d) => {
      d.settings.autoThreshold = 0.75;
      d.settings.reviewThreshold = 0.3;
    });
    fake.hold("update_settings");
    await show_settings(fake);
    const auto = slider("Rename automatically at");
    // What the engine does for one press: a step and its input event while
    // the key is down, then the key's release.
    const press = async () => {
      await act(() => void fireEvent.keyDown(auto, { key: "ArrowLeft" }));
      await act(() => {
        auto.value = String(Number(auto.value) - 5);
        fireEvent.input(auto);
      });
      await act(() => void fireEvent.keyUp(auto, { key: "ArrowLeft" }));
    };
    let answered = 0;
    const answer_next = async () => {
      await waitFor(() => expect(fake.held("update_settings").length).toBeGreaterThan(answered));
      const held = fake.held("update_settings")[answered++];
      fake.data.settings = structuredClone(held.args.settings as Settings);
      await act(() => held.resolve(fake.data.settings));
    };
    for (let i = 0; i < 3; i++) await press();
    // The first save is stored and reloaded while the thumb is already further.
    await answer_next();
    await waitFor(() => expect(fake.data.settings.autoThreshold).toBe(0.7));
    expect(auto.value).toBe("60");
    for (let i = 0; i < 3; i++) await press();
    expect(auto.value).toBe("45");
    while (fake.data.settings.autoThreshold !== 0.45) await answer_next();
    await waitFor(() => expect(screen.getByText("45%")).toBeTruthy());
    expect(auto.value).toBe("45");
    // Coalesced: each save sends the newest position, and the last is stored.
    const sent = saved(fake).map((s) => s.autoThreshold);
    expect(sent.length).toBeLessThan(6);
    expect(sent).toEqual([...sent].sort().reverse());
    expect(sent.at(-1)).toBe(0.45);
  });

  it("a refused slider save puts the thumb back to the stored value", async () => {
    const fake = setup_fake();
    await show_settings(fake);
    fake.fail("update_settings", "the review threshold cannot be higher than the automatic threshold");
    const review = slider("Ask for review at");
    await act(() => void fireEvent.input(review, { target: { value: "30" } }));
    await act(() => void fireEvent.keyUp(review, { key: "ArrowLeft" }));
    await screen.findByRole("alert");
    await waitFor(() => expect(review.value).toBe("45"));
  });

  it("two quick changes are both stored, and a slider right after a switch too", async () => {
    const fake = setup_fake();
    fake.hold("update_settings");
    await show_settings(fake);
    await act(() => void fireEvent.click(screen.getByRole("switch", { name: "Monitor watched folders" })));
    await act(() => void fireEvent.click(screen.getByRole("switch", { name: "Notify me when files need my attention" })));
    await act(() => void fireEvent.input(slider("Rename automatically at"), { target: { value: "90" } }));
    await act(() => void fireEvent.pointerUp(slider("Rename automatically at")));
    // One save at a time, each on the record the one before stored.
    for (let answered = 0; answered < 3; answered++) {
      await waitFor(() => expect(fake.held("update_settings")).toHaveLength(answered + 1));
      const held = fake.held("update_settings")[answered];
      fake.data.settings = structuredClone(held.args.settings as Settings);
      await act(() => held.resolve(fake.data.settings));
    }
    await waitFor(() => expect(fake.data.settings).toMatchObject({ monitoringPaused: true, notifications: false, autoThreshold: 0.9 }));
  });

  it("a refused change shows the message and the stored state; the next success clears it", async () => {
    const fake = setup_fake();
    await show_settings(fake);
    fake.fail("update_settings", "Couldn't change the startup setting: no autostart folder");
    const startup = screen.getByRole("switch", { name: "Start tarnel when I sign in" }) as HTMLInputElement;
    await act(() => void fireEvent.click(startup));
    expect((await screen.findByRole("alert")).textContent).toBe("Couldn't change the startup setting: no autostart folder");
    await waitFor(() => expect(startup.checked).toBe(false));
    await act(() => void fireEvent.click(screen.getByRole("radio", { name: "Dark" })));
    await waitFor(() => expect(screen.queryByRole("alert")).toBeNull());
    expect(fake.data.settings.theme).toBe("dark");
  });

  it("folders: Unavailable, the switch and Remove by their names, Scan now per folder", async () => {
    const fake = setup_fake((d) => {
      d.folders = [folder(1, "/home/user/Downloads"), folder(2, "/mnt/usb/Scans", { available: false, enabled: false })];
    });
    await show_settings(fake);
    const rows = [...section("s-folders").querySelectorAll(".folder-list > li")];
    expect(within(rows[1] as HTMLElement).getByText("Unavailable")).toBeTruthy();
    expect(within(rows[0] as HTMLElement).queryByText("Unavailable")).toBeNull();
    expect(within(rows[1] as HTMLElement).getByText("Paused")).toBeTruthy();
    const scans = screen.getAllByRole("button", { name: "Scan now" }) as HTMLButtonElement[];
    expect(scans.map((b) => b.disabled)).toEqual([false, true]);
    await act(() => void fireEvent.click(screen.getByRole("switch", { name: "Watch /mnt/usb/Scans" })));
    await waitFor(() => expect(within(rows[1] as HTMLElement).getByText("Active")).toBeTruthy());
    expect(fake.calls.find((c) => c.command === "set_folder_enabled")!.args).toEqual({ id: 2, enabled: true });
    await act(() => void fireEvent.click(scans[0]));
    expect(fake.calls.find((c) => c.command === "scan_folder")!.args).toEqual({ id: 1 });
    await act(() => void fireEvent.click(screen.getByRole("button", { name: "Stop watching /home/user/Downloads" })));
    await waitFor(() => expect(screen.queryByText("/home/user/Downloads", { selector: ".folder-list .path" })).toBeNull());
  });

  it.each([
    ["a scan is walking", { done: false }, [true, true]],
    ["the last scan is done", { done: true }, [false, false]],
  ])("Scan now when %s", async (_, scan, disabled) => {
    const fake = setup_fake((d) => {
      d.folders = [folder(1, "/home/user/Downloads"), folder(2, "/home/user/Scans")];
      d.status.engine.scan = {
        folder: "/home/user/Scans", examined: 3, queued: 1, known: 0, ignored: 2, analyzed: 0, cancelled: false, ...scan,
      };
    });
    await show_settings(fake);
    expect((screen.getAllByRole("button", { name: "Scan now" }) as HTMLButtonElement[]).map((b) => b.disabled)).toEqual(disabled);
  });

  it("the suggestion goes once the folder is watched; a case variant is another folder", async () => {
    const fake = setup_fake((d) => {
      d.folders = [folder(1, "/home/user/downloads")];
    });
    await show_settings(fake);
    const suggestion = await screen.findByTitle("/home/user/Downloads");
    expect(suggestion.closest(".suggest")!.textContent).toContain("Suggested:");
    await act(() => void fireEvent.click(screen.getByRole("button", { name: "Add Downloads" })));
    await waitFor(() => expect(document.querySelector(".suggest")).toBeNull());
    expect(fake.calls.find((c) => c.command === "add_folder")!.args).toEqual({ path: "/home/user/Downloads" });
  });

  it("Add folder… asks for a folder to watch; a cancelled dialog only reloads", async () => {
    const fake = setup_fake();
    await show_settings(fake);
    const loads = fake.count("get_settings");
    await act(() => void fireEvent.click(screen.getByRole("button", { name: "Add folder…" })));
    await waitFor(() => expect(fake.count("get_settings")).toBe(loads + 1));
    expect(fake.count("add_folder")).toBe(0);
    expect(fake.dialogCalls[0].options).toMatchObject({ title: "Choose a folder to watch", directory: true, multiple: false });
  });

  it("file types: labels, Supported or Not supported, and notes", async () => {
    await show_settings(setup_fake());
    const items = await waitFor(() => {
      const found = section("s-types").querySelectorAll(".cap-list > li");
      expect(found).toHaveLength(2);
      return [...found];
    });
    expect(items[0].querySelector(".tag.tag-ok")!.textContent).toBe("Supported");
    expect(items[0].querySelector(".cap-note")).toBeNull();
    expect(items[1].querySelector(".tag:not(.tag-ok)")!.textContent).toBe("Not supported");
    expect(items[1].querySelector(".cap-note")!.textContent).toBe("Never opened or extracted; left unchanged.");
  });

  it("file types name the OCR languages installed", async () => {
    const fake = setup_fake();
    fake.on("get_ocr_languages", () => ["deu", "eng", "jpn"]);
    await show_settings(fake);
    await waitFor(() =>
      expect(section("s-types").textContent).toContain("OCR languages on this computer: German, English, Japanese"),
    );
  });

  it("retention: a stored 7 shows as a selected extra entry in its place", async () => {
    const fake = setup_fake((d) => {
      d.settings.historyDays = 7;
    });
    await show_settings(fake);
    const list = document.getElementById("s-retention") as HTMLSelectElement;
    expect([...list.options].map((o) => o.textContent)).toEqual(["Keep forever", "7 days", "30 days", "90 days", "1 year"]);
    expect(list.selectedOptions[0].textContent).toBe("7 days");
    await act(() => void fireEvent.change(list, { target: { value: "90" } }));
    await waitFor(() =>
      expect([...list.options].map((o) => o.textContent)).toEqual(["Keep forever", "30 days", "90 days", "1 year"]),
    );
    expect(fake.data.settings.historyDays).toBe(90);
  });

  it.each([
    [1, ["Keep forever", "1 day", "30 days", "90 days", "1 year"]],
    [400, ["Keep forever", "30 days", "90 days", "1 year", "400 days"]],
    [365, ["Keep forever", "30 days", "90 days", "1 year"]],
  ])("retention choices for a stored %i", (days, labels) => {
    expect(retention_choices(days).map((c) => c.label)).toEqual(labels);
  });

  it("clearing the history: confirm, count, hidden again by the next press; a failure keeps the confirmation", async () => {
    const fake = setup_fake();
    await show_settings(fake);
    const data = within(section("s-data"));
    await act(() => void fireEvent.click(data.getByRole("button", { name: "Clear activity history…" })));
    expect(data.getByText(/^Removes all finished activity/)).toBeTruthy();
    await act(() => void fireEvent.click(data.getByRole("button", { name: "Cancel" })));
    expect(data.queryByText(/^Removes all finished activity/)).toBeNull();
    expect(fake.count("clear_history")).toBe(0);

    fake.fail("clear_history", "database error: database is locked");
    await act(() => void fireEvent.click(data.getByRole("button", { name: "Clear activity history…" })));
    await act(() => void fireEvent.click(data.getByRole("button", { name: "Clear history" })));
    expect((await screen.findByRole("alert")).textContent).toBe("Database error: database is locked");
    expect(data.getByRole("button", { name: "Clear history" })).toBeTruthy();

    await act(() => void fireEvent.click(data.getByRole("button", { name: "Clear history" })));
    expect(await data.findByText("Removed 3 entries.")).toBeTruthy();
    expect(screen.queryByRole("alert")).toBeNull();
    fake.on("clear_history", () => 1);
    await act(() => void fireEvent.click(data.getByRole("button", { name: "Clear activity history…" })));
    expect(data.queryByText("Removed 3 entries.")).toBeNull();
    await act(() => void fireEvent.click(data.getByRole("button", { name: "Clear history" })));
    expect(await data.findByText("Removed 1 entry.")).toBeTruthy();
  });

  it("exporting the history: its own banner, 0 entries, failures, and a reload after every press", async () => {
    const fake = setup_fake();
    await show_settings(fake);
    const data = within(section("s-data"));
    const press = () => act(() => void fireEvent.click(data.getByRole("button", { name: "Export activity history (CSV)…" })));

    fake.on("export_history", () => 0);
    fake.dialogAnswers.push("/home/user/history.csv");
    await press();
    expect((await data.findByText("Exported 0 entries.")).className).toBe("banner banner-info");
    expect(fake.dialogCalls[0].options).toEqual({
      title: "Export activity history", defaultPath: "tarnel-history.csv", filters: [{ name: "CSV", extensions: ["csv"] }],
    });
    expect(fake.calls.find((c) => c.command === "export_history")!.args).toEqual({ path: "/home/user/history.csv" });

    fake.fail("export_history", "Permission denied");
    fake.dialogAnswers.push("/root/history.csv");
    await press();
    const failure = await data.findByRole("alert");
    expect(failure.textContent).toBe("Permission denied");
    expect(data.queryByText("Exported 0 entries.")).toBeNull();
    // The page's own banner stays empty.
    expect(screen.getAllByRole("alert")).toHaveLength(1);

    const loads = fake.count("get_settings");
    await press();
    await waitFor(() => expect(fake.count("get_settings")).toBe(loads + 1));
    expect(data.queryByRole("alert")).toBeNull();
  });

  it("theme and language are saved; the data folder is shown", async () => {
    const fake = setup_fake();
    await show_settings(fake);
    await act(() => void fireEvent.change(document.getElementById("s-language")!, { target: { value: "fr" } }));
    await waitFor(() => expect(fake.data.settings.language).toBe("fr"));
    expect(within(section("s-data")).getByTitle(fake.data.status.dataDir).textContent).toBe(fake.data.status.dataDir);
  });
});
