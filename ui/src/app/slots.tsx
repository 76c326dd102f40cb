// The views the frame shows, by slot. The pages, the banners and the first-run
// wizard come with their own work; until then each slot holds a stand-in, and
// tests put recording views in them.
import type { ComponentType } from "preact";
import type { EngineStatus, Settings } from "../backend/types";
import type { UiKey } from "../i18n/keys";
import { translate } from "../i18n/translate";
import type { AppData, SettingsChange } from "./load";

export type PageId = "dashboard" | "activity" | "review" | "convert" | "naming" | "settings";

export const PAGES: readonly { id: PageId; label: UiKey }[] = [
  { id: "dashboard", label: "Dashboard" },
  { id: "activity", label: "Activity" },
  { id: "review", label: "Review" },
  { id: "convert", label: "Convert" },
  { id: "naming", label: "Naming" },
  { id: "settings", label: "Settings" },
];

export type SaveSettings = (changes: SettingsChange) => Promise<Settings>;

// Every page gets the same operations; each uses the ones it needs.
export interface PageProps {
  data: AppData;
  refresh: () => Promise<void>;
  saveSettings: SaveSettings;
  go: (page: PageId) => void;
}

export interface Slots {
  wizard: ComponentType<{ data: AppData; saveSettings: SaveSettings; refresh: () => Promise<void> }>;
  pages: Record<PageId, ComponentType<PageProps>>;
  crashReportPrompt: ComponentType<Record<string, never>>;
  updateBanner: ComponentType<{ productName: string }>;
  scanBanner: ComponentType<{ status: EngineStatus; go: (page: PageId) => void }>;
  convertNotice: ComponentType<{ data: AppData; saveSettings: SaveSettings; go: (page: PageId) => void }>;
}

function page_stand_in(label: UiKey): ComponentType<PageProps> {
  return () => (
    <div class="page">
      <div class="page-head">
        <h1>{translate(label)}</h1>
      </div>
    </div>
  );
}

const nothing = () => null;

export const DEFAULT_SLOTS: Slots = {
  wizard: nothing,
  pages: Object.fromEntries(PAGES.map((p) => [p.id, page_stand_in(p.label)])) as Slots["pages"],
  crashReportPrompt: nothing,
  updateBanner: nothing,
  scanBanner: nothing,
  convertNotice: nothing,
};
