// The records the back end sends and takes, as the page reads them.

export interface ProductInfo {
  name: string;
  spokenName: string;
  website: string;
  platform: string;
  tagline: string;
  version: string;
}

export interface ScanProgress {
  folder: string;
  examined: number;
  queued: number;
  known: number;
  ignored: number;
  analyzed: number;
  done: boolean;
  cancelled: boolean;
}

export interface JobStats {
  total: number;
  renamed: number;
  review: number;
  skipped: number;
  failed: number;
  lastAutoConvert: string | null;
}

export interface EngineStatus {
  monitoringPaused: boolean;
  // pending: files seen and still settling; reading: files handed to the
  // worker and not finished (queued or being read).
  engine: { watching: number; pending: number; reading: number; errors: string[]; scan: ScanProgress | null };
  stats: JobStats;
  dataDir: string;
}

export interface TypeRule {
  documentType: string;
  template: string;
  folder: string;
}

export interface NamingRules {
  profile: string;
  defaultTemplate: string;
  defaultFolder: string;
  byType: TypeRule[];
  customTypes: { name: string; phrases: string[] }[];
  financeVersion: number;
}

export type Theme = "system" | "light" | "dark";

export interface Settings {
  monitoringPaused: boolean;
  naming: NamingRules;
  automationLevel: "fullyAutomatic" | "reviewUncertain" | "previewAll";
  theme: Theme;
  autoThreshold: number;
  reviewThreshold: number;
  assistant: { enabled: boolean; allowDocumentText: boolean; allowActions: boolean };
  trustedSenders: { organization: string; documentType: string }[];
  companyNames: { found: string; name: string }[];
  statementAccountDigits: boolean;
  readPhotoDocuments: boolean;
  convertPhotos: boolean;
  convertSpreadsheets: boolean;
  convertWord: boolean;
  convertOriginals: "originals" | "beside";
  convertNoticeSeen: boolean;
  startWithWindows: boolean;
  notifications: boolean;
  historyDays: number;
  language: string;
  onboarded: boolean;
  checkForUpdates: boolean;
}

export interface WatchedFolder {
  id: number;
  path: string;
  enabled: boolean;
  available: boolean;
  addedAt: string;
}

export type JobStatus = "processing" | "renaming" | "renamed" | "review" | "skipped" | "failed" | "rejected" | "undone";

export interface DocDate {
  year: number;
  month: number | null;
  day: number | null;
}

export interface DocFields {
  documentType: string | null;
  typeKey: string | null;
  date: DocDate | null;
  vendor: string | null;
  documentNumber: string | null;
  amount: string | null;
  currency: string | null;
  description: string | null;
  address: string | null;
  buyer: string | null;
  seller: string | null;
  client: string | null;
  mls: string | null;
  vin: string | null;
  vehicle: string | null;
  stockNumber: string | null;
  account: string | null;
}

export interface JobDetails {
  method?: string | null;
  fields?: Partial<DocFields> | null;
  reasons?: string[] | null;
  concerns?: string[] | null;
  convert?: string | null;
}

export interface JobView {
  id: number;
  folderId: number | null;
  originalPath: string;
  currentPath: string;
  originalName: string;
  currentName: string;
  proposedName: string | null;
  proposedDir: string | null;
  status: JobStatus;
  reason: string | null;
  fileKind: string | null;
  docType: string | null;
  confidence: number | null;
  details: JobDetails | null;
  createdAt: string;
  updatedAt: string;
  convertFormat: string | null;
  convertedFrom: string | null;
  outputs: number;
  originals: number;
}

export interface NamingPreset {
  id: string;
  label: string;
  template: string;
  example: string;
}

export interface Profile {
  id: string;
  name: string;
  description: string;
  rules: NamingRules;
}

export interface TemplateVariable {
  name: string;
  label: string;
  example: string;
}

export interface NamingPreviewRow {
  source: string;
  sample: boolean;
  documentType: string | null;
  template: string;
  name: string | null;
  folder: string | null;
  note: string | null;
}

export interface FileTypeInfo {
  label: string;
  extensions: string;
  supported: boolean;
  note: string;
}

export interface ConnectorInfo {
  command: string;
  args: string[];
  claudeConfig: string;
  claudeConfigPath: string | null;
}

// A layer of the file reader's confinement; its name is a key of the
// translation tables.
export interface ReaderLayer {
  name: string;
  holds: boolean;
}

export interface DiagnosticsInfo {
  version: string;
  logDir: string;
  dataDir: string;
  os: string;
  readerLayers?: ReaderLayer[];
}

export interface Report {
  kind: "crash" | "problem";
  version: string;
  os: string;
  time: string;
  message: string;
  location: string | null;
  frames: string[];
  log: string[];
  app: string[];
}

export interface UpdateInfo {
  version: string;
  notes: string | null;
}

export interface ExportYearInfo {
  year: number;
  documents: number;
}

export interface YearExportResult {
  folder: string;
  copied: number;
  missing: number;
}

export interface TargetFormat {
  id: string;
  label: string;
  ext: string;
}

// Why a file of a selection has no kind: nothing is at its path any more, it
// is a folder, or it is a file that does not convert (or cannot be read).
export type NotConvertible = "gone" | "folder" | "other";

export interface ConvertOptions {
  files: { path: string; name: string; kind: string | null; formats: TargetFormat[]; problem: NotConvertible | null }[];
  common: TargetFormat[];
  onePdf: boolean;
}

export interface ConvertOutcome {
  jobId: number;
  outputs: string[];
  original: string | null;
  needsFolder: null;
  // Why an original that was to go into "Originals" stayed where it was
  // (absent from a back end that never says).
  note?: string | null;
}
