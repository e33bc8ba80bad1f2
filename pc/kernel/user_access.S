# A copy to or from the current program's memory checked by the processor:
# the callers (user_memory.cpp) have made sure the range lies in the
# program's half, above the kernel's; a page fault on one of the copy's
# instructions (the table at the bottom) resumes at its fix-up, which
# returns 1 instead of 0. CR0.WP is set, so a write into a read-only page
# faults here as it would in the program.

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

# Its entry in the fix-up table ([start, end) of the instructions that touch
# the program's memory, and where a fault on one of them resumes, with EAX
# = 1). The probes of user_memory.cpp add theirs; the linker keeps them
# together (linker.ld).
    .section .user_access_fixups, "a"
    .balign 4
    .long user_copy_start, user_copy_end, user_copy_fixup
