# Thin driver over CMake. The binary is build/memroll.
PREFIX ?= /usr/local
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
# Installs with apt-get what a target needs and the machine lacks.
DEPS = tools/install-deps.sh

.PHONY: all build demo test test-release test-sanitize install uninstall clean

all: build

build:
	@$(DEPS) build
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null
	cmake --build build -j $(JOBS)

demo: build
	@mkdir -p build/demo
	build/mkusers examples/sample-users.txt build/demo/USERS
	build/memroll build/demo/USERS build/demo/BULLETIN 20
	@echo
	@echo "build/demo/BULLETIN, as a caller sees it:"
	@iconv -f CP437 -t UTF-8 build/demo/BULLETIN | tr -d '\r'

test: test-release test-sanitize

test-release: build
	@$(DEPS) test
	cd build && ctest --output-on-failure -j $(JOBS)

# The whole suite once more under AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize:
	@$(DEPS) build test
	cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DMEMROLL_SANITIZE=address,undefined >/dev/null
	cmake --build build-sanitize -j $(JOBS)
	cd build-sanitize && ctest --output-on-failure -j $(JOBS)

# Speed and memory against cat and the floors under memroll on USERS files of
# up to 1,000,000 records, made under build/bench, beside a Python script;
# fails if a target, judged against the write floor of the same rounds, is
# missed. BENCH_JSON=FILE keeps the figures for tools/bench/summary.py.
PYTHON ?= python3
.PHONY: bench
bench:
	@$(DEPS) build test bench
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DMEMROLL_BENCH=ON $(CMAKE_FLAGS) >/dev/null
	cmake --build build -j $(JOBS)
	$(PYTHON) tools/bench/bench.py build build/bench $(if $(BENCH_JSON),--json $(BENCH_JSON))

# MEMROLL.EXE against a lean DOS program doing the same job (FLOOR.EXE), in a
# headless DOSBox at fixed cycles, emulated time from the BIOS tick count, on
# USERS files made under build/bench-dos; fails if the target is missed.
# BENCH_DOS_ARGS passes options on: --exe PATH (another MEMROLL.EXE), --runs N,
# --no-target, --json FILE (tools/bench/dos/bench.py says more).
# bench-dos-docs runs it three times and puts the table into
# docs/performance.md.
BENCH_DOS = $(PYTHON) tools/bench/dos/bench.py build build-dos-bench build/bench-dos
.PHONY: bench-dos bench-dos-build bench-dos-docs
bench-dos-build:
	@$(DEPS) build dos bench
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DMEMROLL_BENCH=ON $(CMAKE_FLAGS) >/dev/null
	cmake --build build -j $(JOBS) --target bench_gen mkusers
	cmake -S . -B build-dos-bench -DCMAKE_TOOLCHAIN_FILE=cmake/dos-i386.cmake -DMEMROLL_TESTS=OFF -DMEMROLL_BENCH=ON >/dev/null
	cmake --build build-dos-bench -j $(JOBS)
bench-dos: bench-dos-build
	$(BENCH_DOS) $(BENCH_DOS_ARGS)
bench-dos-docs: bench-dos-build
	for i in 1 2 3; do $(BENCH_DOS) --no-target --json build/bench-dos/figures-$$i.json $(BENCH_DOS_ARGS) || exit 1; done
	$(PYTHON) tools/bench/dos/summary.py --docs docs/performance.md build/bench-dos/figures-1.json \
	  build/bench-dos/figures-2.json build/bench-dos/figures-3.json

# Linux ARM64: cross-built with Debian's g++-aarch64-linux-gnu, as the Debian
# package is built (arm64-programs); the unit tests run under qemu-aarch64
# (qemu-user) through ctest, then the end-to-end suite, built natively, runs
# the ARM64 binary under it.
ARM64_QEMU = qemu-aarch64 -L /usr/aarch64-linux-gnu
.PHONY: cross-arm64 arm64-programs
cross-arm64: arm64-programs
	cd build-arm64 && ctest --output-on-failure -j $(JOBS)
	cmake -S . -B build-arm64-host -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build build-arm64-host -j $(JOBS) --target memroll_run_tests
	MEMROLL_BIN="$(CURDIR)/build-arm64/memroll" MEMROLL_WRAPPER="$(ARM64_QEMU)" build-arm64-host/tests/memroll_run_tests
arm64-programs:
	@$(DEPS) build arm64
	cmake -S . -B build-arm64 -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
	  -DMEMROLL_GTEST_SOURCE=/usr/src/googletest -DMEMROLL_PACKAGE=ON >/dev/null
	cmake --build build-arm64 -j $(JOBS)

# Windows: build-windows/memroll.exe (x64) and build-windows-x86/memroll.exe
# (x86, 32-bit), cross-built with Debian's mingw-w64 and statically linked; on
# each, under the wine loader of its width, the unit tests (cross-built too),
# the end-to-end suite (built natively in build-windows-host) and the console
# suite of tests/wincon.
.PHONY: cross-windows windows-programs
cross-windows:
	@$(DEPS) build windows
	JOBS=$(JOBS) tools/cross-windows.sh
# The two memroll.exe alone, untested.
windows-programs:
	@$(DEPS) build windows
	JOBS=$(JOBS) MEMROLL_BUILD_ONLY=1 tools/cross-windows.sh

# DOS: build-dos/MEMROLL.EXE, cross-built with the machine's g++ in 16-bit
# mode and linked into an MZ executable by src/sys/dos/memroll.ld (its ctest
# checks that a program outgrowing the 64 KiB segment fails to link); then
# the end-to-end suite, built natively in build-dos-host, runs it and
# WATCH.EXE in a headless DOSBox against the Linux build, then again in
# DOSBox-X (tools/dosbox-x/dosbox-x, under node), which also runs it on an
# emulated 8086 and 286.
DOS_SUITE = MEMROLL_DOS_BIN="$(CURDIR)/build-dos/MEMROLL.EXE" MEMROLL_DOS_WATCH="$(CURDIR)/build-dos/WATCH.EXE" \
  MEMROLL_DOS_OLD_CPU_HELPERS="$(CURDIR)/build-dos" build-dos-host/tests/memroll_dos_tests
.PHONY: cross-dos
cross-dos:
	@$(DEPS) build dos dosbox-x
	cmake -S . -B build-dos -DCMAKE_TOOLCHAIN_FILE=cmake/dos-i386.cmake -DMEMROLL_TESTS=OFF >/dev/null
	cmake --build build-dos -j $(JOBS)
	cd build-dos && ctest --output-on-failure
	cmake -S . -B build-dos-host -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build build-dos-host -j $(JOBS) --target memroll memroll_dos_tests
	$(DOS_SUITE)
	MEMROLL_DOSBOX="$(CURDIR)/tools/dosbox-x/dosbox-x" $(DOS_SUITE)

# The Debian package, build-package/memroll_VERSION-REVISION_amd64.deb, checked
# by lintian (package-deb makes it alone). Its members are stamped with
# SOURCE_DATE_EPOCH and their modes do not follow the caller's umask, so the
# same commit always makes the same bytes.
.PHONY: package package-deb
package: package-deb
	tests/dist/lintian.sh build-package/*.deb
package-deb:
	@$(DEPS) build package
	cmake -S . -B build-package -DCMAKE_BUILD_TYPE=Release -DMEMROLL_TESTS=OFF -DMEMROLL_PACKAGE=ON >/dev/null
	cmake --build build-package -j $(JOBS)
	rm -f build-package/*.deb
	cd build-package && umask 022 && SOURCE_DATE_EPOCH=$(SOURCE_DATE_EPOCH) cpack -G DEB

# memroll, stripped, and memroll-nightly in PREFIX/bin and their manual pages
# in PREFIX/share/man/man1, each below DESTDIR when that is set; uninstall
# removes those files again.
install: build
	cmake --install build --prefix "$(PREFIX)" --strip
uninstall: build
	tools/uninstall.sh build "$(PREFIX)"

clean:
	rm -rf build build-sanitize build-arm64 build-arm64-host build-package build-windows build-windows-x86 build-windows-host
	rm -rf build-dist-windows build-reproducible build-dos build-dos-host build-dist-dos dist
	rm -rf build-dos-bench build-dist-tools

# The README's pictures in docs/, made from build/memroll and the bundled
# sample (tmux, ansilove, faketime); check-pictures makes them afresh under
# build/pictures and fails unless they equal the committed ones.
.PHONY: pictures check-pictures
pictures: build
	@$(DEPS) test pictures
	tools/pictures.sh build/memroll build/mkusers docs
check-pictures: build
	@$(DEPS) test pictures
	tools/pictures.sh build/memroll build/mkusers build/pictures
	tools/compare-pictures.sh docs build/pictures

# Every download, in dist/ with dist/SHA256SUMS: the DOS zip and the FreeDOS
# package MEMROLL.ZIP, the two Windows zips, and the Debian packages for
# amd64 and arm64. make dist first passes every suite (make test and the
# cross suites) on the programs that go into them, and the end-to-end suite on
# the amd64 package's own build, then checks each download; make downloads
# makes them alone, untested.
VERSION = $(shell sed -n "s/^project.memroll VERSION \([0-9.]*\) .*/\1/p" CMakeLists.txt)
.PHONY: dist downloads
dist: test cross-arm64 cross-windows cross-dos downloads
	MEMROLL_BIN="$(CURDIR)/build-package/memroll" build/tests/memroll_run_tests
	JOBS=$(JOBS) tests/dist/check.sh dist build/memroll build/mkusers
downloads: package-deb arm64-programs windows-programs
	@$(DEPS) dist
	JOBS=$(JOBS) tools/dist.sh dist

# The time every shipped file is stamped with: the last commit's, unless set.
SOURCE_DATE_EPOCH ?= $(shell tools/source-date-epoch.sh)

# Every download made twice from the last commit, in two clones at different
# paths: fails unless the two SHA256SUMS are the same.
.PHONY: check-reproducible
check-reproducible:
	@$(DEPS) build arm64 windows dos package dist
	JOBS=$(JOBS) tools/check-reproducible.sh build-reproducible
