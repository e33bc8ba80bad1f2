/* The kernel runs where it is loaded: at 1 MiB, identity mapped. */
ENTRY(_start)

SECTIONS
{
    . = 1M;
    _kernel_start = .;

    .text : ALIGN(4096)
    {
        KEEP(*(.multiboot))
        /* What a message passes through, together (message_path.h), with
           the kernel core's mailbox and the entry and exit stubs. */
        *(.text.message_path)
        *libtarn_kernel_core.a:mailbox.cpp.o(.text .text.*)
        *interrupt_stubs.S.o(.text)
        *(.text .text.*)
    }

    .rodata : ALIGN(4096)
    {
        /* The fix-up table of the accesses to programs' memory
           (user_memory.h), gathered from every object. */
        . = ALIGN(4);
        user_access_fixups = .;
        KEEP(*(.user_access_fixups))
        user_access_fixups_end = .;
        *(.rodata .rodata.*)
    }

    .init_array : ALIGN(4)
    {
        _init_array_start = .;
        KEEP(*(SORT(.init_array.*)))
        KEEP(*(.init_array))
        _init_array_end = .;
    }

    .data : ALIGN(4096)
    {
        *(.data.message_path)
        *(SORT(.data.message_path.table*))
        *(.data .data.*)
    }

    .bss : ALIGN(4096)
    {
        *(COMMON)
        *(.bss .bss.*)
    }

    . = ALIGN(4096);
    _kernel_end = .;

    /DISCARD/ :
    {
        *(.comment)
        *(.note*)
        *(.eh_frame*)
    }
}
