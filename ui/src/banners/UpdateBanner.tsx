// Offers the update found by the last check, or announced while the page
// runs, until the user installs it or postpones that version. The version
// postponed is kept in the page's store, so a page of the window made after
// its web view was let go does not offer it again.
import { useEffect, useState } from "preact/hooks";
import { silently, SILENT_FALLBACKS } from "../backend/api";
import { error_text } from "../backend/backend";
import { useBackend } from "../backend/context";
import type { UpdateInfo } from "../backend/types";
import { translate } from "../i18n/translate";
import { use_kept } from "../state/store";

export function UpdateBanner({ productName }: { productName: string }) {
  const backend = useBackend();
  const { api } = backend;
  const [offer, setOffer] = useState<UpdateInfo | null>(null);
  const [postponed, setPostponed] = use_kept<string | null>("update.later", null);
  const [installing, setInstalling] = useState(false);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let alive = true;
    // An announcement is newer than whatever the first question answers.
    let announced = false;
    const stop = backend.subscribe<UpdateInfo>("update-available", (e) => {
      announced = true;
      setOffer(e.payload);
    });
    void silently(api.pendingUpdate(), SILENT_FALLBACKS.pendingUpdate).then((info) => {
      if (alive && !announced && info) setOffer(info);
    });
    return () => {
      alive = false;
      stop();
    };
  }, [backend]);

  if (!offer || offer.version === postponed) return null;

  const install = async () => {
    setError(null);
    setInstalling(true);
    try {
      // On success the program restarts and this page goes with it.
      await api.installUpdate();
    } catch (failure) {
      setError(error_text(failure));
      setInstalling(false);
    }
  };

  return (
    <div class="banner banner-info banner-row" role="status">
      <div>
        <div>{translate("{name} {version} is available.", { name: productName, version: offer.version })}</div>
        {error !== null && <div class="small">{error}</div>}
      </div>
      <button type="button" class="btn btn-sm" disabled={installing} onClick={() => void install()}>
        {translate(installing ? "Installing…" : "Install and restart")}
      </button>
      {!installing && (
        <button type="button" class="btn btn-quiet btn-sm" onClick={() => setPostponed(offer.version)}>
          {translate("Later")}
        </button>
      )}
    </div>
  );
}
