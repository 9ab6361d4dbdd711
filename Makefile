# The two commands: `make run` shows the demo, `make test` passes the tests.
# Both install the Debian packages they need when missing. `make check` is the
# quick loop: it builds and runs the unit tests only.

.PHONY: run test check deps test-deps format

run: deps
	cmake --preset release >/dev/null
	cmake --build --preset release
	./build/release/nimbrel

test: test-deps
	cmake --preset ci >/dev/null
	cmake --build --preset ci
	ctest --preset ci -j 4
	cmake --preset asan-ubsan >/dev/null
	cmake --build --preset asan-ubsan
	ctest --preset asan-ubsan -j 4
# ThreadSanitizer: the window program runs the whole show under Xvfb.
	cmake --preset tsan >/dev/null
	cmake --build --preset tsan --target nimbrel_e2e_tests
	ctest --preset tsan -j 2 -R 'WholeShowWithEnterAtTheCredits|ClosingTheWindowMidShow'
# libFuzzer (clang): a short run of each fuzz target.
	cmake --preset fuzz -DNIMBREL_FUZZ_SECONDS=30 >/dev/null
	cmake --build --preset fuzz
	ctest --preset fuzz -j 3

check:
	cmake --preset ci >/dev/null
	cmake --build --preset ci
	ctest --preset ci -j 6 -L unit

deps:
	./scripts/install-deps.sh

test-check:
	cmake --preset ci >/dev/null
	cmake --build --preset ci
	ctest --preset ci -j 6 -L unit

deps:
	./scripts/install-deps.sh --test

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')
