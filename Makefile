# The two everyday commands: `make demo` and `make test`. Everything else is CMake's.
.PHONY: all build demo test bench serial install uninstall package clean

PREFIX ?= /usr/local

all: build

build:
	cmake --preset default
	cmake --build --preset default

demo: build
	mkdir -p build/demo
	cp examples/udaj build/demo/udaj
	cd build/demo && ../bin/station

test: build
	ctest --preset default

bench: build
	./build/bench/count_loop_bench

serial:
	cmake --preset serial
	cmake --build --preset serial

# Installs the serial-port build (the one for real hardware).
install: serial
	cmake --install build-serial --prefix $(PREFIX)

uninstall:
	xargs rm -fv < build-serial/install_manifest.txt

# Debian packages of both builds, in build-serial/ and build/.
package: build serial
	cd build-serial && cpack
	cd build && cpack

clean:
	rm -rf build build-serial
