# make        builds the three programs into build/bin
# make check  builds and runs every test, then again under ASan and UBSan
# make demo   runs the programs on a sample host tree under build/demo
# make bench  runs the benchmarks
# make fuzz   runs the fuzzers of the door layer (clang), FUZZ_SECONDS each

BUILD  ?= build
ASAN   ?= build-asan
JOBS   ?= $(shell nproc 2>/dev/null || echo 2)

all:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)

check: all
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cmake -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=Debug -DDOOR_SANITIZE=ON
	cmake --build $(ASAN) -j $(JOBS)
	cd $(ASAN) && ctest --output-on-failure -j $(JOBS)

demo: all
	sh demo/demo.sh $(BUILD)

bench: all
	sh bench/run.sh $(BUILD)

FUZZ         ?= build-fuzz
FUZZ_SECONDS ?= 60

fuzz:
	CXX=clang++ cmake -S . -B $(FUZZ) -DCMAKE_BUILD_TYPE=Debug -DDOOR_FUZZ=ON
	cmake --build $(FUZZ) -j $(JOBS) --target fuzz_readers fuzz_names fuzz_join fuzz_console
	for f in readers names join console; do \
	    mkdir -p $(abspath $(FUZZ))/corpus/$$f && \
	    $(FUZZ)/bin/fuzz_$$f -max_total_time=$(FUZZ_SECONDS) -max_len=4096 \
	        $(abspath $(FUZZ))/corpus/$$f || exit 1; \
	done

clean:
	rm -rf $(BUILD) $(ASAN) $(FUZZ)

.PHONY: all check demo bench fuzz clean
