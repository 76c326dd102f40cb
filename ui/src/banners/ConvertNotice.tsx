// Tells the user once that a file was converted by itself, and where its
// original went.
import type { AppData } from "../app/load";
import type { PageId, SaveSettings } from "../app/slots";
import type { UiKey } from "../i18n/keys";
import { sentences, translate } from "../i18n/translate";

export function convert_notice_text(format: string, originals: string): string {
  const first: UiKey =
    format === "pdf"
      ? "tarnel saved a receipt photo as a PDF."
      : format === "xlsx"
        ? "tarnel saved an old spreadsheet as an Excel file (.xlsx)."
        : "tarnel saved an old Word file as a Word document (.docx).";
  const second: UiKey =
    originals === "beside"
      ? "The original stays next to it."
      : format === "pdf"
        ? "The photo is in the Originals folder, next to it."
        : "The original is in the Originals folder, next to it.";
  return sentences(translate(first), translate(second));
}

export function ConvertNotice({
  data,
  saveSettings,
  go,
}: {
  data: AppData;
  saveSettings: SaveSettings;
  go: (page: PageId) => void;
}) {
  const format = data.status.stats.lastAutoConvert;
  if (!format || data.settings.convertNoticeSeen) return null;
  // The banner leaves with the reload after the save; a refused save leaves it.
  const seen = () => void saveSettings({ convertNoticeSeen: true }).catch(() => {});
  return (
    <div class="banner banner-info banner-row convert-notice" role="status">
      <span>{convert_notice_text(format, data.settings.convertOriginals)}</span>
      <button
        type="button"
        class="btn btn-quiet btn-sm"
        onClick={() => {
          seen();
          go("naming");
        }}
      >
        {translate("Change this")}
      </button>
      <button type="button" class="btn btn-sm" onClick={seen}>
        {translate("Got it")}
      </button>
    </div>
  );
}
