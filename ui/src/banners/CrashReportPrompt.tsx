// Offers to send the report of the program's last abnormal end. Asked once
// when the shell is shown; nothing is sent unless the user chooses to.
import { useEffect, useState } from "preact/hooks";
import { silently, SILENT_FALLBACKS } from "../backend/api";
import { useBackend } from "../backend/context";
import type { Report } from "../backend/types";
import { sentence_gap, translate } from "../i18n/translate";
import { ReportForm } from "../report/ReportForm";
import { use_kept } from "../state/store";

export function CrashReportPrompt() {
  const { api } = useBackend();
  // undefined while the question is out, null when there is nothing to offer.
  const [report, setReport] = useState<Report | null | undefined>(undefined);
  // Kept in the page's store, with the note being typed, for a page of the
  // window made after its web view was let go.
  const [formOpen, keepFormOpen] = use_kept("crash.form", false);
  const setFormOpen = (open: boolean) => keepFormOpen(open || undefined);

  useEffect(() => {
    let alive = true;
    void silently(api.pendingCrashReport(), SILENT_FALLBACKS.pendingCrashReport).then((r) => {
      if (alive) setReport((now) => (now === undefined ? r : now));
    });
    return () => {
      alive = false;
    };
  }, [api]);

  if (!report) return null;

  const hide = () => {
    setFormOpen(false);
    setReport(null);
  };
  // The banner goes at once; the discard's answer changes nothing here.
  const dontSend = () => {
    void silently(api.discardCrashReport(), SILENT_FALLBACKS.discardCrashReport);
    hide();
  };

  return (
    <div class="banner banner-warn" role="alert">
      <p>
        <strong>{translate("tarnel closed unexpectedly last time.")}</strong>
        {sentence_gap()}
        {translate("Send a report to help fix it? Nothing is sent unless you choose to.")}
      </p>
      {formOpen ? (
        <ReportForm
          report={report}
          onDone={hide}
          onCancel={dontSend}
          cancelLabel={translate("Don't send")}
          keepAs="crash.typed"
        />
      ) : (
        <div class="actions">
          <button type="button" class="btn btn-sm" onClick={() => setFormOpen(true)}>
            {translate("Review and send…")}
          </button>
          <button type="button" class="btn btn-quiet btn-sm" onClick={dontSend}>
            {translate("Don't send")}
          </button>
        </div>
      )}
    </div>
  );
}
