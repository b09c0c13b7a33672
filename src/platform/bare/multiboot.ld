/* The multiboot image: loaded at 1 MiB, the loader's header first. */
ENTRY(vornix_multiboot_entry)

SECTIONS
{
  . = 0x100000;
  .text : { KEEP(*(.multiboot)) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.*) }
  .bss : {
    vornix_bss_begin = .;
    *(.bss .bss.*) *(COMMON)
    vornix_bss_end = .;
  }
  /DISCARD/ : { *(.note.*) *(.comment) *(.eh_frame) *(.eh_frame_hdr) }
}
