// The page's element makers, for every view: an element with children (strings become text,
// never markup), a name isolated from the text around it with its bidi controls shown, a
// download link whose bytes are made when it is first used, and counts in words. A classic script, inlined after
// the name rules; it defines `fmb2fxbElements`.
(function (root) {
  "use strict";

  // An element with children; strings become text, never markup.
  function element(tag, attributes, ...children) {
    const node = document.createElement(tag);
    for (const [name, value] of Object.entries(attributes || {})) node.setAttribute(name, value);
    node.append(...children);
    return node;
  }

  // A name shown isolated from the text around it, its bidi controls made visible.
  const isolated = (name) => element("bdi", {}, fmb2fxbNames.visibleName(name));
  const code = (name) => element("code", {}, isolated(name));

  // A download link whose blob: URL is made when it is first used, not for every link shown;
  // the URL is kept in `urls`, to be let go with what it belongs to.
  function lazyLink(makeBytes, saveAs, text, kind, urls) {
    const a = element("a", { href: "#", class: kind }, text);
    a.download = saveAs;
    const make = () => {
      if (a.href.startsWith("blob:")) return;
      const url = URL.createObjectURL(new Blob([makeBytes()], { type: "application/octet-stream" }));
      urls.push(url);
      a.href = url;
    };
    for (const type of ["click", "auxclick", "contextmenu", "dragstart"]) a.addEventListener(type, make);
    return a;
  }

  // A count as the page writes it (5,000), and with its noun (1 bank, 2 banks).
  const count = (n) => n.toLocaleString("en-US");
  const plural = (n, one, many) => `${count(n)} ${n === 1 ? one : many}`;

  root.fmb2fxbElements = { element, isolated, code, lazyLink, count, plural };
})(this);
