"""What the page costs, in headless Chromium from disk, beside the bare module in Node.

Usage: page_bench.py PAGE MODULE LOADER [RUNS]. Prints the page's size, the time from opening
it to ready, and the time from a choice of 1 and of 128 banks until every link is ready; then
the module's own conversion of the same banks, the floor; the time from a key to its note's
first block, and what a block of 8 notes costs the audio worklet; then a choice of 5,000
sources: the time to every link and to the zip's, the longest task on the way, and the JavaScript heap; and
their list of every voice: the time to it, from a keystroke in its search box to the list drawn,
and from an arrow key to the next voice's note.
Last, in Chromium, WebKit and Firefox alike (bench/playing_bench.js): the time from the page's
first gesture to its first sound, from a key to its sound, and what is left after 10 notes and
after 10,000. Never part of the tests.
"""
import gzip
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "web" / "tests"))
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402
from page_cases import start_pulseaudio  # noqa: E402

ARGS = sys.argv[1:]
PAGE, MODULE, LOADER = (Path(p).resolve() for p in sys.argv[1:4])
RUNS = int(sys.argv[4]) if len(sys.argv) > 4 else 9

sys.argv = [sys.argv[0], str(PAGE), "-", "-", "-"]
import page_test  # noqa: E402  (its browser, started as the tests start it)

NODE_FLOOR = r"""
const fs = require("fs");
const [loader, module, folder, runs] = process.argv.slice(1);
require(loader).load(fs.readFileSync(module)).then((c) => {
  const banks = fs.readdirSync(folder).sort().map((n) => [n, fs.readFileSync(folder + "/" + n)]);
  const times = (count) => {
    const all = [];
    for (let r = 0; r < runs; ++r) {
      const start = performance.now();
      for (const [name, bytes] of banks.slice(0, count)) c.convert(bytes, name);
      all.push(performance.now() - start);
    }
    return all.sort((a, b) => a - b)[Math.floor(all.length / 2)];
  };
  console.log(JSON.stringify({ one: times(1), all: times(banks.length) }));
});
"""


# In the page: a worklet of the page's own script, the module and the demo's first bank in it,
# 8 notes keyed, then 2,000 blocks rendered back to back in the worklet, timed around the
# reply; the median of RUNS rounds, in milliseconds a block.
WORKLET_BLOCKS = r"""
const [runs, done] = arguments;
const script = [...document.scripts].map((s) => s.textContent).join("\n");
const worklet = script.match(/fmb2fxbPlayer\(converter, moduleBytes, "([A-Za-z0-9+\/=]+)"/)[1];
const bytes = Uint8Array.from(atob(script.match(/atob\("([A-Za-z0-9+\/=]+)"\)/)[1]),
                              (c) => c.charCodeAt(0));
(async () => {
  const context = new AudioContext({ sampleRate: 3579545 / 64 });
  await context.audioWorklet.addModule("data:text/javascript;base64," + worklet);
  const node = new AudioWorkletNode(context, "fmb2fxb-player",
                                    { numberOfInputs: 0, outputChannelCount: [2] });
  const bank = new Uint8Array(6152);
  for (let v = 0; v < 8; ++v) {  // every algorithm, every operator sounding at full
    const record = bank.subarray(8 + 48 * v, 56 + 48 * v);
    [0, 1, 2, 3].forEach((p) => { record[8 + p] = 0x31 + p; record[16 + p] = 31; record[28 + p] = 0x46; });
    record[32] = (5 << 3) | v;
    record[33] = 3 << 6;
  }
  node.port.postMessage({ module: bytes });
  node.port.postMessage({ bank });
  for (let v = 0; v < 8; ++v) node.port.postMessage({ on: [v, 48 + 3 * v] });
  const times = [];
  for (let r = 0; r < runs; ++r) {
    const start = performance.now();
    await new Promise((resolve) => {
      node.port.onmessage = ({ data }) => { if (data.measured) resolve(); };
      node.port.postMessage({ measure: 2000 });
    });
    times.push((performance.now() - start) / 2000);
  }
  await context.close();
  done(times.sort((a, b) => a - b)[Math.floor(times.length / 2)]);
})();
"""


HERE = Path(__file__).resolve().parent
PLAYING = (HERE / "playing_bench.js").read_text(encoding="utf-8")


def in_page(function, *args):
    """A script that runs `function` of bench/playing_bench.js and hands back its result."""
    return ("const done = arguments[arguments.length - 1];\n"
            "const bench = (function () {\n%s\nreturn { armInPage, playingInPage };\n})();\n"
            "Promise.resolve(bench.%s(...arguments)).then(done, (e) => done({ error: String(e) }));"
            % (PLAYING, function))


def playing_bank():
    """Voice 0: operator 4 alone at full level, attack 31, release 15 (silent within
    milliseconds of its note off); operators 1 to 3 never rise."""
    from page_cases import QUIET_OP, bank_of, record
    return bank_of(record("BENCH", [QUIET_OP] * 3 + [(31, 0, 15, 1)]))


def playing_figures(work):
    """{engine: figures or a reason}: the page with the tests' tap, played in each engine."""
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    page = PAGE.read_text(encoding="utf-8")
    at = page.index("<script>")
    tap = (HERE.parent / "web" / "tests" / "test_tap.js").read_text(encoding="utf-8")
    copy = work / "played.html"
    copy.write_text(page[:at] + "<script>%s</script>\n" % tap + page[at:], encoding="utf-8")
    bank = work / "bench.fmb"
    bank.write_bytes(playing_bank())
    figures = {}

    def selenium_run(browser):
        try:
            return measure_playing(browser, copy, bank, RUNS)
        finally:
            browser.quit()

    options = webdriver.ChromeOptions()
    options.binary_location = page_test.CHROMIUM
    for flag in ("--headless=new", "--disable-gpu", "--no-first-run", "--enable-precise-memory-info",
                 "--js-flags=--expose-gc"):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    figures["Chromium"] = selenium_run(webdriver.Chrome(service=Service(page_test.CHROMEDRIVER),
                                                        options=options))
    if shutil.which("xvfb-run") and shutil.which("pulseaudio") and \
            os.path.exists("/usr/bin/WebKitWebDriver"):
        result = subprocess.run(
            ["xvfb-run", "-a", sys.executable, __file__, "--webkit", str(copy), str(bank), str(RUNS)],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=False)
        figures["WebKit"] = json.loads(result.stdout.decode().strip().splitlines()[-1]) \
            if result.returncode == 0 else "did not run"
    else:
        figures["WebKit"] = "WebKitWebDriver, xvfb-run or pulseaudio is missing"
    modules = PAGE.parent / "npm-engines" / "node_modules"
    if os.path.exists("/usr/bin/firefox-esr") and shutil.which("pulseaudio") and modules.exists():
        result = subprocess.run(["node", str(HERE / "page_firefox.js"), str(copy), str(bank), str(RUNS)],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=False,
                                env={**os.environ, "NODE_PATH": str(modules)})
        figures["Firefox"] = json.loads(result.stdout.decode().strip().splitlines()[-1]) \
            if result.returncode == 0 else "did not run"
    else:
        figures["Firefox"] = "Firefox ESR, pulseaudio or puppeteer-core is missing"
    return figures


def measure_playing(browser, copy, bank, runs):
    """The playing figures of the page copy `copy` in a selenium `browser`, bank file `bank`."""
    browser.set_script_timeout(600)
    browser.get(Path(copy).as_uri())
    WebDriverWait(browser, 20).until(lambda b: b.execute_script(
        "return document.getElementById('status').textContent") == "Ready.")
    browser.find_element(By.ID, "sources").send_keys(str(bank))
    WebDriverWait(browser, 20).until(lambda b: b.execute_script(
        "return document.getElementById('status').textContent").startswith("1 file"))
    browser.execute_async_script(in_page("armInPage"))
    WebDriverWait(browser, 20).until(lambda b: b.find_elements(
        By.CSS_SELECTOR, "#results td.actions button"))
    # The page's first gesture, a real click, as browsers require for sound.
    browser.find_element(By.CSS_SELECTOR, "#results td.actions button").click()
    return browser.execute_async_script(in_page("playingInPage"), int(runs))


def webkit_figures(copy, bank, runs):
    """In WebKit, under the display xvfb-run gives: prints the figures as JSON."""
    from selenium import webdriver
    options = webdriver.WebKitGTKOptions()
    options.binary_location = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"
    options.add_argument("--automation")
    folder = tempfile.mkdtemp()
    pulse, sound = start_pulseaudio(folder)
    os.environ.update(sound)
    browser = webdriver.WebKitGTK(executable_path="/usr/bin/WebKitWebDriver", options=options)
    try:
        print(json.dumps(measure_playing(browser, copy, bank, runs)))
    finally:
        browser.quit()
        pulse.kill()
        pulse.wait()
        shutil.rmtree(folder)


# In the page, after 5,000 banks were shown: the time from a keystroke in the search box to the
# list drawn (the frame after it), for words found often, rarely and never; and from an arrow
# key in the list to the next voice's note posted to the worklet (the driver's click on the
# first voice having started the sound).
LIST_FIGURES = """
const [runs, done] = arguments;
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
(async () => {
  const marks = (name) => performance.getEntriesByName(name)[0].startTime;
  const shown = marks("fmb2fxb-listed") - marks("fmb2fxb-choice");
  const search = document.getElementById("search");
  const searches = [];
  for (let run = 0; run < runs; ++run) {
    for (const text of ["a", "ab", "b0001", "zzzzzz", ""]) {
      const start = performance.now();
      search.value = text;
      search.dispatchEvent(new Event("input", { bubbles: true }));
      await frame();
      searches.push(performance.now() - start);
    }
  }
  const box = document.getElementById("voices");
  let posted = 0;
  const post = MessagePort.prototype.postMessage;
  MessagePort.prototype.postMessage = function (message, ...rest) {
    if (message && message.on) posted = performance.now();
    return post.call(this, message, ...rest);
  };
  await new Promise((resolve) => setTimeout(resolve, 1500));
  const arrows = [];
  for (let run = 0; run < runs; ++run) {
    posted = 0;
    const start = performance.now();
    box.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowDown", bubbles: true }));
    for (let waited = 0; posted === 0 && waited < 2000; waited += 1) await new Promise((r) => setTimeout(r, 1));
    arrows.push(posted - start);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  done({ shown, search: median(searches), searches, arrow: median(arrows),
         options: box.querySelectorAll("[role=option]").length,
         total: Number(document.getElementById("voice-count").textContent.split(" of ")[1].split(" ")[0].replace(/,/g, "")),
         heap: performance.memory.usedJSHeapSize });
})();
"""


def median_ms(values):
    return statistics.median(values)


def main():
    work = Path(tempfile.mkdtemp())
    for i in range(128):
        (work / ("bank%03d.fmb" % i)).write_bytes(os.urandom(6152))
    names = sorted(p.name for p in work.iterdir())
    browser = page_test.start_browser()
    try:
        ready = []
        for _ in range(RUNS):
            browser.get(PAGE.as_uri())
            WebDriverWait(browser, 20).until(lambda b: b.execute_script(
                "return performance.getEntriesByName('fmb2fxb-ready').length"))
            ready.append(browser.execute_script(
                "return performance.getEntriesByName('fmb2fxb-ready')[0].startTime"))

        def conversion(count):
            times = []
            for _ in range(RUNS):
                browser.get(PAGE.as_uri())
                status = browser.find_element(By.ID, "status")
                WebDriverWait(browser, 20).until(lambda _: status.text == "Ready.")
                browser.find_element(By.ID, "sources").send_keys(
                    "\n".join(str(work / n) for n in names[:count]))
                WebDriverWait(browser, 60).until(lambda b: b.execute_script(
                    "return performance.getEntriesByName('fmb2fxb-conversion').length"))
                times.append(browser.execute_script(
                    "return performance.getEntriesByName('fmb2fxb-conversion')[0].duration"))
            return median_ms(times)

        one, many = conversion(1), conversion(128)

        # What a block of 128 frames with 8 notes costs the worklet, rendered there back to back.
        browser.get(PAGE.as_uri())
        status = browser.find_element(By.ID, "status")
        WebDriverWait(browser, 20).until(lambda _: status.text == "Ready.")
        block = browser.execute_async_script(WORKLET_BLOCKS, RUNS)

        # 5,000 sources: the longest task on the way is what freezes the page, if anything.
        big = Path(tempfile.mkdtemp())
        for i in range(5000):
            (big / ("b%04d.fmb" % i)).write_bytes(os.urandom(6152))
        browser.get(PAGE.as_uri())
        status = browser.find_element(By.ID, "status")
        WebDriverWait(browser, 20).until(lambda _: status.text == "Ready.")
        browser.execute_script(
            "window.tasks = []; new PerformanceObserver((list) => { for (const e of "
            "list.getEntries()) window.tasks.push([e.startTime, e.duration]); })"
            ".observe({ type: 'longtask' });")
        browser.find_element(By.ID, "sources").send_keys(
            "\n".join(str(p) for p in sorted(big.iterdir())))
        WebDriverWait(browser, 300).until(lambda b: b.execute_script(
            "return performance.getEntriesByName('fmb2fxb-conversion').length"))
        WebDriverWait(browser, 300).until(lambda b: b.execute_script(
            "return performance.getEntriesByName('fmb2fxb-zipped').length"))
        # The browser takes the 5,000 files in one task of its own, which ends by handing them to
        # the page: tasks that start after that hand-over are the page's.
        five_thousand = browser.execute_script(
            "const choice = performance.getEntriesByName('fmb2fxb-choice')[0].startTime;"
            "const ends = window.tasks.filter(([start, length]) => start <= choice && "
            "  start + length >= choice);"
            "const own = window.tasks.filter(([start]) => start > choice);"
            "return [performance.getEntriesByName('fmb2fxb-conversion')[0].duration, "
            "Math.max(0, ...own.map(([, length]) => length)), "
            "Math.max(0, ...ends.map(([, length]) => length)), "
            "performance.memory.usedJSHeapSize, "
            "performance.getEntriesByName('fmb2fxb-zipped')[0].startTime - "
            "performance.getEntriesByName('fmb2fxb-choice')[0].startTime]")
        WebDriverWait(browser, 300).until(lambda b: b.execute_script(
            "return performance.getEntriesByName('fmb2fxb-listed').length"))
        # The page's first gesture, a real click on the list's first voice, starts the sound.
        browser.find_element(By.CSS_SELECTOR, "#voices [role=option]").click()
        listed = browser.execute_async_script(LIST_FIGURES, RUNS)
    finally:
        browser.quit()
    floor = json.loads(subprocess.run(
        ["node", "-e", NODE_FLOOR, str(LOADER), str(MODULE), str(work), str(RUNS)],
        check=True, stdout=subprocess.PIPE).stdout)
    page = PAGE.read_bytes()
    print("page: %d bytes, %d gzipped (-9); module %d bytes" % (
        len(page), len(gzip.compress(page, 9, mtime=0)), MODULE.stat().st_size))
    print("medians of %d runs, headless Chromium from file://" % RUNS)
    print("%-34s %10s %14s" % ("", "page", "module (Node)"))
    print("%-34s %8.1f ms %14s" % ("opened to ready", median_ms(ready), "-"))
    print("%-34s %8.1f ms %11.2f ms" % ("1 bank: choice to links", one, floor["one"]))
    print("%-34s %8.1f ms %11.2f ms" % ("128 banks: choice to links", many, floor["all"]))
    print("a block of 128 frames with 8 notes in the worklet: %.4f ms, against %.2f ms that it "
          "lasts at 48 kHz (%.2f ms at the engine's rate)"
          % (block, 128e3 / 48000, 128e3 / (3579545 / 64)))
    total, longest, chooser, heap, zipped = five_thousand
    print("5,000 sources: choice to every bank's link %.2f s, to the zip's %.2f s; the page's longest "
          "task %.0f ms (the browser's own task taking the files %.0f ms); JavaScript heap %.0f MB"
          % (total / 1000, zipped / 1000, longest, chooser, heap / 1e6))
    print("5,000 sources' list of every voice (%s voices): shown %.2f s after the choice; "
          "a keystroke in the search box to the list drawn %.1f ms (median of %d "
          "searches, the slowest %.1f ms); an arrow key to the next voice's note sent to the "
          "worklet %.1f ms; %d options in the document; JavaScript heap %.0f MB"
          % (f"{listed['total']:,}", listed["shown"] / 1000, listed["search"], len(listed["searches"]),
             max(listed["searches"]), listed["arrow"], listed["options"], listed["heap"] / 1e6))
    print("playing, the page's own sound measured at its output (medians of %d keys):" % RUNS)
    for engine, figures in playing_figures(work).items():
        if isinstance(figures, str) or "error" in figures:
            print("  %-8s not measured: %s" % (engine, figures))
            continue
        heap = lambda state: "" if state["heap"] is None else ", JavaScript heap %.2f MB" % (
            state["heap"] / 1e6)
        print("  %-8s first gesture to sound %.0f ms; a key to sound %.1f ms" % (
            engine, figures["firstSound"], figures["keyToSound"]))
        for count, state in (("10", figures["after10"]), ("10,000", figures["after10000"])):
            print("  %-8s after %s notes: %d elements, %d marks, measures and loads%s" % (
                "", count, state["nodes"], state["entries"], heap(state)))


if __name__ == "__main__":
    if ARGS[0] == "--webkit":
        webkit_figures(*ARGS[1:])
    else:
        main()
