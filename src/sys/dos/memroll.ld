/* A DOS MZ executable whose code, data and stack share one 64 KiB segment,
 * from objects of the compiler's 16-bit code (-m16).
 *
 * The image is linked at offset 100h and its header gives CS and SS as FFF0h
 * paragraphs from the load segment, IP 100h: DOS loads the image 100h bytes
 * after the start of the program segment prefix, so CS = SS = the PSP's
 * segment and the PSP lies at offsets 0 to FFh, as in a .COM program (DOS
 * adds segments modulo 64 KiB). DS and ES hold the PSP's segment at the
 * entry. The header asks for just the memory the bss and stack need, no
 * more, so that a program it starts finds room.
 *
 * The stack lies above the bss and ends below FFFDh: the stack pointer must
 * never wrap, since the compiler's code addresses the stack through all of
 * ESP. A real 386 faults at an offset beyond FFFFh; DOSBox does not, so the
 * link must fail when the program outgrows the segment, and it does here.
 *
 * The output is an ELF file, since only there can the link drop the sections
 * that nothing uses (--gc-sections); its loaded bytes, from the header on,
 * are the MZ file (objcopy -O binary).
 *
 * The stack size may be set on the command line: --defsym=stack_bytes=N. */

OUTPUT_FORMAT(elf32-i386)
ENTRY(_start)

dos_command_tail = 0x80;
stack_bytes = DEFINED(stack_bytes) ? stack_bytes : 0x1000;

SECTIONS
{
    .header 0 : AT(0)
    {
        SHORT(0x5A4D)                       /* "MZ" */
        SHORT(file_bytes % 512)             /* bytes in the last 512-byte page */
        SHORT((file_bytes + 511) / 512)     /* pages in the file */
        SHORT(0)                            /* relocations */
        SHORT(2)                            /* header paragraphs */
        SHORT(extra_paragraphs)             /* least memory beyond the image */
        SHORT(extra_paragraphs)             /* most memory beyond the image */
        SHORT(0xFFF0)                       /* SS, from the load segment */
        SHORT(__stack_top)                  /* SP */
        SHORT(0)                            /* checksum */
        SHORT(_start)                       /* IP */
        SHORT(0xFFF0)                       /* CS, from the load segment */
        SHORT(0x1C)                         /* relocation table */
        SHORT(0)                            /* overlay */
        LONG(0)
    }

    .image 0x100 : AT(0x20)
    {
        *(.text.start)
        *(.text .text.*)
        *(.rodata .rodata.*)
        . = ALIGN(4);
        __init_array_start = .;
        KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*) SORT_BY_INIT_PRIORITY(.ctors.*)))
        KEEP(*(.init_array .ctors))
        __init_array_end = .;
        *(.data .data.*)
        . = ALIGN(16);
    }
    file_bytes = 0x20 + SIZEOF(.image);

    .bss (NOLOAD) :
    {
        __bss_start = .;
        *(.bss .bss.* COMMON)
        . = ALIGN(4);
        __bss_end = .;
    }
    __stack_top = ALIGN(__bss_end + stack_bytes, 4);
    extra_paragraphs = (__stack_top - (0x100 + SIZEOF(.image)) + 15) / 16;

    ASSERT(__stack_top <= 0xFFFC, "code, data and stack outgrow the one 64 KiB segment of a DOS program")

    /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) *(.gnu.*) *(.fini_array* .dtors*) }
}
