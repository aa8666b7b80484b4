// What the student's page counts as a lost connection rather than an answer.
import { ApiError } from "./api.js";

// The network or the server failed (no envelope came back).
export function isNetworkError(e) {
  return e instanceof TypeError || (e instanceof ApiError && !e.envelope);
}

// Delay before the nth retry: doubling from one second up to ten.
export function backoff(n) {
  return Math.min(1000 * 2 ** Math.max(0, n), 10000);
}
