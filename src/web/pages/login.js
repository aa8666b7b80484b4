// The sign-in page: /Account/Login, then the page for the account's role.
import { call, clearSession, isStudent } from "./api.js";
import { applyTexts, t } from "./texts.js";
import { say, sayError } from "./dom.js";
import { forgetConsole } from "./hands.js";

// A sign-in the server holds back (after wrong passwords) takes this long
// before the page says why it waits.
const SLOWED_MS = 1500;

export function pageFor(role) {
  if (isStudent(role)) return "/student";
  return "/console";
}

function start() {
  applyTexts();
  document.title = `${t("loginTitle")} · ${t("appName")}`;
  const form = document.getElementById("login-form");
  const status = document.getElementById("login-status");
  const button = document.getElementById("sign-in");
  clearSession();
  forgetConsole();
  document.getElementById("userid").focus();
  form.addEventListener("submit", async (event) => {
    event.preventDefault();
    const id = form.userid.value.trim();
    const password = form.password.value;
    if (!id) return form.userid.focus();
    button.disabled = true;
    say(status, t("signingIn"));
    const slowed = setTimeout(() => say(status, t("signInSlowed")), SLOWED_MS);
    try {
      // The answer sets the session's cookie; the next page asks who it is.
      const answer = await call("/Account/Login", `userid=${id}&password=${password}`, id);
      location.assign(pageFor(answer.resultData.FRole));
    } catch (e) {
      sayError(status, e);
      form.password.select();
    } finally {
      clearTimeout(slowed);
      button.disabled = false;
    }
  });
}

start();
