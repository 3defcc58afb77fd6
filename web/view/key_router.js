// The document's keys, heard in one place and handed to the views in one order; none that an
// input method takes. Before any element hears a key: any key but a modifier stops Play
// through. After its element: Escape stops every sound, from anywhere in the page; Ctrl or Cmd
// with Z, Shift+Z or Y undo and redo the new bank, outside text fields; the other keys play the
// chosen voice (A to K, Z and X), unless one types into a field. Each view says what it does with a key under the name of its
// place in that order (fmb2fxbKeyRouter.on(place, type, handler)); every handler of a place is
// asked, each place in turn. A classic script, inlined before the views.
(function (root) {
  "use strict";

  // Where each place hears a key: "first" in the capture phase, before any element (an element
  // that stops a key's propagation never keeps it from them); "after" once it has passed its
  // element, which may have taken it (a key button takes Enter and Space).
  const kPlaces = [
    ["play-through", "first"],
    ["escape", "after"],
    ["undo", "after"],
    ["notes", "after"],
  ];

  const handlers = new Map(kPlaces.map(([place]) => [place, { keydown: [], keyup: [] }]));

  // A key that an input method takes (composing, or key code 229 where a browser says no more)
  // is the input method's: Enter that chooses a conversion acts on nothing of the page's.
  const composing = (event) => event.isComposing || event.keyCode === 229;

  function hear(phase, type) {
    return (event) => {
      if (composing(event)) return;
      for (const [place, when] of kPlaces) {
        if (when === phase) handlers.get(place)[type].forEach((handler) => handler(event));
      }
    };
  }
  document.addEventListener("keydown", hear("first", "keydown"), { capture: true });
  document.addEventListener("keyup", hear("first", "keyup"), { capture: true });
  document.addEventListener("keydown", hear("after", "keydown"));
  document.addEventListener("keyup", hear("after", "keyup"));

  // `handler(event)` hears each `type` ("keydown" or "keyup") of the document at `place`.
  function on(place, type, handler) {
    const at = handlers.get(place);
    if (!at || !at[type]) throw new RangeError(`no place ${place} for ${type}`);
    at[type].push(handler);
  }

  root.fmb2fxbKeyRouter = { on };
})(this);
