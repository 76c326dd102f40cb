// For the settings tests: the page inside the real frame, so every change
// runs through the frame's save queue.
import { act, fireEvent, render, screen } from "@testing-library/preact";
import { AppRoot } from "../app/AppRoot";
import { DEFAULT_SLOTS } from "../app/slots";
import { make_backend } from "../backend/backend";
import { BackendContext } from "../backend/context";
import type { FakeBridge } from "../backend/fake";
import { SettingsPage } from "./SettingsPage";

export async function show_settings(fake: FakeBridge): Promise<void> {
  render(
    <BackendContext.Provider value={make_backend(fake)}>
      <AppRoot slots={{ ...DEFAULT_SLOTS, pages: { ...DEFAULT_SLOTS.pages, settings: SettingsPage } }} />
    </BackendContext.Provider>,
  );
  const nav = await screen.findByRole("button", { name: "Settings" });
  await act(() => void fireEvent.click(nav));
  await screen.findByRole("heading", { name: "Settings", level: 1 });
}
