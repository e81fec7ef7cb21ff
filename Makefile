# Thin driver over CMake. The binary is build/memroll.
PREFIX ?= /usr/local
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all build demo test test-release test-sanitize install clean

all: build

build:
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
	cd build && ctest --output-on-failure -j $(JOBS)

# The whole suite once more under AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize:
	cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DMEMROLL_SANITIZE=address,undefined >/dev/null
	cmake --build build-sanitize -j $(JOBS)
	cd build-sanitize && ctest --output-on-failure -j $(JOBS)

install: build
	cmake --install build --prefix $(PREFIX)

clean:
	rm -rf build build-sanitize
