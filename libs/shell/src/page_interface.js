// The page's only way to the core, injected at document start into the top
// frame before any script of the page. It offers one global object,
// `quennith`, with `core.invoke` and `event.listen` (and `unlisten`, `emit`,
// `emitTo`). Arguments travel as JSON, so what the core receives is plain
// data; events arrive as data too and are parsed here, never run as code.
(() => {
  "use strict";
  const handlers = window.webkit && window.webkit.messageHandlers;
  const bridge = handlers && handlers.quennith;
  if (!bridge) return;
  // Taken now, before the page could replace any of them.
  const post = bridge.postMessage.bind(bridge);
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const freeze = Object.freeze;
  const listeners = new Map();

  const text = (e) => (e && e.message !== undefined ? String(e.message) : String(e));

  function invoke(cmd, args) {
    let message;
    try {
      // A round trip through JSON drops what the bridge cannot carry (a
      // function inside would leave the reply hanging forever).
      message = parse(stringify({ cmd: String(cmd), args: args === undefined ? {} : args }));
    } catch (e) {
      return Promise.reject(text(e));
    }
    return post(message).then(
      (value) => value,
      (e) => {
        throw text(e);
      }
    );
  }

  function unlisten(event, id) {
    const forEvent = listeners.get(event);
    if (forEvent) forEvent.delete(id);
    return invoke("plugin:event|unlisten", { event: String(event), id });
  }

  async function listen(event, handler) {
    if (typeof handler !== "function") throw "the handler of " + event + " is not a function";
    const name = String(event);
    const id = await invoke("plugin:event|listen", { event: name, target: "main" });
    let forEvent = listeners.get(name);
    if (!forEvent) {
      forEvent = new Map();
      listeners.set(name, forEvent);
    }
    forEvent.set(id, handler);
    return () => unlisten(name, id);
  }

  function emit(event, payload) {
    return invoke("plugin:event|emit", { event: String(event), payload });
  }

  function emitTo(target, event, payload) {
    return invoke("plugin:event|emit_to", {
      target: String(target),
      event: String(event),
      payload,
    });
  }

  // Called by the shell with the event's name and its JSON text.
  function dispatch(event, payloadText) {
    const forEvent = listeners.get(event);
    if (!forEvent || forEvent.size === 0) return 0;
    const payload = parse(payloadText);
    let delivered = 0;
    for (const [id, handler] of Array.from(forEvent)) {
      try {
        handler({ event, id, payload });
      } catch (e) {
        console.error(e);
      }
      delivered += 1;
    }
    return delivered;
  }

  const api = freeze({
    core: freeze({ invoke }),
    event: freeze({ listen, unlisten, emit, emitTo }),
  });
  Object.defineProperty(window, "quennith", { value: api });
  Object.defineProperty(window, "__quennithDispatch", { value: dispatch });
})();
