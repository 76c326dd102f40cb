// Loading the data every view shares, and saving the settings.
//
// Loads may overlap (events, focus, the timer and saves all start one), and
// their answers may come back in any order. Each load carries a sequence
// number and an answer older than the one applied is dropped, so stale data
// never replaces fresh; `version` counts the loads applied.
//
// Settings changes go through one queue: each change is applied to the
// freshest record known (the last update_settings answer, or a load started
// after it), one at a time, so a quick second change never undoes the first.
import type { BackendApi } from "../backend/api";
import { error_text } from "../backend/backend";
import type { EngineStatus, ProductInfo, Settings, WatchedFolder } from "../backend/types";
import { apply_language } from "../i18n/language";
import { set_platform } from "./page_state";

export type SettingsChange = Partial<Settings> | ((current: Settings) => Partial<Settings>);

export interface AppData {
  product: ProductInfo;
  status: EngineStatus;
  settings: Settings;
  folders: WatchedFolder[];
  version: number;
}

export class AppDataLoader {
  private started = 0;
  private applied = 0;
  private version = 0;
  private freshest: { settings: Settings; at: number } | null = null;
  private queue: Promise<unknown> = Promise.resolve();
  stopped = false;

  constructor(
    private readonly api: BackendApi,
    private readonly onData: (data: AppData) => void,
    private readonly onError: (error: string | null) => void,
  ) {}

  // Resolves when this load has finished; never rejects (a failure shows as
  // the frame's load error).
  load(): Promise<void> {
    const seq = ++this.started;
    const api = this.api;
    return Promise.all([api.productInfo(), api.status(), api.settings(), api.folders()]).then(
      ([product, status, settings, folders]) => {
        if (this.stopped || seq < this.applied) return;
        this.applied = seq;
        // Before the data is set, so one drawing never mixes two languages.
        apply_language(settings.language);
        set_platform(product.platform);
        if (!this.freshest || seq > this.freshest.at) this.freshest = { settings, at: seq };
        this.version += 1;
        this.onData({ product, status, settings, folders, version: this.version });
        this.onError(null);
      },
      (failure) => {
        if (this.stopped || seq < this.applied) return;
        this.onError(error_text(failure));
      },
    );
  }

  // Saves `changes` on top of the freshest record, then reloads. Rejects with
  // the back end's failure (and reloads nothing) when the change is refused;
  // the queue goes on with the next change. A change given as a function is
  // computed from that freshest record, so an edit of a list (remove one
  // entry, add one) keeps what a change just before it did to the same list.
  saveSettings(changes: SettingsChange): Promise<Settings> {
    const step = this.queue.then(async () => {
      if (!this.freshest) throw new Error("the settings have not been loaded yet");
      const current = this.freshest.settings;
      const delta = typeof changes === "function" ? changes(current) : changes;
      const saved = await this.api.updateSettings({ ...current, ...delta });
      // Loads started before this answer may hold the record before it.
      this.freshest = { settings: saved, at: this.started };
      return saved;
    });
    this.queue = step.catch(() => {});
    return step.then(async (saved) => {
      await this.load();
      return saved;
    });
  }
}
