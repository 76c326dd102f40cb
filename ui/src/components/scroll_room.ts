// Keyboard focus scrolls what it reaches into view above a bar that sticks
// to the bottom of the scrolling content (the naming page's save bar), never
// under it: the content keeps that much room at its bottom edge for scrolling
// into view. The bar's height is read as it changes, since its text takes
// more lines in some languages and in a narrow window.
import type { RefObject } from "preact";
import { useLayoutEffect } from "preact/hooks";

// Beyond the bar: the focus outline (2px, 2px away from the element) and a
// little air.
const EDGE_ROOM = 8;

export function use_room_for_bar(bar: RefObject<HTMLElement>) {
  useLayoutEffect(() => {
    const el = bar.current;
    const content = el?.closest<HTMLElement>(".content");
    if (!el || !content) return;
    // Called once when observing starts, then on every change of size.
    const watch = new ResizeObserver(() =>
      content.style.setProperty("scroll-padding-bottom", `${el.offsetHeight + EDGE_ROOM}px`),
    );
    watch.observe(el);
    // WebKit scrolls a text field that takes the focus only until its caret
    // shows, and only a moment later, which leaves the field's lower edge
    // under the bar: the whole element comes into view at once instead.
    const reveal = (e: FocusEvent) => (e.target as Element).scrollIntoView({ block: "nearest" });
    content.addEventListener("focusin", reveal);
    return () => {
      watch.disconnect();
      content.removeEventListener("focusin", reveal);
      content.style.removeProperty("scroll-padding-bottom");
    };
  }, []);
}
