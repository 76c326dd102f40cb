import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/preact";
import type { ComponentChildren } from "preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import { AppRoot } from "../app/AppRoot";
import { APP_SLOTS } from "../app/app_slots";
import { make_backend } from "../backend/backend";
import { BackendContext } from "../backend/context";
import { FakeBridge, fake_app_data, fake_data } from "../backend/fake";
import type { Report, ScanProgress } from "../backend/types";
import { ConvertNotice, convert_notice_text } from "./ConvertNotice";
import { CrashReportPrompt } from "./CrashReportPrompt";
import { ScanBanner } from "./ScanBanner";
import { UpdateBanner } from "./UpdateBanner";

afterEach(cleanup);

function within(fake: FakeBridge, children: ComponentChildren) {
  return render(<BackendContext.Provider value={make_backend(fake)}>{children}</BackendContext.Provider>);
}

const buttons = (root: Element | null) => [...(root?.querySelectorAll("button") ?? [])].map((b) => b.textContent);
const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;

const crash: Report = {
  kind: "crash",
  version: "0.1.7",
  os: "linux x86_64",
  time: "2026-01-05T09:00:00Z",
  message: "index out of range",
  location: null,
  frames: [],
  log: [],
  app: [],
};

describe("CrashReportPrompt", () => {
  it("shows nothing without a pending report or when asking fails", async () => {
    for (const setup of [(_f: FakeBridge) => {}, (f: FakeBridge) => f.fail("get_pending_crash_report", "no")]) {
      const fake = new FakeBridge();
      setup(fake);
      const { container } = within(fake, <CrashReportPrompt />);
      await waitFor(() => expect(fake.count("get_pending_crash_report")).toBe(1));
      await act(() => Promise.resolve());
      expect(container.innerHTML).toBe("");
      cleanup();
    }
  });

  it("“Don't send” hides the banner at once, even when the discard fails", async () => {
    const fake = new FakeBridge();
    fake.on("get_pending_crash_report", () => crash);
    fake.fail("discard_crash_report", "could not delete");
    fake.hold("discard_crash_report");
    within(fake, <CrashReportPrompt />);
    const banner = await screen.findByRole("alert");
    expect(banner.className).toBe("banner banner-warn");
    expect(banner.querySelector("p")!.textContent).toBe(
      "tarnel closed unexpectedly last time. Send a report to help fix it? Nothing is sent unless you choose to.",
    );
    expect(banner.querySelector("strong")!.textContent).toBe("tarnel closed unexpectedly last time.");
    expect(buttons(banner)).toEqual(["Review and send…", "Don't send"]);
    fireEvent.click(button("Don't send"));
    expect(screen.queryByRole("alert")).toBeNull();
    expect(fake.count("discard_crash_report")).toBe(1);
  });

  it("“Review and send…” opens the form; its “Don't send” discards, a send and Close hide", async () => {
    const fake = new FakeBridge();
    fake.on("get_pending_crash_report", () => crash);
    within(fake, <CrashReportPrompt />);
    fireEvent.click(await screen.findByRole("button", { name: "Review and send…" }));
    expect(buttons(screen.getByRole("alert"))).toEqual(["Send report", "Don't send"]);
    fireEvent.click(button("Don't send"));
    expect(screen.queryByRole("alert")).toBeNull();
    expect(fake.count("discard_crash_report")).toBe(1);
    cleanup();

    const again = new FakeBridge();
    again.on("get_pending_crash_report", () => crash);
    within(again, <CrashReportPrompt />);
    fireEvent.click(await screen.findByRole("button", { name: "Review and send…" }));
    fireEvent.click(button("Send report"));
    fireEvent.click(await screen.findByRole("button", { name: "Close" }));
    expect(screen.queryByRole("alert")).toBeNull();
    expect(again.count("send_report")).toBe(1);
    expect(again.count("discard_crash_report")).toBe(0);
  });
});

describe("UpdateBanner", () => {
  const offer = () => screen.queryByRole("status")?.querySelector("div > div")?.textContent ?? null;

  it("“Later” postpones one version: 1.2.0 hidden, 1.2.1 shown, 1.2.0 again hidden", async () => {
    const fake = new FakeBridge();
    fake.on("get_pending_update", () => ({ version: "1.2.0", notes: "Faster scans." }));
    within(fake, <UpdateBanner productName="tarnel" />);
    await waitFor(() => expect(offer()).toBe("tarnel 1.2.0 is available."));
    expect(screen.getByRole("status").className).toBe("banner banner-info banner-row");
    expect(screen.getByRole("status").textContent).not.toContain("Faster scans.");
    fireEvent.click(button("Later"));
    expect(offer()).toBeNull();
    await waitFor(() => expect(fake.listenerCount("update-available")).toBe(1));
    act(() => fake.emit("update-available", { version: "1.2.1", notes: null }));
    expect(offer()).toBe("tarnel 1.2.1 is available.");
    act(() => fake.emit("update-available", { version: "1.2.0", notes: null }));
    expect(offer()).toBeNull();
  });

  it("an announcement shows the banner when asking failed; a failed install shows why and allows another try", async () => {
    const fake = new FakeBridge();
    fake.fail("get_pending_update", "update check failed");
    fake.hold("install_update");
    within(fake, <UpdateBanner productName="tarnel" />);
    await waitFor(() => expect(fake.listenerCount("update-available")).toBe(1));
    expect(offer()).toBeNull();
    act(() => fake.emit("update-available", { version: "1.3.0", notes: null }));
    fireEvent.click(button("Install and restart"));
    expect(button("Installing…").disabled).toBe(true);
    expect(screen.queryByRole("button", { name: "Later" })).toBeNull();
    await act(() => fake.held("install_update")[0].reject("The update's signature doesn't match."));
    await waitFor(() => expect(buttons(screen.getByRole("status"))).toEqual(["Install and restart", "Later"]));
    expect(screen.getByRole("status").querySelector(".small")!.textContent).toBe("The update's signature doesn't match.");
    fireEvent.click(button("Install and restart"));
    expect(screen.getByRole("status").querySelector(".small")).toBeNull();
    expect(fake.count("install_update")).toBe(2);
  });
});

function scan(overrides: Partial<ScanProgress>): ScanProgress {
  return {
    folder: "/home/ann/Downloads",
    examined: 12,
    queued: 5,
    known: 4,
    ignored: 3,
    analyzed: 2,
    done: false,
    cancelled: false,
    ...overrides,
  };
}

describe("ScanBanner", () => {
  function showScan(progress: ScanProgress | null, go = vi.fn()) {
    const fake = new FakeBridge();
    const status = { ...fake_data().status, engine: { ...fake_data().status.engine, scan: progress } };
    const view = within(fake, <ScanBanner status={status} go={go} />);
    const rerender = (next: ScanProgress) =>
      view.rerender(
        <BackendContext.Provider value={make_backend(fake)}>
          <ScanBanner status={{ ...status, engine: { ...status.engine, scan: next } }} go={go} />
        </BackendContext.Provider>,
      );
    return { fake, go, rerender };
  }

  function seen() {
    const banner = document.querySelector(".scan-banner");
    if (!banner) return null;
    const bar = banner.querySelector<HTMLElement>(".scan-progress");
    return {
      title: banner.querySelector(".scan-text strong")!.textContent,
      bar: !bar
        ? "none"
        : bar.hasAttribute("aria-valuenow")
          ? `${bar.getAttribute("aria-valuenow")}/${bar.getAttribute("aria-valuemax")}`
          : "walking",
      buttons: buttons(banner),
      lines: [...banner.querySelectorAll(":scope > .muted")].map((l) => l.textContent),
    };
  }

  const counts = "12 checked · 5 sent for analysis · 4 already handled · 3 not supported";
  const reviewLine =
    "Suggestions appear in Review as each file is analyzed. Nothing is renamed without your approval.";
  it.each([
    ["walking the folder", {}, "Scanning", "walking", ["Cancel"], [`2 of 5 files read · ${counts}`]],
    ["walk done, still analysing", { done: true }, "Scanning", "2/5", [], [`2 of 5 files read · ${counts}`]],
    [
      "finished",
      { done: true, analyzed: 5 },
      "Scan finished",
      "none",
      ["Open Review", "Dismiss"],
      [`5 of 5 files read · ${counts}`, reviewLine],
    ],
    [
      "cancelled while walking, something queued",
      { done: true, cancelled: true },
      "Scan cancelled",
      "none",
      ["Open Review", "Dismiss"],
      [`2 of 5 files read · ${counts}`, reviewLine],
    ],
    [
      "nothing queued",
      { done: true, queued: 0, analyzed: 0 },
      "Scan finished",
      "none",
      ["Dismiss"],
      ["12 checked · 0 sent for analysis · 4 already handled · 3 not supported"],
    ],
  ])("%s", (_name, overrides, title, bar, shownButtons, lines) => {
    showScan(scan(overrides));
    expect(seen()).toEqual({ title, bar, buttons: shownButtons, lines });
    expect(document.querySelector(".scan-text")!.textContent).toContain("/home/ann/Downloads");
  });

  it("shows nothing without a scan", () => {
    showScan(null);
    expect(seen()).toBeNull();
  });

  it("the bar is labelled with the files read", () => {
    showScan(scan({ done: true }));
    expect(screen.getByRole("progressbar").getAttribute("aria-label")).toBe("2 of 5 files read");
  });

  it("Cancel asks the scan to stop; Open Review goes to Review", async () => {
    const { fake, go, rerender } = showScan(scan({}));
    fake.fail("cancel_scan", "no scan is running");
    fireEvent.click(button("Cancel"));
    expect(fake.count("cancel_scan")).toBe(1);
    rerender(scan({ done: true, analyzed: 5 }));
    fireEvent.click(button("Open Review"));
    expect(go).toHaveBeenCalledWith("review");
  });

  it("Dismiss hides that scan; a new scan of the folder with other counts shows again", () => {
    const { rerender } = showScan(scan({ done: true, analyzed: 5 }));
    fireEvent.click(button("Dismiss"));
    expect(seen()).toBeNull();
    rerender(scan({ done: true, analyzed: 5 }));
    expect(seen()).toBeNull();
    rerender(scan({ done: true, analyzed: 5, examined: 13 }));
    expect(seen()?.title).toBe("Scan finished");
    // A running scan is never hidden by an earlier dismissal.
    fireEvent.click(button("Dismiss"));
    rerender(scan({ examined: 13, done: false }));
    expect(seen()?.title).toBe("Scanning");
  });
});

describe("ConvertNotice", () => {
  it.each([
    ["pdf", "originals", "tarnel saved a receipt photo as a PDF. The photo is in the Originals folder, next to it."],
    ["pdf", "beside", "tarnel saved a receipt photo as a PDF. The original stays next to it."],
    [
      "xlsx",
      "originals",
      "tarnel saved an old spreadsheet as an Excel file (.xlsx). The original is in the Originals folder, next to it.",
    ],
    ["xlsx", "beside", "tarnel saved an old spreadsheet as an Excel file (.xlsx). The original stays next to it."],
    ["docx", "beside", "tarnel saved an old Word file as a Word document (.docx). The original stays next to it."],
    [
      "docx",
      "originals",
      "tarnel saved an old Word file as a Word document (.docx). The original is in the Originals folder, next to it.",
    ],
  ])("%s with originals %s", (format, originals, text) => {
    expect(convert_notice_text(format, originals)).toBe(text);
  });

  it.each([
    ["no automatic conversion", null, false],
    ["already seen", "pdf", true],
  ])("hidden: %s", (_name, last, seenBefore) => {
    const data = fake_app_data();
    data.status.stats.lastAutoConvert = last;
    data.settings.convertNoticeSeen = seenBefore;
    const { container } = within(new FakeBridge(), <ConvertNotice data={data} saveSettings={vi.fn()} go={vi.fn()} />);
    expect(container.innerHTML).toBe("");
  });

  it("“Change this” marks the notice seen and opens Naming; a refused save leaves it", async () => {
    const data = fake_app_data();
    data.status.stats.lastAutoConvert = "pdf";
    const saveSettings = vi.fn().mockRejectedValue("settings could not be saved");
    const go = vi.fn();
    within(new FakeBridge(), <ConvertNotice data={data} saveSettings={saveSettings} go={go} />);
    expect(screen.getByRole("status").className).toBe("banner banner-info banner-row convert-notice");
    fireEvent.click(button("Change this"));
    expect(saveSettings).toHaveBeenCalledWith({ convertNoticeSeen: true });
    expect(go).toHaveBeenCalledWith("naming");
    await act(() => Promise.resolve());
    expect(screen.getByRole("status")).toBeTruthy();
  });

  it("“Got it” saves the settings and the reload takes the notice away", async () => {
    const fake = new FakeBridge();
    fake.data.status.stats.lastAutoConvert = "xlsx";
    within(fake, <AppRoot slots={APP_SLOTS} />);
    fireEvent.click(await screen.findByRole("button", { name: "Got it" }));
    await waitFor(() => expect(document.querySelector(".convert-notice")).toBeNull());
    const saved = fake.calls.find((c) => c.command === "update_settings")!.args.settings as { convertNoticeSeen: boolean };
    expect(saved.convertNoticeSeen).toBe(true);
    expect(fake.data.settings.monitoringPaused).toBe(false);
  });
});
