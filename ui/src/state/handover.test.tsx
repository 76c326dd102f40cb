// A page made after the web view was let go starts from what the last one
// handed over: its language from the first frame, the page and scroll the
// user left, the drafts still unsaved and the update postponed.
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/preact";
import { afterEach, describe, expect, it } from "vitest";
import { AppRoot } from "../app/AppRoot";
import { DEFAULT_SLOTS, type Slots } from "../app/slots";
import { UpdateBanner } from "../banners/UpdateBanner";
import { make_backend } from "../backend/backend";
import { BackendContext } from "../backend/context";
import { FakeBridge } from "../backend/fake";
import { apply_language, current_language } from "../i18n/language";
import { NamingPage } from "../naming/NamingPage";
import { HANDOVER_FUNCTION, HANDOVER_LIMIT_BYTES, handover_text, offer_handover, take_handover } from "./handover";
import { PageStore, StoreContext } from "./store";

afterEach(() => {
  cleanup();
  apply_language("en");
});

const slots: Slots = { ...DEFAULT_SLOTS, updateBanner: UpdateBanner, pages: { ...DEFAULT_SLOTS.pages, naming: NamingPage } };

function show(fake: FakeBridge, store: PageStore) {
  return render(
    <BackendContext.Provider value={make_backend(fake)}>
      <StoreContext.Provider value={store}>
        <AppRoot slots={slots} />
      </StoreContext.Provider>
    </BackendContext.Provider>,
  );
}

function onboarded(language: string): FakeBridge {
  const fake = new FakeBridge();
  fake.data.settings.onboarded = true;
  fake.data.settings.language = language;
  fake.on("get_pending_update", () => ({ version: "0.1.8", notes: null }));
  return fake;
}

const pattern = () => document.getElementById("tpl-default") as HTMLInputElement | null;
const column = () => document.querySelector("main.content") as HTMLElement;

describe("hand-over", () => {
  it("the next page opens as the last was left: language, page, scroll, draft, postponed update", async () => {
    const fake = onboarded("de");
    const first = new PageStore();
    show(fake, first);
    fireEvent.click(await screen.findByRole("button", { name: "Später" }));
    fireEvent.click(screen.getByRole("button", { name: "Benennung" }));
    await waitFor(() => expect(pattern()).not.toBeNull());
    const template = fake.data.settings.naming.defaultTemplate;
    await act(() => void fireEvent.input(pattern()!, { target: { value: `${template}_walk` } }));
    column().scrollTop = 640;

    const answer = JSON.parse(handover_text(first));
    expect(answer.working).toBe(false);
    expect(typeof answer.state).toBe("string");
    cleanup();
    apply_language("en");

    // The next page: the program gives the state back once.
    const next = onboarded("de");
    next.on("take_page_state", () => answer.state);
    next.hold("get_status");
    const store = new PageStore();
    await take_handover(make_backend(next).api, store);
    expect(current_language()).toBe("de");
    show(next, store);
    expect(document.querySelector(".boot")!.textContent).toBe("Wird geladen…");
    await act(() => next.release("get_status"));
    await act(() => next.emit("activity-changed"));
    await waitFor(() => expect(pattern()?.value).toBe(`${template}_walk`));
    // The column is shown, at the place, once the page's content is there.
    await waitFor(() => expect(column().style.visibility).toBe(""));
    expect(column().scrollTop).toBe(640);
    expect(screen.getByRole("button", { name: "Benennung" }).getAttribute("aria-current")).toBe("page");
    expect(screen.getByRole("region", { name: "Benennungsregeln speichern" }).textContent).toContain(
      "Nicht gespeicherte Änderungen",
    );
    expect(screen.queryByRole("button", { name: "Später" })).toBeNull();
  });

  it("nothing to take back, or a failed question, leaves the page as at a start", async () => {
    for (const answer of [null, "not JSON", "[1]"]) {
      const fake = new FakeBridge();
      fake.on("take_page_state", () => answer);
      const store = new PageStore();
      await take_handover(make_backend(fake).api, store);
      expect(store.snapshot().values).toEqual({});
    }
    const failing = new FakeBridge();
    failing.fail("take_page_state", "This isn't available in this build.");
    await take_handover(make_backend(failing).api, new PageStore());
    expect(current_language()).toBe("en");
  });

  it("an answer over the shell's bound leaves out what can be had again, the bulkiest first, and keeps the drafts", () => {
    const store = new PageStore();
    store.set("naming.draft", { defaultTemplate: "{date}_{vendor}" });
    store.set("review.edit.4@2024-03-07T14:05:00Z", { text: "Mine.pdf", basis: "A.pdf" });
    // Result rows of a large batch, and a kept report with its log: names
    // with quotes, escaped twice in the answer.
    store.set("convert.results", Array.from({ length: 16000 }, (_, i) => ({ key: `r${i}`, name: `"Scan ${i}".pdf`.repeat(20) })));
    store.set("problem.report", { log: "ü\"".repeat(1_600_000) });
    const text = handover_text(store);
    expect(new TextEncoder().encode(text).length).toBeLessThanOrEqual(HANDOVER_LIMIT_BYTES);
    const values = JSON.parse(JSON.parse(text).state).values;
    expect(Object.keys(values).sort()).toEqual(["naming.draft", "review.edit.4@2024-03-07T14:05:00Z"]);
    // Under the bound nothing is left out.
    store.set("convert.results", undefined);
    store.set("problem.report", { log: "short" });
    expect(Object.keys(JSON.parse(JSON.parse(handover_text(store)).state).values)).toHaveLength(3);
  });

  // A release used to empty a Convert selection of 6,500 files: the bulkiest
  // value went first, whatever it was.
  it("a large Convert selection comes back whole: the result rows go first, and it is never left out", () => {
    const store = new PageStore();
    const selection = Array.from({ length: 6500 }, (_, i) => `/home/ann/Pictures/Holiday 2024 in the mountains/Day ${i % 14}/IMG_${20240900 + i}_${"x".repeat(60)}.jpg`);
    store.set("convert.selection", selection);
    store.set("convert.results", Array.from({ length: 16000 }, (_, i) => ({ key: `r${i}`, name: `Scan ${i}.pdf`.repeat(20) })));
    const answer = JSON.parse(handover_text(store));
    expect(answer.working).toBe(false);
    expect(JSON.parse(answer.state).values).toEqual({ "convert.selection": selection });
    // Larger than the bound by itself: the view stays rather than lose it.
    const small = handover_text(store, 100_000);
    expect(JSON.parse(small)).toEqual({ working: true, state: null });
  });

  it("the shell's question is answered by a function the page cannot lose", () => {
    const store = new PageStore();
    store.set("view.page", "naming");
    const target = {} as Record<string, unknown>;
    offer_handover(store, target);
    const ask = target[HANDOVER_FUNCTION] as () => string;
    expect(JSON.parse(JSON.parse(ask()).state).values).toEqual({ "view.page": "naming" });
    expect(() => (target[HANDOVER_FUNCTION] = () => "{}")).toThrow();
  });
});
