# The two everyday commands: `make demo` and `make test`. Everything else is CMake's.
.PHONY: all programs build demo demo-page test bench serial install uninstall package machine-test clean

PREFIX ?= /usr/local
# More CMake options for every configure, e.g. CMAKE_FLAGS=-DKIT_WERROR=ON.
CMAKE_FLAGS ?=
# What demo, install and package build: the programs alone, without tests and benchmarks, so
# that none of the test libraries is needed.
PROGRAMS_ONLY = -DKIT_TESTS=OFF -DKIT_BENCH=OFF
PROGRAMS_DIR ?= build
# The Debian packages each command needs: .ci/packages.
INSTALL_PACKAGES = .ci/install-packages
# Debian's hardening flags for what is installed and packaged: the stack protector, _FORTIFY_SOURCE,
# PIE and full RELRO (-z now), as dpkg-buildflags (package dpkg-dev) gives them.
BUILDFLAGS = DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get
HARDENED = -DCMAKE_CXX_FLAGS="$$($(BUILDFLAGS) CPPFLAGS) $$($(BUILDFLAGS) CXXFLAGS)" \
           -DCMAKE_EXE_LINKER_FLAGS="$$($(BUILDFLAGS) LDFLAGS)"

all: programs

programs:
	cmake --preset default -B $(PROGRAMS_DIR) $(PROGRAMS_ONLY) $(CMAKE_FLAGS)
	cmake --build $(PROGRAMS_DIR)

demo: programs
	mkdir -p $(PROGRAMS_DIR)/demo
	cp examples/udaj $(PROGRAMS_DIR)/demo/udaj
	cd $(PROGRAMS_DIR)/demo && ../bin/station

# A week of minute records of the simulated box, made at once on the simulated PC's own clock,
# and their page.
DEMO_WEEK = $(PROGRAMS_DIR)/demo/week
demo-page: programs
	mkdir -p $(PROGRAMS_DIR)/demo
	rm -f $(DEMO_WEEK).csv
	$(PROGRAMS_DIR)/bin/sensorlog --port 1 --calibration examples/udaj --simulate-days 7 \
	  --output $(DEMO_WEEK).csv
	$(PROGRAMS_DIR)/bin/sensorreport --title "A simulated week" --output $(DEMO_WEEK).html \
	  $(DEMO_WEEK).csv
	@echo "The page of a simulated week: $(abspath $(DEMO_WEEK).html)"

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

# Installs the serial-port build (the one for real hardware), hardened and stripped, from a build
# directory of its own, so that its flags and prefix stay out of build-serial/. The folders that
# it makes are noted, so that make uninstall removes them and no other, and so is the DESTDIR
# that it staged into, as CMake's manifest lists the paths without it.
INSTALL_DIR = build-install
INSTALL_DESTDIR = $(INSTALL_DIR)/install_destdir.txt
install:
	$(INSTALL_PACKAGES) build package
	cmake --preset serial -B $(INSTALL_DIR) $(PROGRAMS_ONLY) -DCMAKE_INSTALL_PREFIX=$(PREFIX) \
	  $(HARDENED) $(CMAKE_FLAGS)
	cmake --build $(INSTALL_DIR)
	while read -r dir; do [ -d "$(DESTDIR)$$dir" ] || echo "$$dir"; done \
	  < $(INSTALL_DIR)/kit_install_dirs.txt >> $(INSTALL_DIR)/install_made_dirs.txt
	printf '%s\n' '$(DESTDIR)' > $(INSTALL_DESTDIR)
	cmake --install $(INSTALL_DIR) --strip

# What make install put there: its files, then the folders it made where they are empty now, all
# under the DESTDIR that make install was given. Another DESTDIR is refused, so that an uninstall
# of a staged tree never removes the live files of the same names.
uninstall:
	@installed_into=$$(cat $(INSTALL_DESTDIR) 2>/dev/null || true); \
	if [ "$$installed_into" != '$(DESTDIR)' ]; then \
	  echo "make uninstall: make install put its files under DESTDIR='$$installed_into'," \
	    "not DESTDIR='$(DESTDIR)'; run make uninstall DESTDIR='$$installed_into'" >&2; \
	  exit 2; \
	fi
	sed 's|^|$(DESTDIR)|' $(INSTALL_DIR)/install_manifest.txt | xargs -r -d '\n' rm -fv
	if [ -f $(INSTALL_DIR)/install_made_dirs.txt ]; then \
	  sort -ru $(INSTALL_DIR)/install_made_dirs.txt | sed 's|^|$(DESTDIR)|' | \
	    xargs -r -d '\n' rmdir -v --ignore-fail-on-non-empty; \
	  rm -f $(INSTALL_DIR)/install_made_dirs.txt; \
	fi

# The Debian packages of both builds, into build-package/.
package:
	$(INSTALL_PACKAGES) build package
	cmake --preset package $(HARDENED) $(CMAKE_FLAGS)
	cmake --workflow --preset package
	cmake --preset package-simulator $(HARDENED) $(CMAKE_FLAGS)
	cmake --workflow --preset package-simulator

# The lab (tests/machine/README.md): the Debian package on a Debian guest under QEMU, with a
# kernel module as the sensor box. As root: debootstrap makes the guest, once, in build-machine/.
machine-test: package
	$(INSTALL_PACKAGES) machine
	tests/machine/run.sh build-machine build-package

clean:
	rm -rf build build-serial build-install build-package build-machine
