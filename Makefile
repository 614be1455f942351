# The two everyday commands: `make demo` and `make test`. Everything else is CMake's.
.PHONY: all programs build demo test bench serial install uninstall package clean

PREFIX ?= /usr/local
# More CMake options for every configure, e.g. CMAKE_FLAGS=-DKIT_WERROR=ON.
CMAKE_FLAGS ?=
# What demo, install and package build: the programs alone, without tests and benchmarks, so
# that none of the test libraries is needed.
PROGRAMS_ONLY = -DKIT_TESTS=OFF -DKIT_BENCH=OFF
PROGRAMS_DIR ?= build
# The Debian packages each command needs: .ci/packages.
INSTALL_PACKAGES = .ci/install-packages

all: programs

programs:
	cmake --preset default -B $(PROGRAMS_DIR) $(PROGRAMS_ONLY) $(CMAKE_FLAGS)
	cmake --build $(PROGRAMS_DIR)

demo: programs
	mkdir -p $(PROGRAMS_DIR)/demo
	cp examples/udaj $(PROGRAMS_DIR)/demo/udaj
	cd $(PROGRAMS_DIR)/demo && ../bin/station

# Everything of the default build: the programs, the tests and the benchmarks.
build:
	$(INSTALL_PACKAGES) build test
	cmake --preset default $(CMAKE_FLAGS)
	cmake --build --preset default

test: build
	ctest --preset default

bench: build
	./build/bench/count_loop_bench

serial:
	$(INSTALL_PACKAGES) build test
	cmake --preset serial $(CMAKE_FLAGS)
	cmake --build --preset serial

# Installs the serial-port build (the one for real hardware), stripped.
install:
	cmake --preset serial $(PROGRAMS_ONLY) -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS)
	cmake --build --preset serial
	cmake --install build-serial --strip

uninstall:
	xargs -d '\n' rm -fv < build-serial/install_manifest.txt

# The Debian packages of both builds, into build-package/.
package:
	$(INSTALL_PACKAGES) build package
	cmake --preset package $(CMAKE_FLAGS)
	cmake --workflow --preset package
	cmake --preset package-simulator $(CMAKE_FLAGS)
	cmake --workflow --preset package-simulator

clean:
	rm -rf build build-serial build-package
