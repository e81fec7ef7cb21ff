# SCRDUMP.COM [/P] FILE: writes the 80 x 25 text screen into FILE, for the
# DOS suite's runs on a processor before the 386, where WATCH.EXE cannot run:
# the 4000 bytes from B800:0000 (character, attribute, row by row), then the
# cursor's column and row (0-based), its shape (end and start lines), the
# video mode and the page shown: 4006 bytes.
#
#   /P  paint the screen first, every character and attribute (cell i gets
#       character 7i and attribute i, modulo 256), and put the cursor at
#       column 5 of row 10 (1-based)
#
# Exit code 0, or 1 if FILE could not be written. 8086 instructions only:
# .arch i8086 makes the assembler refuse anything newer.
    .code16
    .arch i8086
    .text
    .globl _start
_start:
    cld
    movw $0x81, %si              # the command tail, ended by CR
    call blanks
    cmpw $0x502F, (%si)          # "/P"
    jne 1f
    addw $2, %si
    call paint
    call blanks
1:  movw %si, name               # the name, up to a blank or CR
2:  lodsb
    cmpb $0x20, %al
    je 3f
    cmpb $0x0D, %al
    jne 2b
3:  movb $0, -1(%si)

    movb $0x0F, %ah
    int $0x10                    # AL the mode, BH the page
    movb %al, state + 4
    movb %bh, state + 5
    movb $0x03, %ah
    int $0x10                    # DH row, DL column, CH start and CL end line
    movw %dx, state
    movw %cx, state + 2

    movb $0x3C, %ah              # create FILE
    movw name, %dx
    xorw %cx, %cx
    int $0x21
    jc fail
    movw %ax, %bx
    pushw %ds
    movw $0xB800, %ax
    movw %ax, %ds
    xorw %dx, %dx
    movw $4000, %cx
    movb $0x40, %ah
    int $0x21
    popw %ds
    jc fail
    cmpw $4000, %ax
    jne fail
    movw $state, %dx
    movw $6, %cx
    movb $0x40, %ah
    int $0x21
    jc fail
    cmpw $6, %ax
    jne fail
    movb $0x3E, %ah
    int $0x21
    jc fail
    movw $0x4C00, %ax
    int $0x21
fail:
    movw $0x4C01, %ax
    int $0x21

blanks:                          # SI past blanks
    cmpb $0x20, (%si)
    jne 1f
    incw %si
    jmp blanks
1:  ret

paint:
    pushw %es
    movw $0xB800, %ax
    movw %ax, %es
    xorw %di, %di
    xorw %ax, %ax
    movw $2000, %cx
1:  stosw
    addw $0x0107, %ax
    loop 1b
    popw %es
    movb $0x02, %ah              # the cursor to row 9, column 4 (0-based) of page 0
    xorb %bh, %bh
    movw $0x0904, %dx
    int $0x10
    ret

state:  .word 0, 0, 0
name:   .word 0
