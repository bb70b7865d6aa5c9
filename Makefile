# SPDX-License-Identifier: BSD-2-Clause
# Set-up commands: `make demo`, `make test`, `make install PREFIX=...`.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD ?= build
SAN_BUILD ?= build-sanitize
TSAN_BUILD ?= build-tsan
# the library and the CLI only: no GoogleTest, no Google Benchmark
DIST_BUILD ?= build-dist
I686_BUILD ?= build-i686
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
AARCH64_BUILD ?= build-aarch64
PREFIX ?= /usr/local
# extra configure options for every build, e.g. CMAKE_FLAGS=-DVEDOVER_WERROR=ON
CMAKE_FLAGS ?=

.PHONY: all build test native sanitize packager-flags stereo-build tsan dist demo bench install i686 aarch64 fuzz-short mutate-short clean

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The kernels and the output hashes in a build for this machine's own processor, with
# AVX-512VL/BW added where the compiler and assembler take them, so the compiler's choices
# for the vector code are exercised as a packager's -march=native build exercises them.
NATIVE_BUILD ?= build-native
NATIVE_FLAGS ?= -O3 -march=native $(shell echo 'int main(){}' | $(CXX) -x c++ -mavx512vl -mavx512bw - -o /dev/null 2>/dev/null && echo -mavx512vl -mavx512bw)
native:
	cmake -S . -B $(NATIVE_BUILD) -DCMAKE_BUILD_TYPE=Release -DVEDOVER_BENCH=OFF "-DCMAKE_CXX_FLAGS=$(NATIVE_FLAGS)" $(CMAKE_FLAGS)
	cmake --build $(NATIVE_BUILD) -j $(JOBS) --target test_checkasm test_conformance
	cd $(NATIVE_BUILD) && ctest --output-on-failure -j $(JOBS) -R 'Kernel|OutputHashes'

sanitize:
	cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DVEDOVER_SANITIZE=ON -DVEDOVER_CHECKED_ARITH=ON $(CMAKE_FLAGS)
	cmake --build $(SAN_BUILD) -j $(JOBS)
	cd $(SAN_BUILD) && ctest --output-on-failure -j $(JOBS)

# A packager's build: sanitizers in CMAKE_CXX_FLAGS alone, no option of the project. It must
# build (warnings stay warnings) and pass the tests that are its own: C programs linked to
# the library, the installed package.
FLAGS_BUILD ?= build-flags
packager-flags:
	cmake -S . -B $(FLAGS_BUILD) "-DCMAKE_CXX_FLAGS=-O2 -fsanitize=address,undefined"
	cmake --build $(FLAGS_BUILD) -j $(JOBS)
	cd $(FLAGS_BUILD) && ctest --output-on-failure -j $(JOBS) -R '^(library|install)[.]'

# Many streams on many threads under ThreadSanitizer: any race fails the run.
tsan:
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEDOVER_TSAN=ON -DVEDOVER_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target test_many_streams
	cd $(TSAN_BUILD) && TSAN_OPTIONS="halt_on_error=1 exitcode=66" ctest --output-on-failure -R '^streams[.]'

# The suite in a build whose contexts hold two channels: the two-channel outputs keep
# their hashes there, and both opens refuse more channels.
STEREO_BUILD ?= build-stereo
stereo-build:
	cmake -S . -B $(STEREO_BUILD) -DCMAKE_BUILD_TYPE=Release -DVEDOVER_MAX_CHANNELS=2 -DVEDOVER_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(STEREO_BUILD) -j $(JOBS)
	cd $(STEREO_BUILD) && ctest --output-on-failure -j $(JOBS)

dist:
	cmake -S . -B $(DIST_BUILD) -DCMAKE_BUILD_TYPE=Release -DVEDOVER_TESTS=OFF -DVEDOVER_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(DIST_BUILD) -j $(JOBS) --target vedover vedover_cli

# the library and the CLI in $(BUILD), where `make test` builds too (the tests are configured
# only when GoogleTest is there, and not built here)
demo:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS) --target vedover vedover_cli
	$(BUILD)/bin/vedover info tests/vectors/music_stereo_44k.m4a
	$(BUILD)/bin/vedover decode -f tests/vectors/music_stereo_44k.m4a -o demo.wav
	@echo "wrote demo.wav"

# what `cmake --install` installs: library, header, CLI, pkg-config file, CMake package
install: dist
	DESTDIR="$(DESTDIR)" cmake --install $(DIST_BUILD) --prefix "$(PREFIX)"

# libFuzzer (clang): the library and host targets, FUZZ_SECONDS each, from their seeds;
# what they find stays in $(FUZZ_BUILD)/corpus-*, the seed directories are not written.
# A short, seeded structural mutation campaign over every container form on the release
# build: no crash, hang or exit-0 run that lost audio the bytes show (fuzz/README.md).
MUTANTS ?= 1500
MUTATE_SEED ?= 1
mutate-short: build
	python3 fuzz/mutate_campaign.py --vedover $(BUILD)/bin/vedover --count $(MUTANTS) --seed $(MUTATE_SEED) --jobs $(JOBS) --timeout 20

fuzz-short:
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEDOVER_SANITIZE=ON \
		-DVEDOVER_LIBFUZZER=ON -DVEDOVER_TESTS=OFF -DVEDOVER_BENCH=OFF -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link $(CMAKE_FLAGS)
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_decoder fuzz_host
	mkdir -p $(FUZZ_BUILD)/corpus-decoder $(FUZZ_BUILD)/corpus-host
	$(FUZZ_BUILD)/bin/fuzz_decoder -max_len=8000 -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=2048 -timeout=10 \
		-artifact_prefix=$(FUZZ_BUILD)/ $(FUZZ_BUILD)/corpus-decoder fuzz/corpus
	$(FUZZ_BUILD)/bin/fuzz_host -max_len=16384 -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=2048 -timeout=10 \
		-artifact_prefix=$(FUZZ_BUILD)/ $(FUZZ_BUILD)/corpus-host fuzz/corpus_host

# make bench [FILES="a.aac b.aac"]: the bundled vectors and any raw ADTS/ADIF files given
bench: build
	$(BUILD)/bin/bench_decoder $(FILES)

# the library and CLI for i686 (-m32), checked against the native build's output
i686: build
	bash .ci/check-i686 $(BUILD) $(I686_BUILD) $(JOBS) $(CMAKE_FLAGS)

# the library and CLI for aarch64 with NEON and with portable kernels, run under qemu-user and
# checked against the native build's output
aarch64: build
	bash .ci/check-aarch64 $(BUILD) $(AARCH64_BUILD) $(JOBS) $(CMAKE_FLAGS)

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(FLAGS_BUILD) $(TSAN_BUILD) $(DIST_BUILD) $(I686_BUILD) $(AARCH64_BUILD) demo.wav
