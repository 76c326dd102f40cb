// A bridge that keeps its data in memory, for component tests and for working
// on the page in a plain browser (`npm run dev`). It records every call, can
// be told to fail or to hold a command's answers, and sends events on demand.
// Only development builds and tests load it: the program's bundle never holds
// it (ui/scripts/embed.mjs refuses a bundle that carries the marker below).
import type { AppData } from "../app/load";
import type { BridgeEvent, OpenDialogOptions, SaveDialogOptions, TarnelBridge } from "./bridge";
import type { EngineStatus, JobView, NamingPreset, NamingPreviewRow, ProductInfo, Profile, Settings, TemplateVariable, WatchedFolder } from "./types";

export const FAKE_MARKER = "__TARNEL_FAKE_BRIDGE__";

export function default_settings(): Settings {
  return {
    monitoringPaused: true,
    naming: {
      profile: "general",
      defaultTemplate: "{date}_{vendor}_{description}_{document_type}",
      defaultFolder: "",
      byType: [],
      customTypes: [],
      financeVersion: 1,
    },
    automationLevel: "reviewUncertain",
    theme: "system",
    autoThreshold: 0.75,
    reviewThreshold: 0.45,
    assistant: { enabled: false, allowDocumentText: false, allowActions: false },
    trustedSenders: [],
    companyNames: [],
    statementAccountDigits: false,
    readPhotoDocuments: true,
    convertPhotos: true,
    convertSpreadsheets: false,
    convertWord: false,
    convertOriginals: "originals",
    convertNoticeSeen: false,
    startWithWindows: false,
    notifications: true,
    historyDays: 0,
    language: "",
    onboarded: false,
    checkForUpdates: true,
  };
}

export interface FakeData {
  product: ProductInfo;
  status: EngineStatus;
  settings: Settings;
  folders: WatchedFolder[];
  jobs: JobView[];
  templateVariables: TemplateVariable[];
  profiles: Profile[];
  presets: NamingPreset[];
  preview: NamingPreviewRow[];
}

// A few of the back end's template details, profiles and presets: enough for
// the naming page to have something to show and check against.
function fake_naming(settings: Settings): Pick<FakeData, "templateVariables" | "profiles" | "presets" | "preview"> {
  const variable = (name: string, label: string, example: string) => ({ name, label, example });
  return {
    templateVariables: [
      variable("date", "Date (as precise as the document)", "2026-10-18"),
      variable("year", "Year", "2026"),
      variable("document_type", "Document type", "Invoice"),
      variable("vendor", "Organization", "Telus"),
      variable("amount", "Total amount", "84.99"),
      variable("description", "Detail (e.g. account type)", "Chequing"),
      variable("address", "Property address", "123_Maple_St"),
      variable("buyer_last", "Buyer last name", "Smith"),
    ],
    profiles: [
      { id: "general", name: "General", description: "Bills, statements, receipts, and everyday documents. Date first. Files stay where they are.", rules: structuredClone(settings.naming) },
      {
        id: "real-estate-address",
        name: "Real estate — by property address",
        description: "One folder per property: Transactions/123_Maple_St/123_Maple_St_Smith_Purchase_Agreement.",
        rules: { ...structuredClone(settings.naming), profile: "real-estate-address", defaultTemplate: "{address}_{buyer_last}_{document_type}", defaultFolder: "Transactions/{address}" },
      },
    ],
    presets: [
      { id: "dateFirst", label: "Date first", template: "{date}_{vendor}_{description}_{document_type}", example: "2026-10_RBC_Chequing_Statement.pdf" },
      { id: "minimal", label: "Minimal", template: "{vendor}_{document_type}", example: "Telus_Invoice.pdf" },
    ],
    preview: [
      { source: "Sample invoice", sample: true, documentType: "Invoice", template: settings.naming.defaultTemplate, name: "2026-10-18_Telus_Invoice.pdf", folder: null, note: null },
    ],
  };
}

export function fake_data(): FakeData {
  const settings = { ...default_settings(), monitoringPaused: false, onboarded: true };
  return {
    product: {
      name: "tarnel",
      spokenName: "Tidy And Rename, Nothing Ever Lost",
      website: "https://tarnel.app",
      platform: "linux",
      tagline: "Download anything. Never rename a file again.",
      version: "0.1.7",
    },
    status: {
      monitoringPaused: false,
      engine: { watching: 1, pending: 0, reading: 0, errors: [], scan: null },
      stats: { total: 0, renamed: 0, review: 0, skipped: 0, failed: 0, lastAutoConvert: null },
      dataDir: "/home/user/.local/share/app.tarnel.desktop",
    },
    settings,
    folders: [{ id: 1, path: "/home/user/Downloads", enabled: true, available: true, addedAt: "2026-01-05T09:00:00Z" }],
    jobs: [],
    ...fake_naming(settings),
  };
}

// The same data as the frame hands it to views, for rendering one view alone.
export function fake_app_data(version = 1): AppData {
  const { product, status, settings, folders } = fake_data();
  return { product, status, settings, folders, version };
}

interface Held {
  args: Record<string, unknown>;
  resolve(value: unknown): void;
  reject(value: unknown): void;
}

type Handler = (args: Record<string, unknown>, data: FakeData) => unknown;

export class FakeBridge implements TarnelBridge {
  readonly marker = FAKE_MARKER;
  data: FakeData;
  calls: { command: string; args: Record<string, unknown> }[] = [];
  // Answers of the open and save dialogs, taken in order; null when empty.
  dialogAnswers: (string | string[] | null)[] = [];
  dialogCalls: { kind: "open" | "save"; options: OpenDialogOptions | SaveDialogOptions }[] = [];
  // How long listen takes to register, in microtasks or a promise to wait for.
  listenGate: Promise<void> | null = null;

  private failures = new Map<string, { value: unknown; times: number }>();
  private holds = new Map<string, Held[]>();
  private handlers = new Map<string, Handler>();
  private listeners = new Map<number, { event: string; handler: (e: BridgeEvent) => void }>();
  private nextId = 1;

  constructor(data: FakeData = fake_data()) {
    this.data = data;
  }

  // The next `times` calls of `command` reject with `value` (every call when
  // times is Infinity).
  fail(command: string, value: unknown, times = 1): void {
    this.failures.set(command, { value, times });
  }

  // Calls of `command` wait until the test answers them through `held`.
  hold(command: string): void {
    this.holds.set(command, []);
  }

  held(command: string): Held[] {
    return this.holds.get(command) ?? [];
  }

  release(command: string): void {
    this.holds.delete(command);
  }

  on(command: string, handler: Handler): void {
    this.handlers.set(command, handler);
  }

  count(command: string): number {
    return this.calls.filter((c) => c.command === command).length;
  }

  emit(event: string, payload: unknown = null): void {
    for (const l of [...this.listeners.values()]) if (l.event === event) l.handler({ event, payload });
  }

  listenerCount(event: string): number {
    return [...this.listeners.values()].filter((l) => l.event === event).length;
  }

  invoke(command: string, args: Record<string, unknown>): Promise<unknown> {
    this.calls.push({ command, args: structuredClone(args) });
    const failure = this.failures.get(command);
    if (failure && failure.times > 0) {
      failure.times -= 1;
      return Promise.reject(failure.value);
    }
    const held = this.holds.get(command);
    if (held) return new Promise((resolve, reject) => held.push({ args, resolve, reject }));
    try {
      return Promise.resolve(structuredClone(this.answer(command, args)));
    } catch (e) {
      return Promise.reject(e);
    }
  }

  private answer(command: string, args: Record<string, unknown>): unknown {
    const handler = this.handlers.get(command);
    if (handler) return handler(args, this.data);
    const d = this.data;
    switch (command) {
      case "get_product_info":
        return d.product;
      case "get_status":
        return { ...d.status, monitoringPaused: d.settings.monitoringPaused };
      case "get_settings":
        return d.settings;
      case "update_settings":
        d.settings = structuredClone(args.settings as Settings);
        return d.settings;
      case "list_folders":
        return d.folders;
      case "list_jobs":
        return args.reviewOnly ? d.jobs.filter((j) => j.status === "review") : d.jobs;
      case "get_template_variables":
        return d.templateVariables;
      case "get_profiles":
        return d.profiles;
      case "get_naming_presets":
        return d.presets;
      case "preview_naming":
        return d.preview;
      case "export_naming":
      case "remember_folder":
        return null;
      case "get_pending_crash_report":
      case "get_pending_update":
      case "suggested_folder":
        return null;
      case "discard_crash_report":
      case "send_report":
      case "cancel_scan":
      case "take_page_state":
        return null;
      default:
        throw `Command ${command} not found`;
    }
  }

  async listen(event: string, handler: (e: BridgeEvent) => void): Promise<number> {
    if (this.listenGate) await this.listenGate;
    const id = this.nextId++;
    this.listeners.set(id, { event, handler });
    return id;
  }

  unlisten(id: number): void {
    this.listeners.delete(id);
  }

  dialogs = {
    open: (options: OpenDialogOptions) => {
      this.dialogCalls.push({ kind: "open", options });
      return Promise.resolve(this.dialogAnswers.length ? this.dialogAnswers.shift()! : null);
    },
    save: (options: SaveDialogOptions) => {
      this.dialogCalls.push({ kind: "save", options });
      const answer = this.dialogAnswers.length ? this.dialogAnswers.shift()! : null;
      return Promise.resolve(Array.isArray(answer) ? answer[0] : answer);
    },
  };
}
