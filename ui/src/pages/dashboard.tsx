// The page the window opens on: whether monitoring runs, the counters, the
// newest jobs, the watched folders and how the program treats files.
import { useEffect, useId, useRef, useState } from "preact/hooks";
import type { PageProps } from "../app/slots";
import { StatusPill } from "../app/status";
import { silently, SILENT_FALLBACKS } from "../backend/api";
import { error_text } from "../backend/backend";
import { useBackend } from "../backend/context";
import type { JobView, WatchedFolder } from "../backend/types";
import { ConversionTag, JobStatusTag } from "../components/jobs";
import { MiddleCut, ShortPath } from "../components/text";
import type { UiKey } from "../i18n/keys";
import { translate_message } from "../i18n/messages";
import { sentences, translate, translate_label, translate_plural } from "../i18n/translate";
import { format_local_time } from "../jobs/time";
import { ErrorBanner } from "../components/ErrorBanner";

const RECENT = 6;

// A renamed job is known by its new name, any other by the name it came with.
export function recent_name(job: Pick<JobView, "status" | "currentName" | "originalName">): string {
  return job.status === "renamed" ? job.currentName : job.originalName;
}

export function folder_tag(folder: Pick<WatchedFolder, "enabled" | "available">): { text: UiKey; tone: string } {
  if (!folder.available) return { text: "Unavailable", tone: "tag tag-warn" };
  return folder.enabled ? { text: "Active", tone: "tag tag-ok" } : { text: "Paused", tone: "tag" };
}

function StatTile({ value, label }: { value: number; label: UiKey }) {
  return (
    <div class="stat" role="listitem">
      <div class="stat-value">{value}</div>
      <div class="stat-label">{translate(label)}</div>
    </div>
  );
}

export function DashboardPage({ data, saveSettings, go }: PageProps) {
  const { api } = useBackend();
  const [error, setError] = useState<string | null>(null);
  const [recent, setRecent] = useState<JobView[]>([]);
  const asked = useRef(0);
  const ids = { monitoring: useId(), recent: useId(), folders: useId(), system: useId() };

  // Fetched again on every reload; only the newest question may answer.
  useEffect(() => {
    const seq = ++asked.current;
    void silently(api.jobs(false), SILENT_FALLBACKS.jobsOnDashboard).then((jobs) => {
      if (seq === asked.current) setRecent(jobs.slice(0, RECENT));
    });
  }, [api, data.version]);
  useEffect(
    () => () => {
      asked.current += 1;
    },
    [],
  );

  const { status, settings, folders, product } = data;
  const { stats, engine } = status;
  const paused = status.monitoringPaused;

  const toggleMonitoring = () =>
    saveSettings({ monitoringPaused: !settings.monitoringPaused }).then(
      () => setError(null),
      (failure) => setError(error_text(failure)),
    );

  // Between a file's arrival and its first result, what is under way: files
  // still settling, then files the worker has.
  const underway = sentences(
    engine.pending > 0 && !paused
      ? translate_plural(engine.pending, "{n} file waiting to finish downloading.", "{n} files waiting to finish downloading.")
      : "",
    engine.reading > 0 ? translate_plural(engine.reading, "{n} file being read.", "{n} files being read.") : "",
  );
  const waitingLine = paused
    ? sentences(translate("New files are not being processed."), underway)
    : underway || translate("New files are processed as soon as they finish downloading.");

  return (
    <div class="page">
      <div class="page-head">
        <div>
          <h1>{translate("Dashboard")}</h1>
          <div class="muted">{translate_label(product.tagline)}</div>
        </div>
      </div>

      <ErrorBanner text={error} />
      {engine.errors.map((text, i) => (
        <ErrorBanner text={translate_message(text)} key={i} />
      ))}
      {stats.review > 0 && (
        <div class="banner banner-info banner-row">
          <span>
            {translate_plural(
              stats.review,
              "{n} suggestion is waiting for your review.",
              "{n} suggestions are waiting for your review.",
            )}
          </span>
          <button type="button" class="btn btn-sm" onClick={() => go("review")}>
            {translate("Review")}
          </button>
        </div>
      )}

      <section class="card status-card" aria-labelledby={ids.monitoring}>
        <h2 class="card-title" id={ids.monitoring}>
          {translate("Monitoring")}
        </h2>
        <StatusPill status={status} large />
        <div class="muted">{waitingLine}</div>
        <div>
          <button type="button" class="btn" onClick={() => void toggleMonitoring()}>
            {translate(paused ? "Resume monitoring" : "Pause monitoring")}
          </button>
        </div>
      </section>

      <div class="stats" role="list">
        <StatTile value={stats.total} label="Processed" />
        <StatTile value={stats.renamed} label="Renamed" />
        <StatTile value={stats.review} label="Needs review" />
        <StatTile value={stats.skipped} label="Left unchanged" />
        <StatTile value={stats.failed} label="Failed" />
      </div>

      <section class="card" aria-labelledby={ids.recent}>
        <div class="card-row">
          <h2 class="card-title" id={ids.recent}>
            {translate("Recent activity")}
          </h2>
          {recent.length > 0 && (
            <button type="button" class="btn btn-link" onClick={() => go("activity")}>
              {translate("View all")}
            </button>
          )}
        </div>
        {recent.length === 0 ? (
          <p class="empty">{underway || translate("No files have been processed yet.")}</p>
        ) : (
          <div class="recent">
            {recent.map((job) => (
              <div class="card-row" key={job.id}>
                <MiddleCut text={recent_name(job)} title={job.currentPath} />
                <ConversionTag job={job} />
                <JobStatusTag job={job} />
                <span class="muted small nowrap">{format_local_time(job.updatedAt)}</span>
              </div>
            ))}
          </div>
        )}
      </section>

      <div class="grid-2">
        <section class="card" aria-labelledby={ids.folders}>
          <div class="card-row">
            <h2 class="card-title" id={ids.folders}>
              {translate("Watched folders")}
            </h2>
            <button type="button" class="btn btn-link" onClick={() => go("settings")}>
              {translate("Manage")}
            </button>
          </div>
          {folders.length === 0 ? (
            <p class="empty">{translate("No folders yet. Add your Downloads folder in Settings to get started.")}</p>
          ) : (
            <div class="folder-list compact">
              {folders.map((folder) => {
                const tag = folder_tag(folder);
                return (
                  <div key={folder.id}>
                    <ShortPath path={folder.path} />
                    <span class={tag.tone}>{translate(tag.text)}</span>
                  </div>
                );
              })}
            </div>
          )}
        </section>
        <section class="card" aria-labelledby={ids.system}>
          <h2 class="card-title" id={ids.system}>
            {translate("System")}
          </h2>
          <dl class="facts">
            <div class="fact">
              <dt>{translate("Analysis")}</dt>
              <dd>
                {translate("Rule-based, on this computer")}
                <div class="muted small">{translate("No AI model or cloud service is used.")}</div>
              </dd>
            </div>
            <div class="fact">
              <dt>{translate("Privacy")}</dt>
              <dd>{translate("tarnel never sends your files or their contents over the internet. No accounts, no telemetry.")}</dd>
            </div>
          </dl>
        </section>
      </div>
    </div>
  );
}
