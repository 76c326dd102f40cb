// The page's one way into the back end: one method per command, in the order
// of the command layer's table, each sending the command's name and one
// object of named arguments ({} when there are none). Nothing is caught,
// retried or timed out here: a view decides what a failure means.
import type { TarnelBridge } from "./bridge";
import type * as T from "./types";

type Id = number;

export function make_backend_api(bridge: TarnelBridge) {
  const call = <R>(command: string, args: Record<string, unknown>) => bridge.invoke(command, args) as Promise<R>;
  return {
    productInfo: () => call<T.ProductInfo>("get_product_info", {}),
    namingPresets: () => call<T.NamingPreset[]>("get_naming_presets", {}),
    status: () => call<T.EngineStatus>("get_status", {}),
    settings: () => call<T.Settings>("get_settings", {}),
    updateSettings: (settings: T.Settings) => call<T.Settings>("update_settings", { settings }),
    folders: () => call<T.WatchedFolder[]>("list_folders", {}),
    addFolder: (path: string) => call<T.WatchedFolder>("add_folder", { path }),
    removeFolder: (id: Id) => call<null>("remove_folder", { id }),
    setFolderEnabled: (id: Id, enabled: boolean) => call<T.WatchedFolder>("set_folder_enabled", { id, enabled }),
    suggestedFolder: () => call<string | null>("suggested_folder", {}),
    capabilities: () => call<T.FileTypeInfo[]>("get_capabilities", {}),
    connectorInfo: () => call<T.ConnectorInfo>("get_connector_info", {}),
    ocrLanguages: () => call<string[]>("get_ocr_languages", {}),
    diagnostics: () => call<T.DiagnosticsInfo>("get_diagnostics", {}),
    openLogsFolder: () => call<null>("open_logs_folder", {}),
    pendingCrashReport: () => call<T.Report | null>("get_pending_crash_report", {}),
    discardCrashReport: () => call<null>("discard_crash_report", {}),
    problemReport: () => call<T.Report>("get_problem_report", {}),
    sendReport: (report: T.Report, note: string, email: string) =>
      call<null>("send_report", { report, note, email }),
    rememberFolder: (path: string) => call<null>("remember_folder", { path }),
    checkForUpdates: () => call<T.UpdateInfo | null>("check_for_updates", {}),
    pendingUpdate: () => call<T.UpdateInfo | null>("get_pending_update", {}),
    installUpdate: () => call<unknown>("install_update", {}),
    exportHistory: (path: string) => call<number>("export_history", { path }),
    exportYears: () => call<T.ExportYearInfo[]>("export_years", {}),
    exportYear: (year: number, parent: string) => call<T.YearExportResult>("export_year", { year, parent }),
    exportNaming: (path: string) => call<null>("export_naming", { path }),
    importNaming: (path: string) => call<T.NamingRules>("import_naming", { path }),
    profiles: () => call<T.Profile[]>("get_profiles", {}),
    templateVariables: () => call<T.TemplateVariable[]>("get_template_variables", {}),
    previewNaming: (rules: T.NamingRules) => call<T.NamingPreviewRow[]>("preview_naming", { rules }),
    jobs: (reviewOnly = false) => call<T.JobView[]>("list_jobs", { reviewOnly }),
    undo: (id: Id) => call<string>("undo_job", { id }),
    retry: (id: Id) => call<null>("retry_job", { id }),
    approve: (id: Id, name: string | null = null, keepFormat = false) =>
      call<string>("approve_job", { id, name, keepFormat }),
    convertOptions: (paths: string[]) => call<T.ConvertOptions>("convert_options", { paths }),
    convertFiles: (paths: string[], format: string) => call<T.ConvertOutcome>("convert_files", { paths, format }),
    convertJob: (id: Id, format: string) => call<T.ConvertOutcome>("convert_job", { id, format }),
    reject: (id: Id) => call<null>("reject_job", { id }),
    approveAndTrust: (id: Id, name: string | null = null) => call<string>("approve_and_trust", { id, name }),
    setCompanyName: (found: string, name: string) => call<null>("set_company_name", { found, name }),
    // The jobs of `keepWaiting` stay in review whatever their confidence.
    approveAll: (minConfidence: number, keepWaiting: number[] = []) =>
      // Renamed, failed, and the most frequent refusals with how many each stopped.
      call<[number, number, [string, number][]]>("approve_all", { minConfidence, keepWaiting }),
    scanFolder: (id: Id) => call<null>("scan_folder", { id }),
    cancelScan: () => call<null>("cancel_scan", {}),
    clearHistory: () => call<number>("clear_history", {}),
    reveal: (id: Id) => call<null>("reveal_job", { id }),
    takePageState: () => call<string | null>("take_page_state", {}),
  };
}

export type BackendApi = ReturnType<typeof make_backend_api>;

// The calls whose failure a view replaces by a default without a message.
// Every other failure is shown as the view's error line.
export const SILENT_FALLBACKS = {
  namingPresets: [] as T.NamingPreset[],
  profilesInWizard: [] as T.Profile[],
  suggestedFolder: null,
  capabilities: [] as T.FileTypeInfo[],
  connectorInfo: null,
  ocrLanguages: [] as string[],
  diagnostics: null,
  pendingCrashReport: null,
  discardCrashReport: undefined,
  pendingUpdate: undefined,
  exportYears: [] as T.ExportYearInfo[],
  convertOptionsInMenu: null,
  jobsOnDashboard: [] as T.JobView[],
  cancelScan: undefined,
} as const;

// A call whose failure falls back to `fallback` (one of SILENT_FALLBACKS).
export function silently<R, F>(call: Promise<R>, fallback: F): Promise<R | F> {
  return call.catch(() => fallback);
}
