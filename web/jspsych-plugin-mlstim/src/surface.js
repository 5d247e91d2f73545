// The stimulus surfaces on the screen, one image pixel to one device pixel
// at any browser zoom or screen scale.
//
// A surface is a 400 x 400 canvas whose CSS size is 400 / devicePixelRatio,
// so that its backing store maps onto exactly 400 device pixels, drawn
// without smoothing (image-rendering: pixelated) into an opaque sRGB
// context. The browser snaps a box to device pixels by rounding its edges:
// a canvas whose CSS width is 400 / ratio covers 400 device pixels only when
// its left edge lies on a whole device pixel, so each canvas is placed by
// layout (absolute offsets inside the pair's box, never a CSS transform or a
// fractional translate, which make the compositor resample the image) at a
// whole device pixel, and placed again whenever the ratio or the window
// changes. A ResizeObserver on device-pixel-content-box reports the device
// pixels each canvas really covers; a pair shows its stimuli only while both
// cover exactly 400 x 400 at whole device pixels, and otherwise asks for the
// zoom to be reset.

export const SurfaceSize = 400;

// The gap the desktop session leaves between its two surfaces (24 logical
// pixels), in whole device pixels: what the sidecar records.
export function surfaceGapPx(devicePixelRatio) {
  return Math.round(24 * devicePixelRatio);
}

// What a trial says when it cannot show its stimuli pixel for pixel.
export function notOneToOneMessage(language) {
  return language === "en"
    ? "The stimuli cannot be shown pixel for pixel. Please reset the browser's zoom to 100% (Ctrl+0, or ⌘+0 on a Mac)."
    : "刺激を 1 画素ずつ正確に示せません。ブラウザーの拡大率を 100% に戻してください（Ctrl+0、Mac では ⌘+0）。";
}

// How far a position or a size in device pixels may lie from a whole pixel
// and still be snapped to it: layout keeps them in 1/64 of a CSS pixel.
const Snap = 0.05;

// One canvas and what the browser last reported of it.
export class Surface {
  constructor(document) {
    this.canvas = document.createElement("canvas");
    this.canvas.width = SurfaceSize;
    this.canvas.height = SurfaceSize;
    this.canvas.className = "mlstim-surface";
    Object.assign(this.canvas.style, {
      position: "absolute",
      display: "block",
      imageRendering: "pixelated",
      margin: "0",
      padding: "0",
      border: "0",
      background: "#ffffff",
    });
    this.context = this.canvas.getContext("2d", { alpha: false, colorSpace: "srgb" });
    this.context.imageSmoothingEnabled = false;
    this.devicePixels = null; // [width, height] from the ResizeObserver
  }

  // Puts 400 x 400 x 4 bytes of RGBA (a Uint8ClampedArray), row 0 at the top.
  paint(rgba) {
    const image = new ImageData(rgba, SurfaceSize, SurfaceSize, { colorSpace: "srgb" });
    this.context.putImageData(image, 0, 0);
  }

  clear() {
    this.context.fillStyle = "#ffffff";
    this.context.fillRect(0, 0, SurfaceSize, SurfaceSize);
  }

  // Whether the canvas covers 400 x 400 device pixels starting at a whole
  // device pixel, at the ratio given.
  isOneToOne(devicePixelRatio) {
    if (!this.devicePixels || this.devicePixels[0] !== SurfaceSize || this.devicePixels[1] !== SurfaceSize) return false;
    // The box itself spans 400 device pixels too: a box of 400.5 may be
    // snapped to 400, its image resampled all the same.
    const box = this.canvas.getBoundingClientRect();
    const x = box.left * devicePixelRatio;
    const y = box.top * devicePixelRatio;
    return (
      Math.abs(x - Math.round(x)) < Snap &&
      Math.abs(y - Math.round(y)) < Snap &&
      Math.abs(box.width * devicePixelRatio - SurfaceSize) < Snap &&
      Math.abs(box.height * devicePixelRatio - SurfaceSize) < Snap
    );
  }
}

// Sizes and places surfaces inside box (position: relative), the first at
// the first whole device pixel at or after the box's corner and each next
// one gapPx device pixels to the right of the one before: offsets by layout
// alone. Returns the ratio it placed them for.
export function placeSurfaces(box, surfaces, gapPx) {
  const ratio = window.devicePixelRatio;
  const css = SurfaceSize / ratio;
  box.style.width = `${(surfaces.length * SurfaceSize + (surfaces.length - 1) * gapPx + 1) / ratio}px`;
  box.style.height = `${(SurfaceSize + 1) / ratio}px`;
  const corner = box.getBoundingClientRect();
  const left = Math.ceil(corner.left * ratio - Snap);
  const top = Math.ceil(corner.top * ratio - Snap);
  surfaces.forEach((surface, i) => {
    const x = left + i * (SurfaceSize + gapPx);
    surface.canvas.style.width = `${css}px`;
    surface.canvas.style.height = `${css}px`;
    surface.canvas.style.left = `${(x - corner.left * ratio) / ratio}px`;
    surface.canvas.style.top = `${(top - corner.top * ratio) / ratio}px`;
  });
  return ratio;
}

// The two stimuli side by side with their captions, shown only while both
// are 1:1. show() lays them out; in the frame in which the browser reports
// their device pixels (a ResizeObserver's callback runs after layout and
// before that frame is painted) the pixels are put, so that they appear in
// that very frame: onShown is called then, with shownAt that frame's time
// (the start of a response time). While the pair is not 1:1, the stimuli
// are hidden (shown is false) and the message notOneToOne is shown in their
// place; they come back when the zoom is reset.
export class PairView {
  constructor(container, { left, right, notOneToOne, gapPx } = {}) {
    this.container = container;
    // The pixels are copied out of the module's memory at once: the pair
    // paints them again after a zoom is reset, when the module may have
    // drawn other stimuli or grown its memory.
    this.sides = [left, right].map((side) => ({ ...side, pixels: new Uint8ClampedArray(side?.pixels ?? []) }));
    this.message = notOneToOne ?? notOneToOneMessage(document.documentElement.lang === "en" ? "en" : "ja");
    this.fixedGap = gapPx;
    this.shown = false;
    this.shownAt = null;
    this.devicePixelRatio = window.devicePixelRatio;
    this.onShown = null;
    this.onChange = null; // called with true / false when the pair becomes 1:1 or stops being
    this.closed = false;
    this.frame = null;
    this.frameTime = null;
  }

  get gapPx() {
    return this.fixedGap ?? surfaceGapPx(this.devicePixelRatio);
  }

  show() {
    const document = this.container.ownerDocument;
    this.root = document.createElement("div");
    this.root.className = "mlstim-pair";
    this.captions = document.createElement("div");
    this.captions.className = "mlstim-captions";
    Object.assign(this.captions.style, { display: "flex", justifyContent: "center" });
    this.box = document.createElement("div");
    this.box.className = "mlstim-surfaces";
    Object.assign(this.box.style, { position: "relative", margin: "0 auto", overflow: "visible", visibility: "hidden" });
    this.notice = document.createElement("div");
    this.notice.className = "mlstim-not-one-to-one";
    this.notice.textContent = this.message;
    this.notice.hidden = true;
    this.surfaces = this.sides.map((side) => {
      const surface = new Surface(document);
      const caption = document.createElement("div");
      caption.className = "mlstim-caption";
      caption.textContent = side?.caption ?? "";
      caption.style.textAlign = "center";
      this.captions.append(caption);
      this.box.append(surface.canvas);
      return surface;
    });
    this.root.append(this.captions, this.box, this.notice);
    this.container.append(this.root);

    this.observer = new ResizeObserver((entries) => {
      for (const entry of entries) {
        const surface = this.surfaces.find((s) => s.canvas === entry.target);
        const size = entry.devicePixelContentBoxSize?.[0];
        if (surface && size) surface.devicePixels = [size.inlineSize, size.blockSize];
      }
      this.check();
    });
    for (const surface of this.surfaces) this.observer.observe(surface.canvas, { box: "device-pixel-content-box" });

    // A scroll moves the surfaces by CSS pixels, which need not be whole
    // device pixels: they are placed again as for a resize.
    this.onResize = () => this.place();
    window.addEventListener("resize", this.onResize);
    window.addEventListener("scroll", this.onResize, { passive: true });
    this.place();
  }

  // Places the surfaces for the current ratio, and listens for the next
  // change of ratio (a zoom, or the window moved to another screen).
  place() {
    if (this.closed) return;
    this.devicePixelRatio = window.devicePixelRatio;
    const css = SurfaceSize / this.devicePixelRatio;
    for (const caption of this.captions.children) caption.style.width = `${css}px`;
    this.captions.style.gap = `${this.gapPx / this.devicePixelRatio}px`;
    placeSurfaces(this.box, this.surfaces, this.gapPx);
    this.ratioQuery?.removeEventListener("change", this.onResize);
    this.ratioQuery = window.matchMedia(`(resolution: ${this.devicePixelRatio}dppx)`);
    this.ratioQuery.addEventListener("change", this.onResize);
    // The frame's time, for shownAt; and a move alone reports no new size,
    // so the frame checks as well.
    cancelAnimationFrame(this.frame);
    this.frame = requestAnimationFrame((time) => {
      this.frameTime = time;
      this.check();
    });
  }

  isOneToOne() {
    return (
      !this.closed &&
      window.devicePixelRatio === this.devicePixelRatio &&
      this.surfaces.every((surface) => surface.isOneToOne(this.devicePixelRatio))
    );
  }

  check() {
    if (this.closed) return;
    if (window.devicePixelRatio !== this.devicePixelRatio) {
      this.place();
      return;
    }
    // Not measured yet: the observer's first report decides.
    if (this.surfaces.some((surface) => !surface.devicePixels)) return;
    const exact = this.isOneToOne();
    if (exact && !this.shown) {
      this.notice.hidden = true;
      this.box.style.visibility = "visible";
      this.surfaces.forEach((surface, i) => surface.paint(this.sides[i].pixels));
      this.shown = true;
      // This frame's time, when the frame's own callback noted it.
      const now = performance.now();
      this.shownAt = this.frameTime !== null && now - this.frameTime < 1000 / 60 ? this.frameTime : now;
      this.onChange?.(true);
      this.onShown?.();
    } else if (!exact) {
      const was = this.shown;
      this.shown = false;
      this.surfaces.forEach((surface) => surface.clear());
      this.box.style.visibility = "hidden";
      this.notice.hidden = false;
      if (was) this.onChange?.(false);
    }
  }

  // Puts new pixels on one surface (the comparison drawn again at another
  // length) at once, and keeps them for a repaint after a zoom; with all,
  // the other surface is painted again too (after an interval left both
  // white). Resolves with the time of the frame that shows them, from which
  // a response to them is timed.
  update(index, pixels, all = false) {
    // Into the side's own copy: a new one would cost milliseconds a key.
    const own = this.sides[index].pixels;
    if (own.length === pixels.length) own.set(pixels);
    else this.sides[index].pixels = new Uint8ClampedArray(pixels);
    if (this.shown) {
      this.surfaces.forEach((surface, i) => {
        if (all || i === index) surface.paint(this.sides[i].pixels);
      });
    }
    return new Promise((resolve) => requestAnimationFrame(resolve));
  }

  close() {
    this.closed = true;
    this.shown = false;
    cancelAnimationFrame(this.frame);
    this.observer?.disconnect();
    window.removeEventListener("resize", this.onResize);
    window.removeEventListener("scroll", this.onResize);
    this.ratioQuery?.removeEventListener("change", this.onResize);
    this.root?.remove();
  }
}
