import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import { make_backend } from "../backend/backend";
import { BackendContext } from "../backend/context";
import type { FakeBridge } from "../backend/fake";
import { apply_language } from "../i18n/language";
import { DiagnosticsSection } from "./SystemSections";
import { site_without_scheme } from "./controls";
import { CONNECTOR, setup_fake } from "./setup_fake";
import { show_settings } from "./show_settings";

afterEach(() => {
  cleanup();
  apply_language("en");
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const section = (id: string) => within(document.getElementById(id)!.closest("section")! as HTMLElement);
const toggle = (name: string) => screen.getByRole("switch", { name }) as HTMLInputElement;
const click = (el: Element) => act(() => void fireEvent.click(el));
// A press whose answer comes back as a promise (the clipboard), awaited.
const press = (el: Element) =>
  act(async () => {
    fireEvent.click(el);
    await Promise.resolve();
  });

describe("AssistantSection", () => {
  const LOWER = ["Also allow reading document text", "Also allow approving, rejecting, and undoing"];

  it("a new installation: all off, the lower two disabled, no warning and no call", async () => {
    const fake = setup_fake();
    await show_settings(fake);
    expect(toggle("Allow AI assistants to search processed files").checked).toBe(false);
    for (const name of LOWER) expect([toggle(name).checked, toggle(name).disabled]).toEqual([false, true]);
    expect(section("s-assistant").queryByText(/sent to its provider/)).toBeNull();
    expect(fake.count("get_connector_info")).toBe(0);
  });

  it("switching on shows the warning and the setup block; off and on keeps the lower switches", async () => {
    const fake = setup_fake((d) => {
      d.settings.assistant = { enabled: false, allowDocumentText: true, allowActions: false };
    });
    await show_settings(fake);
    expect([toggle(LOWER[0]).checked, toggle(LOWER[0]).disabled]).toEqual([true, true]);
    await click(toggle("Allow AI assistants to search processed files"));
    await waitFor(() => expect(section("s-assistant").getByText(/sent to its provider/)).toBeTruthy());
    expect(fake.data.settings.assistant).toEqual({ enabled: true, allowDocumentText: true, allowActions: false });
    await waitFor(() => expect(document.querySelector(".connector-setup")).not.toBeNull());
    const setup = document.querySelector(".connector-setup")!;
    expect(setup.querySelector("pre.code")!.textContent).toBe(CONNECTOR.claudeConfig);
    expect(setup.textContent).toContain(
      `Add this to ${CONNECTOR.claudeConfigPath} (Claude → Settings → Developer → Edit Config), then restart Claude. Other MCP apps: run /opt/tarnel app/tarnel --mcp over stdio.`,
    );
    // The second switch right after the first, while the first is saved.
    await click(toggle(LOWER[1]));
    await click(toggle("Allow AI assistants to search processed files"));
    await waitFor(() => expect(toggle(LOWER[1]).disabled).toBe(true));
    expect(fake.data.settings.assistant).toEqual({ enabled: false, allowDocumentText: true, allowActions: true });
    expect(document.querySelector(".connector-setup")).toBeNull();
    expect(toggle(LOWER[0]).checked && toggle(LOWER[1]).checked).toBe(true);
  });

  it("a failed connector call hides the block and is asked again after off and on", async () => {
    const fake = setup_fake((d) => {
      d.settings.assistant.enabled = true;
    });
    fake.fail("get_connector_info", "the running program's path could not be read");
    await show_settings(fake);
    await waitFor(() => expect(fake.count("get_connector_info")).toBe(1));
    expect(document.querySelector(".connector-setup")).toBeNull();
    expect(screen.queryByRole("alert")).toBeNull();
    await click(toggle("Allow AI assistants to search processed files"));
    await waitFor(() => expect(toggle(LOWER[0]).disabled).toBe(true));
    await click(toggle("Allow AI assistants to search processed files"));
    await waitFor(() => expect(document.querySelector(".connector-setup")).not.toBeNull());
    expect(fake.count("get_connector_info")).toBe(2);
  });

  it("with no configuration path known, the paragraph names the file", async () => {
    const fake = setup_fake((d) => {
      d.settings.assistant.enabled = true;
    });
    fake.on("get_connector_info", () => ({ ...CONNECTOR, claudeConfigPath: "" }));
    await show_settings(fake);
    await waitFor(() => expect(document.querySelector(".connector-setup")).not.toBeNull());
    const setup = document.querySelector(".connector-setup")!;
    expect(setup.textContent).toContain("Add this to the Claude Desktop configuration file (Claude →");
  });

  it("Copied lasts 2 s from the first of two presses; a refused write shows nothing", async () => {
    const fake = setup_fake((d) => {
      d.settings.assistant.enabled = true;
    });
    const writes: string[] = [];
    let refuse = false;
    vi.stubGlobal("navigator", {
      ...navigator,
      clipboard: { writeText: (text: string) => (refuse ? Promise.reject(new Error("denied")) : (writes.push(text), Promise.resolve())) },
    });
    await show_settings(fake);
    const copy = await screen.findByRole("button", { name: "Copy configuration" });
    vi.useFakeTimers();
    await press(copy);
    expect(copy.textContent).toBe("Copied");
    await act(() => void vi.advanceTimersByTime(1500));
    await press(copy);
    expect(copy.textContent).toBe("Copied");
    await act(() => void vi.advanceTimersByTime(500));
    expect(copy.textContent).toBe("Copy configuration");
    await act(() => void vi.advanceTimersByTime(1500));
    expect(copy.textContent).toBe("Copy configuration");
    expect(writes).toEqual([CONNECTOR.claudeConfig, CONNECTOR.claudeConfig]);
    refuse = true;
    await press(copy);
    expect(copy.textContent).toBe("Copy configuration");
    expect(screen.queryByRole("alert")).toBeNull();
  });
});

describe("UpdatesSection", () => {
  it.each([
    ["https://tarnel.app", "tarnel.app"],
    ["http://tarnel.app/get", "tarnel.app/get"],
    ["HTTPS://tarnel.app", "HTTPS://tarnel.app"],
    ["ftp://tarnel.app", "ftp://tarnel.app"],
    ["tarnel.app/https://x", "tarnel.app/https://x"],
  ])("the site %s reads %s", (website, shown) => {
    expect(site_without_scheme(website)).toBe(shown);
  });

  it("a pending update shows at once; the switch off keeps it; a failed install returns to idle", async () => {
    const fake = setup_fake();
    fake.on("get_pending_update", () => ({ version: "0.2.0", notes: null }));
    fake.on("install_update", () => {
      throw "The update's signature doesn't match; nothing was installed.";
    });
    await show_settings(fake);
    const updates = section("s-updates");
    expect(await updates.findByText("Version 0.2.0 is available.")).toBeTruthy();
    expect(updates.getByText(/^Once a day, tarnel asks tarnel.app whether/)).toBeTruthy();
    expect(fake.count("check_for_updates")).toBe(0);
    await click(toggle("Check for updates automatically"));
    await waitFor(() => expect(fake.data.settings.checkForUpdates).toBe(false));
    expect(updates.getByText("Version 0.2.0 is available.")).toBeTruthy();
    fake.hold("install_update");
    await click(updates.getByRole("button", { name: "Install and restart" }));
    expect((updates.getByRole("button", { name: "Installing…" }) as HTMLButtonElement).disabled).toBe(true);
    await act(() => fake.held("install_update")[0].reject("The update's signature doesn't match; nothing was installed."));
    expect((await updates.findByRole("alert")).textContent).toBe("The update's signature doesn't match; nothing was installed.");
    expect((updates.getByRole("button", { name: "Install and restart" }) as HTMLButtonElement).disabled).toBe(false);
  });

  it("Check now: checking, then current with the running version, a found update, or the error", async () => {
    const fake = setup_fake();
    fake.fail("get_pending_update", "updater not ready");
    await show_settings(fake);
    const updates = section("s-updates");
    fake.hold("check_for_updates");
    await click(updates.getByRole("button", { name: "Check now" }));
    expect((updates.getByRole("button", { name: "Checking…" }) as HTMLButtonElement).disabled).toBe(true);
    await act(() => fake.held("check_for_updates")[0].resolve(null));
    expect(await updates.findByText("You have the latest version (0.1.7).")).toBeTruthy();

    await click(updates.getByRole("button", { name: "Check now" }));
    expect(updates.queryByText("You have the latest version (0.1.7).")).toBeNull();
    await act(() => fake.held("check_for_updates")[1].reject("tarnel couldn't reach tarnel.app. Check your internet connection and try again."));
    expect((await updates.findByRole("alert")).textContent).toContain("couldn't reach");
    expect(updates.getByRole("button", { name: "Check now" })).toBeTruthy();

    await click(updates.getByRole("button", { name: "Check now" }));
    expect(updates.queryByRole("alert")).toBeNull();
    await act(() => fake.held("check_for_updates")[2].resolve({ version: "0.2.0", notes: "Fixes." }));
    expect(await updates.findByText("Version 0.2.0 is available.")).toBeTruthy();
  });
});

describe("DiagnosticsSection", () => {
  it("shows the facts; a failed call keeps its error; the report form opens with Cancel", async () => {
    const fake: FakeBridge = setup_fake();
    fake.on("get_problem_report", () => ({
      kind: "problem", version: "0.1.7", os: "linux x86_64", time: "2026-12-16T04:00:00Z", message: "", location: null,
      frames: [], log: [], app: ["watched folders: 1, paused: false"],
    }));
    await show_settings(fake);
    const diag = section("s-diag");
    const facts = await waitFor(() => document.getElementById("s-diag")!.closest("section")!.querySelector(".facts")!);
    expect([...facts.querySelectorAll("dd")].map((d) => d.textContent)).toEqual([
      "0.1.7", "tarnel.app", "linux x86_64", "/home/user/.local/state/tarnel/logs",
      "Own namespaces and file view: In forceLandlock file rules: In force" +
        "Landlock signal and socket scopes: Not availableSystem-call filter: In force",
    ]);
    // Each layer of the reader's confinement on its own line, held or not.
    expect([...facts.querySelectorAll("dd div")].map((d) => d.textContent)).toEqual([
      "Own namespaces and file view: In force", "Landlock file rules: In force",
      "Landlock signal and socket scopes: Not available", "System-call filter: In force",
    ]);
    fake.fail("open_logs_folder", "Could not open the file manager: no handler for folders");
    await click(diag.getByRole("button", { name: "Open logs folder" }));
    expect((await diag.findByRole("alert")).textContent).toBe("Could not open the file manager: no handler for folders");
    await click(diag.getByRole("button", { name: "Report a problem…" }));
    await waitFor(() => expect(document.querySelector("#s-diag ~ .report-form, .report-form")).not.toBeNull());
    expect(diag.queryByRole("button", { name: "Report a problem…" })).toBeNull();
    // The error stays until the page is left.
    expect(diag.getByRole("alert")).toBeTruthy();
    await click(diag.getByRole("button", { name: "Cancel" }));
    expect(document.querySelector(".report-form")).toBeNull();
    expect(diag.getByRole("button", { name: "Report a problem…" })).toBeTruthy();
  });

  it("in Japanese, a layer and its state are joined by the full-width colon", async () => {
    apply_language("ja");
    render(
      <BackendContext.Provider value={make_backend(setup_fake())}>
        <DiagnosticsSection website="tarnel.app" />
      </BackendContext.Provider>,
    );
    await waitFor(() =>
      expect(document.querySelector(".facts dd div")?.textContent).toBe("専用の名前空間とファイルビュー：有効"),
    );
  });

  it("a failed diagnostics call hides the facts and says nothing", async () => {
    const fake = setup_fake();
    fake.fail("get_diagnostics", "no log folder");
    await show_settings(fake);
    await waitFor(() => expect(fake.count("get_diagnostics")).toBe(1));
    expect(document.getElementById("s-diag")!.closest("section")!.querySelector(".facts")).toBeNull();
    expect(screen.queryByRole("alert")).toBeNull();
  });
});
