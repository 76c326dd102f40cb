// The assistant connector section: the three switches the connector reads on
// every request, and how to connect the Claude Desktop client. The page never
// starts or contacts the connector; the assistant client launches it.
import { useEffect, useRef, useState } from "preact/hooks";
import type { SettingsChange } from "../app/load";
import { silently, SILENT_FALLBACKS } from "../backend/api";
import { useBackend } from "../backend/context";
import type { ConnectorInfo, Settings } from "../backend/types";
import { sentence_gap, translate } from "../i18n/translate";
import { Section, Switch } from "./controls";
import { BreakableName, MiddleCut, translate_nodes } from "../components/text";

export const COPIED_MS = 2000;

type Assistant = Settings["assistant"];

export function AssistantSection({
  assistant,
  change,
}: {
  assistant: Assistant;
  change: (changes: SettingsChange) => Promise<unknown>;
}) {
  const { api } = useBackend();
  const [info, setInfo] = useState<ConnectorInfo | null>(null);
  const [copied, setCopied] = useState(false);
  const timers = useRef<ReturnType<typeof setTimeout>[]>([]);
  const enabled = assistant.enabled;

  // Asked for while the connector is allowed and nothing is held; after a
  // failure, again once the connector is switched off and on.
  useEffect(() => {
    if (!enabled || info !== null) return;
    let live = true;
    silently(api.connectorInfo(), SILENT_FALLBACKS.connectorInfo).then((answer) => {
      if (live && answer !== null) setInfo(answer);
    });
    return () => {
      live = false;
    };
  }, [api, enabled, info]);

  useEffect(() => () => timers.current.forEach(clearTimeout), []);

  // One switch changes; the other two keep their stored values, including a
  // change still being saved.
  const set = (key: keyof Assistant) => (on: boolean) =>
    change((current) => ({ assistant: { ...current.assistant, [key]: on } }));

  // Every press starts its own timer and the first to end shows the button's
  // label again. A refused write shows nothing.
  const copy = (text: string) => {
    navigator.clipboard.writeText(text).then(
      () => {
        setCopied(true);
        timers.current.push(setTimeout(() => setCopied(false), COPIED_MS));
      },
      () => {},
    );
  };

  const configPath = info && info.claudeConfigPath ? info.claudeConfigPath : translate("the Claude Desktop configuration file");
  return (
    <Section id="s-assistant" title="AI assistant connector">
      <p class="muted small">
        {translate(
          "Let an AI assistant that supports MCP (such as Claude Desktop) find and ask about the files tarnel has processed. The assistant launches tarnel directly; no network port is opened.",
        )}
      </p>
      <Switch
        label={translate("Allow AI assistants to search processed files")}
        checked={enabled}
        onChange={set("enabled")}
        explain={translate(
          "Shares file names, locations, and extracted details (dates, organizations, amounts, addresses, client names).",
        )}
      />
      <Switch
        label={translate("Also allow reading document text")}
        checked={assistant.allowDocumentText}
        disabled={!enabled}
        onChange={set("allowDocumentText")}
        explain={translate("The full text of a processed document, when the assistant asks for it.")}
      />
      <Switch
        label={translate("Also allow approving, rejecting, and undoing")}
        checked={assistant.allowActions}
        disabled={!enabled}
        onChange={set("allowActions")}
        explain={translate("Uses the same safe renaming as the app (never overwrites) and is labeled in Activity.")}
      />
      {enabled && (
        <div class="banner banner-info small">
          {translate(
            "What the assistant receives is sent to its provider. If your assistant runs in the cloud, these details leave this computer. Document text and actions stay off unless you turn them on.",
          )}
        </div>
      )}
      {enabled && info !== null && (
        <div class="connector-setup">
          <p class="label">{translate("Connect Claude Desktop")}</p>
          <p class="small">
            {translate_nodes("Add this to {path} (Claude → Settings → Developer → Edit Config), then restart Claude.", {
              path: <BreakableName text={configPath} />,
            })}
            {sentence_gap()}
            {/* The command is one unbreakable piece, shortened in the middle when too long. */}
            {translate_nodes("Other MCP apps: run {command} over stdio.", {
              command: (
                <code class="command">
                  <MiddleCut text={`${info.command} --mcp`} />
                </code>
              ),
            })}
          </p>
          <pre class="code">{info.claudeConfig}</pre>
          <div>
            <button type="button" class="btn btn-sm" onClick={() => copy(info.claudeConfig)}>
              {copied ? translate("Copied") : translate("Copy configuration")}
            </button>
          </div>
        </div>
      )}
    </Section>
  );
}
