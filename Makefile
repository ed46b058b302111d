# Thin wrapper over CMake.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all build test demo clean

all: build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DQUILLAN_WERROR=ON $(CMAKE_FLAGS)

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

demo: build
	sh examples/demo/run.sh $(BUILD)/quillan

clean:
	rm -rf $(BUILD)

# Installation: make install [PREFIX=/usr] [DESTDIR=/tmp/stage]; the prefix
# defaults to the one the build was configured with (/usr/local).
.PHONY: install package
PREFIX ?=
DESTDIR ?=

install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) $(if $(PREFIX),--prefix "$(PREFIX)")

# The Debian package $(BUILD)/quillan_3.00_<arch>.deb.
package: build
	cd $(BUILD) && cpack -G DEB

# Survey benchmark against the floor program: make bench [FULL=1] [BENCH_DIR=/tmp/x].
.PHONY: bench
BENCH_BUILD ?= build-release
bench:
	BENCH_BUILD="$(CURDIR)/$(BENCH_BUILD)" bash bench/run.sh $(if $(FULL),--full)

# Windows: quillan.exe cross-built with mingw-w64 (static runtime) into
# $(WIN_BUILD), its suite run under Wine in a prefix of its own, the demo
# compared with the POSIX build's, and the ZIP package.
.PHONY: windows windows-test windows-demo windows-package
WIN_BUILD ?= build-windows
WIN_CMAKE_FLAGS ?=

$(WIN_BUILD)/CMakeCache.txt:
	cmake -S . -B $(WIN_BUILD) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-x86_64.cmake \
	      -DQUILLAN_WERROR=ON $(WIN_CMAKE_FLAGS)

windows: $(WIN_BUILD)/CMakeCache.txt
	cmake --build $(WIN_BUILD) -j $(JOBS)

windows-test: windows
	sh cmake/wine-session.sh sh -c 'cd $(WIN_BUILD) && ctest --output-on-failure -j $(JOBS)'

windows-demo: build windows
	sh cmake/wine-session.sh sh examples/demo/compare-hosts.sh $(BUILD)/quillan $(WIN_BUILD)/quillan.exe

# $(WIN_BUILD)/quillan-3.00-win64.zip
windows-package: windows
	cd $(WIN_BUILD) && cpack -G ZIP
