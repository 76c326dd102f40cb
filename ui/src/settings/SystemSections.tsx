// The updates and diagnostics sections of the settings page. The check, the
// download, the signature check and the restart belong to the back end; these
// sections start them and show what came of it.
import { useEffect, useState } from "preact/hooks";
import { silently, SILENT_FALLBACKS } from "../backend/api";
import { error_text } from "../backend/backend";
import { useBackend } from "../backend/context";
import type { DiagnosticsInfo, Report, UpdateInfo } from "../backend/types";
import { translate, translate_label } from "../i18n/translate";
import { ReportForm } from "../report/ReportForm";
import { use_kept } from "../state/store";
import { ErrorBanner } from "../components/ErrorBanner";
import { Fact, Section, site_without_scheme, Switch } from "./controls";
import { ShortPath } from "../components/text";

type Phase = "idle" | "checking" | "current" | "installing";

export function UpdatesSection(props: {
  enabled: boolean;
  setEnabled: (on: boolean) => void;
  website: string;
  version: string;
}) {
  const { api } = useBackend();
  const [phase, setPhase] = useState<Phase>("idle");
  const [pending, setPending] = useState<UpdateInfo | null>(null);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    silently(api.pendingUpdate(), SILENT_FALLBACKS.pendingUpdate).then((update) => {
      if (live && update) setPending(update);
    });
    return () => {
      live = false;
    };
  }, [api]);

  const check = async () => {
    setPhase("checking");
    setError(null);
    try {
      const found = await api.checkForUpdates();
      setPending(found);
      setPhase(found === null ? "current" : "idle");
    } catch (failure) {
      setError(error_text(failure));
      setPhase("idle");
    }
  };

  // On success the program installs the update and restarts, and the page
  // goes with it; only a failure comes back here.
  const install = async () => {
    setPhase("installing");
    setError(null);
    try {
      await api.installUpdate();
    } catch (failure) {
      setError(error_text(failure));
      setPhase("idle");
    }
  };

  return (
    <Section id="s-updates" title="Updates">
      <Switch
        label={translate("Check for updates automatically")}
        checked={props.enabled}
        onChange={props.setEnabled}
        explain={translate(
          "Once a day, tarnel asks {site} whether a newer version exists. The request includes only the app version, your operating system, and your processor type.",
          { site: site_without_scheme(props.website) },
        )}
      />
      <div class="actions">
        {pending !== null ? (
          <>
            <span>{translate("Version {version} is available.", { version: pending.version })}</span>
            <button type="button" class="btn btn-sm" disabled={phase === "installing"} onClick={install}>
              {phase === "installing" ? translate("Installing…") : translate("Install and restart")}
            </button>
          </>
        ) : (
          <>
            <button type="button" class="btn btn-sm btn-quiet" disabled={phase === "checking"} onClick={check}>
              {phase === "checking" ? translate("Checking…") : translate("Check now")}
            </button>
            {phase === "current" && (
              <span class="muted">{translate("You have the latest version ({version}).", { version: props.version })}</span>
            )}
          </>
        )}
      </div>
      <p class="muted small">{translate("Updates are signed. tarnel verifies each one before installing it.")}</p>
      <ErrorBanner text={error} />
    </Section>
  );
}

export function DiagnosticsSection({ website }: { website: string }) {
  const { api } = useBackend();
  const [info, setInfo] = useState<DiagnosticsInfo | null>(null);
  // The report being written is kept in the page's store with its note, so
  // a visit to another page finds the form as it was left.
  const [report, keepReport] = use_kept<Report | null>("problem.report", null);
  const setReport = (shown: Report | null) => keepReport(shown ?? undefined);
  // Set by a failed action and kept until the page is left.
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    silently(api.diagnostics(), SILENT_FALLBACKS.diagnostics).then((d) => live && setInfo(d));
    return () => {
      live = false;
    };
  }, [api]);

  const run = (action: () => Promise<unknown>) => action().catch((failure) => setError(error_text(failure)));

  return (
    <Section id="s-diag" title="Diagnostics">
      <ErrorBanner text={error} />
      {info !== null && (
        <dl class="facts">
          <Fact label={translate("Version")}>{info.version}</Fact>
          <Fact label={translate("Website")}>{site_without_scheme(website)}</Fact>
          <Fact label={translate("System")}>{info.os}</Fact>
          <Fact label={translate("Logs")}>
            <ShortPath path={info.logDir} />
          </Fact>
          {info.readerLayers && info.readerLayers.length > 0 && (
            <Fact label={translate("File reader protection")}>
              {info.readerLayers.map((layer) => (
                <div key={layer.name}>
                  {translate("{label}: {state}", {
                    label: translate_label(layer.name),
                    state: translate(layer.holds ? "In force" : "Not available"),
                  })}
                </div>
              ))}
            </Fact>
          )}
        </dl>
      )}
      <p class="muted small">
        {translate(
          "The log records file names and errors (never document contents) and stays on this computer. Share it only if you ask for support.",
        )}
      </p>
      <div class="actions">
        <button type="button" class="btn btn-sm btn-quiet" onClick={() => run(() => api.openLogsFolder())}>
          {translate("Open logs folder")}
        </button>
        {report === null && (
          <button
            type="button"
            class="btn btn-sm btn-quiet"
            onClick={() => run(async () => setReport(await api.problemReport()))}
          >
            {translate("Report a problem…")}
          </button>
        )}
      </div>
      {report !== null && (
        <ReportForm
          report={report}
          onDone={() => setReport(null)}
          onCancel={() => setReport(null)}
          cancelLabel={translate("Cancel")}
          keepAs="problem.typed"
        />
      )}
    </Section>
  );
}
