; sample.asm - one line per token class of the grammar (read by grammar.test.js)
* a comment line that starts with an asterisk
        .inesprg 2              ; iNES header directive
        .include "nes.inc"      ; a quoted file name
COUNT   = 5                     ; a constant
limit=%1010_0101                ; '=' without blanks, a binary number
tile_at .func NAMETABLE + (\2)*32 + (\1)
        .macro ppu_addr
        lda #HIGH(\1)           ; a builtin and a macro argument
        ldx \?1
        sta \@
        .endm
        .ifdef DEBUG
        .else
        .endif
reset   sei
.wait   bit $2002
        bpl .wait
  again: jmp [vector]
        lda <ptr,x
        asl a
        ldy #'A'
        ppu_addr {a, b}, y
        .db 1, 2 << 3, COUNT >= 4
