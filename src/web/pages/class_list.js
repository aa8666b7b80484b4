// The class list: every account with its role and whether it is online;
// add, change, remove, a new password, and a whole spreadsheet at once.
import { call, download, session } from "./api.js";
import { roleText, t } from "./texts.js";
import { clear, confirmed, el, fileChooser, saveBlob, say, table } from "./dom.js";

// One request holds at most this many bytes, its head included.
const MAX_REQUEST_BYTES = 1024000;
const HEAD_ROOM = 2048;
let root = null;
let accounts = [];
let editing = null;  // the account whose name and role the form changes

function status(text, kind) {
  if (root) say(root.querySelector("#class-status"), text, kind);
}

async function load() {
  try {
    accounts = (await call("/ClassList/List")).resultData || [];
    render();
  } catch (e) {
    status(t("actionFailed", e.message), "error");
  }
}

function render() {
  const holder = root && root.querySelector("#accounts");
  if (!holder) return;
  const query = root.querySelector("#class-search").value.trim().toLowerCase();
  const shown = accounts.filter((a) => !query || `${a.FUserId} ${a.FUserName}`.toLowerCase().includes(query));
  const me = session()?.id?.toLowerCase();
  clear(holder).append(table(t("classListCaption", shown.length, accounts.length),
    [t("userId"), t("colName"), t("colRole"), t("colOnline"), ""],
    shown.map((a) => ({ attrs: { dataset: { user: a.FUserId } },
      cells: [a.FUserId, a.FUserName, roleText(a.FRole), a.FIsOnline ? t("yes") : t("no"),
        el("span", { class: "buttons" },
          el("button", { type: "button", class: "small", dataset: { act: "edit" }, text: t("editAccount", a.FUserId),
                         onclick: () => edit(a) }),
          el("button", { type: "button", class: "small", dataset: { act: "password" },
                         text: t("newPasswordFor", a.FUserId), onclick: () => newPassword(a) }),
          a.FUserId.toLowerCase() === me ? null :
            el("button", { type: "button", class: "small", dataset: { act: "remove" },
                           text: t("removeAccount", a.FUserId), onclick: () => remove(a) }))] })),
    { id: "accounts-table" }));
}

function edit(a) {
  editing = a;
  const form = root.querySelector("#account-form");
  form.querySelector("#acc-id").value = a.FUserId;
  form.querySelector("#acc-id").readOnly = true;
  form.querySelector("#acc-name").value = a.FUserName;
  form.querySelector("#acc-role").value = String(a.FRole || "").trim().toLowerCase();
  form.querySelector("#acc-password").closest("label").hidden = true;
  form.querySelector("#acc-save").textContent = t("saveAccount");
  form.querySelector("#acc-name").focus();
}

function resetForm() {
  editing = null;
  const form = root.querySelector("#account-form");
  form.reset();
  form.querySelector("#acc-id").readOnly = false;
  form.querySelector("#acc-password").closest("label").hidden = false;
  form.querySelector("#acc-save").textContent = t("addAccount");
}

function showPassword(id, password) {
  const box = clear(root.querySelector("#shown-password"));
  if (password) box.append(el("p", { class: "status ok", id: "new-password", dataset: { user: id, password } },
    t("passwordShownOnce", id), " ", el("code", { text: password })));
}

async function save(e) {
  e.preventDefault();
  const form = root.querySelector("#account-form");
  const body = { id: form.querySelector("#acc-id").value.trim(), name: form.querySelector("#acc-name").value.trim(),
                 role: form.querySelector("#acc-role").value, password: form.querySelector("#acc-password").value,
                 add: !editing };
  try {
    const answer = await call("/ClassList/Save", JSON.stringify(body));
    showPassword(body.id, answer.resultData && answer.resultData.password);
    status(editing ? t("accountSaved", body.id) : t("accountAdded", body.id), "ok");
    resetForm();
    load();
  } catch (err) {
    status(t("actionFailed", err.message), "error");
  }
}

async function newPassword(a) {
  if (!(await confirmed(ask(t("newPasswordConfirm", a.FUserId))))) return;
  try {
    const answer = await call("/ClassList/NewPassword", JSON.stringify({ id: a.FUserId }));
    showPassword(a.FUserId, answer.resultData.password);
  } catch (e) {
    status(t("actionFailed", e.message), "error");
  }
}

async function remove(a) {
  if (!(await confirmed(ask(t("removeConfirm", a.FUserId))))) return;
  try {
    await call("/ClassList/Remove", JSON.stringify({ id: a.FUserId }));
    status(t("accountRemoved", a.FUserId), "ok");
    load();
  } catch (e) {
    status(t("actionFailed", e.message), "error");
  }
}

// The section's own yes/no dialog, worded for the question.
function ask(question) {
  const dialog = root.querySelector("#class-confirm");
  dialog.querySelector("p").textContent = question;
  return dialog;
}

async function importFile(e) {
  e.preventDefault();
  const file = root.querySelector("#import-file").files[0];
  const errors = clear(root.querySelector("#import-errors"));
  if (!file) return status(t("chooseCsvFile"), "error");
  const body = JSON.stringify({ csv: await file.text(), replace: root.querySelector("#import-replace").checked });
  if (new Blob([body]).size > MAX_REQUEST_BYTES - HEAD_ROOM) return status(t("importTooLarge", file.name), "error");
  const button = root.querySelector("#import-start");
  const progress = root.querySelector("#import-progress");
  button.disabled = true;
  progress.hidden = false;
  progress.removeAttribute("value");
  status(t("importHashing"));
  const watch = setInterval(async () => {
    try {
      const p = (await call("/ClassList/ImportProgress")).resultData;
      if (p.total) {
        progress.max = p.total;
        progress.value = p.done;
        status(t("importProgress", p.done, p.total));
      }
    } catch {
      // The import's own answer says how it went.
    }
  }, 300);
  try {
    const answer = await call("/ClassList/Import", body);
    status(t("importDone", answer.resultData.added, answer.resultData.updated), "ok");
    load();
  } catch (err) {
    const list = (err.envelope && Array.isArray(err.envelope.resultData)) ? err.envelope.resultData : [];
    status(list.length ? t("importRefused", err.envelope.resultTotal) : t("actionFailed", err.message), "error");
    for (const x of list)
      errors.append(el("li", { dataset: { line: String(x.line) } },
        x.column ? t("importErrorAt", x.line, x.column, x.text) : t("importErrorLine", x.line, x.text)));
  } finally {
    clearInterval(watch);
    button.disabled = false;
    progress.hidden = true;
  }
}

async function exportList() {
  try {
    const { blob, name } = await download("/ClassList/Export", "");
    saveBlob(blob, name);
  } catch (e) {
    status(t("actionFailed", e.message), "error");
  }
}

function roleSelect() {
  return el("select", { id: "acc-role" },
    ["student", "teacher", "pc"].map((r) => el("option", { value: r, text: roleText(r) })));
}

export function show(main) {
  root = main;
  editing = null;
  main.append(
    el("h1", { text: t("classListTitle") }),
    el("p", { id: "class-status", class: "status", role: "status", "aria-live": "polite" }),
    el("div", { id: "shown-password", "aria-live": "polite" }),
    el("section", { class: "panel" },
      el("h2", { text: t("accountFormTitle") }),
      el("form", { id: "account-form", class: "inline", onsubmit: save, onreset: () => {} },
        el("label", {}, t("userId"), " ", el("input", { id: "acc-id", required: true, autocomplete: "off" })),
        el("label", {}, t("colName"), " ", el("input", { id: "acc-name", required: true, autocomplete: "off" })),
        el("label", {}, t("colRole"), " ", roleSelect()),
        el("label", {}, t("passwordOptional"), " ",
          el("input", { id: "acc-password", type: "password", autocomplete: "new-password" })),
        el("button", { type: "submit", id: "acc-save", text: t("addAccount") }),
        el("button", { type: "button", class: "small", text: t("cancel"), onclick: resetForm }))),
    el("section", { class: "panel" },
      el("h2", { text: t("importTitle") }),
      el("p", { text: t("importHelp") }),
      el("form", { id: "import-form", class: "inline", onsubmit: importFile },
        el("label", { for: "import-file", text: t("chooseCsvFile") }),
        fileChooser(el("input", { id: "import-file", type: "file", accept: ".csv,text/csv" })),
        el("label", {}, el("input", { id: "import-replace", type: "checkbox" }), " ", t("importReplace")),
        el("button", { type: "submit", id: "import-start", text: t("importStart") }),
        el("progress", { id: "import-progress", hidden: true, "aria-label": t("importTitle") })),
      el("ul", { id: "import-errors", class: "errors" })),
    el("section", { class: "panel" },
      el("label", { for: "class-search", text: t("searchAccounts") }), " ",
      el("input", { id: "class-search", type: "search", oninput: render }), " ",
      el("button", { type: "button", id: "export-class", class: "small", text: t("exportClassList"), onclick: exportList }),
      el("div", { id: "accounts" }, el("p", { text: t("loading") }))),
    el("dialog", { id: "class-confirm" }, el("p", {}),
      el("form", { method: "dialog", class: "buttons" },
        el("button", { value: "yes", class: "danger", text: t("yes") }),
        el("button", { value: "no", class: "small", autofocus: true, text: t("no") }))),
  );
  load();
}

export function hide() {
  const dialog = root && root.querySelector("#class-confirm");
  if (dialog && dialog.open) dialog.close("no");
  root = null;
}
