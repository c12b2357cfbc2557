# make run    installs what is missing, builds, starts the recorder
# make test   installs what is missing, builds, runs every test
# make bench  builds optimised and runs the benchmarks
# make fuzz   builds the fuzz targets with clang and runs each for FUZZ_TIME seconds
# make install [PREFIX=/usr/local] [DESTDIR=]  installs the program, menu entry, icons, man page
# make package  builds the Debian package $(BUILD)/tavrin_<version>_<arch>.deb
BUILD ?= build
JOBS ?= $(shell nproc)
# Not given: the build folder keeps the flags it was configured with.
ifeq ($(origin CMAKE_FLAGS),undefined)
CMAKE_FLAGS = $(file <$(BUILD)/cmake-flags)
endif

FUZZ_TIME ?= 60
PREFIX ?= /usr/local

.PHONY: all bootstrap configure build run test bench fuzz install package clean FORCE

all: build

bootstrap:
	@scripts/bootstrap

# The flags the build folder was configured with, rewritten only when they
# change: other CMAKE_FLAGS configure it afresh (--fresh, so that a flag left
# out does not linger in CMake's cache). CMAKE_FLAGS= (empty) drops them all.
$(BUILD)/cmake-flags: export TAVRIN_CMAKE_FLAGS = $(CMAKE_FLAGS)
$(BUILD)/cmake-flags: FORCE
	@mkdir -p $(BUILD)
	@printf '%s\n' "$$TAVRIN_CMAKE_FLAGS" | cmp -s - $@ || printf '%s\n' "$$TAVRIN_CMAKE_FLAGS" >$@

$(BUILD)/build.ninja: $(BUILD)/cmake-flags
	cmake --fresh -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)
	@touch $@

configure: bootstrap $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	scripts/run $(BUILD)/tavrin $(ARGS)

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

package: build
	cd $(BUILD) && cpack -G DEB

bench: bootstrap
	cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build build-bench -j $(JOBS) --target benchmarks
	scripts/bench build-bench

fuzz: bootstrap
	scripts/fuzz $(FUZZ_TIME)

clean:
	rm -rf $(BUILD) build-asan build-bench build-fuzz
