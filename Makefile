# make        builds the three programs into build/bin
# make check  builds and runs every test, then again under ASan and UBSan
# make demo   runs the programs on a sample host tree under build/demo
# make bench  runs the benchmarks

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

clean:
	rm -rf $(BUILD) $(ASAN)

.PHONY: all check demo bench clean
