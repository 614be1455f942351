# The two everyday commands: `make demo` and `make test`. Everything else is CMake's.
.PHONY: all build demo test bench serial install clean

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

install: build
	cmake --install build --prefix $(PREFIX)

clean:
	rm -rf build build-serial
