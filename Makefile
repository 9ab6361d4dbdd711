# The two commands: `make run` shows the demo, `make test` passes the tests.
# Both install the Debian packages they need when missing. `make check` is the
# quick loop: it builds and runs the unit tests only.

.PHONY: run test check bench web serve deps test-deps deb-deps format format-check install deb

# Where `make install` puts the programs; DESTDIR is honoured as usual.
PREFIX ?= /usr/local

run: deps
	cmake --preset release >/dev/null
	cmake --build --preset release
	./build/release/nimbrel

# make test: the builds one at a time, each after the first at the lowest
# priority while the tests of the build before it run (the tests mostly wait
# on a paced show, a server or a screenshot); the tests one build at a time.
test: test-deps format-check
	$(MAKE) --no-print-directory -j -Otarget test-ci test-asan-ubsan test-tsan test-fuzz test-deb

# ctest's parallelism: one more than the cores, from 3 to 6; ThreadSanitizer's
# tests, which keep their cores busy, no more than the cores, up to 3.
CORES := $(shell nproc 2>/dev/null || echo 2)
TEST_JOBS ?= $(shell j=$$(($(CORES) + 1)); [ $$j -lt 3 ] && j=3; [ $$j -gt 6 ] && j=6; echo $$j)
TSAN_JOBS ?= $(shell j=$(CORES); [ $$j -gt 3 ] && j=3; echo $$j)
LOW := nice -n 19

.PHONY: build-ci test-ci build-asan-ubsan test-asan-ubsan build-tsan test-tsan build-fuzz test-fuzz test-deb

build-ci:
	cmake --preset ci >/dev/null
	cmake --build --preset ci

test-ci: build-ci
	ctest --preset ci -j $(TEST_JOBS)

build-asan-ubsan: build-ci
	cmake --preset asan-ubsan >/dev/null
	$(LOW) cmake --build --preset asan-ubsan

test-asan-ubsan: build-asan-ubsan test-ci
	ctest --preset asan-ubsan -j $(TEST_JOBS)

# ThreadSanitizer: the window program runs the whole show under Xvfb, and its
# window of its own on a headless sway; the
# terminal host is stopped and continued under a shell's job control. The
# window program's stops are left out here: under load TSan holds a stop
# signal back until its thread next calls into a library, and a thread
# asleep in the window's event wait may make none for the whole test.
build-tsan: build-asan-ubsan
	cmake --preset tsan >/dev/null
	$(LOW) cmake --build --preset tsan --target nimbrel_e2e_tests nimbrel_tty_e2e_tests \
	  nimbrel_wayland_e2e_tests

test-tsan: build-tsan test-asan-ubsan
	ctest --preset tsan -j $(TSAN_JOBS) -R 'WholeShowWithEnterAtTheCredits|WholeShowWithEnterTypedDuringCardOne|ClosingTheWindowMidShow|WaylandTest.WholeShow|WaylandTerminalTest|ThirtyStopsAndContinues.*Terminal|StalledTerminalTest'

# libFuzzer (clang): a short run of each fuzz target.
build-fuzz: build-tsan
	cmake --preset fuzz -DNIMBREL_FUZZ_SECONDS=30 >/dev/null
	$(LOW) cmake --build --preset fuzz

test-fuzz: build-fuzz test-tsan
	ctest --preset fuzz -j 3

# The Debian package, checked with dpkg-deb and lintian.
test-deb: build-fuzz
	$(LOW) $(MAKE) --no-print-directory deb

check:
	cmake --preset ci >/dev/null
	cmake --build --preset ci
	ctest --preset ci -j $(TEST_JOBS) -L unit

# What the show costs, as one table (bench/run-bench.sh), in about 100 s: the
# release build, the window under Xvfb, the terminal, the page.
bench: test-deps web
	cmake --preset bench >/dev/null
	cmake --build --preset bench
	./bench/run-bench.sh build/bench build/web

# The page: build/web/ holds all of it (index.html, page.js and its modules,
# nimbrel.js, nimbrel_wasm.js); any static host serves it. The web preset builds it; the
# glyph generator is the build machine's own, from the release build.
WEB_PORT ?= 8080
web:
	./scripts/install-deps.sh --web
	./scripts/build-page.sh

serve: web
	@echo "Serving the page at http://127.0.0.1:$(WEB_PORT)/ (Ctrl+C stops)"
	python3 -m http.server $(WEB_PORT) --bind 127.0.0.1 --directory build/web

deps:
	./scripts/install-deps.sh

test-deps:
	./scripts/install-deps.sh --test

deb-deps:
	./scripts/install-deps.sh --deb

install: deps
	cmake --preset release >/dev/null
	cmake --build --preset release
	cmake --install build/release --prefix $(PREFIX)

# The Debian package, built with Debian's own build flags (hardening included),
# the programs in /usr/games as Debian has games: build/deb/nimbrel_VERSION_ARCH.deb.
deb: deb-deps
	DEB_BUILD_MAINT_OPTIONS=hardening=+all; export DEB_BUILD_MAINT_OPTIONS; \
	cmake -S . -B build/deb -G Ninja -DCMAKE_BUILD_TYPE=None -DNIMBREL_TESTS=OFF \
	  -DNIMBREL_BENCH=OFF -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_BINDIR=games \
	  -DCMAKE_CXX_FLAGS="$$(dpkg-buildflags --get CXXFLAGS) $$(dpkg-buildflags --get CPPFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$(dpkg-buildflags --get LDFLAGS)" >/dev/null
	cmake --build build/deb
	cd build/deb && cpack -G DEB
	./tests/package/check_deb.sh build/deb

# Every C++ file of the tree; outside a git checkout (a source tarball), those
# of the source folders.
CXX_FILES = $(shell git ls-files '*.cpp' '*.h' 2>/dev/null || \
  find show services effects host tools tests bench -name node_modules -prune -o \
    \( -name '*.cpp' -o -name '*.h' \) -print)

format:
	clang-format -i $(CXX_FILES)

# First in make test, so that a file left unformatted fails at once.
format-check: test-deps
	@clang-format --dry-run -Werror $(CXX_FILES) || \
	  { echo "make test: C++ files are not formatted; run make format" >&2; exit 1; }
