# The two commands: `make run` boots the Tarn machine, `make test` runs every test.
# On the PC: `make run-pc` boots the native kernel in QEMU.
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60
TARN_MACHINE_BIN = build/default/machine/tarn-machine
PC_IMAGE = build/pc/image
# `make run`: the page's token is kept here (mode 0600), so a page left open
# reconnects after the machine restarts; `make run NEW_TOKEN=1` makes a new
# one. APPS=DIR adds DIR's programs to /APPS (run and run-pc).
RUN_TOKEN_FILE = build/default/display-token
RUN_BUILD_LOG = build/default/run-build.log
APPS ?=

.PHONY: run test test-asan test-i386 test-pc bootstrap build build-asan build-i386 build-pc iso run-pc bench fuzz clean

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

# The build's output goes to $(RUN_BUILD_LOG): only what was built, or the
# end of a failed build, is shown.
run: bootstrap
	@bash scripts/quiet_build.sh default $(RUN_BUILD_LOG) $(JOBS)
	@if [ ! -x $(TARN_MACHINE_BIN) ]; then \
	  echo "The Tarn machine is not built yet ($(TARN_MACHINE_BIN) is missing)."; exit 1; fi
	@$(if $(NEW_TOKEN),rm -f $(RUN_TOKEN_FILE);) \
	exec $(TARN_MACHINE_BIN) --root build/default/root --display browser --token-file $(RUN_TOKEN_FILE) \
	  $(if $(APPS),--apps $(APPS)) $(RUN_ARGS)

build-pc: bootstrap
	cmake --preset pc
	cmake --build --preset pc -j $(JOBS)

# A bootable ISO for real PCs (GRUB, the kernel, the root archive as its
# module): build/pc/tarn.iso, its kernel command line asking for BPP bits a
# pixel (8, 15, 16, 24 or 32).
BPP ?= 32
iso: build-pc
	@case "$(BPP)" in 8|15|16|24|32) ;; *) echo "BPP=$(BPP): the ISO takes 8, 15, 16, 24 or 32"; exit 1;; esac
	cmake --preset pc -DTARN_ISO_BPP=$(BPP)
	cmake --build --preset pc -j $(JOBS) --target tarn_pc_iso

# tarn-pc boots the image in QEMU behind the same (tarn) monitor on the
# terminal and the same browser page as `make run`. Its sockets (COM1, COM2,
# QMP, VNC and QEMU's own monitor) are in build/pc/run. BPP=8|15|16|24|32
# sets the screen mode; APPS=DIR adds DIR's programs to the image's /APPS;
# RUN_ARGS go to tarn-pc (e.g. --listen 8090).
PC_ROOT_TAR = $(if $(APPS),$(PC_IMAGE)/root-apps.tar,$(PC_IMAGE)/root.tar)
TARN_PC_BIN = build/default/machine/tarn-pc
run-pc: build-pc
	cmake --preset default
	cmake --build --preset default -j $(JOBS) --target tarn-pc tarn-display
	@if [ ! -f $(PC_IMAGE)/tarn-kernel.elf ]; then \
	  echo "The PC kernel is not built yet ($(PC_IMAGE)/tarn-kernel.elf is missing)."; exit 1; fi
	@if [ -n "$(APPS)" ]; then bash scripts/root_with_apps.sh $(PC_IMAGE)/root.tar $(APPS) $(PC_IMAGE)/root-apps.tar; fi
	$(TARN_PC_BIN) --image-dir $(PC_IMAGE) --root-archive $(PC_ROOT_TAR) --run-dir build/pc/run --bpp $(BPP) \
	  --display browser $(RUN_ARGS)

# The PC tests: QEMU boots the image of build-pc; the driver and the tests
# are host programs of the default preset, labelled `pc`.
test-pc: iso
	cmake --preset default
	cmake --build --preset default -j $(JOBS) --target tarn_pc_tests
	ctest --test-dir build/default -L pc --output-on-failure -j $(JOBS)

# Every bench, one after the other (the PC benches boot the image as
# well); a failed bench becomes a missed row. The full output goes to
# $(BENCH_LOG), and one table of the targets' rows is printed at the end.
BENCH_LOG = build/bench.log
bench: build build-pc
	@bash bench/run_benches.sh build/default/bench $(BENCH_LOG)

# Every fuzz target under clang with libFuzzer, ASan and UBSan on all code,
# FUZZ_SECONDS each (corpora under fuzz/corpus/).
fuzz: bootstrap
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)
	bash fuzz/run.sh $(FUZZ_SECONDS)

clean:
	rm -rf build
