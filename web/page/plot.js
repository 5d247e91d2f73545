// The closing screen's plots as SVG images, laid out as the desktop
// session's: the summary module (mlstim_closing_summary) gives each figure
// (the rated series', then each classic method's): its series' points with
// their standard errors where there are some, the line through them (the
// model's where it is fitted), each PSE with its interval and where it is
// marked, the dotted lines of reference, and the axes' ranges, ticks,
// titles and colours; this only draws them.

import { escapeHtml } from "../jspsych-plugin-mlstim/src/shared.js";

const DashStyles = ["", "8 5", "8 4 2 4", "2 4"];

// The line's parts, a null between two of them, as SVG polylines.
function polylines(line, at, attributes) {
  const parts = [[]];
  for (const p of line) {
    if (p === null) parts.push([]);
    else parts.at(-1).push(p);
  }
  return parts
    .filter((part) => part.length >= 2)
    .map((part) => `<polyline fill="none"${attributes} points="${part.map(at).join(" ")}"/>`)
    .join("");
}

export function figureSvg(figure, width = 720, height = 420) {
  const margin = { left: 190, right: 20, top: 40, bottom: 60 };
  const [xLow, xHigh] = figure.xRange;
  const [yLow, yHigh] = figure.yRange;
  const X = (x) => margin.left + ((x - xLow) / (xHigh - xLow)) * (width - margin.left - margin.right);
  const Y = (y) => height - margin.bottom - ((y - yLow) / (yHigh - yLow)) * (height - margin.top - margin.bottom);
  const at = (p) => `${X(p.x).toFixed(2)},${Y(p.y).toFixed(2)}`;
  const bottom = height - margin.bottom;
  const parts = [];
  parts.push(`<text x="${width / 2}" y="22" text-anchor="middle" font-size="15">${escapeHtml(figure.title)}</text>`);
  parts.push(`<rect x="${margin.left}" y="${margin.top}" width="${width - margin.left - margin.right}" height="${bottom - margin.top}" fill="none" stroke="#000"/>`);
  for (const t of figure.xTicks)
    parts.push(
      `<line x1="${X(t)}" y1="${bottom}" x2="${X(t)}" y2="${bottom + 5}" stroke="#000"/>` +
        `<text x="${X(t)}" y="${bottom + 20}" text-anchor="middle">${escapeHtml(String(t))}</text>`
    );
  for (const t of figure.yTicks)
    parts.push(
      `<line x1="${margin.left - 5}" y1="${Y(t.value)}" x2="${margin.left}" y2="${Y(t.value)}" stroke="#000"/>` +
        `<text x="${margin.left - 8}" y="${Y(t.value) + 5}" text-anchor="end">${escapeHtml(t.label)}</text>`
    );
  for (const [from, to] of figure.guides ?? [])
    parts.push(`<line x1="${X(from.x)}" y1="${Y(from.y)}" x2="${X(to.x)}" y2="${Y(to.y)}" stroke="#606060" stroke-dasharray="2 3"/>`);
  const perKind = new Map();
  figure.series.forEach((series, index) => {
    const colour = series.colour;
    const style = DashStyles[(perKind.get(series.kind) ?? 0) % DashStyles.length];
    perKind.set(series.kind, (perKind.get(series.kind) ?? 0) + 1);
    const cap = (xHigh - xLow) * 0.008;
    for (const p of series.points) {
      if (!Number.isFinite(p.se)) continue;
      const [x1, x2, yLow1, yHigh1] = [X(p.x - cap), X(p.x + cap), Y(p.y - p.se), Y(p.y + p.se)];
      parts.push(
        `<path d="M${x1},${yLow1}H${x2}M${X(p.x)},${yLow1}V${yHigh1}M${x1},${yHigh1}H${x2}" stroke="${colour}" stroke-width="1.2" fill="none"/>`
      );
    }
    parts.push(polylines(series.line, at, ` stroke="${colour}" stroke-width="2"${style ? ` stroke-dasharray="${style}"` : ""}`));
    for (const p of series.points) parts.push(`<circle cx="${X(p.x)}" cy="${Y(p.y)}" r="4.5" fill="${colour}"/>`);
    const pse = series.pse;
    const pseY = Y(pse?.y ?? 0);
    if (pse && Number.isFinite(pse.low)) {
      const capHeight = Math.abs(Y(0) - Y((yHigh - yLow) * 0.015));
      parts.push(
        `<path d="M${X(pse.low)},${pseY - capHeight}V${pseY + capHeight}M${X(pse.low)},${pseY}H${X(pse.high)}M${X(pse.high)},${pseY - capHeight}V${pseY + capHeight}" stroke="${colour}" stroke-width="2.5" fill="none"/>`
      );
    }
    // The PSE, a white triangle on its line.
    if (pse) {
      const px = X(pse.value);
      parts.push(`<path d="M${px},${pseY - 7}L${px + 7},${pseY + 5}H${px - 7}Z" fill="#fff" stroke="${colour}" stroke-width="2"/>`);
    }
    // The legend, under the plot: the series' line and name, then its PSE
    // or why there is none.
    const legendY = height + 22 * index + 16;
    const after = pse ? ` — ${escapeHtml(pse.label)}` : series.note ? ` — ${escapeHtml(series.note)}` : "";
    parts.push(
      `<line x1="${margin.left}" y1="${legendY - 5}" x2="${margin.left + 28}" y2="${legendY - 5}" stroke="${colour}" stroke-width="2"${style ? ` stroke-dasharray="${style}"` : ""}/>` +
        `<text x="${margin.left + 36}" y="${legendY}" font-size="13">${escapeHtml(series.name)}${after}</text>`
    );
  });
  const fullHeight = height + 22 * figure.series.length + 8;
  parts.push(`<text x="${(margin.left + width - margin.right) / 2}" y="${height - 15}" text-anchor="middle">${escapeHtml(figure.xTitle)}</text>`);
  parts.push(
    `<text x="16" y="${(margin.top + bottom) / 2}" text-anchor="middle" transform="rotate(-90 16 ${(margin.top + bottom) / 2})">${escapeHtml(figure.yTitle)}</text>`
  );
  return `<svg class="mlstim-plot" xmlns="http://www.w3.org/2000/svg" viewBox="0 0 ${width} ${fullHeight}" width="${width}" height="${fullHeight}" font-size="14" font-family="sans-serif">${parts.join("")}</svg>`;
}

// Every figure of the summary, one under the other.
export function plotSvg(summary) {
  return (summary.figures ?? []).map((figure) => figureSvg(figure)).join("");
}

// The PSE lines of the closing text, as the desktop session shows them.
export function pseLinesHtml(summary) {
  return (summary.lines ?? []).map((line) => `<p class="mlstim-pse">${escapeHtml(line)}</p>`).join("");
}
