// Opens pages written by `ruvhost --html` in Debian's headless chromium
// (driven by playwright-core) and prints, as one JSON array, what each page
// shows: its state, the console errors and uncaught exceptions, every
// request that left the page, the cells of its tables, and how the canvas
// looks before and after a drag with the mouse: the share of the canvas
// drawn, the box around what is drawn, and whether any element reaches
// out of the window sideways. The checks are made by the caller
// (tests/host/html_page_test.cpp).
//
// Each page is opened in a window of 900x600 CSS pixels, or of each size
// that --windows lists (WxH,WxH...): then each page gives two entries per
// size, one as opened at that size and one after the window is resized from
// it to the next size of the list (the last to the first). --shots DIR saves
// each entry's picture of the canvas, before the drag, as DIR/N.png (N
// counts the entries from 0).
// Usage: node check_pages.mjs [--windows WxH,...] [--shots DIR] PAGE.html...
// Exit status 77: no chromium on PATH.
import { existsSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { pathToFileURL } from "node:url";
import playwright from "playwright-core";

// The background the viewer clears to, that of ruvhost's previews.
const background = [96, 104, 120];

function findChromium() {
    for (const dir of (process.env.PATH || "").split(path.delimiter)) {
        for (const name of ["chromium", "chromium-browser"]) {
            const candidate = path.join(dir, name);
            if (dir && existsSync(candidate)) return candidate;
        }
    }
    return null;
}

// In a blank page of the same browser: decodes two PNG screenshots and
// gives the share of pixels away from the background in the first, their
// mean colour, the box around them ([left, top, right, bottom] in pixels,
// right and bottom exclusive; null when there are none) with the picture's
// size, and the share of pixels that differ between the two.
async function compare(decoder, first, second) {
    return decoder.evaluate(
        async ([a, b, bg]) => {
            const pixels = async (base64) => {
                const blob = await (await fetch("data:image/png;base64," + base64)).blob();
                const bitmap = await createImageBitmap(blob);
                const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
                const context = canvas.getContext("2d");
                context.drawImage(bitmap, 0, 0);
                return [context.getImageData(0, 0, bitmap.width, bitmap.height).data, bitmap.width, bitmap.height];
            };
            const [[p, width, height], [q]] = [await pixels(a), await pixels(b)];
            const count = p.length / 4;
            let drawn = 0;
            let changed = 0;
            const sum = [0, 0, 0];
            const box = [width, height, 0, 0];
            for (let i = 0; i < p.length; i += 4) {
                const off = Math.abs(p[i] - bg[0]) + Math.abs(p[i + 1] - bg[1]) + Math.abs(p[i + 2] - bg[2]);
                if (off > 24) {
                    ++drawn;
                    for (let k = 0; k < 3; ++k) sum[k] += p[i + k];
                    const [x, y] = [(i / 4) % width, Math.floor(i / 4 / width)];
                    box[0] = Math.min(box[0], x);
                    box[1] = Math.min(box[1], y);
                    box[2] = Math.max(box[2], x + 1);
                    box[3] = Math.max(box[3], y + 1);
                }
                if (q.length === p.length) {
                    const d = Math.abs(p[i] - q[i]) + Math.abs(p[i + 1] - q[i + 1]) + Math.abs(p[i + 2] - q[i + 2]);
                    if (d > 24) ++changed;
                } else {
                    ++changed;
                }
            }
            return {
                drawn: drawn / count,
                meanDrawn: drawn ? sum.map((s) => s / drawn) : null,
                box: drawn ? box : null,
                picture: [width, height],
                changed: changed / count,
            };
        },
        [first.toString("base64"), second.toString("base64"), background],
    );
}

// The page's width against the window's, and every element that reaches
// out of the window sideways (its tag, id and rectangle).
function layout() {
    const wide = [];
    for (const element of document.querySelectorAll("*")) {
        const r = element.getBoundingClientRect();
        if (r.width === 0 && r.height === 0) continue;
        if (r.left < -0.5 || r.right > window.innerWidth + 0.5)
            wide.push(`${element.tagName.toLowerCase()}#${element.id} ${r.left}..${r.right}`);
    }
    const canvas = document.getElementById("canvas").getBoundingClientRect();
    return {
        window: [window.innerWidth, window.innerHeight],
        scrollWidth: document.documentElement.scrollWidth,
        canvas: [canvas.left, canvas.top, canvas.right, canvas.bottom],
        wide,
    };
}

// Lets the page take a new size: its resize handling and the frame drawn
// after it.
async function settle(page) {
    await page.evaluate(
        () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 50)))),
    );
}

// Opens file in a window of size, and then, when resizeTo is given,
// resizes the window to it: one entry for each.
async function check(context, decoder, file, size, resizeTo) {
    const page = await context.newPage();
    await page.setViewportSize({ width: size[0], height: size[1] });
    const errors = [];
    const requests = [];
    page.on("console", (message) => {
        if (message.type() === "error") errors.push("console: " + message.text());
    });
    page.on("pageerror", (error) => errors.push("exception: " + error.message));
    page.on("request", (request) => {
        if (!/^(file|data|blob):/.test(request.url())) requests.push(request.url());
    });
    await page.goto(pathToFileURL(path.resolve(file)).href);
    await page.waitForFunction(() => document.body.dataset.state !== "loading", null, { timeout: 30000 });
    await settle(page);
    const shown = await page.evaluate(() => {
        const rows = (id) =>
            Array.from(document.querySelectorAll(`#${id} tbody tr`), (tr) =>
                Array.from(tr.cells, (td) => td.textContent),
            );
        return {
            state: document.body.dataset.state,
            status: document.getElementById("status").textContent,
            total: document.getElementById("total").textContent,
            meshes: rows("meshes"),
            materials: rows("materials"),
            warnings: Array.from(document.querySelectorAll("#warnings li"), (li) => li.textContent),
        };
    });
    // The status line lies over the canvas: out of the pictures.
    await page.evaluate(() => (document.getElementById("status").style.visibility = "hidden"));
    const canvas = page.locator("#canvas");
    const views = [{ layout: await page.evaluate(layout), before: await canvas.screenshot() }];
    if (resizeTo) {
        await page.setViewportSize({ width: resizeTo[0], height: resizeTo[1] });
        await settle(page);
        views.push({ layout: await page.evaluate(layout), before: await canvas.screenshot(), resizedFrom: size });
    }
    // A drag, in the window as it is last.
    const box = await canvas.boundingBox();
    const [x, y] = [box.x + box.width / 2, box.y + box.height / 2];
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x + box.width / 5, y + box.height / 12, { steps: 8 });
    await page.mouse.up();
    const after = await canvas.screenshot();
    await page.close();
    const entries = [];
    for (const view of views) {
        // The drag's change, of the last picture only.
        const last = view === views[views.length - 1];
        const pixels = await compare(decoder, view.before, last ? after : view.before);
        if (!last) pixels.changed = null;
        entries.push({
            file,
            ...shown,
            errors,
            requests,
            ...view.layout,
            resizedFrom: view.resizedFrom || null,
            ...pixels,
            before: view.before,
        });
    }
    return entries;
}

// The options, then the pages.
const args = process.argv.slice(2);
let windows = null;
let shots = null;
while (args.length && args[0].startsWith("--")) {
    const [option, value] = args.splice(0, 2);
    if (option === "--windows") windows = value.split(",").map((size) => size.split("x").map(Number));
    else if (option === "--shots") shots = value;
    else {
        console.error(`unknown option ${option}`);
        process.exit(2);
    }
}

const chromium = findChromium();
if (!chromium) {
    console.error("no chromium on PATH (Debian: apt-get install chromium)");
    process.exit(77);
}
const profile = mkdtempSync(path.join(tmpdir(), "ruvhost-html-"));
const isRoot = typeof process.geteuid === "function" && process.geteuid() === 0;
const context = await playwright.chromium.launchPersistentContext(profile, {
    executablePath: chromium,
    headless: true,
    viewport: { width: 900, height: 600 },
    // Chromium's sandbox does not start for root.
    chromiumSandbox: !isRoot,
    args: [
        "--disable-gpu",
        "--disable-quic",
        "--no-first-run",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        // WebGL without a GPU: ANGLE on SwiftShader, the software renderer.
        "--use-angle=swiftshader",
        "--enable-unsafe-swiftshader",
    ],
});
try {
    const decoder = await context.newPage();
    const results = [];
    for (const file of args) {
        if (!windows) results.push(...(await check(context, decoder, file, [900, 600], null)));
        for (let i = 0; windows && i < windows.length; ++i)
            results.push(...(await check(context, decoder, file, windows[i], windows[(i + 1) % windows.length])));
    }
    results.forEach((result, i) => {
        if (shots) writeFileSync(path.join(shots, `${i}.png`), result.before);
        delete result.before;
    });
    console.log(JSON.stringify(results));
} finally {
    await context.close();
    rmSync(profile, { recursive: true, force: true });
}
