# Entry points. Each first installs the packages it needs and no others
# (scripts/setup.sh, as root), then builds through the CMake presets: the
# workflow preset "test" builds the trees with tests in their order (win32,
# native, native-asan, web, under build/) and runs their suites; the workflow
# preset "release" builds the trees without tests (build/release-win32, then
# build/release-native), which everything else uses; the workflow preset "web"
# builds build/release-win32, then build/release-web, for the web page.

SHELL := /bin/bash
.DEFAULT_GOAL := help
# The make that builds the trees in order runs under this one.
MAKEFLAGS += --no-print-directory

RELEASE_WIN32 := build/release-win32
SKINPACK := build/release-native/skinpack/skinpack
WEB_BUILD := build/release-web
WEB_PAGE := $(WEB_BUILD)/site/index.html
SAMPLE_SKIN := samples/Winter.ovs

.PHONY: help setup test demo screenshots screenshot-web release release-quiet skinpack installer web dist release-check bench bench-skinpack bench-install bench-web bench-npm clean

help:
	@echo "make demo       build the installer for the sample skin and run it against a stand-in host under Wine"
	@echo "make test       run every test: native unit tests, the web page in Chromium and the npm package in Node, then the installer's tests under Wine"
	@echo "make skinpack   build skinpack, the skin author's tool (prints its path last)"
	@echo "make installer SKIN=<file> OUT=<dir>   write the installer for a skin file (prints its path last)"
	@echo "make web        the web page that makes installers in the browser, and the npm package (prints the page's path last)"
	@echo "make dist       skinpack's release packages into dist/: Windows zip, Linux tarball, Debian package, npm package, the web page's zip (prints their paths last)"
	@echo "make bench      the benchmarks: prints their tables in markdown"
	@echo "make screenshots   take the pictures of the message boxes in docs/ again (Xvfb, Wine's X11 driver)"
	@echo "make screenshot-web   take the picture of the web page in docs/ again (headless Chromium)"

# Everything the tests need.
setup:
	@scripts/setup.sh test

test:
	@scripts/setup.sh test
	cmake --workflow --preset test

demo:
	@scripts/setup.sh demo
	cmake --workflow --preset release-win32
	scripts/demo.sh "$(RELEASE_WIN32)" "$(SAMPLE_SKIN)"

# Pictures of the installer's message boxes under Wine on a virtual X screen,
# into docs/.
screenshots:
	@scripts/setup.sh screenshots
	cmake --workflow --preset release-win32
	scripts/screenshots.sh "$(RELEASE_WIN32)" "$(SAMPLE_SKIN)" docs

# The web page with a few results, as a user sees it, into docs/.
screenshot-web: web
	@scripts/setup.sh browser
	/usr/bin/python3 scripts/web-screenshot.py "$(WEB_PAGE)" build/screenshot-web docs/web-page.png

# The web page (build/release-web/site) and the npm package
# (build/release-web/npm): skinpack's packing core in WebAssembly, carrying
# the installer stub, the one part of the Windows tree it needs.
web:
	@scripts/setup.sh web
	cmake --workflow --preset web
	@echo "$(abspath $(WEB_PAGE))"

# The trees without tests, for the tool and its packages.
release:
	@scripts/setup.sh build
	cmake --workflow --preset release

skinpack: release
	@echo "$(abspath $(SKINPACK))"

# The same trees, quietly: the build's output goes to build/release.log and
# is shown only when the build fails.
release-quiet:
	@scripts/setup.sh build
	@mkdir -p build
	@cmake --workflow --preset release >build/release.log 2>&1 || { \
	  tail -n 60 build/release.log >&2; \
	  echo "make: the build failed; the end of its output is above, all of it in build/release.log" >&2; exit 1; }

# SKIN and OUT are read from the environment (make exports the variables of
# its command line), so that any path, spaces and quotes included, reaches
# skinpack and the path printed as it is. skinpack makes OUT when it is
# missing, and lists nothing (-q): the installer's full path is the one line
# printed.
installer: release-quiet
	@test -n "$$SKIN" -a -n "$$OUT" || { echo "usage: make installer SKIN=<skin file> OUT=<folder>" >&2; exit 2; }
	@"$(SKINPACK)" -q -o "$$OUT" -- "$$SKIN"
	@out=$$(cd -- "$$OUT" && pwd) && echo "$$out/setup [$${SKIN##*/}].exe"

# skinpack's release packages, all of the version skinpack prints, the same
# bytes from the same commit.
dist:
	@scripts/setup.sh dist
	cmake --workflow --preset release
	cmake --workflow --preset web
	scripts/dist.sh build/release-native "$(RELEASE_WIN32)" dist
	scripts/dist-web.sh "$(WEB_BUILD)/site" "$(WEB_BUILD)/npm" dist

# Before a release: the tag it is made from (TAG=v<version>) names the
# version skinpack prints.
release-check: release
	@test -n "$(TAG)" || { echo "usage: make release-check TAG=v<version>" >&2; exit 2; }
	@version=$$("$(SKINPACK)" --version | sed -n 's/^skinpack //p'); \
	  test "$(TAG)" = "v$$version" || { echo "release-check: the tag $(TAG) is not v$$version, the version skinpack prints" >&2; exit 1; }; \
	  echo "release-check: $(TAG) is skinpack's version"

# How long making an installer takes: skinpack against cp and the compiler
# route (RUNS=n rounds, default 9).
bench-skinpack: release
	@scripts/setup.sh bench
	python3 bench/skinpack_bench.py "$(SKINPACK)" build/bench-skinpack $(if $(RUNS),--rounds $(RUNS))

# The installer's size, install time and memory against NSIS and a plain copy,
# under Wine: markdown tables on stdout (RUNS=n timed rounds, default 9).
bench-install: release
	@scripts/setup.sh bench
	bench/bench-install.sh "$(RELEASE_WIN32)" "$(SKINPACK)" build/bench-install $(RUNS)

# Packing in the web page (headless Chromium) against skinpack, at 1 MiB and
# 64 MiB, with the page's peak memory: a markdown table on stdout.
bench-web: release web
	@scripts/setup.sh bench
	/usr/bin/python3 bench/web_bench.py "$(SKINPACK)" "$(WEB_PAGE)" build/bench-web

# The npm package in Node against skinpack, at 64 MiB and 1 GiB: packFile and
# pack(), with the Node process's memory: a markdown table on stdout (RUNS=n
# rounds, default 5).
bench-npm: release web
	@scripts/setup.sh bench
	node --expose-gc bench/npm_bench.js "$(SKINPACK)" "$(WEB_BUILD)/npm" build/bench-npm $(if $(RUNS),--rounds $(RUNS))

bench: bench-skinpack bench-install bench-web bench-npm

clean:
	rm -rf build
