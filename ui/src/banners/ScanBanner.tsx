// The progress of a folder scan while it runs, and its counts once it is
// over, until dismissed.
import { useState } from "preact/hooks";
import { silently, SILENT_FALLBACKS } from "../backend/api";
import { useBackend } from "../backend/context";
import type { EngineStatus, ScanProgress } from "../backend/types";
import type { PageId } from "../app/slots";
import { translate } from "../i18n/translate";
import { ShortPath } from "../components/text";

export function scan_state(scan: ScanProgress) {
  const analysing = !scan.cancelled && scan.analyzed < scan.queued;
  const active = !scan.done || analysing;
  // A new scan of the same folder differs in what it examined.
  const key = JSON.stringify([scan.folder, scan.examined, active]);
  return { analysing, active, key };
}

export function ScanBanner({ status, go }: { status: EngineStatus; go: (page: PageId) => void }) {
  const { api } = useBackend();
  const [dismissed, setDismissed] = useState<string | null>(null);
  const scan = status.engine.scan;
  if (!scan) return null;
  const { analysing, active, key } = scan_state(scan);
  if (!active && key === dismissed) return null;

  const title = active ? "Scanning" : scan.cancelled ? "Scan cancelled" : "Scan finished";
  const read = translate("{n} of {total} files read", { n: scan.analyzed, total: scan.queued });
  const counts = translate(
    "{examined} checked · {queued} sent for analysis · {known} already handled · {ignored} not supported",
    { examined: scan.examined, queued: scan.queued, known: scan.known, ignored: scan.ignored },
  );
  const total = Math.max(scan.queued, 1);
  const share = Math.min(100, (scan.analyzed / total) * 100);

  return (
    <div class="scan-banner" role="status">
      <div class="scan-text">
        <div class="scan-title">
          <strong>{translate(title)}</strong> <ShortPath path={scan.folder} />
        </div>
        {!scan.done ? (
          <button
            type="button"
            class="btn btn-quiet btn-sm"
            onClick={() => void silently(api.cancelScan(), SILENT_FALLBACKS.cancelScan)}
          >
            {translate("Cancel")}
          </button>
        ) : analysing ? null : (
          <div class="actions">
            {scan.queued > 0 && (
              <button type="button" class="btn btn-sm" onClick={() => go("review")}>
                {translate("Open Review")}
              </button>
            )}
            <button type="button" class="btn btn-quiet btn-sm" onClick={() => setDismissed(key)}>
              {translate("Dismiss")}
            </button>
          </div>
        )}
      </div>
      {active &&
        (scan.done ? (
          <div
            class="scan-progress"
            role="progressbar"
            aria-label={read}
            aria-valuemin={0}
            aria-valuemax={total}
            aria-valuenow={scan.analyzed}
          >
            <span style={{ width: `${share}%` }} />
          </div>
        ) : (
          <div class="scan-progress scan-walking" role="progressbar" aria-label={read}>
            <span />
          </div>
        ))}
      <div class="muted small">
        {scan.queued > 0 && `${read} · `}
        {counts}
      </div>
      {!active && scan.queued > 0 && (
        <div class="muted small">
          {translate("Suggestions appear in Review as each file is analyzed. Nothing is renamed without your approval.")}
        </div>
      )}
    </div>
  );
}
