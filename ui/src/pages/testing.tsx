// For the page tests: a page shown against the fake bridge with the frame's
// operations, where `refresh` bumps the version as a real reload does.
import { act, render } from "@testing-library/preact";
import type { ComponentType } from "preact";
import { useState } from "preact/hooks";
import { make_backend } from "../backend/backend";
import { BackendContext } from "../backend/context";
import { INVISIBLE } from "../components/text";
import type { FakeBridge } from "../backend/fake";
import type { JobView } from "../backend/types";
import type { PageProps } from "../app/slots";
import { PageStore, StoreContext } from "../state/store";

// `store` stands for the page's store, which outlives the page.
export function show_page(Page: ComponentType<PageProps>, fake: FakeBridge, store = new PageStore()) {
  const backend = make_backend(fake);
  const state = { refreshes: 0, reload: () => {} };
  function Harness() {
    const [version, setVersion] = useState(1);
    state.reload = () => setVersion((v) => v + 1);
    const d = fake.data;
    const data = { product: d.product, status: d.status, settings: d.settings, folders: d.folders, version };
    const refresh = async () => {
      state.refreshes += 1;
      setVersion((v) => v + 1);
    };
    return <Page data={data} refresh={refresh} saveSettings={async () => d.settings} go={() => {}} />;
  }
  const result = render(
    <BackendContext.Provider value={backend}>
      <StoreContext.Provider value={store}>
        <Harness />
      </StoreContext.Provider>
    </BackendContext.Provider>,
  );
  return {
    ...result,
    get refreshes() {
      return state.refreshes;
    },
    // A reload of the application data from outside the page (an event).
    reload: () => act(() => state.reload()),
  };
}

export function make_job(overrides: Partial<JobView>): JobView {
  return {
    id: 1,
    folderId: 1,
    originalPath: "/home/ann/Downloads/scan.pdf",
    currentPath: "/home/ann/Downloads/scan.pdf",
    originalName: "scan.pdf",
    currentName: "scan.pdf",
    proposedName: null,
    proposedDir: null,
    status: "review",
    reason: null,
    fileKind: "PDF",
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

// The commands' calls, for comparing what was sent.
export function calls_of(fake: FakeBridge, command: string) {
  return fake.calls.filter((c) => c.command === command).map((c) => c.args);
}

// Names as another writer may store them: one with a right-to-left override
// that would draw it as "Invoice_exe.pdf", one with every bidirectional
// control; and how the page draws each, every control as a visible mark.
export const LYING = "Invoice_\u202Efdp.exe";
export const LYING_DRAWN = "Invoice_\uFFFDfdp.exe";
// The other invisible characters ride along: zero-width ones, the word
// joiner, the byte-order mark, a line and a paragraph separator, a soft
// hyphen and two tag characters.
const CONTROLS = [
  ...["\u202A", "\u202B", "\u202C", "\u202D", "\u202E", "\u2066", "\u2067", "\u2068", "\u2069", "\u200E", "\u200F", "\u061C"],
  ...["\u200B", "\u200C", "\u200D", "\u2060", "\uFEFF", "\u2028", "\u2029", "\u00AD", "\uDB40\uDC01", "\uDB40\uDC41"],
];
export const TANGLED = `Scan_${CONTROLS.join("x")}.pdf`;
export const TANGLED_DRAWN = `Scan_${CONTROLS.map(() => "\uFFFD").join("x")}.pdf`;

// The texts under `root`, drawn or shown as tooltips, that still hold an
// invisible character: each must be drawn as a visible mark instead.
export function controls_confined(root: Element): string[] {
  const control = INVISIBLE;
  const faults: string[] = [];
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (control.test(node.textContent ?? "")) faults.push(JSON.stringify(node.textContent));
  }
  for (const el of [root, ...root.querySelectorAll("[title]")]) {
    const title = el.getAttribute("title");
    if (title !== null && control.test(title)) faults.push(`title ${JSON.stringify(title)}`);
  }
  // A field draws its value too.
  for (const field of root.querySelectorAll<HTMLInputElement>("input, textarea")) {
    if (control.test(field.value)) faults.push(`field ${JSON.stringify(field.value)}`);
  }
  return faults;
}
