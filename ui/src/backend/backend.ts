// The back end as views receive it (from the context of backend/context.ts):
// the command table, events, the native dialogs and the window's drops.
import { translate_message } from "../i18n/messages";
import { make_backend_api, type BackendApi } from "./api";
import type { BridgeEvent, OpenDialogOptions, SaveDialogOptions, TarnelBridge } from "./bridge";

export type DragDropEvent =
  | { type: "enter" | "over" | "leave"; paths?: string[] }
  | { type: "drop"; paths: string[] };

export interface Backend {
  api: BackendApi;
  // Registers a handler; the promise gives the function that removes it.
  listen<P = unknown>(event: string, handler: (event: BridgeEvent<P>) => void): Promise<() => void>;
  // The same, for a view's start-up step: the function it returns removes the
  // handler at once, also while the registration is still pending (the
  // handler is then removed as soon as the registration completes, and it is
  // never called in between).
  subscribe<P = unknown>(event: string, handler: (event: BridgeEvent<P>) => void): () => void;
  open(options: OpenDialogOptions): Promise<string | string[] | null>;
  save(options: SaveDialogOptions): Promise<string | null>;
  // The window's drag-and-drop events; the function removes the listener.
  onDragDrop(handler: (event: DragDropEvent) => void): () => void;
}

export function make_backend(bridge: TarnelBridge): Backend {
  const listen = async <P>(event: string, handler: (event: BridgeEvent<P>) => void) => {
    const id = await bridge.listen(event, handler as (e: BridgeEvent) => void);
    return () => bridge.unlisten(id);
  };
  const subscribe = <P>(event: string, handler: (event: BridgeEvent<P>) => void) => {
    let removed = false;
    let remove: (() => void) | undefined;
    listen<P>(event, (e) => {
      if (!removed) handler(e);
    }).then(
      (unlisten) => {
        if (removed) unlisten();
        else remove = unlisten;
      },
      () => {},
    );
    return () => {
      if (removed) return;
      removed = true;
      remove?.();
    };
  };
  return {
    api: make_backend_api(bridge),
    listen,
    subscribe,
    open: (options) => bridge.dialogs.open(options),
    save: (options) => bridge.dialogs.save(options),
    onDragDrop: (handler) => subscribe<DragDropEvent>("drag-drop", (e) => handler(e.payload)),
  };
}

// The product's name, written in lower case wherever it stands.
const PRODUCT_NAME = "tarnel";

// The message a view shows for any failure of a call: a text as it is, an
// error's message, anything else as text; translated where the tables know it.
// Shown on its own, it starts with a capital letter: the back end writes some
// refusals in lower case so that they also fit inside its other sentences
// ("Not moved: system folders cannot be watched: …").
export function error_text(failure: unknown): string {
  let text: string;
  if (typeof failure === "string") text = failure;
  else if (failure instanceof Error) text = failure.message;
  else text = String(failure);
  const shown = translate_message(text);
  if (shown.startsWith(PRODUCT_NAME)) return shown;
  const first = String.fromCodePoint(shown.codePointAt(0) ?? 0x20);
  return shown === "" ? shown : first.toUpperCase() + shown.slice(first.length);
}
