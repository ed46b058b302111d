# Thin wrapper over CMake, for developers.
#
# WERROR=ON (the default here, and in CI) makes every compiler warning an
# error; WERROR=OFF builds as plain cmake does (QUILLAN_WERROR is OFF by
# default there), so that a new compiler's false warning stops nobody's
# build. A changed WERROR reconfigures the build folder.
#
# Targets that need tools first run .ci/install-tools with the groups they
# need: it installs only what is missing (as root, or through sudo) and does
# nothing when all is there. INSTALL_TOOLS= (empty) skips it.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
WERROR ?= ON
INSTALL_TOOLS ?= .ci/install-tools
tools = $(if $(INSTALL_TOOLS),$(INSTALL_TOOLS),:)

.PHONY: all build test demo clean tools

all: build

# Every package the build, the tests and CI need.
tools:
	$(tools)

$(BUILD)/CMakeCache.txt:
	@$(tools) --build
	cmake -S . -B $(BUILD) -DQUILLAN_WERROR=$(WERROR) $(CMAKE_FLAGS)

build: $(BUILD)/CMakeCache.txt
	@grep -qx 'QUILLAN_WERROR:BOOL=$(WERROR)' $(BUILD)/CMakeCache.txt || \
	  cmake -B $(BUILD) -DQUILLAN_WERROR=$(WERROR)
	cmake --build $(BUILD) -j $(JOBS)

test: build
	@$(tools) --build --test --browser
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

# The Debian package $(BUILD)/quillan_<version>_<arch>.deb.
package: build
	@$(tools) --test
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
	@$(tools) --build --windows
	cmake -S . -B $(WIN_BUILD) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-x86_64.cmake \
	      -DQUILLAN_WERROR=$(WERROR) $(WIN_CMAKE_FLAGS)

windows: $(WIN_BUILD)/CMakeCache.txt
	@$(tools) --build --windows
	@grep -qx 'QUILLAN_WERROR:BOOL=$(WERROR)' $(WIN_BUILD)/CMakeCache.txt || \
	  cmake -B $(WIN_BUILD) -DQUILLAN_WERROR=$(WERROR)
	cmake --build $(WIN_BUILD) -j $(JOBS)

windows-test: windows
	sh cmake/wine-session.sh sh -c 'cd $(WIN_BUILD) && ctest --output-on-failure -j $(JOBS)'

# The demo by the quillan.exe the ZIP ships (stripped, marked).
windows-demo: build windows
	sh cmake/wine-session.sh sh examples/demo/compare-hosts.sh $(BUILD)/quillan \
	  $(WIN_BUILD)/shipped/quillan.exe

# $(WIN_BUILD)/quillan-<version>-win64.zip
windows-package: windows
	cd $(WIN_BUILD) && cpack -G ZIP
