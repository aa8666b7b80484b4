// The sign-in page: /Account/Login, then the page for the account's role.
import { call, isStudent, saveSession, session } from "./api.js";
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
  const current = session();
  if (current) document.getElementById("userid").value = current.id;
  document.getElementById("userid").focus();
  form.addEventListener("submit", async (event) => {
    event.preventDefault();
    const id = form.userid.value.trim();
    const password = form.password.value;
    if (!id) return form.userid.focus();
    button.disabled = true;
    say(status, t("signingIn"));
    try {
      const answer = await call("/Account/Login", `userid=${id}&password=${password}`, id);
      const a = answer.resultData;
      // Only what the pages need; the answer's password field is never kept.
      saveSession({
        id: a.FUserId, name: a.FUserName, role: a.FRole,
        locked: a.FIsLocked === 1, black: a.FIsBlackScreen === 1, sync: a.FIsSync === 1,
      });
      location.assign(pageFor(a.FRole));
    } catch (e) {
      say(status, e instanceof TypeError ? t("networkError") : t("loginFailed", e.message), "error");
      form.password.select();
    } finally {
      button.disabled = false;
    }
  });
}

start();
