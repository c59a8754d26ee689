// The launcher page: draws what the core sends and calls its commands. It
// decides nothing itself; every word comes from the core's wording table.

/** @typedef {{state: string, text: string, button: string, action: string, can_stop: boolean, progress: number | null}} View */
/** @typedef {{state: string, who: string, code: string | null, message: string}} AccountView */
/** @typedef {{text: string, quiet: boolean}} WorldView */
/** @typedef {{version: string, dev_key: boolean, gateway: string | null}} Settings */

const { invoke } = window.quennith.core;
const { listen } = window.quennith.event;

/** @type {Record<string, string>} */
let words = {};
/** @type {View | null} */
let current = null;

function t(key) {
  const text = words[key];
  return text === undefined || text === null ? key : text;
}

function fill(key, values) {
  let text = t(key);
  for (const [name, value] of Object.entries(values)) {
    text = text.split("{" + name + "}").join(String(value));
  }
  return text;
}

function el(id) {
  const found = document.getElementById(id);
  if (!found) throw new Error("#" + id + " is missing");
  return found;
}

const button = (id) => /** @type {HTMLButtonElement} */ (el(id));

function applyWording() {
  for (const node of document.querySelectorAll("[data-w]")) {
    const key = node.getAttribute("data-w");
    if (key) node.textContent = t(key);
  }
  document.title = t("app_title");
}

/** @param {View} view */
function render(view) {
  current = view;
  el("status-text").textContent = view.text;
  el("status").classList.toggle("error", view.state === "error");
  const p = view.progress;
  el("track").classList.toggle("on", p !== null);
  el("bar").style.width = Math.round((p === null ? 0 : p) * 1000) / 10 + "%";
  el("percent").textContent = p === null ? "" : Math.floor(p * 100) + "%";
  const play = button("play");
  play.textContent = t(view.button);
  play.disabled = view.action === "none";
  el("stop").hidden = !view.can_stop;
}

/** @param {AccountView} account */
function renderAccount(account) {
  const shown = account.state === "signed_in" || account.state === "no_gateway";
  el("account-strip").hidden = !shown;
  el("who").textContent = account.who;
}

/** @param {WorldView} world */
function renderWorld(world) {
  const strip = el("world");
  strip.textContent = world.text;
  strip.classList.toggle("quiet", world.quiet);
}

/** @param {Settings} settings */
function renderSide(settings) {
  let line = fill(settings.dev_key ? "settings_about_dev" : "settings_about", {
    version: settings.version,
  });
  if (settings.gateway) {
    line += " \u00b7 " + fill("settings_about_gateway", { gateway: settings.gateway });
  }
  el("home-about").textContent = line;
}

async function refreshSide() {
  renderSide(await invoke("settings"));
}

// Records the full page will draw; the first page only takes them.
function ignore() {}

async function main() {
  words = await invoke("wording");
  applyWording();

  await listen("view", (e) => render(e.payload));
  await listen("account", (e) => {
    renderAccount(e.payload);
    refreshSide();
  });
  await listen("world", (e) => renderWorld(e.payload));
  await listen("update", (e) => ignore(e.payload));
  await listen("news", (e) => ignore(e.payload));
  await listen("crash", (e) => ignore(e.payload));

  render(await invoke("view"));
  renderAccount(await invoke("account"));
  renderWorld(await invoke("world"));
  ignore(await invoke("update"));
  ignore(await invoke("news"));
  ignore(await invoke("computer"));
  ignore(await invoke("crash"));
  await refreshSide();

  button("play").addEventListener("click", () => {
    if (current && current.action === "signin") return;
    invoke("primary").catch(ignore);
  });
  button("stop").addEventListener("click", () => {
    invoke("stop").catch(ignore);
  });
}

main();
