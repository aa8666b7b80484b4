// The sign-in page: /Account/Login, then the page for the account's role.
import { call, clearSession, isStudent } from "./api.js";
import { applyTexts, t } from "./texts.js";
import { say } from "./dom.js";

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
  document.getElementById("userid").focus();
  form.addEventListener("submit", async (event) => {
    event.preventDefault();
    const id = form.userid.value.trim();
    const password = form.password.value;
    if (!id) return form.userid.focus();
    button.disabled = true;
    say(status, t("signingIn"));
    try {
      // The answer sets the session's cookie; the next page asks who it is.
      const answer = await call("/Account/Login", `userid=${id}&password=${password}`, id);
      location.assign(pageFor(answer.resultData.FRole));
    } catch (e) {
      say(status, e instanceof TypeError ? t("networkError") : t("loginFailed", e.message), "error");
      form.password.select();
    } finally {
      button.disabled = false;
    }
  });
}

start();
