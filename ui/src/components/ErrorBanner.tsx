// A failure shown above a page's or a card's content, as text; nothing while
// there is none.
export function ErrorBanner({ text }: { text: string | null }) {
  if (text === null) return null;
  return (
    <div class="banner banner-error" role="alert">
      {text}
    </div>
  );
}
