// The small pieces every job list shares: the status tag, the confidence
// badge and the panel of what the analysis found.
import type { JobStatus, JobView } from "../backend/types";
import { translate_message } from "../i18n/messages";
import { translate } from "../i18n/translate";
import { confidence_band, evidence_rows, JOB_STATUS_TAGS } from "../jobs/presentation";
import { Name } from "./text";

export function JobStatusTag({ status }: { status: JobStatus }) {
  const tag = JOB_STATUS_TAGS[status];
  return <span class={tag.tone ? `tag ${tag.tone}` : "tag"}>{translate(tag.text)}</span>;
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
