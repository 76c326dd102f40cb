// The settings page: every setting outside the naming configuration, the
// watched folders, the supported file types and the local data. Each change
// is saved as it is made, through the frame's save queue, which applies it on
// the freshest stored record so a quick second change never undoes the first.
import { useEffect, useState } from "preact/hooks";
import { silently, SILENT_FALLBACKS } from "../backend/api";
import { error_text } from "../backend/backend";
import { useBackend } from "../backend/context";
import { choose_folder_to_watch, choose_history_export } from "../backend/dialogs";
import type { FileTypeInfo, Settings, Theme } from "../backend/types";
import { ocr_language_name } from "../i18n/language_names";
import type { SettingsChange } from "../app/load";
import type { PageProps } from "../app/slots";
import type { UiKey } from "../i18n/keys";
import { list_text, translate, translate_label, translate_plural } from "../i18n/translate";
import { AssistantSection } from "./AssistantSection";
import { ErrorBanner } from "../components/ErrorBanner";
import { ShortPath, translate_nodes } from "../components/text";
import { Choice, Fact, is_watched, LanguageSelect, Section, Switch } from "./controls";
import { DiagnosticsSection, UpdatesSection } from "./SystemSections";
import { ThresholdSliders } from "./ThresholdSliders";

export const AUTOMATION_LEVELS: readonly { id: Settings["automationLevel"]; label: UiKey; detail: UiKey }[] = [
  {
    id: "fullyAutomatic",
    label: "Fully automatic",
    detail: "Rename high-confidence results. Anything less certain keeps its original name.",
  },
  {
    id: "reviewUncertain",
    label: "Automatic with review",
    detail: "Rename high-confidence results and queue uncertain ones for your approval.",
  },
  { id: "previewAll", label: "Preview everything", detail: "Nothing is renamed until you approve it." },
];

export const THEME_CHOICES: readonly { id: Theme; label: UiKey }[] = [
  { id: "system", label: "System" },
  { id: "light", label: "Light" },
  { id: "dark", label: "Dark" },
];

export const HISTORY_RETENTION_CHOICES: readonly { days: number; label: UiKey }[] = [
  { days: 0, label: "Keep forever" },
  { days: 30, label: "30 days" },
  { days: 90, label: "90 days" },
  { days: 365, label: "1 year" },
];

// The retention entries to offer: the list, plus the stored value when it is
// none of them (set by an older version or by hand), in its place by length,
// so the list never shows a retention other than the one in force.
export function retention_choices(stored: number): { days: number; label: string }[] {
  const choices = HISTORY_RETENTION_CHOICES.map((c) => ({ days: c.days, label: translate(c.label) }));
  if (choices.some((c) => c.days === stored)) return choices;
  const extra = { days: stored, label: translate_plural(stored, "{n} day", "{n} days") };
  const at = choices.findIndex((c) => c.days !== 0 && c.days > stored);
  choices.splice(at < 0 ? choices.length : at, 0, extra);
  return choices;
}

type ExportResult = { kind: "info" | "error"; text: string } | null;

export function SettingsPage({ data, saveSettings, refresh }: PageProps) {
  const backend = useBackend();
  const api = backend.api;
  const [suggested, setSuggested] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [types, setTypes] = useState<FileTypeInfo[]>([]);
  // The OCR note above says "the languages installed": these are they.
  const [ocr, setOcr] = useState<string[] | null>(null);
  const [confirmClear, setConfirmClear] = useState(false);
  const [cleared, setCleared] = useState<number | null>(null);
  const [exported, setExported] = useState<ExportResult>(null);

  useEffect(() => {
    let live = true;
    silently(api.capabilities(), SILENT_FALLBACKS.capabilities).then((t) => live && setTypes(t));
    silently(api.suggestedFolder(), SILENT_FALLBACKS.suggestedFolder).then((s) => live && setSuggested(s));
    silently(api.ocrLanguages(), SILENT_FALLBACKS.ocrLanguages).then((l) => live && setOcr(l));
    return () => {
      live = false;
    };
  }, [api]);

  const { settings, folders, status, product } = data;
  const name = product.name;
  const scanning = status.engine.scan !== null && !status.engine.scan.done;

  // The page's one action wrapper: a success clears the banner, a failure
  // fills it, and either way the shared data is loaded again.
  const act = async (run: () => Promise<unknown>): Promise<boolean> => {
    let ok = true;
    try {
      await run();
      setError(null);
    } catch (failure) {
      ok = false;
      setError(error_text(failure));
    }
    await refresh();
    return ok;
  };
  const change = (changes: SettingsChange) => act(() => saveSettings(changes));

  const addChosenFolder = () =>
    act(async () => {
      const path = await choose_folder_to_watch(backend);
      if (path !== null) await api.addFolder(path);
    });

  const clearHistory = async () => {
    let removed = 0;
    const ok = await act(async () => {
      removed = await api.clearHistory();
    });
    if (ok) {
      setCleared(removed);
      setConfirmClear(false);
    }
  };

  // The export has its own banner in the data section and leaves the page's
  // banner alone.
  const exportHistory = async () => {
    try {
      const path = await choose_history_export(backend);
      if (path === null) setExported(null);
      else {
        const rows = await api.exportHistory(path);
        setExported({ kind: "info", text: translate_plural(rows, "Exported {n} entry.", "Exported {n} entries.") });
      }
    } catch (failure) {
      setExported({ kind: "error", text: error_text(failure) });
    }
    await refresh();
  };

  return (
    <div class="page">
      <div class="page-head">
        <h1>{translate("Settings")}</h1>
      </div>
      <ErrorBanner text={error} />

      <Section id="s-mon" title="Monitoring">
        <Switch
          label={translate("Monitor watched folders")}
          checked={!settings.monitoringPaused}
          onChange={(on) => change({ monitoringPaused: !on })}
          explain={translate(
            "New files are processed once they finish downloading. Files that arrive while paused are left alone, even after you resume.",
          )}
        />
      </Section>

      <Section
        id="s-folders"
        title="Watched folders"
        head={
          <button type="button" class="btn btn-sm" onClick={addChosenFolder}>
            {translate("Add folder…")}
          </button>
        }
      >
        <p class="muted small">
          {translate(
            "Only the folders listed here are watched. Drives, system folders, and folders nested inside another watched folder are not allowed. New files are handled automatically; use Scan now to get suggestions for files that were already there.",
          )}
        </p>
        {suggested !== null && !is_watched(folders, suggested) && (
          <div class="suggest card-row">
            <span class="suggest-text">
              {translate_nodes("Suggested: {path}", { path: <ShortPath path={suggested} /> })}
            </span>
            <button type="button" class="btn btn-sm" onClick={() => act(() => api.addFolder(suggested))}>
              {translate("Add Downloads")}
            </button>
          </div>
        )}
        {folders.length === 0 ? (
          <p class="empty">{translate("No folders are being watched.")}</p>
        ) : (
          <ul class="folder-list">
            {folders.map((f) => (
              <li key={f.id}>
                <span class="folder-name">
                  <ShortPath path={f.path} />
                  {!f.available && <span class="tag tag-warn">{translate("Unavailable")}</span>}
                </span>
                <label class="inline-switch">
                  <input
                    type="checkbox"
                    role="switch"
                    aria-label={translate("Watch {path}", { path: f.path })}
                    checked={f.enabled}
                    onChange={(e) => {
                      const enabled = e.currentTarget.checked;
                      act(() => api.setFolderEnabled(f.id, enabled));
                    }}
                  />
                  <span class="small">{f.enabled ? translate("Active") : translate("Paused")}</span>
                </label>
                <button
                  type="button"
                  class="btn btn-sm btn-quiet"
                  disabled={!f.available || scanning}
                  title={translate(
                    "Analyze files already in this folder. Suggestions go to Review; nothing is renamed without your approval.",
                  )}
                  onClick={() => act(() => api.scanFolder(f.id))}
                >
                  {translate("Scan now")}
                </button>
                <button
                  type="button"
                  class="btn btn-sm btn-quiet"
                  aria-label={translate("Stop watching {path}", { path: f.path })}
                  onClick={() => act(() => api.removeFolder(f.id))}
                >
                  {translate("Remove")}
                </button>
              </li>
            ))}
          </ul>
        )}
      </Section>

      <Section id="s-auto" title="Automation">
        <div class="choice-list" role="radiogroup" aria-labelledby="s-auto">
          {AUTOMATION_LEVELS.map((level) => (
            <Choice
              key={level.id}
              name="automation"
              checked={settings.automationLevel === level.id}
              onSelect={() => change({ automationLevel: level.id })}
              label={translate(level.label)}
            >
              <span class="muted small">{translate(level.detail)}</span>
            </Choice>
          ))}
        </div>
      </Section>

      <Section id="s-thr" title="Confidence thresholds">
        <p class="muted small">
          {translate(
            "Confidence comes from the evidence found in each file (a clear document type, labeled dates and totals, a company name) and drops when details conflict.",
          )}
        </p>
        <ThresholdSliders settings={settings} change={change} />
      </Section>

      <Section id="s-startup" title="Startup and notifications">
        <Switch
          label={translate("Start {name} when I sign in", { name })}
          checked={settings.startWithWindows}
          onChange={(on) => change({ startWithWindows: on })}
          explain={translate("Starts quietly in the system tray.")}
        />
        <Switch
          label={translate("Notify me when files need my attention")}
          checked={settings.notifications}
          onChange={(on) => change({ notifications: on })}
          explain={translate("At most once every 15 minutes, and never for each successful rename.")}
        />
      </Section>

      <UpdatesSection
        enabled={settings.checkForUpdates}
        setEnabled={(on) => change({ checkForUpdates: on })}
        website={product.website}
        version={product.version}
      />

      <Section id="s-types" title="File types">
        <ul class="cap-list">
          {types.map((t) => (
            <li key={t.label}>
              <div>
                {translate_label(t.label)} <span class="muted small">{t.extensions}</span>{" "}
                {t.supported ? (
                  <span class="tag tag-ok">{translate("Supported")}</span>
                ) : (
                  <span class="tag">{translate("Not supported")}</span>
                )}
              </div>
              {t.note !== "" && <div class="muted small cap-note">{translate_label(t.note)}</div>}
            </li>
          ))}
        </ul>
        {ocr !== null && (
          <p class="muted small">
            {ocr.length > 0
              ? translate("OCR languages on this computer: {list}", { list: list_text(ocr.map(ocr_language_name)) })
              : translate("No OCR languages are installed. Install a Tesseract language pack (for example tesseract-ocr-eng).")}
          </p>
        )}
        <p class="muted small">{translate("Unsupported files are never changed.")}</p>
      </Section>

      <Section id="s-look" title="Appearance and language">
        <div>
          <div class="segmented" role="radiogroup" aria-labelledby="s-look">
            {THEME_CHOICES.map((t) => (
              <label key={t.id}>
                <input
                  type="radio"
                  name="theme"
                  value={t.id}
                  checked={settings.theme === t.id}
                  onChange={() => change({ theme: t.id })}
                />
                {translate(t.label)}
              </label>
            ))}
          </div>
        </div>
        <LanguageSelect id="s-language" value={settings.language} onChoose={(language) => change({ language })} />
        <p class="muted small">
          {translate(
            "Documents in English, French, Spanish, German, Portuguese, Italian, Chinese, Japanese, and Korean are understood whatever language you choose here.",
          )}
        </p>
      </Section>

      <AssistantSection assistant={settings.assistant} change={change} />

      <Section id="s-data" title="Data and privacy">
        {exported !== null &&
          (exported.kind === "info" ? (
            <div class="banner banner-info">{exported.text}</div>
          ) : (
            <ErrorBanner text={exported.text} />
          ))}
        <dl class="facts">
          <Fact label={translate("Local data folder")}>
            <ShortPath path={status.dataDir} />
          </Fact>
        </dl>
        <p class="muted small">
          {translate(
            "Settings, watched folders, and activity history (file names, extracted details such as dates and totals, and the reasons shown in Activity) are stored in a local database. Document text is never stored. None of it is sent anywhere.",
          )}
        </p>
        <label class="label" for="s-retention">
          {translate("Keep activity history")}
        </label>
        <select
          id="s-retention"
          class="input onb-select"
          value={String(settings.historyDays)}
          onChange={(e) => change({ historyDays: Number(e.currentTarget.value) })}
        >
          {retention_choices(settings.historyDays).map((c) => (
            <option key={c.days} value={String(c.days)}>
              {c.label}
            </option>
          ))}
        </select>
        {confirmClear ? (
          <div class="banner banner-warn">
            <p>
              {translate(
                "Removes all finished activity. Undo will no longer be available for those files. Items waiting for review are kept.",
              )}
            </p>
            <div class="actions">
              <button type="button" class="btn btn-danger" onClick={clearHistory}>
                {translate("Clear history")}
              </button>
              <button type="button" class="btn btn-quiet" onClick={() => setConfirmClear(false)}>
                {translate("Cancel")}
              </button>
            </div>
          </div>
        ) : (
          <div class="actions">
            <button
              type="button"
              class="btn btn-quiet"
              onClick={() => {
                setConfirmClear(true);
                setCleared(null);
              }}
            >
              {translate("Clear activity history…")}
            </button>
            {cleared !== null && (
              <span class="muted">{translate_plural(cleared, "Removed {n} entry.", "Removed {n} entries.")}</span>
            )}
          </div>
        )}
        <div>
          <button type="button" class="btn btn-sm btn-quiet" onClick={exportHistory}>
            {translate("Export activity history (CSV)…")}
          </button>
        </div>
      </Section>

      <DiagnosticsSection website={product.website} />
    </div>
  );
}
