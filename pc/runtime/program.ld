/* A native Tarn program: a static ELF32 executable at the start of user
   space. Text first, then read-only data, then data and bss, each on its own
   pages so the kernel can map them with their own rights. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

USER_BASE = 0x40000000;

PHDRS
{
    text PT_LOAD FILEHDR PHDRS;
    rodata PT_LOAD;
    data PT_LOAD;
}

SECTIONS
{
    . = USER_BASE + SIZEOF_HEADERS;

    .text : {
        *(.text.unlikely .text.unlikely.*)
        *(.text.startup .text.startup.*)
        /* The runtime's message calls and the copies they make, together:
           after each address-space switch every page a program touches is
           looked up again. */
        *libtarnapi.a:message_api.cpp.o(.text .text.*)
        *libtarnapi.a:message_calls.cpp.o(.text .text.*)
        *libtarnapi.a:message_records.cpp.o(.text .text.*)
        *libtarnapi.a:string_functions.cpp.o(.text .text.*)
        *(.text .text.*)
    } :text

    . = ALIGN(4096);
    .rodata : {
        *(.rodata .rodata.*)
    } :rodata
    .init_array : {
        PROVIDE_HIDDEN(__init_array_start = .);
        KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
        KEEP(*(.init_array .ctors))
        PROVIDE_HIDDEN(__init_array_end = .);
    } :rodata

    . = ALIGN(4096);
    .data : {
        *(.data .data.*)
    } :data
    .bss : {
        *(.bss .bss.*)
        *(COMMON)
    } :data

    /DISCARD/ : {
        *(.note.GNU-stack)
        *(.note.gnu.build-id)
        *(.comment)
        *(.eh_frame .eh_frame_hdr)
        *(.fini_array .fini_array.* .dtors)
    }
}
