// For the page tests: a page shown against the fake bridge with the frame's
// operations, where `refresh` bumps the version as a real reload does.
import { act, render } from "@testing-library/preact";
import type { ComponentType } from "preact";
import { useState } from "preact/hooks";
import { make_backend } from "../backend/backend";
import { BackendContext } from "../backend/context";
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

// The direction controls under `root` that reach beyond their own word: each
// must sit alone, with the rest of its word, in a <bdi> of its own.
export function controls_confined(root: Element): string[] {
  const faults: string[] = [];
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const text = node.textContent ?? "";
    if (!/[\u202A-\u202E\u2066-\u2069]/.test(text)) continue;
    const alone = /^[\u202A-\u202E\u2066-\u2069][^\s“”„「」]*$/.test(text);
    if (!alone || node.parentElement?.tagName !== "BDI") faults.push(JSON.stringify(text));
  }
  return faults;
}
