/* A DOS .COM program from one object of 16-bit code: the bytes of the image
 * as DOS loads them at offset 100h of the program segment prefix's segment,
 * the entry at its first byte. Nothing but code and data is kept. */

OUTPUT_FORMAT(binary)
ENTRY(_start)

SECTIONS
{
    . = 0x100;
    .text : { *(.text) *(.data) *(.bss) }
    /DISCARD/ : { *(*) }
}
