// The launcher page: draws what the core sends and calls its commands. It
// decides nothing itself; every word comes from the core's wording table or
// is a text the core already worded, and every text from the core is set as
// text, never as markup.

/** @typedef {{state: string, text: string, button: string, action: string, can_stop: boolean, progress: number | null}} View */
/** @typedef {{state: string, who: string, code: string | null, message: string}} AccountView */
/** @typedef {{text: string, quiet: boolean}} WorldView */
/** @typedef {{state: string, text: string, notes: string, can_install: boolean, can_schedule: boolean, message: string, progress: number | null}} UpdateView */
/** @typedef {{title: string, date: string, summary: string, opens: boolean}} NewsItem */
/** @typedef {{items: NewsItem[], text: string}} NewsView */
/** @typedef {{id: string, name: string, status: string, present: boolean}} PrereqItem */
/** @typedef {{items: PrereqItem[], notice: string | null, notice_id: string | null}} ComputerView */
/** @typedef {{state: string, text: string}} CrashView */
/** @typedef {{channel: string, open: boolean}} ChannelOpen */
/** @typedef {{value: number, label: string}} Choice */
/**
 * @typedef {{
 *   install_dir: string, default_install_dir: string, is_default: boolean, channel: string,
 *   show_channels: boolean, channels: ChannelOpen[],
 *   signed_in: boolean, gateway: string | null, version: string, dev_key: boolean,
 *   bandwidth_limit: number, bandwidth_choices: Choice[], close_on_play: boolean,
 *   run_at_sign_in: boolean, crash_reports: boolean, crash_reports_available: boolean,
 *   computer: ComputerView, update: UpdateView
 * }} Settings
 */

const { invoke } = window.quennith.core;
const { listen } = window.quennith.event;

/** @type {Record<string, string>} */
let words = {};
/** @type {View | null} */
let current = null;
/** @type {ComputerView | null} */
let lastComputer = null;
/** @type {RegExp | null} */
let sizes = null;
/** @type {UpdateView | null} */
let lastUpdate = null;
// A refusal to install the launcher update that the view has since shown
// to be over (the game or the job it waited for has ended): the core keeps
// it on its notice, so a later copy of the notice would bring it back.
/** @type {string | null} */
let passedUpdateMessage = null;
// A press of "Look for an update" whose outcome has not come yet.
let lookingForUpdate = false;
// The state of the account view drawn last: the one the sign-out
// everywhere's outcome follows.
/** @type {string | null} */
let lastAccountState = null;

// For the commands whose outcome reaches the page as events.
function ignore() {}

/** @param {string} key */
function t(key) {
  const text = words[key];
  return text === undefined || text === null ? key : text;
}

/**
 * @param {string} key
 * @param {Record<string, string>} values
 */
function fill(key, values) {
  let text = t(key);
  for (const [name, value] of Object.entries(values)) {
    text = text.split("{" + name + "}").join(String(value));
  }
  return text;
}

/** @param {string} id */
function el(id) {
  const found = document.getElementById(id);
  if (!found) throw new Error("#" + id + " is missing");
  return found;
}

const input = (/** @type {string} */ id) => /** @type {HTMLInputElement} */ (el(id));
const button = (/** @type {string} */ id) => /** @type {HTMLButtonElement} */ (el(id));
const select = (/** @type {string} */ id) => /** @type {HTMLSelectElement} */ (el(id));

/**
 * @param {string} tag
 * @param {string | null} className
 * @param {string} text
 */
function textEl(tag, className, text) {
  const made = document.createElement(tag);
  if (className) made.className = className;
  made.textContent = text;
  return made;
}

// The core's error value as the player reads it: already worded.
/** @param {unknown} error */
function failureText(error) {
  if (typeof error === "string") return error;
  if (error && typeof error === "object" && "message" in error) return String(error.message);
  return String(error);
}

/**
 * @param {string} id
 * @param {string} text
 * @param {boolean} bad
 */
function say(id, text, bad) {
  const line = el(id);
  line.classList.toggle("bad", bad);
  line.textContent = text;
}

function applyWording() {
  for (const node of document.querySelectorAll("[data-w]")) {
    const key = node.getAttribute("data-w");
    if (key) node.textContent = t(key);
  }
  document.title = t("app_title");
}

// A size as the wording writes one (the texts of the unit keys with a
// number for {n}), so that a line never breaks between number and unit.
function learnSizes() {
  const escape = (/** @type {string} */ s) => s.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
  const forms = ["unit_gb", "unit_mb", "unit_kb", "unit_b"]
    .map(t)
    .filter((form) => form.includes("{n}"))
    .sort((a, b) => b.length - a.length)
    .map((form) => form.split("{n}").map(escape).join("\\d+(?:\\.\\d+)?"));
  sizes = forms.length === 0 ? null : new RegExp("(?:" + forms.join("|") + ")(?![\\p{L}\\p{N}])", "gu");
}

// Sets a text of the core as text, each size in it kept on one line.
/**
 * @param {HTMLElement} node
 * @param {string} text
 */
function setSizedText(node, text) {
  // Views arrive ten times a second during a job: a text that stays the
  // same is left alone, so nothing around it is laid out and drawn again.
  if (node.textContent === text) return;
  node.replaceChildren();
  let at = 0;
  if (sizes) {
    for (const found of text.matchAll(sizes)) {
      const start = found.index === undefined ? at : found.index;
      if (start > at) node.append(text.slice(at, start));
      node.append(textEl("span", "size", found[0]));
      at = start + found[0].length;
    }
  }
  if (at < text.length) node.append(text.slice(at));
}

// floor(p × 100) of the value the core meant: the binary form of 0.29 times
// 100 is 28.999999999999996, which a plain floor would show as 28 %.
/** @param {number} p */
function percentText(p) {
  return Math.floor(p * 100 + 1e-9) + "%";
}

// Both bars: one decimal at most, halves rounded up.
/** @param {number | null} p */
function barWidth(p) {
  return Math.round((p === null ? 0 : p) * 1000) / 10 + "%";
}

// Writes only what changed, as setSizedText does.
/**
 * @param {HTMLElement} node
 * @param {string} text
 */
function setText(node, text) {
  if (node.textContent !== text) node.textContent = text;
}

/**
 * @param {HTMLElement} bar
 * @param {string} width
 */
function setWidth(bar, width) {
  if (bar.style.width !== width) bar.style.width = width;
}

/** @param {View} view */
function render(view) {
  current = view;
  setSizedText(el("status-text"), view.text);
  el("status").classList.toggle("error", view.state === "error");
  const p = view.progress;
  el("track").classList.toggle("on", p !== null);
  setWidth(el("bar"), barWidth(p));
  setText(el("percent"), p === null ? "" : percentText(p));
  const play = button("play");
  setText(play, t(view.button));
  const idle = view.action === "none";
  play.disabled = idle;
  el("stop").hidden = !view.can_stop;
  button("repair").disabled = idle;
  button("rollback").disabled = idle;
  // A view that offers an action again means that no job and no game of
  // this launcher runs any more: a refusal that asked the player to wait
  // for one of them is over.
  if (!idle && lastUpdate && isWaitNote(lastUpdate.message)) {
    passedUpdateMessage = lastUpdate.message;
    el("update-msg").textContent = "";
  }
}

// The two refusals of "Install now" that only ask the player to wait.
/** @param {string} message */
function isWaitNote(message) {
  return message !== "" && (message === t("update_close_game") || message === t("update_wait"));
}

/** @param {AccountView} account */
function renderAccount(account) {
  const state = account.state;
  const signing = state === "signed_out" || state === "signing_in";
  const pairing = state === "pairing";
  const working = state === "signing_in";
  // Still signed in while the gateway is asked to end every session.
  const leaving = state === "signing_out";
  const signedIn = state === "signed_in" || leaving;

  el("account-strip").hidden = !(signedIn || state === "no_gateway");
  el("who").textContent = account.who;
  // This session ends with the others: no sign-out of its own meanwhile.
  el("sign-out").hidden = state !== "signed_in";

  el("signin").hidden = !signing;
  el("pairing").hidden = !pairing;
  el("hero").style.display = signing || pairing ? "none" : "";

  for (const id of ["email", "password"]) input(id).disabled = working;
  for (const id of ["signin-submit", "signin-browser", "create-account"]) {
    button(id).disabled = working;
  }

  // Signed out straight from signing out everywhere, with no notice of its
  // own: every session has ended, which the sign-in panel says once.
  const ended =
    lastAccountState === "signing_out" && state === "signed_out" && account.message === "";
  lastAccountState = state;
  if (ended) say("signin-msg", t("account_signed_out_everywhere"), false);
  else say("signin-msg", account.message, !working);

  // The core's note while it signs out everywhere, in the neutral colour;
  // any other message beside the strip is a failure.
  const note = el("account-msg");
  const noted = signedIn && account.message !== "";
  note.hidden = !noted;
  note.classList.toggle("working", leaving);
  note.textContent = noted ? account.message : "";

  el("pair-code").textContent = account.code === null ? "" : account.code;
}

/** @param {UpdateView} update */
function renderUpdate(update) {
  lastUpdate = update;
  if (update.message !== passedUpdateMessage) passedUpdateMessage = null;
  const notice = el("update");
  notice.hidden = update.state === "none";
  notice.classList.toggle("quiet", update.state === "ignored" || update.state === "failed");
  setSizedText(el("update-text"), update.text);
  el("update-track").hidden = update.progress === null;
  setWidth(el("update-bar"), barWidth(update.progress));

  const notes = el("update-notes");
  notes.textContent = update.notes;
  if (update.notes === "") notes.hidden = true;
  el("update-notes-toggle").hidden = update.notes === "";

  el("update-msg").textContent = update.message === passedUpdateMessage ? "" : update.message;
  el("update-now").hidden = !update.can_install;
  el("update-later").hidden = !update.can_schedule;
  // With no update offered the core's text says what the last check found:
  // up to date only when it said so, never before or after a failed one.
  // While a check the player asked for runs, the line says that it looks.
  setSizedText(el("settings-update"), lookingForUpdate ? t("settings_update_checking") : update.text);
}

// The core tells the outcome of every check it was asked for as an update
// event, also when the notice stays the same; that event ends the looking.
function lookForUpdate() {
  lookingForUpdate = true;
  setSizedText(el("settings-update"), t("settings_update_checking"));
  return invoke("check_launcher_update");
}

// The account view says that it works, and how it ended.
function signOutEverywhere() {
  closeSettings();
  return invoke("sign_out_everywhere");
}

/** @param {NewsView} news */
function renderNews(news) {
  const list = el("news-list");
  list.replaceChildren();
  news.items.forEach((item, index) => {
    const row = document.createElement("li");
    if (item.opens) {
      const title = /** @type {HTMLButtonElement} */ (textEl("button", "news-title link", item.title));
      title.type = "button";
      title.addEventListener("click", () => {
        invoke("open_news", { index }).catch(ignore);
      });
      row.append(title);
    } else {
      row.append(textEl("span", "news-title", item.title));
    }
    if (item.date !== "") row.append(textEl("span", "news-date", item.date));
    if (item.summary !== "") row.append(textEl("p", "news-summary", item.summary));
    list.append(row);
  });
  el("news").hidden = list.children.length === 0;
  // In the place of an empty list, the core's words for why it is empty.
  const none = el("news-none");
  none.hidden = news.text === "";
  setText(none, news.text);
}

/**
 * @param {HTMLElement} list
 * @param {ComputerView} computer
 */
function fillComputerList(list, computer) {
  list.replaceChildren();
  for (const item of computer.items) {
    const row = document.createElement("li");
    row.append(textEl("span", "prereq-name", item.name));
    row.append(textEl("span", item.present ? "prereq-status" : "prereq-status bad", item.status));
    if (!item.present) {
      const get = /** @type {HTMLButtonElement} */ (textEl("button", "link", t("prereq_get")));
      get.type = "button";
      get.addEventListener("click", () => {
        invoke("open_prerequisite", { id: item.id }).catch(ignore);
      });
      row.append(get);
    }
    list.append(row);
  }
}

/** @param {ComputerView} computer */
function renderComputer(computer) {
  lastComputer = computer;
  el("prereq").hidden = computer.notice === null || computer.notice === "";
  el("prereq-text").textContent = computer.notice === null ? "" : computer.notice;
  fillComputerList(el("computer-list"), computer);
  fillComputerList(el("home-computer-list"), computer);
}

/** @param {CrashView} crash */
function renderCrash(crash) {
  el("crash").hidden = crash.state === "none";
  el("crash-text").textContent = crash.text;
  el("crash-actions").hidden = !(crash.state === "offer" || crash.state === "failed");
}

/** @param {WorldView} world */
function renderWorld(world) {
  const strip = el("world");
  strip.textContent = world.text;
  strip.classList.toggle("quiet", world.quiet);
}

function signIn() {
  const email = input("email").value;
  const password = input("password").value;
  input("password").value = "";
  invoke("sign_in", { email, password }).catch(ignore);
}

/** @param {Settings} settings */
function renderSide(settings) {
  el("channel-info").hidden = !settings.show_channels;
  const option = Array.from(select("channel").options).find((o) => o.value === settings.channel);
  // The channel's own name, never the greyed line Settings may give it.
  const key = option ? option.getAttribute("data-w") : null;
  el("channel-name").textContent = key ? t(key) : settings.channel;

  let line = fill(settings.dev_key ? "settings_about_dev" : "settings_about", {
    version: settings.version,
  });
  if (settings.gateway) {
    line += " \u00b7 " + fill("settings_about_gateway", { gateway: settings.gateway });
  }
  el("about").textContent = line;
  el("home-about").textContent = line;
  // Read again after every account event, so an open Settings stops
  // offering it once the account is signed out.
  el("everywhere-row").hidden = !settings.signed_in;
}

async function refreshSide() {
  renderSide(await invoke("settings"));
}

function inSettings() {
  return !el("settings").hidden;
}

/** @param {string} screen */
function showScreen(screen) {
  const settings = screen === "in-settings";
  el("settings").hidden = !settings;
  el("home").hidden = settings;
  el("right").hidden = settings;
  document.body.classList.replace(settings ? "at-home" : "in-settings", screen);
}

/** @param {Settings} settings */
function renderChannels(settings) {
  el("channel-row").hidden = !settings.show_channels;
  const channel = select("channel");
  for (const option of Array.from(channel.options)) {
    const open = settings.channels.some((c) => c.channel === option.value && c.open);
    option.disabled = !open && option.value !== settings.channel;
    // A greyed channel says why in its own line of the list.
    const name = t(option.getAttribute("data-w") || option.value);
    option.textContent = option.disabled ? fill("settings_channel_no_place", { name }) : name;
  }
  channel.value = settings.channel;
}

// The channels the account may use arrive with a state refresh, which may
// end after Settings opened (a sign-in's refresh still asking the gateway):
// the refresh's closing view, one without progress, is when the list may
// have changed, so an open Settings draws it again then.
async function refreshChannels() {
  if (!inSettings()) return;
  /** @type {Settings} */
  const settings = await invoke("settings");
  if (inSettings()) renderChannels(settings);
}

async function openSettings() {
  /** @type {Settings} */
  const settings = await invoke("settings");
  renderSide(settings);

  input("folder").value = settings.install_dir;
  renderChannels(settings);
  say("channel-msg", "", false);
  say("folder-msg", "", false);
  say("bandwidth-msg", "", false);

  const bandwidth = select("bandwidth");
  bandwidth.replaceChildren();
  for (const choice of settings.bandwidth_choices) {
    const option = /** @type {HTMLOptionElement} */ (textEl("option", null, choice.label));
    option.value = String(choice.value);
    bandwidth.append(option);
  }
  bandwidth.value = String(settings.bandwidth_limit);

  input("close-on-play").checked = settings.close_on_play;
  input("run-at-sign-in").checked = settings.run_at_sign_in;
  input("crash-reports").checked = settings.crash_reports;
  el("crash-row").hidden = !settings.crash_reports_available;
  say("option-msg", "", false);

  renderUpdate(settings.update);
  renderComputer(settings.computer);

  const wasOpen = inSettings();
  showScreen("in-settings");
  showFolderEnd();
  if (!wasOpen) button("close-settings").focus();
}

/**
 * @param {string} command
 * @param {Record<string, unknown>} args
 * @param {string} line the message line beside the control
 */
async function saveOption(command, args, line) {
  try {
    await invoke(command, args);
    say(line, t("settings_saved"), false);
  } catch (error) {
    const text = failureText(error);
    say(line, text, true);
    // The controls show again what is really stored.
    await openSettings();
    say(line, text, true);
  }
}

// "Saved." answers the one change just made: the player's next action
// anywhere lets it go. A refusal stays until its control is changed again
// or Settings is opened anew, since the stored value differs from the one
// the player chose.
function letSavedNotesGo() {
  for (const id of ["folder-msg", "channel-msg", "bandwidth-msg", "option-msg"]) {
    const line = el(id);
    if (!line.classList.contains("bad")) line.textContent = "";
  }
}

function closeSettings() {
  const wasOpen = inSettings();
  showScreen("at-home");
  if (!wasOpen) return;
  const focused = document.activeElement;
  if (!focused || focused === document.body || el("settings").contains(focused)) {
    button("open-settings").focus();
  }
  refreshSide().catch(ignore);
}

// A long path shows its end, the part that tells folders apart; a field
// scrolls only once it is laid out, so this runs after it shows.
function showFolderEnd() {
  const field = input("folder");
  field.scrollLeft = field.scrollWidth;
}

/** @param {string | null} path */
async function saveFolder(path) {
  try {
    await invoke("set_install_dir", { path });
  } catch (error) {
    say("folder-msg", failureText(error), true);
    return;
  }
  say("folder-msg", t("settings_saved"), false);
  /** @type {Settings} */
  const settings = await invoke("settings");
  input("folder").value = settings.install_dir;
  showFolderEnd();
}

async function changeChannel() {
  const channel = select("channel");
  try {
    await invoke("set_channel", { channel: channel.value });
  } catch (error) {
    say("channel-msg", failureText(error), true);
    /** @type {Settings} */
    const settings = await invoke("settings");
    channel.value = settings.channel;
    return;
  }
  say("channel-msg", t("settings_saved"), false);
  await refreshSide();
}

/**
 * @param {string} id
 * @param {() => unknown} action
 */
function onClick(id, action) {
  el(id).addEventListener("click", () => {
    const done = action();
    if (done instanceof Promise) done.catch(ignore);
  });
}

/** @param {string} command */
const send = (command) => () => invoke(command);

function attachControls() {
  onClick("play", () => {
    if (current && current.action === "signin") {
      // While a browser sign-in shows its code the e-mail field is hidden,
      // and this focuses nothing: the pairing panel's own buttons carry on.
      closeSettings();
      input("email").focus();
      return undefined;
    }
    // The press may install the launcher update again, and be refused again.
    passedUpdateMessage = null;
    return invoke("primary");
  });
  onClick("stop", send("stop"));
  onClick("open-settings", () => {
    // Settings opened anew shows what the core holds now; the outcome of a
    // look still under way redraws the line when it comes.
    lookingForUpdate = false;
    return openSettings();
  });
  onClick("close-settings", closeSettings);
  document.addEventListener("keydown", (e) => {
    if (e.key === "Escape" && inSettings()) closeSettings();
  });

  onClick("save-folder", () => saveFolder(input("folder").value));
  onClick("default-folder", () => saveFolder(null));
  select("channel").addEventListener("change", () => {
    changeChannel().catch(ignore);
  });

  onClick("repair", () => {
    closeSettings();
    return invoke("repair");
  });
  onClick("rollback", () => {
    closeSettings();
    return invoke("rollback");
  });

  onClick("signin-submit", signIn);
  input("password").addEventListener("keydown", (e) => {
    if (e.key === "Enter") signIn();
  });
  onClick("signin-browser", send("sign_in_browser"));
  onClick("create-account", send("create_account"));
  onClick("pair-open", send("reopen_browser"));
  onClick("pair-cancel", send("cancel_sign_in"));
  onClick("sign-out", send("sign_out"));
  onClick("sign-out-everywhere", signOutEverywhere);

  onClick("update-now", () => {
    passedUpdateMessage = null;
    return invoke("install_update");
  });
  onClick("update-later", () => invoke("set_update_on_start", { on: true }));
  onClick("update-notes-toggle", () => {
    const notes = el("update-notes");
    notes.hidden = !notes.hidden;
  });
  onClick("check-update", lookForUpdate);

  onClick("prereq-get", () => {
    const id = lastComputer ? lastComputer.notice_id : null;
    return id ? invoke("open_prerequisite", { id }) : undefined;
  });
  onClick("crash-send", send("send_crash_report"));
  onClick("crash-dismiss", send("dismiss_crash"));

  // Before any control's own handler, so the note of the change it saves
  // is the only one left.
  for (const type of ["click", "change", "input"]) {
    document.addEventListener(type, letSavedNotesGo, true);
  }
  select("bandwidth").addEventListener("change", () => {
    const limit = Number(select("bandwidth").value);
    saveOption("set_bandwidth", { limit }, "bandwidth-msg").catch(ignore);
  });
  for (const [id, command] of [
    ["close-on-play", "set_close_on_play"],
    ["run-at-sign-in", "set_run_at_sign_in"],
    ["crash-reports", "set_crash_reports"],
  ]) {
    input(id).addEventListener("change", () => {
      saveOption(command, { on: input(id).checked }, "option-msg").catch(ignore);
    });
  }
}

async function main() {
  words = await invoke("wording");
  applyWording();
  learnSizes();

  // Listening starts before the first queries, so nothing pushed during the
  // start is lost; each query's reply then draws over what an event drew.
  await listen("view", (e) => {
    render(e.payload);
    if (e.payload.progress === null) refreshChannels().catch(ignore);
  });
  await listen("account", (e) => {
    renderAccount(e.payload);
    // Signing in or out changes whether the channel shows.
    refreshSide().catch(ignore);
  });
  await listen("world", (e) => renderWorld(e.payload));
  await listen("update", (e) => {
    lookingForUpdate = false;
    renderUpdate(e.payload);
  });
  await listen("news", (e) => renderNews(e.payload));
  await listen("crash", (e) => renderCrash(e.payload));

  render(await invoke("view"));
  renderAccount(await invoke("account"));
  renderWorld(await invoke("world"));
  renderUpdate(await invoke("update"));
  renderNews(await invoke("news"));
  renderComputer(await invoke("computer"));
  renderCrash(await invoke("crash"));
  await refreshSide();

  attachControls();
}

main();
