# The Multiboot 1 header and the first instructions: a stack, then kernel_main.
    .set MB_MAGIC, 0x1BADB002
    .set MB_FLAGS, 0x00000003          # modules page aligned, memory map wanted
    .set MB_CHECKSUM, -(MB_MAGIC + MB_FLAGS)

    .section .multiboot, "a"
    .align 4
    .long MB_MAGIC
    .long MB_FLAGS
    .long MB_CHECKSUM

    .section .bss
    .align 16
boot_stack_bottom:
    .skip 16384
boot_stack_top:

    .section .text
    .globl _start
_start:
    cli
    mov $boot_stack_top, %esp
    xor %ebp, %ebp
    push %ebx                          # Multiboot information
    push %eax                          # the loader's magic
    call kernel_main
1:  cli
    hlt
    jmp 1b
