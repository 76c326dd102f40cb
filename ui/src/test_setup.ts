import { configure } from "@testing-library/preact";

// The page's tests run in happy-dom, whose built-in style sheet leaves <bdi>
// and <wbr> without a display; a browser draws both inline, so a name inside
// them is part of its button's accessible name without blanks around it.
const inline = document.createElement("style");
inline.textContent = "bdi, wbr { display: inline; }";
document.head.append(inline);

// A wait for what the page shows ends only a test that hangs: on a loaded
// machine a render takes several times what it takes alone.
configure({ asyncUtilTimeout: 10_000 });
