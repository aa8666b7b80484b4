// Raised hands, as every staff account's console sees them: read from the
// server (the hand-up commands reach only the online teachers), one per
// student, shown above every section, on the class's tiles and in the tab's
// title, with a short sound the teacher can turn off.
import { call, names } from "./api.js";
import { t } from "./texts.js";

export const hands = new Map();  // id -> { id, name, since }
const listeners = new Set();
const SOUND_KEY = "mervane.handSound";
// Hands already announced in this tab ("id since"), so a reload neither rings
// nor notes them again.
const ANNOUNCED_KEY = "mervane.handsAnnounced";
let announced = new Set(JSON.parse(sessionStorage.getItem(ANNOUNCED_KEY) || "[]"));
// The console's notices, kept with the tab.
export const NOTICES_KEY = "mervane.notices";

// What a console kept in this tab; the sign-in page forgets it, so that the
// next account here starts afresh.
export function forgetConsole() {
  sessionStorage.removeItem(NOTICES_KEY);
  sessionStorage.removeItem(ANNOUNCED_KEY);
  announced = new Set();
}
let onRaised = () => {};
let audio = null;

export function onHandsChange(fn) {
  listeners.add(fn);
}
export function offHandsChange(fn) {
  listeners.delete(fn);
}
// fn(hand) for each hand that goes up while the console is open.
export function onHandRaised(fn) {
  onRaised = fn;
}

function changed() {
  for (const fn of listeners) fn();
}

export function nameOf(id) {
  return names.get(id) || id;
}

export async function refreshHands() {
  const answer = await call("/Class/RaisedHands");
  const up = new Set();
  let rang = false;
  for (const h of answer.resultData || []) {
    if (h.FUserName) names.set(h.FUserId, h.FUserName);
    up.add(h.FUserId);
    hands.set(h.FUserId, { id: h.FUserId, name: h.FUserName || nameOf(h.FUserId), since: h.FRaisedAt });
    const key = `${h.FUserId} ${h.FRaisedAt}`;
    if (!announced.has(key)) {
      announced.add(key);
      onRaised(hands.get(h.FUserId));
      rang = true;
    }
  }
  for (const id of [...hands.keys()]) if (!up.has(id)) hands.delete(id);
  announced = new Set([...announced].filter((k) => up.has(k.split(" ")[0])));
  sessionStorage.setItem(ANNOUNCED_KEY, JSON.stringify([...announced]));
  if (rang) ring();
  changed();
}

export async function lowerHand(id) {
  await call("/Class/HandDown", `userid=${id}`);
  hands.delete(id);
  changed();
}

export function soundOn() {
  return localStorage.getItem(SOUND_KEY) !== "off";
}

export function setSound(on) {
  localStorage.setItem(SOUND_KEY, on ? "on" : "off");
}

// A short, soft tone; the page counts them so a test can hear it.
function ring() {
  if (!soundOn()) return;
  document.body.dataset.rings = String(Number(document.body.dataset.rings || 0) + 1);
  try {
    audio = audio || new AudioContext();
    const tone = audio.createOscillator();
    const gain = audio.createGain();
    tone.frequency.value = 880;
    gain.gain.setValueAtTime(0.15, audio.currentTime);
    gain.gain.exponentialRampToValueAtTime(0.001, audio.currentTime + 0.25);
    tone.connect(gain).connect(audio.destination);
    tone.start();
    tone.stop(audio.currentTime + 0.25);
  } catch {
    // No sound here: the tile and the title still show it.
  }
}

export function handsTitle(base) {
  return hands.size ? `${t("handsInTitle", hands.size)} · ${base}` : base;
}
