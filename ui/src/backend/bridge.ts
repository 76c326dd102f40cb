// What the shell gives the page: the frozen object `window.__TARNEL__`,
// defined by the shell before the page's script runs. It is the only way out
// of the page; the rest of the page reaches it through BackendApi and the
// Backend of backend/context.ts, never directly.

// An event the back end sends: its name and its payload (JSON).
export interface BridgeEvent<T = unknown> {
  event: string;
  payload: T;
}

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  directory?: boolean;
  multiple?: boolean;
  defaultPath?: string;
  filters?: DialogFilter[];
}

export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
}

export interface TarnelBridge {
  // Runs one command with one object of named arguments; resolves with its
  // JSON result and rejects with the error text.
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  // Registers a handler for a named event; resolves with the id that
  // unlisten takes.
  listen(event: string, handler: (event: BridgeEvent) => void): Promise<number>;
  unlisten(id: number): void;
  // The native dialogs: a path, a list of paths (open with `multiple`), or
  // null when the user cancels.
  dialogs: {
    open(options: OpenDialogOptions): Promise<string | string[] | null>;
    save(options: SaveDialogOptions): Promise<string | null>;
  };
}

declare global {
  interface Window {
    __TARNEL__?: TarnelBridge;
  }
}

// A bridge for a page opened outside the program: every call fails with a
// clear text, so the boot screen says what is wrong.
export function missing_bridge(): TarnelBridge {
  const fail = () => Promise.reject("the page is not running inside tarnel");
  return { invoke: fail, listen: fail, unlisten: () => {}, dialogs: { open: fail, save: fail } };
}
