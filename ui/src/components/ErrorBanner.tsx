import { confine_controls } from "./text";

// A failure shown above a page's or a card's content, as text with its
// direction controls drawn as marks (it may quote a file's name); nothing
// while there is none.
export function ErrorBanner({ text }: { text: string | null }) {
  if (text === null) return null;
  return (
    <div class="banner banner-error" role="alert">
      {confine_controls(text)}
    </div>
  );
}
