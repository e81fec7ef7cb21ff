# CPUKIND.COM: which kind of processor runs it, as its exit code, found
# otherwise than MEMROLL.EXE finds it (that looks at the FLAGS register), as
# a check that the emulator is the processor it was asked for:
#   1  an 8086 or 8088: a shift by 33 shifts 33 times (later ones take the
#      count modulo 32)
#   2  an 80186 or 286: a 386 instruction (66h 89h C3h, mov %eax, %ebx)
#      raises the invalid opcode exception, int 6
#   3  a 386 or later: it ran
# 8086 instructions only, but for that one. Interrupt 6 is put back.
    .code16
    .arch i8086
    .text
    .globl _start
_start:
    movw $1, %ax
    movb $33, %cl
    shlw %cl, %ax
    testw %ax, %ax
    jnz 1f
    movw $0x4C01, %ax
    int $0x21
1:  xorw %ax, %ax
    movw %ax, %es
    movw %es:24, %ax             # vector 6 at 0:18h
    movw %ax, old6
    movw %es:26, %ax
    movw %ax, old6 + 2
    cli
    movw $trapped, %es:24
    movw %cs, %es:26
    sti
    .byte 0x66, 0x89, 0xC3       # mov %eax, %ebx
    movb $3, kind
trapped:                         # from int 6: CS is this program's
    movw %cs, %ax
    movw %ax, %ds
    xorw %ax, %ax
    movw %ax, %es
    cli
    movw old6, %ax
    movw %ax, %es:24
    movw old6 + 2, %ax
    movw %ax, %es:26
    sti
    movb kind, %al
    movb $0x4C, %ah
    int $0x21

old6:   .word 0, 0
kind:   .byte 2
