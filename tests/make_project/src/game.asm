; game.asm - the sample project's main file: includes beside it (hw.inc, screen.inc) and in lib/
; (macros.inc, through -I lib), a palette beside it and a picture in lib/.
        .inesprg 1              ; one 16 KB PRG bank: image banks 0 and 1
        .ineschr 1              ; one 8 KB CHR bank: image bank 2

        .include "hw.inc"
        .include "macros.inc"
        .include "screen.inc"

        .ifndef DEBUG           ; the debug build defines DEBUG = 1 with -D
DEBUG   = 0
        .endif

        .bank 1
        .org $E000
reset   lda #DEBUG              ; the one byte the debug build changes
        sta <debug_flag
        set_ppu PPUMASK, SCREEN_ON
forever jmp forever

palette .incbin "palette.pal"

        .org $FFFA
        .dw reset, reset, reset

        .bank 2
        .incchr "tiles.pcx", 16, 1
