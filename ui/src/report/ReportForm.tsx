// The form that sends a prepared crash or problem report, with an optional
// note and reply address, after showing exactly what will leave the computer.
import { useRef, useState } from "preact/hooks";
import { error_text } from "../backend/backend";
import { useBackend } from "../backend/context";
import type { Report } from "../backend/types";
import { translate } from "../i18n/translate";
import { ErrorBanner } from "../components/ErrorBanner";

export const NOTE_MAX = 2000;
export const EMAIL_MAX = 254;

// The report as plain text, one line per fact, blocks set apart by an empty
// line; parts the report lacks leave no trace.
export function report_preview_text(report: Report): string {
  const lines = [`${report.kind} · tarnel ${report.version} · ${report.os} · ${report.time}`];
  if (report.message) lines.push(`message: ${report.message}`);
  if (report.location) lines.push(`at: ${report.location}`);
  if (report.app.length > 0) lines.push("", ...report.app);
  if (report.frames.length > 0) lines.push("", "frames:", ...report.frames);
  if (report.log.length > 0) lines.push("", "log:", ...report.log);
  return lines.join("\n");
}

export interface ReportFormProps {
  report: Report;
  onDone: () => void;
  onCancel: () => void;
  cancelLabel: string;
}

export function ReportForm({ report, onDone, onCancel, cancelLabel }: ReportFormProps) {
  const { api } = useBackend();
  const [note, setNote] = useState("");
  const [email, setEmail] = useState("");
  const [sending, setSending] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [sent, setSent] = useState(false);
  // Two clicks can arrive before the disabled button is drawn: the ref, not
  // the drawn state, decides whether a send is already running.
  const running = useRef(false);

  const send = async () => {
    if (running.current) return;
    running.current = true;
    setSending(true);
    setError(null);
    try {
      await api.sendReport(report, note, email);
      setSent(true);
    } catch (failure) {
      setError(error_text(failure));
    } finally {
      running.current = false;
      setSending(false);
    }
  };

  if (sent) {
    return (
      <div class="report-form" role="status">
        <p>{translate("Thank you. The report was sent.")}</p>
        <div class="actions">
          <button type="button" class="btn btn-sm" onClick={onDone}>
            {translate("Close")}
          </button>
        </div>
      </div>
    );
  }

  return (
    <div class="report-form">
      <label class="field">
        <span>{translate("What happened? (optional)")}</span>
        <textarea
          class="input"
          rows={3}
          maxLength={NOTE_MAX}
          value={note}
          onInput={(e) => setNote(e.currentTarget.value.slice(0, NOTE_MAX))}
        />
      </label>
      <label class="field">
        <span>{translate("Your email, if you'd like a reply (optional)")}</span>
        <input
          class="input"
          type="email"
          maxLength={EMAIL_MAX}
          value={email}
          onInput={(e) => setEmail(e.currentTarget.value.slice(0, EMAIL_MAX))}
        />
      </label>
      <details>
        <summary>{translate("See what's included")}</summary>
        <p class="muted small">{translate("Document contents are never included.")}</p>
        <pre class="report-preview">{report_preview_text(report)}</pre>
      </details>
      <ErrorBanner text={error} />
      <div class="actions">
        <button type="button" class="btn btn-sm" disabled={sending} onClick={() => void send()}>
          {translate(sending ? "Sending…" : "Send report")}
        </button>
        <button type="button" class="btn btn-quiet btn-sm" disabled={sending} onClick={onCancel}>
          {cancelLabel}
        </button>
      </div>
    </div>
  );
}
