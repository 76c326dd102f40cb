// The frame of the page: loads the shared data and keeps it fresh, applies
// the language and the theme, shows the first-run wizard until set-up is
// done, and otherwise the sidebar and the content column with the banners
// above the current page.
//
// The page shown and the content column's scroll are kept in the page's
// store (state/store.ts), with the views' drafts: a page of the window made
// after its web view was let go opens where the user left the last one.
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "preact/hooks";
import { useBackend } from "../backend/context";
import { translate } from "../i18n/translate";
import { AppDataLoader, type AppData } from "./load";
import { apply_theme } from "./page_state";
import { DEFAULT_SLOTS, PAGES, type PageId, type Slots } from "./slots";
import { StatusPill } from "./status";
import { ErrorBanner } from "../components/ErrorBanner";
import { StoreContext, use_kept, use_store } from "../state/store";
import { add_paths, convert_takes_drops } from "../pages/convert";

const RELOAD_WHILE_PENDING_MS = 2000;
// A scroll taken back is set in the drawing that brings the last of the
// page's own content (its cards and lists load after the frame), so that
// nothing arriving above the place moves it afterwards. Until then the
// column is not shown, so its top never flashes before the place the user
// left: at most this long, should the content not come, or until the user
// acts.
const SCROLL_BACK_LIMIT_MS = 1500;
const USER_ACTIONS = ["pointerdown", "keydown", "wheel", "touchstart"] as const;

const is_page = (id: unknown): id is PageId => PAGES.some((p) => p.id === id);
// Marks the first frame drawn with the page's data (the timings of the
// benchmarks and the end-to-end suite read it).
export const PAGE_DRAWN_MARK = "tarnel:page-drawn";

export function AppRoot({ slots = DEFAULT_SLOTS }: { slots?: Slots }) {
  // The views below share the frame's store, also when none was given.
  const store = use_store();
  return (
    <StoreContext.Provider value={store}>
      <Frame slots={slots} />
    </StoreContext.Provider>
  );
}

function Frame({ slots }: { slots: Slots }) {
  const backend = useBackend();
  const store = use_store();
  const [kept, setPage] = use_kept<PageId>("view.page", "dashboard");
  const page = is_page(kept) ? kept : "dashboard";
  // How often a page was opened; each opening starts at the page's top.
  const [opened, setOpened] = useState(0);
  const [data, setData] = useState<AppData | null>(null);
  const [error, setError] = useState<string | null>(null);
  const loader = useRef<AppDataLoader | null>(null);
  if (!loader.current) loader.current = new AppDataLoader(backend.api, setData, setError);
  const ops = useMemo(() => {
    const l = loader.current!;
    const go = (id: PageId) => {
      setPage(id);
      setOpened((n) => n + 1);
    };
    return { refresh: () => l.load(), saveSettings: l.saveSettings.bind(l), go };
  }, []);

  useEffect(() => {
    const l = loader.current!;
    l.stopped = false;
    const reload = () => void l.load();
    const stops = [backend.subscribe("activity-changed", reload), backend.subscribe("settings-changed", reload)];
    window.addEventListener("focus", reload);
    reload();
    return () => {
      l.stopped = true;
      stops.forEach((stop) => stop());
      window.removeEventListener("focus", reload);
    };
  }, [backend]);

  // Files dropped while another page shows open Convert with them: the
  // shell takes every drop on the window, and only Convert has a use for
  // one. Convert takes its own drops once its listener is in place (also
  // on the way to it, after the switch); during a conversion they wait in
  // its selection for the next run.
  const shown = useRef({ page, shell: false });
  shown.current = { page, shell: data !== null && data.settings.onboarded };
  useEffect(
    () =>
      backend.onDragDrop((event) => {
        const now = shown.current;
        if (event.type !== "drop" || !now.shell || convert_takes_drops() || event.paths.length === 0) return;
        store.set("convert.selection", add_paths(store.get<string[]>("convert.selection") ?? [], event.paths));
        ops.go("convert");
      }),
    [backend],
  );

  // One timer while files wait to settle: started when the count turns
  // positive, kept while it stays so, stopped at 0 or when the frame ends.
  const pending = (data?.status.engine.pending ?? 0) > 0;
  useEffect(() => {
    if (!pending) return;
    const timer = setInterval(() => void loader.current!.load(), RELOAD_WHILE_PENDING_MS);
    return () => clearInterval(timer);
  }, [pending]);

  // Only the content column scrolls, and a page opens at its top rather than
  // where the page before was left: every opening counts, also of the page
  // already shown.
  const content = useRef<HTMLElement>(null);
  useLayoutEffect(() => {
    if (content.current) content.current.scrollTop = 0;
  }, [opened]);

  // The scroll an earlier page of the window left, set once the shell is
  // drawn, before its first frame is painted.
  const scrollBack = useRef(store.get<number>("view.scroll"));
  const shell = data !== null && data.settings.onboarded;
  useLayoutEffect(() => {
    const target = scrollBack.current;
    const column = content.current;
    if (!shell || !column || typeof target !== "number" || target <= 0) return;
    scrollBack.current = undefined;
    // The page drawn in this same drawing has said what it still awaits.
    if (!store.awaiting()) {
      column.scrollTop = target;
      return;
    }
    column.style.visibility = "hidden";
    const stops: (() => void)[] = [];
    const end = () => {
      for (const stop of stops.splice(0)) stop();
      column.style.visibility = "";
    };
    const place = () => {
      column.scrollTop = target;
      end();
    };
    stops.push(store.on_arrived(place));
    const timer = setTimeout(place, SCROLL_BACK_LIMIT_MS);
    stops.push(() => clearTimeout(timer));
    for (const name of USER_ACTIONS) {
      window.addEventListener(name, end, true);
      stops.push(() => window.removeEventListener(name, end, true));
    }
    return end;
  }, [shell]);
  // Read when the page is asked for its state: a scroll event may come a
  // frame after the scroll, and a hidden window draws no frames.
  useEffect(
    () =>
      store.on_snapshot(() => {
        if (content.current) store.set("view.scroll", content.current.scrollTop);
      }),
    [store],
  );

  // Effects run once the frame is painted.
  const drawn = data !== null;
  useEffect(() => {
    if (drawn) performance.mark(PAGE_DRAWN_MARK);
  }, [drawn]);

  const theme = data?.settings.theme;
  useEffect(() => {
    if (theme !== undefined) apply_theme(theme);
  }, [theme]);

  if (!data) {
    return (
      <div class="boot">
        {error !== null ? (
          <p role="alert">{translate("Could not load tarnel data: {error}", { error })}</p>
        ) : (
          <p>{translate("Loading…")}</p>
        )}
      </div>
    );
  }

  if (!data.settings.onboarded) {
    const Wizard = slots.wizard;
    // The slot's box takes no room of its own; it names where the wizard is.
    return (
      <div data-slot="wizard" style={{ display: "contents" }}>
        <Wizard data={data} saveSettings={ops.saveSettings} refresh={ops.refresh} />
      </div>
    );
  }

  const { product, status } = data;
  const review = status.stats.review;
  const Page = slots.pages[page];
  const { crashReportPrompt: Crash, updateBanner: Update, scanBanner: Scan, convertNotice: Notice } = slots;
  return (
    <div class="shell">
      <aside class="sidebar">
        <div class="brand">
          <img class="brand-mark" src="/logo.png" alt="" aria-hidden="true" width={26} height={26} />
          <span class="brand-name" title={product.spokenName} aria-label={`${product.name}, ${product.spokenName}`}>
            {product.name}
          </span>
        </div>
        <nav aria-label={translate("Main")}>
          {PAGES.map((p) => (
            <button
              type="button"
              key={p.id}
              class="nav-item"
              aria-current={p.id === page ? "page" : undefined}
              onClick={() => ops.go(p.id)}
            >
              {translate(p.label)}
              {p.id === "review" && review !== 0 && (
                <span class="badge" aria-label={translate("{n} waiting", { n: review })}>
                  {review}
                </span>
              )}
            </button>
          ))}
        </nav>
        <div class="sidebar-foot">
          <StatusPill status={status} />
          <span class="version">v{product.version}</span>
        </div>
      </aside>
      <main class="content" ref={content}>
        <ErrorBanner text={error} />
        <Crash />
        <Update productName={product.name} />
        <Scan status={status} go={ops.go} />
        <Notice data={data} saveSettings={ops.saveSettings} go={ops.go} />
        <Page data={data} refresh={ops.refresh} saveSettings={ops.saveSettings} go={ops.go} />
      </main>
    </div>
  );
}
