// What the page keeps of the user's work beyond the view that shows it: the
// drafts typed and not yet saved, where the user was, the "Later" of a
// banner, and the batch of work the page drives. Pages come and go with
// every switch; the store stays for the life of the page (one per document,
// made by main.tsx, or by the frame when it is given none), and before the
// shell lets the web view go it takes a snapshot that the next page of the
// window starts from (handover.ts).
//
// Values are plain JSON data, each under one key ("naming.draft",
// "review.edit.12"). A value the user has not changed is not kept: a view
// forgets its key when its draft is the saved value again, so that the next
// visit starts from what is saved now.
import { createContext } from "preact";
import { useContext, useLayoutEffect, useReducer, useRef } from "preact/hooks";

export interface PageSnapshot {
  // Work the page drives is still under way: the page must not go now.
  working: boolean;
  values: Record<string, unknown>;
}

// `end`, run by the first call of the returned function only: a mark ended
// twice counts once.
function once(end: () => void): () => void {
  let ended = false;
  return () => {
    if (ended) return;
    ended = true;
    end();
  };
}

export class PageStore {
  private values = new Map<string, unknown>();
  private listeners = new Map<string, Set<() => void>>();
  private captures = new Set<() => void>();
  private work = 0;
  private awaited = 0;
  private arrived = new Set<() => void>();

  get<T>(key: string): T | undefined {
    return this.values.get(key) as T | undefined;
  }

  // Sets `key` to `value`, or forgets it for undefined, and redraws the
  // views that show it.
  set(key: string, value: unknown): void {
    if (value === undefined) {
      if (!this.values.delete(key)) return;
    } else {
      if (this.values.get(key) === value) return;
      this.values.set(key, value);
    }
    for (const listener of [...(this.listeners.get(key) ?? [])]) listener();
  }

  // The keys that start with `prefix`.
  keys(prefix: string): string[] {
    return [...this.values.keys()].filter((key) => key.startsWith(prefix));
  }

  subscribe(key: string, listener: () => void): () => void {
    let set = this.listeners.get(key);
    if (!set) this.listeners.set(key, (set = new Set()));
    set.add(listener);
    return () => {
      set.delete(listener);
      if (set.size === 0) this.listeners.delete(key);
    };
  }

  // Marks work the page drives (a batch of commands, one after the other)
  // as under way until the returned function is called: the page is not
  // let go in between, when no command happens to be out.
  begin_work(): () => void {
    this.work += 1;
    return once(() => {
      this.work -= 1;
    });
  }

  // Marks content a view is drawn without until it arrives (its cards, its
  // list) until the returned function is called. A place taken back (the
  // scroll a released page left) is set once nothing more is awaited, so
  // that nothing arriving above it moves it afterwards.
  await_content(): () => void {
    this.awaited += 1;
    return once(() => {
      this.awaited -= 1;
      if (this.awaited === 0) for (const listener of [...this.arrived]) listener();
    });
  }

  awaiting(): boolean {
    return this.awaited > 0;
  }

  // Calls `listener` each time the last awaited content arrives, in the
  // drawing that brings it; the returned function stops it.
  on_arrived(listener: () => void): () => void {
    this.arrived.add(listener);
    return () => this.arrived.delete(listener);
  }

  // Runs `capture` just before every snapshot, for a value read from the
  // document rather than kept as it changes (a scroll position); the
  // returned function stops it.
  on_snapshot(capture: () => void): () => void {
    this.captures.add(capture);
    return () => this.captures.delete(capture);
  }

  snapshot(): PageSnapshot {
    for (const capture of [...this.captures]) capture();
    return { working: this.work > 0, values: Object.fromEntries(this.values) };
  }

  // Takes the values of a snapshot of an earlier page; anything else is
  // ignored.
  restore(values: unknown): void {
    if (typeof values !== "object" || values === null || Array.isArray(values)) return;
    for (const [key, value] of Object.entries(values)) this.set(key, value);
  }
}

export const StoreContext = createContext<PageStore | null>(null);

// The store of the page; a view drawn outside any (a test of one component)
// gets one of its own, which then lives as long as that view.
export function use_store(): PageStore {
  const given = useContext(StoreContext);
  const own = useRef<PageStore | null>(null);
  if (given) return given;
  own.current ??= new PageStore();
  return own.current;
}

type Next<T> = T | undefined | ((current: T) => T | undefined);

// The value kept under `key`, or `fallback` while none is kept, and the
// function that changes it: undefined (or a function that answers it)
// forgets the key. The view is drawn again whenever the value changes, by
// whatever hand; a function is given the value as the store holds it then,
// so changes made while the view is gone (a batch running on) are never
// overwritten by a stale one.
export function use_kept<T>(key: string, fallback: T): [T, (next: Next<T>) => void] {
  const store = use_store();
  const [, bump] = useReducer((n: number) => n + 1, 0);
  const redraw = () => bump(0);
  const stored = store.get<T>(key);
  const drawn = useRef(stored);
  drawn.current = stored;
  // At once after the drawing, not after the next frame: a change that
  // comes before the frame is drawn (typing fast) must redraw too.
  useLayoutEffect(() => {
    const stop = store.subscribe(key, redraw);
    // A change between this drawing and the subscription.
    if (store.get(key) !== drawn.current) redraw();
    return stop;
  }, [store, key]);
  const value = stored === undefined ? fallback : stored;
  const set = (next: Next<T>) => {
    if (typeof next === "function") {
      const now = store.get<T>(key);
      store.set(key, (next as (current: T) => T | undefined)(now === undefined ? fallback : now));
    } else {
      store.set(key, next);
    }
  };
  return [value, set];
}

// The view's content is awaited from its first drawing until `arrived` is
// true (or the view goes), and counts as arrived in the drawing that shows
// it. Registered while the view is first drawn, before any effect of the
// frame around it runs.
export function use_arrival(arrived: boolean): void {
  const store = use_store();
  const done = useRef<(() => void) | null>(null);
  if (done.current === null) done.current = arrived ? () => {} : store.await_content();
  useLayoutEffect(() => {
    if (arrived) done.current!();
  }, [arrived]);
  useLayoutEffect(() => () => done.current!(), []);
}
