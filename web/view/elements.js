// The page's element makers, for every view: an element with children (strings become text,
// never markup), a name isolated from the text around it with its bidi controls shown, a
// download link whose bytes are made when it is first used, and counts in words; and the
// page's words in its language (model/words.js): say() gives a word, words() a text that
// follows the language, labelled() an attribute that does. A classic script, inlined after the
// name rules and the words; it defines `fmb2fxbElements`.
(function (root) {
  "use strict";

  // The page's language, and what follows it: each node's renders, the nodes held weakly (a
  // node that is gone is let go, and its entry dropped when the language next changes).
  let language = "en";
  const renders = new WeakMap();
  let bound = [];

  // Word `key` of the page's language, given `args` where it takes any: a string, or for a
  // word that holds names, a list of strings, { code } (a file name shown as code) and { name }.
  function say(key, ...args) {
    const word = fmb2fxbWords.tables[language][key];
    if (word === undefined) throw new RangeError(`no word ${key}`);
    return typeof word === "function" ? word(...args) : word;
  }

  // `node` rendered by `render(node)` now and whenever the language changes.
  function bind(node, render) {
    render(node);
    if (!renders.has(node)) {
      renders.set(node, []);
      bound.push(new WeakRef(node));
    }
    renders.get(node).push(render);
    return node;
  }

  // A word's parts as nodes and strings: a file name in { code } as code, a name in { name }
  // isolated from the words around it.
  const partsOf = (word) => (Array.isArray(word)
    ? word.map((part) => (typeof part === "string" ? part : part.code !== undefined ? code(part.code)
      : named(part))) : [word]);
  // A name isolated, in its own language where it has one ({ name, lang }).
  function named({ name, lang }) {
    const node = isolated(name);
    if (lang) node.setAttribute("lang", lang);
    return node;
  }

  // Word `key` as a node that follows the language: a text, or a span where it holds names.
  function words(key, ...args) {
    const word = say(key, ...args);
    if (!Array.isArray(word)) return bind(document.createTextNode(""), (node) => { node.data = say(key, ...args); });
    return bind(document.createElement("span"), (node) => node.replaceChildren(...partsOf(say(key, ...args))));
  }
  // Attribute `attribute` of `node` as word `key`, following the language.
  const labelled = (node, attribute, key, ...args) =>
    bind(node, (n) => n.setAttribute(attribute, say(key, ...args)));

  // The page in `next` ("en" or "ja"): every word bound anew, and the document's language.
  function setLanguage(next) {
    if (!fmb2fxbWords.tables[next]) throw new RangeError(`no language ${next}`);
    language = next;
    document.documentElement.lang = next;
    bound = bound.filter((ref) => {
      const node = ref.deref();
      if (node) renders.get(node).forEach((render) => render(node));
      return node !== undefined;
    });
  }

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
  const { count } = fmb2fxbWords;
  const plural = (n, one, many) => `${count(n)} ${n === 1 ? one : many}`;

  root.fmb2fxbElements = {
    element, isolated, code, lazyLink, count, plural, say, words, labelled, bind, partsOf, setLanguage,
    get language() { return language; },
  };
})(this);
