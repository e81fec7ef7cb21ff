# Aliases over the presets of CMakePresets.json (docs/building.md says which
# preset does what). The binary is build/memroll.
PREFIX ?= /usr/local
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
PYTHON ?= python3
# Installs with apt-get what a target needs and the machine lacks.
DEPS = tools/install-deps.sh
# $(call preset,NAME[,FLAGS]): configures and builds through the presets NAME;
# $(call check,NAME): runs the tests of the test preset NAME.
configure = cmake --preset $(strip $(1) $(2)) >/dev/null
preset = $(call configure,$(1),$(2)) && cmake --build --preset $(1) -j $(JOBS)
check = ctest --preset $(1) -j $(JOBS)
.PHONY: all build demo test test-release test-sanitize bench bench-dos bench-dos-build bench-dos-docs \
  cross-arm64 arm64-programs cross-windows windows-programs cross-dos dos-programs package package-deb \
  install uninstall clean pictures check-pictures dist downloads check-reproducible

all: build

build:
	@$(DEPS) build
	$(call preset,native,$(CMAKE_FLAGS))

demo: build
	@mkdir -p build/demo
	build/mkusers examples/sample-users.txt build/demo/USERS
	build/memroll build/demo/USERS build/demo/BULLETIN 20
	@echo
	@echo "build/demo/BULLETIN, as a caller sees it:"
	@iconv -f CP437 -t UTF-8 build/demo/BULLETIN | tr -d '\r'

# Every suite of build/, then all of it again under ASan and UBSan.
test: test-release test-sanitize
test-release: build
	@$(DEPS) test
	$(call check,native)
test-sanitize:
	@$(DEPS) build test
	$(call preset,sanitize)
	$(call check,sanitize)

# The Linux bench (tools/bench/bench.py; BENCH_JSON=FILE keeps its figures).
bench:
	@$(DEPS) build test bench
	$(call preset,bench,$(CMAKE_FLAGS))
	$(PYTHON) tools/bench/bench.py build build/bench $(if $(BENCH_JSON),--json $(BENCH_JSON))

# The DOS bench in DOSBox (tools/bench/dos/bench.py; BENCH_DOS_ARGS passes it
# options); bench-dos-docs runs it three times and writes its table into
# docs/performance.md.
BENCH_DOS = $(PYTHON) tools/bench/dos/bench.py build build-dos-bench build/bench-dos
bench-dos-build:
	@$(DEPS) build dos bench
	$(call configure,bench,$(CMAKE_FLAGS)) && cmake --build --preset dos-bench-host -j $(JOBS)
	$(call preset,dos-bench)
bench-dos: bench-dos-build
	$(BENCH_DOS) $(BENCH_DOS_ARGS)
bench-dos-docs: bench-dos-build
	for i in 1 2 3; do $(BENCH_DOS) --no-target --json build/bench-dos/figures-$$i.json $(BENCH_DOS_ARGS) || exit 1; done
	$(PYTHON) tools/bench/summary.py --docs docs/performance.md $(foreach i,1 2 3,build/bench-dos/figures-$(i).json)

# Linux ARM64: the unit tests under qemu-aarch64, then the end-to-end suite
# (built natively) on the ARM64 binary; arm64-programs builds it alone.
ARM64_QEMU = qemu-aarch64 -L /usr/aarch64-linux-gnu
cross-arm64: arm64-programs
	$(call check,arm64)
	$(call preset,arm64-host)
	MEMROLL_BIN="$(CURDIR)/build-arm64/memroll" MEMROLL_WRAPPER="$(ARM64_QEMU)" build-arm64-host/tests/memroll_run_tests
arm64-programs:
	@$(DEPS) build arm64
	$(call preset,arm64)

# Windows x64 and x86 and their suites under wine (tools/cross-windows.sh);
# windows-programs builds the two memroll.exe alone, untested.
cross-windows:
	@$(DEPS) build windows
	JOBS=$(JOBS) tools/cross-windows.sh
windows-programs:
	@$(DEPS) build windows
	JOBS=$(JOBS) MEMROLL_BUILD_ONLY=1 tools/cross-windows.sh

# DOS: the segment guard's ctest, then the DOS suite (built natively) in
# DOSBox and again in DOSBox-X; dos-programs builds MEMROLL.EXE alone.
DOS_SUITE = MEMROLL_DOS_BIN="$(CURDIR)/build-dos/MEMROLL.EXE" MEMROLL_DOS_WATCH="$(CURDIR)/build-dos/WATCH.EXE" \
  MEMROLL_DOS_OLD_CPU_HELPERS="$(CURDIR)/build-dos" build-dos-host/tests/memroll_dos_tests
cross-dos: dos-programs
	@$(DEPS) dosbox-x
	$(call check,dos)
	$(call preset,dos-host)
	$(DOS_SUITE)
	MEMROLL_DOSBOX="$(CURDIR)/tools/dosbox-x/dosbox-x" $(DOS_SUITE)
dos-programs:
	@$(DEPS) build dos
	$(call preset,dos)

# The amd64 Debian package in build-package, checked by lintian (package-deb
# makes it alone), stamped with SOURCE_DATE_EPOCH whatever the umask.
package: package-deb
	tests/dist/lintian.sh build-package/*.deb
package-deb:
	@$(DEPS) build package
	$(call preset,package)
	rm -f build-package/*.deb
	umask 022 && SOURCE_DATE_EPOCH=$(SOURCE_DATE_EPOCH) cpack --preset package

# memroll, stripped, memroll-nightly and their manual pages under PREFIX
# (below DESTDIR when set); uninstall removes those files again.
install: build
	cmake --install build --prefix "$(PREFIX)" --strip
uninstall: build
	tools/uninstall.sh build "$(PREFIX)"

clean:
	rm -rf build build-* dist

# The README's pictures in docs/; check-pictures makes them afresh under
# build/pictures and fails unless they equal the committed ones.
pictures: build
	@$(DEPS) test pictures
	tools/pictures.sh build/memroll build/mkusers docs
check-pictures: build
	@$(DEPS) test pictures
	tools/pictures.sh build/memroll build/mkusers build/pictures
	tools/compare-pictures.sh docs build/pictures

# Every download in dist/ (tools/dist.sh): make dist first passes every suite
# on the programs that go into them, and the end-to-end suite on the amd64
# package's own build, then checks each download (tests/dist/check.sh);
# make downloads makes them alone, untested.
dist: test cross-arm64 cross-windows cross-dos downloads
	MEMROLL_BIN="$(CURDIR)/build-package/memroll" build/tests/memroll_run_tests
	JOBS=$(JOBS) tests/dist/check.sh dist build/memroll build/mkusers
downloads: package-deb arm64-programs windows-programs dos-programs
	@$(DEPS) dist
	JOBS=$(JOBS) tools/dist.sh dist

# The time every shipped file is stamped with: the last commit's, unless set.
SOURCE_DATE_EPOCH ?= $(shell tools/source-date-epoch.sh)

# Every download made twice from the last commit, in two clones at different
# paths: fails unless the two SHA256SUMS are the same.
check-reproducible:
	@$(DEPS) build arm64 windows dos package dist
	JOBS=$(JOBS) tools/check-reproducible.sh build-reproducible
