// Opens pages written by `ruvhost --html` in Debian's headless chromium
// (driven by playwright-core) and prints, as one JSON array, what each page
// shows: its state, the console errors and uncaught exceptions, every
// request that left the page, the cells of its tables, and how the canvas
// looks before and after a drag with the mouse. The checks are made by the
// caller (tests/host/html_page_test.cpp).
// Usage: node check_pages.mjs PAGE.html...   exit status 77: no chromium on PATH
import { existsSync, mkdtempSync, rmSync } from "node:fs";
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
// mean colour, and the share of pixels that differ between the two.
async function compare(decoder, first, second) {
    return decoder.evaluate(
        async ([a, b, bg]) => {
            const pixels = async (base64) => {
                const blob = await (await fetch("data:image/png;base64," + base64)).blob();
                const bitmap = await createImageBitmap(blob);
                const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
                const context = canvas.getContext("2d");
                context.drawImage(bitmap, 0, 0);
                return context.getImageData(0, 0, bitmap.width, bitmap.height).data;
            };
            const [p, q] = [await pixels(a), await pixels(b)];
            const count = p.length / 4;
            let drawn = 0;
            let changed = 0;
            const sum = [0, 0, 0];
            for (let i = 0; i < p.length; i += 4) {
                const off = Math.abs(p[i] - bg[0]) + Math.abs(p[i + 1] - bg[1]) + Math.abs(p[i + 2] - bg[2]);
                if (off > 24) {
                    ++drawn;
                    for (let k = 0; k < 3; ++k) sum[k] += p[i + k];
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
                changed: changed / count,
            };
        },
        [first.toString("base64"), second.toString("base64"), background],
    );
}

async function check(context, decoder, file) {
    const page = await context.newPage();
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
    const before = await canvas.screenshot();
    const box = await canvas.boundingBox();
    const [x, y] = [box.x + box.width / 2, box.y + box.height / 2];
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x + box.width / 5, y + box.height / 12, { steps: 8 });
    await page.mouse.up();
    const after = await canvas.screenshot();
    const pixels = await compare(decoder, before, after);
    await page.close();
    return { file, ...shown, errors, requests, ...pixels };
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
    for (const file of process.argv.slice(2)) results.push(await check(context, decoder, file));
    console.log(JSON.stringify(results));
} finally {
    await context.close();
    rmSync(profile, { recursive: true, force: true });
}
