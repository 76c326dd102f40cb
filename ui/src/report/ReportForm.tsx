// The form that sends a prepared crash or problem report, with an optional
// note and reply address, after showing exactly what will leave the computer.
import { useRef, useState } from "preact/hooks";
import { error_text } from "../backend/backend";
import { useBackend } from "../backend/context";
import type { Report } from "../backend/types";
import { translate } from "../i18n/translate";
import { ErrorBanner } from "../components/ErrorBanner";
import { confine_controls } from "../components/text";
import { use_kept } from "../state/store";

export const NOTE_MAX = 2000;
export const EMAIL_MAX = 254;

// The report as plain text, one line per fact, blocks set apart by an empty
// line; parts the report lacks leave no trace. An invisible character in a
// log line or a message is drawn as its mark, as everywhere on the page:
// what is sent is what the user could read here.
export function report_preview_text(report: Report): string {
  const lines = [`${report.kind} · tarnel ${report.version} · ${report.os} · ${report.time}`];
  if (report.message) lines.push(`message: ${report.message}`);
  if (report.location) lines.push(`at: ${report.location}`);
  if (report.app.length > 0) lines.push("", ...report.app);
  if (report.frames.length > 0) lines.push("", "frames:", ...report.frames);
  if (report.log.length > 0) lines.push("", "log:", ...report.log);
  return confine_controls(lines.join("\n"));
}

export interface ReportFormProps {
  report: Report;
  onDone: () => void;
  onCancel: () => void;
  cancelLabel: string;
  // Where the page's store keeps the note and the address being typed, and
  // that the report was sent, until the form is closed or given up.
  keepAs?: string;
}

const UNTOUCHED = { note: "", email: "", sent: false };

export function ReportForm({ report, onDone, onCancel, cancelLabel, keepAs = "report.typed" }: ReportFormProps) {
  const { api } = useBackend();
  const [form, setForm] = use_kept(keepAs, UNTOUCHED);
  const { note, email, sent } = form;
  const type = (change: Partial<typeof UNTOUCHED>) =>
    setForm((current) => {
      const next = { ...current, ...change };
      return next.note === "" && next.email === "" && !next.sent ? undefined : next;
    });
  const leave = (then: () => void) => () => {
    setForm(undefined);
    then();
  };
  const [sending, setSending] = useState(false);
  const [error, setError] = useState<string | null>(null);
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
      setForm({ ...UNTOUCHED, sent: true });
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
          <button type="button" class="btn btn-sm" onClick={leave(onDone)}>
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
          onInput={(e) => type({ note: e.currentTarget.value.slice(0, NOTE_MAX) })}
        />
      </label>
      <label class="field">
        <span>{translate("Your email, if you'd like a reply (optional)")}</span>
        <input
          class="input"
          type="email"
          maxLength={EMAIL_MAX}
          value={email}
          onInput={(e) => type({ email: e.currentTarget.value.slice(0, EMAIL_MAX) })}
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
        <button
          type="button"
          class="btn btn-quiet btn-sm"
          disabled={sending}
          onClick={leave(onCancel)}
        >
          {cancelLabel}
        </button>
      </div>
    </div>
  );
}
