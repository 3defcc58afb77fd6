"""What browsing thousands of banks costs the page, in headless Chromium from disk: with BANKS
sources listed (5,000 unless given), the JavaScript heap before and after one voice of each
of STEPS banks is chosen in the list of every voice (the bank filter set to each in turn, then
Home), what that adds a bank; "More like this" on RANKINGS voices, each timed from its click to
the ranked list drawn (the frame after it was filled), with the longest task on the way; then
the time one bank's Remove takes, and "Remove all"'s, each timed around its click, the list and
the player settled in the same task. The heap is measured after a full garbage collection.
Never part of the tests.

Usage: browse_bench.py PAGE [BANKS] [STEPS] [RANKINGS]  (bash bench/browse.sh [BANKS] [STEPS] [RANKINGS])
"""
import os
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "web" / "tests"))
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

PAGE = Path(sys.argv[1]).resolve()
BANKS = int(sys.argv[2]) if len(sys.argv) > 2 else 5000
STEPS = int(sys.argv[3]) if len(sys.argv) > 3 else 1000
RANKINGS = int(sys.argv[4]) if len(sys.argv) > 4 else 5

sys.argv = [sys.argv[0], str(PAGE), "-", "-", "-"]
import page_test  # noqa: E402  (its browser, started as the tests start it)

STEPPING = """
const [steps, done] = arguments;
const heap = () => { window.gc(); return performance.memory.usedJSHeapSize; };
const box = document.getElementById("voices");
const bank = document.getElementById("list-bank");
bank.focus();  // as a user reaches it: it lists every bank from then on
(async () => {
  const before = heap();
  for (let at = 0; at < steps; ++at) {
    bank.value = String(at);
    bank.dispatchEvent(new Event("change", { bubbles: true }));
    box.dispatchEvent(new KeyboardEvent("keydown", { key: "Home", bubbles: true }));
    if (at % 50 === 0) await new Promise((resolve) => setTimeout(resolve, 0));
  }
  bank.value = "";
  bank.dispatchEvent(new Event("change", { bubbles: true }));
  done([before, heap()]);
})();
"""

# "More like this" on voices spread over the list, one after another: for each, the ms from
# the click to the frame after the ranked list was filled, and the longest task meanwhile.
RANKING = """
const [rankings, done] = arguments;
const box = document.getElementById("voices");
const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
const tasks = [];
new PerformanceObserver((list) => { for (const e of list.getEntries()) tasks.push([e.startTime, e.duration]); })
  .observe({ type: "longtask" });
(async () => {
  const times = [];
  let longest = 0;
  for (let n = 0; n < rankings; ++n) {
    document.getElementById("back-to-list").click();
    await frame();
    box.focus();
    box.dispatchEvent(new KeyboardEvent("keydown", { key: "Home", bubbles: true }));
    for (let step = 0; step < n * 7; ++step) {
      box.dispatchEvent(new KeyboardEvent("keydown", { key: "PageDown", bubbles: true }));
    }
    await frame();
    const marks = performance.getEntriesByName("fmb2fxb-ranked").length;
    const start = performance.now();
    document.getElementById("more-like-this").click();
    while (performance.getEntriesByName("fmb2fxb-ranked").length === marks) await frame();
    await frame();
    times.push(performance.now() - start);
    await new Promise((resolve) => setTimeout(resolve, 100));  // the observer's entries in
    longest = Math.max(longest, ...tasks.filter(([at]) => at >= start).map(([, d]) => d));
  }
  document.getElementById("back-to-list").click();
  done([times, longest]);
})();
"""

REMOVING = """
const timed = (button) => { const start = performance.now(); button.click(); return performance.now() - start; };
// The first banks' items are made at once, the rest as they come into view: one of those.
const made = document.querySelectorAll("#results > li button.remove");
const one = timed(made[made.length - 1]);
const all = timed(document.getElementById("remove-all"));
return [one, all, document.querySelectorAll("#results > li").length];
"""


def main():
    folder = Path(tempfile.mkdtemp())
    for i in range(BANKS):
        (folder / ("b%04d.fmb" % i)).write_bytes(os.urandom(6152))
    browser = page_test.start_browser(flags=("--js-flags=--expose-gc", "--enable-precise-memory-info"))
    try:
        browser.get(PAGE.as_uri())
        status = browser.find_element(By.ID, "status")
        WebDriverWait(browser, 20).until(lambda _: status.text == "Ready.")
        browser.find_element(By.ID, "sources").send_keys("\n".join(str(p) for p in sorted(folder.iterdir())))
        WebDriverWait(browser, 600).until(lambda b: b.execute_script(
            "return performance.getEntriesByName('fmb2fxb-listed').length"))
        browser.set_script_timeout(600)
        before, after = browser.execute_async_script(STEPPING, min(STEPS, BANKS))
        times, longest = browser.execute_async_script(RANKING, RANKINGS)
        one, everything, left = browser.execute_script(REMOVING)
    finally:
        browser.quit()
    steps = min(STEPS, BANKS)
    print("%d banks listed: JavaScript heap %.1f MB; after a voice of each of %d banks chosen "
          "%.1f MB, %.2f KB a bank" % (BANKS, before / 1e6, steps, after / 1e6,
                                       (after - before) / steps / 1e3))
    times.sort()
    print("More like this on %d voices of %d: %.0f ms median, %.0f ms the slowest, from the click "
          "to the ranked list drawn; %s" % (
              len(times), BANKS * 128, times[len(times) // 2], times[-1],
              "longest task %.0f ms" % longest if longest else "no task over 50 ms"))
    print("one bank's Remove %.1f ms; Remove all %.1f ms (%d banks left)" % (one, everything, left))


if __name__ == "__main__":
    main()
