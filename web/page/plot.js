// The closing screen's plot of the participant's series as an SVG image:
// the points the module computed (mlstim_session_summary), joined in order
// of x, on axes with round ticks and a line at y = 0.

function escapeXml(text) {
  return String(text).replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
}

// About five round steps (1, 2 or 5 times a power of ten) over a range.
function ticks(low, high) {
  const span = high - low || 1;
  const raw = span / 5;
  const power = 10 ** Math.floor(Math.log10(raw));
  const step = [1, 2, 5, 10].map((m) => m * power).find((s) => s >= raw);
  const list = [];
  for (let v = Math.ceil(low / step) * step; v <= high + step * 1e-9; v += step) list.push(Number(v.toFixed(10)));
  return list;
}

export function plotSvg(summary, width = 720, height = 420) {
  const points = [...(summary.points ?? [])].filter((p) => Number.isFinite(p.x) && Number.isFinite(p.y)).sort((a, b) => a.x - b.x);
  if (!points.length) return "";
  const margin = { left: 70, right: 20, top: 20, bottom: 60 };
  const xs = points.map((p) => p.x);
  const ys = points.map((p) => p.y).concat([0]);
  let [xLow, xHigh] = [Math.min(...xs), Math.max(...xs)];
  if (xLow === xHigh) [xLow, xHigh] = [xLow - 1, xHigh + 1];
  const xPad = (xHigh - xLow) * 0.04;
  xLow -= xPad;
  xHigh += xPad;
  let [yLow, yHigh] = [Math.min(...ys), Math.max(...ys)];
  if (yLow === yHigh) [yLow, yHigh] = [yLow - 1, yHigh + 1];
  const pad = (yHigh - yLow) * 0.08;
  yLow -= pad;
  yHigh += pad;
  const X = (x) => margin.left + ((x - xLow) / (xHigh - xLow)) * (width - margin.left - margin.right);
  const Y = (y) => height - margin.bottom - ((y - yLow) / (yHigh - yLow)) * (height - margin.top - margin.bottom);
  const parts = [];
  const bottom = height - margin.bottom;
  parts.push(`<line x1="${margin.left}" y1="${bottom}" x2="${width - margin.right}" y2="${bottom}" stroke="#000"/>`);
  parts.push(`<line x1="${margin.left}" y1="${margin.top}" x2="${margin.left}" y2="${bottom}" stroke="#000"/>`);
  for (const t of ticks(xLow, xHigh))
    parts.push(
      `<line x1="${X(t)}" y1="${bottom}" x2="${X(t)}" y2="${bottom + 5}" stroke="#000"/>` +
        `<text x="${X(t)}" y="${bottom + 20}" text-anchor="middle">${t}</text>`
    );
  for (const t of ticks(yLow, yHigh))
    parts.push(
      `<line x1="${margin.left - 5}" y1="${Y(t)}" x2="${margin.left}" y2="${Y(t)}" stroke="#000"/>` +
        `<text x="${margin.left - 8}" y="${Y(t) + 5}" text-anchor="end">${t}</text>`
    );
  if (yLow < 0 && yHigh > 0)
    parts.push(`<line x1="${margin.left}" y1="${Y(0)}" x2="${width - margin.right}" y2="${Y(0)}" stroke="#888" stroke-dasharray="4 4"/>`);
  parts.push(`<polyline fill="none" stroke="#1f5fbf" stroke-width="2" points="${points.map((p) => `${X(p.x)},${Y(p.y)}`).join(" ")}"/>`);
  for (const p of points) parts.push(`<circle cx="${X(p.x)}" cy="${Y(p.y)}" r="4" fill="#1f5fbf"/>`);
  parts.push(`<text x="${(margin.left + width - margin.right) / 2}" y="${height - 15}" text-anchor="middle">${escapeXml(summary.xLabel ?? "")}</text>`);
  parts.push(
    `<text x="18" y="${(margin.top + bottom) / 2}" text-anchor="middle" transform="rotate(-90 18 ${(margin.top + bottom) / 2})">${escapeXml(summary.yLabel ?? "")}</text>`
  );
  return `<svg class="mlstim-plot" xmlns="http://www.w3.org/2000/svg" viewBox="0 0 ${width} ${height}" width="${width}" height="${height}" font-size="14" font-family="sans-serif">${parts.join("")}</svg>`;
}
