# Access to the current program's memory checked by the processor: the
# callers (user_memory.cpp) have made sure the range lies in the program's
# half, above the kernel's; a page fault on one of the instructions between
# a routine's start and end (the table at the bottom) resumes at its
# fix-up, which returns 1 instead of 0. CR0.WP is set, so a write into a
# read-only page faults here as it would in the program.

    .section .text.message_path, "ax"

# uint32_t user_copy(void* dst, const void* src, uint32_t bytes): blocks of
# four words as plain moves (under an emulator a string instruction runs
# one step per repeat), then single bytes.
    .globl user_copy
user_copy:
    push %esi
    push %edi
    push %ebx
    mov 16(%esp), %edi
    mov 20(%esp), %esi
    mov 24(%esp), %ecx
user_copy_start:
1:  cmp $16, %ecx
    jb 2f
    mov (%esi), %eax
    mov 4(%esi), %edx
    mov 8(%esi), %ebx
    mov %eax, (%edi)
    mov %edx, 4(%edi)
    mov %ebx, 8(%edi)
    mov 12(%esi), %eax
    mov %eax, 12(%edi)
    add $16, %esi
    add $16, %edi
    sub $16, %ecx
    jmp 1b
2:  test %ecx, %ecx
    jz 3f
    movb (%esi), %al
    movb %al, (%edi)
    inc %esi
    inc %edi
    dec %ecx
    jmp 2b
user_copy_end:
3:  xor %eax, %eax
    pop %ebx
    pop %edi
    pop %esi
    ret
user_copy_fixup:
    mov $1, %eax
    pop %ebx
    pop %edi
    pop %esi
    ret

# uint32_t user_probe_read(uint32_t address): whether the byte can be read.
    .globl user_probe_read
user_probe_read:
    mov 4(%esp), %edx
user_probe_read_start:
    movb (%edx), %al
user_probe_read_end:
    xor %eax, %eax
    ret

# uint32_t user_probe_write(uint32_t address): whether the byte can be
# written. It is written with its own value, which nothing can change in
# between: the kernel runs with interrupts off on the one processor.
    .globl user_probe_write
user_probe_write:
    mov 4(%esp), %edx
user_probe_write_start:
    orb $0, (%edx)
user_probe_write_end:
    xor %eax, %eax
    ret

user_probe_fixup:
    mov $1, %eax
    ret

# The fix-up table: [start, end) of the instructions that touch the
# program's memory, and where a fault on one of them resumes.
    .section .rodata
    .globl user_access_fixups
user_access_fixups:
    .long user_copy_start, user_copy_end, user_copy_fixup
    .long user_probe_read_start, user_probe_read_end, user_probe_fixup
    .long user_probe_write_start, user_probe_write_end, user_probe_fixup
    .globl user_access_fixups_end
user_access_fixups_end:
