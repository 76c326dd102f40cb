// The small pieces every job list shares: the status tag, the format tag of
// a conversion, the confidence badge and the panel of what the analysis
// found. The dashboard's recent rows and Activity's rows draw a job's tags
// with these alone, so both say the same of it.
import type { JobView } from "../backend/types";
import { translate_message } from "../i18n/messages";
import { translate } from "../i18n/translate";
import { confidence_band, evidence_rows, format_label, JOB_STATUS_TAGS } from "../jobs/presentation";
import { Name } from "./text";

type TaggedJob = Pick<JobView, "status" | "details" | "convertFormat">;

// A conversion on request ends "renamed", as every finished move does, but
// renamed nothing: it says it converted, and neither Activity's Renamed
// filter nor the back end's renamed count takes it (the same terms as that
// count's). A file renamed and converted by the rules was renamed.
export function is_conversion_on_request(job: Pick<JobView, "status" | "details" | "convertFormat">): boolean {
  return job.status === "renamed" && !!job.convertFormat && job.details?.method === "convert";
}

export function job_status_tag(job: Pick<JobView, "status" | "details" | "convertFormat">) {
  if (is_conversion_on_request(job)) return { text: "Converted" as const, tone: JOB_STATUS_TAGS.renamed.tone };
  return JOB_STATUS_TAGS[job.status];
}

export function JobStatusTag({ job }: { job: Pick<JobView, "status" | "details" | "convertFormat"> }) {
  const tag = job_status_tag(job);
  return <span class={tag.tone ? `tag ${tag.tone}` : "tag"}>{translate(tag.text)}</span>;
}

// The format a finished conversion made; nothing for any other job.
export function ConversionTag({ job }: { job: TaggedJob }) {
  if (job.status !== "renamed" || !job.convertFormat) return null;
  return <span class="tag tag-accent">{format_label(job.convertFormat)}</span>;
}

export function ConfidenceBadge({ value }: { value: number | null }) {
  if (value === null || value === undefined) return <span class="muted small">—</span>;
  const { pct, band } = confidence_band(value);
  return (
    <span class={`conf ${band}`} title={translate("Confidence from the evidence found in the file")}>
      {pct}%
    </span>
  );
}

export function EvidencePanel({ job }: { job: Pick<JobView, "details"> }) {
  const details = job.details;
  if (!details || details.method === "convert") return null;
  const rows = evidence_rows(details.fields);
  const reasons = details.reasons ?? [];
  const concerns = details.concerns ?? [];
  return (
    <div class="evidence">
      {rows.length > 0 && (
        <dl class="facts">
          {rows.map((row) => (
            <div class="fact" key={row.label}>
              <dt>{row.label}</dt>
              <dd>
                <Name text={row.value} />
              </dd>
            </div>
          ))}
        </dl>
      )}
      {reasons.length > 0 && (
        <ul class="reasons">
          {reasons.map((r, i) => (
            <li key={i}>
              <Name text={translate_message(r)} />
            </li>
          ))}
        </ul>
      )}
      {concerns.length > 0 && (
        <ul class="reasons concerns">
          {concerns.map((c, i) => (
            <li key={i}>
              <Name text={translate_message(c)} />
            </li>
          ))}
        </ul>
      )}
      <p class="muted small">{translate("Found by rule-based analysis on this computer. Document text is not stored.")}</p>
    </div>
  );
}
