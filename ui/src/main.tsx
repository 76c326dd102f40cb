// The page's entry: renders the frame into the document's one element, with
// the shell's bridge. A development server without the shell (`npm run dev`
// in a browser) gets the in-memory fake instead; production builds drop that
// branch, and with it the fake.
//
// Before the first drawing the page takes back what an earlier page of the
// window left when its web view was let go (state/handover.ts), and offers
// its own store for the next one.
import { render } from "preact";
import { AppRoot } from "./app/AppRoot";
import { APP_SLOTS } from "./app/app_slots";
import { make_backend } from "./backend/backend";
import { missing_bridge, type TarnelBridge } from "./backend/bridge";
import { BackendContext } from "./backend/context";
import { apply_language } from "./i18n/language";
import { offer_handover, take_handover } from "./state/handover";
import { PageStore, StoreContext } from "./state/store";
import "./styles.css";

async function bridge(): Promise<TarnelBridge> {
  if (window.__TARNEL__) return window.__TARNEL__;
  if (import.meta.env.DEV) {
    const { FakeBridge } = await import("./backend/fake");
    return new FakeBridge();
  }
  return missing_bridge();
}

// The system's language until the settings say otherwise, on the document
// too, so that the boot screen's glyphs are the language's own.
apply_language("");
const backend = make_backend(await bridge());
const store = new PageStore();
await take_handover(backend.api, store);
offer_handover(store);
render(
  <BackendContext.Provider value={backend}>
    <StoreContext.Provider value={store}>
      <AppRoot slots={APP_SLOTS} />
    </StoreContext.Provider>
  </BackendContext.Provider>,
  document.getElementById("root")!,
);
