import { act, cleanup, render, screen, waitFor } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import { make_backend } from "../backend/backend";
import { BackendContext } from "../backend/context";
import { FakeBridge } from "../backend/fake";
import type { Settings } from "../backend/types";
import { apply_language } from "../i18n/language";
import { PageStore, StoreContext } from "../state/store";
import { AppRoot } from "./AppRoot";
import { DEFAULT_SLOTS, type PageProps, type Slots } from "./slots";

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  apply_language("en");
  document.documentElement.removeAttribute("data-theme");
});

// Slots that show what they were given, so a test reads it like a user.
let page: PageProps | null = null;
const slots: Slots = {
  ...DEFAULT_SLOTS,
  wizard: () => <div class="onboarding">wizard</div>,
  pages: Object.fromEntries(
    Object.keys(DEFAULT_SLOTS.pages).map((id) => [
      id,
      (props: PageProps) => {
        page = props;
        return <p data-testid="page">{`${id} v${props.data.version}`}</p>;
      },
    ]),
  ) as Slots["pages"],
  crashReportPrompt: () => <div>crash banner</div>,
  updateBanner: ({ productName }) => <div>update banner for {productName}</div>,
  scanBanner: () => <div>scan banner</div>,
  convertNotice: () => <div>convert notice</div>,
};

function show(fake: FakeBridge) {
  return render(
    <BackendContext.Provider value={make_backend(fake)}>
      <AppRoot slots={slots} />
    </BackendContext.Provider>,
  );
}

const pageText = () => screen.getByTestId("page").textContent;

describe("AppRoot", () => {
  it("a failed first load stays on the boot screen until an event loads", async () => {
    const fake = new FakeBridge();
    fake.fail("get_status", "database error: disk I/O error");
    show(fake);
    expect(await screen.findByRole("alert")).toHaveProperty(
      "textContent",
      "Could not load tarnel data: Database error: disk I/O error",
    );
    expect(document.querySelector(".sidebar")).toBeNull();
    await act(() => fake.emit("activity-changed"));
    await waitFor(() => expect(pageText()).toBe("dashboard v1"));
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("shows the shell: brand, navigation, badge, status and version", async () => {
    const fake = new FakeBridge();
    fake.data.status.stats.review = 3;
    show(fake);
    await waitFor(() => expect(pageText()).toBe("dashboard v1"));
    const name = document.querySelector(".brand-name")!;
    expect(name.getAttribute("title")).toBe(fake.data.product.spokenName);
    expect(name.getAttribute("aria-label")).toBe(`tarnel, ${fake.data.product.spokenName}`);
    expect(document.querySelector(".brand-mark")!.getAttribute("alt")).toBe("");
    const nav = screen.getByRole("navigation", { name: "Main" });
    const items = [...nav.querySelectorAll("button.nav-item")];
    expect(items.map((b) => b.firstChild!.textContent)).toEqual(["Dashboard", "Activity", "Review", "Convert", "Naming", "Settings"]);
    expect(items[0].getAttribute("aria-current")).toBe("page");
    expect(screen.getByLabelText("3 waiting").textContent).toBe("3");
    expect(document.querySelector(".status.status-ok")!.textContent).toBe("Watching 1 folder");
    expect(document.querySelector(".version")!.textContent).toBe("v0.1.7");
    await act(() => (items[2] as HTMLButtonElement).click());
    expect(pageText()).toBe("review v1");
    expect(items[2].getAttribute("aria-current")).toBe("page");
    expect(items[0].hasAttribute("aria-current")).toBe(false);
    // Banners in order above the page.
    const content = document.querySelector(".content")!;
    expect([...content.children].map((c) => c.textContent)).toEqual([
      "crash banner",
      "update banner for tarnel",
      "scan banner",
      "convert notice",
      "review v1",
    ]);
    fake.data.status.stats.review = 0;
    await act(() => fake.emit("activity-changed"));
    await waitFor(() => expect(pageText()).toBe("review v2"));
    expect(document.querySelector(".badge")).toBeNull();
  });

  it("a failed reload keeps the data and shows the banner until the next success", async () => {
    const fake = new FakeBridge();
    show(fake);
    await waitFor(() => expect(pageText()).toBe("dashboard v1"));
    fake.fail("list_folders", "database error: locked");
    await act(() => {
      window.dispatchEvent(new Event("focus"));
    });
    const banner = await screen.findByRole("alert");
    expect(banner.className).toBe("banner banner-error");
    expect(banner.textContent).toBe("Database error: locked");
    expect(pageText()).toBe("dashboard v1");
    await act(() => {
      window.dispatchEvent(new Event("focus"));
    });
    await waitFor(() => expect(pageText()).toBe("dashboard v2"));
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("pending 0, 3, 5, 0 runs one 2000 ms timer, which reloads, until 0", async () => {
    const started = vi.spyOn(window, "setInterval");
    const stopped = vi.spyOn(window, "clearInterval");
    // waitFor polls with timers of its own; only the frame's 2000 ms one counts.
    const timers = () => started.mock.calls.flatMap((c, i) => (c[1] === 2000 ? [i] : []));
    const fake = new FakeBridge();
    show(fake);
    await waitFor(() => expect(pageText()).toBe("dashboard v1"));
    for (const [pending, version] of [[3, 2], [5, 3]]) {
      fake.data.status.engine.pending = pending;
      await act(() => fake.emit("activity-changed"));
      await waitFor(() => expect(pageText()).toBe(`dashboard v${version}`));
    }
    await waitFor(() => expect(timers()).toHaveLength(1));
    const [index] = timers();
    const id = started.mock.results[index].value;
    const tick = started.mock.calls[index][0] as () => void;
    await act(() => tick());
    await waitFor(() => expect(pageText()).toBe("dashboard v4"));
    expect(stopped.mock.calls.filter((c) => c[0] === id)).toHaveLength(0);
    fake.data.status.engine.pending = 0;
    await act(() => fake.emit("activity-changed"));
    await waitFor(() => expect(pageText()).toBe("dashboard v5"));
    await waitFor(() => expect(stopped.mock.calls.filter((c) => c[0] === id)).toHaveLength(1));
    expect(timers()).toHaveLength(1);
  });

  it("the timer stops when the frame ends", async () => {
    const started = vi.spyOn(window, "setInterval");
    const stopped = vi.spyOn(window, "clearInterval");
    const fake = new FakeBridge();
    fake.data.status.engine.pending = 2;
    const view = show(fake);
    await waitFor(() => expect(started.mock.calls.some((c) => c[1] === 2000)).toBe(true));
    const id = started.mock.results[started.mock.calls.findIndex((c) => c[1] === 2000)].value;
    view.unmount();
    expect(stopped.mock.calls.filter((c) => c[0] === id)).toHaveLength(1);
  });

  it("applies the theme on every change: dark, then system removes data-theme", async () => {
    const fake = new FakeBridge();
    fake.data.settings.theme = "dark";
    show(fake);
    await waitFor(() => expect(document.documentElement.getAttribute("data-theme")).toBe("dark"));
    fake.data.settings.theme = "system";
    await act(() => fake.emit("settings-changed", fake.data.settings));
    await waitFor(() => expect(document.documentElement.hasAttribute("data-theme")).toBe(false));
    fake.data.settings.theme = "light";
    await act(() => fake.emit("settings-changed", fake.data.settings));
    await waitFor(() => expect(document.documentElement.getAttribute("data-theme")).toBe("light"));
  });

  it("applies the language before drawing", async () => {
    const fake = new FakeBridge();
    fake.data.settings.language = "de";
    show(fake);
    await waitFor(() => expect(document.documentElement.lang).toBe("de"));
    expect(document.querySelector(".status")!.textContent).toBe("1 Ordner wird überwacht");
  });

  it("the boot screen speaks the system's language before the settings arrive", async () => {
    const cases = [
      ["de-DE", "Wird geladen…"],
      ["ja-JP", "読み込んでいます…"],
      ["ko-KR", "불러오는 중…"],
      ["en-GB", "Loading…"],
      // A language without a table of its own boots in English.
      ["pt-BR", "Loading…"],
    ];
    for (const [system, text] of cases) {
      vi.spyOn(navigator, "languages", "get").mockReturnValue([system]);
      // The page as it starts: its modules evaluated afresh.
      vi.resetModules();
      const { AppRoot: Root } = await import("./AppRoot");
      const { make_backend: backend } = await import("../backend/backend");
      const { BackendContext: Context } = await import("../backend/context");
      const { FakeBridge: Fake } = await import("../backend/fake");
      const fake = new Fake();
      fake.hold("get_settings");
      render(
        <Context.Provider value={backend(fake)}>
          <Root slots={slots} />
        </Context.Provider>,
      );
      expect(document.querySelector(".boot")!.textContent, system).toBe(text);
      cleanup();
      vi.restoreAllMocks();
    }
  });

  it("while not onboarded shows only the wizard: no sidebar, no banners", async () => {
    const fake = new FakeBridge();
    fake.data.settings.onboarded = false;
    const { container } = show(fake);
    await screen.findByText("wizard");
    expect(container.textContent).toBe("wizard");
  });

  it("of two loads answered out of order, the newer stays", async () => {
    const fake = new FakeBridge();
    show(fake);
    await waitFor(() => expect(pageText()).toBe("dashboard v1"));
    fake.hold("get_status");
    await act(() => fake.emit("activity-changed"));
    await act(() => fake.emit("activity-changed"));
    const [older, newer] = fake.held("get_status");
    const status = (watching: number) => ({ ...fake.data.status, engine: { ...fake.data.status.engine, watching } });
    await act(() => newer.resolve(status(2)));
    await waitFor(() => expect(pageText()).toBe("dashboard v2"));
    await act(() => older.resolve(status(5)));
    await new Promise((r) => setTimeout(r, 10));
    expect(pageText()).toBe("dashboard v2");
    expect(document.querySelector(".status")!.textContent).toBe("Watching 2 folders");
  });

  it("two quick saves of different keys are both stored; a refused one rejects and the next goes on", async () => {
    const fake = new FakeBridge();
    show(fake);
    await waitFor(() => expect(pageText()).toBe("dashboard v1"));
    const save = page!.saveSettings;
    let first: Promise<Settings>, second: Promise<Settings>;
    await act(() => {
      first = save({ theme: "dark" });
      second = save({ language: "fr" });
    });
    await act(async () => {
      await Promise.all([first, second]);
    });
    expect(fake.data.settings.theme).toBe("dark");
    expect(fake.data.settings.language).toBe("fr");
    await waitFor(() => expect(document.documentElement.lang).toBe("fr"));

    fake.fail("update_settings", "thresholds must be between 0 and 1");
    let refused: Promise<Settings>, next: Promise<Settings>;
    await act(() => {
      refused = save({ autoThreshold: 2 });
      next = save({ notifications: false });
    });
    await expect(refused!).rejects.toBe("thresholds must be between 0 and 1");
    await next!;
    expect(fake.data.settings.autoThreshold).toBe(0.75);
    expect(fake.data.settings.notifications).toBe(false);
    expect(fake.data.settings.theme).toBe("dark");
  });

  it("a load that started before a save's answer does not undo it", async () => {
    const fake = new FakeBridge();
    show(fake);
    await waitFor(() => expect(pageText()).toBe("dashboard v1"));
    const save = page!.saveSettings;
    fake.hold("get_settings");
    await act(() => fake.emit("activity-changed"));
    const before = structuredClone(fake.data.settings);
    let first!: Promise<Settings>, second!: Promise<Settings>;
    await act(() => {
      first = save({ theme: "dark" });
    });
    await waitFor(() => expect(fake.held("get_settings")).toHaveLength(2));
    // The load from before the save answers after it, with the old record.
    await act(() => fake.held("get_settings")[0].resolve(before));
    await act(() => {
      second = save({ language: "fr" });
    });
    await waitFor(() => expect(fake.count("update_settings")).toBe(2));
    expect(fake.data.settings.theme).toBe("dark");
    expect(fake.data.settings.language).toBe("fr");
    await waitFor(() => expect(fake.held("get_settings")).toHaveLength(3));
    for (const h of fake.held("get_settings").slice(1)) h.resolve(structuredClone(fake.data.settings));
    await act(async () => {
      await Promise.all([first, second]);
    });
    await waitFor(() => expect(document.documentElement.lang).toBe("fr"));
  });

  it("files dropped on another page open Convert with them, and none is lost before Convert takes its own", async () => {
    const fake = new FakeBridge();
    const store = new PageStore();
    render(
      <BackendContext.Provider value={make_backend(fake)}>
        <StoreContext.Provider value={store}>
          <AppRoot slots={slots} />
        </StoreContext.Provider>
      </BackendContext.Provider>,
    );
    await waitFor(() => expect(pageText()).toBe("dashboard v1"));
    await waitFor(() => expect(fake.listenerCount("drag-drop")).toBe(1));
    store.set("convert.selection", ["/d/a.png"]);
    await act(() => fake.emit("drag-drop", { type: "drop", paths: ["/d/b.jpg", "/d/a.png"] }));
    expect(pageText()).toBe("convert v1");
    expect(store.get("convert.selection")).toEqual(["/d/a.png", "/d/b.jpg"]);
    // A Convert shown that does not take drops yet (this stand-in never
    // does, as a page on its way does not): the frame adds them.
    await act(() => fake.emit("drag-drop", { type: "drop", paths: ["/d/c.tif"] }));
    expect(pageText()).toBe("convert v1");
    expect(store.get("convert.selection")).toEqual(["/d/a.png", "/d/b.jpg", "/d/c.tif"]);
    // A drop during a conversion waits in the selection for the next run.
    await act(() => (document.querySelectorAll("nav button.nav-item")[0] as HTMLButtonElement).click());
    store.set("convert.running", true);
    await act(() => fake.emit("drag-drop", { type: "drop", paths: ["/d/d.png"] }));
    expect(pageText()).toBe("convert v1");
    expect(store.get("convert.selection")).toEqual(["/d/a.png", "/d/b.jpg", "/d/c.tif", "/d/d.png"]);
  });

  it("ends its listeners, also those still registering", async () => {
    const fake = new FakeBridge();
    let open!: () => void;
    fake.listenGate = new Promise((resolve) => (open = resolve));
    const view = show(fake);
    view.unmount();
    open();
    await new Promise((r) => setTimeout(r, 0));
    expect(fake.listenerCount("activity-changed")).toBe(0);
    expect(fake.listenerCount("settings-changed")).toBe(0);
  });
});
