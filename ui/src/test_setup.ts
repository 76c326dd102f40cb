// The page's tests run in happy-dom, whose built-in style sheet leaves <bdi>
// and <wbr> without a display; a browser draws both inline, so a name inside
// them is part of its button's accessible name without blanks around it.
const inline = document.createElement("style");
inline.textContent = "bdi, wbr { display: inline; }";
document.head.append(inline);
