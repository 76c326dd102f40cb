// The page's entry: renders the frame into the document's one element, with
// the shell's bridge. A development server without the shell (`npm run dev`
// in a browser) gets the in-memory fake instead; production builds drop that
// branch, and with it the fake.
import { render } from "preact";
import { AppRoot } from "./app/AppRoot";
import { APP_SLOTS } from "./app/app_slots";
import { make_backend } from "./backend/backend";
import { missing_bridge, type TarnelBridge } from "./backend/bridge";
import { BackendContext } from "./backend/context";
import "./styles.css";

async function bridge(): Promise<TarnelBridge> {
  if (window.__TARNEL__) return window.__TARNEL__;
  if (import.meta.env.DEV) {
    const { FakeBridge } = await import("./backend/fake");
    return new FakeBridge();
  }
  return missing_bridge();
}

const backend = make_backend(await bridge());
render(
  <BackendContext.Provider value={backend}>
    <AppRoot slots={APP_SLOTS} />
  </BackendContext.Provider>,
  document.getElementById("root")!,
);
