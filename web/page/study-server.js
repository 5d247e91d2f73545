// What the session page asks mlstim-serve, when it is served by it: the
// study, the server's record of a session, and an assigned participant ID.
// The lines themselves go through the outbox (outbox.js).

import { Refused } from "./outbox.js";

// mlstim-serve's API, beside the page's folder.
export const ApiFolder = new URL("../api/", import.meta.url);

// mlstim-serve's answer about its study ({plans, assignIds}), or null on
// any other host.
export async function studyServer() {
  try {
    const response = await fetch(new URL("study", ApiFolder), { cache: "no-store" });
    const study = response.ok ? await response.json() : null;
    return study?.server === "mlstim-serve" ? study : null;
  } catch {
    return null;
  }
}

async function serverJson(path, init = {}) {
  const response = await fetch(new URL(path, ApiFolder), { cache: "no-store", ...init });
  const body = await response.json().catch(() => ({}));
  if (!response.ok) throw new Refused(typeof body.error === "string" ? body.error : `HTTP ${response.status}`, response.status, body);
  return body;
}

// The server's record of the session, or null when it has none or cannot
// be reached (the browser's own record then stands).
export async function serverRecord(participant, planName, language) {
  try {
    const query = new URLSearchParams({ participant, plan: planName, lang: language });
    const record = await serverJson(`session?${query}`);
    return typeof record.sidecar === "string" ? record : null;
  } catch {
    return null;
  }
}

// Which record a session resumes from when the study server has one: the
// browser's when it is the same session (the same sidecar) and the
// server's journal is where the browser's began (the outbox sends the
// rest); otherwise the server's, which is the record (another device, or a
// session finished there).
export function chooseRecord(local, remote) {
  if (!remote) return local;
  if (local && !remote.finished && startedAs(local) === remote.sidecar && local.journal.startsWith(remote.journal ?? "")) return local;
  return { sidecar: remote.sidecar, journal: remote.journal ?? "", finished: remote.finished };
}

// The server's next participant ID (--assign-ids).
export async function assignedParticipant(language) {
  const { participant } = await serverJson("participant", {
    method: "POST",
    headers: { "content-type": "text/plain;charset=UTF-8" },
    body: JSON.stringify({ lang: language }),
  });
  return participant;
}

// The sidecar a session started with: a session finished in this browser
// but not yet on the server is still the same session (the outbox then
// sends the rest and the finish).
export function startedAs(record) {
  return record.finished ? record.sidecar.replace('"finished": true', '"finished": false') : record.sidecar;
}
