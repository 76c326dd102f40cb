// The history of every job, newest first, with filter chips, one row open at
// a time with its evidence and the actions its status allows, and the card
// that exports one year for an accountant.
import { useEffect, useRef, useState } from "preact/hooks";
import { error_text } from "../backend/backend";
import { keeping_focus } from "../components/focus";
import { silently, SILENT_FALLBACKS } from "../backend/api";
import { useBackend } from "../backend/context";
import { choose_year_export_parent } from "../backend/dialogs";
import type { ExportYearInfo, JobStatus, JobView, Settings, TargetFormat } from "../backend/types";
import type { PageProps } from "../app/slots";
import { path_separator } from "../app/page_state";
import { ErrorBanner } from "../components/ErrorBanner";
import { ConfidenceBadge, ConversionTag, EvidencePanel, is_conversion_on_request, JobStatusTag } from "../components/jobs";
import { BreakableName, Name, confine_controls, translate_nodes } from "../components/text";
import type { UiKey } from "../i18n/keys";
import { translate_message } from "../i18n/messages";
import { sentence_gap, sentences, translate, translate_label, translate_plural } from "../i18n/translate";
import { moved_to_folder } from "../jobs/paths";
import { conversion_summary, type_and_kind_text } from "../jobs/presentation";
import { format_local_time } from "../jobs/time";
import { use_jobs } from "../jobs/use_jobs";
import { use_kept } from "../state/store";

export type ActivityFilter = "all" | "renamed" | "review" | "skipped" | "failed";

const with_status =
  (...statuses: JobStatus[]) =>
  (job: JobView) =>
    statuses.includes(job.status);

// Renamed holds what the Renamed tile counts: a conversion on request is
// listed under All only.
export const ACTIVITY_FILTERS: readonly { id: ActivityFilter; label: UiKey; shows: ((job: JobView) => boolean) | null }[] = [
  { id: "all", label: "All", shows: null },
  { id: "renamed", label: "Renamed", shows: (job) => job.status === "renamed" && !is_conversion_on_request(job) },
  { id: "review", label: "Needs review", shows: with_status("review") },
  { id: "skipped", label: "Skipped", shows: with_status("skipped", "rejected", "undone") },
  { id: "failed", label: "Failed", shows: with_status("failed") },
];

export const CONVERTIBLE_STATUSES: readonly JobStatus[] = ["renamed", "skipped", "failed", "rejected", "undone"];
export const RETRYABLE_STATUSES: readonly JobStatus[] = ["review", "skipped", "failed", "rejected", "undone"];

// The name a conversion will give: the current name without its last
// extension, then the target's.
export function converted_name(currentName: string, ext: string): string {
  const dot = currentName.lastIndexOf(".");
  return `${dot > 0 ? currentName.slice(0, dot) : currentName}.${ext}`;
}

// The open row is kept by its job's id and the time the job was made: ids
// are used again once the newest row is deleted.
const row_key = (job: Pick<JobView, "id" | "createdAt">) => `${job.id}@${job.createdAt}`;

// The words of `reason` that the evidence panel lists anyway: the concerns a
// decision appends to its sentence.
export function reason_without_concerns(reason: string, concerns: readonly string[] | null | undefined): string {
  if (!concerns || concerns.length === 0) return reason;
  const tail = ` ${concerns.join(" ")}`;
  return reason.endsWith(tail) && reason.length > tail.length ? reason.slice(0, reason.length - tail.length) : reason;
}

export function ActivityPage({ data, refresh }: PageProps) {
  // The filter and the open row stay as the user left them across page
  // switches and a release of the web view, as the scroll kept with them
  // belongs to that list.
  const [keptFilter, keepFilter] = use_kept<string>("activity.filter", "all");
  const filter: ActivityFilter = ACTIVITY_FILTERS.some((f) => f.id === keptFilter) ? (keptFilter as ActivityFilter) : "all";
  const setFilter = (id: ActivityFilter) => keepFilter(id === "all" ? undefined : id);
  const [openKey, keepOpenKey] = use_kept<string | null>("activity.open", null);
  const [error, setError] = useState<string | null>(null);
  const jobs = use_jobs(false, data.version, setError);
  const [running, setRunning] = useState<number | null>(null);


  const act = (id: number, call: () => Promise<unknown>) =>
    keeping_focus(async () => {
      setRunning(id);
      try {
        await call();
        setError(null);
      } catch (e) {
        setError(error_text(e));
      }
      setRunning(null);
      await refresh();
    });

  const shows = ACTIVITY_FILTERS.find((f) => f.id === filter)!.shows;
  const shown = jobs === null ? null : shows === null ? jobs : jobs.filter(shows);

  return (
    <div class="page page-wide">
      <header class="page-head">
        <div>
          <h1>{translate("Activity")}</h1>
          <p class="muted">{translate("Every file tarnel has looked at, newest first.")}</p>
        </div>
      </header>
      <ErrorBanner text={error} />
      <FilterTabs filter={filter} choose={setFilter} />
      <div
        class="card flush"
        role="tabpanel"
        id="activity-list"
        aria-labelledby={`activity-filter-${filter}`}
        tabIndex={0}
      >
        {shown === null ? (
          <p class="empty">{translate("Loading…")}</p>
        ) : shown.length === 0 ? (
          <p class="empty">
            {jobs!.length === 0
              ? translate("No files processed yet. New files in your watched folders will appear here.")
              : translate("Nothing matches this filter.")}
          </p>
        ) : (
          <div class="job-list">
            {shown.map((job) => (
              <JobRow
                key={job.id}
                job={job}
                open={openKey === row_key(job)}
                toggle={() => keepOpenKey(openKey === row_key(job) ? undefined : row_key(job))}
                busy={running === job.id}
                act={(call) => act(job.id, call)}
                settings={data.settings}
              />
            ))}
          </div>
        )}
      </div>
      <YearExportCard version={data.version} />
    </div>
  );
}

// The chips are tabs over the job list: one Tab stop (the chosen chip), the
// arrow keys and Home/End move to another chip and choose it, as filtering
// costs no call.
function FilterTabs({ filter, choose }: { filter: ActivityFilter; choose: (id: ActivityFilter) => void }) {
  const list = useRef<HTMLDivElement>(null);
  const onKeyDown = (e: KeyboardEvent) => {
    const at = ACTIVITY_FILTERS.findIndex((f) => f.id === filter);
    const last = ACTIVITY_FILTERS.length - 1;
    const to =
      e.key === "ArrowRight" ? (at === last ? 0 : at + 1)
      : e.key === "ArrowLeft" ? (at === 0 ? last : at - 1)
      : e.key === "Home" ? 0
      : e.key === "End" ? last
      : null;
    if (to === null) return;
    e.preventDefault();
    choose(ACTIVITY_FILTERS[to].id);
    list.current?.querySelectorAll<HTMLButtonElement>("[role=tab]")[to]?.focus();
  };
  return (
    <div class="filters" role="tablist" aria-label={translate("Filter activity")} ref={list} onKeyDown={onKeyDown}>
      {ACTIVITY_FILTERS.map((f) => (
        <button
          type="button"
          key={f.id}
          id={`activity-filter-${f.id}`}
          class="chip"
          role="tab"
          aria-selected={filter === f.id}
          aria-controls="activity-list"
          tabIndex={filter === f.id ? 0 : -1}
          onClick={() => choose(f.id)}
        >
          {translate(f.label)}
        </button>
      ))}
    </div>
  );
}

interface RowProps {
  job: JobView;
  open: boolean;
  toggle: () => void;
  busy: boolean;
  act: (call: () => Promise<unknown>) => Promise<void>;
  settings: Settings;
}

function JobRow({ job, open, toggle, busy, act, settings }: RowProps) {
  const backend = useBackend();
  const api = backend.api;
  const renamed = job.status === "renamed";
  const moved = renamed ? moved_to_folder(job) : null;
  const summary = renamed ? conversion_summary(job) : null;
  const retryable = RETRYABLE_STATUSES.includes(job.status) && job.details?.method !== "convert";

  return (
    <>
      <button type="button" class={open ? "job-row open" : "job-row"} aria-expanded={open} onClick={toggle}>
        <span class="job-names">
          <span title={confine_controls(job.originalPath)}>
            <BreakableName text={job.originalName} />
            {/* A one-PDF conversion of several files names the first. */}
            {job.originals > 1 && <span class="muted"> {translate("and {n} more", { n: job.originals - 1 })}</span>}
          </span>
          {renamed && (
            <span class="new-name" title={confine_controls(job.currentPath)}>
              {"→ "}
              <BreakableName text={moved !== null ? `${moved}${path_separator()}${job.currentName}` : job.currentName} />
            </span>
          )}
          {job.status === "review" && job.proposedName && (
            <span class="muted">
              {translate_nodes("suggested: {name}", { name: <BreakableName text={job.proposedName} /> })}
            </span>
          )}
        </span>
        <span class="muted small">
          {type_and_kind_text(job)}
          {renamed && job.convertFormat && " "}
          <ConversionTag job={job} />
        </span>
        <ConfidenceBadge value={job.confidence} />
        <JobStatusTag job={job} />
        <span class="muted small nowrap">{format_local_time(job.updatedAt)}</span>
      </button>
      {open && (
        <div class="job-detail">
          {summary ? (
            <p>
              <Name text={summary.done} />
            </p>
          ) : (
            job.reason && (
              <p>
                <Name text={translate_message(shown_reason(job))} />
              </p>
            )
          )}
          <EvidencePanel job={job} />
          <div class="actions">
            <button type="button" class="btn btn-sm btn-quiet" disabled={busy} onClick={() => act(() => api.reveal(job.id))}>
              {translate("Show in folder")}
            </button>
            {renamed && (
              <button
                type="button"
                class="btn btn-sm btn-quiet"
                title={summary ? confine_controls(summary.undo) : undefined}
                disabled={busy}
                onClick={() => act(() => api.undo(job.id))}
              >
                {job.convertFormat ? translate("Undo conversion") : translate("Undo rename")}
              </button>
            )}
            {CONVERTIBLE_STATUSES.includes(job.status) && (
              <ConvertMenu job={job} busy={busy} settings={settings} choose={(id) => act(() => api.convertJob(job.id, id))} />
            )}
            {retryable && (
              <button type="button" class="btn btn-sm btn-quiet" disabled={busy} onClick={() => act(() => api.retry(job.id))}>
                {translate("Retry")}
              </button>
            )}
            {job.status === "review" && (
              <>
                <button
                  type="button"
                  class="btn btn-sm"
                  disabled={busy}
                  onClick={() => act(() => api.approve(job.id, null, false))}
                >
                  {translate("Approve")}
                </button>
                <button type="button" class="btn btn-sm btn-quiet" disabled={busy} onClick={() => act(() => api.reject(job.id))}>
                  {translate("Keep original")}
                </button>
              </>
            )}
          </div>
          {summary && (
            <p class="muted small">
              <Name text={summary.undo} />
            </p>
          )}
        </div>
      )}
    </>
  );
}

// The reason above the evidence panel, without the concerns the panel
// lists below it.
function shown_reason(job: JobView): string {
  const details = job.details;
  const listed = details && details.method !== "convert" ? details.concerns : undefined;
  return reason_without_concerns(job.reason ?? "", listed);
}

function ConvertMenu(props: { job: JobView; busy: boolean; settings: Settings; choose: (format: string) => void }) {
  const backend = useBackend();
  const [open, setOpen] = useState(false);
  const [formats, setFormats] = useState<TargetFormat[] | null>(null);
  const [pointed, setPointed] = useState<string | null>(null);

  const toggle = () => {
    if (open) {
      setOpen(false);
      return;
    }
    setOpen(true);
    silently(backend.api.convertOptions([props.job.currentPath]), SILENT_FALLBACKS.convertOptionsInMenu).then(
      (options) => setFormats(options?.files[0]?.formats ?? []),
    );
  };

  const target = formats?.find((f) => f.id === pointed) ?? formats?.[0];
  return (
    <span onKeyDown={(e) => e.key === "Escape" && setOpen(false)}>
      <button
        type="button"
        class="btn btn-sm btn-quiet"
        aria-haspopup="menu"
        aria-expanded={open}
        disabled={props.busy}
        onClick={toggle}
      >
        {translate("Convert…")}
      </button>
      {open && (
        <div class="convert-menu">
          {formats === null ? (
            <p class="muted small">{translate("Loading…")}</p>
          ) : formats.length === 0 ? (
            <p class="muted small">{translate("This file can't be converted on this computer.")}</p>
          ) : (
            <>
              <div class="format-row" role="menu" aria-label={translate("Convert…")}>
                {formats.map((f) => (
                  <button
                    type="button"
                    key={f.id}
                    role="menuitem"
                    class="btn btn-sm btn-quiet format-btn"
                    onMouseEnter={() => setPointed(f.id)}
                    onFocus={() => setPointed(f.id)}
                    onClick={() => {
                      setOpen(false);
                      props.choose(f.id);
                    }}
                  >
                    {translate_label(f.label)} <span class="format-ext">.{f.ext}</span>
                  </button>
                ))}
              </div>
              <p class="muted small">
                {translate_nodes("Makes {name}.", { name: <Name text={converted_name(props.job.currentName, target!.ext)} /> })}
                {sentence_gap()}
                {props.settings.convertOriginals === "originals"
                  ? translate("The original goes to Originals.")
                  : translate("The original stays next to it.")}
              </p>
            </>
          )}
        </div>
      )}
    </span>
  );
}

function YearExportCard({ version }: { version: number }) {
  const backend = useBackend();
  const [years, setYears] = useState<ExportYearInfo[]>([]);
  const [year, setYear] = useState<number | null>(null);
  const [exporting, setExporting] = useState(false);
  const [info, setInfo] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let current = true;
    silently(backend.api.exportYears(), SILENT_FALLBACKS.exportYears).then((list) => {
      if (!current) return;
      setYears(list);
      setYear((chosen) => (list.some((y) => y.year === chosen) ? chosen : (list[0]?.year ?? null)));
    });
    return () => {
      current = false;
    };
  }, [version]);

  const run_export = async () => {
    if (year === null) return;
    let parent: string | null;
    try {
      parent = await choose_year_export_parent(backend, year);
    } catch (e) {
      setError(error_text(e));
      return;
    }
    if (!parent) return;
    setExporting(true);
    try {
      const result = await backend.api.exportYear(year, parent);
      setError(null);
      let text = translate_plural(result.copied, "Copied {n} document to {folder}.", "Copied {n} documents to {folder}.", {
        folder: result.folder,
      });
      if (result.missing !== 0)
        text = sentences(
          text,
          translate_plural(
            result.missing,
            "{n} file is no longer where tarnel left it and wasn't included.",
            "{n} files are no longer where tarnel left them and weren't included.",
          ),
        );
      setInfo(text);
    } catch (e) {
      setError(error_text(e));
      setInfo(null);
    }
    setExporting(false);
  };

  return (
    <section class="card">
      <h2 class="card-title">{translate("Export a year for your accountant")}</h2>
      <p class="muted small">
        {translate(
          "Copies the documents tarnel renamed for one year into a new folder, sorted by type, with a spreadsheet listing each one's date, company and total. The year is the one printed on each document. Your files stay where they are.",
        )}
      </p>
      <ErrorBanner text={error} />
      {info !== null && (
        <div class="banner banner-info">
          <Name text={info} />
        </div>
      )}
      {years.length === 0 ? (
        <p class="muted">{translate("No renamed documents yet.")}</p>
      ) : (
        <div class="card-row">
          <label for="export-year">{translate("Year")}</label>
          <select
              id="export-year"
              class="input"
              disabled={exporting}
              value={year === null ? "" : String(year)}
              onChange={(e) => setYear(Number((e.target as HTMLSelectElement).value))}
            >
              {years.map((y) => (
                <option key={y.year} value={String(y.year)}>
                  {translate_plural(y.documents, "{year} ({n} document)", "{year} ({n} documents)", { year: y.year })}
                </option>
              ))}
            </select>
          <button type="button" class="btn" disabled={exporting || year === null} onClick={run_export}>
            {exporting ? translate("Copying…") : translate("Export…")}
          </button>
        </div>
      )}
    </section>
  );
}
