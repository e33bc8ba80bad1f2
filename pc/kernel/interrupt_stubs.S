# Entry points of every vector the kernel handles. Each one pushes an error
# code (a zero where the processor does not) and its vector, then the common
# path saves the registers and calls interrupt_dispatch with the frame.

.macro STUB vector
    .globl isr_\vector
isr_\vector:
    push $0
    push $\vector
    jmp interrupt_common
.endm

.macro STUB_ERROR vector
    .globl isr_\vector
isr_\vector:
    push $\vector
    jmp interrupt_common
.endm

    .section .text
STUB 0
STUB 1
STUB 2
STUB 3
STUB 4
STUB 5
STUB 6
STUB 7
STUB_ERROR 8
STUB 9
STUB_ERROR 10
STUB_ERROR 11
STUB_ERROR 12
STUB_ERROR 13
STUB_ERROR 14
STUB 15
STUB 16
STUB_ERROR 17
STUB 18
STUB 19
STUB 20
STUB 21
STUB 22
STUB 23
STUB 24
STUB 25
STUB 26
STUB 27
STUB 28
STUB 29
STUB_ERROR 30
STUB 31
STUB 32
STUB 33
STUB 34
STUB 35
STUB 36
STUB 37
STUB 38
STUB 39
STUB 40
STUB 41
STUB 42
STUB 43
STUB 44
STUB 45
STUB 46
STUB 47
STUB 128

# A segment load is a descriptor fetch (and, under an emulator, the end of
# a translated block), so the stubs load only what must change: the kernel
# runs on a program's own flat data segment (0x23) as it finds it in DS and
# ES (else it loads its own), never uses FS or GS, and the way out reloads
# only the registers whose selector differs from the frame's.
interrupt_common:
    pusha
    push %ds
    push %es
    push %fs
    push %gs
    mov %ds, %ax
    cmp $0x23, %ax
    jne 1f
    mov %es, %ax
    cmp $0x23, %ax
    je 2f
1:  mov $0x10, %ax
    mov %ax, %ds
    mov %ax, %es
2:  cld
    push %esp
    call interrupt_dispatch
    add $4, %esp
    .globl interrupt_return
interrupt_return:
    mov %ds, %ax
    cmp 12(%esp), %ax
    je 1f
    mov 12(%esp), %ds
1:  mov %es, %ax
    cmp 8(%esp), %ax
    je 2f
    mov 8(%esp), %es
2:  mov %fs, %ax
    cmp 4(%esp), %ax
    je 3f
    mov 4(%esp), %fs
3:  mov %gs, %ax
    cmp (%esp), %ax
    je 4f
    mov (%esp), %gs
4:  add $16, %esp
    popa
    add $8, %esp
    iret

# switch_context(uint32_t* saveEsp, uint32_t newEsp): saves the callee-saved
# registers on this stack, stores its top in *saveEsp, then resumes the
# thread whose stack top is newEsp.
    .globl switch_context
switch_context:
    mov 4(%esp), %eax
    mov 8(%esp), %edx
    push %ebp
    push %ebx
    push %esi
    push %edi
    mov %esp, (%eax)
    mov %edx, %esp
    pop %edi
    pop %esi
    pop %ebx
    pop %ebp
    ret

# A new thread's first return from switch_context lands here: finish the
# switch in C, then leave through the frame laid out below.
    .globl thread_entry
thread_entry:
    call thread_first_run
    jmp interrupt_return

# A thread whose system call a send finished for it (its receive took the
# message in place) is switched to here, on the stack just below the frame
# its entry saved: finish the switch, then leave through that frame.
    .globl frame_resume
frame_resume:
    call frame_resumed
    jmp interrupt_return

# The vector table, in order, for the IDT set-up.
    .section .rodata
    .globl isr_table
isr_table:
    .long isr_0, isr_1, isr_2, isr_3, isr_4, isr_5, isr_6, isr_7
    .long isr_8, isr_9, isr_10, isr_11, isr_12, isr_13, isr_14, isr_15
    .long isr_16, isr_17, isr_18, isr_19, isr_20, isr_21, isr_22, isr_23
    .long isr_24, isr_25, isr_26, isr_27, isr_28, isr_29, isr_30, isr_31
    .long isr_32, isr_33, isr_34, isr_35, isr_36, isr_37, isr_38, isr_39
    .long isr_40, isr_41, isr_42, isr_43, isr_44, isr_45, isr_46, isr_47
    .globl isr_syscall
isr_syscall:
    .long isr_128
