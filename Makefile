# Set-up commands: `make demo` and `make test`.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD ?= build
SAN_BUILD ?= build-sanitize

.PHONY: all build test sanitize demo bench install clean

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

sanitize:
	cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DVEDOVER_SANITIZE=ON -DVEDOVER_CHECKED_ARITH=ON
	cmake --build $(SAN_BUILD) -j $(JOBS)
	cd $(SAN_BUILD) && ctest --output-on-failure -j $(JOBS)

demo: build
	$(BUILD)/bin/vedover info tests/vectors/music_stereo_44k.m4a
	$(BUILD)/bin/vedover decode tests/vectors/music_stereo_44k.m4a -o demo.wav
	@echo "wrote demo.wav"

# make bench [FILES="a.aac b.aac"]: the bundled vectors and any raw ADTS/ADIF files given
bench: build
	$(BUILD)/bin/bench_decoder $(FILES)

clean:
	rm -rf $(BUILD) $(SAN_BUILD) demo.wav
