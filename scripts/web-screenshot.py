#!/usr/bin/python3
"""Pictures of the web page as a skin author sees it after choosing a few
skin files: two installers made, a name Windows does not allow, a file too
large. Headless Chromium, the page opened from disk, 1000 pixels wide, the
whole page: OUT.png in the light colour scheme, and beside it OUT-dark.png
in the dark one.

    web-screenshot.py PAGE WORK_DIR OUT.png   (Debian's /usr/bin/python3, which has selenium)
"""
import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "web"))
import pagedriver  # noqa: E402

# The files chosen: name, size in bytes (the large one sparse).
SKINS = [
    ("Winter.ovs", 48_213),
    ("Aurora Night.ovs", 2_310_447),
    ("Summer?.ovs", 30_000),
    ("Everything.ovs", 1_610_612_736),
]


def main(argv):
    if len(argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    page, work, out = argv[1:]
    skins = os.path.join(work, "skins")
    os.makedirs(skins, exist_ok=True)
    paths = []
    for name, size in SKINS:
        path = os.path.join(skins, name)
        with open(path, "wb") as f:
            if size > 64 << 20:
                f.truncate(size)
            else:
                f.write(random.Random(name).randbytes(size))
        paths.append(path)
    dark = os.path.splitext(out)[0] + "-dark.png"
    with pagedriver.Page(pagedriver.page_url(page), os.path.join(work, "downloads")) as browser:
        browser.view(1000)
        browser.pick(paths)
        browser.wait_results(len(paths))
        browser.script("document.activeElement.blur()")
        height = browser.script("return document.documentElement.scrollHeight")
        for scheme, picture in (("light", out), ("dark", dark)):
            browser.view(1000, scheme, height)
            browser.driver.save_screenshot(picture)
            print(os.path.abspath(picture))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
