# make          builds the three programs and the previewer into build/bin
# make check    installs the test packages that are missing (.ci/packages,
#               as root), builds and runs every test, then again under ASan
#               and UBSan
# make demo     runs the programs on a sample host tree under build/demo
# make install  installs under PREFIX (default /usr/local), staged in DESTDIR
# make bench    runs the benchmarks
# make fuzz     runs the fuzzers of the door layer and of the previewer's
#               --fix and fonts (clang), FUZZ_SECONDS each
# make deb      builds the Debian package into build-deb/
# make windows  cross-compiles the programs for Windows (mingw-w64) into
#               build-windows/bin/*.exe
# make windows-dist
#               the Windows archive build-windows/kestro-doors-VERSION-win64.zip
# make check-windows
#               the door layer's Windows tests and the programs compared
#               with the POSIX build, all under wine

BUILD  ?= build
ASAN   ?= build-asan
WINDOWS ?= build-windows
JOBS   ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local
DESTDIR ?=

# $(call tree,DIR,CMAKE OPTIONS): configures and builds one tree.
tree = cmake -S . -B $(1) $(2) && cmake --build $(1) -j $(JOBS)

all:
	$(call tree,$(BUILD),-DCMAKE_BUILD_TYPE=Release -DDOOR_REQUIRE_TESTS=OFF)

# Configures both trees itself (a tree configured before the test packages
# were installed has its tests skipped); with DOOR_REQUIRE_TESTS a package
# that is still missing stops it.
check:
	sh .ci/need-packages
	$(call tree,$(BUILD),-DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON -DDOOR_REQUIRE_TESTS=ON)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	$(call tree,$(ASAN),-DCMAKE_BUILD_TYPE=Debug -DDOOR_SANITIZE=ON -DBUILD_TESTING=ON -DDOOR_REQUIRE_TESTS=ON)
	cd $(ASAN) && ctest --output-on-failure -j $(JOBS)

demo: all
	sh demo/demo.sh $(BUILD)

install: all
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

DEB ?= build-deb

deb:
	sh .ci/need-packages
	sh tests/package/build_deb.sh . $(DEB)

bench: all
	sh bench/run.sh $(BUILD)

FUZZ         ?= build-fuzz
FUZZ_SECONDS ?= 60

fuzz:
	CXX=clang++ cmake -S . -B $(FUZZ) -DCMAKE_BUILD_TYPE=Debug -DDOOR_FUZZ=ON
	cmake --build $(FUZZ) -j $(JOBS) --target fuzz_readers fuzz_names fuzz_console fuzz_records \
	    fuzz_mend fuzz_font
	for f in readers names console records mend font; do \
	    mkdir -p $(abspath $(FUZZ))/corpus/$$f && \
	    $(FUZZ)/bin/fuzz_$$f -max_total_time=$(FUZZ_SECONDS) -max_len=4096 \
	        $(abspath $(FUZZ))/corpus/$$f || exit 1; \
	done

# The Windows tree has no tests but those of tests/windows, which only
# check-windows builds: the others need a POSIX system (a pseudo-terminal,
# libvterm, strace).
WINDOWS_TREE = -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release \
               -DBUILD_TESTING=OFF

windows:
	sh .ci/need-packages windows
	$(call tree,$(WINDOWS),$(WINDOWS_TREE) -DDOOR_WINDOWS_TESTS=OFF)

windows-dist: windows
	sh .ci/need-packages windows
	sh tests/windows/dist.sh . $(WINDOWS)

check-windows:
	sh .ci/need-packages
	sh .ci/need-packages windows
	sh tests/windows/check.sh $(BUILD) $(WINDOWS)

clean:
	rm -rf $(BUILD) $(ASAN) $(FUZZ) $(WINDOWS) $(DEB)

.PHONY: all check demo install deb bench fuzz windows windows-dist check-windows clean
