// The page's entry: renders the frame into the document's one element.
import { render } from "preact";

function Boot() {
  return (
    <div class="boot">
      <p>Loading…</p>
    </div>
  );
}

render(<Boot />, document.getElementById("root")!);
