// What the plugin and the session page share (jspsych-plugin-mlstim/src/
// shared.js), under Node without a browser: the local time the rows, the
// journal and the sidecar carry, in time zones with half-hour, quarter-hour
// and negative offsets, across summer time and past January 2038, where a
// 32-bit time_t turns back to 1901; and the escaping of markup.

import assert from "node:assert/strict";
import { test } from "node:test";

import { escapeHtml, localIsoTime } from "../jspsych-plugin-mlstim/src/shared.js";

// The instant in milliseconds and its local time, worked out by Python's
// zoneinfo from the IANA database.
const LocalTimes = [
  ["Asia/Tokyo", 1797310987999, "2026-12-15T14:03:07+09:00"],
  ["UTC", 1798761599500, "2026-12-31T23:59:59+00:00"],
  ["America/St_Johns", 1767238199000, "2025-12-31T23:59:59-03:30"],
  ["America/St_Johns", 1782907200000, "2026-07-01T09:30:00-02:30"],
  ["Asia/Kathmandu", 1772323200000, "2026-03-01T05:45:00+05:45"],
  ["Australia/Lord_Howe", 1782826200000, "2026-07-01T00:00:00+10:30"],
  ["Australia/Lord_Howe", 1798722000000, "2027-01-01T00:00:00+11:00"],
  ["Asia/Tokyo", 2214097445000, "2040-02-29T12:04:05+09:00"],
];

test("the local time is written as the results rows write it, in every time zone", (t) => {
  const zone = process.env.TZ;
  t.after(() => {
    if (zone === undefined) delete process.env.TZ;
    else process.env.TZ = zone;
  });
  for (const [timeZone, instant, expected] of LocalTimes) {
    process.env.TZ = timeZone;
    assert.equal(localIsoTime(new Date(instant)), expected, `${timeZone} at ${instant}`);
  }
});

test("markup characters are escaped, and nothing else", () => {
  assert.equal(escapeHtml(`<b title="x">Tom & 'Jo' 評定</b>`), "&#60;b title=&#34;x&#34;&#62;Tom &#38; &#39;Jo&#39; 評定&#60;/b&#62;");
  assert.equal(escapeHtml(7), "7");
});
