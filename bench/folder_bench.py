"""A folder of banks, the page against its floor (bench/floor_page.html), both built from this
checkout, in headless Chromium from disk: at each size (500, 2,000 and 5,000 banks unless
given), ROUNDS rounds taken in turns, page then floor, each opened afresh and given the whole
folder through its file input. Prints, as medians, the time from the choice to every bank's
link, to the zip, and to the list of every voice searchable, each with its ratio to the floor;
the page's longest task on the way (the browser's own task that hands the files over left
out), the median of the rounds' and the longest of all; and the JavaScript heap once listed,
after full collections.
Then the same at the largest size in Firefox ESR, where puppeteer-core can drive it (no
longest task or heap there: Firefox gives a page neither). Never part of the tests.

Usage: folder_bench.py PAGE MODULE [ROUNDS] [SIZES...]  (bash bench/folder.sh [ROUNDS] [SIZES...])
"""
import base64
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent
sys.path.insert(0, str(ROOT / "web" / "tests"))
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

PAGE, MODULE = (Path(p).resolve() for p in sys.argv[1:3])
ROUNDS = int(sys.argv[3]) if len(sys.argv) > 3 else 5
SIZES = [int(n) for n in sys.argv[4:]] or [500, 2000, 5000]

sys.argv = [sys.argv[0], str(PAGE), "-", "-", "-"]
import page_test  # noqa: E402  (its browser, started as the tests start it)

# The marks each page leaves: the choice, every link, the zip, the list searchable.
MARKS = {"page": ["fmb2fxb-choice", "fmb2fxb-conversion", "fmb2fxb-zipped", "fmb2fxb-listed"],
         "floor": ["floor-choice", "floor-links", "floor-zipped", "floor-listed"]}

# In a page: the long tasks from now on, kept for the run to read.
WATCH_TASKS = ("window.tasks = []; if (PerformanceObserver.supportedEntryTypes.includes('longtask')) "
               "new PerformanceObserver((list) => { for (const e of list.getEntries()) "
               "window.tasks.push([e.startTime, e.duration]); }).observe({ type: 'longtask' });")

# The run's figures, once its last mark is there: ms from the choice to each mark; the longest
# task that starts after the choice (the browser's own task that hands the files over ends by
# handing them to the page); the heap after full collections, where the browser tells it.
FIGURES = """
const [choice, ...marks] = arguments[0];
// A mark a page does not leave is taken as the one before it: a page that offers its zip with
// its links (as this page once did) has it ready with them.
const at = (name) => { const e = performance.getEntriesByName(name)[0];
                       return e ? e.startTime + (e.duration || 0) : null; };
const start = at(choice);
const times = [];
for (const name of marks) times.push((at(name) ?? start + times[times.length - 1]) - start);
const own = (window.tasks || []).filter(([begins]) => begins > start);
// Collected three times over: one collection leaves the buffers it freed counted.
if (window.gc) for (let n = 0; n < 3; ++n) window.gc();
return { times,
         longest: Math.max(0, ...own.map(([, length]) => length)),
         heap: performance.memory ? performance.memory.usedJSHeapSize : null };
"""


def floor_page(work):
    """The floor page, its markers filled with the scripts it needs and the module."""
    read = lambda path: Path(path).read_text(encoding="utf-8")
    fflate = ROOT / "build-web" / "npm" / "node_modules" / "fflate" / "umd" / "index.js"
    scripts = "\n".join(read(p) for p in [fflate, ROOT / "web/model/record.js", ROOT / "web/module/fmb2fxb.js",
                                          ROOT / "web/model/likeness.js", ROOT / "web/model/voice_index.js"])
    page = read(HERE / "floor_page.html").replace("/*@SCRIPTS@*/", scripts.replace("</script", "<\\/script"))
    page = page.replace("/*@MODULE@*/", base64.b64encode(MODULE.read_bytes()).decode())
    path = work / "floor.html"
    path.write_text(page, encoding="utf-8")
    return path


def run(browser, page, kind, files):
    """One round: `page` opened afresh, `files` chosen, its figures once listed."""
    browser.get(page.as_uri())
    WebDriverWait(browser, 30).until(lambda b: b.execute_script(
        "return document.getElementById('status').textContent") == "Ready.")
    # The page before it in this tab left its garbage in the same heap: collected first, so
    # that neither page pays for the other's.
    browser.execute_script("if (window.gc) for (let n = 0; n < 3; ++n) window.gc();")
    browser.execute_script(WATCH_TASKS)
    browser.find_element(By.ID, "sources").send_keys("\n".join(str(f) for f in files))
    # Listed, and its zip offered: the page makes its zip beside the list, and may end it later.
    WebDriverWait(browser, 600, poll_frequency=0.2).until(lambda b: b.execute_script(
        "return performance.getEntriesByName(arguments[0]).length > 0 && "
        "document.querySelector('#zip a, #links a[download=\"banks.zip\"]') !== null", MARKS[kind][-1]))
    return browser.execute_script(FIGURES, MARKS[kind])


def firefox(page, floor, files):
    """The largest folder in Firefox ESR, page and floor in turns: {kind: [times]} or a reason."""
    modules = PAGE.parent / "npm-engines" / "node_modules"
    if not (os.path.exists("/usr/bin/firefox-esr") and modules.exists()):
        return "Firefox ESR or puppeteer-core is missing"
    listing = Path(tempfile.mkdtemp()) / "files.json"
    listing.write_text(json.dumps([str(f) for f in files]))
    result = subprocess.run(["node", str(HERE / "folder_firefox.js"), str(page), str(floor), str(listing),
                             str(ROUNDS), json.dumps(MARKS)], stdout=subprocess.PIPE, check=False,
                            env={**os.environ, "NODE_PATH": str(modules)})
    shutil.rmtree(listing.parent)
    return json.loads(result.stdout.decode().strip().splitlines()[-1]) if result.returncode == 0 \
        else "did not run"


def main():
    work = Path(tempfile.mkdtemp())
    folder = work / "banks"
    folder.mkdir()
    largest = max(SIZES)
    files = [folder / ("bank%05d.fmb" % i) for i in range(largest)]
    for f in files:
        f.write_bytes(os.urandom(6152))
    floor = floor_page(work)
    # No back-forward cache: a page opened before would stay in the heap measured.
    browser = page_test.start_browser(flags=("--enable-precise-memory-info", "--js-flags=--expose-gc",
                                             "--disable-features=BackForwardCache"))
    print("a folder of banks of random bytes: the page against its floor, medians of %d rounds "
          "in turns, headless Chromium from file://" % ROUNDS)
    print("%7s  %-26s %-26s %-26s %-16s %s" % ("banks", "every link: page / floor", "the zip",
                                               "the list searchable", "longest task", "heap"))
    try:
        for size in SIZES:
            rounds = {"page": [], "floor": []}
            for _ in range(ROUNDS):
                for kind, path in (("page", PAGE), ("floor", floor)):
                    rounds[kind].append(run(browser, path, kind, files[:size]))
            median = lambda kind, i: statistics.median(r["times"][i] for r in rounds[kind])
            cells = ["%.2f / %.2f s (%.1fx)" % (median("page", i) / 1000, median("floor", i) / 1000,
                                                  median("page", i) / median("floor", i)) for i in range(3)]
            longests = [r["longest"] for r in rounds["page"]]
            heap = statistics.median(r["heap"] for r in rounds["page"]) / 1e6
            longest = "%.0f / %.0f ms" % (statistics.median(longests), max(longests))
            print("%7s  %-26s %-26s %-26s %-16s %.0f MB" % (f"{size:,}", *cells, longest, heap))
    finally:
        browser.quit()
    figures = firefox(PAGE, floor, files)
    if isinstance(figures, str):
        print("Firefox ESR: not measured: %s" % figures)
    else:
        cells = ["%.2f / %.2f s (%.1fx)" % (figures["page"][i] / 1000, figures["floor"][i] / 1000,
                                              figures["page"][i] / figures["floor"][i]) for i in range(3)]
        print("%7s  %-26s %-26s %-26s (Firefox ESR)" % (f"{largest:,}", *cells))
    shutil.rmtree(work)


if __name__ == "__main__":
    main()
