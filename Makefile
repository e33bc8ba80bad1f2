# The two commands: `make run` boots the Tarn machine, `make test` runs every test.
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60
TARN_MACHINE_BIN = build/default/machine/tarn-machine

.PHONY: run test test-asan test-i386 bootstrap build build-asan build-i386 bench fuzz clean

bootstrap:
	@bash scripts/bootstrap.sh

build: bootstrap
	cmake --preset default
	cmake --build --preset default -j $(JOBS)

build-asan: bootstrap
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)

build-i386: bootstrap
	cmake --preset i386
	cmake --build --preset i386 -j $(JOBS)

test: build
	ctest --preset default -j $(JOBS)

test-asan: build-asan
	ctest --preset asan -j $(JOBS)

test-i386: build-i386
	ctest --preset i386 -j $(JOBS)

run: build
	@if [ ! -x $(TARN_MACHINE_BIN) ]; then \
	  echo "The Tarn machine is not built yet ($(TARN_MACHINE_BIN) is missing)."; exit 1; fi
	$(TARN_MACHINE_BIN) --root build/default/root --display browser $(RUN_ARGS)

bench: build
	@for b in build/default/bench/*; do if [ -f "$$b" ] && [ -x "$$b" ]; then echo "== $$b"; "$$b" || exit 1; fi; done

# Every fuzz target under clang with libFuzzer, ASan and UBSan on all code,
# FUZZ_SECONDS each (corpora under fuzz/corpus/).
fuzz: bootstrap
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)
	bash fuzz/run.sh $(FUZZ_SECONDS)

clean:
	rm -rf build
