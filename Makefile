# Entry points. Each does its own set-up first (installing missing packages
# needs root). Builds go to build/native and build/win32 (CMake presets).

SHELL := /bin/bash
.DEFAULT_GOAL := help

WIN32_BUILD := build/win32
SAMPLE_SKIN := samples/Winter.ovs

SKINPACK := build/native/skinpack/skinpack
WEB_BUILD := build/web
WEB_PAGE := $(WEB_BUILD)/site/index.html

.PHONY: help setup native native-asan win32 web demo test skinpack installer dist release-check bench bench-skinpack bench-install bench-web screenshots screenshot-web clean

help:
	@echo "make demo       build the installer for the sample skin and run it against a stand-in host under Wine"
	@echo "make test       run every test: native unit tests, the web page in Chromium and the npm package in Node, then the installer's tests under Wine"
	@echo "make skinpack   build skinpack, the skin author's tool (prints its path last)"
	@echo "make installer SKIN=<file> OUT=<dir>   write the installer for a skin file (prints its path last)"
	@echo "make web        the web page that makes installers in the browser, and the npm package, into build/web (prints the page's path last)"
	@echo "make dist       skinpack's release packages into dist/: Windows zip, Linux tarball, Debian package, npm package, the web page's zip (prints their paths last)"
	@echo "make bench      the benchmarks: prints their tables in markdown"
	@echo "make screenshots   take the pictures of the message boxes in docs/ again (Xvfb, Wine's X11 driver)"
	@echo "make screenshot-web   take the picture of the web page in docs/ again (headless Chromium)"

setup:
	@scripts/setup.sh

# skinpack, built natively, carries the installer stub that the win32 build makes.
native: setup win32
	cmake --preset native
	cmake --build --preset native -j2

native-asan: setup win32
	cmake --preset native-asan
	cmake --build --preset native-asan -j2

win32: setup
	cmake --preset win32
	cmake --build --preset win32 -j2

# The web page (build/web/site) and the npm package (build/web/npm):
# skinpack's packing core in WebAssembly, carrying the installer stub, the
# one part of the win32 build it needs.
web:
	@scripts/setup.sh web
	cmake --preset win32
	cmake --build --preset win32 --target installer_stub -j2
	cmake --preset web
	cmake --build --preset web -j2
	@echo "$(abspath $(WEB_PAGE))"

demo: win32
	scripts/demo.sh "$(WIN32_BUILD)" "$(SAMPLE_SKIN)"

test: native native-asan win32 web
	ctest --preset native
	ctest --preset native-asan
	ctest --preset web
	ctest --preset win32

# The web page with a few results, as a user sees it, into docs/.
screenshot-web: web
	@scripts/setup.sh
	/usr/bin/python3 scripts/web-screenshot.py "$(WEB_PAGE)" build/screenshot-web docs/web-page.png

# Pictures of the installer's message boxes under Wine on a virtual X screen,
# into docs/.
screenshots: win32
	@scripts/setup.sh screenshots
	scripts/screenshots.sh "$(WIN32_BUILD)" "$(SAMPLE_SKIN)" docs

skinpack: native
	@echo "$(abspath $(SKINPACK))"

installer: native
	@test -n "$(SKIN)" -a -n "$(OUT)" || { echo "usage: make installer SKIN=<skin file> OUT=<folder>" >&2; exit 2; }
	@mkdir -p "$(OUT)"
	@"$(SKINPACK)" -o "$(OUT)" "$(SKIN)"
	@echo "$(abspath $(OUT))/setup [$(notdir $(SKIN))].exe"

# skinpack's release packages, all of the version skinpack prints, the same
# bytes from the same commit.
dist: native web
	scripts/dist.sh "$(SKINPACK)" "$(WIN32_BUILD)/skinpack/skinpack.exe" dist
	scripts/dist-web.sh "$(WEB_BUILD)/site" "$(WEB_BUILD)/npm" dist

# Before a release: the tag it is made from (TAG=v<version>) names the
# version skinpack prints.
release-check: native
	@test -n "$(TAG)" || { echo "usage: make release-check TAG=v<version>" >&2; exit 2; }
	@version=$$("$(SKINPACK)" --version | sed -n 's/^skinpack //p'); \
	  test "$(TAG)" = "v$$version" || { echo "release-check: the tag $(TAG) is not v$$version, the version skinpack prints" >&2; exit 1; }; \
	  echo "release-check: $(TAG) is skinpack's version"

# How long making an installer takes: skinpack against cp and the compiler route.
bench-skinpack: native
	python3 bench/skinpack_bench.py "$(SKINPACK)" "$(WIN32_BUILD)" build/bench

# The installer's size, install time and memory against NSIS and a plain copy,
# under Wine: markdown tables on stdout (RUNS=n timed rounds, default 9).
bench-install: native
	@scripts/setup.sh bench
	bench/bench-install.sh $(RUNS)

# Packing in the web page (headless Chromium) against skinpack, at 1 MiB and
# 64 MiB, with the page's peak memory: a markdown table on stdout.
bench-web: native web
	@scripts/setup.sh bench
	/usr/bin/python3 bench/web_bench.py "$(SKINPACK)" "$(WEB_PAGE)" build/bench

bench: bench-skinpack bench-install bench-web

clean:
	rm -rf build
