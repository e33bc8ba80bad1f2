# The two commands: `make run` boots the Tarn machine, `make test` runs every test.
# On the PC: `make run-pc` boots the native kernel in QEMU.
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60
TARN_MACHINE_BIN = build/default/machine/tarn-machine
PC_IMAGE = build/pc/image
# The PC's screen is served over VNC (display 0 = port 5900) on this host only.
PC_VNC ?= 127.0.0.1:0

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

run: build
	@if [ ! -x $(TARN_MACHINE_BIN) ]; then \
	  echo "The Tarn machine is not built yet ($(TARN_MACHINE_BIN) is missing)."; exit 1; fi
	$(TARN_MACHINE_BIN) --root build/default/root --display browser $(RUN_ARGS)

build-pc: bootstrap
	cmake --preset pc
	cmake --build --preset pc -j $(JOBS)

# A bootable ISO for real PCs (GRUB, the kernel, the root archive as its
# module): build/pc/tarn.iso, its kernel command line asking for BPP bits a
# pixel (8, 15, 16, 24 or 32).
BPP ?= 32
iso: build-pc
	cmake --preset pc -DTARN_ISO_BPP=$(BPP)
	cmake --build --preset pc -j $(JOBS) --target tarn_pc_iso

# COM1 (the programs' console and the kernel log) and QEMU's monitor share
# the terminal: Ctrl-a c switches between them, Ctrl-a x quits. COM2, the
# kernel's test console, is on a pseudo-terminal QEMU names at start.
run-pc: build-pc
	@if [ ! -f $(PC_IMAGE)/tarn-kernel.elf ]; then \
	  echo "The PC kernel is not built yet ($(PC_IMAGE)/tarn-kernel.elf is missing)."; exit 1; fi
	@echo "Tarn PC: COM1 below; Ctrl-a c toggles QEMU's monitor, Ctrl-a x quits."
	@echo "Screen and keyboard: a VNC viewer on $(PC_VNC) (display 0 is port 5900), or 'sendkey' in the monitor."
	qemu-system-i386 -kernel $(PC_IMAGE)/tarn-kernel.elf -initrd $(PC_IMAGE)/root.tar -m 128 \
	  -nic none -device ne2k_pci,addr=3 -no-reboot \
	  -chardev stdio,id=console,mux=on -serial chardev:console -mon chardev=console,mode=readline \
	  -serial pty -display none -vnc $(PC_VNC) $(if $(BPP),-append bpp=$(BPP)) $(RUN_ARGS)

# The PC tests: QEMU boots the image of build-pc; the driver and the tests
# are host programs of the default preset, labelled `pc`.
test-pc: iso
	cmake --preset default
	cmake --build --preset default -j $(JOBS) --target tarn_pc_tests
	ctest --test-dir build/default -L pc --output-on-failure -j $(JOBS)

# The PC benchmark's runner boots the image as well.
bench: build build-pc
	@for b in build/default/bench/*; do if [ -f "$$b" ] && [ -x "$$b" ]; then echo "== $$b"; "$$b" || exit 1; fi; done

# Every fuzz target under clang with libFuzzer, ASan and UBSan on all code,
# FUZZ_SECONDS each (corpora under fuzz/corpus/).
fuzz: bootstrap
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)
	bash fuzz/run.sh $(FUZZ_SECONDS)

clean:
	rm -rf build
