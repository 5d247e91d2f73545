// What the plugin and the session page both make: markup that holds a text,
// and the local time as the results rows write it.

// Text put into HTML or SVG markup: the five characters that markup reads as
// its own, as numeric character references.
export function escapeHtml(text) {
  return String(text).replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
}

// The local time as the results rows write it: "2026-12-15T14:03:07+09:00".
// It is made here rather than by the module's C library, whose 32-bit time_t
// (Debian's emscripten) would turn the year back to 1901 in January 2038.
export function localIsoTime(date = new Date()) {
  const two = (n) => String(n).padStart(2, "0");
  const offset = -date.getTimezoneOffset();
  const magnitude = Math.abs(offset);
  return (
    `${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())}` +
    `T${two(date.getHours())}:${two(date.getMinutes())}:${two(date.getSeconds())}` +
    `${offset < 0 ? "-" : "+"}${two(Math.floor(magnitude / 60))}:${two(magnitude % 60)}`
  );
}
